// "wan.json": what the internet links remember across restarts. One line of
// JSON in a fixed key order; this computer's private key and the relay
// ticket's key are sealed through the sealed store.
#include "engine/Engine.h"
#include "host/Crypto.h"
#include "host/Vault.h"
#include "host/WholeFile.h"
#include "midi/Json.h"
#include "midi/TextWidth.h"
#include "midi/Utf8.h"
#include "wan/Wan.h"
#include "wan/WanText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// Far beyond what thousands of links take: a bigger file is not ours.
constexpr off_t kLargestState = 64 * 1024 * 1024;

constexpr const char* kKeyUnreadable = "This computer's internet key could not be read.";

enum class Read { ok, missing, unreadable };

Read readFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Read::missing : Read::unreadable;
    struct stat st {};
    bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestState;
    if (whole) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) whole = false;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        text.resize(done);
    }
    close(fd);
    return whole ? Read::ok : Read::unreadable;
}

// A text from outside (the API, the relay, an earlier file) as UTF-8: a
// byte that starts no whole character, a lone surrogate half among them,
// becomes U+FFFD as in every other document, so that any JSON reader takes
// the file.
std::string utf8(const std::string& text) { return isCleanUtf8(text) ? text : cleanUtf8(text); }

// Writes a bare literal right after a key.
void literal(Json& json, const std::string& text) {
    json.text += text;
    json.first = false;
}

// Bytes wiped when they go.
struct SecretBytes {
    std::vector<uint8_t> bytes;
    ~SecretBytes() {
        if (!bytes.empty()) crypto::wipe(bytes.data(), bytes.size());
    }
};

// A secret of the file: Base64, then unsealed when the settings say so.
vault::Unsealed openSecret(const std::string& text, bool sealed, SecretBytes& out) {
    std::vector<uint8_t> bytes = unb64(text);
    if (!sealed) {
        out.bytes = std::move(bytes);
        return vault::Unsealed::opened;
    }
    std::string plain;
    const vault::Unsealed result = vault::unsealChecked(bytes, vault::kLinksPurpose, plain);
    if (result == vault::Unsealed::opened) out.bytes.assign(plain.begin(), plain.end());
    if (!plain.empty()) crypto::wipe(plain.data(), plain.size());
    return result;
}

// A secret for the file: sealed when the settings say so, then Base64.
bool secretText(const uint8_t* bytes, size_t size, bool sealed, std::string& text) {
    if (!sealed) {
        text = b64(bytes, size);
        return true;
    }
    std::vector<uint8_t> blob;
    if (!vault::seal(std::string_view(reinterpret_cast<const char*>(bytes), size), vault::kLinksPurpose, blob))
        return false;
    text = b64(blob.data(), blob.size());
    return true;
}

} // namespace

void Wan::saveStateLocked() {
    dirty = false;
    if (config.stateFile.empty()) return;

    std::string key, sealedTicketKey;
    // A secret that cannot be sealed now (the sealed store's master key cannot
    // be read) must not be written as nothing: that would lose this
    // computer's key for good. The file stays as it was.
    if (!secretText(keys.privateKey.data(), keys.privateKey.size(), config.seal, key)) return;
    if (!ticketKey.empty() && !secretText(ticketKey.data(), ticketKey.size(), config.seal, sealedTicketKey)) return;

    Json json{"{", true};
    json.text.reserve(512 + links.size() * 160);
    json.key("version").integer(1);
    json.key("device").str(utf8(deviceId));
    json.key("key").str(key);
    json.key("account").open('{');
    json.key("id").str(utf8(accountId));
    json.key("name").str(utf8(accountName));
    json.text += '}';
    json.first = false;
    json.key("ticket").str(utf8(ticket));
    json.key("ticketKey").str(sealedTicketKey);
    json.key("expires");
    literal(json, std::to_string(ticketExpires));
    json.key("udpPort").integer(relayPort);
    json.key("place").open('{');
    json.key("mode").str(placeMode);
    if (placeGeo.valid) {
        json.key("geo").open('{');
        json.key("city").str(utf8(placeGeo.city));
        json.key("cc").str(utf8(placeGeo.cc));
        json.key("lat");
        literal(json, degrees(placeGeo.lat));
        json.key("lon");
        literal(json, degrees(placeGeo.lon));
        json.text += '}';
        json.first = false;
    }
    json.text += '}';
    json.first = false;
    json.key("links").open('[');
    for (const auto& [device, link] : links) {
        if (!link->wanted && !link->pinned) continue;
        json.open('{');
        json.key("device").str(utf8(device));
        json.key("name").str(utf8(link->name));
        json.key("wanted");
        literal(json, link->wanted ? "true" : "false");
        json.key("viaInvite");
        literal(json, link->viaInvite ? "true" : "false");
        json.key("pin").str(link->pinned ? b64(link->pin.data(), link->pin.size()) : std::string());
        json.key("check").str(utf8(link->check));
        json.text += '}';
        json.first = false;
    }
    json.text += "]}";
    // Writing errors are not reported: the next change writes again.
    writeWhole(narrow(config.stateFile), json.text);
}

