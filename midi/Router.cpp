/*
 * Holds the table of routes and sends each incoming message along the enabled ones that leave its
 * source. A message is copied per route, run through the route's rules, and then either handed on
 * through the gate, dropped, or put aside until a time or clock tick. What is worked out about the
 * table is cached and stamped with a layout number, so each change to the routes must raise that
 * number. Delivery callbacks may re-enter the table and change it, so references to routes don't
 * outlive a delivery.
 */
#include "midi/Router.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace orvane {

namespace {

constexpr uint64_t kGuardWindowMs = 1000;
// What the table works out once per layout about each route.
constexpr uint8_t kLeaves = 1;   // it leaves the source being routed
constexpr uint8_t kLocalEnd = 2; // a local MIDI device at either end: the feedback guard watches it

bool startsWith(const std::string& s, const char* prefix) { return std::string_view(s).starts_with(prefix); }

std::string routeTag(int32_t id) { return "route #" + std::to_string(id); }

} // namespace

// Claims this call's message buffer for as long as the call runs.
struct Router::Level {
    Router& router;
    std::vector<uint8_t>* buffer = nullptr;

    // A callback may route another message while an outer call still works on its own, so each
    // nesting depth has its own buffer. Buffers stay in `scratch_` afterwards and are reused by
    // later calls at the same depth.
    explicit Level(Router& r) : router(r) {
        if (r.scratch_.size() <= r.depth_) r.scratch_.emplace_back();
        buffer = &r.scratch_[r.depth_++];
    }
    ~Level() { --router.depth_; }
    // A copy would lower the depth a second time on destruction and hand a buffer still in use to
    // the next call.
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
};

bool Router::add(Route route, std::string& error, int32_t* id) {
    if (route.from.empty() || route.to.empty()) {
        error = "A route needs a source and a destination.";
        return false;
    }
    if (!checkRoute(route, error)) return false;
    // Ids grow and new routes go to the end, so the table stays sorted by id; `input` relies on
    // that to find its place again after a change.
    route.id = nextId++;
    route.passed = route.dropped = route.thinned = route.held = route.overflow = route.delayed = 0;
    routes.push_back(std::move(route));
    ++layout_;
    if (id != nullptr) *id = routes.back().id;
    return true;
}

bool Router::update(int32_t id, const Route& route, std::string& error) {
    Route* old = find(id);
    if (old == nullptr) {
        error = "No such route.";
        return false;
    }
    // Works on a copy, so a failed check leaves the stored route as it was. An empty source or
    // destination means "keep the old one".
    Route copy = route;
    if (copy.from.empty()) copy.from = old->from;
    if (copy.to.empty()) copy.to = old->to;
    if (!checkRoute(copy, error)) return false;
    // Identity and statistics carry over from the old route. The rest, including `enabled`,
    // `tripped` and the guard's window, comes from the caller.
    copy.id = old->id;
    copy.automatic = old->automatic;
    copy.passed = old->passed;
    copy.dropped = old->dropped;
    copy.thinned = old->thinned;
    copy.held = old->held;
    copy.overflow = old->overflow;
    copy.delayed = old->delayed;
    // Held messages were meant for the old destination; the bucket and timed
    // messages belong to the route and stay.
    if (copy.to != old->to) discardHeld(id);
    *old = std::move(copy);
    ++layout_;
    return true;
}

bool Router::remove(int32_t id) {
    size_t i = indexOf(id);
    if (i == routes.size()) return false;
    routes.erase(routes.begin() + static_cast<std::ptrdiff_t>(i));
    ++layout_;
    // Whatever is kept under the id goes with the route, so that no put-aside message or rate
    // bucket refers to a route that is gone.
    discardHeld(id);
    routeBuckets.erase(id);
    std::erase_if(timed, [id](const Timed& t) { return t.routeId == id; });
    return true;
}

size_t Router::indexOf(int32_t id) const {
    for (size_t i = 0; i < routes.size(); ++i)
        if (routes[i].id == id) return i;
    return routes.size();
}

Route* Router::find(int32_t id) {
    size_t i = indexOf(id);
    return i == routes.size() ? nullptr : &routes[i];
}

