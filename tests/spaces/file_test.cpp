// "spaces.json": one line written by save, read back whole or not at all,
// with hand-made files for the cases a user's disk may hold.
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::Here;

// A space with a little of everything that survives a save, and no
// running clock, so that a save after a load gives the same text.
const char* kFull = R"({"version":1,"person":"Ana","spaces":[{"id":"tour-1","name":"Tour","kind":"tour","org":"",
 "rev":9,"by":"Stage Mac","sites":["Stage"],"members":[{"orvane":"Stage Mac","person":"Ana","site":"Stage",
 "role":"owner"},{"orvane":"FOH","person":"Bo","site":"","role":"operator"}],"devices":["Stage Mac/*"],
 "schedule":[{"id":1,"days":1,"minute":510,"at":0,"action":"connect","arg":"","fired":1700000000000}],
 "scheduler":"Stage Mac","scenes":[{"id":1,"name":"Intro","safe":[],"savedMs":3,"savedBy":"Ana",
 "parts":{"Stage Mac":[["route:1","x"]]}}],"order":[{"name":"Cue","scene":1,"announce":"","midi":[192,1]}],
 "setlist":[{"name":"S","bpm":96.5,"beats":4,"countIn":1}],"budgetMs":10,"pinHash":"","blockChanges":true,
 "pending":false,"locked":false,"cueOut":"port:1","shared":["*"],"live":{"showOn":false,"showAgoMs":0,
 "showBy":"","current":-1,"cueAgoMs":-1,"cueBy":"","timers":[{"id":4,"name":"T","lengthMs":60000,
 "running":false,"elapsedMs":1500,"leftMs":58500}],"reh":{"leader":"","bpm":120,"beats":4,"playing":false,
 "elapsedMs":0,"song":0},"showSeq":3,"cueSeq":0},"log":[{"t":5,"who":"Ana","kind":"changes","level":"ok","event":"Created",
 "detail":"x"}],"sentAnn":[{"id":"Stage Mac#1@1","text":"Doors","from":"Ana","when":"at","to":["FOH"],
 "askSeen":false,"at":7,"sentMs":0,"sent":false,"seen":["FOH"],"reached":[]}],"nextAnn":2}],
 "outbox":[{"orvane":"FOH","text":"{\"t\":\"gone\",\"space\":\"x\"}","deadlineMs":0,"queuedMs":4,
 "what":"removed"}],"banners":[{"id":"FOH#3@2","space":"tour-1","from":"Bo","fromOrvane":"FOH","text":"Hi",
 "askSeen":true,"at":8}]})";

// The document above without its line breaks and the blank that starts each line.
std::string oneLine(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        // The extra step together with the loop's own skips two characters, the line break and the
        // one blank after it. A line of kFull indented by two blanks would keep one of them and
        // break the comparison.
        if (text[i] == '\n') {
            ++i;
            continue;
        }
        line += text[i];
    }
    return line;
}

TEST(SpacesFile, SavingWhatWasLoadedGivesTheSameDocumentOnOneLine) {
    Here here;
    ASSERT_TRUE(here.spaces->load(kFull));
    const std::string saved = here.spaces->save();
    // Equal texts also pin the order of the keys and the form of the numbers, such as 96.5. This
    // works because the show is off and the timer stands, so no age grows between load and save.
    EXPECT_EQ(saved, oneLine(kFull));
    EXPECT_EQ(saved.rfind(R"({"version":1,"person":"Ana","spaces":[)", 0), 0u);
    EXPECT_EQ(saved.find('\n'), std::string::npos);
    // A second instance shows that the written text is enough by itself, with nothing left over
    // from the first.
    Here again;
    ASSERT_TRUE(again.spaces->load(saved));
    EXPECT_EQ(again.spaces->save(), saved);
    // A load is no change of its own.
    EXPECT_EQ(again.spaces->changeCount(), 0u);
}

TEST(SpacesFile, ATextThatIsNoObjectLoadsNothing) {
    for (const char* text :
         {"", "not json", "[1,2]", "\"spaces\"", "null", R"({"spaces":[)", R"({"person":"x","spaces":[]} trailing)"}) {
        // A full document is loaded first, so that a refused text has something it could damage.
        Here here;
        ASSERT_TRUE(here.spaces->load(kFull));
        const std::string before = here.spaces->save();
        const bool loaded = here.spaces->load(text);
        // Of these texts only the last may load: its object is complete, and what follows the
        // closing brace is ignored. The one that breaks off inside "spaces" is refused.
        EXPECT_EQ(loaded, std::string(text).find("trailing") != std::string::npos) << text;
        // After the text that does load, the old content has been replaced, so there is nothing to
        // compare.
        if (!loaded) {
            EXPECT_EQ(here.spaces->save(), before) << text;
        }
    }
    Here here;
    ASSERT_TRUE(here.spaces->load(kFull));
    // An empty object is a valid document, and loading replaces rather than merges: person,
    // spaces, outbox and banners all end up empty.
    ASSERT_TRUE(here.spaces->load("{}"));
    EXPECT_EQ(here.spaces->save(), R"({"version":1,"person":"","spaces":[],"outbox":[],"banners":[]})");
}

