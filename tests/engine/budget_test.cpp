// Destination budgets through the engine: routes to a peer's app-facing port
// that share a budget are held and released by the engine's tick, in order,
// with high priority never held. The engine runs by hand on a stepped clock.
#include "engine_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

class Budgets : public ::testing::Test {
protected:
    Budgets() : engine(config(clock)) {
        tapped.attach(engine);
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        destination = "port:" + std::to_string(internals(engine).newPeer(false)->id);
    }
    int32_t route(const std::string& from, int priority) {
        Route r;
        r.from = from;
        r.to = destination;
        r.priority = priority;
        std::string error;
        int32_t id = 0;
        EXPECT_TRUE(engine.addRoute(r, error, &id)) << error;
        return id;
    }
    void play(const std::string& side, uint8_t first, int count) {
        for (int i = 0; i < count; ++i) {
            const Bytes note{0x90, static_cast<uint8_t>(first + i), 100};
            engine.fromDevice(side, note.data(), note.size());
        }
    }
    static EngineConfig config(std::shared_ptr<SteppedClock> clock) {
        auto c = quietConfig("Here", 5008);
        c.clock = std::move(clock);
        return c;
    }
    void tick(uint64_t ms) {
        clock->advance(ms * 1000);
        engine.tick();
    }
    std::vector<uint8_t> notesArrived() {
        std::vector<uint8_t> out;
        for (const auto& m : tapped.copy()) out.push_back(m[1]);
        return out;
    }

    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    Engine engine;
    Tapped tapped;
    std::string destination;
};

TEST_F(Budgets, ABudgetHoldsWhatIsOverItAndTheTickReleasesItInOrder) {
    route("midiin:Keys", 1);
    engine.setBudget(destination, 20); // one token: one message at once, then one every 50 ms
    play("in:Keys", 60, 5);
    EXPECT_EQ(notesArrived(), std::vector<uint8_t>{60});
    EXPECT_EQ(engine.routerWaiting(), 4u);
    tick(49);
    EXPECT_EQ(notesArrived().size(), 1u);
    tick(1);
    EXPECT_EQ(notesArrived(), (std::vector<uint8_t>{60, 61}));
    tick(150); // a one-token bucket lets one more go, however long the wait
    EXPECT_EQ(notesArrived(), (std::vector<uint8_t>{60, 61, 62}));
    tick(50);
    tick(50);
    EXPECT_EQ(notesArrived(), (std::vector<uint8_t>{60, 61, 62, 63, 64}));
    EXPECT_EQ(engine.routerWaiting(), 0u);
}

TEST_F(Budgets, HighPriorityIsNeverHeldAndLowPriorityLeavesTheReserveToNormalRoutes) {
    route("midiin:Cue", 0);
    route("midiin:Keys", 1);
    route("midiin:Pads", 2);
    engine.setBudget(destination, 200); // ten tokens; low routes keep their hands off the last three
    play("in:Cue", 0, 12);
    EXPECT_EQ(tapped.size(), 12u) << "high priority goes at once, budget or not";
    EXPECT_EQ(engine.routerWaiting(), 0u);

    tick(50); // the bucket fills again
    const size_t before = tapped.size();
    play("in:Pads", 40, 10);
    const size_t low = tapped.size() - before;
    play("in:Keys", 60, 10);
    const size_t normal = tapped.size() - before - low;
    EXPECT_EQ(low, 8u) << "a low route stops while 1 + 20 % of the bucket is left";
    EXPECT_EQ(normal, 2u) << "a normal route may use that reserve at once";
    EXPECT_EQ(engine.routerWaiting(), 10u);
    tick(50); // ten more tokens: the normal route's eight go, the low one keeps off the reserve
    EXPECT_EQ(tapped.size(), before + 18u);
    tick(50);
    EXPECT_EQ(tapped.size(), before + 20u);
    EXPECT_EQ(engine.routerWaiting(), 0u);
}

TEST_F(Budgets, BudgetsAreListedUntilSetToZero) {
    engine.setBudget("midiout:Synth", 500);
    engine.setBudget(destination, 100);
    EXPECT_EQ(engine.budgets(), (std::map<std::string, uint32_t>{{"midiout:Synth", 500}, {destination, 100}}));
    engine.setBudget("midiout:Synth", 0);
    engine.setBudget("midiout:Nothing", 0);
    EXPECT_EQ(engine.budgets(), (std::map<std::string, uint32_t>{{destination, 100}}));
}

TEST_F(Budgets, ClockTicksAreCountedSinceTheLastStart) {
    const Bytes tick{0xF8}, start{0xFA};
    for (int i = 0; i < 3; ++i) engine.fromDevice("in:Clock", tick.data(), tick.size());
    EXPECT_EQ(engine.clockTicks(), 3u);
    engine.fromDevice("in:Clock", start.data(), start.size());
    engine.fromDevice("in:Clock", tick.data(), tick.size());
    EXPECT_EQ(engine.clockTicks(), 1u);
}

} // namespace
} // namespace orvane::test
