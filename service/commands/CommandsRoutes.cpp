// Commands on routes, tracing and the OSC and ipMIDI endpoints.
#include "engine/Engine.h"
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"
#include "service/records/PeerRecords.h"
#include "service/records/RouteRecords.h"

#include <algorithm>
#include <optional>

namespace orvane::commands {

namespace {

// Route numbers the API takes; the table never gets near them.
constexpr int64_t kHighestRouteId = 999'999'999;

// Returns a copy, so changing it does not change the engine's table. A caller must go through
// updateRoute for that.
std::optional<Route> findRoute(Engine& engine, int32_t id) {
    for (auto& route : engine.routes())
        if (route.id == id) return route;
    return std::nullopt;
}

// Gives no error of its own: routeNumber makes the same range check and words the refusal. The
// cast loses nothing, as the highest number allowed is below the 32-bit limit.
int32_t routeId(const juce::var& request) {
    int64_t id = 0;
    wholeNumber(request["routeId"], 1, kHighestRouteId, id);
    return static_cast<int32_t>(id);
}

// A MIDI status byte has its top bit set and a data byte does not, so 90 3C 64 (hex) passes while
// 3C 64 is refused. Messages that lean on running status are refused too.
bool statusFirst(const std::vector<uint8_t>& bytes) { return !bytes.empty() && (bytes[0] & 0x80) != 0; }

// An endpoint's id as the engine names its ends: a local end's prefix and
// something after it, or a peer's session or port and the peer's number.
bool endpointForm(const std::string& end) {
    const size_t colon = end.find(':');
    // Refuses text without a colon and text that ends at its first one, so "peer:" fails here and
    // the digit loop below always has something to read.
    if (colon == std::string::npos || colon + 1 == end.size()) return false;
    if (localEp(end)) return true;
    const std::string prefix = end.substr(0, colon + 1);
    if (prefix != "peer:" && prefix != "port:") return false;
    int64_t number = 0;
    for (size_t i = colon + 1; i < end.size(); ++i) {
        // Digits only, so "peer:-3" and "peer: 3" are both refused.
        if (end[i] < '0' || end[i] > '9') return false;
        number = number * 10 + (end[i] - '0');
        // Tested after each digit, so a very long number is refused while it is still far from
        // overflowing the 64-bit sum.
        if (number > Args::kHighest32) return false;
    }
    // Zero is no peer's number: "peer:12" passes and "peer:0" does not.
    return number > 0;
}

void endpointKey(Args& args, const juce::Identifier& key) {
    // An empty end is let through, because updateRoute takes a missing end to mean the route's
    // present one. Only text that is there and has the wrong form is refused.
    const std::string end = args.exact(key);
    if (!end.empty() && !endpointForm(end))
        args.refuse("\"" + key.toString() +
                    "\" takes an endpoint's id, such as \"midiin:\" and a device's name, or \"peer:\" and a "
                    "connection's number.");
}

// The route record as the API gives it, checked key by key before it is read
// (stored records are read leniently, and the route table checks the values).
bool routeChecked(const juce::var& request, juce::String& error) {
    // Reads each key only for its kind and drops the values; routeFrom later builds the route from
    // the same request. The readers are nested, and a refusal travels up from rule to route to
    // args through take, so a key added to the record needs a matching line here.
    Args args(request);
    const juce::var record = args.object("route");
    Args route(record, "route");
    endpointKey(route, "from");
    endpointKey(route, "to");
    route.flag("enabled");
    route.text("lane");
    route.integer("priority");
    route.integer("rateLimit");
    route.flag("thin");
    if (const auto* rules = route.list("rules")) {
        for (const auto& element : *rules) {
            if (!isObject(element) || element.isArray()) {
                route.refuse("\"rules\" in \"route\" takes a list of rule objects.");
                // Stops at the first element that is no object, since the reads below need keys to
                // look up. The refusal is already noted in route.
                break;
            }
            Args rule(element, "rules");
            rule.text("kind");
            // Masks are read as their low bits, as stored routes are.
            rule.integer64("types");
            rule.integer64("channels");
            rule.integer64("filterChannels");
            for (const char* key : {"clock", "sense", "sysex"}) rule.flag(key);
            // The elements are tested by hand because list only hands over the array. A number
            // such as 1.5 is refused, as it is neither of the two integer kinds.
            if (const auto* map = rule.list("map"))
                for (const auto& channel : *map)
                    if (!channel.isInt() && !channel.isInt64())
                        rule.refuse("\"map\" in \"rules\" takes a list of channel numbers.");
            for (const char* key : {"amount", "lo", "hi", "ccFrom", "ccTo", "inLo", "inHi", "outLo", "outHi"})
                rule.integer(key);
            rule.text("curve");
            rule.text("text");
            rule.number("fLo");
            rule.number("fHi");
            route.take(rule);
        }
    }
    // Has to come before the refused call below, which looks at args alone. Otherwise everything
    // noted in route and its rules would be lost and the record accepted.
    args.take(route);
    return !args.refused(error);
}

// The OSC record as the API gives it; ports are held to their range as the
// stored record is.
bool oscChecked(const juce::var& request, juce::String& error) {
    // Follows the pattern of routeChecked: values are read for their kind and dropped, entries
    // hand their refusals to osc, and osc hands them to args. oscFrom reads the record again for
    // the values themselves.
    Args args(request);
    Args osc(args.object("osc"), "osc");
    osc.exact("id");
    osc.text("name");
    osc.integer("listenPort");
    osc.host("sendHost");
    osc.integer("sendPort");
    osc.flag("generic");
    if (const auto* map = osc.list("map")) {
        for (const auto& item : *map) {
            if (!isObject(item) || item.isArray()) {
                osc.refuse("\"map\" in \"osc\" takes a list of objects.");
                break;
            }
            Args entry(item, "map");
            entry.text("address");
            entry.text("kind");
            entry.integer("ch");
            entry.integer("num");
            entry.number("lo");
            entry.number("hi");
            entry.text("way");
            osc.take(entry);
        }
    }
    args.take(osc);
    return !args.refused(error);
}

} // namespace

// Checks a command's route number before the command acts on it: in range, engine running, route
// present. False always comes with the error set. The test and the later action are separate calls
// to the engine, so the commands still handle a route that has gone in between.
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
    // Only removal is barred for a connection's own route. Other commands pass, which is what lets
    // updateRoute switch such a route off.
    if (command == "removeRoute" && route->automatic) {
        error = "That route belongs to a connection (its own MIDI port) and can't be removed: switch it off, or "
                "disconnect the connection.";
        return false;
    }
    return true;
}

