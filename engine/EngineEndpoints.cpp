// The endpoint list, and the transports: registering them, MIDI from their
// endpoints, and the app-facing port the engine keeps for each endpoint
// ("tport:") from its first coming up until it is gone for good.
#include "engine/Engine.h"
#include "engine/NetEndpoints.h"
#include "engine/Peer.h"
#include "host/LocalMidi.h"
#include "host/MidiClient.h"
#include "host/VirtualPorts.h"
#include "midi/TextWidth.h"

#include <algorithm>

namespace orvane {

namespace {
bool beginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
} // namespace

// Gathers the rows from all sources under one hold of the lock. The prefix of an id tells its
// kind: peer 3's app-facing port is "port:3", while "tport:" stands before the whole id of a
// transport's endpoint.
std::vector<EndpointInfo> Engine::endpoints() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    std::vector<EndpointInfo> list;
    // Port id 0 means that no port was opened. The name is then left alone, so the text the caller
    // put there stays; otherwise it becomes the name the port really has.
    const auto portLive = [&](int32_t portId, std::string* name) {
        if (!ports || portId == 0) return false;
        const VirtualPorts::Info info = ports->info(portId);
        if (name != nullptr) *name = narrow(info.name);
        return info.state == VirtualPorts::kOpen;
    };
    for (const auto& peer : peerList) {
        EndpointInfo port{"port:" + std::to_string(peer->id), "midiPort",
                          narrow(portName(settings.portPrefix, widen(peer->name))), peer->id, false};
        port.live = portLive(peer->portId, &port.name);
        list.push_back(std::move(port));
        list.push_back({peerEp(peer->id), "rtpPeer", peer->name, peer->id, peer->connected()});
    }
    if (midiDevices) {
        for (const auto& device : midiDevices->devices()) {
            // The app-facing ports have "port:" and "tport:" rows of their own, so devices flagged
            // as ours are left out.
            if (!device.present || device.ours) continue;
            list.push_back({(device.input ? "midiin:" : "midiout:") + device.name, device.input ? "midiIn" : "midiOut",
                            device.name, 0, device.state == "open"});
        }
    }
    if (deviceList)
        for (auto& entry : deviceList()) list.push_back(std::move(entry));
    if (netEndpoints)
        for (const auto& row : netEndpoints->status())
            list.push_back({row.id, row.kind, row.name, 0, row.state == "live"});
    // Runs with engineLock held: a transport must not wait in endpointList for a thread that is
    // itself inside fromTransport or transportEndpoint.
    for (Transport* transport : transports)
        for (auto& entry : transport->endpointList()) list.push_back(std::move(entry));
    // These rows come from the engine's own map, so a port kept for an endpoint that went away is
    // still listed.
    for (const auto& [endpoint, port] : transportPorts)
        list.push_back({"tport:" + endpoint, "midiPort", narrow(portName(settings.portPrefix, widen(port.display))), 0,
                        portLive(port.portId, nullptr)});
    return list;
}

// The list holds plain pointers and owns nothing: a transport has to be removed before it is
// destroyed. Null and a second registration are ignored.
void Engine::addTransport(Transport* transport) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (transport && std::find(transports.begin(), transports.end(), transport) == transports.end())
        transports.push_back(transport);
}

void Engine::removeTransport(Transport* transport) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    transports.erase(std::remove(transports.begin(), transports.end(), transport), transports.end());
}

void Engine::fromTransport(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    // A message must begin with its status byte: 0x90 passes, while 0x40, a data byte, is dropped.
    if (length == 0 || bytes[0] < 0x80) return;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const auto found = transportPorts.find(endpoint);
    const std::string& display = found != transportPorts.end() ? found->second.display : endpoint;
    const uint8_t kind = beginsWith(endpoint, "ble:") ? kLogBle : kLogTransport;
    log(0, false, kind, bytes, length, devIndexLocked(display));
    routeInLocked(endpoint, bytes, length, kind);
}

// What music programs write into a transport endpoint's app-facing port.
// It runs on the same routing time as every other input, so that delays and
// held messages of its routes keep their meaning; no log entry.
void Engine::fromTransportPort(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    if (length == 0 || bytes[0] < 0x80) return;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    // The prefix keeps what programs write apart from what the endpoint itself sends, so each
    // direction has its own routes.
    routeInLocked("tport:" + endpoint, bytes, length, kLogTransport);
}

// Follows an endpoint through its life. The first up creates the entry, port and routes; down
// leaves them in place; gone removes them and outranks up.
void Engine::transportEndpoint(const std::string& endpoint, const std::string& display, bool up, bool gone) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const std::string portEndpoint = "tport:" + endpoint;
    auto found = transportPorts.find(endpoint);
    if (gone) {
        if (found == transportPorts.end()) return;
        if (ports && found->second.portId != 0) ports->close(found->second.portId);
        transportPorts.erase(found);
        // The automatic pair and the user's own routes go alike.
        router.removeEndpoint(portEndpoint);
        return;
    }
    if (!up) {
        if (found != transportPorts.end())
            alert(0, "warning", found->second.display + " went away; Orvane keeps its port and reconnects.");
        return;
    }
    // On a return only the display text changes. The port keeps the name it was opened with, and
    // no second port or route pair is made.
    if (found != transportPorts.end()) {
        if (!display.empty()) found->second.display = display;
        return;
    }
    TransportPort port;
    const size_t colon = endpoint.find(':');
    // Without a display text the name is what follows the first colon: "ble:Keys" gives "Keys",
    // and an id without a colon is used whole.
    port.display = !display.empty() ? display : colon == std::string::npos ? endpoint : endpoint.substr(colon + 1);
    // When no port can be opened here portId stays 0, yet the entry and its routes are still made.
    if (ports && portBackend != L"none" && midiGate)
        port.portId = ports->open(portName(settings.portPrefix, widen(port.display)),
                                  gatedLocked([endpoint](Engine& engine, const uint8_t* bytes, size_t length) {
                                      // The callback runs long after this call has returned, so it
                                      // holds its own copy of the endpoint id.
                                      engine.fromTransportPort(endpoint, bytes, length);
                                  }));
    transportPorts.emplace(endpoint, port);
    autoRoutesLocked(portEndpoint, endpoint);
    alert(0, "info", port.display + " connected.");
}

} // namespace orvane
