// The route table: adding and changing routes, routing input, counts, the
// feedback guard, delayed and quantised messages, and traces.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "midi/Router.h"
#include "support/Hex.h"

namespace orvane {
namespace {

using test::bytes;
using test::hex;
using Kind = Rule::Kind;

// Both names and the rules are taken by value and moved in, so a temporary costs no copy. Fields
// not set here, such as enabled, automatic and feedbackLimit, keep the defaults of Route, and
// several tests rely on those defaults.
Route routerRoute(std::string from, std::string to, std::vector<Rule> rules = {}) {
    Route r;
    r.from = std::move(from);
    r.to = std::move(to);
    r.rules = std::move(rules);
    return r;
}

// What amount means depends on the kind: semitones for transpose, milliseconds for delay, clock
// ticks for quantise. The match part keeps its defaults, and a test that needs another match sets
// it on the returned rule.
Rule routerRule(Kind kind, int32_t amount = 0) {
    Rule r;
    r.kind = kind;
    r.amount = amount;
    return r;
}

// Records every hand-over as "destination: bytes".
struct RouterSink {
    // One line per delivery, in the order the deliveries happened, so a comparison with a whole
    // list checks order and number as well as content.
    std::vector<std::string> got;
    // The callback holds a pointer to this sink, so the sink must stay where it is for as long as
    // the callback may run. It stores text rather than the route or message, since those arrive as
    // references.
    Router::Deliver fn() {
        return [this](const Route&, const std::string& to, const std::vector<uint8_t>& m) {
            got.push_back(to + ": " + hex(m));
        };
    }
};

// EXPECT is used because the ASSERT macros of GoogleTest cannot stand in a function that returns a
// value. After a failed add the test therefore runs on, with id still 0 unless add wrote to it.
int32_t routerAddOrFail(Router& router, Route r) {
    std::string error;
    int32_t id = 0;
    EXPECT_TRUE(router.add(std::move(r), error, &id)) << error;
    return id;
}

// Feeds one message, written as hex text, through Router::input and returns its result: the number
// of deliveries made during the call, so a message put off by a delay or quantise adds nothing. A
// now of 0 means that no time is known, which turns off delays, the feedback guard and the
// counting of clock ticks.
int send(Router& router, const std::string& from, const char* fixture, RouterSink& sink, uint64_t now,
         Trace* trace = nullptr) {
    // These bytes are gone when the function returns, so whatever the router keeps waiting has to
    // be its own copy.
    auto m = bytes(fixture);
    return router.input(from, m.data(), m.size(), sink.fn(), now, trace);
}

TEST(RouterTable, AddChecksNumbersAndResetsCounters) {
    Router router;
    std::string error;
    Route noDestination = routerRoute("peer:1", "", {routerRule(Kind::quantise, 0)});
    EXPECT_FALSE(router.add(noDestination, error));
    EXPECT_EQ(error, "A route needs a source and a destination.");
    EXPECT_FALSE(router.add(routerRoute("peer:1", "peer:1"), error));
    EXPECT_EQ(error, "That route would send MIDI straight back where it came from (a loop).");

    Route counted = routerRoute("peer:1", "peer:2");
    // All six counters start at a value other than 0; if add carried them over, the sum below
    // would be 54 instead of 0.
    counted.passed = counted.dropped = counted.thinned = counted.held = counted.overflow = counted.delayed = 9;
    counted.automatic = true;
    counted.feedbackLimit = 17;
    EXPECT_EQ(routerAddOrFail(router, counted), 1) << "a failed add uses up no id";
    // This reference points into the table and is last read before the next add, because a growing
    // table may move its elements.
    const Route& first = router.routes[0];
    EXPECT_EQ(first.passed + first.dropped + first.thinned + first.held + first.overflow + first.delayed, 0u);
    EXPECT_TRUE(first.automatic);
    EXPECT_EQ(first.feedbackLimit, 17);

    EXPECT_EQ(routerAddOrFail(router, routerRoute("peer:1", "peer:3")), 2);
    EXPECT_TRUE(router.remove(2));
    EXPECT_FALSE(router.remove(2));
    // Id 2 was given out and removed again, so the next id is 3 although just one route is left in
    // the table.
    EXPECT_EQ(routerAddOrFail(router, routerRoute("peer:1", "peer:3")), 3) << "ids are never reused";
    EXPECT_TRUE(router.add(routerRoute("a:1", "b:1"), error)) << "the id out is optional";
    EXPECT_EQ(router.routes.back().id, 4);
}

TEST(RouterTable, UpdateKeepsIdentityAndCounters) {
    Router router;
    RouterSink sink;
    Route original = routerRoute("peer:1", "peer:2");
    original.automatic = true;
    int32_t id = routerAddOrFail(router, original);
    // Gives the route a passed count of 1, which the update further down has to preserve.
    send(router, "peer:1", "90 3C 40", sink, 0);
    std::string error;

    EXPECT_FALSE(router.update(42, routerRoute("peer:1", "peer:2"), error));
    EXPECT_EQ(error, "No such route.");

    // Both ends are empty as well, yet the error is about the delay: 9000 lies above the upper
    // limit of 5000.
    Route bad = routerRoute("", "", {routerRule(Kind::delay, 9000)});
    EXPECT_FALSE(router.update(id, bad, error));
    EXPECT_EQ(error, "A delay is 0-5000 ms.");
    EXPECT_TRUE(router.find(id)->rules.empty()) << "a failed update changes nothing";

    // Mixes what update takes over (destination, rules, enabled) with what it must ignore:
    // automatic and the counters stay as the table has them, so the passed value of 1000 has no
    // effect.
    Route change = routerRoute("", "peer:5", {routerRule(Kind::passThrough)});
    change.automatic = false;
    change.enabled = false;
    change.passed = 1000;
    EXPECT_TRUE(router.update(id, change, error)) << error;
    const Route* r = router.find(id);
    EXPECT_EQ(r->from, "peer:1") << "an empty source keeps the old one";
    EXPECT_EQ(r->to, "peer:5");
    EXPECT_EQ(r->id, id);
    EXPECT_TRUE(r->automatic);
    EXPECT_FALSE(r->enabled);
    EXPECT_EQ(r->passed, 1u);
    EXPECT_EQ(r->rules.size(), 1u);
    EXPECT_EQ(router.routes.size(), 1u);
}

TEST(RouterTable, RemoveEndpointAndFindAuto) {
    Router router;
    Route automatic = routerRoute("peer:1", "port:1");
    automatic.automatic = true;
    // This route has the same ends as the automatic one and stands before it. A findAuto that
    // compared the ends alone would return id 1 instead of autoId.
    routerAddOrFail(router, routerRoute("peer:1", "port:1"));
    int32_t autoId = routerAddOrFail(router, automatic);
    routerAddOrFail(router, routerRoute("port:1", "peer:1"));
    routerAddOrFail(router, routerRoute("osc:desk", "peer:2"));
    routerAddOrFail(router, routerRoute("peer:2", "osc:desk"));
    routerAddOrFail(router, routerRoute("peer:2", "osc:desk2"));

    EXPECT_EQ(router.findAuto("peer:1", "port:1"), autoId);
    // A route from port:1 to peer:1 does exist, but it was not added as automatic. The answer 0
    // means none found and cannot be mistaken for a route, as ids start at 1.
    EXPECT_EQ(router.findAuto("port:1", "peer:1"), 0);

    // Takes out the routes that have the endpoint at either end, here one as source and one as
    // destination, so 6 routes become 4. The names are compared whole, which is why osc:desk2
    // stays.
    router.removeEndpoint("osc:desk");
    ASSERT_EQ(router.routes.size(), 4u);
    EXPECT_EQ(router.routes[3].to, "osc:desk2");
    EXPECT_EQ(router.routes[2].from, "port:1") << "the others keep their order";
    router.removeEndpoint("nothing:here");
    EXPECT_EQ(router.routes.size(), 4u);
}

TEST(RouterInput, EachRouteGetsItsOwnCopyAndCountsAreKept) {
    Router router;
    RouterSink sink;
    // The transposing route comes first on purpose: 3C + 5 gives 41 for peer:2, and peer:3 must
    // still get 3C. Rules that worked on a shared buffer would pass the change on to the next
    // route.
    routerAddOrFail(router, routerRoute("peer:1", "peer:2", {routerRule(Kind::transpose, 5)}));
    routerAddOrFail(router, routerRoute("peer:1", "peer:3"));
    routerAddOrFail(router, routerRoute("peer:9", "peer:4"));
    Route off = routerRoute("peer:1", "peer:4");
    off.enabled = false;
    routerAddOrFail(router, off);
    routerAddOrFail(router, routerRoute("peer:1", "peer:5", {routerRule(Kind::block)}));

    // Of the five routes two deliver; the others have another source, are disabled, or block the
    // message.
    EXPECT_EQ(send(router, "peer:1", "90 3C 40", sink, 0), 2);
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:2: 90 41 40", "peer:3: 90 3C 40"}));

    const EndpointCount& in = router.counts["peer:1"];
    EXPECT_EQ(in.msgsIn, 1u);
    EXPECT_EQ(in.bytesIn, 3u);
    // A message dropped by a rule is charged to its source endpoint as well as to the route that
    // dropped it.
    EXPECT_EQ(in.dropped, 1u);
    EXPECT_EQ(router.counts["peer:2"].msgsOut, 1u);
    EXPECT_EQ(router.counts["peer:2"].bytesOut, 3u);
    EXPECT_EQ(router.routes[0].passed, 1u);
    EXPECT_EQ(router.routes[4].dropped, 1u);
    // Asks with count because the index operator of a standard map would create the missing entry.
    // Neither route to peer:4 delivered: one is disabled and the other listens to peer:9.
    EXPECT_EQ(router.counts.count("peer:4"), 0u) << "a disabled route counts nothing";

    EXPECT_EQ(router.input("peer:1", nullptr, 0, sink.fn(), 0, nullptr), 0);
    auto m = bytes("90");
    // The pointer is valid here and the length alone is 0, so it is the length that makes a
    // message empty.
    EXPECT_EQ(router.input("peer:1", m.data(), 0, sink.fn(), 0, nullptr), 0);
    EXPECT_EQ(router.counts["peer:1"].msgsIn, 1u) << "an empty message is not counted";
}

// The table remembers where its counts are; a copy or a move must count in
// its own, also once the table it came from is gone (run under ASan).
TEST(RouterInput, ACopiedOrMovedTableCountsOnlyInItselfAlsoOnceTheOriginalIsGone) {
    // One way to make a second table from a first. The parameter is a plain reference, not a const
    // one, so that the moving cases can move from it.
    struct Case {
        const char* how;
        std::function<std::unique_ptr<Router>(Router&)> make;
    };
    // A table that has routed already, and so knows its own counts.
    auto used = [] {
        // The peer:5 and peer:6 entries mark the state that an assignment has to replace
        // completely; the last check of the loop looks for leftovers of them.
        auto router = std::make_unique<Router>();
        routerAddOrFail(*router, routerRoute("peer:5", "peer:6"));
        RouterSink sink;
        send(*router, "peer:5", "90 3C 40", sink, 1);
        return router;
    };
    const Case cases[] = {
        {"copied", [](Router& from) { return std::make_unique<Router>(from); }},
        {"copied over a used table",
         [&](Router& from) {
             auto to = used();
             *to = from;
             return to;
         }},
        {"moved", [](Router& from) { return std::make_unique<Router>(std::move(from)); }},
        {"moved over a used table",
         [&](Router& from) {
             auto to = used();
             *to = std::move(from);
             return to;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto original = std::make_unique<Router>();
        routerAddOrFail(*original, routerRoute("peer:1", "peer:2"));
        RouterSink sink;
        send(*original, "peer:1", "90 3C 40", sink, 1);
        auto made = c.make(*original);
        // The new table takes over the count of 1 from the original, so this second message brings
        // it to 2.
        send(*made, "peer:1", "80 3C 00", sink, 2);
        EXPECT_EQ(made->counts["peer:1"].msgsIn, 2u);
        EXPECT_EQ(made->counts["peer:2"].msgsOut, 2u);
        // The original is checked for copies alone, because the counts left in a moved-from table
        // are not something to rely on.
        if (std::string_view(c.how).starts_with("copied")) {
            EXPECT_EQ(original->counts["peer:1"].msgsIn, 1u);
            EXPECT_EQ(original->counts["peer:2"].msgsOut, 1u);
        }
        // What is left of a moved table counts in itself too.
        send(*original, "peer:1", "90 3C 40", sink, 3);
        // The message just sent went into the original. If the two tables shared a remembered
        // place for their counts, this would read 3.
        EXPECT_EQ(made->counts["peer:1"].msgsIn, 2u);
        // Destroys the original while the new table lives on. Any pointer still leading into the
        // old counts would now dangle, and the next send would make ASan report it.
        original.reset();
        send(*made, "peer:1", "90 3E 40", sink, 4);
        EXPECT_EQ(made->counts["peer:1"].msgsIn, 3u);
        // Three deliveries of three bytes each: one made before the copy or move and two after it.
        EXPECT_EQ(made->counts["peer:2"].bytesOut, 9u);
        EXPECT_EQ(made->counts.count("peer:5"), 0u);
    }
}

// Which routes leave a source, and where a destination is counted, must
// follow every add, update and remove, also when sources take turns.
TEST(RouterInput, MatchesAndCountsFollowEveryChangeOfTheTable) {
    Router router;
    RouterSink sink;
    // Added first so that its removal shifts the other route from position 1 to position 0.
    // Remembered positions that were not refreshed would then point at the wrong place.
    const int32_t gone = routerAddOrFail(router, routerRoute("peer:9", "peer:8"));
    const int32_t id = routerAddOrFail(router, routerRoute("peer:1", "peer:2"));
    send(router, "peer:1", "90 3C 40", sink, 10);
    // No route leaves peer:3 yet. The router sees this source without a match first, and must
    // still find the route once the update has given it one.
    send(router, "peer:3", "90 3C 40", sink, 10);
    ASSERT_TRUE(router.remove(gone)); // the route of interest moves to the front
    std::string error;
    ASSERT_TRUE(router.update(id, routerRoute("peer:3", "peer:4"), error)) << error;
    // The update has moved the route away from peer:1, so this message is counted as coming in but
    // goes nowhere.
    send(router, "peer:1", "90 3D 40", sink, 10);
    send(router, "peer:3", "80 3C 00", sink, 10);
    routerAddOrFail(router, routerRoute("peer:1", "peer:2"));
    send(router, "peer:1", "B0 07 64", sink, 10);
    send(router, "peer:3", "B0 07 65", sink, 10);
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:2: 90 3C 40", "peer:4: 80 3C 00", "peer:2: B0 07 64",
                                                  "peer:4: B0 07 65"}));
    // Each source sent three messages and two of them found a route: peer:1 lost its second one,
    // peer:3 its first.
    EXPECT_EQ(router.counts["peer:1"].msgsIn, 3u);
    EXPECT_EQ(router.counts["peer:3"].msgsIn, 3u);
    EXPECT_EQ(router.counts["peer:2"].msgsOut, 2u);
    EXPECT_EQ(router.counts["peer:4"].msgsOut, 2u);
    EXPECT_EQ(router.counts.count("peer:8"), 0u) << "a destination is counted from its first delivery";
}

TEST(RouterDestination, ReadSplitsAtTheFirstColonAndTakesTheLeadingNumber) {
    struct Case {
        const char* to;
        const char* prefix;
        const char* value;
        int32_t number;
    };
    // A value without leading digits reads as 0, and so does one too large for 32 bits:
    // 99999999999 is not cut down to the largest int32_t. Without a colon the whole text is the
    // value and the prefix is empty.
    const Case cases[] = {
        {"peer:12", "peer", "12", 12},    {"port:3x", "port", "3x", 3},
        {"dev:Synth", "dev", "Synth", 0}, {"osc:a:b", "osc", "a:b", 0},
        {"peer:", "peer", "", 0},         {"alone", "", "alone", 0},
        {"peer:-4", "peer", "-4", -4},    {"peer:99999999999", "peer", "99999999999", 0},
    };
    for (const Case& c : cases) {
        // Held in a variable that outlives d, since the parts of a destination may refer to the
        // text they were read from.
        const std::string to = c.to;
        const Router::Destination d = Router::read(to);
        EXPECT_EQ(d.prefix, c.prefix) << c.to;
        EXPECT_EQ(d.value, c.value) << c.to;
        EXPECT_EQ(d.number, c.number) << c.to;
    }
}

TEST(RouterDestination, TheDestinationTakenApartFollowsEveryChangeOfTheTable) {
    Router router;
    std::vector<std::string> got; // what each delivery's destination reads as
    // Asks the router about the very route it is delivering for, so a reading kept from before a
    // change of the table would show up in got.
    const Router::Deliver note = [&](const Route& route, const std::string& to, const std::vector<uint8_t>&) {
        const Router::Destination d = router.destination(route);
        got.push_back(to + " " + std::string(d.prefix) + " " + std::to_string(d.number));
    };
    const auto play = [&](const char* from) {
        const auto m = bytes("90 3C 40");
        router.input(from, m.data(), m.size(), note, 10, nullptr);
    };
    const int32_t gone = routerAddOrFail(router, routerRoute("peer:9", "peer:8"));
    const int32_t id = routerAddOrFail(router, routerRoute("peer:1", "peer:2"));
    play("peer:1");
    std::string error;
    ASSERT_TRUE(router.update(id, routerRoute("peer:1", "port:5"), error)) << error;
    play("peer:1");
    ASSERT_TRUE(router.remove(gone)); // the route moves to the front of the table
    routerAddOrFail(router, routerRoute("peer:1", "dev:Synth"));
    play("peer:1");
    // The third entry is the telling one: the route is at a new position after the removal and
    // must still read as port 5, not as the route that stood there before.
    EXPECT_EQ(got, (std::vector<std::string>{"peer:2 peer 2", "port:5 port 5", "port:5 port 5", "dev:Synth dev 0"}));
    const Route outside = routerRoute("peer:1", "peer:7"); // not the table's: read afresh
    EXPECT_EQ(router.destination(outside).number, 7);
    // A copy of a table reads its own routes, also once the original is gone.
    auto original = std::make_unique<Router>();
    // A long text usually has its own heap buffer, whereas a short one may sit inside the string
    // object. The buffer is freed with the original, so a reading that still pointed there would
    // be caught by ASan.
    routerAddOrFail(*original, routerRoute("peer:1", std::string(40, 'x') + ":3")); // not a short string
    EXPECT_EQ(original->destination(original->routes.front()).number, 3);
    Router copy = *original;
    original.reset();
    EXPECT_EQ(copy.destination(copy.routes.front()).value, "3");
}

TEST(RouterInput, DataByteFirstNeverMatchesAnAllowRule) {
    Router router;
    RouterSink sink;
    Rule allowAll = routerRule(Kind::allow);
    // Sets every type bit, so it is not a missing type that keeps the message out.
    allowAll.match.types = 0xFFFFFFFF;
    routerAddOrFail(router, routerRoute("peer:1", "peer:2", {allowAll}));
    routerAddOrFail(router, routerRoute("peer:1", "peer:3"));
    // The first byte, 3C, is below 80 and so is no status byte. The route with the allow rule
    // drops the message; the route without rules passes it on unchanged.
    EXPECT_EQ(send(router, "peer:1", "3C 40", sink, 5), 1);
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:3: 3C 40"}));
}

TEST(RouterInput, TracesEveryStep) {
    Router router;
    RouterSink sink;
    routerAddOrFail(router, routerRoute("peer:1", "peer:2", {routerRule(Kind::transpose, 1)}));
    Route off = routerRoute("peer:1", "peer:3");
    off.enabled = false;
    routerAddOrFail(router, off);

    Trace trace;
    send(router, "peer:1", "90 3C 40", sink, 77, &trace);
    EXPECT_EQ(trace.from, "peer:1");
    EXPECT_EQ(trace.in, bytes("90 3C 40"));
    EXPECT_EQ(trace.t, 77u);
    std::vector<std::string> steps;
    for (const TraceStep& s : trace.steps) steps.push_back(s.where + " | " + s.what + " | " + std::to_string(s.state));
    // The disabled route leaves no step at all. The last column is the state as a number: 1 where
    // a rule changed the bytes (3C + 1 = 3D) and 4 for the hand-over.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "in | from peer:1: 90 3C 40 | 0",
                         "route #1 peer:1 \u2192 peer:2 | 1 rule | 0",
                         "route #1 peer:1 \u2192 peer:2 \u00B7 rule 1 | transpose +1: 90 3C 40 \u2192 90 3D 40 | 1",
                         "route #1 | handed to peer:2 | 4",
                     }));
    EXPECT_EQ(trace.delivered, 1);

    Trace none;
    none.t = 5;
    // The trace already carries a time of 5, so the 99 given here is not written to it. In the
    // first trace t was unset and took the time of the call.
    send(router, "peer:3", "F8", sink, 99, &none);
    EXPECT_EQ(none.t, 5u) << "a time already set stays";
    ASSERT_EQ(none.steps.size(), 2u);
    EXPECT_EQ(none.steps[1].what, "no route from peer:3");
    EXPECT_EQ(none.steps[1].state, TraceStep::dropped);
}

