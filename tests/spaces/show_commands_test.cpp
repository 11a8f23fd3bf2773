// The commands that run a show on one engine: where the cue MIDI goes, the
// running order and stepping through it, scenes, and the service-mode lock
// with its PIN.
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// "Stage Mac" owns the space beside FOH, an operator.
struct Show : test::InSpace {
    using InSpace::InSpace;
    // Lists every destination instead of the first, so that a second route left behind by a change
    // of output would be seen.
    std::vector<std::string> cueRoutes() {
        std::vector<std::string> to;
        for (const auto& route : engine->routes())
            if (route.from == "dev:cues-s") to.push_back(route.to);
        return to;
    }
    // The ops waiting for FOH, by their "op".
    std::string waiting() {
        // An entry whose "t" is "op" is named by its "op"; others, such as a whole "space", by
        // their "t". Each name ends with a semicolon, so the order and the number of entries can
        // be compared as one string.
        std::string ops;
        for (const auto& entry : spaces->outbox) {
            const sj::V text = sj::parse(entry.text);
            ops += text["t"].str() == "op" ? text["op"].str() : text["t"].str();
            ops += ";";
        }
        return ops;
    }
};

TEST(SpaceShowCommands, RefusalsAreWordForWordAndChangeNothing) {
    // These members are added to the space's own JSON, hence the comma in front. A space loaded
    // with its show on comes up locked.
    const std::string cues = R"(,"order":[{"name":"One"},{"name":"Two"}],"scenes":[{"id":4,"name":"Verse"}])";
    const std::string locked = cues + R"(,"pinHash":"0123456789abcdef","live":{"showOn":true})";
    // An index may be given as text, and a missing one counts as no cue, not as the first. With
    // two cues, index 2 is already past the end. The current index 2147483647 checks that stepping
    // on does not overflow into a valid one. The order of the checks shows as well: space.cueOut
    // names the lock even to a viewer, while space.unlock names the role even when nothing is
    // locked.
    const test::RefusalCase cases[] = {
        {locked, "owner", "space.cueOut", R"("endpoint":"midiout:Synth")", "Service mode is on: unlock it first."},
        {locked, "viewer", "space.cueOut", "", "Service mode is on: unlock it first."},
        {cues, "owner", "space.cueOut", R"("endpoint":"dev:cues-s")",
         "That route would send MIDI straight back where it came from (a loop)."},
        {cues, "owner", "space.cue.add", R"("name":"")", "A cue needs a name."},
        {cues, "owner", "space.cue.add", R"("midi":[1,2])", "A cue needs a name."},
        {locked, "owner", "space.cue.add", R"("name":"Three")",
         "Service mode is on: unlock it with the PIN before changing \"Sunday\"."},
        {cues, "operator", "space.cue.add", R"("name":"Three")",
         "You are an operator in \"Sunday\": only an owner can change the set-up."},
        {cues, "owner", "space.cue.set", R"("index":2,"name":"x")", "No such cue."},
        {cues, "owner", "space.cue.set", R"("name":"x")", "No such cue."},
        {cues, "owner", "space.cue.remove", R"("index":-1)", "No such cue."},
        {cues, "owner", "space.cue.remove", R"("index":"-1")", "No such cue."},
        {cues, "owner", "space.scene.safe", R"("scene":5)", "No such scene."},
        {cues, "owner", "space.scene.remove", "", "No such scene."},
        {cues, "owner", "space.scene.rename", R"("scene":"x","name":"y")", "No such scene."},
        {cues, "owner", "space.scene", R"("scene":3)", "No such scene."},
        {cues, "owner", "space.scene.recall", R"("scene":3,"everywhere":true)", "No such scene."},
        {cues, "viewer", "space.scene.recall", R"("scene":4)",
         "You are a viewer in \"Sunday\": only an operator or owner can operate."},
        {cues, "viewer", "space.show.start", "",
         "You are a viewer in \"Sunday\": only an operator or owner can operate."},
        {cues, "owner", "space.show.resend", "", "No cue has been sent yet."},
        {cues, "owner", "space.show.goto", "", "No cue has been sent yet."},
        {cues, "owner", "space.show.goto", R"("index":-3)", "No cue has been sent yet."},
        {cues, "owner", "space.show.goto", R"("index":2)", "That was the last cue."},
        {cues, "owner", "space.show.goto", R"("index":"9")", "That was the last cue."},
        {cues + R"(,"live":{"showOn":true,"current":1})", "owner", "space.show.next", "", "That was the last cue."},
        {cues + R"(,"live":{"showOn":true,"current":2147483647})", "owner", "space.show.next", "",
         "That was the last cue."},
        {"", "owner", "space.show.next", "", "The running order is empty."},
        {"", "owner", "space.show.goto", R"("index":0)", "The running order is empty."},
        {cues, "owner", "space.lock", "", "Service mode isn't on."},
        {locked, "viewer", "space.unlock", R"("pin":"1234")", "Viewers can't unlock service mode."},
        {cues, "viewer", "space.unlock", "", "Viewers can't unlock service mode."},
    };
    for (const auto& c : cases) {
        // A new space for each case, so that no command sees what an earlier one left.
        Show show(c.extra, c.role);
        show.refused(c.cmd, c.members, c.error);
        EXPECT_TRUE(show.cueRoutes().empty()) << c.cmd;
    }
}

