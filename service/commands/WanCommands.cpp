// The "wan." commands and the internet-link record the interface reads. The
// dispatcher sends them here only while the internet links run.
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "service/front/Service.h"

#include <algorithm>
#include <limits>

namespace orvane {

// The full record of one link. remoteLinkJson() picks its members out of this one by key, so a key
// renamed here must be renamed there too or it turns null for remote askers.
juce::var Service::linkJson(const WanLinkInfo& link) {
    juce::var entry = obj();
    put(entry, "device", u8(link.device));
    put(entry, "name", u8(link.name));
    put(entry, "state", u8(link.state));
    put(entry, "path", u8(link.path));
    put(entry, "reason", u8(link.reason));
    put(entry, "direct", u8(link.direct));
    put(entry, "fingerprint", u8(link.fingerprint));
    put(entry, "wanted", link.wanted);
    put(entry, "pinned", link.pinned);
    put(entry, "viaInvite", link.viaInvite);
    put(entry, "peerId", static_cast<juce::int64>(link.peerId));
    put(entry, "rtt", link.rtt);
    put(entry, "rttDirect", link.rttDirect);
    put(entry, "rttRelay", link.rttRelay);
    put(entry, "packetsIn", big(link.packetsIn));
    put(entry, "packetsOut", big(link.packetsOut));
    put(entry, "bytesIn", big(link.bytesIn));
    put(entry, "bytesOut", big(link.bytesOut));
    put(entry, "rejected", big(link.rejected));
    put(entry, "replays", big(link.replays));
    put(entry, "handshakes", big(link.handshakes));
    put(entry, "switches", big(link.switches));
    put(entry, "punchesOut", big(link.punchesOut));
    put(entry, "punchesIn", big(link.punchesIn));
    put(entry, "directPings", big(link.directPings));
    put(entry, "directPongs", big(link.directPongs));
    put(entry, "directDataIn", big(link.directDataIn));
    put(entry, "candidates", u8(link.candidates));
    put(entry, "bothWays", big(link.bothWays));
    put(entry, "bridgePort", static_cast<int>(link.bridgePort));
    put(entry, "upSince", big(link.upSince));
    // The place is written only when it is valid. A missing "geo" means that it isn't known, which
    // a reader could not tell from a latitude and longitude of 0.
    if (link.geo.valid) put(entry, "geo", Service::geoJson(link.geo));
    return entry;
}

namespace {

// Describes a device of the account, whether or not there is a link to it, while linkJson()
// describes the link itself. The place follows the same rule: no valid one, no "geo" member.
juce::var deviceJson(const WanDevice& device) {
    juce::var entry = obj();
    put(entry, "id", u8(device.id));
    put(entry, "name", u8(device.name));
    put(entry, "online", device.online);
    put(entry, "thisDevice", device.thisDevice);
    put(entry, "lastSeen", big(device.lastSeen));
    put(entry, "fingerprint", u8(device.fingerprint));
    put(entry, "accountName", u8(device.accountName));
    put(entry, "link", u8(device.link));
    if (device.geo.valid) put(entry, "geo", Service::geoJson(device.geo));
    return entry;
}

juce::Array<juce::var> deviceList(const std::vector<WanDevice>& devices) {
    juce::Array<juce::var> list;
    for (const WanDevice& device : devices) list.add(deviceJson(device));
    return list;
}

} // namespace

juce::var Service::geoJson(const WanGeo& geo) {
    juce::var place = obj();
    put(place, "city", u8(geo.city));
    put(place, "cc", u8(geo.cc));
    put(place, "lat", geo.lat);
    put(place, "lon", geo.lon);
    put(place, "chosen", geo.chosen);
    return place;
}

// Gives null when the internet links don't run. Otherwise the whole record comes from one copy of
// the status, so the links and the totals belong together.
juce::var Service::wanJson() {
    if (!wan) return {};
    const WanStatus status = wan->status();
    juce::var record = obj();
    put(record, "signedIn", status.signedIn);
    put(record, "relayUp", status.relayUp);
    put(record, "account", u8(status.account));
    put(record, "accountId", u8(status.accountId));
    put(record, "device", u8(status.device));
    put(record, "deviceName", u8(status.deviceName));
    put(record, "fingerprint", u8(status.fingerprint));
    put(record, "publicAddress", u8(status.publicAddress));
    put(record, "error", u8(status.error));
    put(record, "relay", u8(status.relay));
    put(record, "relayRestarts", big(status.relayRestarts));
    put(record, "ticketExpires", big(status.ticketExpires));
    put(record, "forceRelay", status.forceRelay);
    put(record, "sendWouldBlock", big(status.sendWouldBlock));
    put(record, "sendErrors", big(status.sendErrors));
    juce::Array<juce::var> links;
    for (const auto& link : status.links) links.add(linkJson(link));
    put(record, "links", links);
    put(record, "place", u8(status.place));
    // Both places are left out unless valid, as with the links and the devices.
    if (status.placeGeo.valid) put(record, "placeGeo", geoJson(status.placeGeo));
    if (status.selfGeo.valid) put(record, "selfGeo", geoJson(status.selfGeo));
    return record;
}

// Runs one command. A null reply with error filled in means failure; a command that has nothing to
// tell answers with an empty object, so that success can be told from failure.
juce::var Service::handleWan(const juce::String& name, const juce::var& request, juce::String& error) {
    // Answered before the arguments are read, so a stray or wrong value can't refuse a plain
    // status request.
    if (name == "wan.status") return wanJson();
    // Every value is read before anything runs: a wrong one refuses the request.
    Args args(request);
    // The place is kept and sent to the relay: valid UTF-8 wherever it goes,
    // and no longer than any name the user gives.
    const std::string token = args.text("token");
    const std::string city = utf8Prefix(cleanUtf8(args.text("city")), Args::kNameBytes);
    const std::string cc = utf8Prefix(cleanUtf8(args.text("cc")), Args::kNameBytes);
    // "mode" is a number for wan.testTamper and text for the other commands. Just one of the two
    // reads is made for a request, because the other would find the wrong type and refuse it.
    const std::string mode = name == "wan.testTamper" ? std::string() : args.text("mode");
    const double lat = args.number("lat"), lon = args.number("lon");
    const std::string code = args.text("code"), link = args.text("link");
    const std::string device = args.text("device"), deviceName = args.name("name");
    const bool on = args.flag("on");
    const int32_t tamper = name == "wan.testTamper" ? args.integer("mode") : 0;
    // One check covers all the reads above. A wrong value therefore refuses the request even if
    // the named command has no use for it.
    if (args.refused(error)) return {};
    std::string reason;
    // A failed operation answers null with its own words.
    const auto failed = [&error, &reason] {
        error = u8(reason);
        return juce::var();
    };
    if (name == "wan.signin") {
        // A failure returns before dirty is set, so only a sign-in that worked marks a change.
        if (!wan->signIn(token, reason)) return failed();
        dirty = true;
        return wanJson();
    }
    if (name == "wan.signout") {
        wan->signOut();
        return obj();
    }
    if (name == "wan.place") {
        WanGeo place;
        place.city = city;
        place.cc = cc;
        place.lat = lat;
        place.lon = lon;
        // The coordinates and names go along whatever the mode is; setPlace() decides on them and
        // gives the reason if it refuses.
        if (!wan->setPlace(mode, place, reason)) return failed();
        return wanJson();
    }
    if (name == "wan.devices") {
        std::vector<WanDevice> mine, shared;
        // The own devices and those shared by others come from one query and are kept apart in the
        // reply. remoteCommand() makes the same query and lets only the first group manage this
        // Orvane.
        if (!wan->devices(mine, shared, reason)) return failed();
        juce::var reply = obj();
        put(reply, "mine", deviceList(mine));
        put(reply, "shared", deviceList(shared));
        return reply;
    }
    if (name == "wan.invite") {
        // Hides the code read from the request: here it is a result that createInvite() fills in,
        // together with the time it expires.
        std::string code;
        uint64_t expires = 0;
        if (!wan->createInvite(code, expires, reason)) return failed();
        juce::var reply = obj();
        put(reply, "code", u8(code));
        put(reply, "expires", big(expires));
        return reply;
    }
    if (name == "wan.accept") {
        std::string made;
        // Here code is the one from the request, and made receives the device that the reply
        // names.
        if (!wan->acceptInvite(code, made, reason)) return failed();
        juce::var reply = obj();
        put(reply, "device", u8(made));
        return reply;
    }
    if (name == "wan.unshare") {
        if (!wan->removeShared(link, reason)) return failed();
        return obj();
    }
    if (name == "wan.forceRelay") {
        wan->setForceRelay(on);
        // Set whichever way the switch goes, even if it already stood that way.
        dirty = true;
        return obj();
    }
    if (name == "wan.connect") {
        if (!wan->connectDevice(device, deviceName, reason)) return failed();
        return obj();
    }
    if (name == "wan.disconnect") {
        // disconnect() gives no reason of its own, so a false result gets a fixed text instead of
        // going through failed().
        if (!wan->disconnect(device, "")) {
            error = "There is no internet link with that device.";
            return {};
        }
        return obj();
    }
    // The test commands exist only while test is set. Otherwise the name matches nothing and falls
    // through to the refusal at the end, like any unknown command.
    if (test && name == "wan.testBlockDirect") {
        wan->testBlockDirect = on;
        return obj();
    }
    if (test && name == "wan.testTamper") {
        wan->testTamper = tamper;
        return obj();
    }
    // The name is put into the answer so that the asker can see which command was refused.
    error = "Unknown command \"" + name + "\".";
    return {};
}

} // namespace orvane
