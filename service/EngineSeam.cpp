#include "service/EngineSeam.h"

#include <algorithm>
#include <mutex>

namespace orvane::seam {

namespace {

// Settings the engine keeps once these operations land; until then the
// front holds them per engine so that what it was told reads back.
struct Held {
    bool autoReconnect = true;
    int trafficKeep = 10;
};
std::mutex heldMutex;
std::map<const Engine*, Held> held;

Held& heldFor(Engine& engine) {
    auto [place, made] = held.try_emplace(&engine);
    if (made) place->second.autoReconnect = engine.config().autoReconnect;
    return place->second;
}

} // namespace

void setKeep(Engine&, int, bool) {}
void setFilters(Engine&, int, const Filters&) {}
void setRedundancy(Engine&, int, int, int) {}
void setReliablePcSysex(Engine&, int, bool) {}
void setAllowRemote(Engine& engine, int id, bool on) { engine.setAllowRemote(id, on); }
void setDualPath(Engine&, int, bool) {}
void setJitter(Engine&, int, int, bool) {}
void setClockRegen(Engine&, int, bool) {}
void setTimeouts(Engine&, int, int, int) {}

void rescan(Engine&) {}
void rescanDevices(Engine& engine) { engine.rescanDevices(); }
std::vector<EndpointInfo> endpoints(Engine& engine) { return engine.endpoints(); }
std::vector<LocalMidi::Device> localDevices(Engine& engine) { return engine.localDevices(); }

void requestRemoteDevices(Engine& engine, int id) { engine.requestRemoteDevices(id); }
void selectRemote(Engine& engine, int id, bool input, const std::string& name, bool on) {
    engine.selectRemote(id, input, name, on);
}
bool remoteDeviceCall(Engine& engine, int id, const std::string& request, std::string& answer, int timeoutMs) {
    return engine.remoteDeviceCall(id, request, answer, timeoutMs);
}

void setBudget(Engine& engine, const std::string& destination, uint32_t perSecond) {
    engine.setBudget(destination, perSecond);
}
std::map<std::string, uint32_t> budgets(Engine& engine) { return engine.budgets(); }
Trace traceMessage(Engine& engine, const std::string& source, const uint8_t* bytes, size_t length, bool send) {
    return engine.traceMessage(source, bytes, length, send);
}
bool testRoute(Engine& engine, int32_t id, const uint8_t* bytes, size_t length, bool send, Trace& trace,
               std::string& error) {
    return engine.testRoute(id, bytes, length, send, trace, error);
}
size_t routerWaiting(Engine& engine) { return engine.routerWaiting(); }
uint64_t clockTicks(Engine& engine) { return engine.clockTicks(); }

std::vector<Traffic::Row> trafficNow(Engine&) { return {}; }
std::vector<TrafficSample> trafficHistory(Engine&, const std::string&, uint64_t) { return {}; }

void setTrafficKeep(Engine& engine, int minutes) {
    std::lock_guard lock(heldMutex);
    heldFor(engine).trafficKeep = std::clamp(minutes, 1, 120);
}

int trafficKeep(Engine& engine) {
    std::lock_guard lock(heldMutex);
    return heldFor(engine).trafficKeep;
}

std::string trafficExport(Engine&, bool json) { return json ? "[]" : "key,kind,name,t\n"; }

void suspend(Engine&, bool) {}
void resume(Engine&) {}
bool setLinkDown(Engine&, const std::string&, bool) { return false; }
bool rebindForTest(Engine&, const std::string&, std::string& error) {
    error = "control socket: moving the session sockets is not possible in this engine.";
    return false;
}

Facts facts(Engine& engine) {
    Facts f;
    const Engine::MidiHealth midi = engine.midiHealth();
    f.portsEngine = midi.backend;
    f.portsError = midi.error;
    f.portsStuck = midi.ports.stuck;
    f.portsBusyMs = midi.ports.busyMs;
    f.portsBusyWith = midi.ports.busyWith;
    std::lock_guard lock(heldMutex);
    f.autoReconnect = heldFor(engine).autoReconnect;
    return f;
}

void setAutoReconnect(Engine& engine, bool on) {
    std::lock_guard lock(heldMutex);
    heldFor(engine).autoReconnect = on;
}

void forget(const Engine& engine) {
    std::lock_guard lock(heldMutex);
    held.erase(&engine);
}

} // namespace orvane::seam