TEST(RouterInput, CountsClockTicksOnlyWithATime) {
    Router router;
    RouterSink sink;
    // Time 0 stands for an unknown time. Counting such ticks would leave the router without a
    // moment to judge whether the clock is still running.
    for (const char* f : {"F8", "F8", "F8"}) send(router, "peer:1", f, sink, 0);
    EXPECT_EQ(router.clockTicks, 0u);
    EXPECT_EQ(router.lastClockMs, 0u);
    // The table has no routes at all, yet these ticks count: the clock is read from the incoming
    // message, not from what is delivered.
    send(router, "peer:1", "F8", sink, 10);
    send(router, "peer:1", "F8", sink, 20);
    EXPECT_EQ(router.clockTicks, 2u);
    EXPECT_EQ(router.lastClockMs, 20u);
    // Continue (FB) and Stop (FC) leave the count as it is; Start (FA) below sets it back to 0.
    send(router, "peer:1", "FB", sink, 30);
    send(router, "peer:1", "FC", sink, 30);
    EXPECT_EQ(router.clockTicks, 2u);
    send(router, "peer:1", "FA", sink, 0);
    EXPECT_EQ(router.clockTicks, 0u) << "Start resets the count even without a time";
}

TEST(RouterGuard, SwitchesOffALocalDeviceRouteOverItsLimit) {
    Router router;
    RouterSink sink;
    // The three routes cover the cases of the guard: a local device as source, no local device,
    // and a local device as destination.
    int32_t keys = routerAddOrFail(router, routerRoute("midiin:Keys", "peer:1"));
    int32_t peers = routerAddOrFail(router, routerRoute("peer:2", "peer:1"));
    int32_t out = routerAddOrFail(router, routerRoute("peer:3", "midiout:Synth"));

    // Four messages per millisecond, at times 1000 to 1999, put exactly 4000 into one window of
    // 1000 ms. That just reaches the default limit, which is still allowed.
    for (int i = 0; i < 4000; ++i) {
        send(router, "midiin:Keys", "B0 07 01", sink, 1000 + i / 4);
        send(router, "peer:2", "B0 07 01", sink, 1000 + i / 4);
    }
    EXPECT_TRUE(router.find(keys)->enabled);
    EXPECT_TRUE(router.takeTripped().empty());

    Trace trace;
    // Message 4001 of the same window trips the guard. It is dropped itself, so the call returns 0
    // and passed stays at 4000.
    EXPECT_EQ(send(router, "midiin:Keys", "B0 07 02", sink, 1999, &trace), 0);
    const Route* r = router.find(keys);
    EXPECT_FALSE(r->enabled);
    EXPECT_TRUE(r->tripped);
    EXPECT_EQ(r->passed, 4000u);
    ASSERT_EQ(trace.steps.size(), 2u);
    EXPECT_EQ(trace.steps[1].where, "route #1");
    EXPECT_EQ(trace.steps[1].what, "switched off: feedback loop guard");
    EXPECT_EQ(trace.steps[1].bytes, bytes("B0 07 02"));
    EXPECT_EQ(trace.steps[1].state, TraceStep::dropped);
    // takeTripped empties the list as it returns it, so the caller that reads it has to act on the
    // ids.
    EXPECT_EQ(router.takeTripped(), std::vector<int32_t>{keys});
    EXPECT_TRUE(router.takeTripped().empty()) << "each id is handed out once";

    for (int i = 0; i < 10; ++i) send(router, "peer:2", "B0 07 01", sink, 1999);
    EXPECT_TRUE(router.find(peers)->enabled) << "a route between two peers is never switched off";

    // A new window begins 1000 ms after the last one began.
    for (int i = 0; i < 4000; ++i) send(router, "peer:3", "F8", sink, 5000);
    // 6000 - 5000 is 1000, so this message opens a new window and is its first. Had it counted in
    // the old one, it would have been number 4001 and switched the route off.
    send(router, "peer:3", "F8", sink, 5999 + 1);
    EXPECT_TRUE(router.find(out)->enabled) << "the destination end counts too, but this is a new window";
    EXPECT_EQ(router.find(out)->windowStart, 6000u);
    EXPECT_EQ(router.find(out)->windowCount, 1u);
}

