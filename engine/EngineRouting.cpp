// Routing: every input into the route table, every routed message out to its
// destination, the route operations, traces of followed messages, and the
// facade over the network endpoints.
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/NetEndpoints.h"
#include "engine/Peer.h"

#include <algorithm>
#include <string_view>

namespace orvane {

namespace {
// Brings messages from ports, MIDI devices, virtual devices and network endpoints into one route
// table, and carries what the table lets through to the place its destination prefix names. The
// input calls check the bytes, take engineLock and end in routeInLocked, which hands the table
// deliverOut, the callback that leads back to routeOut. Following a source turns on traces, and
// routeOut adds its last step to the current one. Adding, updating or removing a route happens
// under the same lock and is followed by updateWantedLocked. Device names are kept as small
// indexes so that log entries need not carry text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
} // namespace

// The caller holds engineLock. The last argument, the kind of input, is not used for routing. When
// followedLocked returns true, the table is not called from here.
void Engine::routeInLocked(const std::string& endpoint, const uint8_t* bytes, size_t length, uint8_t) {
    if (followCount <= 0 || !followedLocked(endpoint, bytes, length)) { // nothing followed: no call
        const uint64_t nowMs = nowUs() / 1000 + 1;                      // never 0: 0 means no time to the route table
        router.input(endpoint, bytes, length, deliverOut, nowMs, currentTrace);
    }
    // Held or delayed messages, and a tripped feedback guard, are the tick's.
    if (!router.timed.empty() || !router.held.empty() || !router.trippedIds.empty()) wakeIfIdle();
}

// Works in two stages: the destination already parsed for the route settles peers and ports, and
// anything else is split here at its first colon. A destination without a colon, with an unknown
// prefix or naming a peer that is gone is dropped without an error.
void Engine::routeOut(const Route& route, const std::string& destination, const std::vector<uint8_t>& bytes) {
    // Peers and their ports first: nearly every message goes to one. These
    // two prefixes are the engine's own, never a transport's. The table
    // takes each route's destination apart once, not per message.
    const Router::Destination to = router.destination(route);
    const bool toPort = to.prefix == "port";
    if (toPort || to.prefix == "peer") {
        // Points at the list's own shared pointer, so an ordinary message costs no reference
        // count. It holds only while peerList stays unchanged, which is why the port branch takes
        // a real copy before calling out.
        const std::shared_ptr<Peer>* found = nullptr;
        for (const auto& p : peerList)
            if (p->id == to.number) {
                found = &p;
                break;
            }
        if (found == nullptr) return;
        if (toPort) {
            Peer& peer = **found;
            const bool hasPort = peer.portId != 0;
            // The port and the tap reach outside the engine: the peer is held while they run.
            const std::shared_ptr<Peer> held = hasPort || tap ? *found : nullptr;
            if (hasPort) virtualPortSend(peer.portId, bytes.data(), bytes.size());
            if (tracing())
                currentTrace->add("out",
                                  hasPort ? "to the port in your apps (" + peer.name + ")"
                                          : "no port for \"" + peer.name + "\" (driver missing)",
                                  bytes, hasPort ? TraceStep::delivered : TraceStep::dropped);
            // The tap sees the message even when the peer has no port, and so does the trace, as
            // dropped.
            if (tap) tap(peer.id, bytes.data(), bytes.size(), nowUs());
        } else {
            // Sending to a peer never forgets one: no hold is needed.
            toPeerLocked(**found, bytes, route.lane);
        }
        return;
    }
    const std::string_view whole(destination);
    // Only the first colon splits: "osc:a:b" gives the prefix "osc" and the value "a:b". Both
    // views point into destination and copy nothing.
    const size_t colon = whole.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view prefix = whole.substr(0, colon), value = whole.substr(colon + 1);
    if (prefix == "dev") {
        if (deviceSend) {
            deviceSend(destination, bytes.data(), bytes.size());
            log(0, true, kLogHosted, bytes.data(), bytes.size(), -1);
        }
        if (tracing())
            currentTrace->add("out", deviceSend ? "to the virtual device " + destination : "no virtual devices here",
                              bytes, deviceSend ? TraceStep::delivered : TraceStep::dropped);
        return;
    }
    if (prefix == "osc" || prefix == "ipmidi") {
        const Rule* toOsc = nullptr;
        // There is no break, so the last toOsc rule of the route is the one used; without one,
        // send gets null.
        for (const auto& rule : route.rules)
            if (rule.kind == Rule::Kind::toOsc) toOsc = &rule;
        std::string account;
        // The text account is asked for only while tracing, so ordinary messages don't pay for
        // building it.
        const bool sent = netEndpoints && netEndpoints->send(destination, bytes.data(), bytes.size(), toOsc,
                                                             tracing() ? &account : nullptr);
        if (sent) log(0, true, kLogNet, bytes.data(), bytes.size(), devIndexLocked(destination));
        if (tracing())
            currentTrace->add("out", account.empty() ? destination : account, bytes,
                              sent ? TraceStep::delivered : TraceStep::dropped);
        return;
    }
    if (prefix == "midiout") {
        const std::string name(value);
        // Local MIDI sides carry a direction: "out:" here, "in:" in fromDevice. The log gets the
        // bare name, so both directions of a device share one index.
        if (localMidiSend("out:" + name, bytes.data(), bytes.size())) {
            log(0, true, kLogDevice, bytes.data(), bytes.size(), devIndexLocked(name));
            if (tracing()) currentTrace->add("out", "to the MIDI device \"" + name + "\"", bytes, TraceStep::delivered);
        } else if (tracing()) {
            currentTrace->add("out", "the MIDI device \"" + name + "\" is not open", bytes, TraceStep::dropped);
        }
        return;
    }
    if (prefix == "tport") {
        // The value after "tport:" is itself a full transport destination: "tport:ble:x" looks up
        // "ble:x", the same form of key the transport branch below uses to find a display name.
        auto found = transportPorts.find(std::string(value));
        if (found != transportPorts.end() && found->second.portId != 0)
            virtualPortSend(found->second.portId, bytes.data(), bytes.size());
        return;
    }
    for (Transport* transport : transports) {
        if (transport->prefix() != prefix) continue;
        // Logged only when the transport accepts the message, under its display name if it has a
        // port entry and under the raw destination otherwise.
        if (transport->send(destination, bytes.data(), bytes.size())) {
            auto found = transportPorts.find(destination);
            const std::string& name = found != transportPorts.end() ? found->second.display : destination;
            log(0, true, prefix == "ble" ? kLogBle : kLogTransport, bytes.data(), bytes.size(), devIndexLocked(name));
        }
        return; // a second transport with the same prefix is never tried
    }
}

// The caller holds engineLock, as send does. The message enters as if it came from the peer's
// port, so the routes decide whether it reaches the peer at all.
void Engine::fromPort(Peer& peer, const uint8_t* bytes, size_t length) {
    routeInLocked(peer.portEndpoint, bytes, length, kLogPeer);
}

// The first byte must be a status byte, so running status is refused. True means the message was
// handed to routing, not that a peer received it.
bool Engine::send(int peerId, const uint8_t* bytes, size_t length) {
    if (length == 0 || bytes[0] < 0x80) return false;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    if (!peer) return false;
    fromPort(*peer, bytes, length);
    return true;
}

// Takes only the input side: "in:Piano" is logged as "Piano" and routed from "midiin:Piano".
// Unlike the other inputs, it lets through a message that starts with a data byte.
void Engine::fromDevice(const std::string& side, const uint8_t* bytes, size_t length) {
    if (!startsWith(side, "in:") || length == 0) return;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const std::string name = side.substr(3);
    log(0, false, kLogDevice, bytes, length, devIndexLocked(name));
    routeInLocked("midiin:" + name, bytes, length, kLogDevice);
}

void Engine::fromVirtualDevice(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    if (length == 0 || bytes[0] < 0x80 || !startsWith(endpoint, "dev:")) return;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    log(0, false, kLogHosted, bytes, length, -1);
    routeInLocked(endpoint, bytes, length, kLogHosted);
}

void Engine::fromNetEndpoint(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    if (length == 0 || bytes[0] < 0x80) return;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    log(0, false, kLogNet, bytes, length, devIndexLocked(endpoint));
    routeInLocked(endpoint, bytes, length, kLogNet);
}

// Returns a copy, so the caller can walk the routes after the lock is released.
std::vector<Route> Engine::routes() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return router.routes;
}

