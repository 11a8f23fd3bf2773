// The show on one Orvane: cues with their scene, MIDI and banner,
// announcements to the members, and the schedule on a stepped clock.
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <ctime>

namespace orvane {
namespace {

// Drives one loaded space as its member B and reads the results back from the log, banners, outbox
// and engine traces. Its only scene, 2, has a part for A and none for B, so recalling it here
// changes nothing. Tests that call runCue, sendAnnouncement or fireEvent directly hold stateLock
// themselves, while tick and cueMidi take it inside, so their callers do not hold it. Times are
// passed in to tick, but the stamps left by a firing come from the real clock.
struct Show : test::Here {
    Show() : Here("B") {
        EXPECT_TRUE(spaces->load(R"({"person":"Bea","spaces":[{"id":"s","name":"Show","scheduler":"B","members":[
            {"orvane":"A","role":"owner"},{"orvane":"B","role":"owner"},{"orvane":"C","role":"viewer"}],
            "scenes":[{"id":2,"name":"Verse","parts":{"A":[]}}],
            "order":[{"name":"Intro","scene":2},{"name":"Walk"}]}]})"));
    }
    Space& space() { return *spaces->find("s"); }
    // Needs at least one log line, since back() on an empty log is undefined.
    std::string last() {
        const auto& l = space().log.back();
        return l.who + "|" + l.kind + "|" + l.level + "|" + l.event + "|" + l.detail;
    }
    // Covers the whole log from the oldest line and leaves out who, kind and level, so an exact
    // comparison also proves that nothing else was logged.
    std::string events() {
        std::string all;
        for (const auto& l : space().log) all += l.event + ":" + l.detail + "\n";
        return all;
    }
    // Puts the bytes on the second cue, which has no scene, and runs it. The endpoint is followed
    // before the run so that what it sends is traced.
    std::vector<std::vector<uint8_t>> cueMidi(const std::vector<uint8_t>& bytes) {
        space().order[1].midi = bytes;
        engine->follow("dev:cues-s", Match(), 50);
        // The newest trace id before the run, or 0 when there is none, separates the cue's
        // messages from earlier traffic.
        const uint64_t after = engine->traces(0).empty() ? 0 : engine->traces(0).back().id;
        {
            std::lock_guard hold(spaces->stateLock());
            spaces->runCue(space(), 1, "Bea");
        }
        std::vector<std::vector<uint8_t>> sent;
        for (const auto& trace : engine->traces(after)) sent.push_back(trace.in);
        return sent;
    }
    // One step of the schedule clock, with now in wall-clock milliseconds.
    void tick(uint64_t now) {
        std::lock_guard hold(spaces->stateLock());
        spaces->tickLocked(now);
    }
};

// An announcement made on B by Bea and not yet sent. The time in at matters for when "at"; the
// tests with "now" leave it 0.
Announcement made(std::string id, std::string text, std::string when, std::vector<std::string> to, bool askSeen,
                  int64_t at = 0) {
    Announcement a;
    a.id = std::move(id);
    a.space = "s";
    a.from = "Bea";
    a.fromOrvane = "B";
    a.text = std::move(text);
    a.when = std::move(when);
    a.to = std::move(to);
    a.askSeen = askSeen;
    a.at = at;
    return a;
}

// Wall-clock ms of a local time in the past (so that a firing's own stamp,
// taken from the real clock, lies after it).
uint64_t localMs(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    // tm counts years from 1900 and months from 0, so January 2026 becomes 126 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies; a fixed 0 or 1 could
    // shift the result by an hour in some zones.
    t.tm_isdst = -1;
    return static_cast<uint64_t>(mktime(&t)) * 1000;
}

TEST(SpaceCues, ACueSendsEachMessageOfItsBytesFromTheSpacesCueEndpoint) {
    using B = std::vector<uint8_t>;
    struct Case {
        B bytes;
        std::vector<B> messages;
    };
    // In order: two channel messages are split at the second status byte; a SysEx stays whole up
    // to its F7; data bytes before the first status byte are dropped; a SysEx without F7 still
    // goes out as it stands; real-time bytes are one message each.
    const Case cases[] = {
        {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}, {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}},
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0xC0, 0x05}, {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xC0, 0x05}}},
        {{0x3C, 0x64, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {{0xF0, 0x01, 0x02}, {{0xF0, 0x01, 0x02}}},
        {{0xF8, 0xFA}, {{0xF8}, {0xFA}}},
    };
    for (const auto& c : cases) {
        Show show;
        EXPECT_EQ(show.cueMidi(c.bytes), c.messages);
        // The log counts the cue's bytes, not those sent: the third case says 5 bytes although
        // only 3 go out.
        EXPECT_EQ(show.last(),
                  "Bea|cues|ok|Cue|Cue 2 \xC2\xB7 Walk \xC2\xB7 MIDI " + std::to_string(c.bytes.size()) + " bytes");
    }
}

