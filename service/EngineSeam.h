#pragma once
// The engine operations the front's commands and records use, in one place.
// Most are plain calls of the engine's own; for the few the engine does not
// offer (the wake count, the advertising error, a live change of
// auto-reconnect) this is the least the record or command can do without
// them, kept here alone.
#include "engine/Engine.h"
#include "engine/Traffic.h"
#include "host/LocalMidi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::seam {

// Per-peer settings (an unknown id changes nothing).
void setKeep(Engine& engine, int id, bool keep);
void setFilters(Engine& engine, int id, const Filters& filters);
void setRedundancy(Engine& engine, int id, int copies, int gapMs);
void setReliablePcSysex(Engine& engine, int id, bool on);
void setAllowRemote(Engine& engine, int id, bool on);
void setDualPath(Engine& engine, int id, bool on);
void setJitter(Engine& engine, int id, int ms, bool all);
void setClockRegen(Engine& engine, int id, bool on);
void setTimeouts(Engine& engine, int id, int deadAfterMs, int holdS);

// Discovery and devices.
void rescan(Engine& engine);
void rescanDevices(Engine& engine);
std::vector<EndpointInfo> endpoints(Engine& engine);
std::vector<LocalMidi::Device> localDevices(Engine& engine);

// Remote devices and calls between Orvanes.
void requestRemoteDevices(Engine& engine, int id);
void selectRemote(Engine& engine, int id, bool input, const std::string& name, bool on);
bool remoteDeviceCall(Engine& engine, int id, const std::string& request, std::string& answer, int timeoutMs);

// Route budgets, traces and the router's counts.
void setBudget(Engine& engine, const std::string& destination, uint32_t perSecond);
std::map<std::string, uint32_t> budgets(Engine& engine);
Trace traceMessage(Engine& engine, const std::string& source, const uint8_t* bytes, size_t length, bool send);
bool testRoute(Engine& engine, int32_t id, const uint8_t* bytes, size_t length, bool send, Trace& trace,
               std::string& error);
size_t routerWaiting(Engine& engine);
uint64_t clockTicks(Engine& engine);

// Traffic statistics.
std::vector<Traffic::Row> trafficNow(Engine& engine);
std::vector<TrafficSample> trafficHistory(Engine& engine, const std::string& key, uint64_t since);
void setTrafficKeep(Engine& engine, int minutes);
int trafficKeep(Engine& engine);
std::string trafficExport(Engine& engine, bool json);

// Test hooks.
void suspend(Engine& engine, bool notify);
void resume(Engine& engine);
bool setLinkDown(Engine& engine, const std::string& ip, bool down);
bool rebindForTest(Engine& engine, const std::string& ip, std::string& error);

// The engine's own facts for the state record, and its one setting the
// "settings" command changes.
struct Facts {
    std::string advertiseError;
    std::wstring portsEngine; // empty when virtual ports are off
    std::wstring portsError;
    bool portsStuck = false;
    uint64_t portsBusyMs = 0;
    std::wstring portsBusyWith;
    uint64_t wakes = 0;
    uint64_t netChanges = 0;
    bool autoReconnect = true;
};
Facts facts(Engine& engine);
void setAutoReconnect(Engine& engine, bool on);

} // namespace orvane::seam
