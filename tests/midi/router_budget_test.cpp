// Rate limits, destination budgets, priorities, hold queues and thinning.
#include <gtest/gtest.h>

#include "midi/Router.h"
#include "support/Hex.h"

namespace orvane {
namespace {

using test::bytes;
using test::hex;

// Builds a route without rules, so the messages in the expected lists come out byte for byte as
// they went in. A rateLimit of 0 means no limit of its own; such routes are held only by a
// destination budget.
Route limited(std::string from, std::string to, int32_t rateLimit, int32_t priority = 1, bool thin = true) {
    Route r;
    r.from = std::move(from);
    r.to = std::move(to);
    r.rateLimit = rateLimit;
    r.priority = priority;
    r.thin = thin;
    return r;
}

// Records each delivery as destination and bytes, in the order the router makes them. The callback
// holds a pointer to this object, so the Sink must stay in place for as long as the callback may
// be called.
struct Sink {
    std::vector<std::string> got;
    Router::Deliver fn() {
        return [this](const Route&, const std::string& to, const std::vector<uint8_t>& m) {
            got.push_back(to + ": " + hex(m));
        };
    }
};

// EXPECT rather than ASSERT, as the function returns a value. After a refusal the test goes on
// with id 0 unless add() wrote another.
int32_t addOrFail(Router& router, Route r) {
    std::string error;
    int32_t id = 0;
    EXPECT_TRUE(router.add(std::move(r), error, &id)) << error;
    return id;
}

// Sends the same message several times at one instant, so no bucket refills in between. The result
// counts what was delivered at once; held messages are not in it.
int burst(Router& router, const std::string& from, const char* fixture, int count, Sink& sink, uint64_t now) {
    auto m = bytes(fixture);
    int passed = 0;
    for (int i = 0; i < count; ++i) passed += router.input(from, m.data(), m.size(), sink.fn(), now, nullptr);
    return passed;
}

// Capacity is rate × 0.05, but at least 1: a rate of 1000 gives 50, while 10 would give 0.5 and is
// raised to 1. Without that minimum a slow route could never collect a whole token.
TEST(Buckets, HoldFiftyMillisecondsOfMessagesAndAtLeastOne) {
    struct Case {
        double rate;
        double capacity;
    };
    for (Case c : {Case{10, 1}, Case{1, 1}, Case{1000, 50}, Case{100000, 5000}}) {
        Router::Bucket b;
        Router::refill(b, c.rate, 100);
        EXPECT_TRUE(b.started);
        EXPECT_DOUBLE_EQ(b.tokens, c.capacity) << c.rate;
        Router::refill(b, c.rate, 5000);
        EXPECT_DOUBLE_EQ(b.tokens, c.capacity) << "never above capacity";
    }
    Router::Bucket b;
    // The first take starts the bucket full, so 50 tokens become 49. With a reserve of 48.5 the
    // next take would leave 48, so it is refused and must not change the count.
    EXPECT_TRUE(Router::take(b, 1000, 10, 0));
    EXPECT_DOUBLE_EQ(b.tokens, 49);
    EXPECT_FALSE(Router::take(b, 1000, 10, 48.5)) << "a reserve keeps the last tokens back";
    Router::refill(b, 1000, 5);
    EXPECT_DOUBLE_EQ(b.tokens, 49) << "a time before the last refill changes nothing";
    // The bucket was last refilled at 10 ms. Two milliseconds at 1000 a second give 2 tokens. Had
    // the earlier call with time 5 moved the clock back, this would give 7.
    b.tokens = 0;
    Router::refill(b, 1000, 12);
    EXPECT_DOUBLE_EQ(b.tokens, 2);
}

TEST(RateLimit, PassesABurstUpToCapacityThenHolds) {
    Router router;
    Sink sink;
    addOrFail(router, limited("peer:1", "peer:2", 10));
    EXPECT_EQ(burst(router, "peer:1", "90 3C 40", 2, sink, 1000), 1);
    EXPECT_EQ(router.routes[0].held, 1u);
    EXPECT_EQ(router.waiting(), 1u);
    router.due(1099, sink.fn());
    EXPECT_EQ(sink.got.size(), 1u);
    router.due(1100, sink.fn());
    EXPECT_EQ(sink.got.size(), 2u) << "100 ms later one more may go";
    EXPECT_EQ(router.routes[0].passed, 2u);
    EXPECT_EQ(router.counts["peer:2"].msgsOut, 2u);

    Router fast;
    Sink many;
    addOrFail(fast, limited("peer:1", "peer:2", 1000));
    EXPECT_EQ(burst(fast, "peer:1", "C0 01", 51, many, 1000), 50);
    EXPECT_EQ(fast.waiting(), 1u);
}

// Order within a route matters more than speed: a new message must queue behind a held one even if
// a token is free, or a later note could overtake an earlier one. The 200 ms wait saves up no
// second token, as the capacity is 1.
TEST(RateLimit, ARouteThatHoldsHoldsNewMessagesToo) {
    Router router;
    Sink sink;
    addOrFail(router, limited("peer:1", "peer:2", 10));
    burst(router, "peer:1", "90 01 40", 2, sink, 1000);
    // 200 ms later the bucket has a token, but the held message goes first.
    auto m = bytes("90 02 40");
    EXPECT_EQ(router.input("peer:1", m.data(), m.size(), sink.fn(), 1200, nullptr), 0);
    router.due(1200, sink.fn());
    router.due(1300, sink.fn());
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:2: 90 01 40", "peer:2: 90 01 40", "peer:2: 90 02 40"}));
}

TEST(Budgets, LowPriorityKeepsAReserveAndHighIsNeverHeld) {
    Router router;
    Sink sink;
    router.setBudget("peer:9", 1000); // capacity 50, low reserve 10
    int32_t low = addOrFail(router, limited("peer:1", "peer:9", 0, 2));
    int32_t normal = addOrFail(router, limited("peer:2", "peer:9", 0, 1));
    int32_t high = addOrFail(router, limited("peer:3", "peer:9", 5, 0));

    // Low priority must leave 10 tokens, so 40 of the 50 go and 5 messages are held. They share
    // one controller, so each newer one replaces the last: four are thinned and one waits.
    EXPECT_EQ(burst(router, "peer:1", "B0 07 01", 45, sink, 1000), 40) << "low stops at 11 tokens";
    EXPECT_DOUBLE_EQ(router.destBuckets["peer:9"].tokens, 10);
    EXPECT_EQ(burst(router, "peer:2", "C0 01", 12, sink, 1000), 10) << "normal may use the last 10";
    // The bucket is already empty and the route has a limit of 5 a second, yet all 20 go. High
    // priority passes both gates, and its traffic doesn't push the bucket below 0, which would
    // delay the other routes later.
    EXPECT_EQ(burst(router, "peer:3", "90 3C 40", 20, sink, 1000), 20) << "high ignores its own rate limit";
    EXPECT_DOUBLE_EQ(router.destBuckets["peer:9"].tokens, 0) << "and never goes below 0 tokens";
    EXPECT_EQ(router.find(high)->held, 0u);
    EXPECT_EQ(router.find(low)->held, 5u);
    EXPECT_EQ(router.find(low)->thinned, 4u);
    EXPECT_EQ(router.find(normal)->held, 2u);
    // One thinned controller value from the low route plus two program changes from the normal
    // one, which are never merged.
    EXPECT_EQ(router.waiting(), 3u);
}

// Zero means no budget, not a budget that lets nothing through. Both map entries have to go, and
// setting zero for an unknown destination must not create them.
TEST(Budgets, SetBudgetZeroRemovesBudgetAndBucket) {
    Router router;
    Sink sink;
    router.setBudget("peer:9", 0);
    EXPECT_TRUE(router.budgets.empty());
    EXPECT_TRUE(router.destBuckets.empty());

    router.setBudget("peer:9", 20);
    addOrFail(router, limited("peer:1", "peer:9", 0));
    burst(router, "peer:1", "C0 01", 1, sink, 1000);
    router.setBudget("peer:9", 40);
    EXPECT_EQ(router.budgets["peer:9"], 40u);
    EXPECT_EQ(router.destBuckets.count("peer:9"), 1u) << "a new budget keeps the bucket";
    router.setBudget("peer:9", 0);
    EXPECT_TRUE(router.budgets.empty());
    EXPECT_TRUE(router.destBuckets.empty());
    // The budget of 40 a second would have let through only a few at one instant. With budget and
    // bucket gone and no limit on the route, all 100 go.
    EXPECT_EQ(burst(router, "peer:1", "C0 01", 100, sink, 1000), 100);
}

TEST(Thinning, KeepsOnlyTheNewestValuePerKey) {
    Router router;
    Sink sink;
    int32_t id = addOrFail(router, limited("peer:1", "peer:2", 10));
    const char* flood[] = {
        "C0 01", // goes: the bucket's one token
        "E0 00 01", "E0 00 02", "B0 07 01", "E0 00 03", "B0 0A 01", "B1 07 01", "90 3C 40", "C0 02", "E0 00 04",
        "B0 07 02", "A0 3C 01", "A0 3D 01", "A0 3C 02", "D0 10",    "D0 11",    "E0 00 05", "D1 12",
    };
    for (const char* f : flood) {
        auto m = bytes(f);
        router.input("peer:1", m.data(), m.size(), sink.fn(), 1000, nullptr);
    }
    const Route& r = *router.find(id);
    // Held counts arrivals, 18 less the first. Of these 17, 7 were replaced by newer values, which
    // leaves the 10 waiting: two in the queue and eight keys. A key is the status byte, plus the
    // controller or note number for control changes and poly pressure.
    EXPECT_EQ(r.held, 17u);
    EXPECT_EQ(r.thinned, 7u); // four extra pitch bends, one CC 7, one poly note 3C, one pressure ch 1
    const Router::Held& h = router.held[id];
    EXPECT_EQ(h.queue.size(), 2u) << "notes and program changes always queue";
    EXPECT_EQ(router.waiting(), 10u);

    // Queued messages first, then one value per key in the order the keys were first held.
    for (uint64_t t = 1100; t <= 2000; t += 100) router.due(t, sink.fn());
    // Ten releases 100 ms apart give one token each, enough for the ten waiting messages. The note
    // leaves before the pitch bend although bends came first, because the queue is emptied before
    // the thinned values. A replaced value keeps its key's old place, so E0 00 05 still leads the
    // rest.
    EXPECT_EQ(sink.got, (std::vector<std::string>{
                            "peer:2: C0 01",
                            "peer:2: 90 3C 40",
                            "peer:2: C0 02",
                            "peer:2: E0 00 05",
                            "peer:2: B0 07 02",
                            "peer:2: B0 0A 01",
                            "peer:2: B1 07 01",
                            "peer:2: A0 3C 02",
                            "peer:2: A0 3D 01",
                            "peer:2: D0 11",
                            "peer:2: D1 12",
                        }));
    EXPECT_EQ(router.waiting(), 0u);
}

TEST(Thinning, OffQueuesEverythingAndTheQueueIsBounded) {
    Router router;
    Sink sink;
    int32_t id = addOrFail(router, limited("peer:1", "peer:2", 10, 1, false));
    // One message uses the only token and 2048 fill the queue exactly, so nothing has overflowed
    // yet.
    burst(router, "peer:1", "B0 07 01", 1 + 2048, sink, 1000);
    EXPECT_EQ(router.find(id)->overflow, 0u);
    EXPECT_EQ(router.waiting(), 2048u);

    Trace trace;
    auto m = bytes("B0 07 02");
    router.input("peer:1", m.data(), m.size(), sink.fn(), 1000, &trace);
    const Route& r = *router.find(id);
    // The message that finds the queue full is counted as held, overflow and dropped all at once,
    // so held reaches 2049 while only 2048 wait. The loss is also charged to the source, peer:1,
    // not to the destination.
    EXPECT_EQ(r.overflow, 1u);
    EXPECT_EQ(r.dropped, 1u);
    EXPECT_EQ(r.held, 2049u);
    EXPECT_EQ(router.counts["peer:1"].dropped, 1u);
    EXPECT_EQ(router.waiting(), 2048u);
    EXPECT_EQ(trace.steps.back().where, "route #1");
    EXPECT_EQ(trace.steps.back().what, "dropped: the queue behind the rate limit is full");
    EXPECT_EQ(trace.steps.back().state, TraceStep::dropped);
    EXPECT_EQ(trace.dropped, 1);

    Trace queued;
    Router other;
    addOrFail(other, limited("peer:1", "peer:2", 10, 1, true));
    for (const char* f : {"90 01 40", "90 02 40", "B0 07 02"}) {
        auto n = bytes(f);
        // A fresh trace for each message leaves only the last one's steps to check. The first note
        // takes the token and the second is queued; the control change gets the thinned wording
        // even though it is the first of its key.
        queued = Trace();
        other.input("peer:1", n.data(), n.size(), sink.fn(), 1000, &queued);
    }
    EXPECT_EQ(queued.steps.back().what, "held: over the rate (thinned: only the newest value goes on)");
    EXPECT_EQ(queued.waiting, 1);
}

TEST(Release, NormalBeforeLowInRouteOrderOneEachPerPass) {
    Router router;
    Sink sink;
    router.setBudget("peer:9", 100);                      // capacity 5, low needs 2 tokens
    addOrFail(router, limited("peer:1", "peer:9", 0, 2)); // #1 low
    addOrFail(router, limited("peer:2", "peer:9", 0, 1)); // #2 normal
    addOrFail(router, limited("peer:3", "peer:9", 0, 1)); // #3 normal
    burst(router, "peer:3", "C0 00", 5, sink, 1000);      // empties the bucket
    // Every route gets three program changes while the bucket is empty. Program changes aren't
    // thinned, so all nine wait.
    for (const char* f : {"C0 01", "C0 02", "C0 03"}) {
        burst(router, "peer:1", f, 1, sink, 1000);
        burst(router, "peer:2", f, 1, sink, 1000);
        burst(router, "peer:3", f, 1, sink, 1000);
    }
    sink.got.clear();
    // In 50 ms the budget gains 5 tokens. Routes 2 and 3 take turns, one message each per pass, so
    // neither starves the other: 01, 01, 02, 02, then route 2's 03. Nothing is left for the low
    // route.
    router.due(1050, sink.fn()); // 5 tokens again
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:9: C0 01", "peer:9: C0 01", "peer:9: C0 02", "peer:9: C0 02",
                                                  "peer:9: C0 03"}));
    sink.got.clear();
    router.due(1100, sink.fn());
    // Five new tokens: route 3's last message takes one, and the low route sends three, going from
    // 4 tokens to 1. That last token is its reserve.
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:9: C0 03", "peer:9: C0 01", "peer:9: C0 02", "peer:9: C0 03"}))
        << "the last normal message, then low down to its reserve";
    EXPECT_EQ(router.counts["peer:9"].msgsOut, 5u + 9u);
}

