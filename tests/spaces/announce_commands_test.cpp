// Announcements, banners taken away with their confirmation, and the log as
// CSV text, on one engine.
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace orvane {
namespace {

// "Stage Mac" operates the space owned by FOH.
struct Talk : test::InSpace {
    Talk() : InSpace("", "operator", "owner") {}
    // Puts a banner straight into the engine's list, so the tests for seen banners need no
    // announcement to arrive first.
    void banner(const std::string& id, const std::string& space, const std::string& fromOrvane, bool askSeen) {
        spaces->banners.push_back({id, space, "Bo", fromOrvane, "Hello", askSeen, 1});
    }
};

TEST(SpaceAnnouncements, IdsCountOnAlsoOverRefusalsAndTheFiftyFirstDropsTheOldest) {
    Talk talk;
    // An id is the name of this Orvane, a running number after # and up to five digits after @.
    const std::regex shape(R"(Stage Mac#(\d+)@(\d{1,5}))");
    std::smatch parts;
    const std::string first = talk.ok("space.announce", R"("text":"Doors open")")["id"].str();
    ASSERT_TRUE(std::regex_match(first, parts, shape)) << first;
    EXPECT_EQ(parts[1].str(), "1");
    EXPECT_FALSE(parts[2].str()[0] == '0' && parts[2].str().size() > 1) << "no leading zeros";

    // The three refusals below take the numbers 2, 3 and 4, which is why the next announcement is
    // number 5. Only the accepted one stands in sentAnn.
    const uint64_t count = talk.spaces->changeCount();
    EXPECT_EQ(talk.run("space.announce", R"("text":"")").error, "Nothing to announce.");
    EXPECT_EQ(talk.run("space.announce", R"("text":"Soon","when":"at")").error, "Pick a time.");
    EXPECT_EQ(talk.run("space.announce", R"("text":"Soon","when":"at","at":"nan")").error, "Pick a time.");
    EXPECT_GT(talk.spaces->changeCount(), count) << "their numbers are used up and saved";
    EXPECT_EQ(talk.space().sentAnn.size(), 1u);

    // The time is in milliseconds and far in the future, the start of 2100 in UTC, so the
    // announcement can't fall due while the test runs.
    const std::string next = talk.ok("space.announce", R"("text":"Later","when":"at","at":4102444800000)")["id"].str();
    ASSERT_TRUE(std::regex_match(next, parts, shape)) << next;
    EXPECT_EQ(parts[1].str(), "5");
    EXPECT_FALSE(talk.space().sentAnn.back().sent) << "it waits for its time";
    // An unknown "when" is not refused: the announcement is made with number 6 but doesn't go out.
    EXPECT_EQ(talk.ok("space.announce", R"("text":"x","when":"whenever")")["id"].str().substr(0, 12), "Stage Mac#6@");
    EXPECT_FALSE(talk.space().sentAnn.back().sent);
    EXPECT_EQ(talk.spaces->outboxSize(), 1u) << "only the one made for now went";

    // Three announcements are stored so far, so 47 more fill the list to exactly 50 without
    // dropping one.
    for (int i = 0; i < 47; ++i) talk.ok("space.announce", R"("text":"n","to":["Stage Mac"],"askSeen":false)");
    EXPECT_EQ(talk.space().sentAnn.size(), 50u);
    EXPECT_EQ(talk.space().sentAnn.front().id, first);
    // The 51st pushes out number 1, and number 5 becomes the oldest. It leaves askSeen out, and
    // the check on the last banner below shows that this means true.
    talk.ok("space.announce", R"("text":"n","to":["Stage Mac"])");
    EXPECT_EQ(talk.space().sentAnn.size(), 50u);
    EXPECT_EQ(talk.space().sentAnn.front().id, next);
    EXPECT_EQ(talk.spaces->banners.size(), 48u) << "addressed here, they show here";
    EXPECT_FALSE(talk.spaces->banners[0].askSeen);
    EXPECT_TRUE(talk.spaces->banners.back().askSeen);
    // Used so far: 1 to 6, 47 in the loop and one after it, 54 in all. Dropping the oldest gives
    // no number back.
    EXPECT_EQ(talk.space().nextAnn, 55);

    const auto& sent = talk.space().sentAnn.back();
    // The person and the Orvane the announcement came from are kept apart.
    EXPECT_EQ(sent.from, "Ana");
    EXPECT_EQ(sent.fromOrvane, "Stage Mac");
    EXPECT_EQ(sent.when, "now");
}

TEST(SpaceAnnouncements, ATextIsCutAndAViewerMayNotAnnounce) {
    Talk talk;
    // Too long a text is shortened to 200 characters, not refused.
    talk.ok("space.announce", R"("text":")" + std::string(250, 'a') + R"("})");
    EXPECT_EQ(talk.space().sentAnn[0].text.size(), 200u);
    // The role is changed directly in the space, so no command has to allow it.
    talk.space().members[0].role = roleViewer;
    EXPECT_EQ(talk.run("space.announce", R"("text":"x")").error,
              "You are a viewer in \"Sunday\": only an operator or owner can operate.");
    // The first announcement took number 1. Unlike the refusals for a missing text or time, a
    // refusal for the role takes no number.
    EXPECT_EQ(talk.space().nextAnn, 2) << "refused before it was made";
}

TEST(SpaceAnnouncements, SeenTakesTheBannerAwayAndConfirmsOnlyWhatWasAskedFor) {
    struct Case {
        const char* space;
        const char* fromOrvane;
        bool askSeen;
        bool confirmed;
    };
    // A confirmation goes out only if the banner asked for one, names the Orvane it came from and
    // belongs to a space that still exists. Each of the last three cases breaks one of these.
    const Case cases[] = {
        {"s", "FOH", true, true},
        {"s", "FOH", false, false},
        {"s", "", true, false},       // a cue's banner
        {"gone", "FOH", true, false}, // its space was deleted
    };
    for (const auto& c : cases) {
        // A new engine for each case, so the outbox counts start at zero.
        Talk talk;
        talk.banner("FOH#1@5", c.space, c.fromOrvane, c.askSeen);
        // A second banner that must stay, to show that only the one with the given id is taken
        // away.
        talk.banner("FOH#2@5", "s", "FOH", true);
        const uint64_t count = talk.spaces->changeCount();
        // Answered before any space is looked for.
        EXPECT_TRUE(talk.ask(R"({"cmd":"space.seen","id":"FOH#1@5","space":"nope"})").ok);
        ASSERT_EQ(talk.spaces->banners.size(), 1u);
        EXPECT_EQ(talk.spaces->banners[0].id, "FOH#2@5");
        // Taking a banner away is a change in itself, also where no confirmation follows.
        EXPECT_GT(talk.spaces->changeCount(), count);
        ASSERT_EQ(talk.spaces->outboxSize(), c.confirmed ? 1u : 0u) << c.space << c.fromOrvane << c.askSeen;
        if (c.confirmed) {
            // The space is the banner's own, not the "nope" from the request.
            EXPECT_EQ(talk.spaces->outbox[0].text, R"({"t":"op","space":"s","by":"Ana","op":"seen","id":"FOH#1@5"})");
            EXPECT_EQ(talk.spaces->outbox[0].orvane, "FOH");
            EXPECT_EQ(talk.spaces->outbox[0].what, "seen");
        }
        // The banner went with the first answer, so the same id is refused the second time.
        const auto again = talk.ask(R"({"cmd":"space.seen","id":"FOH#1@5"})");
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.error, "That announcement is gone.");
    }
}

// Gives the expected time in the zone of the machine that runs the test, so the test doesn't
// depend on one zone. Milliseconds are cut off, not rounded.
std::string localStamp(uint64_t ms) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // strftime returns the length without the closing zero, so the string gets just the 19
    // characters of the stamp.
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

TEST(SpaceExport, TheLogIsCsvWithQuotedTextsAndPlainKindsInLocalTime) {
    Talk talk;
    // Empties the log so that the first export is the heading line alone.
    talk.space().log.clear();
    const uint64_t count = talk.spaces->changeCount();
    const sj::V empty = talk.ok("space.export");
    EXPECT_EQ(empty["csv"].str(), "time,who,kind,level,event,detail\r\n");
    EXPECT_EQ(empty["name"].str(), "Sunday");
    // Also fixes the order of the reply's members: csv first, then name.
    EXPECT_EQ(empty.members[0].first + empty.members[1].first, "csvname");

    // Quotes within a text are doubled in the CSV, and the two bytes C2 B7, one UTF-8 character,
    // pass through unchanged.
    talk.space().log.push_back(
        {1767268800123, "Ana \"A\"", "changes", "ok", "Scene saved", "\"Scene 1\" \xC2\xB7 0 items here"});
    // 999 ms past the second must still give that second. The line break and the comma stay as
    // they are inside the quoted field, while rows end with a carriage return and a line feed.
    talk.space().log.push_back({1767268801999, "Bo", "people", "warn", "Announcement", "line one\nline, two"});
    const sj::V reply = talk.ok("space.export");
    EXPECT_EQ(reply["csv"].str(),
              "time,who,kind,level,event,detail\r\n" + localStamp(1767268800123) +
                  ",\"Ana \"\"A\"\"\",changes,ok,\"Scene saved\",\"\"\"Scene 1\"\" \xC2\xB7 0 items "
                  "here\"\r\n" +
                  localStamp(1767268801999) + ",\"Bo\",people,warn,\"Announcement\",\"line one\nline, two\"\r\n");
    EXPECT_EQ(talk.spaces->changeCount(), count) << "an export changes nothing";

    // A viewer may read the log out, though announcing needs an operator or owner.
    talk.space().members[0].role = roleViewer;
    EXPECT_TRUE(talk.run("space.export").ok);
    // Without a role this Orvane counts as not being in the space, which gives a different refusal
    // from an unknown space.
    talk.space().members[0].role = roleNone;
    EXPECT_EQ(talk.run("space.export").error, "This Orvane is not in \"Sunday\".");
    EXPECT_EQ(talk.ask(R"({"cmd":"space.export","space":"x"})").error, "No such space.");
}

} // namespace
} // namespace orvane