TEST(SpaceShowCommands, TheCueOutputIsOneRouteFromTheCueSourceOrNone) {
    Show show;
    show.ok("space.cueOut", R"("endpoint":"midiout:Synth")");
    // Choosing the same endpoint again must leave one route, not add a second.
    show.ok("space.cueOut", R"("endpoint":"midiout:Synth")");
    EXPECT_EQ(show.cueRoutes(), std::vector<std::string>{"midiout:Synth"});
    show.ok("space.cueOut", R"("endpoint":"midiout:Lights")");
    EXPECT_EQ(show.cueRoutes(), std::vector<std::string>{"midiout:Lights"});
    EXPECT_EQ(show.space().cueOut, "midiout:Lights");
    EXPECT_EQ(show.engine->routes()[0].lane, "auto");

    // A route refused by the engine leaves the old one and the old choice.
    EXPECT_FALSE(show.run("space.cueOut", R"("endpoint":"dev:cues-s")").ok);
    EXPECT_EQ(show.cueRoutes(), std::vector<std::string>{"midiout:Lights"});
    EXPECT_EQ(show.space().cueOut, "midiout:Lights");

    // Taken just before the output is cleared, to show that going back to none counts as a change
    // like any other choice.
    const uint64_t count = show.spaces->changeCount();
    show.ok("space.cueOut", R"("endpoint":"")");
    EXPECT_TRUE(show.cueRoutes().empty());
    EXPECT_EQ(show.space().cueOut, "");
    EXPECT_GT(show.spaces->changeCount(), count);
    EXPECT_EQ(show.spaces->outboxSize(), 0u) << "the cue output is this Orvane's own";
}