TEST(SpaceCues, ACueRecordsItsRunAndSaysWhatItsSceneDidHere) {
    Show show;
    std::lock_guard hold(show.spaces->stateLock());
    show.spaces->runCue(show.space(), 0, "Bea");
    EXPECT_EQ(show.space().current, 0);
    EXPECT_EQ(show.space().cueBy, "Bea");
    EXPECT_EQ(show.space().acks.at("B"), 0);
    EXPECT_EQ(show.last(), "Bea|cues|ok|Cue|Cue 1 \xC2\xB7 Intro \xC2\xB7 scene \"Verse\" (0 changes) \xC2\xB7 "
                           "no part for this Orvane");

    // The order has two cues, so only 0 and 1 are valid. Any other index must leave both the log
    // and the current cue untouched.
    const size_t lines = show.space().log.size();
    for (int32_t index : {-1, 2, 1000}) show.spaces->runCue(show.space(), index, "Bea");
    EXPECT_EQ(show.space().log.size(), lines);
    EXPECT_EQ(show.space().current, 0);
}

TEST(SpaceCues, ACuesAnnouncementIsABannerHereWithoutSeenRequest) {
    Show show;
    std::lock_guard hold(show.spaces->stateLock());
    show.space().order[1].announce = "Walk-in music";
    const uint64_t before = Engine::wallMs();
    show.spaces->runCue(show.space(), 1, "Bea");
    ASSERT_EQ(show.spaces->banners.size(), 1u);
    const auto& banner = show.spaces->banners[0];
    EXPECT_TRUE(startsWith(banner.id, "s#cue1@"));
    // The prefix "s#cue1@" is 7 characters long; the rest is the run's time in milliseconds.
    EXPECT_GE(std::stoull(banner.id.substr(7)), before);
    EXPECT_EQ(banner.from, "Bea");
    EXPECT_EQ(banner.fromOrvane, "");
    EXPECT_FALSE(banner.askSeen);
    EXPECT_EQ(show.spaces->outbox.size(), 0u) << "a run sends nothing itself";
}