const Route* Router::find(int32_t id) const {
    size_t i = indexOf(id);
    return i == routes.size() ? nullptr : &routes[i];
}

void Router::removeEndpoint(const std::string& endpoint) {
    // The ids are gathered first because `remove` erases from the very vector this loop walks.
    std::vector<int32_t> ids;
    for (const Route& r : routes)
        if (r.from == endpoint || r.to == endpoint) ids.push_back(r.id);
    for (int32_t id : ids) remove(id);
}

int32_t Router::findAuto(const std::string& from, const std::string& to) const {
    for (const Route& r : routes)
        if (r.automatic && r.from == from && r.to == to) return r.id;
    return 0;
}

std::vector<int32_t> Router::takeTripped() {
    std::vector<int32_t> out;
    // The swap empties the list as it hands it over, so each trip is reported once.
    out.swap(trippedIds);
    return out;
}

size_t Router::waiting() const {
    // Counts timed messages as well as held ones, both the queued and the newest-value kind.
    size_t n = timed.size();
    for (const auto& [id, h] : held) n += h.queue.size() + h.latest.size();
    return n;
}

void Router::discardHeld(int32_t id) { held.erase(id); }

void Router::leaving(const std::string& source) {
    Lookups& at = lookups_;
    // Messages tend to reuse the previous lookup: nothing is worked out again while both the
    // source and the layout are unchanged.
    if (at.fromLayout == layout_ && at.lastCount != nullptr && source == at.lastSource) return;
    if (at.lastCount == nullptr || source != at.lastSource) {
        at.lastSource = source;
        // The pointer is kept across calls, so entries in `counts` must stay where they are while
        // others are added.
        at.lastCount = &counts[source];
    }
    at.fromSource.resize(routes.size());
    for (size_t i = 0; i < routes.size(); ++i) {
        const Route& route = routes[i];
        const bool local = startsWith(route.from, "midi") || startsWith(route.to, "midi");
        at.fromSource[i] = static_cast<uint8_t>((route.from == source ? kLeaves : 0) | (local ? kLocalEnd : 0));
    }
    // Entry i is the first route at or after i that leaves the source, with the table's size as
    // the end mark. With four routes of which 1 and 3 leave it, the entries are 1, 1, 3, 3, 4.
    // Filling from the back makes this a single pass.
    at.nextFrom.resize(routes.size() + 1);
    at.nextFrom[routes.size()] = routes.size();
    for (size_t i = routes.size(); i-- > 0;)
        at.nextFrom[i] = (at.fromSource[i] & kLeaves) != 0 ? i : at.nextFrom[i + 1];
    at.fromLayout = layout_;
    // Tells an outer `input` call that the shared lookups were rebuilt beneath it, perhaps for
    // another source.
    ++resolved_;
}

void Router::freshTargets() {
    // Slots go by a route's position, so all are emptied together; after a change a position may
    // belong to a different route.
    lookups_.targets.assign(routes.size(), Target{});
    lookups_.toLayout = layout_;
}

EndpointCount& Router::firstCountTo(const Route& route, Target* target) {
    // Creates a zeroed entry on first use. The pointer is remembered when there is a slot, which
    // spares later messages the search by name.
    EndpointCount& count = counts[route.to];
    if (target != nullptr) target->count = &count;
    return count;
}

EndpointCount& Router::countTo(const Route& route) {
    Target* target = targetOf(route);
    return target != nullptr && target->count != nullptr ? *target->count : firstCountTo(route, target);
}

Router::Destination Router::read(const std::string& to) {
    // The parts are views into `to` and must not outlive it.
    const std::string_view whole(to);
    const size_t colon = whole.find(':');
    if (colon == std::string_view::npos) return {{}, whole, 0};
    Destination out{whole.substr(0, colon), whole.substr(colon + 1), 0};
    // A value that doesn't start with a number leaves `number` at 0: "peer:3" gives 3,
    // "midiin:Keys" gives 0.
    std::from_chars(out.value.data(), out.value.data() + out.value.size(), out.number);
    return out;
}

