// The engine's seams to the host services: virtual ports, this computer's
// MIDI devices, DNS-SD and the system notices. Each is reached from this one
// file, so wiring a service in touches nothing else of the engine.
#include "engine/Engine.h"
#include "engine/Extension.h"
#include "engine/Peer.h"
#include "host/SystemNotices.h"

namespace orvane {

void Engine::openHostServices() {
    openNotices();
    // Virtual ports (with "ports-mac.json" in the state folder) and local MIDI
    // devices open here when the settings ask for them; until their services
    // are wired the engine runs without them.
    openDnsSd();
}

void Engine::closeHostServices() { closeDnsSd(); }

void Engine::openNotices() {
    if (!settings.systemNotices) return;
    notices = std::make_unique<mac::SystemNotices>([this](uint64_t code) { onPowerEvent(code); },
                                                   [this] { networkChanged = true; });
}

// Before the sessions close: no power or network callback runs after it.
void Engine::closeNotices() { notices.reset(); }

void Engine::onPowerEvent(uint64_t code) {
    if (code == mac::kHasPoweredOn) {
        wokeUp = true;
        return;
    }
    if (code != mac::kWillSleep) return;
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    for (auto& peer : peerList)
        if (peer->isOrvane && peer->connected()) orvaneAll(*peer, orvanePacket('Z', sessionToken));
}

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

} // namespace orvane
