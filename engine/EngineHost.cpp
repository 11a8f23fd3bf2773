// The engine's seams to the host services: virtual ports, this computer's
// MIDI devices, DNS-SD and the system notices. Each is reached from this one
// file, so wiring a service in touches nothing else of the engine.
#include "engine/Engine.h"
#include "engine/Peer.h"
#include "host/MidiClient.h"
#include "midi/TextWidth.h"

#include <set>
#include <shared_mutex>

namespace orvane {

// The way back into the engine for the MIDI system's receive threads. Stop
// closes it before it lets go of the ports and devices, so a receive that
// comes late (or from a worker left stuck in the MIDI system) finds no
// engine instead of a freed one.
struct Engine::MidiGate {
    std::shared_mutex lock;
    Engine* engine = nullptr;
};

void Engine::openHostServices() {
    // System notices and DNS-SD open here too when the settings ask for
    // them; until they are wired the engine runs without them.
    if (settings.advertise) primaryAddress = primaryAddress == 0 ? ::orvane::primaryAddress() : primaryAddress;
    openMidi();
}

void Engine::closeHostServices() { closeMidi(); }

void Engine::openMidi() {
    if (!settings.virtualPorts && !settings.localMidi) return;
    auto gate = std::make_shared<MidiGate>();
    gate->engine = this;
    std::string why;
    if (mac::midi::client(why) == nullptr) alert(0, "warning", why);
    std::shared_ptr<VirtualPorts> madePorts;
    std::wstring backend = L"none", error;
    if (settings.virtualPorts) {
        madePorts = std::make_shared<VirtualPorts>();
        if (madePorts->load(backend, error) && !settings.stateDir.empty())
            madePorts->setUidFile(narrow(settings.stateDir) + "/ports-mac.json");
    }
    std::shared_ptr<LocalMidi> madeDevices;
    if (settings.localMidi)
        madeDevices = std::make_shared<LocalMidi>(settings.portPrefix,
                                                  [gate](const std::string& side, const uint8_t* bytes, size_t length) {
                                                      std::shared_lock open(gate->lock);
                                                      if (gate->engine) gate->engine->fromDevice(side, bytes, length);
                                                  });
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    midiGate = std::move(gate);
    ports = std::move(madePorts);
    portBackend = backend;
    portError = error;
    midiDevices = std::move(madeDevices);
    updateWantedLocked();
}

void Engine::closeMidi() {
    std::shared_ptr<MidiGate> gate;
    std::shared_ptr<VirtualPorts> oldPorts;
    std::shared_ptr<LocalMidi> oldDevices;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        gate = std::move(midiGate);
        oldPorts = std::move(ports);
        oldDevices = std::move(midiDevices);
        transportPorts.clear();
    }
    if (gate) {
        // Waits for a receive under way; it may be waiting for the engine
        // lock, which is not held here.
        std::unique_lock shut(gate->lock);
        gate->engine = nullptr;
    }
    // Let go outside the engine lock: their destructors wait for the MIDI
    // system, whose receive threads may want the lock meanwhile.
    oldDevices.reset();
    oldPorts.reset();
}

bool Engine::advertising() const { return false; }

bool Engine::virtualPortSend(int portId, const uint8_t* bytes, size_t length) {
    return ports && portId != 0 && ports->send(portId, bytes, length);
}

bool Engine::localMidiSend(const std::string& id, const uint8_t* bytes, size_t length) {
    return midiDevices && midiDevices->send(id, bytes, length);
}

void Engine::ensurePort(Peer& peer) {
    if (!ports || portBackend == L"none" || peer.portId != 0 || !midiGate) return;
    const int id = peer.id;
    peer.portId = ports->open(
        portName(settings.portPrefix, widen(peer.name)),
        gatedLocked([id](Engine& engine, const uint8_t* bytes, size_t length) { engine.send(id, bytes, length); }));
}

VirtualPorts::Receive Engine::gatedLocked(std::function<void(Engine&, const uint8_t*, size_t)> into) {
    return [gate = midiGate, into = std::move(into)](const uint8_t* bytes, size_t length) {
        std::shared_lock open(gate->lock);
        if (gate->engine) into(*gate->engine, bytes, length);
    };
}

void Engine::closePort(Peer& peer) {
    if (ports && peer.portId != 0) ports->close(peer.portId);
    peer.portId = 0;
}

void Engine::portReportLocked(const Peer& peer, PeerInfo& row) {
    if (!ports || peer.portId == 0) return; // "none", no texts
    const VirtualPorts::Info info = ports->info(peer.portId);
    row.portName = info.name;
    row.portError = info.status;
    row.portState = info.state == VirtualPorts::kMaking   ? "making"
                    : info.state == VirtualPorts::kOpen   ? "live"
                    : info.state == VirtualPorts::kFailed ? "failed"
                                                          : "closed";
}

void Engine::updateWantedLocked() {
    // The local MIDI devices open exactly the sides that enabled routes name.
    if (!midiDevices) return;
    std::set<std::string> wanted;
    for (const auto& route : router.routes) {
        if (!route.enabled) continue;
        if (route.from.rfind("midiin:", 0) == 0) wanted.insert("in:" + route.from.substr(7));
        if (route.to.rfind("midiout:", 0) == 0) wanted.insert("out:" + route.to.substr(8));
    }
    midiDevices->setWanted(wanted);
}

std::vector<LocalMidi::Device> Engine::localDevices() {
    std::shared_ptr<LocalMidi> devices;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        devices = midiDevices;
    }
    return devices ? devices->devices() : std::vector<LocalMidi::Device>{};
}

void Engine::rescanDevices() {
    std::shared_ptr<LocalMidi> devices;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        devices = midiDevices;
    }
    if (devices) devices->rescan();
}

Engine::MidiHealth Engine::midiHealth() {
    MidiHealth health;
    std::shared_ptr<VirtualPorts> virtualPorts;
    std::shared_ptr<LocalMidi> devices;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        virtualPorts = ports;
        devices = midiDevices;
        if (settings.virtualPorts) {
            health.backend = portBackend;
            health.error = portError;
        }
    }
    if (virtualPorts) health.ports = virtualPorts->health();
    if (devices) health.devices = devices->health();
    return health;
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