int Router::input(const std::string& source, const uint8_t* bytes, size_t length, const Deliver& callback, uint64_t now,
                  Trace* trace) {
    if (bytes == nullptr || length == 0) return 0;
    // Must come before the count and the loop below, which both read the lookups for this source.
    leaving(source);
    uint64_t resolved = resolved_;
    EndpointCount& count = *lookups_.lastCount;
    ++count.msgsIn;
    count.bytesIn += length;
    const uint8_t first = bytes[0];
    // 0xF8 is MIDI's timing clock and 0xFA its start. Ticks are counted before routing, so
    // quantising below already sees the current one; a start makes the count begin again at 0.
    if (first == 0xF8 && now != 0) {
        ++clockTicks;
        lastClockMs = now;
    } else if (first == 0xFA) {
        clockTicks = 0;
    }
    if (trace != nullptr) {
        trace->from = source;
        trace->in.assign(bytes, bytes + length);
        if (trace->t == 0) trace->t = now;
        trace->add("in", "from " + source + ": " + hexOf(trace->in), trace->in, TraceStep::info);
    }

    Level level(*this);
    std::vector<uint8_t>& message = *level.buffer;
    int passedOn = 0;
    bool matched = false;
    // Only the routes that leave the source are visited.
    for (size_t i = lookups_.nextFrom[0]; i < routes.size(); i = lookups_.nextFrom[i + 1]) {
        Route& route = routes[i];
        if (!route.enabled) continue;
        matched = true;
        // Copied now, because after a delivery `route` may refer to a moved or erased element.
        const int32_t id = route.id;
        if (now != 0 && route.feedbackLimit > 0 && (lookups_.fromSource[i] & kLocalEnd) != 0) {
            // With a limit of 4000, the 4001st message inside one window trips the guard. If `now`
            // lies before the window's start, the unsigned difference wraps to a huge value and a
            // new window begins.
            if (now - route.windowStart < kGuardWindowMs) {
                ++route.windowCount;
            } else {
                route.windowStart = now;
                route.windowCount = 1;
            }
            if (route.windowCount > static_cast<uint32_t>(route.feedbackLimit)) {
                // The route stays off for later messages too, until something enables it again.
                // Routes after it still get this message.
                route.enabled = false;
                route.tripped = true;
                trippedIds.push_back(id);
                discardHeld(id);
                if (trace != nullptr)
                    trace->add(routeTag(id), "switched off: feedback loop guard",
                               std::vector<uint8_t>(bytes, bytes + length), TraceStep::dropped);
                continue;
            }
        }
        // Rules edit the message in place, so each route starts from the original bytes.
        message.assign(bytes, bytes + length);
        if (processed(route, message, callback, now, trace, true)) ++passedOn;
        // A delivery may have changed the table, or routed from another source.
        if (resolved != resolved_ || lookups_.fromLayout != layout_) {
            leaving(source);
            resolved = resolved_;
        }
        // A delivery may have entered the table and changed it: carry on with
        // the routes after this one, wherever they now stand.
        if (i >= routes.size() || routes[i].id != id) {
            // Finds the first route with a higher id. If the route handled was id 5 at position 1
            // and the callback removed the one before it, `next` is 1, `i` becomes 0, and the loop
            // resumes at position 1.
            size_t next = 0;
            while (next < routes.size() && routes[next].id <= id) ++next;
            i = next - 1; // wraps when next is 0; the step then starts from the first route
        }
    }
    if (!matched && trace != nullptr) trace->add("in", "no route from " + source, trace->in, TraceStep::dropped);
    // Comes after the loop, so the tick itself is routed before put-aside messages are looked at.
    if (now != 0 && first == 0xF8 && !timed.empty()) due(now, callback);
    return passedOn;
}