TEST(SpaceAnnouncements, EveryoneMeansTheOtherMembersAndNamedOnesMayIncludeThisOrvane) {
    Show show;
    std::lock_guard hold(show.spaces->stateLock());
    Space& s = show.space();
    s.sentAnn.push_back(made("1", "Doors open", "now", {}, false));
    // B is this Orvane, C another member and Elsewhere no member at all, so one list covers all
    // three outcomes.
    s.sentAnn.push_back(made("2", "Line check", "now", {"B", "C", "Elsewhere"}, true));
    const int64_t now = static_cast<int64_t>(Engine::wallMs());
    show.spaces->sendAnnouncement(s, s.sentAnn[0]);
    EXPECT_EQ(s.sentAnn[0].reached, (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(s.sentAnn[0].sent);
    EXPECT_TRUE(show.spaces->banners.empty());
    EXPECT_EQ(show.last(), "Bea|people|ok|Announcement|\"Doors open\" to everyone");
    ASSERT_EQ(show.spaces->outbox.size(), 2u);
    // A queued announcement expires ten minutes after sending; the 5 seconds of slack absorb the
    // time the test itself takes.
    EXPECT_NEAR(static_cast<double>(show.spaces->outbox[0].deadlineMs), static_cast<double>(now + 600000), 5000);
    EXPECT_EQ(show.spaces->outbox[0].text,
              R"({"t":"op","space":"s","by":"Bea","op":"announce","ann":{"id":"1","from":"Bea","fromOrvane":"B",)"
              R"("text":"Doors open","to":[],"askSeen":false}})");

    show.spaces->sendAnnouncement(s, s.sentAnn[1]);
    // B gets a banner instead of a message, so it is not in reached, and Elsewhere is skipped. The
    // outbox therefore grows by one, from 2 to 3, while the log line counts the 3 names asked for.
    EXPECT_EQ(s.sentAnn[1].reached, (std::vector<std::string>{"C"}));
    ASSERT_EQ(show.spaces->banners.size(), 1u);
    EXPECT_EQ(show.spaces->banners[0].id, "2");
    EXPECT_EQ(show.spaces->outbox.size(), 3u);
    EXPECT_EQ(show.last(), "Bea|people|ok|Announcement|\"Line check\" to 3 Orvane(s)");
}

TEST(SpaceSchedule, AWeeklyEventFiresOnceInItsMinute) {
    Show show;
    // The second field is a weekday mask with Sunday as bit 0, so 1 << 1 is Monday; the third is
    // the minute of the day, here 570.
    show.space().schedule.push_back({1, 1 << 1, 9 * 60 + 30, 0, "unknown.action", "x"}); // Mondays 09:30
    show.tick(localMs(2026, 1, 5, 9, 29, 59));
    EXPECT_EQ(show.space().schedule[0].fired, 0);
    show.tick(localMs(2026, 1, 5, 9, 30, 0));
    // Still inside the same minute: the stamp in fired has to keep this tick from firing the event
    // again.
    show.tick(localMs(2026, 1, 5, 9, 30, 40));
    show.tick(localMs(2026, 1, 5, 9, 31, 0));
    show.tick(localMs(2026, 1, 6, 9, 30, 0)); // a Tuesday
    EXPECT_EQ(show.events(), "Schedule:unknown.action \xC2\xB7 x\n");
    EXPECT_GT(show.space().schedule[0].fired, 0);
}

TEST(SpaceSchedule, AOneOffEventFiresOnceAndOnlyWhereThisOrvaneSchedules) {
    Show show;
    const uint64_t now = localMs(2026, 3, 1, 12, 0, 0);
    // With no weekday in the mask, the fourth field gives the single due time, already 1 ms past
    // at the first tick.
    show.space().schedule.push_back({1, 0, 0, static_cast<int64_t>(now - 1), "show.start", ""});
    show.tick(now);
    show.tick(now + 20);
    EXPECT_EQ(show.events(), "Schedule:show.start\nService started:by Bea\n");

    // The same due event stays unfired when another member is the space's scheduler.
    Show elsewhere;
    elsewhere.space().scheduler = "A";
    elsewhere.space().schedule.push_back({1, 0, 0, static_cast<int64_t>(now - 1), "show.start", ""});
    elsewhere.tick(now);
    EXPECT_EQ(elsewhere.space().schedule[0].fired, 0);

    // B is the scheduler here, yet a pending space holds back both its events and its timed
    // announcements.
    Show pending;
    pending.space().pending = true;
    pending.space().schedule.push_back({1, 0, 0, static_cast<int64_t>(now - 1), "show.start", ""});
    pending.space().sentAnn.push_back(made("1", "Soon", "at", {}, false, static_cast<int64_t>(now - 1)));
    pending.tick(now);
    EXPECT_EQ(pending.space().schedule[0].fired, 0);
    EXPECT_FALSE(pending.space().sentAnn[0].sent);
}

TEST(SpaceSchedule, AnAnnouncementAtATimeGoesOutOnce) {
    Show show;
    const uint64_t now = localMs(2026, 3, 1, 12, 0, 0);
    show.space().scheduler = "A"; // timed announcements go out wherever they were made
    show.space().sentAnn.push_back(made("1", "Soon", "at", {}, false, static_cast<int64_t>(now + 1000)));
    show.tick(now);
    EXPECT_FALSE(show.space().sentAnn[0].sent);
    // Due exactly at its time, not only after it; the tick a second later must queue nothing more.
    show.tick(now + 1000);
    show.tick(now + 2000);
    EXPECT_TRUE(show.space().sentAnn[0].sent);
    EXPECT_EQ(show.spaces->outboxSize(), 2u); // A and C, once
}

TEST(SpaceSchedule, FiringRunsItsActionWithThisOrvanesCommands) {
    struct Case {
        const char* action;
        const char* arg;
        const char* log;
    };
    // A failing action ends up as a log line: connect reports each other member in turn, and "x3"
    // is not read as a scene number. Action names are case-sensitive, so "Connect" logs its firing
    // and does nothing else.
    const Case cases[] = {
        {"connect", "",
         "Schedule:connect\nNot found:A is not on this network now\nNot found:C is not on this network now\n"},
        {"disconnect", "", "Schedule:disconnect\n"},
        {"announce", "Doors", "Schedule:announce \xC2\xB7 Doors\nAnnouncement:\"Doors\" to everyone\n"},
        {"scene", "x3", "Schedule:scene \xC2\xB7 x3\nSchedule failed:No such scene.\n"},
        {"scene", "2",
         "Schedule:scene \xC2\xB7 2\nScene recalled:\"Verse\" on every Orvane: 0 changes, 0 scene-safe "
         "\xC2\xB7 this Orvane has no part in it\n"},
        {"timer", "4", "Schedule:timer \xC2\xB7 4\nSchedule failed:No such timer.\n"},
        {"Connect", "", "Schedule:Connect\n"},
    };
    for (const auto& c : cases) {
        Show show;
        std::lock_guard hold(show.spaces->stateLock());
        // Starts from an empty log so that the expected text is everything the firing wrote.
        show.space().log.clear();
        SpaceEvent& event = show.space().schedule.emplace_back(SpaceEvent{7, 0, 0, 0, c.action, c.arg});
        const uint64_t count = show.spaces->changeCount();
        show.spaces->fireEvent(show.space(), event);
        EXPECT_EQ(show.events(), c.log) << c.action;
        // Failed and unknown actions are stamped and counted as a change too, just like those that
        // worked.
        EXPECT_GT(show.space().schedule[0].fired, 0);
        EXPECT_GT(show.spaces->changeCount(), count);
    }
}

} // namespace
} // namespace orvane