TEST(RouterGuard, LimitZeroAndTimeZeroSwitchTheGuardOff) {
    Router router;
    RouterSink sink;
    Route unguarded = routerRoute("midiin:A", "peer:1");
    // A limit of 0 means no limit, not that nothing may pass.
    unguarded.feedbackLimit = 0;
    routerAddOrFail(router, unguarded);
    routerAddOrFail(router, routerRoute("midiin:B", "peer:1"));
    // 5000 messages exceed the default limit of 4000, so a guard that was active on either route
    // would trip. The second route has the default limit but gets no time, and its window count
    // stays at 0.
    for (int i = 0; i < 5000; ++i) {
        send(router, "midiin:A", "F8", sink, 10);
        send(router, "midiin:B", "F8", sink, 0);
    }
    EXPECT_TRUE(router.routes[0].enabled);
    EXPECT_TRUE(router.routes[1].enabled);
    EXPECT_EQ(router.routes[1].windowCount, 0u);
}

TEST(RouterTiming, DelaysAddUpAndTimedMessagesKeepTheirOrder) {
    Router router;
    RouterSink sink;
    routerAddOrFail(router,
                    routerRoute("peer:1", "peer:2", {routerRule(Kind::delay, 100), routerRule(Kind::delay, 250)}));
    routerAddOrFail(router, routerRoute("peer:3", "peer:4", {routerRule(Kind::delay, 350)}));
    routerAddOrFail(router, routerRoute("peer:5", "peer:6", {routerRule(Kind::delay, 10)}));

    Trace trace;
    // Nothing is handed over during the call, so it returns 0. The two delays of the route give
    // 100 + 250 = 350 ms.
    EXPECT_EQ(send(router, "peer:1", "90 01 40", sink, 1000, &trace), 0);
    EXPECT_EQ(trace.steps.back().what, "waiting 350 ms");
    EXPECT_EQ(trace.steps.back().state, TraceStep::waiting);
    send(router, "peer:3", "90 02 40", sink, 1000);
    send(router, "peer:1", "90 03 40", sink, 1000);
    send(router, "peer:5", "90 04 40", sink, 1330); // due 1340, before the others
    EXPECT_EQ(router.waiting(), 4u);
    EXPECT_EQ(router.routes[0].delayed, 2u);

    // One millisecond too early for the messages due at 1350, so just the one due at 1340 leaves,
    // although it was queued last.
    router.due(1349, sink.fn());
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:6: 90 04 40"}));
    // A message is due at its exact time, not after it. The three that share 1350 come out in the
    // order they went in, across both routes, which keeps a note on ahead of its note off.
    router.due(1350, sink.fn());
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:6: 90 04 40", "peer:2: 90 01 40", "peer:4: 90 02 40",
                                                  "peer:2: 90 03 40"}));
    EXPECT_EQ(router.waiting(), 0u);

    // Without a time nothing waits.
    EXPECT_EQ(send(router, "peer:1", "90 05 40", sink, 0), 1);
    EXPECT_EQ(sink.got.back(), "peer:2: 90 05 40");
}