bool Router::inputRoute(int32_t id, const uint8_t* bytes, size_t length, const Deliver& callback, uint64_t now,
                        Trace* trace, bool send) {
    // Goes to the one route named, without looking at `enabled` or the feedback guard.
    Route* route = find(id);
    if (route == nullptr || bytes == nullptr || length == 0) return false;
    if (trace != nullptr) {
        trace->from = route->from;
        trace->in.assign(bytes, bytes + length);
        if (trace->t == 0) trace->t = now;
        trace->add("in", "test message into " + routeTag(id), trace->in, TraceStep::info);
    }
    // A dry run leaves the source's totals alone.
    if (send) {
        EndpointCount& count = counts[route->from];
        ++count.msgsIn;
        count.bytesIn += length;
    }
    Level level(*this);
    level.buffer->assign(bytes, bytes + length);
    return processed(*route, *level.buffer, callback, now, trace, send);
}

bool Router::processed(Route& route, std::vector<uint8_t>& message, const Deliver& callback, uint64_t now, Trace* trace,
                       bool send) {
    // Without rules and unfollowed, nothing can drop, delay or quantise a message.
    if (send && trace == nullptr && route.rules.empty() && !message.empty())
        return gate(route, message, callback, now, trace);
    // Lets the untraced path pass a label by reference without building one for each message.
    static const std::string kUntraced;
    std::string where;
    if (trace != nullptr) {
        where = routeTag(route.id) + " " + route.from + " \u2192 " + route.to;
        size_t n = route.rules.size();
        trace->add(where, n == 0 ? std::string("no rules") : std::to_string(n) + (n == 1 ? " rule" : " rules"), message,
                   TraceStep::info);
    }
    int32_t delay = 0;
    int32_t quantise = 0;
    // Without rules the chain only refuses an empty message.
    const bool kept = route.rules.empty()
                          ? !message.empty()
                          : apply(route.rules, message, &delay, &quantise, trace, trace != nullptr ? where : kUntraced);
    if (!kept) {
        // A test that sends nothing changes no statistics.
        if (send) {
            ++route.dropped;
            ++counts[route.from].dropped;
        }
        return false;
    }
    if (!send) {
        if (trace != nullptr) trace->add(where, "test only: not sent", message, TraceStep::info);
        return false;
    }
    // A time of 0 means the caller gives no clock, so delays and quantising are ignored and the
    // message goes on at once.
    if (now == 0) return gate(route, message, callback, now, trace);
    if (quantise > 0) {
        if (!clockRunning(now)) {
            if (trace != nullptr)
                trace->add(where, "quantise: no clock coming in, sent at once", message, TraceStep::info);
            quantise = 0;
        }
    }
    if (delay > 0 || quantise > 0) {
        Timed entry;
        entry.dueMs = now + static_cast<uint64_t>(delay > 0 ? delay : 0);
        entry.quantised = quantise > 0;
        if (entry.quantised) {
            uint64_t step = static_cast<uint64_t>(quantise);
            // The next multiple of the step strictly after the current tick: with a step of 24,
            // tick 30 waits for 48, and tick 48 itself waits for 72.
            entry.tick = step * (clockTicks / step + 1);
        }
        entry.routeId = route.id;
        entry.seq = timedSeq++;
        // Copied, since the caller's buffer is overwritten by the next message.
        entry.bytes = message;
        timed.push_back(std::move(entry));
        ++route.delayed;
        if (trace != nullptr) {
            const Timed& t = timed.back();
            std::string what;
            if (!t.quantised) {
                what = "waiting " + std::to_string(delay) + " ms";
            } else {
                what = "waiting for clock tick " + std::to_string(t.tick);
                if (delay > 0) what += " (after " + std::to_string(delay) + " ms)";
            }
            trace->add(where, std::move(what), message, TraceStep::waiting);
        }
        // Put aside is not passed on, so `input` leaves it out of its result.
        return false;
    }
    return gate(route, message, callback, now, trace);
}

void Router::deliver(Route& route, const std::vector<uint8_t>& message, const Deliver& callback, Trace* trace) {
    // Totals and trace are settled before the callback runs, while `route` is still known to be
    // valid.
    ++route.passed;
    EndpointCount& count = countTo(route);
    ++count.msgsOut;
    count.bytesOut += message.size();
    if (trace != nullptr) trace->add(routeTag(route.id), "handed to " + route.to, message, TraceStep::delivered);
    // Last: the callback may change the table, and `route` with it.
    if (callback) callback(route, route.to, message);
}

} // namespace orvane
