// Per-peer settings: each setter clamps its value as the engine front relies
// on, leaves what it is told to leave, and ignores unknown peers.
#include "engine_support.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

// Checks the per-peer setters by calling them on an engine and then reading the peer's fields
// directly. The constructor adds one peer under the engine's lock and keeps a plain pointer to it,
// which owns nothing and is good only while the engine holds that peer. GoogleTest builds a new
// fixture for every test, so a setting changed in one test does not reach the next. The clamping
// table makes its own engine for each case instead of using the shared one.
class PeerSettings : public ::testing::Test {
protected:
    PeerSettings() : engine(quietConfig("Here", 5008)) {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        peer = internals(engine).newPeer(true).get();
    }
    Engine engine;
    Engine::Peer* peer = nullptr;
};

TEST_F(PeerSettings, ANewPeerStartsWithTheEnginesTimeOutAndTheBuiltInValues) {
    EXPECT_EQ(peer->jitterMs, 0);
    EXPECT_FALSE(peer->jitterAll);
    EXPECT_FALSE(peer->clockRegen);
    EXPECT_EQ(peer->deadAfterMs, 4000);
    EXPECT_EQ(peer->holdS, 0);
    EXPECT_EQ(peer->redundancy, 1);
    EXPECT_EQ(peer->copyGapUs, 1000u);
    EXPECT_TRUE(peer->reliablePcSysex);
    // The time-out comes from the engine's config: 9000 here shows up in the new peer, so the 4000
    // above is not a constant of the peer.
    auto config = quietConfig("There", 5008);
    config.deadAfterMs = 9000;
    Engine other(config);
    std::lock_guard<std::recursive_mutex> hold(internals(other).lock());
    EXPECT_EQ(internals(other).newPeer(false)->deadAfterMs, 9000);
}

TEST_F(PeerSettings, ValuesAreClampedAndOutOfRangeRequestsLeaveTheSetting) {
    struct Case {
        const char* what;
        std::function<void(Engine&, int)> set;
        std::function<std::string(const Engine::Peer&)> read;
        const char* expected;
    };
    // Each reader prints a setter's two values together, so a case that changes one also proves
    // what happened to the other.
    auto timeouts = [](const Engine::Peer& p) {
        return std::to_string(p.deadAfterMs) + " ms, hold " + std::to_string(p.holdS) + " s";
    };
    auto copies = [](const Engine::Peer& p) {
        return std::to_string(p.redundancy) + " copies " + std::to_string(p.copyGapUs) + " us apart";
    };
    auto jitter = [](const Engine::Peer& p) {
        return std::to_string(p.jitterMs) + (p.jitterAll ? " ms, all" : " ms, timing");
    };
    // Limits at work: jitter stays within 0 to 200 ms, a time-out of 1000 rises to 1500 and 500000
    // drops to 120000, and hold stops at 604800 s, which is seven days. Zero or less keeps the
    // time-out and the copy gap, but 0 copies becomes 1. The gap is given in ms and stored in us,
    // so 20 reads back as 20000 and 250 is cut to 100000.
    const Case cases[] = {
        {"jitter 500", [](Engine& e, int id) { e.setJitter(id, 500, true); }, jitter, "200 ms, all"},
        {"jitter -5", [](Engine& e, int id) { e.setJitter(id, -5, false); }, jitter, "0 ms, timing"},
        {"jitter 35", [](Engine& e, int id) { e.setJitter(id, 35, false); }, jitter, "35 ms, timing"},
        {"time-out 1000, hold kept", [](Engine& e, int id) { e.setTimeouts(id, 1000, -1); }, timeouts,
         "1500 ms, hold 0 s"},
        {"time-out kept, hold 700000", [](Engine& e, int id) { e.setTimeouts(id, 0, 700000); }, timeouts,
         "4000 ms, hold 604800 s"},
        {"time-out 500000, hold 600", [](Engine& e, int id) { e.setTimeouts(id, 500000, 600); }, timeouts,
         "120000 ms, hold 600 s"},
        {"time-out -3 kept, hold 0", [](Engine& e, int id) { e.setTimeouts(id, -3, 0); }, timeouts,
         "4000 ms, hold 0 s"},
        {"redundancy 0, gap kept", [](Engine& e, int id) { e.setRedundancy(id, 0, 0); }, copies,
         "1 copies 1000 us apart"},
        {"redundancy 9, gap 250", [](Engine& e, int id) { e.setRedundancy(id, 9, 250); }, copies,
         "3 copies 100000 us apart"},
        {"redundancy 2, gap 20", [](Engine& e, int id) { e.setRedundancy(id, 2, 20); }, copies,
         "2 copies 20000 us apart"},
        {"redundancy 3, gap -1 kept", [](Engine& e, int id) { e.setRedundancy(id, 3, -1); }, copies,
         "3 copies 1000 us apart"},
    };
    for (const auto& c : cases) {
        // A new engine per case makes every kept value the built-in one, whatever the case before
        // it set.
        Engine fresh(quietConfig("Fresh", 5008));
        int id = 0;
        {
            // The lock covers only making the peer; the id is carried out of the block and the
            // peer is looked up again after the setter has run.
            std::lock_guard<std::recursive_mutex> hold(internals(fresh).lock());
            id = internals(fresh).newPeer(true)->id;
        }
        c.set(fresh, id);
        std::lock_guard<std::recursive_mutex> hold(internals(fresh).lock());
        EXPECT_EQ(c.read(*internals(fresh).byId(id)), c.expected) << c.what;
    }
}