TEST(RouterTiming, QuantiseWaitsForTheNextMultipleOfItsStep) {
    Router router;
    RouterSink sink;
    Rule q6 = routerRule(Kind::quantise, 6);
    routerAddOrFail(router, routerRoute("peer:1", "peer:2", {q6}));
    routerAddOrFail(router, routerRoute("peer:1", "peer:3", {q6, routerRule(Kind::delay, 100)}));

    // The source named clock has no route; its ticks count all the same. After these ten the count
    // is 10, and the next multiple of 6 is 12.
    for (int i = 0; i < 10; ++i) send(router, "clock", "F8", sink, 1000 + i);
    Trace trace;
    send(router, "peer:1", "90 3C 40", sink, 1010, &trace);
    ASSERT_EQ(router.timed.size(), 2u);
    EXPECT_EQ(router.timed[0].tick, 12u);
    EXPECT_TRUE(router.timed[0].quantised);
    // This step belongs to the first route and the last step to the second, whose message has to
    // wait for the tick and for its delay.
    EXPECT_EQ(trace.steps[3].what, "waiting for clock tick 12");
    EXPECT_EQ(trace.steps.back().what, "waiting for clock tick 12 (after 100 ms)");

    send(router, "clock", "F8", sink, 1020); // tick 11
    EXPECT_TRUE(sink.got.empty());
    send(router, "clock", "F8", sink, 1030); // tick 12: input runs due itself
    // The second message has reached its tick too, but its delay runs until 1010 + 100 = 1110.
    EXPECT_EQ(sink.got, std::vector<std::string>{"peer:2: 90 3C 40"});
    // Brings the time to 1110, which completes the delay of the second message; its tick 12 is
    // already past.
    send(router, "clock", "F8", sink, 1110);
    EXPECT_EQ(sink.got.back(), "peer:3: 90 3C 40") << "tick and delay both passed";

    // At a count of 12 the next multiple of 6 is 18.
    router.clockTicks = 12;
    // A count that is itself a multiple does not send the message at once; it waits one full step,
    // from 12 to 18.
    send(router, "peer:1", "90 3D 40", sink, 1120);
    EXPECT_EQ(router.timed[0].tick, 18u);
}

