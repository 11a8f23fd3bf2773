// Traced and test runs of a message through the engine's routes, following
// live input, and the fifty kept traces. The engine is driven by hand: input
// comes from a MIDI device side, and what reaches a peer's app-facing port
// arrives at the test tap.
#include "engine_support.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs messages through an engine that is never started here, so a call has done its routing by
// the time it returns and the tests check without waiting. The fixture makes one peer and points
// every route at that peer's port, where the tap collects whatever is really sent. Tests push
// input in through traceMessage, testRoute or fromDevice, then compare three records: the steps of
// the returned trace, the bytes at the tap, and the traces the engine kept. Trace ids rise, and
// traces(id) lists only kept traces with a higher id, so an id taken earlier serves as a bookmark.
class Traces : public ::testing::Test {
protected:
    Traces() : engine(quietConfig("Here", 5008)) {
        tapped.attach(engine);
        // The peer is made through the engine's internals rather than its public calls, so the
        // engine lock is held for it.
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        peerId = internals(engine).newPeer(false)->id;
        internals(engine).byId(peerId)->name = "Studio";
    }
    // Adds a route to the fixture's peer and returns the id the engine gave it. A refused route
    // fails the test but does not stop it.
    int32_t route(const std::string& from, bool enabled = true, std::vector<Rule> rules = {}) {
        Route r;
        r.from = from;
        r.to = "port:" + std::to_string(peerId);
        r.enabled = enabled;
        r.rules = std::move(rules);
        std::string error;
        int32_t id = 0;
        EXPECT_TRUE(engine.addRoute(r, error, &id)) << error;
        return id;
    }
    static std::vector<std::string> texts(const Trace& trace) {
        std::vector<std::string> out;
        for (const auto& step : trace.steps) out.push_back(step.what);
        return out;
    }
    // The route's count of passed messages. An unknown id also gives 0, so a zero does not prove
    // that the route exists.
    uint64_t passed(int32_t id) {
        for (const auto& r : engine.routes())
            if (r.id == id) return r.passed;
        return 0;
    }

    Engine engine;
    Tapped tapped;
    int peerId = 0;
    const Bytes note{0x90, 60, 100};
};

TEST_F(Traces, ADryRunTracesEveryEnabledRouteOfTheSourceAndSendsNothing) {
    Rule transpose;
    transpose.kind = Rule::Kind::transpose;
    transpose.amount = 12;
    const int32_t first = route("midiin:Keys", true, {transpose});
    route("midiin:Keys", false);
    const int32_t third = route("midiin:Keys");
    route("midiin:Pads");

    // The last argument chooses between a dry run (false) and a real send (true).
    const Trace trace = engine.traceMessage("midiin:Keys", note.data(), note.size(), false);
    EXPECT_EQ(trace.from, "midiin:Keys");
    EXPECT_EQ(trace.in, note);
    const auto steps = texts(trace);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "test from midiin:Keys (nothing is sent)");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "test message into route #" + std::to_string(first)), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "test message into route #" + std::to_string(third)), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "test only: not sent"), 2);
    // The disabled route was added second in a fresh engine, hence the search for #2.
    EXPECT_EQ(
        std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.find("route #2") != s.npos; }), 0)
        << "the disabled route is left out";
    EXPECT_EQ(trace.delivered, 0);
    EXPECT_EQ(tapped.size(), 0u);
    EXPECT_EQ(passed(first), 0u);

    // Asking from one below the trace's own id must return that trace alone.
    const auto kept = engine.traces(trace.id - 1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].steps.size(), trace.steps.size());
}

TEST_F(Traces, ADryRunFromASourceWithoutRoutesSaysSoAndAnEmptyMessageIsNotKept) {
    const Trace none = engine.traceMessage("midiin:Nothing", note.data(), note.size(), false);
    ASSERT_FALSE(none.steps.empty());
    EXPECT_EQ(none.steps.back().what, "no route from midiin:Nothing");
    EXPECT_EQ(none.steps.back().state, TraceStep::dropped);

    // Even with sending asked for, an empty message gets only an id and a time. It is missing from
    // the kept traces although its id is newer than the one asked from.
    const Trace empty = engine.traceMessage("midiin:Keys", note.data(), 0, true);
    EXPECT_GT(empty.id, none.id);
    EXPECT_NE(empty.t, 0u);
    EXPECT_TRUE(empty.steps.empty());
    EXPECT_TRUE(empty.from.empty());
    EXPECT_TRUE(engine.traces(none.id).empty());
}

