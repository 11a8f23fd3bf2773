/*
 * Vets a route's settings before the route table takes it, stopping at the first check that fails
 * and leaving its sentence in `error`. The trace part records routing steps in order and keeps
 * running totals by outcome.
 */
#include "midi/Route.h"

namespace orvane {

namespace {

// A local MIDI device's input routed to its own output echoes everything back.
bool sameDevice(const std::string& from, const std::string& to) {
    size_t a = from.find(':');
    size_t b = to.find(':');
    // An identifier without a colon, such as a bare name, is never taken for a local device.
    if (a == std::string::npos || b == std::string::npos) return false;
    // Compares the text after the first colon in place: "midiin:Keys" to "midiout:Keys" matches,
    // "midiin:Keys" to "midiout:Pads" does not.
    return from.compare(0, a, "midiin") == 0 && to.compare(0, b, "midiout") == 0 &&
           from.compare(a + 1, std::string::npos, to, b + 1, std::string::npos) == 0;
}

} // namespace

bool checkRoute(const Route& route, std::string& error) {
    for (const Rule& rule : route.rules)
        if (!rule.valid(error)) return false;
    if (route.rules.size() > 32) {
        error = "A route takes at most 32 rules.";
        return false;
    }
    if (route.from == route.to || sameDevice(route.from, route.to)) {
        error = "That route would send MIDI straight back where it came from (a loop).";
        return false;
    }
    if (route.lane != "auto" && route.lane != "realtime" && route.lane != "reliable") {
        error = "Unknown lane \"" + route.lane + "\".";
        return false;
    }
    if (route.priority < 0 || route.priority > 2) {
        error = "Priority is high, normal or low.";
        return false;
    }
    if (route.rateLimit < 0 || route.rateLimit > 100000) {
        error = "A rate limit is at most 100,000 messages a second.";
        return false;
    }
    return true;
}

void Trace::add(std::string where, std::string what, std::vector<uint8_t> bytes, int32_t state) {
    steps.push_back(TraceStep{std::move(where), std::move(what), std::move(bytes), state});
    // Steps marked info or changed are listed but enter no total, since they don't settle what
    // became of the message.
    if (state == TraceStep::delivered)
        ++delivered;
    else if (state == TraceStep::waiting)
        ++waiting;
    else if (state == TraceStep::dropped)
        ++dropped;
}

} // namespace orvane
