// A space as JSON and back: the definition that travels, the saved form,
// the live document with its ages, the readers' defaults and the roles.
#include "spaces/SpaceDocuments.h"
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// One fixed wall-clock value in milliseconds stands in for "now", so a time such as kNow - 5000
// can be compared exactly, without tolerance for the real clock.
constexpr uint64_t kNow = 1'700'000'000'000;

// A small space with one of everything.
Space sample() {
    // Several tests compare against a fresh call of this function, and the first test spells out
    // its values as text, so a changed value here needs the same change there.
    Space s;
    s.id = "tour-0000002a";
    s.name = "Tour \"A\"";
    s.kind = "tour";
    s.org = "Crew";
    s.rev = 7;
    s.by = "Stage Mac";
    s.sites = {"Stage", "FOH"};
    s.members = {{"Stage Mac", "Ana", "Stage", roleOwner}, {"FOH", "", "FOH", roleViewer}};
    s.devices = {"Stage Mac/*"};
    // The last number is the time the event fired. It is 42 rather than 0 so that a test can tell
    // whether it was written.
    s.schedule = {{3, 1, 510, 0, "connect", "", 42}};
    s.scheduler = "Stage Mac";
    Scene scene;
    scene.id = 1;
    scene.name = "Intro";
    scene.safe = {"route:"};
    scene.savedMs = 5;
    scene.savedBy = "Ana";
    // The parts go in with "Stage Mac" first and are written with "FOH" first: the written order
    // is that of the keys, not of insertion.
    scene.parts["Stage Mac"] = {{"route:1", "a"}};
    scene.parts["FOH"] = {{"filter:2", "b"}};
    s.scenes = {scene};
    // 0xC0 is written as the decimal 192 in the JSON list.
    s.order = {{"Cue 1", 1, {0xC0, 5}, "Go"}};
    s.setlist = {{"Song", 133.5, 3, 2}};
    s.budgetMs = 10;
    s.pinHash = "0123456789abcdef";
    s.blockChanges = false;
    s.cueOut = "port:1";
    s.shared = {"*"};
    s.log.push_back({9, "Ana", "changes", "ok", "Created", "from the template \"Live and touring\""});
    Announcement ann;
    ann.id = "Stage Mac#1@5";
    ann.from = "Ana";
    ann.text = "Doors";
    ann.when = "now";
    ann.to = {"FOH"};
    ann.askSeen = true;
    ann.sent = true;
    ann.sentMs = 11;
    // Deliberately out of alphabetical order: the saved form lists them as "Booth", "FOH".
    ann.seen = {"FOH", "Booth"};
    ann.reached = {"FOH"};
    s.sentAnn = {ann};
    s.nextAnn = 2;
    return s;
}