bool Engine::addRoute(const Route& route, std::string& error, int32_t* id) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const bool ok = router.add(route, error, id);
    // Runs whether or not the table accepted the route, as in the two calls below.
    updateWantedLocked();
    return ok;
}

bool Engine::updateRoute(int32_t id, const Route& route, std::string& error) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const bool ok = router.update(id, route, error);
    updateWantedLocked();
    return ok;
}

bool Engine::removeRoute(int32_t id) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const bool ok = router.remove(id);
    updateWantedLocked();
    return ok;
}

// Replaces whatever was followed before. The count is held to 0 to 50, so 200 becomes 50, and zero
// or less ends the following.
void Engine::follow(const std::string& source, const Match& match, int count) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    followSource = source;
    followMatch = match;
    followCount = std::clamp(count, 0, 50);
}

std::vector<Trace> Engine::traces(uint64_t afterId) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    std::vector<Trace> out;
    for (const auto& trace : parts->keptTraces)
        if (trace.id > afterId) out.push_back(trace);
    return out;
}

// Finds the name or appends it. Appending leaves earlier indexes as they were, so log entries
// already written still point at their names. The caller holds engineLock.
int16_t Engine::devIndexLocked(const std::string& name) {
    for (size_t i = 0; i < deviceNames.size(); ++i)
        if (deviceNames[i] == name) return static_cast<int16_t>(i);
    deviceNames.push_back(name);
    return static_cast<int16_t>(deviceNames.size() - 1);
}