TEST(SpaceShowCommands, ANewCueGoesWhereItsIndexSaysAndKeepsTheLowBitsOfItsBytes) {
    Show show(R"(,"order":[{"name":"A"},{"name":"B"},{"name":"C"}])");
    // A negative index goes to the front and one past the end to the back; without an index the
    // cue is appended. The third add gives its index as text and lands between First and A.
    show.ok("space.cue.add", R"("name":"First","index":-5)");
    show.ok("space.cue.add", R"("name":"Last","index":99,"midi":[144,60,100,384,"7",{"x":1},[2],null,-1])");
    show.ok("space.cue.add", R"("name":"Second","index":"1","scene":"3","announce":"Doors")");
    show.ok("space.cue.add", R"("name":"End")");
    std::string names;
    for (const auto& cue : show.space().order) names += cue.name + ";";
    EXPECT_EQ(names, "First;Second;A;B;C;Last;End;");
    // 384 is 0x180 and keeps 0x80, -1 becomes 0xFF, and the text "7" is read as 7. The object, the
    // array and the null each become 0 instead of being left out, so the later bytes keep their
    // places.
    EXPECT_EQ(show.space().order[5].midi, (std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x80, 0x07, 0, 0, 0, 0xFF}));
    EXPECT_EQ(show.space().order[1].scene, 3);
    EXPECT_EQ(show.space().order[1].announce, "Doors");
    // Each of the four adds queues the whole space once.
    EXPECT_EQ(show.waiting(), "space;space;space;space;");

    // An empty name is accepted here, although adding a cue without one is refused.
    show.ok("space.cue.set", R"("index":1,"name":"","midi":[240,247])");
    EXPECT_EQ(show.space().order[1].name, "");
    EXPECT_EQ(show.space().order[1].scene, 3) << "keys not given stay";
    EXPECT_EQ(show.space().order[1].midi, (std::vector<uint8_t>{0xF0, 0xF7}));
    // First is removed, so Second moves to the front with its announcement.
    show.ok("space.cue.remove", R"("index":0)");
    EXPECT_EQ(show.space().order.size(), 6u);
    EXPECT_EQ(show.space().order[0].announce, "Doors");

    show.ok("space.cue.add",
            R"("name":")" + std::string(100, 'n') + R"(","announce":")" + std::string(300, 'a') + R"("})");
    // Long texts are cut to 80 and 200 characters; the command still succeeds.
    EXPECT_EQ(show.space().order.back().name.size(), 80u);
    EXPECT_EQ(show.space().order.back().announce.size(), 200u);
}

TEST(SpaceShowCommands, StepsWalkTheRunningOrderAndAskTheMembersToRunEachCue) {
    Show show(R"(,"order":[{"name":"One"},{"name":"Two","midi":[240,126,127,6,1,247,192,5]},{"name":"Three"}])");
    show.ok("space.show.start");
    EXPECT_EQ(show.last(), "Ana|cues|ok|Service started|by Ana");
    // Starting the show sends no cue, so there is nothing to resend until the first step.
    EXPECT_EQ(show.run("space.show.resend").error, "No cue has been sent yet.");
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(show.ok("space.show.next")["index"].integer(-1), i);
        EXPECT_EQ(show.space().current, i);
    }
    EXPECT_EQ(show.last(), "Ana|cues|ok|Cue|Cue 3 \xC2\xB7 Three");
    EXPECT_EQ(show.run("space.show.next").error, "That was the last cue.");
    // The refused step past the end leaves the last cue as the current one, and resend then
    // repeats index 2.
    EXPECT_EQ(show.space().current, 2);
    EXPECT_EQ(show.ok("space.show.resend")["index"].integer(-1), 2);
    EXPECT_EQ(show.ok("space.show.goto", R"("index":1)")["index"].integer(-1), 1);
    EXPECT_EQ(show.last(), "Ana|cues|ok|Cue|Cue 2 \xC2\xB7 Two \xC2\xB7 MIDI 8 bytes");

    // Every step went to the member too, with its number and a deadline.
    EXPECT_EQ(show.waiting(), "show.start;cue;cue;cue;cue;cue;");
    // The reference is used only until the next command, which adds to the outbox. The label
    // counts cues from one and the op's index from zero, so "cue 2" goes with index 1.
    const auto& goTo = show.spaces->outbox.back();
    EXPECT_EQ(goTo.what, "cue 2");
    EXPECT_EQ(sj::parse(goTo.text)["index"].integer(-1), 1);
    EXPECT_EQ(sj::parse(goTo.text)["by"].str(), "Ana");
    // Three steps, a resend and a goto make five. The refused resend and the refused step took no
    // number.
    EXPECT_EQ(sj::parse(goTo.text)["cueSeq"].i64(-1), 5) << "the fifth cue run here";
    // The deadline lies five minutes after queueing, with a second allowed for clocks read at
    // slightly different moments.
    EXPECT_NEAR(static_cast<double>(goTo.deadlineMs - goTo.queuedMs), 300000.0, 1000.0);

    // A show started again begins from the top; each start and stop counts.
    EXPECT_EQ(sj::parse(show.spaces->outbox.front().text)["showSeq"].i64(-1), 1);
    show.ok("space.show.start");
    EXPECT_EQ(show.space().showSeq, 2u);
    EXPECT_EQ(sj::parse(show.spaces->outbox.back().text)["showSeq"].i64(-1), 2);
    // The current cue was index 1 before the restart; without the reset this step would give 2.
    EXPECT_EQ(show.ok("space.show.next")["index"].integer(-1), 0);
}