TEST(RouterTiming, AClockSilentFor500MsCountsAsStopped) {
    Router router;
    RouterSink sink;
    routerAddOrFail(router, routerRoute("peer:1", "peer:2", {routerRule(Kind::quantise, 24)}));
    send(router, "clock", "F8", sink, 1000);

    // 1499 - 1000 is 499, still under 500, so the message waits for tick 24, which never comes.
    send(router, "peer:1", "90 3C 40", sink, 1499);
    EXPECT_TRUE(sink.got.empty()) << "499 ms after a tick the clock still runs";

    Trace trace;
    // At 500 ms the clock counts as stopped and this message goes straight out. It overtakes the
    // earlier one, because an input that is no clock tick does not release what is waiting.
    EXPECT_EQ(send(router, "peer:1", "90 3D 40", sink, 1500, &trace), 1);
    EXPECT_EQ(sink.got, std::vector<std::string>{"peer:2: 90 3D 40"});
    EXPECT_EQ(trace.steps[3].what, "quantise: no clock coming in, sent at once");
    EXPECT_EQ(trace.steps[3].state, TraceStep::info);

    // The message that waited leaves once the clock is seen as stopped.
    router.due(1499, sink.fn());
    EXPECT_EQ(sink.got.size(), 1u);
    router.due(1500, sink.fn());
    EXPECT_EQ(sink.got.back(), "peer:2: 90 3C 40");

    Router fresh;
    RouterSink quiet;
    routerAddOrFail(fresh, routerRoute("peer:1", "peer:2", {routerRule(Kind::quantise, 24)}));
    EXPECT_EQ(send(fresh, "peer:1", "90 3C 40", quiet, 5), 1) << "no clock ever: sent at once";
}