TEST(Release, HeldMessagesOfGoneRoutesAreDiscarded) {
    Router router;
    Sink sink;
    int32_t removed = addOrFail(router, limited("peer:1", "peer:2", 10));
    int32_t disabled = addOrFail(router, limited("peer:1", "peer:3", 10));
    int32_t moved = addOrFail(router, limited("peer:1", "peer:4", 10));
    int32_t reruled = addOrFail(router, limited("peer:1", "peer:5", 10));
    // Each of the four routes sends one message and holds two, hence 8 waiting.
    burst(router, "peer:1", "90 01 40", 3, sink, 1000);
    EXPECT_EQ(router.waiting(), 8u);

    std::string error;
    Route change = *router.find(moved);
    change.to = "peer:6";
    EXPECT_TRUE(router.update(moved, change, error));
    EXPECT_EQ(router.waiting(), 6u) << "a new destination discards held messages at once";
    Route rules = *router.find(reruled);
    rules.rules.push_back(Rule());
    EXPECT_TRUE(router.update(reruled, rules, error));
    EXPECT_EQ(router.waiting(), 6u) << "new rules alone keep them";

    // Set directly on the route and not through update(), so nothing is discarded yet. Of the 4
    // messages left after the removal, two belong to this route and two to the one with new rules.
    router.find(disabled)->enabled = false;
    EXPECT_TRUE(router.remove(removed));
    EXPECT_EQ(router.waiting(), 4u) << "a disabled route's messages go at the next release";
    sink.got.clear();
    router.due(2000, sink.fn());
    // A full second has passed, but the capacity of 1 lets just one message go. The disabled
    // route's two are discarded without being counted as dropped, so one message remains.
    EXPECT_EQ(sink.got, std::vector<std::string>{"peer:5: 90 01 40"});
    EXPECT_EQ(router.find(disabled)->dropped, 0u);
    EXPECT_EQ(router.waiting(), 1u);
    EXPECT_TRUE(router.routeBuckets.count(removed) == 0);
}