TEST(SpaceShowCommands, ACueSentByNextReachesTheCueOutput) {
    Show show(R"(,"order":[{"name":"Walk-in","midi":[240,126,127,6,1,247,192,5]}])");
    show.ok("space.cueOut", R"("endpoint":"ipmidi:3")");
    // Following starts before the step, so that the messages of this cue are found in the traces.
    show.engine->follow("dev:cues-s", Match(), 10);
    EXPECT_EQ(show.ok("space.show.next")["index"].integer(-1), 0);
    std::vector<std::vector<uint8_t>> delivered;
    for (const auto& trace : show.engine->traces(0))
        for (const auto& step : trace.steps)
            if (step.state == TraceStep::delivered && step.what == "handed to ipmidi:3")
                delivered.push_back(step.bytes);
    // The eight bytes of the cue leave as two messages: a SysEx of six bytes from F0 to F7, and a
    // Program Change of two.
    EXPECT_EQ(delivered, (std::vector<std::vector<uint8_t>>{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xC0, 0x05}}));
    EXPECT_EQ(show.last(), "Ana|cues|ok|Cue|Cue 1 \xC2\xB7 Walk-in \xC2\xB7 MIDI 8 bytes");
}

TEST(SpaceShowCommands, ServiceModeStopsTheSetUpButNotTheShowAndOnlyThePinUnlocksIt) {
    Show show(R"(,"order":[{"name":"One"}])");
    // The PIN has a space in it, which belongs to it: "2468" is refused further down.
    show.ok("space.set", R"("pin":"24 68","blockChanges":true)");
    // Starting the show is what turns the lock on; no separate command is needed.
    show.ok("space.show.start");
    std::string why;
    EXPECT_TRUE(show.spaces->changesBlocked(why));
    EXPECT_EQ(show.run("space.cue.add", R"("name":"Two")").error,
              "Service mode is on: unlock it with the PIN before changing \"Sunday\".");
    EXPECT_EQ(show.run("space.cueOut", R"("endpoint":"midiout:Synth")").error, "Service mode is on: unlock it first.");
    // Stepping still works under the lock, while adding a cue or changing the output does not.
    show.ok("space.show.next");
    show.ok("space.lock"); // already locked: stays so

    // In turn: without the space, cut short, not given at all, outside ASCII, and as a number
    // instead of text. Each attempt is logged as a warning and leaves the space locked.
    for (const char* pin : {R"("pin":"2468")", R"("pin":"24 6")", "", R"("pin":"\u00e9\u00e9")", R"("pin":2468)"}) {
        EXPECT_EQ(show.run("space.unlock", pin).error, "Wrong PIN.") << pin;
        EXPECT_EQ(show.last(), "Ana|changes|warn|Unlock refused|wrong PIN");
        EXPECT_TRUE(show.space().locked);
    }
    // Counted after the refused attempts, so the comparison covers the successful unlock alone.
    const size_t waiting = show.spaces->outboxSize();
    show.ok("space.unlock", R"("pin":"24 68")");
    EXPECT_EQ(show.last(), "Ana|changes|ok|Unlocked|service mode unlocked on Stage Mac");
    EXPECT_FALSE(show.spaces->changesBlocked(why));
    EXPECT_EQ(show.spaces->outboxSize(), waiting) << "unlocking stays here";
    show.ok("space.cue.add", R"("name":"Two")");
    // Locking again needs no PIN, but the show has to be running: the same command is refused at
    // the end, after the stop.
    show.ok("space.lock");
    EXPECT_TRUE(show.spaces->changesBlocked(why));

    // The PIN is never kept, logged or sent.
    const std::string everything = show.spaces->save() + show.spaces->json();
    EXPECT_EQ(everything.find("24 68"), std::string::npos);
    for (const auto& entry : show.spaces->outbox) EXPECT_EQ(entry.text.find("24 68"), std::string::npos);

    // Stopping the show lifts the lock without asking for the PIN.
    show.ok("space.show.stop");
    EXPECT_FALSE(show.space().locked);
    EXPECT_EQ(show.run("space.lock").error, "Service mode isn't on.");
}