TEST(RouterTiming, RemovedOrDisabledRoutesLoseTheirTimedMessages) {
    Router router;
    RouterSink sink;
    int32_t a = routerAddOrFail(router, routerRoute("peer:1", "peer:2", {routerRule(Kind::delay, 10)}));
    int32_t b = routerAddOrFail(router, routerRoute("peer:1", "peer:3", {routerRule(Kind::delay, 10)}));
    int32_t c = routerAddOrFail(router, routerRoute("peer:1", "peer:4", {routerRule(Kind::delay, 10)}));
    // Two messages into three routes queue six timed ones in the order a, b, c, a, b, c. Removing
    // a leaves b, c, b, c.
    send(router, "peer:1", "90 01 40", sink, 100);
    send(router, "peer:1", "90 02 40", sink, 100);
    EXPECT_TRUE(router.remove(a));
    EXPECT_EQ(router.timed.size(), 4u);
    EXPECT_EQ(router.timed[0].routeId, b);
    EXPECT_EQ(router.timed[1].routeId, c) << "the other timed messages keep their order";
    // Switched off directly in the table, without update, so its messages are still queued. due
    // therefore has to look at the state of the route when their time comes, not when they were
    // queued.
    router.find(b)->enabled = false;
    router.due(200, sink.fn());
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:4: 90 01 40", "peer:4: 90 02 40"}));
    EXPECT_EQ(router.find(b)->dropped, 0u) << "discarded, not counted";
}