bool Wan::loadState(std::string& reason) {
    if (config.stateFile.empty()) return true;
    const std::string path = narrow(config.stateFile);
    std::string text;
    const Read read = readFile(path, text);
    if (read == Read::missing) return true;
    wanjson::V root;
    if (read == Read::ok) root = wanjson::parse(text);
    if (root["version"].asNumber() != 1) {
        // The links start afresh with a new key, which would replace the
        // file; whatever it holds is kept aside first.
        const std::string aside = keepAside(path);
        if (aside.empty()) {
            reason = kKeyUnreadable;
            return false;
        }
        if (engine != nullptr)
            engine->alert(0, "warning",
                          "\"wan.json\" could not be read; it was kept as \"" + aside.substr(aside.rfind('/') + 1) +
                              "\" and this computer's internet links start afresh with a new key.");
        return true;
    }

    // The secrets first, without the lock: a master key that cannot be read
    // now stops the start before anything could replace them.
    SecretBytes privateKey, sealedTicket;
    if (openSecret(root["key"].asText(), config.seal, privateKey) == vault::Unsealed::keyUnavailable ||
        openSecret(root["ticketKey"].asText(), config.seal, sealedTicket) == vault::Unsealed::keyUnavailable) {
        reason = kKeyUnreadable;
        return false;
    }
    wancrypto::KeyPair pair;
    if (privateKey.bytes.size() == 32 && !wancrypto::x25519FromPrivate(privateKey.bytes.data(), pair)) {
        reason = kKeyUnreadable;
        return false;
    }

    std::lock_guard hold(mutex);
    deviceId = root["device"].asText();
    if (privateKey.bytes.size() == 32) keys = pair;
    crypto::wipe(pair.privateKey.data(), pair.privateKey.size());
    const wanjson::V& account = root["account"];
    accountId = account["id"].asText();
    accountName = account["name"].asText();
    ticket = root["ticket"].asText();
    ticketKey = sealedTicket.bytes;
    ticketExpires = wholeOf(root["expires"].asNumber(), UINT64_MAX);
    relayPort = static_cast<uint16_t>(wholeOf(root["udpPort"].asNumber(), UINT16_MAX));
    const wanjson::V& place = root["place"];
    const std::string& mode = place["mode"].asText();
    placeMode = mode == "city" || mode == "hidden" ? mode : "auto";
    placeGeo = geoOf(place["geo"]);
    if (placeMode == "city" && !placeGeo.valid) placeMode = "auto";
    if (ticketKey.size() != 32) {
        ticket.clear();
        if (!ticketKey.empty()) crypto::wipe(ticketKey.data(), ticketKey.size());
        ticketKey.clear();
    }
    const wanjson::V& list = root["links"];
    static const std::vector<wanjson::V> kNoLinks;
    for (const wanjson::V& entry : list.type == 4 ? list.items : kNoLinks) {
        // Known by the id the file will hold: two ids that differ only in
        // bytes that are no UTF-8 are one link.
        const std::string device = utf8(entry["device"].asText());
        if (device.empty()) continue; // names no device
        Link& link = getLink(device);
        link.name = entry["name"].asText();
        link.wanted = entry["wanted"].asBool();
        link.viaInvite = entry["viaInvite"].asBool();
        const std::vector<uint8_t> pin = unb64(entry["pin"].asText());
        if (pin.size() == 32) {
            std::copy(pin.begin(), pin.end(), link.pin.begin());
            link.pinned = true;
        }
        link.check = entry["check"].asText();
    }
    return true;
}

} // namespace orvane
