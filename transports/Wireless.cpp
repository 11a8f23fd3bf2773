/*
 * Stands between juce::var requests and the two wireless transports. The constructor applies the
 * saved settings and dials the saved connections. After that a request runs through handle(),
 * which looks up a host name and then takes `lock`, through handleLocked(), which checks the
 * values, and into bleCommand() or m2Command(). The transports hold the live devices and sessions;
 * kept beside them are the protocol setting of each connection id and the saved connections still
 * waiting. saveLocked() merges both into the settings, and waitingHostsLocked() followed by
 * dialWaitingLocked() tries the waiting ones again.
 */
#include "transports/Wireless.h"

#include "engine/Engine.h"
#include "host/LocalAddresses.h"
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "midi/Values.h"

#include <arpa/inet.h>
#include <set>

namespace wireless {

using orvane::Args;
using orvane::big;
using orvane::flagOf;
using orvane::has;
using orvane::int64Of;
using orvane::intOf;
using orvane::isObject;
using orvane::numberOf;
using orvane::obj;
using orvane::put;
using orvane::textOf;
using orvane::u8;

namespace {

// Must equal the default of Options::m2Port, because the constructor reads that value as "no port
// given". "m2.connect" without a port dials it too.
constexpr uint16_t kDefaultPort = 5673;
// The same 98 bytes at which the stream TextAssembler cuts a received name.
constexpr size_t kWirelessNameBytes = 98;
constexpr uint64_t kMaxSessions = 16;

// The whole address a name stands for, looked up outside every lock.
uint32_t lookUp(const std::string& host) {
    // The resolver is asked only when parseIp gives 0. htonl brings its answer into network byte
    // order and leaves 0 as 0, so callers can test for 0 as "not found".
    const uint32_t address = orvane::parseIp(host);
    return address != 0 ? address : htonl(orvane::resolveIPv4(host));
}

// A port from a request: outside 1 to 65535 it is 0, which no connection takes.
uint16_t portOf(const juce::var& value) {
    const int64_t port = int64Of(value);
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

// The sentence that refuses a wrong value of a wireless command, or nothing.
// "id" of a Bluetooth MIDI device is its text; "protocol" is checked by the
// command that uses it.
juce::String refusalOf(const std::string& name, const juce::var& request) {
    Args args(request);
    // rfind from position 0 can match only at the start, so this tests the prefix.
    if (name.rfind("ble.", 0) == 0) {
        args.text("id");
        args.flag("on");
        args.text("address");
        args.text("name");
        args.integer("rssi");
        args.bytes("bytes");
    } else {
        args.id("id");
        args.host("host");
        args.whole("port", 1, 65535);
        args.text("name");
        args.flag("keep");
        args.text("pin");
        args.text("protocol");
        args.number("share");
    }
    return args.sentence();
}

// The name a saved connection is saved under: its own, else what the host
// names it by.
std::string keptName(const juce::var& entry) {
    const std::string name = textOf(entry["name"]);
    // An entry without a name, with host "piano.local" and port 5673, is called
    // "piano.local:5673". settleKeptLocked() compares this with the names of live connections, so
    // the form must stay the one the host uses.
    return name.empty() ? textOf(entry["host"]) + ":" + std::to_string(portOf(entry["port"])) : name;
}

juce::var texts(const std::vector<std::string>& list) {
    juce::Array<juce::var> array;
    for (const auto& text : list) array.add(u8(text));
    return array;
}

} // namespace

Wireless::Wireless(orvane::Engine& engine, Options start, const juce::var& saved)
    : engine(engine), options(std::move(start)) {
    const bool stored = isObject(saved) && !saved.isArray();
    if (stored) {
        productId = textOf(saved["productId"]);
        // A port given on the command line wins over the saved one.
        const int64_t port = int64Of(saved["m2Port"]);
        // An option still at 5673 counts as not given: with 6000 saved, a start at 5673 uses 6000,
        // while a start at 7000 stays at 7000.
        if (port > 0 && port <= 65535 && options.m2Port == kDefaultPort) options.m2Port = static_cast<uint16_t>(port);
    }
    if (options.ble) bleTransport = std::make_unique<orvane::BleTransport>(engine, options.bleFake);
    if (options.m2) {
        orvane::nm2::NetMidi2::Config config;
        config.name = orvane::utf8Prefix(engine.name(), kWirelessNameBytes);
        config.productId = productId;
        config.port = options.m2Port;
        config.bind = options.bind;
        config.maxSessions = kMaxSessions;
        config.session.protocol = "auto";
        m2Transport = std::make_unique<orvane::M2Transport>(engine, config);
        // A transport that fails to start is dropped, so a null m2Transport means "not running" in
        // every method below, and m2Error stays for m2Command() and stateLocked() to show. After a
        // good start the id the host uses replaces the saved one and is what saveLocked() writes.
        if (m2Transport->host().start(m2Error))
            productId = m2Transport->host().productId();
        else
            m2Transport.reset();
    }
    // The transports are made before this return, so a start without saved settings has them too.
    // What follows only restores wanted devices and connections.
    if (!stored) return;
    if (bleTransport) {
        std::set<std::string> wanted;
        if (const auto* list = saved["bleWanted"].getArray())
            for (const auto& id : *list) wanted.insert(textOf(id));
        bleTransport->backend().setWanted(wanted);
    }
    if (m2Transport) {
        if (const auto* list = saved["m2Hosts"].getArray())
            for (const auto& entry : *list) {
                if (!isObject(entry)) continue;
                const std::string host = textOf(entry["host"]), protocol = textOf(entry["protocol"]);
                const std::string name = orvane::cleanUtf8(keptName(entry));
                const uint16_t port = portOf(entry["port"]);
                // Only settings edited by hand hold shorthand or a name (the
                // address dialled is what is saved). Shorthand is not dialled
                // as what it happens to stand for, and a name may not be found
                // before the network is up: either way the entry stays, and
                // the user hears.
                if (orvane::shortIPv4(host)) {
                    keptHosts.push_back({entry, false});
                    engine.alert(0, "warning",
                                 "The saved Network MIDI 2.0 connection to \"" + name +
                                     "\" was not made: its address \"" + orvane::cleanUtf8(host) +
                                     "\" is not four numbers from 0 to 255 with dots between them. It stays saved "
                                     "until you connect to \"" +
                                     name + "\" again with its whole address.");
                    continue;
                }
                const uint32_t address = lookUp(host);
                // An entry waits only if a later look-up could help: it needs a usable port, since
                // no connection takes port 0, and a text that can be a host name. The others go on
                // to connectTo().
                if (address == 0 && port != 0 && orvane::isHostName(host)) {
                    keptHosts.push_back({entry, true});
                    engine.alert(
                        0, "warning",
                        "The saved Network MIDI 2.0 connection to \"" + name + "\" was not made yet: \"" +
                            orvane::cleanUtf8(host) +
                            "\" could not be found. It stays saved and is made as soon as that name is found.");
                    continue;
                }
                const int32_t id =
                    m2Transport->host().connectTo(address, host, port, textOf(entry["name"]), true, "", protocol);
                // An id of 0 means that no connection was made. For a real one the setting is
                // remembered, so that saveLocked() can write it again.
                if (id != 0) protocols[id] = protocol;
            }
    }
}

Wireless::~Wireless() {
    // The transports go first, while all other members still exist. Left to the implicit order,
    // `protocols` and `keptHosts` would be destroyed before them, as they are declared later.
    m2Transport.reset();
    bleTransport.reset();
}

juce::var Wireless::handle(const juce::var& request, std::string& error, bool& save) {
    // A host name is looked up before the lock: the state view and the
    // settings save take it, and a slow resolver must hold up neither.
    const bool connecting = textOf(request["cmd"]) == "m2.connect";
    const std::string host = connecting ? textOf(request["host"]) : std::string();
    // Reading m2Transport without the lock works because the pointer changes only in the
    // constructor and the destructor.
    const uint32_t address = connecting && m2Transport ? lookUp(host) : 0;
    std::lock_guard hold(lock);
    // Holds for this one request. It is cleared before the lock is released, so a later direct
    // call of handleLocked() cannot pick up an old address.
    lookedUp = {connecting, host, address};
    juce::var reply = handleLocked(request, error, save);
    lookedUp = {};
    return reply;
}

juce::var Wireless::handleLocked(const juce::var& request, std::string& error, bool& save) {
    // The commands set this to true only after their change is made, so a refused request never
    // asks for a save.
    save = false;
    const std::string name = textOf(request["cmd"]);
    // Every value is read before anything runs: a wrong one refuses the whole request.
    if (const juce::String refusal = refusalOf(name, request); refusal.isNotEmpty()) {
        error = refusal.toStdString();
        return {};
    }
    if (name.rfind("ble.", 0) == 0) return bleCommand(name, request, error, save);
    // Every name without the "ble." prefix ends up here, and m2Command() is what refuses the
    // unknown ones.
    return m2Command(name, request, error, save);
}

juce::var Wireless::bleCommand(const std::string& name, const juce::var& request, std::string& error, bool& save) {
    if (!bleTransport) {
        error = "Bluetooth MIDI is off in this engine.";
        return {};
    }
    orvane::BleMidi& backend = bleTransport->backend();
    const std::string id = textOf(request["id"]);
    // The test commands need both the test option and the fake backend. Otherwise they fall
    // through to "Unknown request." like any other unknown name.
    const bool tests = options.test && backend.fake();
    if (name == "ble.scan") {
        backend.setScanning(flagOf(request["on"]));
    } else if (name == "ble.pair") {
        backend.pair(id);
    } else if (name == "ble.connect") {
        backend.connect(id);
        // saveLocked() writes the devices that the backend marks as wanted, so connecting,
        // disconnecting and forgetting ask for a save. Scanning and pairing do not.
        save = true;
    } else if (name == "ble.disconnect" || name == "ble.forget") {
        if (name == "ble.disconnect")
            backend.disconnect(id);
        else
            backend.forget(id);
        engine.transportEndpoint(id, "", false, true);
        save = true;
    } else if (tests && name == "ble.test.add") {
        backend.testAdd(textOf(request["address"]), textOf(request["name"]), intOf(request["rssi"]));
    } else if (tests && name == "ble.test.remove") {
        backend.testRemove(textOf(request["address"]));
    } else if (tests && name == "ble.test.play") {
        std::vector<uint8_t> bytes;
        // Without an array `bytes` stays empty. Each value is cut to its low eight bits.
        if (const auto* list = request["bytes"].getArray())
            for (const auto& value : *list) bytes.push_back(static_cast<uint8_t>(intOf(value)));
        backend.testPlay(textOf(request["address"]), bytes.data(), bytes.size());
    } else {
        error = "Unknown request.";
        return {};
    }
    return obj();
}

juce::var Wireless::m2Command(const std::string& name, const juce::var& request, std::string& error, bool& save) {
    if (!m2Transport) {
        error = "Network MIDI 2.0 is not running";
        // A transport switched off by the options leaves m2Error empty, and the sentence then ends
        // after "running".
        if (!m2Error.empty()) error += ": " + m2Error;
        return {};
    }
    orvane::nm2::NetMidi2& host = m2Transport->host();
    const int32_t id = intOf(request["id"]);
    juce::var reply = obj();
    if (name == "m2.connect") {
        const std::string address = textOf(request["host"]);
        // Fields left out get defaults: port 5673, kept, protocol "auto". A request with only a
        // host therefore makes a connection that is also saved.
        const uint16_t port = has(request, "port") ? portOf(request["port"]) : kDefaultPort;
        const bool keep = has(request, "keep") ? flagOf(request["keep"]) : true;
        const std::string protocol = has(request, "protocol") ? textOf(request["protocol"]) : "auto";
        const std::string display = orvane::utf8Prefix(textOf(request["name"]), Args::kNameBytes);
        const std::string pin = textOf(request["pin"]);
        // The looked-up address belongs only to the host it was found for. After handle() it is
        // used as it stands, even when it is 0, so that no second look-up runs under the lock. A
        // caller that came straight to handleLocked() has none, and host.connect() gets the text
        // instead.
        const int32_t made = lookedUp.valid && lookedUp.host == address
                                 ? host.connectTo(lookedUp.address, address, port, display, keep, pin, protocol)
                                 : host.connect(address, port, display, keep, pin, protocol);
        if (made == 0) {
            error = "That address could not be used.";
            return {};
        }
        protocols[made] = protocol;
        put(reply, "id", made);
        save = true;
    } else if (name == "m2.connectFound") {
        // Found devices are picked by name. The request has no say in the rest: the connection is
        // kept and its protocol is "auto".
        const int32_t made = host.connectFound(textOf(request["name"]), true);
        if (made == 0) {
            error = "That Network MIDI 2.0 device is not in the list any more.";
            return {};
        }
        protocols[made] = "auto";
        put(reply, "id", made);
        save = true;
    } else if (name == "m2.disconnect") {
        bool known = false;
        // The endpoint name stands only in the peer row, so it is read and reported before
        // host.disconnect(). The same pass shows whether the id is known at all.
        for (const auto& row : host.peers()) {
            if (row.id != id) continue;
            known = true;
            engine.transportEndpoint(row.endpoint, "", false, true);
        }
        if (!known) {
            error = "That Network MIDI 2.0 device is not in the list any more.";
            return {};
        }
        host.disconnect(id);
        protocols.erase(id);
        save = true;
    } else if (name == "m2.protocol") {
        const std::string protocol = textOf(request["protocol"]);
        // refusalOf() reads "protocol" as plain text, so the three allowed words are enforced
        // here, before the host or the map changes.
        if (protocol != "midi1" && protocol != "midi2" && protocol != "auto") {
            error = "midi1, midi2 or auto.";
            return {};
        }
        host.setProtocol(id, protocol);
        protocols[id] = protocol;
        save = true;
    } else if (name == "m2.testLoss" && options.test) {
        host.setTestLoss(numberOf(request["share"]));
    } else {
        error = "Unknown request.";
        return {};
    }
    return reply;
}

std::string Wireless::protocolOf(int32_t id) const {
    const auto found = protocols.find(id);
    // Only connections made or set through this class have an entry. A session without one, such
    // as one the other side opened, shows "auto".
    return found != protocols.end() ? found->second : "auto";
}

juce::var Wireless::stateLocked() {
    juce::var root = obj();
    juce::var ble = obj();
    put(ble, "enabled", bleTransport != nullptr);
    // With the transport off, "adapter", "fake", "scanning" and "devices" are absent, not empty,
    // so a reader must look at "enabled" first.
    if (bleTransport) {
        const orvane::BleMidi& backend = bleTransport->backend();
        const orvane::BleMidi::Adapter adapter = backend.adapter();
        juce::var a = obj();
        put(a, "known", adapter.known);
        put(a, "present", adapter.present);
        put(a, "lowEnergy", adapter.lowEnergy);
        put(a, "on", adapter.on);
        put(a, "name", u8(adapter.name));
        put(a, "error", u8(adapter.error));
        put(ble, "adapter", a);
        put(ble, "fake", backend.fake());
        put(ble, "scanning", backend.scanning());
        juce::Array<juce::var> devices;
        for (const auto& d : backend.devices()) {
            juce::var row = obj();
            put(row, "id", u8(d.id));
            put(row, "address", u8(d.address));
            put(row, "name", u8(d.name));
            put(row, "rssi", d.rssi);
            put(row, "bars", d.bars);
            put(row, "nearby", d.nearby);
            put(row, "paired", d.paired);
            put(row, "wanted", d.wanted);
            put(row, "state", u8(d.state));
            put(row, "error", u8(d.error));
            put(row, "messagesIn", static_cast<juce::int64>(d.messagesIn));
            put(row, "messagesOut", static_cast<juce::int64>(d.messagesOut));
            put(row, "packetsIn", static_cast<juce::int64>(d.packetsIn));
            put(row, "packetsOut", static_cast<juce::int64>(d.packetsOut));
            put(row, "malformed", static_cast<juce::int64>(d.malformed));
            put(row, "lastIn", static_cast<juce::int64>(d.lastIn));
            put(row, "lastOut", static_cast<juce::int64>(d.lastOut));
            put(row, "connectedAt", static_cast<juce::int64>(d.connectedAt));
            put(row, "maxPacket", d.maxPacket);
            put(row, "reconnects", static_cast<juce::int64>(d.reconnects));
            devices.add(row);
        }
        put(ble, "devices", devices);
    }
    put(root, "ble", ble);

    juce::var m2 = obj();
    // False both when the options switch the transport off and when its start failed. The "error"
    // beside it carries the reason for a failed start.
    put(m2, "enabled", m2Transport != nullptr);
    put(m2, "error", u8(m2Error));
    if (m2Transport) {
        orvane::nm2::NetMidi2& host = m2Transport->host();
        put(m2, "port", static_cast<int>(host.port()));
        put(m2, "productId", u8(productId));
        put(m2, "advertiseError", u8(host.advertiseError()));
        juce::Array<juce::var> peers;
        for (const auto& p : host.peers()) {
            juce::var row = obj();
            put(row, "id", p.id);
            put(row, "endpoint", u8(p.endpoint));
            put(row, "name", u8(p.name));
            put(row, "address", u8(p.address));
            put(row, "port", static_cast<int>(p.port));
            put(row, "client", p.client);
            put(row, "keep", p.keep);
            put(row, "state", u8(p.state));
            put(row, "reason", u8(p.reason));
            put(row, "protocol", u8(p.protocol));
            // "protocol" above is what the peer row reports, while this is the setting asked for
            // here, which may be "auto".
            put(row, "setting", u8(protocolOf(p.id)));
            put(row, "productId", u8(p.productId));
            put(row, "reconnects", p.reconnects);
            put(row, "hasRtt", p.stats.hasRtt);
            put(row, "rttMs", p.stats.rttMs);
            put(row, "packetsIn", big(p.stats.packetsIn));
            put(row, "packetsOut", big(p.stats.packetsOut));
            put(row, "messagesIn", big(p.stats.messagesIn));
            put(row, "messagesOut", big(p.stats.messagesOut));
            put(row, "recoveredFec", big(p.stats.recoveredFec));
            put(row, "recoveredRetransmit", big(p.stats.recoveredRetransmit));
            put(row, "retransmitAsked", big(p.stats.retransmitAsked));
            put(row, "lost", big(p.stats.lost));
            put(row, "duplicates", big(p.stats.duplicates));
            put(row, "untranslatable", big(p.stats.untranslatable));
            put(row, "establishedAt", big(p.establishedAt));
            put(row, "lastIn", big(p.lastIn));
            put(row, "lastOut", big(p.lastOut));
            peers.add(row);
        }
        put(m2, "peers", peers);
        juce::Array<juce::var> found;
        for (const auto& f : host.found()) {
            juce::var row = obj();
            put(row, "name", u8(f.name));
            put(row, "address", u8(f.address));
            put(row, "port", static_cast<int>(f.port));
            put(row, "host", u8(f.host));
            put(row, "productId", u8(f.productId));
            put(row, "self", f.self);
            put(row, "peerId", f.peerId);
            found.add(row);
        }
        put(m2, "found", found);
    }
    put(root, "m2", m2);
    return root;
}

juce::var Wireless::saveLocked() {
    juce::var doc = obj();
    put(doc, "productId", u8(productId));
    // This is the port from the options, not the one host.port() reports. A port given once on the
    // command line is therefore saved, and a later start without one takes it up.
    put(doc, "m2Port", static_cast<int>(options.m2Port));
    std::vector<std::string> wanted;
    if (bleTransport)
        for (const auto& device : bleTransport->backend().devices())
            if (device.wanted) wanted.push_back(device.id);
    put(doc, "bleWanted", texts(wanted));
    // Must run before the loop below: it drops the waiting entries that a live connection has
    // replaced, which would otherwise be written next to their replacement.
    juce::Array<juce::var> hosts = settleKeptLocked();
    for (const KeptHost& kept : keptHosts) hosts.add(kept.entry);
    put(doc, "m2Hosts", hosts);
    return doc;
}

juce::Array<juce::var> Wireless::settleKeptLocked() {
    juce::Array<juce::var> hosts;
    if (!m2Transport) return hosts;
    std::set<std::string> names;
    for (const auto& row : m2Transport->host().peers()) {
        // Only rows marked both client and keep are saved, so a connection made with "keep" false
        // is not dialled at the next start.
        if (!row.client || !row.keep) continue;
        juce::var entry = obj();
        put(entry, "host", u8(row.address));
        put(entry, "port", static_cast<int>(row.port));
        // The endpoint "m2:Stage" gives "Stage", and one without the prefix is taken whole. The
        // constructor hands this name back to connectTo(), and the comparison below needs it bare
        // as well.
        const std::string name = row.endpoint.substr(row.endpoint.rfind("m2:", 0) == 0 ? 3 : 0);
        put(entry, "name", u8(name));
        put(entry, "protocol", u8(protocolOf(row.id)));
        hosts.add(entry);
        names.insert(name);
    }
    // Names decide, not addresses: a waiting "Piano" goes as soon as a kept connection called
    // "Piano" exists, whatever host it was dialled by.
    std::erase_if(keptHosts, [&](const KeptHost& kept) { return names.count(keptName(kept.entry)) != 0; });
    return hosts;
}

std::vector<std::string> Wireless::waitingHostsLocked() const {
    // These are copies, so the caller can release the lock for the slow look-ups and take it again
    // for dialWaitingLocked(). Shorthand entries have `dial` false and are left out.
    std::vector<std::string> hosts;
    if (m2Transport)
        for (const KeptHost& kept : keptHosts)
            if (kept.dial) hosts.push_back(textOf(kept.entry["host"]));
    return hosts;
}

bool Wireless::dialWaitingLocked(const std::map<std::string, uint32_t>& found) {
    if (!m2Transport) return false;
    // Counted before settling, so that an entry dropped as replaced also counts as a change: two
    // before and one after gives true.
    const size_t before = keptHosts.size();
    // Settling first keeps an entry from being dialled when a kept connection already has its
    // name.
    settleKeptLocked();
    for (auto kept = keptHosts.begin(); kept != keptHosts.end();) {
        const juce::var& entry = kept->entry;
        const std::string host = textOf(entry["host"]), protocol = textOf(entry["protocol"]);
        const auto address = found.find(host);
        // An entry is dialled only if it may be, its host is in `found` and the address is not 0.
        // If one of these fails, or connectTo() gives 0, it stays for the next call.
        const int32_t id = kept->dial && address != found.end() && address->second != 0
                               ? m2Transport->host().connectTo(address->second, host, portOf(entry["port"]),
                                                               textOf(entry["name"]), true, "", protocol)
                               : 0;
        if (id == 0) {
            ++kept;
            continue;
        }
        protocols[id] = protocol;
        // `entry` refers into the erased element and must not be used after this; `protocol` is a
        // copy. erase() returns the following entry, so the loop steps on by itself only when an
        // entry stays.
        kept = keptHosts.erase(kept);
    }
    return keptHosts.size() != before;
}

} // namespace wireless