std::string Engine::deviceName(int index) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    // The log uses -1 for an entry without a device, and that comes back as an empty name.
    if (index < 0 || static_cast<size_t>(index) >= deviceNames.size()) return {};
    return deviceNames[static_cast<size_t>(index)];
}

bool Engine::setIpMidi(const IpMidiConfig& config, std::string& error) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return netEndpoints->setIpMidi(config, error);
}

IpMidiConfig Engine::ipMidi() { return netEndpoints->ipMidi(); }

std::vector<OscConfig> Engine::oscList() { return netEndpoints->oscList(); }

std::vector<NetEndpointStatus> Engine::netStatus() { return netEndpoints->status(); }

bool Engine::setOsc(const OscConfig& config, std::string& error, std::string* id) {
    const uint32_t target = resolve(config.sendHost); // the resolver may wait: before any lock
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    std::vector<std::string> before;
    // The ids from before the change are the only way to tell which endpoint is new when the
    // caller gave no id.
    for (const auto& existing : netEndpoints->oscList()) before.push_back(existing.id);
    const bool ok = netEndpoints->setOsc(config, target, error);
    if (id != nullptr) {
        *id = config.id;
        // An empty config id asks for the one id missing from the earlier list. If setOsc added
        // nothing, the result stays empty.
        if (id->empty())
            for (const auto& now : netEndpoints->oscList())
                if (std::find(before.begin(), before.end(), now.id) == before.end()) *id = now.id;
    }
    return ok;
}

bool Engine::removeOsc(const std::string& id) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (!netEndpoints->removeOsc(id)) return false;
    // Done only once the endpoint is really gone, so a wrong id leaves the route table untouched.
    router.removeEndpoint("osc:" + id);
    return true;
}

} // namespace orvane