TEST(SpaceShowCommands, UnlockingASpaceWithoutPinTakesAnyPin) {
    // The space is loaded with a running show and no PIN hash, so it is locked with nothing to
    // compare a PIN against.
    Show show(R"(,"live":{"showOn":true})");
    EXPECT_TRUE(show.space().locked);
    show.ok("space.unlock", R"("pin":"whatever")");
    EXPECT_FALSE(show.space().locked);
}

TEST(SpaceShowCommands, StoppingTellsTheMinutesOfAShowThatRanAndNoneOtherwise) {
    struct Case {
        const char* extra;
        int64_t startedAgoMs; // set after loading; -1 leaves the loaded state
        const char* detail;
    };
    // Minutes are rounded down: 150000 ms are two and a half and give 2. A start in the future
    // gives 0 instead of a huge unsigned difference. In the last case ten minutes have passed
    // since showSince, but no show was on, so they don't count.
    const Case cases[] = {
        {"", -1, "after 0 min"},
        {R"(,"live":{"showOn":true})", 150000, "after 2 min"},
        {R"(,"live":{"showOn":true})", -60000 * 5 - 1, "after 0 min"}, // a start ahead of this clock
        {R"(,"live":{"showOn":false})", 600000, "after 0 min"},
    };
    for (const auto& c : cases) {
        Show show(c.extra);
        // A negative value wraps when cast and the subtraction wraps back, so -300001 puts the
        // start 300001 ms ahead of the clock.
        if (c.startedAgoMs != -1) show.space().showSince = Engine::wallMs() - static_cast<uint64_t>(c.startedAgoMs);
        show.ok("space.show.stop");
        EXPECT_EQ(show.last(), std::string("Ana|cues|ok|Service stopped|") + c.detail) << c.startedAgoMs;
        EXPECT_FALSE(show.space().showOn);
        // The stop goes out to the member even when no show was on here.
        EXPECT_EQ(show.waiting(), "show.stop;");
    }
}

