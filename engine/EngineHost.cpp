// The engine's seams to the host services: virtual ports, this computer's
// MIDI devices, DNS-SD and the system notices. Each is reached from this one
// file, so wiring a service in touches nothing else of the engine.
#include "engine/Engine.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"
#include "host/LocalMidi.h"
#include "host/Mdns.h"
#include "host/MidiClient.h"
#include "host/SystemNotices.h"
#include "host/VirtualPorts.h"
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
    openNotices();
    openMidi();
    openDnsSd();
}

void Engine::closeHostServices() {
    closeDnsSd();
    closeMidi();
}

void Engine::openNotices() {
    if (!settings.systemNotices) return;
    notices = std::make_unique<mac::SystemNotices>([this](uint64_t code) { onPowerEvent(code); },
                                                   [this] {
                                                       networkChanged = true;
                                                       wakeAux();
                                                   });
}

// Before the sessions close: no power or network callback runs after it.
void Engine::closeNotices() { notices.reset(); }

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

// DNS-SD: the session advertised as "_apple-midi._udp" and the others
// browsed for. Advertising and browsing talk to the daemon and may block (a
// re-advertise waits up to 1.5 s): none of it happens under the engine lock.
void Engine::openDnsSd() {
    // The object stays until the engine goes, also across a stop and a new
    // start: a state view asking whether the engine advertises never meets a
    // freed one.
    if (!mdns) mdns = std::make_unique<Mdns>(L"_apple-midi._udp.local");
    std::string failed;
    if (settings.advertise) {
        primaryAddress = ::orvane::primaryAddress();
        advertisedIp = primaryAddress; // the aux thread advertises again when it moves
        std::string error;
        if (!mdns->advertise(instanceName(), sessionPort, primaryAddress, error)) failed = error;
    }
    if (settings.browse) {
        std::string error;
        if (!mdns->browse(error) && failed.empty()) failed = error;
    }
    std::lock_guard<std::recursive_mutex> hold(engineLock); // the state view reads it
    mdnsError = failed;
}

void Engine::closeDnsSd() {
    if (!mdns) return;
    mdns->stopBrowse();
    mdns->withdraw();
}

bool Engine::advertising() const { return mdns && mdns->advertisedOk(); }

std::string Engine::advertiseError() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return mdnsError;
}

std::string Engine::instanceName() const { return mdnsInstanceName(sessionName); }

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<Discovered> Engine::discovered() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    std::vector<Discovered> list;
    list.reserve(foundServices.size());
    for (const auto& service : foundServices) {
        Discovered entry;
        entry.name = service.name;
        entry.host = service.host;
        entry.port = service.port;
        entry.lastSeenMs = service.lastSeenMs;
        for (uint32_t ip : service.addresses) entry.addresses.push_back(ipText(ip));
        entry.address = chooseAddress(service, entry.self);
        const uint32_t ip = parseIp(entry.address);
        for (const auto& peer : peerList)
            if (sameName(peer->name, entry.name) || (ip != 0 && ip == peer->ip && entry.port == peer->port))
                entry.peerId = peer->id;
        list.push_back(std::move(entry));
    }
    return list;
}

int Engine::connectDiscovered(const std::string& name, bool keep, std::string* error) {
    for (const auto& entry : discovered()) {
        if (entry.self || !sameName(entry.name, name) || entry.address.empty()) continue;
        return connect(entry.address, entry.port, entry.name, keep, error);
    }
    return 0;
}

} // namespace orvane