// Release looks at the priority as it is now, not as it was when the message was held. Time hasn't
// moved since the burst, so the bucket has gained nothing and both messages go on priority alone.
TEST(Release, ARouteRaisedToHighPriorityLetsItsHeldMessagesGo) {
    Router router;
    Sink sink;
    int32_t id = addOrFail(router, limited("peer:1", "peer:2", 10));
    burst(router, "peer:1", "90 01 40", 3, sink, 1000);
    EXPECT_EQ(router.waiting(), 2u);
    router.find(id)->priority = 0;
    router.due(1000, sink.fn());
    EXPECT_EQ(router.waiting(), 0u);
    EXPECT_EQ(sink.got.size(), 3u);
}

// The delay comes first and the rate limit after it. Both messages fall due at 1050, where one
// takes the token and the other is held for another 100 ms. It must still be in waiting(),
// although it has left the delay.
TEST(Release, TimedMessagesPassTheGateWhenTheyFallDue) {
    Router router;
    Sink sink;
    Route r = limited("peer:1", "peer:2", 10);
    Rule delay;
    delay.kind = Rule::Kind::delay;
    delay.amount = 50;
    r.rules.push_back(delay);
    int32_t id = addOrFail(router, r);
    burst(router, "peer:1", "90 01 40", 2, sink, 1000);
    router.due(1050, sink.fn());
    EXPECT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(router.find(id)->held, 1u);
    EXPECT_EQ(router.waiting(), 1u);
    router.due(1150, sink.fn());
    EXPECT_EQ(sink.got.size(), 2u);
}

TEST(Thinning, KeysOfShortAndOddMessages) {
    EXPECT_FALSE(Router::coalescable({}));
    EXPECT_FALSE(Router::coalescable(bytes("90 3C 40")));
    EXPECT_FALSE(Router::coalescable(bytes("3C")));
    // The decision rests on the status byte alone, so a lone B0 counts as a control change. Code
    // that builds the thinning key must therefore allow for a missing controller number.
    for (const char* f : {"A0 3C 10", "B5 07 10", "D0 10", "EF 00 40", "B0"})
        EXPECT_TRUE(Router::coalescable(bytes(f)));

    // A one-byte control change still holds and releases cleanly.
    Router router;
    Sink sink;
    addOrFail(router, limited("peer:1", "peer:2", 10));
    // One goes with the token and the other two share a key, so a single message waits.
    burst(router, "peer:1", "B0", 3, sink, 1000);
    EXPECT_EQ(router.waiting(), 1u);
    router.due(1100, sink.fn());
    EXPECT_EQ(sink.got.back(), "peer:2: B0");
}

} // namespace
} // namespace orvane
