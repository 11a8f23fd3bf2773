#pragma once
// The engine's route table: routes with their rule chains, per-endpoint
// counts, the feedback guard, delayed and quantised messages, and the rate
// limits and destination budgets with their hold queues.
//
// Times are milliseconds of a monotonic clock given with each call; 0 means
// no time is given: then nothing is counted against time, delayed, quantised
// or held, and every message that passes its rules goes out at once.
// The table has no lock; its owner calls it under its own lock. It catches
// no exceptions: one thrown by the deliver callback reaches the caller.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "midi/Route.h"

namespace orvane {

struct EndpointCount {
    uint64_t msgsIn = 0; // taken in from the endpoint as a source
    uint64_t bytesIn = 0;
    uint64_t msgsOut = 0; // handed to it as a destination
    uint64_t bytesOut = 0;
    uint64_t dropped = 0; // from it as a source, dropped by a rule or a full hold queue
};

class Router {
public:
    // (route, destination identifier, message): the destination is always
    // the route's `to`. Called synchronously; it may enter the table again.
    // The route and destination are the table's own: a callback that adds or
    // removes routes must read them first.
    using Deliver = std::function<void(const Route&, const std::string&, const std::vector<uint8_t>&)>;

    // A token bucket; a rate of r messages a second holds max(0.05 r, 1) tokens.
    struct Bucket {
        double tokens = 0;
        uint64_t lastMs = 0;
        bool started = false;
    };

    // What one route holds back behind its rate.
    struct Held {
        std::deque<std::vector<uint8_t>> queue;          // in order, at most kHoldQueue
        std::vector<uint32_t> order;                     // thinning keys in the order first held
        std::map<uint32_t, std::vector<uint8_t>> latest; // newest message per thinning key
    };

    // A message waiting for its delay or its clock tick.
    struct Timed {
        uint64_t dueMs = 0;
        uint64_t tick = 0; // clock tick to wait for, when quantised
        int32_t routeId = 0;
        uint64_t seq = 0; // arrival order
        std::vector<uint8_t> bytes;
        bool quantised = false;
    };

    static constexpr size_t kHoldQueue = 2048;

    std::vector<Route> routes; // in the order added, so ids ascend
    std::vector<int32_t> trippedIds;
    int32_t nextId = 1;
    std::map<std::string, uint32_t> budgets;
    std::map<std::string, Bucket> destBuckets;
    std::map<int32_t, Bucket> routeBuckets;
    std::map<int32_t, Held> held;
    std::vector<Timed> timed; // in no particular order
    uint64_t timedSeq = 0;
    std::map<std::string, EndpointCount> counts; // entries are never removed: the table keeps pointers to them
    uint64_t clockTicks = 0;                     // F8 since the last FA
    uint64_t lastClockMs = 0;                    // 0 while no clock has come

    bool add(Route route, std::string& error, int32_t* id = nullptr);
    bool update(int32_t id, const Route& route, std::string& error);
    bool remove(int32_t id);
    Route* find(int32_t id);
    const Route* find(int32_t id) const;
    void removeEndpoint(const std::string& endpoint);
    int32_t findAuto(const std::string& from, const std::string& to) const;
    std::vector<int32_t> takeTripped();
    size_t waiting() const;

    // Routes one message from `source`; answers how many routes passed it on at once.
    int input(const std::string& source, const uint8_t* bytes, size_t length, const Deliver& callback, uint64_t now,
              Trace* trace);
    // Feeds a test message into one route (enabled or not); with send false
    // the rules run and nothing is delivered, queued or counted.
    bool inputRoute(int32_t id, const uint8_t* bytes, size_t length, const Deliver& callback, uint64_t now,
                    Trace* trace, bool send);
    bool processed(Route& route, std::vector<uint8_t>& message, const Deliver& callback, uint64_t now, Trace* trace,
                   bool send);
    void deliver(Route& route, const std::vector<uint8_t>& message, const Deliver& callback, Trace* trace);

    // Runs the chain on `message` in place. False when the message is empty
    // or a rule dropped it. Either out pointer may be null.
    static bool apply(const std::vector<Rule>& rules, std::vector<uint8_t>& message, int32_t* delay, int32_t* quantise,
                      Trace* trace, const std::string& where);

    // Above 0 sets the destination's budget (messages a second); 0 removes it and its bucket.
    void setBudget(const std::string& destination, uint32_t perSecond);
    static void refill(Bucket& bucket, double rate, uint64_t now);
    static bool take(Bucket& bucket, double rate, uint64_t now, double reserve);
    // Control changes, pressures and pitch bend may be thinned to their newest value.
    static bool coalescable(const std::vector<uint8_t>& message);
    // True when the message went out now; false when it was held or dropped.
    bool gate(Route& route, const std::vector<uint8_t>& message, const Deliver& callback, uint64_t now, Trace* trace);
    // Releases the timed messages that are due, then held messages.
    void due(uint64_t now, const Deliver& callback);
    void releaseHeld(uint64_t now, const Deliver& callback);

