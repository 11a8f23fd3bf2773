// Scene parts: what capture writes of this Orvane's routes and hosted
// devices, and what recall changes to bring them back.
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane {
namespace {

// A device host that keeps settings as lists and records every set.
struct FakeHost : SceneHost {
    // A key may occur more than once in a device's list, and the order counts: that is how
    // mappings, banks and cues are kept.
    std::vector<Device> devices;
    std::map<std::string, std::string> descriptions; // id -> JSON
    std::vector<std::string> calls;                  // "id key=value"
    bool failAll = false;

    std::vector<Device> saved() override { return devices; }
    std::string describe(const std::string& id) override {
        const auto found = descriptions.find(id);
        return found == descriptions.end() ? std::string() : found->second;
    }
    // The call is recorded before failAll is looked at, so refused attempts are counted too. The
    // value is not stored: saved() goes on giving the old settings after a set.
    bool set(const std::string& id, const std::string& key, const std::string& value, std::string& error) override {
        calls.push_back(id + " " + key + "=" + value);
        if (failAll) {
            error = "The device refused it.";
            return false;
        }
        return true;
    }
};

struct Scenes : test::Here {
    // The base comes with its own Spaces. With a fake host that one is destroyed first, so that
    // two of them never work on the same engine, and a new one is built on the fake. The tests
    // declare the host before this object, so it outlives the Spaces that uses it.
    explicit Scenes(FakeHost* fake = nullptr) {
        if (fake == nullptr) return;
        spaces.reset();
        spaces = std::make_unique<Spaces>(*engine, *fake);
    }
    int32_t route(const std::string& from, const std::string& to, std::vector<Rule> rules = {}) {
        Route r;
        r.from = from;
        r.to = to;
        r.rules = std::move(rules);
        std::string error;
        int32_t id = 0;
        EXPECT_TRUE(engine->addRoute(r, error, &id)) << error;
        return id;
    }
    struct Result {
        // Starting at -1 lets a test that expects 0 tell a count that was written from one that
        // was left alone.
        int32_t changes = -1, safe = -1;
        std::string problems;
    };
    Result recall(const std::vector<SceneItem>& items, const std::vector<std::string>& safe = {}) {
        // recall() and capture() are called directly here, not through a command, so the caller
        // takes the state lock around them.
        std::lock_guard hold(spaces->stateLock());
        Result r;
        r.problems = spaces->recall(items, safe, r.changes, r.safe);
        return r;
    }
    std::vector<SceneItem> capture() {
        std::lock_guard hold(spaces->stateLock());
        return spaces->capture();
    }
    std::string routeList() {
        std::string list;
        for (const auto& r : engine->routes()) list += r.from + ">" + r.to + " ";
        return list;
    }
};

// One line per item, except that a list value holds line feeds itself: its second and later
// entries appear as lines without a key.
std::string text(const std::vector<SceneItem>& items) {
    std::string all;
    for (const auto& item : items) all += item.key + "=" + item.value + "\n";
    return all;
}

Rule transpose(int32_t amount) {
    Rule rule;
    rule.kind = Rule::Kind::transpose;
    rule.amount = amount;
    return rule;
}

// The two map.add entries are parted by the banks, so grouping has to work across other keys. The
// desk describes three cues but saves only one cue.add, which shows where a count of cues was
// taken from.
FakeHost deskAndPads() {
    FakeHost host;
    host.devices = {{"desk",
                     {{"name", "Desk"},
                      {"target.host", "10.0.0.9"},
                      {"universes", "2"},
                      {"fader", "0.5"},
                      {"map.add", "cc 7 > fader"},
                      {"bank", "1"},
                      {"bank", "2"},
                      {"map.add", "cc 8 > pan"},
                      {"cue.add", "Go"}}},
                    {"pads", {{"size.rows", "4"}, {"color", "red"}}}};
    host.descriptions = {{"desk", R"({"id":"desk","cues":[{"n":1},{"n":2},{"n":3}]})"}, {"pads", "{}"}};
    return host;
}

TEST(SceneParts, CaptureWritesRoutesInPortableFormAndGroupsRepeatedDeviceKeys) {
    FakeHost host = deskAndPads();
    Scenes here(&host);
    // Each changed field shows up in the expected text: types 3 as the first number, sense as the
    // middle digit of 010, and map[0] = 15 as the leading f of the map.
    Rule shifted = transpose(-3);
    shifted.match.types = 3;
    shifted.filter.sense = true;
    shifted.map[0] = 15;
    here.route("midiin:Keys", "midiout:Synth", {transpose(12), shifted});
    Route automatic;
    automatic.from = "midiin:Auto";
    automatic.to = "midiout:Synth";
    // Automatic routes are left out of a capture, so this one must not appear in the text below.
    automatic.automatic = true;
    std::string error;
    ASSERT_TRUE(here.engine->addRoute(automatic, error)) << error;

    // A key that repeats, or that is a list by nature such as cue.add, is written once with [] at
    // the place of its first entry. The pads have no mappings and still get an empty map.add[], so
    // that having none is recorded as well.
    EXPECT_EQ(text(here.capture()),
              "route:midiin:Keys>midiout:Synth=1|auto|transpose:4095:65535:000:65535:0123456789abcdef:12;"
              "transpose:3:65535:010:65535:f123456789abcdef:-3\n"
              "device:desk/name=Desk\n"
              "device:desk/fader=0.5\n"
              "device:desk/map.add[]=cc 7 > fader\ncc 8 > pan\n"
              "device:desk/bank[]=1\n2\n"
              "device:desk/cue.add[]=Go\n"
              "device:pads/color=red\n"
              "device:pads/map.add[]=\n");
}

TEST(SceneParts, RecallingAFreshCaptureChangesNothing) {
    FakeHost host = deskAndPads();
    Scenes here(&host);
    here.route("midiin:Keys", "midiout:Synth", {transpose(12)});
    here.route("dev:cues-s", "midiout:Synth");
    const auto part = here.capture();
    // Whatever is in the list after this comes from the recall alone.
    host.calls.clear();
    const auto r = here.recall(part);
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(r.safe, 0);
    EXPECT_EQ(r.problems, "");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(here.routeList(), "midiin:Keys>midiout:Synth dev:cues-s>midiout:Synth ");
}

TEST(SceneParts, RoutesThePartLacksAreRemovedUnlessSafeAndChangedOnesRebuilt) {
    Scenes here;
    // The rule text has no place for lo and hi, so 36 and 60 must be gone once the route has been
    // rebuilt from the part.
    Rule range;
    range.kind = Rule::Kind::noteRange;
    range.lo = 36;
    range.hi = 60;
    here.route("midiin:Keys", "midiout:Synth", {range});
    here.route("midiin:Pad", "midiout:Synth");
    here.route("midiin:Old", "midiout:Synth");
    // The last two items are malformed, one without the separators in its value and one without a
    // destination in its key. They are passed over without a problem being reported. Pad is
    // missing from the part but kept by its prefix, which makes the one safe count; the empty
    // prefix must not protect Old as well.
    const auto r = here.recall({{"route:midiin:Keys>midiout:Synth", "0|reliable|noteRange:4095:65535:000:65535:0123:5"},
                                {"route:midiin:New>midiout:Synth", "1|auto|"},
                                {"route:midiin:Bad>midiout:Synth", "1"},
                                {"route:nothing", "1|auto|"}},
                               {"", "route:midiin:Pad"});
    EXPECT_EQ(r.problems, "");
    EXPECT_EQ(r.safe, 1);
    EXPECT_EQ(r.changes, 3); // Old removed, Keys rebuilt, New added
    EXPECT_EQ(here.routeList(), "midiin:Keys>midiout:Synth midiin:Pad>midiout:Synth midiin:New>midiout:Synth ");
    // A rebuilt route keeps its place in the list, so Keys is still the first.
    const Route keys = here.engine->routes()[0];
    EXPECT_FALSE(keys.enabled);
    EXPECT_EQ(keys.lane, "reliable");
    ASSERT_EQ(keys.rules.size(), 1u);
    EXPECT_EQ(keys.rules[0].lo, 0); // what the rule text does not keep returns to its default
    EXPECT_EQ(keys.rules[0].hi, 127);
    EXPECT_EQ(keys.rules[0].amount, 5);
    // The text gave only four digits of the map, 0123, and the rule still ends up with all sixteen
    // entries, each mapped to itself.
    const std::array<uint8_t, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(keys.rules[0].map, map);
}

TEST(SceneParts, PeersThisOrvaneDoesNotKnowAreReportedAsProblems) {
    FakeHost host = deskAndPads();
    Scenes here(&host);
    const auto r = here.recall({{"route:peer@Stage>midiout:Synth", "1|auto|"},
                                {"filter:Stage", "1"},
                                {"device:ghost/fader", "1"},
                                {"device:noslash", "1"}});
    // The problems are joined in the order of the items. The fourth item has no slash between
    // device and key, and is skipped silently.
    EXPECT_EQ(r.problems, "no connection for peer@Stage>midiout:Synth; no connection Stage; no device ghost");
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(here.routeList(), "");
}

TEST(SceneParts, ListsAreRebuiltFirstAndCueListsDeleteEveryCueFromTheLast) {
    FakeHost host = deskAndPads();
    Scenes here(&host);
    // The fader comes first in the part but is set last, after the lists. Its value equals the
    // saved 0.5 and would normally need no call; it is set again because the cues were deleted.
    // The pads' color is equal too and none of their lists changed, so they get no call.
    const auto r = here.recall({{"device:desk/fader", "0.5"},
                                {"device:desk/map.add[]", ""},
                                {"device:desk/cue.add[]", "Go\nStop"},
                                {"device:pads/color", "red"}});
    EXPECT_EQ(r.problems, "");
    EXPECT_EQ(r.changes, 3); // both lists, and the fader set again after the cues went
    // Three deletions although only one cue.add is saved: the count comes from the device's
    // description. Going from 3 down to 1 keeps the numbers of the remaining cues valid. The empty
    // map list needs nothing after its clear.
    const std::vector<std::string> calls = {
        "desk map.clear=1", "desk cue.delete=3", "desk cue.delete=2", "desk cue.delete=1",
        "desk cue.add=Go",  "desk cue.add=Stop", "desk fader=0.5",
    };
    EXPECT_EQ(host.calls, calls);
}

TEST(SceneParts, SettingsOfThisComputersLinksAreNeitherCapturedNorRecalled) {
    FakeHost host = deskAndPads();
    Scenes here(&host);
    const auto r = here.recall({{"device:desk/target.host", "203.0.113.7"},
                                {"device:desk/artnet.ip", "203.0.113.7"},
                                {"device:desk/sacn.universe", "9"},
                                {"device:desk/surface:1", "x"},
                                {"device:desk/control.port", "1"},
                                {"device:desk/size.rows", "1"},
                                {"device:desk/universes", "9"},
                                {"device:desk/playbacks", "9"},
                                {"device:desk/target.list[]", "a\nb"}},
                               {"device:"});
    EXPECT_EQ(r.changes, 0);
    // The prefix "device:" covers each of these items, so a count of 0 shows that they are dropped
    // before the safe prefixes are looked at.
    EXPECT_EQ(r.safe, 0);
    EXPECT_EQ(r.problems, "");
    EXPECT_TRUE(host.calls.empty());
}

TEST(SceneParts, ProblemsStopJustPastFourHundredCharacters) {
    FakeHost host = deskAndPads();
    host.failAll = true;
    Scenes here(&host);
    std::vector<SceneItem> part;
    // The desk has none of these keys saved, so each item differs from the present state and leads
    // to a set.
    for (int i = 0; i < 100; ++i) part.push_back({"device:desk/k" + std::to_string(i), "v"});
    const auto r = here.recall(part);
    EXPECT_EQ(host.calls.size(), 100u) << "every item is still tried";
    EXPECT_EQ(r.changes, 0);
    EXPECT_GT(r.problems.size(), 399u);
    // Ten entries with their separators make 328 characters, and each later one adds 34: 362, 396,
    // 430. At 396 there is still room for one more, so 430 is the only length of whole entries
    // between the two bounds.
    EXPECT_LT(r.problems.size(), 440u);
    EXPECT_TRUE(startsWith(r.problems, "desk k0: The device refused it.; desk k1: The device refused it.; desk k2"))
        << r.problems;
}

TEST(SceneParts, SafePrefixesMatchOnlyWhenNotEmpty) {
    struct Case {
        std::vector<std::string> prefixes;
        bool safe;
    };
    // The first case is safe through "route:" and not through the empty prefix, as the second
    // shows. The last one ends in the middle of a name: a prefix need not stop at a separator.
    const Case cases[] = {
        {{"", "route:"}, true}, {{""}, false}, {{}, false}, {{"route:peer@"}, false}, {{"route:midiin:K"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(isSafe("route:midiin:Keys>midiout:Synth", c.prefixes), c.safe);
    EXPECT_TRUE(startsWith("space.timer.start", "space.timer."));
    // Every text starts with the empty one, which is why isSafe has to pass over empty prefixes
    // itself.
    EXPECT_TRUE(startsWith("x", ""));
    EXPECT_FALSE(startsWith("space", "space."));
}

} // namespace
} // namespace orvane