TEST_F(Traces, ATracedSendRoutesForRealAndRecordsTheDelivery) {
    const int32_t id = route("midiin:Keys");
    const Trace trace = engine.traceMessage("midiin:Keys", note.data(), note.size(), true);
    EXPECT_EQ(tapped.copy(), std::vector<Bytes>{note});
    EXPECT_EQ(passed(id), 1u);
    EXPECT_EQ(trace.steps.back().where, "out") << "the engine added where the message went";
}

TEST_F(Traces, ARouteTestNamesItsErrorsAndRunsDryOrForReal) {
    const int32_t id = route("midiin:Keys");
    Trace trace;
    std::string error;
    const struct {
        int32_t route;
        Bytes message;
        const char* error;
    } refused[] = {
        {99, note, "No such route."},
        {id, {0x3C, 100}, "That is not a MIDI message."},
        {id, {}, "That is not a MIDI message."},
    };
    for (const auto& c : refused) {
        // The last two rows expect the same text, so a leftover error would hide a missing one.
        error.clear();
        EXPECT_FALSE(engine.testRoute(c.route, c.message.data(), c.message.size(), false, trace, error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(engine.traces(0).empty()) << "a refused test keeps no trace";

    ASSERT_TRUE(engine.testRoute(id, note.data(), note.size(), false, trace, error));
    EXPECT_EQ(texts(trace).back(), "test only: not sent");
    EXPECT_EQ(tapped.size(), 0u);
    ASSERT_TRUE(engine.testRoute(id, note.data(), note.size(), true, trace, error));
    EXPECT_EQ(tapped.size(), 1u);
    EXPECT_EQ(trace.steps.back().where, "out");
    // One dry and one real run: both are kept, though only the real one reached the tap.
    EXPECT_EQ(engine.traces(0).size(), 2u);
}

TEST_F(Traces, FollowTracesTheNextMatchingLiveMessagesAtMostFifty) {
    route("midiin:Keys");
    const Bytes cc{0xB0, 7, 100};
    Match notes;
    // Takes the type from the note, so the control change below does not match.
    notes.types = Match::typeOf(note.data(), note.size());
    engine.follow("midiin:Keys", notes, 2);
    engine.fromDevice("in:Pads", note.data(), note.size()); // another source
    engine.fromDevice("in:Keys", cc.data(), cc.size());     // does not match
    for (int i = 0; i < 3; ++i) engine.fromDevice("in:Keys", note.data(), note.size());
    EXPECT_EQ(engine.traces(0).size(), 2u);
    // One control change and three notes arrive; Pads has no route. The third note is past the two
    // armed traces but is still delivered.
    EXPECT_EQ(tapped.size(), 4u) << "followed messages are routed as ever";

    // A dry run whose id marks the start: the 50 followed messages take before + 1 to before + 50
    // and push out all older traces.
    const uint64_t before = engine.traceMessage("midiin:Keys", cc.data(), cc.size(), false).id;
    engine.follow("", Match{}, 80);
    for (int i = 0; i < 60; ++i) engine.fromDevice("in:Keys", cc.data(), cc.size());
    auto kept = engine.traces(0);
    EXPECT_EQ(kept.size(), 50u) << "at most 50 are kept";
    EXPECT_EQ(kept.back().id, before + 50) << "80 arms 50: the last ten messages are not traced";
    const uint64_t oldest = kept.front().id;
    EXPECT_EQ(engine.traces(oldest - 1).size(), 50u) << "an id before the oldest kept lists them all";

    engine.follow("", Match{}, 3);
    engine.follow("", Match{}, -1);
    engine.fromDevice("in:Keys", cc.data(), cc.size());
    EXPECT_EQ(engine.traces(kept.back().id).size(), 0u) << "-1 turns following off";
}

// No route is added: traces that end without one are kept too. With 51 made, ids first + 1 to last
// remain.
TEST_F(Traces, TheFiftyFirstKeptTracePushesOutTheFirst) {
    uint64_t first = 0, last = 0;
    for (int i = 0; i < 51; ++i) {
        last = engine.traceMessage("midiin:Keys", note.data(), note.size(), false).id;
        if (i == 0) first = last;
    }
    const auto kept = engine.traces(0);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front().id, first + 1);
    EXPECT_EQ(kept.back().id, last);
}

} // namespace
} // namespace orvane::test