TEST(SpaceDocuments, WriteEveryKeyInItsOrder) {
    // With false the writer gives the definition that travels: it stops after "blockChanges", and
    // the schedule entry has no "fired".
    EXPECT_EQ(
        definitionJson(sample(), false, kNow),
        R"({"id":"tour-0000002a","name":"Tour \"A\"","kind":"tour","org":"Crew","rev":7,"by":"Stage Mac",)"
        R"("sites":["Stage","FOH"],"members":[{"orvane":"Stage Mac","person":"Ana","site":"Stage","role":"owner"},)"
        R"({"orvane":"FOH","person":"","site":"FOH","role":"viewer"}],"devices":["Stage Mac/*"],)"
        R"("schedule":[{"id":3,"days":1,"minute":510,"at":0,"action":"connect","arg":""}],"scheduler":"Stage Mac",)"
        R"("scenes":[{"id":1,"name":"Intro","safe":["route:"],"savedMs":5,"savedBy":"Ana",)"
        R"("parts":{"FOH":[["filter:2","b"]],"Stage Mac":[["route:1","a"]]}}],)"
        R"("order":[{"name":"Cue 1","scene":1,"announce":"Go","midi":[192,5]}],)"
        R"("setlist":[{"name":"Song","bpm":133.5,"beats":3,"countIn":2}],)"
        R"("budgetMs":10,"pinHash":"0123456789abcdef","blockChanges":false})");
    // With true the same writer gives the saved form, which adds "fired" to the schedule entry and
    // a run of further keys after "blockChanges".
    const std::string saved = definitionJson(sample(), true, kNow);
    EXPECT_NE(saved.find(R"("arg":"","fired":42}])"), std::string::npos);
    // The comparison starts at "blockChanges", where the extra keys begin; what stands before it
    // was compared in full above, apart from "fired".
    EXPECT_EQ(
        saved.substr(saved.find(R"("blockChanges")")),
        R"("blockChanges":false,"pending":false,"locked":false,"cueOut":"port:1","shared":["*"],)"
        R"("live":{"showOn":false,"showAgoMs":0,"showBy":"","current":-1,"cueAgoMs":-1,"cueBy":"","timers":[],)"
        R"("reh":{"leader":"","bpm":120,"beats":4,"playing":false,"elapsedMs":0,"song":0},"showSeq":0,"cueSeq":0},)"
        R"("log":[{"t":9,"who":"Ana","kind":"changes","level":"ok","event":"Created",)"
        R"("detail":"from the template \"Live and touring\""}],)"
        R"("sentAnn":[{"id":"Stage Mac#1@5","text":"Doors","from":"Ana","when":"now","to":["FOH"],)"
        R"("askSeen":true,"at":0,"sentMs":11,"sent":true,"seen":["Booth","FOH"],"reached":["FOH"]}],"nextAnn":2})");
}

TEST(SpaceDocuments, ADefinitionReadBackIntoAFreshSpaceIsTheSameDefinition) {
    Space original = sample();
    // More digits than the writer keeps, so the loss on the way through the text can be seen.
    original.setlist[0].bpm = 133.3333333;
    Space back;
    // The reader fills a default-made space, so whatever the text failed to carry would show up as
    // a default in the comparison below.
    fillDef(sj::parse(definitionJson(original, false, kNow)), back);
    EXPECT_EQ(back.setlist[0].bpm, 133.333); // six significant digits
    back.setlist[0].bpm = original.setlist[0].bpm;
    EXPECT_EQ(back.schedule[0].fired, 0); // "fired" does not travel
    back.schedule[0].fired = original.schedule[0].fired;
    EXPECT_EQ(definitionJson(back, false, kNow), definitionJson(original, false, kNow));

    // A copy that already fired the event keeps its time; the saved form's own wins.
    Space fired = sample();
    // Ids 3, 4 and 3 again, with the times 99, 1 and 100. The definition read next holds only
    // event 3, so event 4 must go and the two times of id 3 must become one.
    fired.schedule = {{3, 0, 0, 0, "", "", 99}, {4, 0, 0, 0, "", "", 1}, {3, 0, 0, 0, "", "", 100}};
    fillDef(sj::parse(definitionJson(sample(), false, kNow)), fired);
    ASSERT_EQ(fired.schedule.size(), 1u);
    EXPECT_EQ(fired.schedule[0].fired, 100); // of two events with one id, the later
    // The saved form carries "fired":42, and that replaces the 100 held here although it is the
    // earlier time. Only a text without the key leaves the local time standing.
    fillDef(sj::parse(definitionJson(sample(), true, kNow)), fired);
    EXPECT_EQ(fired.schedule[0].fired, 42);
}

TEST(SpaceDocuments, ReadersGiveTheirDefaultsAndTakeWhatTheyAreGiven) {
    Space s;
    // One text mixes missing keys, wrong types, duplicate keys and out-of-range numbers. The
    // reader must get through it without refusing the rest, so each oddity is checked on its own
    // below.
    fillDef(sj::parse(R"({"id":"x","setlist":[{"name":"S"}],"members":[{"person":"no Orvane"},{"orvane":""},
        {"orvane":"A","role":"admin"},{"orvane":"B","role":"Owner"},{"orvane":"C","role":"operator"}],
        "order":[{"midi":[144,60,300,-1,"64",true]}],
        "scenes":[{"parts":{"A":[["a","b"],["c"],"d",["e","f","g"],[1,true],{"x":1,"y":2}],"B":[],"A":[["z","z"]]}}],
        "sites":"not a list"})"),
            s);
    EXPECT_TRUE(s.blockChanges);
    // The text has no "budgetMs", so this is the default. The setlist entry likewise names only
    // its song and gets 120 bpm, 4 beats and a count-in of 1.
    EXPECT_EQ(s.budgetMs, 80);
    EXPECT_EQ(s.setlist[0].bpm, 120);
    EXPECT_EQ(s.setlist[0].beats, 4);
    EXPECT_EQ(s.setlist[0].countIn, 1);
    // Of five members, the one without "orvane" and the one with an empty "orvane" are dropped. An
    // unknown role does not drop a member; it leaves it with no role.
    ASSERT_EQ(s.members.size(), 3u);
    EXPECT_EQ(s.members[0].role, roleNone);
    EXPECT_EQ(s.members[1].role, roleNone);
    EXPECT_EQ(s.members[2].role, roleOperator);
    // A member without a role is still written, with an empty "role", so the refused word "admin"
    // does not travel on.
    EXPECT_EQ(definitionJson(s, false, kNow).find(R"("orvane":"A","person":"","site":"","role":""})") !=
                  std::string::npos,
              true);
    // Numbers keep their low eight bits: 300 - 256 = 44, and -1 becomes 255. The text "64" is read
    // as a number and true as 1.
    EXPECT_EQ(s.order[0].midi, (std::vector<uint8_t>{144, 60, 44, 255, 64, 1}));
    const auto& parts = s.scenes[0].parts;
    // The parts are A and B: a part with an empty list still counts as a part.
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(parts.at("A").size(), 1u); // the later part of A replaced the first
    EXPECT_EQ(parts.at("A")[0].key, "z");
    // A text where a list belongs reads as an empty list.
    EXPECT_TRUE(s.sites.empty());

    // An entry counts when it has exactly two members. That drops ["c"], "d" and ["e","f","g"],
    // and keeps the other three.
    const auto items = itemsFrom(sj::parse(R"([["a","b"],["c"],"d",["e","f","g"],[1,true],{"x":1,"y":2}])"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].key + items[0].value, "ab");
    EXPECT_EQ(items[1].key + "|" + items[1].value, "1|1");
    EXPECT_EQ(items[2].key + "|" + items[2].value, "|"); // an object of two members: two empty texts

    // Neither value is pulled into a range by the reader: 0 stays 0 and 99999 stays 99999.
    for (const int budget : {0, 99999}) {
        Space b;
        fillDef(sj::parse(R"({"id":"x","budgetMs":)" + std::to_string(budget) + "}"), b);
        EXPECT_EQ(b.budgetMs, budget); // the limits belong to the settings command
    }
}

TEST(SpaceDocuments, LiveTimesTravelAsAgesFromTheWritersClock) {
    Space s;
    // The text holds ages in milliseconds; the reader subtracts them from the given clock and
    // keeps start times, so two machines need not agree on the time of day.
    liveFrom(sj::parse(R"({"showOn":true,"showAgoMs":5000,"current":2,"cueAgoMs":-1,
        "timers":[{"id":1,"name":"Walk-in","lengthMs":60000,"running":true,"elapsedMs":1500},
                  {"id":2,"lengthMs":1000,"running":false,"elapsedMs":1500}],
        "reh":{"leader":"Ana","bpm":96,"playing":true,"elapsedMs":250,"song":1}})"),
             s, kNow);
    EXPECT_EQ(s.showSince, kNow - 5000);
    // An age of -1 means there was no cue, kept as the time 0 and written as -1 again below.
    EXPECT_EQ(s.cueAt, 0u);
    EXPECT_EQ(s.timers[0].startedMs, kNow - 1500);
    EXPECT_EQ(s.reh.startedMs, kNow - 250);
    EXPECT_EQ(s.reh.beats, 4);
    const sj::V again = sj::parse(liveDocument(s, kNow));
    EXPECT_EQ(again["showAgoMs"].i64(0), 5000);
    EXPECT_EQ(again["cueAgoMs"].i64(0), -1);
    const sj::V later = sj::parse(liveDocument(s, kNow + 500));
    // Half a second later the running timer has 1500 + 500 = 2000 ms elapsed and 60000 - 2000 =
    // 58000 left, without the space having been touched.
    EXPECT_EQ(later["timers"][size_t{0}]["elapsedMs"].i64(0), 2000);
    EXPECT_EQ(later["timers"][size_t{0}]["leftMs"].i64(0), 58000);
    // The stopped timer does not move with the clock. Its 1500 ms exceed its length of 1000, and
    // the time left stops at 0 instead of going to -500.
    EXPECT_EQ(later["timers"][size_t{1}]["elapsedMs"].i64(0), 1500);
    EXPECT_EQ(later["timers"][size_t{1}]["leftMs"].i64(0), 0);
    EXPECT_EQ(later["reh"]["elapsedMs"].i64(0), 750);

    // A negative age (a writer whose clock went back) counts as none.
    liveFrom(sj::parse(R"({"showOn":true,"showAgoMs":-90000,"cueAgoMs":-5,
        "timers":[{"running":true,"elapsedMs":-7}],"reh":{"playing":true,"elapsedMs":-3}})"),
             s, kNow);
    // For a running show, timer or rehearsal, "none" means started just now, so no start lies in
    // the future. For the cue it means no cue at all.
    EXPECT_EQ(s.showSince, kNow);
    EXPECT_EQ(s.cueAt, 0u);
    EXPECT_EQ(s.timers[0].startedMs, kNow);
    EXPECT_EQ(s.reh.startedMs, kNow);

    // A live value that is no object changes nothing.
    liveFrom(sj::parse("[1]"), s, kNow);
    // The show was on before the call, so a reader that reset the space to its defaults would fail
    // here.
    EXPECT_TRUE(s.showOn);
}

TEST(SpaceDocuments, TheLockGoesOnWhenTheShowStartsAndStaysAsTheUserLeftItWhileItRuns) {
    // The steps share this space and build on each other: what counts is the change from the step
    // before, so their order matters.
    Space s;
    const struct {
        const char* live;
        bool unlockFirst; // the user unlocks here before the document arrives
        bool locked;
    } steps[] = {
        {R"({"showOn":true})", false, true},   // off, then on: locked
        {R"({"showOn":true})", true, false},   // still on: the unlock stays
        {R"({"showOn":false})", false, false}, // off: unlocked
        {R"({"showOn":true})", true, true},    // a new show locks again
        {R"({"current":3})", false, false},    // no "showOn" counts as off
    };
    for (const auto& step : steps) {
        // In the second step this unlock survives because the show was already on; in the fourth
        // it is overruled because the show had been off in between.
        if (step.unlockFirst) s.locked = false;
        liveFrom(sj::parse(step.live), s, kNow);
        EXPECT_EQ(s.locked, step.locked) << step.live;
    }
}

TEST(SpaceDocuments, ADefinitionTextNeedsAnObjectWithAnId) {
    for (const char* text : {"[1]", R"({"name":"x"})", R"({"id":""})", "not json"}) {
        Space s = sample();
        EXPECT_FALSE(Spaces::defFrom(text, s)) << text;
        // The saved form is compared because it covers more than the definition, so a refused text
        // is shown to leave the live state and the log alone too.
        EXPECT_EQ(definitionJson(s, true, kNow), definitionJson(sample(), true, kNow));
    }
    Space s;
    EXPECT_TRUE(Spaces::defFrom(R"({"id":7,"name":"Seven"})", s));
    // A number as id is taken as its text; what is refused is a missing or empty id.
    EXPECT_EQ(s.id, "7");
    EXPECT_EQ(s.name, "Seven");
}

TEST(SpaceRoles, NamesAndTextsAreExact) {
    EXPECT_EQ(roleFrom("owner"), roleOwner);
    EXPECT_EQ(roleFrom("operator"), roleOperator);
    EXPECT_EQ(roleFrom("viewer"), roleViewer);
    // Case and blanks count: "owner " with a trailing blank is no role, just like "Owner".
    for (const char* other : {"", "Owner", "OWNER", "admin", "owner "}) EXPECT_EQ(roleFrom(other), roleNone) << other;
    EXPECT_STREQ(roleName(roleOwner), "owner");
    EXPECT_STREQ(roleName(0), "");
    // Numbers that have no role name, here 0 and 4, give an empty text rather than a null pointer.
    EXPECT_STREQ(roleName(4), "");
}

TEST(SpaceLog, KeepsTheNewest500AndCountsEveryEntryAsAChange) {
    test::Here here;
    Space s;
    // Read before the loop because the test counts the difference, not the total.
    const uint64_t before = here.spaces->changeCount();
    for (int i = 1; i <= 501; ++i) here.spaces->addLog(s, "Ana", "changes", "ok", "E", std::to_string(i));
    ASSERT_EQ(s.log.size(), 500u);
    // Entry 501 pushes out the oldest, so the log runs from "2" to "501".
    EXPECT_EQ(s.log.front().detail, "2");
    EXPECT_EQ(s.log.back().detail, "501");
    // The count moves for the entry that pushed another out as well, so it reaches 501 while the
    // log stays at 500.
    EXPECT_EQ(here.spaces->changeCount() - before, 501u);
    // addLog takes no clock from the caller; the entry's time is only known to be later than the
    // fixed one.
    EXPECT_GT(s.log.back().t, kNow);
}

} // namespace
} // namespace orvane