    // A destination identifier taken apart: the prefix before its first
    // colon (empty without one), the rest, and the number the rest starts
    // with (0 when it starts with none). The views are into the identifier.
    struct Destination {
        std::string_view prefix, value;
        int32_t number = 0;
    };
    static Destination read(const std::string& to);
    // `route`'s destination, taken apart once per change of the table for a
    // route of the table, afresh for any other. The views are into `route.to`.
    Destination destination(const Route& route) {
        Target* target = targetOf(route);
        if (target == nullptr) return read(route.to);
        // Only where the split falls is kept, so a copy of the table or a
        // destination rewritten in place can never leave a view behind.
        if (!target->read || target->length != route.to.size()) {
            const Destination d = read(route.to);
            target->colon = d.prefix.empty() && d.value.size() == route.to.size() ? kNoColon : d.prefix.size();
            target->number = d.number;
            target->length = route.to.size();
            target->read = true;
        }
        const std::string_view whole(route.to);
        if (target->colon == kNoColon) return {{}, whole, 0};
        return {whole.substr(0, target->colon), whole.substr(target->colon + 1), target->number};
    }

private:
    // One reusable message buffer per level of re-entry (a delivery may route
    // again), so routing a message allocates nothing once the table is warm.
    // A deque keeps each buffer in place while deeper levels are added.
    std::deque<std::vector<uint8_t>> scratch_;
    size_t depth_ = 0;

    uint64_t layout_ = 1;   // grows with every add, update and remove
    uint64_t resolved_ = 0; // grows each time `fromSource` is worked out
    static constexpr size_t kNoColon = static_cast<size_t>(-1);
    // Per route: its count as a destination, and its destination taken
    // apart, each worked out at first use after a change of the table.
    struct Target {
        EndpointCount* count = nullptr;
        bool read = false;
        size_t colon = kNoColon; // where the destination splits
        size_t length = 0;       // the destination's length when it was read
        int32_t number = 0;
    };
    // Identifiers resolved once per change of the table, so that a message
    // compares no identifiers: which routes leave the last source seen, and
    // each route's count as a destination (made at its first delivery).
    // `from` and `to` change only through update, which counts as a change.
    // They point into this table's own `counts`: a copy or a move of the
    // table (and what is left of a moved one) starts without them and works
    // them out for itself, so it never counts in another table.
    struct Lookups {
        uint64_t fromLayout = 0; // the layout `fromSource` was worked out for
        std::string lastSource;
        EndpointCount* lastCount = nullptr;
        std::vector<uint8_t> fromSource; // per route: whether it leaves `lastSource`, and more (Router.cpp)
        std::vector<size_t> nextFrom;    // per route and one past: the first route from there on that leaves it
        uint64_t toLayout = 0;
        std::vector<Target> targets;

        Lookups() = default;
        Lookups(const Lookups&) {}
        Lookups(Lookups&& other) noexcept { other.forget(); }
        Lookups& operator=(const Lookups&) {
            forget();
            return *this;
        }
        Lookups& operator=(Lookups&& other) noexcept {
            forget();
            other.forget();
            return *this;
        }
        ~Lookups() = default;
        void forget() noexcept {
            fromLayout = toLayout = 0;
            lastSource.clear();
            lastCount = nullptr;
            fromSource.clear();
            nextFrom.clear();
            targets.clear();
        }
    };
    Lookups lookups_;

    void leaving(const std::string& source);
    // Null for a route that is not the table's.
    Target* targetOf(const Route& route) {
        const auto place = [](const Route* r) { return reinterpret_cast<uintptr_t>(r); };
        const uintptr_t first = place(routes.data()), at = place(&route);
        if (at < first || at >= place(routes.data() + routes.size())) return nullptr;
        if (lookups_.toLayout != layout_ || lookups_.targets.size() != routes.size()) freshTargets();
        return &lookups_.targets[(at - first) / sizeof(Route)];
    }
    void freshTargets();
    EndpointCount& countTo(const Route& route);
    EndpointCount& firstCountTo(const Route& route, Target* target);

    struct Level;
    size_t indexOf(int32_t id) const;
    void hold(Route& route, const std::vector<uint8_t>& message, Trace* trace);
    void discardHeld(int32_t id);
    void releaseHigh(uint64_t now, const Deliver& callback);
    // Ticks came less than 500 ms ago: quantised messages wait for theirs.
    bool clockRunning(uint64_t now) const;
};

} // namespace orvane