TEST(SpacesFile, HandMadeFilesLoadAsTheirKeysSay) {
    std::string log;
    // 600 entries with the times 1 to 600, more than the 500 that addLog keeps, to show what a
    // load does with a longer log.
    for (int i = 1; i <= 600; ++i) log += (i > 1 ? "," : "") + std::string(R"({"t":)") + std::to_string(i) + "}";
    Here here;
    ASSERT_TRUE(here.spaces->load(R"({"person":"Ana","person":"Second","spaces":[
        {"name":"no id"},{"id":"","name":"empty id"},
        {"id":"twice","name":"first","nextAnn":""},{"id":"twice","name":"second","nextAnn":"abc"},
        {"id":"on","live":{"showOn":true},"locked":false,"log":[)" +
                                  log + R"(]},
        {"id":"off","live":{"showOn":false},"locked":true},
        {"id":"kept","locked":true,"sentAnn":[{"id":"n1"}],
         "order":[{"name":"\ud83c\udfb9 Keys","midi":[144,60,300,-1,"64",true]}]},
        {"id":"deep","name":"x"}],
        "outbox":[1,{"orvane":"FOH","text":"t"}],"banners":[{"id":"b"}]} and then some text)"));
    // The lock is held because the lists are read directly from here on, not through a command.
    std::lock_guard hold(here.spaces->stateLock());
    const auto& list = here.spaces->list;
    EXPECT_EQ(here.spaces->person, "Ana"); // the first of two keys
    // Eight spaces are written; the one without an id and the one with an empty id are dropped.
    // Two spaces with the same id both stay, in file order.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].name + "|" + list[1].name, "first|second");
    // An empty text counts as no number and gives the default 1, while "abc" is read as a number
    // and gives 0.
    EXPECT_EQ(list[0].nextAnn, 1);
    EXPECT_EQ(list[1].nextAnn, 0);
    EXPECT_TRUE(list[2].locked); // the show is on: locked whatever the file said
    // Loading does not shorten the log; that happens at the next entry, below.
    EXPECT_EQ(list[2].log.size(), 600u);
    EXPECT_FALSE(list[3].locked);
    EXPECT_TRUE(list[4].locked); // no live object: as the file said
    EXPECT_TRUE(list[4].sentAnn[0].askSeen);
    EXPECT_FALSE(list[4].sentAnn[0].sent);
    // The announcement in the file names no space; it gets the id of the space that holds it.
    EXPECT_EQ(list[4].sentAnn[0].space, "kept");
    EXPECT_EQ(list[4].order[0].name, "\xF0\x9F\x8E\xB9 Keys");
    EXPECT_EQ(list[4].order[0].midi, (std::vector<uint8_t>{144, 60, 44, 255, 64, 1}));
    // The bare number 1 in the outbox is not dropped: it becomes an entry with empty texts and
    // zero times.
    ASSERT_EQ(here.spaces->outbox.size(), 2u);
    const auto& bare = here.spaces->outbox[0];
    EXPECT_EQ(bare.orvane + bare.text + bare.what, "");
    EXPECT_EQ(bare.deadlineMs + bare.queuedMs, 0);
    EXPECT_TRUE(here.spaces->banners[0].askSeen);

    // The newest 500 remain once the log grows again.
    here.spaces->addLog(here.spaces->list[2], "Ana", "changes", "ok", "E", "601");
    EXPECT_EQ(list[2].log.size(), 500u);
    // 600 + 1 = 601 entries cut to 500 lose the oldest 101, so the first one left has the time
    // 102.
    EXPECT_EQ(list[2].log.front().t, 102u);
}

TEST(SpacesFile, NestingPastFortyLevelsRefusesTheWholeFile) {
    Here here;
    ASSERT_TRUE(here.spaces->load(kFull));
    const std::string before = here.spaces->save();
    // The document is level 0, "spaces" 1 and the space 2: the 39th array inside "x" stands at 41.
    const std::string deep = R"({"spaces":[{"id":"x","x":)" + std::string(39, '[') + std::string(39, ']') + "}]}";
    // The key "x" means nothing to the reader, yet its depth still refuses the file: the limit
    // holds for the whole text, not just for the keys in use.
    EXPECT_FALSE(here.spaces->load(deep));
    EXPECT_EQ(here.spaces->save(), before);
    // With one array fewer the innermost stands at level 40, which is still allowed.
    EXPECT_TRUE(
        here.spaces->load(R"({"spaces":[{"id":"x","x":)" + std::string(38, '[') + std::string(38, ']') + "}]}"));
}

TEST(SpacesFile, AShowSavedOnComesBackLockedAndCountingFromItsSavedAge) {
    Here here;
    ASSERT_TRUE(here.spaces->load(
        R"({"spaces":[{"id":"s","members":[{"orvane":"Stage Mac","role":"owner"}],"locked":false,
            "live":{"showOn":true,"showAgoMs":60000,"timers":[{"id":1,"running":true,"elapsedMs":1000}]}}]})"));
    // Taken after the load, so it cannot be earlier than the clock the load used, and the unsigned
    // differences below cannot wrap around.
    const uint64_t now = Engine::wallMs();
    std::string why;
    EXPECT_TRUE(here.spaces->changesBlocked(why)); // the gate is refreshed by the load
    std::lock_guard hold(here.spaces->stateLock());
    const Space& s = here.spaces->list[0];
    // The file says "locked":false, but the show is on, and that decides.
    EXPECT_TRUE(s.locked);
    // The age continues from the saved 60000 ms; the 2000 ms of tolerance cover the time between
    // the load and the reading of the clock.
    EXPECT_NEAR(static_cast<double>(now - s.showSince), 60000, 2000);
    EXPECT_NEAR(static_cast<double>(now - s.timers[0].startedMs), 1000, 2000);
}

} // namespace
} // namespace orvane