juce::var addRoute(Service& service, const juce::var& request, juce::String& error) {
    if (!routeChecked(request, error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    Route route;
    std::string why;
    int32_t id = 0;
    // The two steps share one error path: if the record can't be read, addRoute is not called, and
    // in either case why holds the reason. The id is filled in by the engine.
    if (!routeFrom(request["route"], route, why) || !engine->addRoute(route, why, &id)) {
        error = u8(why);
        return {};
    }
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "id", id);
    return reply;
}

// Replaces the route's record after two checks: the record must be readable, and a connection's
// own route must keep its ends. The route is looked up only for the second check; if it is
// missing, that check is skipped and the engine's updateRoute decides.
juce::var updateRoute(Service& service, const juce::var& request, juce::String& error) {
    if (!routeChecked(request, error)) return {};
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
    // Compares only the ends the request gives. For an automatic route from "peer:3", sending
    // "peer:3" or no "from" at all passes, while "peer:4" is refused. Routes that are not
    // automatic may change both ends.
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
    // A route that is not there is no error here; the reply then says "removed" is false.
    const bool removed = engine->removeRoute(routeId(request));
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "removed", removed);
    return reply;
}

juce::var routeBudget(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    // Checks the form of the end, while the next line reads the same key for its value. A refusal
    // from either is noted in args and reported below.
    endpointKey(args, "to");
    const std::string to = args.text("to");
    const int32_t perSecond = args.integer("perSecond");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    // Negative numbers are sent on as 0. A plain cast would turn -1 into the largest unsigned
    // value, the opposite of a small budget.
    engine->setBudget(to, perSecond > 0 ? static_cast<uint32_t>(perSecond) : 0u);
    service.dirty = true;
    return obj();
}

