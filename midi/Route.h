#pragma once
// A route joins one source endpoint to one destination endpoint through a
// rule chain. Endpoints are named by identifiers such as "peer:3",
// "port:3", "midiin:Keys", "midiout:Keys", "ipmidi:1", "osc:desk", "dev:2"
// or a transport's prefix and a name; the route table compares them as
// whole texts.
#include <cstdint>
#include <string>
#include <vector>

#include "midi/Rule.h"

namespace orvane {

struct Route {
    int32_t id = 0; // given by the route table, from 1; 0 means no route
    std::string from;
    std::string to;
    std::vector<Rule> rules; // at most 32, applied in order
    bool enabled = true;
    bool automatic = false;    // made by the engine, not by a user
    std::string lane = "auto"; // "auto", "realtime" or "reliable"
    int32_t remoteOwner = 0;   // peer whose remote request made the route
    int32_t priority = 1;      // 0 high, 1 normal, 2 low
    int32_t rateLimit = 0;     // messages a second, 0 for none
    bool thin = true;          // over the rate, continuous controls keep only their newest value
    uint64_t passed = 0;
    uint64_t dropped = 0;
    uint64_t thinned = 0;
    uint64_t held = 0;
    uint64_t overflow = 0;
    uint64_t delayed = 0;
    int32_t feedbackLimit = 4000; // messages per 1000 ms on a route at a local MIDI device; 0 = no guard
    bool tripped = false;
    uint64_t windowStart = 0; // ms
    uint32_t windowCount = 0;
};

// The checks a route must pass before the route table takes it (the table
// checks for a source and a destination first). On false `error` holds the
// first failing check's sentence.
bool checkRoute(const Route& route, std::string& error);

struct TraceStep {
    enum State : int32_t { info = 0, changed = 1, dropped = 2, waiting = 3, delivered = 4 };

    std::string where;
    std::string what;
    std::vector<uint8_t> bytes;
    int32_t state = 0;
};

// The step-by-step account of what the routing did with one message.
struct Trace {
    uint64_t id = 0;
    uint64_t t = 0; // ms; the route table fills it when still 0
    std::string from;
    std::vector<uint8_t> in;
    std::vector<TraceStep> steps;
    int32_t delivered = 0;
    int32_t dropped = 0;
    int32_t waiting = 0;

    void add(std::string where, std::string what, std::vector<uint8_t> bytes, int32_t state);
};

} // namespace orvane
