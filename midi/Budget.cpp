// Rate limits, destination budgets, hold queues and timed messages of the
// route table.
#include <algorithm>

#include "midi/Router.h"

namespace orvane {

namespace {

constexpr uint64_t kClockStaleMs = 500; // a clock silent this long counts as stopped
constexpr double kLowReserve = 0.2;     // share of a destination's bucket kept back from low-priority routes

// The most tokens a bucket can hold: a twentieth of a second's worth, so 5 at a rate of 100. The
// floor of 1 matters for slow rates, whose bucket could otherwise never hold the whole token a
// message costs.
double capacity(double rate) { return std::max(0.05 * rate, 1.0); }

// Status in the high byte; the note or controller number for An and Bn.
uint32_t thinKey(const std::vector<uint8_t>& m) {
    // Controller 7 on the first channel gives 0xB007. The channel is part of the status, so
    // channels don't overwrite each other's values. The message must not be empty.
    uint32_t key = static_cast<uint32_t>(m[0]) << 8;
    uint8_t high = m[0] & 0xF0;
    if ((high == 0xA0 || high == 0xB0) && m.size() >= 2) key |= m[1];
    return key;
}

// `order` needs no check of its own, since it lists the same keys as `latest`.
bool holdsNothing(const Router::Held& h) { return h.queue.empty() && h.latest.empty(); }

// Queued messages leave first, then thinned values in the order their keys were first held.
std::vector<uint8_t> takeFront(Router::Held& h) {
    std::vector<uint8_t> m;
    if (!h.queue.empty()) {
        m = std::move(h.queue.front());
        h.queue.pop_front();
    } else {
        // Callers must rule out an empty Held with holdsNothing() first: front() on an empty list
        // is undefined.
        uint32_t key = h.order.front();
        h.order.erase(h.order.begin());
        auto node = h.latest.extract(key);
        if (!node.empty()) m = std::move(node.mapped());
    }
    return m;
}

} // namespace

// A lastClockMs of 0 means no clock is known. The comparison with `now` comes before the
// subtraction because an earlier `now` would wrap around to a huge unsigned age.
bool Router::clockRunning(uint64_t now) const {
    return lastClockMs != 0 && (now < lastClockMs || now - lastClockMs < kClockStaleMs);
}

void Router::setBudget(const std::string& destination, uint32_t perSecond) {
    if (perSecond > 0) {
        budgets[destination] = perSecond;
    } else {
        budgets.erase(destination);
        // Dropping the bucket too means that a budget set again later starts with a full one.
        destBuckets.erase(destination);
    }
}

// Adds the tokens earned since the last call, up to the capacity; the first use starts full. At a
// rate of 100, 20 ms earn 2 tokens. Fractions are kept, so frequent calls lose nothing, and a
// `now` that stands still or goes back changes nothing.
void Router::refill(Bucket& bucket, double rate, uint64_t now) {
    double cap = capacity(rate);
    if (!bucket.started) {
        bucket.started = true;
        bucket.tokens = cap;
        bucket.lastMs = now;
    } else if (now > bucket.lastMs) {
        bucket.tokens = std::min(bucket.tokens + rate * static_cast<double>(now - bucket.lastMs) / 1000.0, cap);
        bucket.lastMs = now;
    }
}

bool Router::take(Bucket& bucket, double rate, uint64_t now, double reserve) {
    refill(bucket, rate, now);
    if (bucket.tokens < reserve + 1) return false;
    bucket.tokens -= 1;
    return true;
}

// True for messages that carry a current value, where a newer one replaces the older: aftertouch,
// controllers, channel pressure and pitch bend. Notes and program changes are excluded, since
// dropping one of them would lose an event.
bool Router::coalescable(const std::vector<uint8_t>& message) {
    if (message.empty()) return false;
    uint8_t high = message[0] & 0xF0;
    return high == 0xA0 || high == 0xB0 || high == 0xD0 || high == 0xE0;
}

// Sends a message on or holds it back, depending on the route's own rate and the destination's
// budget. Returns true when it went to deliver(), false when hold() took it, which includes the
// case that hold() dropped it for lack of room.
bool Router::gate(Route& route, const std::vector<uint8_t>& message, const Deliver& callback, uint64_t now,
                  Trace* trace) {
    uint32_t budget = 0;
    if (!budgets.empty())
        if (auto it = budgets.find(route.to); it != budgets.end()) budget = it->second;
    // A `now` of 0 bypasses the limits, as does a route with neither a rate nor a budget.
    if (now == 0 || (route.rateLimit <= 0 && budget == 0)) {
        deliver(route, message, callback, trace);
        return true;
    }
    if (route.priority == 0) {
        // High priority is never held; it only uses up the destination's tokens.
        if (budget > 0) {
            Bucket& dest = destBuckets[route.to];
            refill(dest, budget, now);
            // Stops at 0, so a burst of high priority leaves the bucket empty but not in debt, and
            // other routes can go on after the normal refill.
            dest.tokens = std::max(dest.tokens - 1, 0.0);
        }
        deliver(route, message, callback, trace);
        return true;
    }
    auto h = held.find(route.id);
    // While the route still holds something, a new message must join it even if tokens are there,
    // or it would overtake the older ones.
    bool free = h == held.end() || holdsNothing(h->second);
    Bucket* own = nullptr;
    Bucket* dest = nullptr;
    if (free && route.rateLimit > 0) {
        own = &routeBuckets[route.id];
        refill(*own, route.rateLimit, now);
        free = own->tokens >= 1;
    }
    if (free && budget > 0) {
        dest = &destBuckets[route.to];
        refill(*dest, budget, now);
        double reserve = route.priority >= 2 ? kLowReserve * capacity(budget) : 0.0;
        free = dest->tokens >= 1 + reserve;
    }
    if (!free) {
        hold(route, message, trace);
        return false;
    }
    // Both buckets were checked before either is charged, so a message stopped by the destination
    // costs its route nothing. The charge comes before the delivery, which may change the tables
    // these pointers lead into.
    if (own != nullptr) own->tokens -= 1;
    if (dest != nullptr) dest->tokens -= 1;
    deliver(route, message, callback, trace);
    return true;
}

// Stores a message that may not go yet. route.held counts it in any case, even when it is then
// dropped. Thinned values go to `latest`, one for each key, and everything else goes to the
// bounded queue.
void Router::hold(Route& route, const std::vector<uint8_t>& message, Trace* trace) {
    Held& h = held[route.id];
    ++route.held;
    if (route.thin && coalescable(message)) {
        uint32_t key = thinKey(message);
        if (auto it = h.latest.find(key); it != h.latest.end()) {
            // The key keeps its place in `order`. Controller 7 held at 10, 20 and then 30 leaves
            // once, as 30, and adds 2 to `thinned`.
            it->second = message;
            ++route.thinned;
        } else {
            h.latest.emplace(key, message);
            h.order.push_back(key);
        }
        if (trace != nullptr)
            trace->add("route #" + std::to_string(route.id),
                       "held: over the rate (thinned: only the newest value goes on)", message, TraceStep::waiting);
    } else if (h.queue.size() < kHoldQueue) {
        h.queue.push_back(message);
        if (trace != nullptr)
            trace->add("route #" + std::to_string(route.id), "held: over the rate, queued in order", message,
                       TraceStep::waiting);
    } else {
        // With the queue full it is the new message that is lost; those already waiting stay.
        ++route.overflow;
        ++route.dropped;
        ++counts[route.from].dropped;
        if (trace != nullptr)
            trace->add("route #" + std::to_string(route.id), "dropped: the queue behind the rate limit is full",
                       message, TraceStep::dropped);
    }
}

// Hands on timed messages whose moment has come, then whatever the buckets now let out of the hold
// queues. It must be called regularly, since held messages don't leave by themselves.
void Router::due(uint64_t now, const Deliver& callback) {
    if (!timed.empty()) {
        const bool running = clockRunning(now);
        // Due messages move out of `timed` before the first delivery, so a delivery that schedules
        // more can't disturb the scan.
        std::vector<Timed> ready;
        for (size_t i = 0; i < timed.size();) {
            Timed& t = timed[i];
            // A quantised message also waits for its tick, but just while the clock runs. Once the
            // clock stops, dueMs alone decides, so the message can't wait for a tick that doesn't
            // come.
            bool waitsForTick = t.quantised && running && clockTicks < t.tick;
            if (t.dueMs <= now && !waitsForTick) {
                ready.push_back(std::move(t));
                // Fills the gap with the last element, so `i` stays put to look at the one moved
                // in. This loses the order, which the sort below restores.
                if (i + 1 != timed.size()) t = std::move(timed.back());
                timed.pop_back();
            } else {
                ++i;
            }
        }
        std::sort(ready.begin(), ready.end(), [](const Timed& a, const Timed& b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.seq < b.seq;
        });
        // Should a delivery throw, the messages not yet handed on go back to
        // wait for the next call instead of being lost.
        struct Restore {
            std::vector<Timed>& timed;
            std::vector<Timed>& ready;
            size_t next = 0;
            ~Restore() {
                for (size_t i = next; i < ready.size(); ++i) timed.push_back(std::move(ready[i]));
            }
        } restore{timed, ready};
        while (restore.next < ready.size()) {
            // `next` moves on before the delivery, so a message whose delivery throws isn't sent a
            // second time.
            Timed& t = ready[restore.next++];
            Route* route = find(t.routeId);
            // Timed messages still pass the limits and may end up held. If the route is gone or
            // disabled by now, the message is dropped.
            if (route != nullptr && route->enabled) gate(*route, t.bytes, callback, now, nullptr);
        }
    }
    releaseHeld(now, callback);
}

void Router::releaseHigh(uint64_t now, const Deliver& callback) {
    // A route raised to high priority while it held messages: high priority
    // is never held, so what it held goes on now rather than staying stuck.
    for (auto it = held.begin(); it != held.end();) {
        const int32_t id = it->first;
        Route* route = find(id);
        if (route == nullptr || !route->enabled || route->priority != 0 || holdsNothing(it->second)) {
            ++it;
            continue;
        }
        std::vector<uint8_t> message = takeFront(it->second);
        if (auto b = budgets.find(route->to); b != budgets.end()) {
            Bucket& dest = destBuckets[route->to];
            refill(dest, b->second, now);
            dest.tokens = std::max(dest.tokens - 1, 0.0);
        }
        deliver(*route, message, callback, nullptr);
        it = held.lower_bound(id); // the same route again until it is empty
    }
}

// Lets held messages out as far as the tokens reach: high priority first, then priority 1, then 2.
// Each pass takes at most one message from a route, so routes of equal priority share the
// destination's tokens in turn instead of the first one using them up.
void Router::releaseHeld(uint64_t now, const Deliver& callback) {
    if (held.empty()) return;
    releaseHigh(now, callback);
    for (int32_t priority : {1, 2}) {
        bool released = true;
        // Passes repeat until one releases nothing. `now` stays the same throughout, so later
        // passes earn no new tokens for a bucket already refilled.
        while (released) {
            released = false;
            for (auto it = held.begin(); it != held.end();) {
                const int32_t id = it->first;
                Held& h = it->second;
                if (holdsNothing(h)) {
                    it = held.erase(it);
                    continue;
                }
                Route* route = find(id);
                if (route == nullptr || !route->enabled) {
                    it = held.erase(it); // discarded, not counted
                    continue;
                }
                if (route->priority != priority) {
                    ++it;
                    continue;
                }
                Bucket* own = nullptr;
                if (route->rateLimit > 0) {
                    own = &routeBuckets[id];
                    refill(*own, route->rateLimit, now);
                    if (own->tokens < 1) {
                        ++it;
                        continue;
                    }
                }
                Bucket* dest = nullptr;
                if (auto b = budgets.find(route->to); b != budgets.end()) {
                    dest = &destBuckets[route->to];
                    refill(*dest, b->second, now);
                    double reserve = priority >= 2 ? kLowReserve * capacity(b->second) : 0.0;
                    if (dest->tokens < 1 + reserve) {
                        ++it;
                        continue;
                    }
                }
                // The message is taken out and paid for before the delivery, because `h` and the
                // bucket pointers may no longer be valid after it.
                std::vector<uint8_t> message = takeFront(h);
                if (own != nullptr) own->tokens -= 1;
                if (dest != nullptr) dest->tokens -= 1;
                released = true;
                deliver(*route, message, callback, nullptr);
                it = held.upper_bound(id); // the delivery may have changed the table
            }
        }
    }
}

} // namespace orvane
