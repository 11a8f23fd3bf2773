// The role check, service mode and the device gate, answered from the
// spaces as "spaces.json" would hold them.
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::Here;

// The name is fixed at "Sunday" because the expected sentences in the role table quote it. The
// rows there differ in nothing but the members, the pending flag and the need asked for.
Space withMembers(std::vector<SpaceMember> members, bool pending = false) {
    Space s;
    s.name = "Sunday";
    s.members = std::move(members);
    s.pending = pending;
    return s;
}

// Names are compared exactly: "stage mac" as an owner is refused just like an empty list, and so
// is an entry with roleNone. Where "Stage Mac" is listed as viewer and then as owner, the viewer
// entry decides and operating is refused. In the pending rows the owner may still change the
// set-up, while the operator and the non-member are told to accept the invitation instead of
// hearing about their role.
TEST(SpaceRoles, ThisOrvanesFirstEntryDecidesAndTheSentenceSaysWhyNot) {
    Here here; // "Stage Mac"
    const struct {
        Space space;
        Need need;
        const char* why; // "" when allowed
    } cases[] = {
        {withMembers({}), needSee, "This Orvane is not in \"Sunday\"."},
        {withMembers({{"Stage Mac", "", "", roleNone}}), needSee, "This Orvane is not in \"Sunday\"."},
        {withMembers({{"stage mac", "", "", roleOwner}}), needSee, "This Orvane is not in \"Sunday\"."},
        {withMembers({{"Stage Mac", "", "", roleViewer}}), needSee, ""},
        {withMembers({{"Stage Mac", "", "", roleViewer}}), needOperate,
         "You are a viewer in \"Sunday\": only an operator or owner can operate."},
        {withMembers({{"Stage Mac", "", "", roleViewer}}), needSetUp,
         "You are a viewer in \"Sunday\": only an owner can change the set-up."},
        {withMembers({{"Stage Mac", "", "", roleOperator}}), needOperate, ""},
        {withMembers({{"Stage Mac", "", "", roleOperator}}), needSetUp,
         "You are an operator in \"Sunday\": only an owner can change the set-up."},
        {withMembers({{"Stage Mac", "", "", roleOwner}}), needSetUp, ""},
        {withMembers({{"Stage Mac", "", "", roleViewer}, {"Stage Mac", "", "", roleOwner}}), needOperate,
         "You are a viewer in \"Sunday\": only an operator or owner can operate."},
        {withMembers({{"Stage Mac", "", "", roleOwner}}, true), needSetUp, ""},
        {withMembers({{"Stage Mac", "", "", roleOperator}}, true), needSetUp,
         "Accept the invitation to \"Sunday\" first."},
        {withMembers({}, true), needSee, "Accept the invitation to \"Sunday\" first."},
    };
    for (const auto& c : cases) {
        // The marker shows that an allowed check leaves the caller's string alone; starting from
        // an empty string would hide one that had been cleared.
        std::string why = "untouched";
        const bool allowed = here.spaces->allowedLocked(c.space, c.need, why);
        // An empty sentence in the table stands for "allowed", so each refusal row has to carry
        // its full wording.
        EXPECT_EQ(allowed, *c.why == '\0') << c.why;
        EXPECT_EQ(why, allowed ? "untouched" : c.why);
    }
}

// The path alone decides, and close pairs mark the borders. "routeX" counts as set-up by how it
// starts, but "/config/route" does not, though "/config/routing/in" does. "strip.3.name" is set-up
// while a bare "name" and "x.names" are operating. "Target.host" shows that case matters, and a
// path that matches nothing, the empty one included, falls to needOperate.
TEST(ServiceMode, NeedForTellsSetUpFromOperating) {
    const struct {
        const char* path;
        Need need;
    } cases[] = {
        {"target.host", needSetUp},
        {"size.ch", needSetUp},
        {"surface:1.model", needSetUp},
        {"control.layer", needSetUp},
        {"map.add", needSetUp},
        {"artnet.ip", needSetUp},
        {"sacn.universe", needSetUp},
        {"learn", needSetUp},
        {"learnOff", needSetUp},
        {"cue.record", needSetUp},
        {"cue.update", needSetUp},
        {"cue.delete", needSetUp},
        {"cue.add", needSetUp},
        {"fade.default", needSetUp},
        {"universes", needSetUp},
        {"playbacks", needSetUp},
        {"strip.3.name", needSetUp},
        {"ch:1.color", needSetUp},
        {"dca:2.members", needSetUp},
        {"in.source", needSetUp},
        {"ch:4.src", needSetUp},
        {"route", needSetUp},
        {"routeX", needSetUp},
        {"/config/routing/in", needSetUp},
        {"strip.3.fader", needOperate},
        {"name", needOperate},
        {"cue.go", needOperate},
        {"ch:1.fader", needOperate},
        {"", needOperate},
        {"Target.host", needOperate},
        {"x.names", needOperate},
        {"/config/route", needOperate},
    };
    for (const auto& c : cases) EXPECT_EQ(Spaces::needFor(c.path), c.need) << c.path;
}

