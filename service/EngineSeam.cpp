/*
 * Passes calls on to an Engine through free functions, so that a caller works with plain functions
 * that take the engine as their first argument. Nearly all of them hand their arguments over
 * unchanged and return what the engine returns, and no state is kept here. The caller must have a
 * live engine, since it comes by reference and cannot be null. The exception is facts, which
 * gathers values from several engine calls into one record and takes the engine's lock for part of
 * it.
 */
#include "service/EngineSeam.h"

#include <algorithm>
#include <mutex>

namespace orvane::seam {

void setKeep(Engine& engine, int id, bool keep) { engine.setKeep(id, keep); }
void setFilters(Engine& engine, int id, const Filters& filters) { engine.setFilters(id, filters); }
// Takes the gap as an argument, where the setPeer command passes a fixed 0.
void setRedundancy(Engine& engine, int id, int copies, int gapMs) { engine.setRedundancy(id, copies, gapMs); }
void setReliablePcSysex(Engine& engine, int id, bool on) { engine.setReliablePcSysex(id, on); }
void setAllowRemote(Engine& engine, int id, bool on) { engine.setAllowRemote(id, on); }
void setDualPath(Engine& engine, int id, bool on) { engine.setDualPath(id, on); }
void setJitter(Engine& engine, int id, int ms, bool all) { engine.setJitter(id, ms, all); }
void setClockRegen(Engine& engine, int id, bool on) { engine.setClockRegen(id, on); }
// The two times go on unconverted, the first named in milliseconds and the second in seconds, so
// callers must not mix their units.
void setTimeouts(Engine& engine, int id, int deadAfterMs, int holdS) { engine.setTimeouts(id, deadAfterMs, holdS); }

void rescan(Engine& engine) { engine.rescan(); }
void rescanDevices(Engine& engine) { engine.rescanDevices(); }
std::vector<EndpointInfo> endpoints(Engine& engine) { return engine.endpoints(); }
std::vector<LocalMidi::Device> localDevices(Engine& engine) { return engine.localDevices(); }

void requestRemoteDevices(Engine& engine, int id) { engine.requestRemoteDevices(id); }
void selectRemote(Engine& engine, int id, bool input, const std::string& name, bool on) {
    engine.selectRemote(id, input, name, on);
}
// The answer comes back through the reference, and the result says whether there was one: callPeer
// reads answer only after true.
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
// Has two outputs besides its result: trace is for a true result, error for a false one.
bool testRoute(Engine& engine, int32_t id, const uint8_t* bytes, size_t length, bool send, Trace& trace,
               std::string& error) {
    return engine.testRoute(id, bytes, length, send, trace, error);
}
size_t routerWaiting(Engine& engine) { return engine.routerWaiting(); }
uint64_t clockTicks(Engine& engine) { return engine.clockTicks(); }

std::vector<Traffic::Row> trafficNow(Engine& engine) { return engine.trafficNow(); }
std::vector<TrafficSample> trafficHistory(Engine& engine, const std::string& key, uint64_t since) {
    return engine.trafficHistory(key, since);
}
void setTrafficKeep(Engine& engine, int minutes) { engine.setTrafficKeep(minutes); }
int trafficKeep(Engine& engine) { return engine.trafficKeep(); }
std::string trafficExport(Engine& engine, bool json) { return engine.trafficExport(json); }

void suspend(Engine& engine, bool notify) { engine.suspend(notify); }
void resume(Engine& engine) { engine.resume(); }
bool setLinkDown(Engine& engine, const std::string& ip, bool down) { return engine.setLinkDown(ip, down); }
bool rebindForTest(Engine& engine, const std::string& ip, std::string& error) {
    return engine.rebindForTest(ip, error);
}

Facts facts(Engine& engine) {
    Facts f;
    // Taken once, so the five ports fields below come from the same reading and fit together.
    const Engine::MidiHealth midi = engine.midiHealth();
    f.portsEngine = midi.backend;
    f.portsError = midi.error;
    f.portsStuck = midi.ports.stuck;
    f.portsBusyMs = midi.ports.busyMs;
    f.portsBusyWith = midi.ports.busyWith;
    f.netChanges = engine.networkChanges();
    f.wakes = engine.wakeCount();
    f.advertiseError = engine.advertiseError();
    // Guards the read of config, which is the engine's own data and not a value made for the
    // caller. The calls above are made before it is taken. The mutex is recursive, so a thread
    // that already holds it can call facts without blocking itself.
    std::lock_guard<std::recursive_mutex> hold(engine.lock());
    f.autoReconnect = engine.config().autoReconnect;
    return f;
}

void setAutoReconnect(Engine& engine, bool on) { engine.setAutoReconnect(on); }

} // namespace orvane::seam
