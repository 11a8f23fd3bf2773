// The relay's web API: sign-in and sign-out, this device's place, the device
// lists and invitations. The requests are made without the internet-link
// lock; it is taken only to copy what goes out and to keep what comes back.
#include "engine/Engine.h"
#include "host/Crypto.h"
#include "host/Http.h"
#include "midi/Json.h"
#include "midi/Utf8.h"
#include "wan/RelayDatagram.h"
#include "wan/RelayWeb.h"
#include "wan/Wan.h"
#include "wan/WanText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {
namespace {

constexpr int32_t kRequestTimeoutMs = 10000;
constexpr size_t kLongestReply = 1048576;
// The relay's registration interval from sign-in, bounded so that a
// registration never goes out on every pass and the silence arithmetic stays
// far from overflowing.
constexpr double kShortestRegEveryMs = 200;
constexpr double kLongestRegEveryMs = 86400000;
// In "7KQ2-M4R9-XT3F" the first eight characters go to the relay; the last four are compared on
// this computer with the other device's key.
constexpr size_t kRelayCodeLength = 8;
constexpr size_t kKeyCheckLength = 4;

constexpr const char* kSignInFirst = "Sign in with your QZ account first.";
constexpr const char* kUnreachable = "The QZ relay could not be reached. Check the internet connection.";
constexpr const char* kNotUnderstood = "The relay's answer was not understood.";
constexpr const char* kBadPlace = "That place was not understood.";
constexpr const char* kBadCode = "An invitation code looks like 7KQ2-M4R9-XT3F.";
constexpr const char* kCheckFailed = "This code's key check does not match the Orvane the relay names, so Orvane did "
                                     "not connect. Ask for a new code.";
constexpr const char* kThisComputer = "That is this computer.";
constexpr const char* kNoSharing = "That shared device is not known.";

std::string jsonQuoted(std::string_view text) {
    Json json;
    json.quote(text);
    return std::move(json.text);
}

} // namespace

// Makes one request and returns true for any HTTP answer, whatever its status; callers pass the
// reply to replyOk to judge it. It takes the mutex itself, so callers must not hold it.
bool Wan::http(const std::string& method, const std::string& path, const std::string& body, bool authorised,
               std::string& reply, int& status, std::string& error) {
    std::string ticketCopy;
    {
        // Held just for the copy: the request may take up to ten seconds, and the clock and the
        // other calls need the mutex meanwhile.
        std::lock_guard hold(mutex);
        ticketCopy = ticket;
    }
    if (authorised && ticketCopy.empty()) {
        error = kSignInFirst;
        return false;
    }
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"},
                                                                {"Accept", "application/json"}};
    if (authorised) headers.emplace_back("Authorization", "Ticket " + ticketCopy);
    int32_t code = 0;
    std::string ignored;
    if (!httpRequest(method, config.relay + path, headers, body, kRequestTimeoutMs, reply, code, ignored)) {
        error = kUnreachable;
        return false;
    }
    // Cut only after the reply has arrived, so this bounds what is parsed, not what is received.
    if (reply.size() > kLongestReply) reply.resize(kLongestReply);
    status = code;
    return true;
}

// The place as a JSON value: "hidden", an object for a chosen city, or null for "auto". It reads
// the place without locking, so callers hold the mutex.
std::string Wan::placeJson() const {
    if (placeMode == "hidden") return "\"hidden\"";
    if (placeMode != "city" || !placeGeo.valid) return "null";
    Json json{"{", true};
    json.key("city").str(placeGeo.city);
    json.key("cc").str(placeGeo.cc);
    json.key("lat");
    json.text += degrees(placeGeo.lat);
    // Text appended by hand bypasses Json's own bookkeeping; clearing the flag makes the next key
    // start with a comma.
    json.first = false;
    json.key("lon");
    json.text += degrees(placeGeo.lon);
    json.text += '}';
    return std::move(json.text);
}