TEST(SpaceShowCommands, ScenesAreSavedShownAndRecalledHereOrEverywhere) {
    Show show;
    Route route;
    route.from = "midiin:Keys";
    route.to = "midiout:Synth";
    route.rules.push_back(Rule{});
    route.rules[0].kind = Rule::Kind::transpose;
    route.rules[0].amount = 12;
    std::string error;
    int32_t id = 0;
    ASSERT_TRUE(show.engine->addRoute(route, error, &id)) << error;

    EXPECT_EQ(test::render(show.ok("space.scene.save")), R"({"id":1})");
    // Read at once, before later commands change the list; from then on the scenes are looked up
    // anew.
    const Scene& first = show.space().scenes[0];
    EXPECT_EQ(first.name, "Scene 1");
    EXPECT_EQ(first.savedBy, "Ana");
    EXPECT_EQ(show.last(), "Ana|changes|ok|Scene saved|\"Scene 1\" \xC2\xB7 1 items here");
    EXPECT_EQ(test::render(show.ok("space.scene", R"("scene":1)")),
              R"({"id":1,"name":"Scene 1","safe":[],"parts":{"Stage Mac":[["route:midiin:Keys>midiout:Synth",)"
              R"("1|auto|transpose:4095:65535:000:65535:0123456789abcdef:12"]]}})");

    // Saving into it again keeps its name; the safe prefixes change only when given.
    show.ok("space.scene.save", R"("scene":1,"name":"Other","safe":["filter:"])");
    // This save gives no prefixes, so the "filter:" of the save before it stays.
    show.ok("space.scene.save", R"("scene":1,"everywhere":true)");
    EXPECT_EQ(show.space().scenes.size(), 1u);
    EXPECT_EQ(show.space().scenes[0].name, "Scene 1");
    EXPECT_EQ(show.space().scenes[0].safe, std::vector<std::string>{"filter:"});
    EXPECT_EQ(show.last(),
              "Ana|changes|ok|Scene saved|\"Scene 1\" \xC2\xB7 1 items here, asked every Orvane for its part");
    EXPECT_NE(show.waiting().find("scene.capture"), std::string::npos);
    // Unlike a save, this command without a list empties the prefixes.
    show.ok("space.scene.safe", R"("scene":1)");
    EXPECT_TRUE(show.space().scenes[0].safe.empty());

    // With the route gone the recall has exactly one thing to bring back, which is the 1 in
    // "applied".
    ASSERT_TRUE(show.engine->removeRoute(id));
    const sj::V counts = show.ok("space.scene.recall", R"("scene":1)");
    EXPECT_EQ(test::render(counts), R"({"applied":1,"skipped":0,"missing":""})");
    EXPECT_EQ(show.last(), "Ana|cues|ok|Scene recalled|\"Scene 1\" here: 1 changes, 0 scene-safe");
    ASSERT_EQ(show.engine->routes().size(), 1u);
    EXPECT_EQ(show.engine->routes()[0].rules[0].amount, 12);

    // A scene with parts of others only: nothing applied here, still sent.
    show.ok("space.scene.save", R"("name":"Theirs \"B\"")");
    // The part is taken out by hand, since a save always writes one for this Orvane. FOH's part
    // stays empty: only its presence matters here.
    show.space().scenes[1].parts.erase("Stage Mac");
    show.space().scenes[1].parts["FOH"] = {};
    const std::string before = show.waiting();
    EXPECT_EQ(test::render(show.ok("space.scene.recall", R"("scene":2,"everywhere":true)")),
              R"({"applied":0,"skipped":0,"missing":"this Orvane has no part in it"})");
    EXPECT_EQ(show.last(), "Ana|cues|warn|Scene recalled|\"Theirs \"B\"\" on every Orvane: 0 changes, 0 scene-safe "
                           "\xC2\xB7 this Orvane has no part in it");
    // Compared with the list taken before, so exactly one op was added although nothing was
    // applied here.
    EXPECT_EQ(show.waiting(), before + "scene.recall;");
    EXPECT_EQ(sj::parse(show.spaces->outbox.back().text)["scene"].integer(0), 2);

    // An empty name is allowed here too; only an unknown scene is refused.
    show.ok("space.scene.rename", R"("scene":2,"name":"")");
    EXPECT_EQ(show.space().scenes[1].name, "");
    show.ok("space.scene.remove", R"("scene":1)");
    EXPECT_EQ(show.space().scenes.size(), 1u);
    // Only the scene with id 2 is left. Numbering by the count would give 2 again and clash with
    // it.
    EXPECT_EQ(test::render(show.ok("space.scene.save")), R"({"id":3})") << "one more than the largest id";
}

} // namespace
} // namespace orvane
