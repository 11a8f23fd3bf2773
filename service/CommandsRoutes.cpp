// Commands on routes, tracing and the OSC and ipMIDI endpoints.
#include "engine/Engine.h"
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/Commands.h"
#include "service/PeerRecords.h"
#include "service/RouteRecords.h"
#include "service/Service.h"

#include <algorithm>
#include <optional>

namespace orvane::commands {

namespace {

// Route numbers the API takes; the table never gets near them.
constexpr int64_t kHighestRouteId = 999'999'999;

// Returns a copy, so changing it does not change the engine's table, and nothing when no route has
// the id.
std::optional<Route> findRoute(Engine& engine, int32_t id) {
    for (auto& route : engine.routes())
        if (route.id == id) return route;
    return std::nullopt;
}

// Reads the same key with the same range as routeNumber. The highest number allowed, 999,999,999,
// fits in 32 bits, so the cast does not alter an accepted one.
int32_t routeId(const juce::var& request) {
    int64_t id = 0;
    wholeNumber(request["routeId"], 1, kHighestRouteId, id);
    return static_cast<int32_t>(id);
}

// A MIDI status byte has its top bit set: 0x90 passes, while a data byte such as 0x3C and an empty
// message do not.
bool statusFirst(const std::vector<uint8_t>& bytes) { return !bytes.empty() && (bytes[0] & 0x80) != 0; }

} // namespace

// Vets the route number of a request without changing anything: it must be a whole number in
// range, the engine must run and the route must exist. The command's name matters only for
// removeRoute, which is refused for an automatic route. Each false comes with an error.
bool routeNumber(Service& service, const juce::String& command, const juce::var& request, juce::String& error) {
    int64_t id = 0;
    if (!wholeNumber(request["routeId"], 1, kHighestRouteId, id)) {
        error = "routeId must be a route's number.";
        return false;
    }
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return false;
    const auto route = findRoute(*engine, static_cast<int32_t>(id));
    if (!route) {
        error = "No such route.";
        return false;
    }
    if (command == "removeRoute" && route->automatic) {
        error = "That route belongs to a connection (its own MIDI port) and can't be removed: switch it off, or "
                "disconnect the connection.";
        return false;
    }
    return true;
}

juce::var addRoute(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    Route route;
    std::string why;
    int32_t id = 0;
    // The order matters: the table is asked only when the request could be read as a route. Both
    // calls put their reason in why, so one error path serves them.
    if (!routeFrom(request["route"], route, why) || !engine->addRoute(route, why, &id)) {
        error = u8(why);
        return {};
    }
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "id", id);
    return reply;
}

juce::var updateRoute(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    const int32_t id = routeId(request);
    Route route;
    std::string why;
    if (!routeFrom(request["route"], route, why)) {
        error = u8(why);
        return {};
    }
    // An end left out keeps the route's own (the table fills it in).
    const auto existing = findRoute(*engine, id);
    // Only an automatic route is held to its ends, and an end left empty passes. With existing
    // ends A and B, a request naming just A is accepted, while one naming C as from is refused. A
    // number that matches no route skips this test and is left to the engine's updateRoute.
    if (existing && existing->automatic &&
        ((!route.from.empty() && route.from != existing->from) || (!route.to.empty() && route.to != existing->to))) {
        error = "A connection's own route keeps its two ends: switch it off instead.";
        return {};
    }
    if (!engine->updateRoute(id, route, why)) {
        error = u8(why);
        return {};
    }
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "id", id);
    return reply;
}

juce::var removeRoute(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    // A route that was not removed is no error here: the reply just says false, unlike oscRemove,
    // which reports an unknown id as an error.
    const bool removed = engine->removeRoute(routeId(request));
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "removed", removed);
    return reply;
}

juce::var routeBudget(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    const int32_t perSecond = intOf(request["perSecond"]);
    // Zero and negative rates both become 0. Without the test, -5 would turn into 4294967291 in
    // the cast.
    engine->setBudget(textOf(request["to"]), perSecond > 0 ? static_cast<uint32_t>(perSecond) : 0u);
    service.dirty = true;
    return obj();
}

juce::var routeTest(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    const std::vector<uint8_t> bytes = bytesFrom(request["bytes"]);
    Trace trace;
    std::string why;
    // The engine judges both the route number and the bytes here, and its refusal comes back in
    // why. The trace is read only after a true result.
    if (!engine->testRoute(intOf(request["routeId"]), bytes.data(), bytes.size(), flagOf(request["send"]), trace,
                           why)) {
        error = u8(why);
        return {};
    }
    return traceJson(trace);
}

juce::var trace(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    const std::vector<uint8_t> bytes = bytesFrom(request["bytes"]);
    // Tested here because traceMessage returns a trace and has no way to report an error.
    if (!statusFirst(bytes)) {
        error = "That is not a MIDI message.";
        return {};
    }
    return traceJson(
        engine->traceMessage(textOf(request["from"]), bytes.data(), bytes.size(), flagOf(request["send"])));
}

juce::var follow(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    Match match;
    // Left out, types becomes 4095, which is the twelve low bits set, and channels becomes 0xFFFF,
    // all sixteen. The masks cut a larger number to the width of the field.
    match.types = has(request, "types") ? static_cast<uint32_t>(int64Of(request["types"]) & 0xFFFFFFFF) : 4095u;
    match.channels = has(request, "channels") ? static_cast<uint16_t>(int64Of(request["channels"]) & 0xFFFF) : 0xFFFF;
    // A request without count follows one message.
    engine->follow(textOf(request["from"]), match, has(request, "count") ? intOf(request["count"]) : 1);
    return obj();
}

juce::var traces(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    juce::Array<juce::var> list;
    // The reply is the bare array, not an object with a key, and keeps the order in which the
    // engine gives the traces.
    for (const auto& t : engine->traces(static_cast<uint64_t>(int64Of(request["after"])))) list.add(traceJson(t));
    return list;
}

juce::var ipmidi(Service& service, const juce::var&, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    return ipMidiJson(engine->ipMidi());
}

juce::var ipmidiSet(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    std::string why;
    // The current settings go in beside the request, and the reply below is read from the engine
    // again, so it shows what the engine holds and not what was asked for.
    const bool ok = engine->setIpMidi(ipMidiFrom(request, engine->ipMidi()), why);
    // Set before the result is tested, so a refused change marks the service dirty as well; oscSet
    // does the same.
    service.dirty = true;
    if (!ok) {
        error = u8(why);
        return {};
    }
    return ipMidiJson(engine->ipMidi());
}

juce::var oscList(Service& service, const juce::var&, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    juce::Array<juce::var> list;
    for (const auto& endpoint : engine->oscList()) list.add(oscJson(endpoint));
    return list;
}

juce::var oscSet(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    std::string why, id;
    // The engine writes the endpoint's id into id, and the reply returns it so that the client can
    // name the endpoint later.
    const bool ok = engine->setOsc(oscFrom(request["osc"]), why, &id);
    service.dirty = true;
    if (!ok) {
        error = u8(why);
        return {};
    }
    juce::var reply = obj();
    put(reply, "id", u8(id));
    return reply;
}

juce::var oscRemove(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    // Here "osc" is the endpoint's id as text, where oscSet takes an object under the same key.
    if (!engine->removeOsc(textOf(request["osc"]))) {
        error = "There is no OSC endpoint with that id.";
        return {};
    }
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "removed", true);
    return reply;
}

} // namespace orvane::commands
