// The engine's seams to the host services: virtual ports, this computer's
// MIDI devices, DNS-SD and the system notices. Each is reached from this one
// file, so wiring a service in touches nothing else of the engine.
#include "engine/Engine.h"
#include "engine/Peer.h"

namespace orvane {

void Engine::openHostServices() {
    // System notices, virtual ports (with "ports-mac.json" in the state
    // folder), local MIDI devices and DNS-SD open here when the settings ask
    // for them; until their services are wired the engine runs without them.
    if (settings.advertise) primaryAddress = primaryAddress == 0 ? ::orvane::primaryAddress() : primaryAddress;
}

void Engine::closeHostServices() {}

bool Engine::advertising() const { return false; }

bool Engine::virtualPortSend(int portId, const uint8_t*, size_t) { return portId != 0 && false; }

bool Engine::localMidiSend(const std::string&, const uint8_t*, size_t) { return false; }

void Engine::ensurePort(Peer&) {}

void Engine::closePort(Peer& peer) { peer.portId = 0; }

void Engine::updateWantedLocked() {
    // The local MIDI devices open exactly the sides that enabled routes name.
    std::vector<std::string> wanted;
    for (const auto& route : router.routes) {
        if (!route.enabled) continue;
        if (route.from.rfind("midiin:", 0) == 0) wanted.push_back("in:" + route.from.substr(7));
        if (route.to.rfind("midiout:", 0) == 0) wanted.push_back("out:" + route.to.substr(8));
    }
    (void)wanted;
}

std::vector<Discovered> Engine::discovered() { return {}; }

int Engine::connectDiscovered(const std::string& name, bool keep, std::string* error) {
    for (const auto& entry : discovered()) {
        if (entry.self || entry.address.empty()) continue;
        if (entry.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(entry.name[i]));
        if (same) return connect(entry.address, entry.port, entry.name, keep, error);
    }
    return 0;
}

} // namespace orvane