// Runs one message through one named route and replies with the trace. "send" is handed to the
// engine with the message, and a refusal comes back through why with no trace.
juce::var routeTest(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("routeId");
    const std::vector<uint8_t> bytes = args.bytes("bytes");
    const bool send = args.flag("send");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    Trace trace;
    std::string why;
    if (!engine->testRoute(id, bytes.data(), bytes.size(), send, trace, why)) {
        error = u8(why);
        return {};
    }
    return traceJson(trace);
}

// Differs from routeTest in that the message enters at an endpoint instead of at one route.
// traceMessage has no way to report a reason, so the message is checked here first.
juce::var trace(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    endpointKey(args, "from");
    const std::string from = args.text("from");
    const std::vector<uint8_t> bytes = args.bytes("bytes");
    const bool send = args.flag("send");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    // An empty message is caught here as well, since statusFirst is false for no bytes.
    if (!statusFirst(bytes)) {
        error = "That is not a MIDI message.";
        return {};
    }
    return traceJson(engine->traceMessage(from, bytes.data(), bytes.size(), send));
}

juce::var follow(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    endpointKey(args, "from");
    const std::string from = args.text("from");
    Match match;
    // Masks keep their low bits, as the route records read them.
    match.types = static_cast<uint32_t>(args.integer64("types", 4095) & 0xFFFFFFFF);
    // Without a mask all sixteen channel bits are set. A given mask is cut, not refused: 0x1FFFF
    // becomes 0xFFFF. The cut is made on the 64-bit value, before the cast to 16 bits.
    match.channels = static_cast<uint16_t>(args.integer64("channels", 0xFFFF) & 0xFFFF);
    const int32_t count = args.integer("count", 1);
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    engine->follow(from, match, count);
    return obj();
}

juce::var traces(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int64_t after = args.integer64("after");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    juce::Array<juce::var> list;
    for (const auto& t : engine->traces(static_cast<uint64_t>(after))) list.add(traceJson(t));
    // The reply is the bare list and not an object with a key, as in oscList.
    return list;
}

juce::var ipmidi(Service& service, const juce::var&, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    return ipMidiJson(engine->ipMidi());
}

// The reads down to the port list only check kinds, and their values are dropped; ipMidiFrom
// builds the settings from the request itself.
juce::var ipmidiSet(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    args.flag("on");
    args.text("iface");
    args.flag("loopback");
    args.integer("ttl");
    args.text("group");
    args.integer("basePort"); // held to its range as the stored record is
    if (const auto* ports = args.list("ports"))
        for (const auto& port : *ports)
            if (!port.isInt() && !port.isInt64()) args.refuse("\"ports\" takes a list of whole numbers.");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    std::string why;
    // The engine's current settings go in beside the request as the base for the new ones. The
    // reply further down is read back from the engine, so it shows the settings as they stand
    // after the change and not as they were asked for.
    const bool ok = engine->setIpMidi(ipMidiFrom(request, engine->ipMidi()), why);
    // Set before the result is tested, so a refused change marks the state as dirty too. oscSet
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
    if (!oscChecked(request, error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    std::string why, id;
    // The id in the reply is the one the engine writes here, not the one in the request, so a
    // caller should keep the returned id for later commands.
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
    Args args(request);
    // Here "osc" holds the endpoint's id as text, whereas in oscSet the same key holds the whole
    // record as an object.
    const std::string id = args.text("osc");
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    if (!engine->removeOsc(id)) {
        error = "There is no OSC endpoint with that id.";
        return {};
    }
    // Reached only after a real removal, so an unknown id changes nothing, and "removed" in the
    // reply can only be true. removeRoute, by contrast, reports a missing route as false.
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "removed", true);
    return reply;
}

} // namespace orvane::commands
