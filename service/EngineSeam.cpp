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
    std::map<std::string, uint32_t> budgets;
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
void setAllowRemote(Engine&, int, bool) {}
void setDualPath(Engine&, int, bool) {}
void setJitter(Engine&, int, int, bool) {}
void setClockRegen(Engine&, int, bool) {}
void setTimeouts(Engine&, int, int, int) {}

void rescan(Engine&) {}
void rescanDevices(Engine&) {}
std::vector<EndpointInfo> endpoints(Engine&) { return {}; }
std::vector<LocalMidi::Device> localDevices(Engine&) { return {}; }

void requestRemoteDevices(Engine&, int) {}
void selectRemote(Engine&, int, bool, const std::string&, bool) {}
bool remoteDeviceCall(Engine&, int, const std::string&, std::string&, int) { return false; }

void setBudget(Engine& engine, const std::string& destination, uint32_t perSecond) {
    std::lock_guard lock(heldMutex);
    auto& budgets = heldFor(engine).budgets;
    if (perSecond == 0)
        budgets.erase(destination);
    else
        budgets[destination] = perSecond;
}

std::map<std::string, uint32_t> budgets(Engine& engine) {
    std::lock_guard lock(heldMutex);
    return heldFor(engine).budgets;
}

Trace traceMessage(Engine&, const std::string& source, const uint8_t* bytes, size_t length, bool) {
    Trace trace;
    trace.from = source;
    trace.in.assign(bytes, bytes + length);
    return trace;
}

bool testRoute(Engine& engine, int32_t id, const uint8_t* bytes, size_t length, bool, Trace& trace,
               std::string& error) {
    const auto routes = engine.routes();
    const auto route = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.id == id; });
    if (route == routes.end()) {
        error = "No such route.";
        return false;
    }
    if (length == 0 || (bytes[0] & 0x80) == 0) {
        error = "That is not a MIDI message.";
        return false;
    }
    trace.from = route->from;
    trace.in.assign(bytes, bytes + length);
    return true;
}

size_t routerWaiting(Engine&) { return 0; }
uint64_t clockTicks(Engine&) { return 0; }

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
    f.portsEngine = engine.config().virtualPorts ? L"none" : L"";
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
