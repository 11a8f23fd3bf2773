// Route budgets per destination, traced and test runs of a message, the kept
// traces, and two read-outs of the route table.
#include "engine/Engine.h"
#include "engine/EngineParts.h"

namespace orvane {

namespace {

constexpr size_t kTracesKept = 50;

// Makes a trace current for one run and puts the previous one back, also
// when a delivery throws: a current trace must never outlive its run.
class CurrentTrace {
public:
    // outer_ takes its copy before the body overwrites the slot, so nested runs unwind in reverse
    // order and the outermost one restores the pointer that was there at first.
    CurrentTrace(Trace*& slot, Trace* trace) : slot_(slot), outer_(slot) { slot_ = trace; }
    ~CurrentTrace() { slot_ = outer_; }
    CurrentTrace(const CurrentTrace&) = delete;
    CurrentTrace& operator=(const CurrentTrace&) = delete;

private:
    // A reference to the engine's own pointer, so the guard must not outlive the engine; a copy
    // would leave currentTrace unchanged.
    Trace*& slot_;
    Trace* outer_;
};

} // namespace

// Needs engineLock held. The id is used up even if the caller then drops the trace, so gaps in the
// kept ids are normal.
Trace Engine::newTraceLocked() {
    Trace trace;
    trace.id = nextTraceId++;
    trace.t = wallNowMs();
    return trace;
}

// Stores the trace as it stands at this moment, so call it after the run: steps added later would
// not reach the kept one. The 51st trace pushes out the oldest.
void Engine::keepTraceLocked(const Trace& trace) {
    parts->keptTraces.push_back(trace);
    while (parts->keptTraces.size() > kTracesKept) parts->keptTraces.pop_front();
    wakeIfIdle(); // a traced message may have been held for the tick
}

// True means the message has already gone through the router here, with delivery. False means
// nothing was routed and no follow was used up.
bool Engine::followedLocked(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    // While a trace is current, a follow cannot start, so a message that comes in during a traced
    // run does not open a second trace inside it.
    if (followCount <= 0 || currentTrace != nullptr) return false;
    if (!followSource.empty() && followSource != endpoint) return false;
    if (!followMatch.matches(bytes, length)) return false;
    // Counted down before routing, so a delivery that throws has still used its turn.
    --followCount;
    Trace trace = newTraceLocked();
    {
        CurrentTrace current(currentTrace, &trace);
        // The division rounds down and the 1 lifts it past the clock: 2,500 µs becomes 3 ms, so
        // the router's time is never behind the real one.
        router.input(endpoint, bytes, length, deliverOut, nowUs() / 1000 + 1, &trace);
    }
    keepTraceLocked(trace);
    return true;
}

void Engine::setBudget(const std::string& destination, uint32_t perSecond) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    router.setBudget(destination, perSecond);
}

std::map<std::string, uint32_t> Engine::budgets() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return router.budgets;
}

// With send the message takes the normal way through router.input; without it the matching routes
// run one by one with their send argument false, and currentTrace stays as it was.
Trace Engine::traceMessage(const std::string& source, const uint8_t* bytes, size_t length, bool send) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    Trace trace = newTraceLocked();
    if (bytes == nullptr || length == 0) return trace; // nothing to trace, nothing kept
    const uint64_t nowMs = nowUs() / 1000 + 1;
    const Router::Deliver& deliver = deliverOut;
    if (send) {
        CurrentTrace current(currentTrace, &trace);
        router.input(source, bytes, length, deliver, nowMs, &trace);
    } else {
        trace.from = source;
        trace.in.assign(bytes, bytes + length);
        trace.add("in", "test from " + source + " (nothing is sent)", trace.in, TraceStep::info);
        // The ids are gathered first, so no iterator into router.routes is held while inputRoute
        // runs.
        std::vector<int32_t> ids;
        for (const auto& route : router.routes)
            if (route.enabled && route.from == source) ids.push_back(route.id);
        for (int32_t id : ids) router.inputRoute(id, bytes, length, deliver, nowMs, &trace, false);
        // Disabled routes were left out above, so a source that has only those also ends here as
        // dropped.
        if (ids.empty()) trace.add("in", "no route from " + source, trace.in, TraceStep::dropped);
    }
    keepTraceLocked(trace);
    return trace;
}

// On false only error is written and the caller's trace keeps its old content; on true error is
// left alone.
bool Engine::testRoute(int32_t id, const uint8_t* bytes, size_t length, bool send, Trace& trace, std::string& error) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (router.find(id) == nullptr) {
        error = "No such route.";
        return false;
    }
    // The first byte must be a status byte: 0x90 passes, while 0x3C, a data byte, is refused, so
    // running status is not accepted.
    if (bytes == nullptr || length == 0 || bytes[0] < 0x80) {
        error = "That is not a MIDI message.";
        return false;
    }
    trace = newTraceLocked();
    {
        // Without send the slot is set to the value it already has, so the guard changes nothing
        // and one call serves both cases.
        CurrentTrace current(currentTrace, send ? &trace : currentTrace);
        router.inputRoute(id, bytes, length, deliverOut, nowUs() / 1000 + 1, &trace, send);
    }
    keepTraceLocked(trace);
    return true;
}

size_t Engine::routerWaiting() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return router.waiting();
}

uint64_t Engine::clockTicks() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return router.clockTicks;
}

} // namespace orvane