TEST(RouterTest, InputRouteRunsOneRouteEvenWhenDisabled) {
    Router router;
    RouterSink sink;
    Route off = routerRoute("peer:1", "peer:2", {routerRule(Kind::transpose, 2)});
    off.enabled = false;
    int32_t id = routerAddOrFail(router, off);
    routerAddOrFail(router, routerRoute("peer:1", "peer:3"));
    auto m = bytes("90 3C 40");

    Trace dry;
    // The last argument decides whether the message is really sent. With false the rules run and
    // fill the trace, but nothing is delivered or counted, and the result is false.
    EXPECT_FALSE(router.inputRoute(id, m.data(), m.size(), sink.fn(), 50, &dry, false));
    EXPECT_TRUE(sink.got.empty());
    EXPECT_TRUE(router.counts.empty()) << "a dry run leaves the counts untouched";
    EXPECT_EQ(dry.from, "peer:1");
    EXPECT_EQ(dry.steps.front().what, "test message into route #1");
    EXPECT_EQ(dry.steps.back().what, "test only: not sent");
    EXPECT_EQ(dry.steps.back().bytes, bytes("90 3E 40"));

    Route blocking = routerRoute("peer:5", "peer:6", {routerRule(Kind::block)});
    int32_t blocked = routerAddOrFail(router, blocking);
    EXPECT_FALSE(router.inputRoute(blocked, m.data(), m.size(), sink.fn(), 50, nullptr, false));
    EXPECT_EQ(router.find(blocked)->dropped, 0u);
    EXPECT_TRUE(router.counts.empty()) << "nor does a dry run that a rule drops";

    // With true the message goes out and is counted even though the route is disabled. The other
    // route from peer:1 gets nothing, as the id picks a single route.
    EXPECT_TRUE(router.inputRoute(id, m.data(), m.size(), sink.fn(), 50, nullptr, true));
    EXPECT_EQ(sink.got, std::vector<std::string>{"peer:2: 90 3E 40"});
    EXPECT_EQ(router.counts["peer:1"].msgsIn, 1u);
    EXPECT_EQ(router.clockTicks, 0u);

    // An unknown id and an empty message both give false, without an exception.
    EXPECT_FALSE(router.inputRoute(99, m.data(), m.size(), sink.fn(), 50, nullptr, true));
    EXPECT_FALSE(router.inputRoute(id, m.data(), 0, sink.fn(), 50, nullptr, true));
}