TEST(ServiceMode, APinHashIsSixteenHexDigitsOfTheSpaceAndThePin) {
    // Without a PIN there is no hash at all, whether or not the space has an id.
    EXPECT_EQ(Spaces::pinHash("s1", ""), "");
    EXPECT_EQ(Spaces::pinHash("", ""), "");
    // The start value is this system's own: every Orvane must give exactly this.
    EXPECT_EQ(Spaces::pinHash("a", "b"), "0d9c26f627dd8834");
    // The same PIN in two spaces must give different hashes, so the space id has to go into the
    // hash and not only the PIN.
    const std::string one = Spaces::pinHash("s1", "1234"), other = Spaces::pinHash("s2", "1234");
    EXPECT_EQ(one.size(), 16u);
    // npos means that no character lies outside the set, so upper-case digits would fail here too.
    EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(one, other);
}

// Three spaces: "First" and "Second" whose shows lock, and a pending one.
const char* kTwoShows = R"({"spaces":[
    {"id":"a","name":"Free","members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true},"blockChanges":false},
    {"id":"p","name":"Pending","pending":true,"members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true}},
    {"id":"b","name":"First","members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true}},
    {"id":"c","name":"Second","members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true}}]})";

// "Free" has its show on but sets blockChanges to false, and "Pending" is not accepted yet, so
// both are passed over and "First" is named, ahead of "Second". "First" has no blockChanges key,
// which shows that a show blocks changes unless the space says otherwise.
TEST(ServiceMode, TheFirstLockedShowBlocksLocalChangesAndAPendingOneNever) {
    Here here;
    ASSERT_TRUE(here.spaces->load(kTwoShows));
    std::string why = "untouched";
    ASSERT_TRUE(here.spaces->changesBlocked(why));
    EXPECT_EQ(why,
              "Service mode is on in \"First\": routes, devices and mappings can't change until it is unlocked with "
              "the PIN.");
    // The view counts every space, pending ones too, and names the last.
    const sj::V view = here.view();
    // The yes() calls in this test are given the opposite of the expected answer, so a value that
    // merely echoed its argument would fail the check.
    EXPECT_TRUE(view["blocked"].yes(false));
    EXPECT_EQ(view["blockedIn"].str(), "Second");

    Here pendingOnly;
    ASSERT_TRUE(pendingOnly.spaces->load(
        R"({"spaces":[{"id":"p","name":"Pending","pending":true,"members":[{"orvane":"Stage Mac","role":"owner"}],
            "live":{"showOn":true}}]})"));
    // The two answers differ on purpose: a pending space doesn't block changes, yet the view still
    // reports it as blocked. Code that needs to know whether a change may go ahead has to ask
    // changesBlocked().
    EXPECT_FALSE(pendingOnly.spaces->changesBlocked(why));
    EXPECT_TRUE(pendingOnly.view()["blocked"].yes(false));
    EXPECT_EQ(pendingOnly.view()["blockedIn"].str(), "Pending");

    // Unlocked here, or with the show off, nothing blocks.
    Here unlocked;
    // This space has "locked" but no "live" part, so the lock flag alone must not block anything.
    ASSERT_TRUE(unlocked.spaces->load(
        R"({"spaces":[{"id":"b","name":"First","members":[{"orvane":"Stage Mac","role":"owner"}],"locked":true}]})"));
    // A fresh string is needed because the earlier one still holds the sentence about "First".
    std::string untouched = "untouched";
    EXPECT_FALSE(unlocked.spaces->changesBlocked(untouched));
    EXPECT_FALSE(unlocked.view()["blocked"].yes(true));
    EXPECT_EQ(untouched, "untouched");
}

// What another Orvane may do with this computer's devices ("Stage Mac").
const char* kCovered = R"({"spaces":[
    {"id":"v","name":"Viewers","members":[{"orvane":"FOH","role":"viewer"},{"orvane":"Odd","role":"admin"}],
     "devices":["Stage Mac/desk","Other/lights"]},
    {"id":"o","name":"Operators","members":[{"orvane":"FOH","role":"viewer"},{"orvane":"FOH","role":"operator"},
     {"orvane":"Booth","role":"operator"}],"devices":["Stage Mac/*"]},
    {"id":"s","name":"Shared","members":[{"orvane":"Booth","role":"owner"}],"shared":["pads"]},
    {"id":"n","name":"Nothing here","members":[{"orvane":"Guest","role":"owner"}],"devices":["Other/*"]},
    {"id":"q","name":"Pending","pending":true,"members":[{"orvane":"Guest","role":"owner"}],"shared":["*"]}]})";

