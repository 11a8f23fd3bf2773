// Destination budgets through the engine: routes to a peer's app-facing port
// that share a budget are held and released by the engine's tick, in order,
// with high priority never held. The engine runs by hand; the clock is real,
// so the checks wait for releases instead of timing them, and what passes at
// once is bounded by what the bucket can have earned meanwhile (a loaded
// machine may hold the test up between two messages).
#include "engine_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

class Budgets : public ::testing::Test {
protected:
    Budgets() : engine(quietConfig("Here", 5008)) {
        tapped.attach(engine);
        std::lock_guard<std::recursive_mutex> hold(engine.lock());
        destination = "port:" + std::to_string(engine.newPeer(false)->id);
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
    // Whole tokens a bucket of this rate can have earned since then (the
    // engine's clock counts in milliseconds).
    static size_t earnedSince(std::chrono::steady_clock::time_point since, uint32_t perSecond) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
        return static_cast<size_t>((ms + 2) * perSecond / 1000);
    }
    std::vector<uint8_t> notesArrived() {
        std::vector<uint8_t> out;
        for (const auto& m : tapped.copy()) out.push_back(m[1]);
        return out;
    }

    Engine engine;
    Tapped tapped;
    std::string destination;
};

TEST_F(Budgets, a_budget_holds_what_is_over_it_and_the_tick_releases_it_in_order) {
    route("midiin:Keys", 1);
    const auto since = std::chrono::steady_clock::now();
    engine.setBudget(destination, 20); // one token: one message at once, then one every 50 ms
    play("in:Keys", 60, 5);
    const std::vector<uint8_t> all{60, 61, 62, 63, 64};
    const auto first = notesArrived();
    ASSERT_GE(first.size(), 1u);
    ASSERT_LE(first.size(), std::min<size_t>(1 + earnedSince(since, 20), all.size())); // 1 unless held up
    EXPECT_EQ(first, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first.size())));
    EXPECT_EQ(engine.routerWaiting(), all.size() - first.size());
    ASSERT_TRUE(waitFor([&] {
        engine.tick();
        return engine.routerWaiting() == 0;
    }));
    EXPECT_EQ(notesArrived(), all);
}

TEST_F(Budgets, high_priority_is_never_held_and_low_priority_leaves_the_reserve_to_normal_routes) {
    route("midiin:Cue", 0);
    route("midiin:Keys", 1);
    route("midiin:Pads", 2);
    engine.setBudget(destination, 200); // ten tokens; low routes keep their hands off the last three
    play("in:Cue", 0, 12);
    EXPECT_EQ(tapped.size(), 12u) << "high priority goes at once, budget or not";
    EXPECT_EQ(engine.routerWaiting(), 0u);

    std::this_thread::sleep_for(std::chrono::milliseconds(80)); // the bucket fills again
    const size_t before = tapped.size();
    const auto since = std::chrono::steady_clock::now();
    play("in:Pads", 40, 10);
    const size_t low = tapped.size() - before;
    play("in:Keys", 60, 10);
    const size_t normal = tapped.size() - before - low;
    const size_t earned = earnedSince(since, 200); // 0 unless held up
    EXPECT_LE(low, 8 + earned) << "a low route stops while 1 + 20 % of the bucket is left";
    EXPECT_GE(normal, 1u) << "a normal route may use that reserve at once";
    EXPECT_LE(low + normal, 10 + earned);
    EXPECT_EQ(engine.routerWaiting(), 20 - low - normal);
    ASSERT_TRUE(waitFor([&] {
        engine.tick();
        return engine.routerWaiting() == 0;
    }));
    EXPECT_EQ(tapped.size(), before + 20u);
}

TEST_F(Budgets, budgets_are_listed_until_set_to_zero) {
    engine.setBudget("midiout:Synth", 500);
    engine.setBudget(destination, 100);
    EXPECT_EQ(engine.budgets(), (std::map<std::string, uint32_t>{{"midiout:Synth", 500}, {destination, 100}}));
    engine.setBudget("midiout:Synth", 0);
    engine.setBudget("midiout:Nothing", 0);
    EXPECT_EQ(engine.budgets(), (std::map<std::string, uint32_t>{{destination, 100}}));
}

TEST_F(Budgets, clock_ticks_are_counted_since_the_last_start) {
    const Bytes tick{0xF8}, start{0xFA};
    for (int i = 0; i < 3; ++i) engine.fromDevice("in:Clock", tick.data(), tick.size());
    EXPECT_EQ(engine.clockTicks(), 3u);
    engine.fromDevice("in:Clock", start.data(), start.size());
    engine.fromDevice("in:Clock", tick.data(), tick.size());
    EXPECT_EQ(engine.clockTicks(), 1u);
}

} // namespace
} // namespace orvane::test