TEST(RouterCallback, AnExceptionFromDeliveryReachesTheCaller) {
    Router router;
    routerAddOrFail(router, routerRoute("peer:1", "peer:2"));
    routerAddOrFail(router, routerRoute("peer:1", "peer:3"));
    int calls = 0;
    Router::Deliver throwing = [&calls](const Route&, const std::string&, const std::vector<uint8_t>&) {
        ++calls;
        throw std::runtime_error("destination failed");
    };
    auto m = bytes("90 3C 40");
    EXPECT_THROW(router.input("peer:1", m.data(), m.size(), throwing, 10, nullptr), std::runtime_error);
    // The exception ends the input at the first route, so the second route does not get this
    // message.
    EXPECT_EQ(calls, 1);

    // The table stays usable afterwards.
    RouterSink sink;
    // Both routes deliver again, so the interrupted input left nothing behind that would block or
    // skip a route.
    EXPECT_EQ(router.input("peer:1", m.data(), m.size(), sink.fn(), 10, nullptr), 2);
}

TEST(RouterCallback, TimedMessagesNotYetHandedOnSurviveAThrowingDelivery) {
    Router router;
    routerAddOrFail(router, routerRoute("peer:1", "peer:2", {routerRule(Kind::delay, 5)}));
    RouterSink sink;
    for (const char* f : {"90 01 40", "90 02 40", "90 03 40"}) send(router, "peer:1", f, sink, 10);
    Router::Deliver throwing = [](const Route&, const std::string&, const std::vector<uint8_t>&) {
        throw std::runtime_error("destination failed");
    };
    EXPECT_THROW(router.due(20, throwing), std::runtime_error);
    // Of the three messages, the one whose delivery threw is gone and is not tried again. The two
    // after it stay queued in their order for the next call of due.
    EXPECT_EQ(router.timed.size(), 2u);
    router.due(20, sink.fn());
    EXPECT_EQ(sink.got, (std::vector<std::string>{"peer:2: 90 02 40", "peer:2: 90 03 40"}));
}

TEST(RouterCallback, ADeliveryMayRouteAgainAndChangeTheTable) {
    Router router;
    int32_t first = routerAddOrFail(router, routerRoute("peer:1", "port:1"));
    routerAddOrFail(router, routerRoute("peer:1", "peer:2"));
    routerAddOrFail(router, routerRoute("port:1", "peer:3", {routerRule(Kind::transpose, 1)}));
    std::vector<std::string> got;
    // Declared before it is assigned, because the lambda captures it by reference and passes it on
    // to the nested input.
    Router::Deliver deliver;
    deliver = [&](const Route& r, const std::string& to, const std::vector<uint8_t>& m) {
        // The route and destination belong to the table: read them before changing it.
        std::string line = to + ": " + hex(m) + " via #" + std::to_string(r.id);
        // A copy to compare with, since m refers to a message of the outer input that the nested
        // one could overwrite if both shared a buffer.
        std::vector<uint8_t> before = m;
        if (to == "port:1") {
            // The port echoes into the table and drops the route that fed it.
            router.input("port:1", m.data(), m.size(), deliver, 10, nullptr);
            // Removes the very route being delivered, so r and to must not be read after this. The
            // outer input must still go on to peer:2, although the table has become shorter under
            // it.
            router.remove(first);
        }
        EXPECT_EQ(m, before) << "a nested input must not touch the outer message";
        got.push_back(line);
    };
    auto m = bytes("90 3C 40");
    // The result counts the deliveries to port:1 and peer:2. The nested one to peer:3 belongs to
    // the result of the inner call.
    EXPECT_EQ(router.input("peer:1", m.data(), m.size(), deliver, 10, nullptr), 2);
    // peer:3 comes first because each delivery records its line at its end, and the nested one
    // ends before the one that started it.
    EXPECT_EQ(got, (std::vector<std::string>{"peer:3: 90 3D 40 via #3", "port:1: 90 3C 40 via #1",
                                             "peer:2: 90 3C 40 via #2"}));
}

} // namespace
} // namespace orvane