// Sends the token with this device's id, name, public key and place, and takes over the ticket
// only once the whole answer has passed the checks. A sign-in that fails leaves an earlier ticket
// and its key in place.
bool Wan::signIn(const std::string& token, std::string& errorText) {
    std::string body;
    {
        std::lock_guard hold(mutex);
        Json json{"{", true};
        json.key("token").str(token);
        json.key("device").open('{');
        json.key("id").str(deviceId);
        json.key("name").str(config.name);
        json.key("key").str(b64(keys.publicKey.data(), keys.publicKey.size()));
        json.text += '}';
        json.first = false;
        json.key("place");
        json.text += placeJson();
        json.text += '}';
        body = std::move(json.text);
    }
    std::string reply;
    int status = 0;
    if (!http("POST", "/v1/login", body, false, reply, status, errorText)) return false;
    wanjson::V answer;
    if (!replyOk(reply, status, answer, errorText)) {
        std::lock_guard hold(mutex);
        // This is the member, which keeps the relay's refusal beyond this call; an unreachable
        // relay is told only through errorText.
        error = errorText;
        return false;
    }
    std::vector<uint8_t> key = unb64(answer["key"].asText());
    const std::string& newTicket = answer["ticket"].asText();
    // The ticket's key must be exactly 32 bytes; loadState drops a stored ticket whose key has
    // another length.
    if (key.size() != 32 || newTicket.empty()) {
        if (!key.empty()) crypto::wipe(key.data(), key.size());
        errorText = kNotUnderstood;
        return false;
    }
    const uint32_t address = relayAddress();

    std::lock_guard hold(mutex);
    ticket = newTicket;
    wakeThread(); // registration with the relay starts at once
    // Wiped before the move, because assigning a vector releases the old buffer without clearing
    // it.
    if (!ticketKey.empty()) crypto::wipe(ticketKey.data(), ticketKey.size());
    ticketKey = std::move(key);
    ticketExpires = wholeOf(answer["expires"].asNumber(), UINT64_MAX);
    accountId = answer["account"]["id"].asText();
    accountName = answer["account"]["name"].asText();
    relayPort = static_cast<uint16_t>(wholeOf(answer["udp"]["port"].asNumber(), UINT16_MAX));
    // The relay gives seconds: 25 becomes 25000 ms, while 0.05 would be 50 ms and is raised to
    // 200. A value not above 0 keeps the present interval.
    if (const double every = answer["regEvery"].asNumber(); every > 0)
        regEveryMs = static_cast<int>(std::clamp(every * 1000, kShortestRegEveryMs, kLongestRegEveryMs));
    relayIp = address;
    selfGeo = geoOf(answer["you"]["geo"]);
    // Makes the tick fetch the device list as soon as relayUp is true again, without waiting out
    // the period.
    lastRefreshUs = 0;
    error.clear();
    // The new ticket has yet to be registered. Until then the tick sends no connect requests and
    // fetches no lists.
    relayUp = false;
    saveStateLocked();
    sendReg();
    return true;
}

// Works without a web request: ends each link, then forgets the ticket and the account. The links
// stay in the map with their wanted flags and pins, so they are still saved and can be used after
// the next sign-in.
void Wan::signOut() {
    std::lock_guard hold(mutex);
    for (auto& [device, link] : links) {
        if (link->hasLinkId) {
            std::vector<uint8_t> payload(link->linkId.begin(), link->linkId.end());
            relay::putStr8(payload, "Signed out.");
            sendRelay(relay::kEndLink, payload);
        }
        // A peerId of 0 stands for no peer in the engine, so it is reset only after the disconnect
        // has used it.
        if (engine != nullptr && link->peerId != 0) engine->disconnect(static_cast<int>(link->peerId), true);
        link->peerId = 0;
        closeBridge(*link);
        link->keysReady = false;
        link->noise.reset();
        link->state = "idle";
    }
    ticket.clear();
    // clear() only sets the size to 0 and leaves the bytes in memory, hence the wipe first.
    if (!ticketKey.empty()) crypto::wipe(ticketKey.data(), ticketKey.size());
    ticketKey.clear();
    accountId.clear();
    accountName.clear();
    ticketExpires = 0;
    relayUp = false;
    // Writes the emptied ticket to the file; otherwise a restart would load the old one.
    saveStateLocked();
}

// The place is kept and saved here first, then sent if signed in. Signed out, that is enough,
// since signIn sends the place along. When the request fails the result is false, but the new
// place stays set.
bool Wan::setPlace(const std::string& mode, const WanGeo& place, std::string& errorText) {
    std::string body;
    bool signedIn = false;
    {
        std::lock_guard hold(mutex);
        if (mode == "city") {
            // Written as negated "<=" so that a NaN latitude or longitude is refused as well.
            if (place.city.empty() || !(std::fabs(place.lat) <= 90) || !(std::fabs(place.lon) <= 180)) {
                errorText = kBadPlace;
                return false;
            }
            placeGeo = place;
            placeGeo.valid = true;
            placeGeo.chosen = true;
        } else if (mode != "auto" && mode != "hidden") {
            errorText = kBadPlace;
            return false;
        }
        // "auto" and "hidden" leave placeGeo alone: an earlier city stays stored, but placeJson no
        // longer sends it.
        placeMode = mode;
        saveStateLocked();
        body = "{\"place\":" + placeJson() + "}";
        signedIn = !ticket.empty();
    }
    if (!signedIn) return true;
    std::string reply;
    int status = 0;
    wanjson::V answer;
    if (!http("POST", "/v1/place", body, true, reply, status, errorText) || !replyOk(reply, status, answer, errorText))
        return false;
    std::lock_guard hold(mutex);
    geos[deviceId] = geoOf(answer["geo"]);
    return true;
}