// The answer is 1 for allowed, -1 for refused with a sentence, and 0 when no accepted space covers
// the device for the asker. Unlike the role check on this Orvane, a later entry can raise the
// role: "FOH" is viewer and then operator in "Operators", and may operate. "Booth" owns "Shared",
// which covers only "pads", so it may set up "pads" but is just an operator for "desk". An empty
// device asks about this computer's devices in general.
TEST(DeviceGate, TheAskersBestRoleInTheSpacesThatCoverTheDeviceDecides) {
    Here here;
    ASSERT_TRUE(here.spaces->load(kCovered));
    const struct {
        const char* from;
        const char* device;
        Need need;
        int32_t answer;
        const char* why;
    } cases[] = {
        {"FOH", "desk", needSee, 1, ""},
        {"FOH", "desk", needOperate, 1, ""}, // an operator in the second space
        {"FOH", "desk", needSetUp, -1,
         "\"FOH\" is an operator in \"Operators\": only an owner can change the set-up of \"desk\"."},
        {"FOH", "pads", needOperate, 1, ""},
        {"FOH", "", needSetUp, -1,
         "\"FOH\" is an operator in \"Operators\": only an owner can change the set-up of its devices."},
        {"Booth", "pads", needSetUp, 1, ""},
        {"Booth", "desk", needSetUp, -1,
         "\"Booth\" is an operator in \"Operators\": only an owner can change the set-up of \"desk\"."},
        {"Odd", "desk", needSee, -1, "\"Odd\" has no role in \"Viewers\": only its members can use \"desk\"."},
        {"Guest", "desk", needSee, 0, ""}, // owner only where nothing of this computer is covered
        {"Guest", "", needSee, 0, ""},
        {"Nobody", "desk", needSee, 0, ""},
    };
    for (const auto& c : cases) {
        std::string why = "untouched";
        EXPECT_EQ(here.spaces->gate(c.from, c.device, c.need, why), c.answer) << c.from << " " << c.device;
        // Only a refusal writes the sentence; after 0 or 1 the caller's string must be as it was.
        EXPECT_EQ(why, c.answer == -1 ? c.why : "untouched") << c.from << " " << c.device;
    }

    // "FOH" reaches operator in the shared table, so the viewer sentences need a set of spaces
    // where viewer is its best role.
    Here viewers;
    ASSERT_TRUE(viewers.spaces->load(
        R"({"spaces":[{"id":"v","name":"Viewers","members":[{"orvane":"FOH","role":"viewer"}],"shared":["*"]}]})"));
    std::string why;
    EXPECT_EQ(viewers.spaces->gate("FOH", "desk", needOperate, why), -1);
    EXPECT_EQ(why, "\"FOH\" is a viewer in \"Viewers\": viewers can't operate \"desk\".");
    EXPECT_EQ(viewers.spaces->gate("FOH", "", needSetUp, why), -1);
    EXPECT_EQ(why, "\"FOH\" is a viewer in \"Viewers\": only an owner can change the set-up of its devices.");
}

// Spaces come before the letUse switch: "FOH" is refused a set-up change even with the switch on,
// and "Booth" may list with it off. The switch decides for "Nobody", whom no space covers, except
// that "propose" passes even when it is off.
TEST(DeviceGate, RequestsFromOtherComputersNeedWhatTheyDo) {
    Here here;
    ASSERT_TRUE(here.spaces->load(kCovered));
    const std::string letUseOff =
        "This Orvane doesn't let other computers use its devices (Connection \xE2\x80\xBA MIDI devices \xE2\x80\xBA "
        "Let \xE2\x80\xA6 use).";
    // For "set" the strictest entry in "sets" counts: "ch:1.fader" alone would be operating, but
    // "target.host" beside it raises the whole request to set-up. Entries that are not a path with
    // a value are ignored, so ["target.host"] without a value and the bare string "target.x" raise
    // nothing.
    const struct {
        const char* from;
        bool letUse;
        std::string request;
        bool allowed;
        std::string why;
    } cases[] = {
        {"Nobody", false, R"({"cmd":"propose","device":"desk"})", true, ""},
        {"Nobody", false, R"({"cmd":"list"})", false, letUseOff},
        {"Nobody", true, R"({"cmd":"set","device":"desk","sets":[["target.host","x"]]})", true, ""},
        {"Booth", false, R"({"cmd":"list","device":"ignored"})", true, ""},
        {"FOH", false, R"({"cmd":"device","device":"desk"})", true, ""},
        {"FOH", false, R"({"cmd":"set","device":"desk"})", true, ""}, // no "sets": operate
        {"FOH", false, R"({"cmd":"set","device":"desk","sets":[["a"],["target.host"],"target.x",{"a":1,"b":2}]})", true,
         ""},
        {"FOH", false, R"({"cmd":"set","device":"desk","sets":[["ch:1.fader",0.5],["target.host","x"]]})", false,
         "\"FOH\" is an operator in \"Operators\": only an owner can change the set-up of \"desk\"."},
        {"FOH", true, R"({"cmd":"set","device":"desk","sets":[["strip.2.name","Kick"]]})", false,
         "\"FOH\" is an operator in \"Operators\": only an owner can change the set-up of \"desk\"."},
        {"Nobody", false, "not json", false, letUseOff},
    };
    for (const auto& c : cases) {
        // A new string for each row, because allowed rows expect it to be still empty.
        std::string why;
        EXPECT_EQ(here.spaces->gateRequest(c.from, c.letUse, c.request, why), c.allowed) << c.request;
        EXPECT_EQ(why, c.why) << c.request;
    }
}

} // namespace
} // namespace orvane