TEST_F(PeerSettings, KeepOnReleasesAPeerClosedHereAndKeepOffLeavesItClosed) {
    engine.disconnect(peer->id, false);
    ASSERT_TRUE(peer->heldClosed);
    engine.setKeep(peer->id, true);
    EXPECT_TRUE(peer->keep);
    EXPECT_FALSE(peer->heldClosed);
    // Closed a second time because turning keep on has just cleared heldClosed.
    engine.disconnect(peer->id, false);
    engine.setKeep(peer->id, false);
    EXPECT_FALSE(peer->keep);
    EXPECT_TRUE(peer->heldClosed);
}

TEST_F(PeerSettings, ClockRegenerationEitherWayStartsTheClockFollowerOver) {
    for (bool on : {true, false}) {
        // 60,000,000 us / (120 beats x 24 clocks) = 20833 us. Set on both passes, since the pass
        // before has reset it.
        peer->clock.clock.period = 20833; // 120 bpm measured
        peer->clock.clock.locked = true;
        engine.setClockRegen(peer->id, on);
        EXPECT_EQ(peer->clockRegen, on);
        EXPECT_EQ(peer->clock.clock.period, 0);
        EXPECT_FALSE(peer->clock.clock.locked);
    }
}

TEST_F(PeerSettings, FiltersAndTheReliableLaneChoiceAreStoredAndUnknownPeersChangeNothing) {
    Filters filters;
    filters.clock = true;
    filters.channels = 0x0001;
    std::string error = "untouched";
    EXPECT_TRUE(engine.setFilters(peer->id, filters, &error));
    EXPECT_TRUE(peer->filters.clock);
    EXPECT_EQ(peer->filters.channels, 0x0001);
    EXPECT_EQ(error, "untouched");
    engine.setReliablePcSysex(peer->id, false);
    EXPECT_FALSE(peer->reliablePcSysex);

    // The engine has a single peer, so this id matches none.
    const int nobody = peer->id + 100;
    // An unknown peer is not reported as a failure: the result is still true.
    EXPECT_TRUE(engine.setFilters(nobody, Filters{}, &error));
    // The values sent from here on differ from what the real peer holds, for example 50 against 0
    // and 2000 against 4000, so one landing on the wrong peer would show below.
    engine.setJitter(nobody, 50, true);
    engine.setTimeouts(nobody, 2000, 5);
    engine.setRedundancy(nobody, 3, 10);
    engine.setKeep(nobody, true);
    engine.setClockRegen(nobody, true);
    engine.setReliablePcSysex(nobody, true);
    EXPECT_EQ(peer->filters.channels, 0x0001);
    EXPECT_EQ(peer->jitterMs, 0);
    EXPECT_EQ(peer->deadAfterMs, 4000);
    EXPECT_EQ(peer->redundancy, 1);
    EXPECT_FALSE(peer->reliablePcSysex);
}

} // namespace
} // namespace orvane::test