// Fetches the account's own devices, then the shared ones, and records their places. If the second
// request fails, `mine` is already filled, `shared` is empty and `geos` is unchanged.
bool Wan::devices(std::vector<WanDevice>& mine, std::vector<WanDevice>& shared, std::string& errorText) {
    std::string reply;
    int status = 0;
    wanjson::V answer;
    if (!http("GET", "/v1/devices", "", true, reply, status, errorText) || !replyOk(reply, status, answer, errorText))
        return false;
    mine.clear();
    shared.clear();
    for (const wanjson::V& entry : answer["devices"].items) mine.push_back(deviceOf(entry));

    // Reuses `reply` and `answer`, so the first list has to be copied out before this.
    if (!http("GET", "/v1/links", "", true, reply, status, errorText) || !replyOk(reply, status, answer, errorText))
        return false;
    for (const wanjson::V& entry : answer["links"].items) {
        WanDevice device = deviceOf(entry["device"]);
        device.accountName = entry["accountName"].asText();
        device.link = entry["id"].asText();
        shared.push_back(std::move(device));
    }

    // A device without a known place gets an entry too: the tick takes any entry as a sign that
    // the device was listed. Shared devices come second, so their place wins for an id found in
    // both lists.
    std::lock_guard hold(mutex);
    for (const auto* list : {&mine, &shared})
        for (const WanDevice& device : *list)
            if (!device.id.empty()) geos[device.id] = device.geo;
    return true;
}

bool Wan::createInvite(std::string& code, uint64_t& expires, std::string& errorText) {
    std::string reply;
    int status = 0;
    wanjson::V answer;
    if (!http("POST", "/v1/invites", "{}", true, reply, status, errorText) ||
        !replyOk(reply, status, answer, errorText))
        return false;
    const std::string& part = answer["code"].asText();
    // The other side takes exactly eight letters and digits from the relay.
    if (normalisedCode(part).size() != kRelayCodeLength) {
        errorText = kNotUnderstood;
        return false;
    }
    std::lock_guard hold(mutex);
    // The relay's part and the check of this computer's own public key form the full code, such as
    // "7KQ2-M4R9" and "XT3F". The check lets the other side notice if the relay names a different
    // key.
    code = part + "-" + wancrypto::keyCheck(keys.publicKey.data());
    expires = wholeOf(answer["expires"].asNumber(), UINT64_MAX);
    return true;
}

bool Wan::acceptInvite(const std::string& typed, std::string& deviceOut, std::string& errorText) {
    const std::string code = normalisedCode(typed);
    // Eight characters are a code without a key check, twelve a code with one.
    if (code.size() != kRelayCodeLength && code.size() != kRelayCodeLength + kKeyCheckLength) {
        errorText = kBadCode;
        return false;
    }
    const std::string relayPart = code.substr(0, kRelayCodeLength);
    // For a code of eight this starts right at the end, which substr allows, and gives an empty
    // check.
    const std::string check = code.substr(kRelayCodeLength);

    std::string reply;
    int status = 0;
    wanjson::V answer;
    // Only the relay's part is sent; the key check stays on this computer.
    if (!http("POST", "/v1/invites/accept", "{\"code\":" + jsonQuoted(relayPart) + "}", true, reply, status,
              errorText) ||
        !replyOk(reply, status, answer, errorText))
        return false;
    const wanjson::V& link = answer["link"];
    const wanjson::V& device = link["device"];
    const std::vector<uint8_t> key = unb64(device["key"].asText());
    const std::string& id = device["id"].asText();
    // keyCheck and the copy into the pin below both rely on a full 32-byte key.
    if (key.size() != 32 || id.empty()) {
        errorText = kNotUnderstood;
        return false;
    }
    // Compared before any link is touched, so a mismatch leaves the links and the file as they
    // were.
    if (!check.empty() && wancrypto::keyCheck(key.data()) != check) {
        errorText = kCheckFailed;
        return false;
    }

    std::lock_guard hold(mutex);
    if (id == deviceId) {
        errorText = kThisComputer;
        return false;
    }
    Link& l = getLink(id);
    l.name = cleanUtf8(device["name"].asText());
    l.viaInvite = !link["sameAccount"].asBool();
    l.wanted = true;
    l.check = check;
    // Only a key that passed the check is pinned. A code without one leaves an earlier pin in
    // place.
    if (!check.empty()) {
        std::memcpy(l.pin.data(), key.data(), 32);
        l.pinned = true;
    }
    // Due at once: the next tick with the relay up sends the connect request.
    l.nextConnectUs = 0;
    // Only a link at rest starts waiting; one that is up or down keeps its state.
    if (l.state == "idle" || l.state == "closed" || l.state == "ended" || l.state == "refused") l.state = "waiting";
    deviceOut = l.device;
    saveStateLocked();
    return true;
}

bool Wan::removeShared(const std::string& linkId, std::string& errorText) {
    // Without an id the path would name every sharing.
    if (linkId.empty()) {
        errorText = kNoSharing;
        return false;
    }
    std::string reply;
    int status = 0;
    wanjson::V answer;
    // The reply is judged only if one arrived. Success changes nothing in the local links or their
    // saved state.
    return http("DELETE", "/v1/links/" + pathSegment(linkId), "{}", true, reply, status, errorText) &&
           replyOk(reply, status, answer, errorText);
}

} // namespace orvane
