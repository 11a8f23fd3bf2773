// The commands on time on one engine: the schedule, shared timers, the
// setlist and the rehearsal, with their limits and what they send.
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// "Stage Mac" owns the space beside FOH, an operator.
struct Time : test::InSpace {
    using InSpace::InSpace;
    // The last text waiting for FOH, parsed.
    sj::V sent() { return sj::parse(spaces->outbox.back().text); }
};

// Starts with a comma because InSpace splices it in right after the members array. With two songs
// the valid indexes are 0 and 1, so index 2 is the first one out of range. "Two" gives no beats,
// which lets the rehearsal test see the default of 4.
const std::string kSongs = R"(,"setlist":[{"name":"One","bpm":90,"beats":3},{"name":"Two","bpm":140}])";

// Each row gets a fresh space, so no refusal can lean on what an earlier row left behind. The
// helper compares the saved state, the change count and the outbox around the command, so a
// command that edits first and checks later fails here even when its error text is right.
TEST(SpaceTimeCommands, RefusalsAreWordForWordAndChangeNothing) {
    // The ids are 2 and 7 rather than 1, so that the requests for event 3 and timer 8 miss by id
    // while the lists are not empty.
    const std::string events = R"(,"schedule":[{"id":2,"days":1,"action":"connect"}],"timers":[{"id":7}])";
    // Some rows pin the order of the checks. An unknown action is reported even when days are
    // missing too, and "space.timer." with an unmatched timer says there is no such timer rather
    // than complaining about the command. Days of 128 count as no days at all, because only the
    // low seven bits are kept. A viewer is refused both set-up and operating, while an operator is
    // refused only the set-up.
    const test::RefusalCase cases[] = {
        {"", "owner", "space.event.add", R"("action":"dance","days":1)", "Unknown action."},
        {"", "owner", "space.event.add", R"("action":"dance")", "Unknown action."},
        {"", "owner", "space.event.add", R"("action":"Connect","days":1)", "Unknown action."},
        {"", "owner", "space.event.add", R"("action":"connect","time":"9:00")", "Pick days and a time, or a date."},
        {"", "owner", "space.event.add", R"("action":"connect","days":128)", "Pick days and a time, or a date."},
        {"", "owner", "space.event.add", R"("action":"connect","at":"nan")", "Pick days and a time, or a date."},
        {"", "operator", "space.event.add", R"("action":"connect","days":1)",
         "You are an operator in \"Sunday\": only an owner can change the set-up."},
        {events, "owner", "space.event.remove", R"("event":3)", "No such event."},
        {events, "owner", "space.event.fire", "", "No such event."},
        {events, "viewer", "space.event.fire", R"("event":2)",
         "You are a viewer in \"Sunday\": only an operator or owner can operate."},
        {events + R"(,"live":{"showOn":true})", "owner", "space.event.remove", R"("event":2)",
         "Service mode is on: unlock it with the PIN before changing \"Sunday\"."},
        {events, "viewer", "space.timer.add", "",
         "You are a viewer in \"Sunday\": only an operator or owner can operate."},
        {events, "owner", "space.timer.start", R"("timer":8)", "No such timer."},
        {events, "owner", "space.timer.remove", "", "No such timer."},
        {events, "owner", "space.timer.", R"("timer":"x")", "No such timer."},
        {"", "owner", "space.song.add", R"("bpm":90)", "A song needs a name."},
        {kSongs, "owner", "space.song.remove", R"("index":2)", "No such song."},
        {kSongs, "owner", "space.song.remove", "", "No such song."},
        {kSongs, "owner", "space.reh.next", R"("x":1)", "That was the last song."},
        {"", "owner", "space.reh.next", "", "That was the last song."},
        {"", "owner", "space.reh.prev", "", "That is the first song."},
        {kSongs, "owner", "space.reh.song", R"("index":-1)", "No such song."},
        {kSongs, "owner", "space.reh.song", "", "No such song."},
        {kSongs, "owner", "space.reh.leader", R"("orvane":"Nobody")", "The leader must be a Orvane in the space."},
        {kSongs, "owner", "space.reh.leader", "", "The leader must be a Orvane in the space."},
        {kSongs, "owner", "space.reh.pause", "", "Unknown rehearsal command."},
        {kSongs, "owner", "space.reh.", "", "Unknown rehearsal command."},
        {kSongs, "viewer", "space.reh.play", "",
         "You are a viewer in \"Sunday\": only an operator or owner can operate."},
    };
    for (const auto& c : cases) {
        // With the setlist of two, the rehearsal has to stand on song 1 already, or "next" would
        // succeed by moving from 0 to 1. The row with an empty setlist needs no such start: it has
        // no next song from the outset.
        Time time(c.extra + (c.cmd == "space.reh.next" && !c.extra.empty() ? R"(,"live":{"reh":{"song":1}})" : ""),
                  c.role);
        time.refused(c.cmd, c.members, c.error);
    }
}

// Out-of-range input is brought into range instead of being refused, as long as some day bit or a
// date is left. A new id is one more than the largest in the schedule, so the id of a removed last
// event comes back.
TEST(SpaceTimeCommands, EventsKeepTheirDaysAndMinuteInRangeAndReuseTheLargestId) {
    struct Case {
        std::string members;
        int32_t days;
        int32_t minute;
        int64_t at;
    };
    // Hour and minute are limited separately: "25:70" becomes 23:59, which is 23 * 60 + 59 = 1439,
    // and an hour too long for an integer becomes 23. Spaces before a number and text after it are
    // ignored, so " 9: 30" is 570 and "18:45x" is 1125. Without a number on both sides of the
    // colon the whole time is 0: "7" and "9:" mean midnight, not 7:00 or 9:00. Days of 255 keep
    // seven bits, 127. A date may come as a number or as text, and 1e300 stops at INT64_MAX.
    const Case cases[] = {
        {R"("days":255,"time":"25:70")", 127, 1439, 0},
        {R"("days":1,"time":"7")", 1, 0, 0},
        {R"("days":1,"time":"99:99")", 1, 1439, 0},
        {R"("days":1,"time":" 9: 30")", 1, 570, 0},
        {R"("days":1,"time":"-3:-4")", 1, 0, 0},
        {R"("days":1,"time":"99999999999999999999:5")", 1, 23 * 60 + 5, 0},
        {R"("days":1,"time":"9:")", 1, 0, 0},
        {R"("days":"3","time":"18:45x")", 3, 1125, 0},
        {R"("at":1767268800000)", 0, 0, 1767268800000},
        {R"("at":"1767268800000")", 0, 0, 1767268800000},
        {R"("days":2,"at":1e300)", 2, 0, INT64_MAX},
    };
    for (const auto& c : cases) {
        // A new space for each case keeps the schedule empty, so the first id is 1 every time.
        Time time;
        EXPECT_EQ(time.ok("space.event.add", R"("action":"connect",)" + c.members)["id"].integer(0), 1);
        const SpaceEvent& event = time.space().schedule.back();
        EXPECT_EQ(event.days, c.days) << c.members;
        EXPECT_EQ(event.minute, c.minute) << c.members;
        EXPECT_EQ(event.at, c.at) << c.members;
        EXPECT_EQ(event.fired, 0);
    }

    Time time;
    time.ok("space.event.add", R"("action":"scene","arg":")" + std::string(300, '7') + R"(","days":1)");
    // Of the 300 characters given, the first 200 are kept; an overlong argument is cut, not
    // refused.
    EXPECT_EQ(time.space().schedule[0].arg.size(), 200u);
    EXPECT_EQ(time.ok("space.event.add", R"("action":"announce","days":1)")["id"].integer(0), 2);
    EXPECT_EQ(time.ok("space.event.add", R"("action":"timer","days":1)")["id"].integer(0), 3);
    time.ok("space.event.remove", R"("event":3)");
    // Removing event 3 leaves 2 as the largest id, so the next event is 3 again. Code that holds
    // on to an event id across a removal may therefore find a different event under it.
    EXPECT_EQ(time.ok("space.event.add", R"("action":"show.stop","days":1)")["id"].integer(0), 3);
    // A change to the schedule goes out as a "space" text, unlike the timer and rehearsal commands
    // below, whose texts are told apart by "op".
    EXPECT_EQ(time.sent()["t"].str(), "space");
}

// The fire command itself succeeds even when the action behind it fails; the failure shows up only
// as a second log line. The space has no scenes, so the scene event is certain to fail.
TEST(SpaceTimeCommands, FiringAnEventDoesWhatItsCommandWouldAndLogsWhatFailed) {
    Time time(R"(,"schedule":[{"id":1,"days":1,"action":"scene","arg":"5"},{"id":2,"days":1,"action":"show.start"}])");
    time.ok("space.event.fire", R"("event":1)");
    std::string lines;
    for (const auto& l : time.space().log) lines += l.event + ":" + l.detail + "\n";
    // The space was loaded without a log, so comparing the whole text also proves that nothing
    // else was logged. The bytes C2 B7 are the UTF-8 middle dot between action and argument.
    EXPECT_EQ(lines, "Schedule:scene \xC2\xB7 5\nSchedule failed:No such scene.\n");
    // The time of firing is stamped although the scene was not found, so a failed event still
    // counts as fired.
    EXPECT_GT(time.space().schedule[0].fired, 0);

    // Service mode does not stop it.
    time.ok("space.show.start");
    // The refusal table has event.remove turned down while service mode is on; firing is operating
    // rather than set-up, so it must pass here.
    time.ok("space.event.fire", R"("event":2)");
    EXPECT_EQ(time.last(), "Ana|cues|ok|Service started|by Ana");
}

// The test first checks how lengths are read, then the view's arithmetic at the ends of the 64-bit
// range, and last one timer's life from start to removal. Start times are moved back by hand
// instead of waiting, so the test needs no sleep.
TEST(SpaceTimeCommands, TimersCountFromTheirCommandsAndEveryCommandIsSent) {
    Time time;
    // Seconds become milliseconds with the fraction dropped toward zero: -2.9999 s is -2999.9 ms
    // and is kept as -2999. Values that are not finite have to be sent as text, since JSON has no
    // number for them, and they give 0. Finite values beyond the range stop at its ends instead of
    // overflowing.
    const struct {
        const char* members;
        int64_t lengthMs;
        const char* name;
    } adds[] = {
        {R"("seconds":1.5)", 1500, "Timer"},
        {R"("name":"Sermon","seconds":"90")", 90000, "Sermon"},
        {"", 0, "Timer"},
        {R"("seconds":-2.9999)", -2999, "Timer"},
        {R"("seconds":"nan")", 0, "Timer"},
        {R"("seconds":"inf")", 0, "Timer"},
        {R"("seconds":"-inf")", 0, "Timer"},
        {R"("seconds":1e300)", INT64_MAX, "Timer"},
        {R"("seconds":-1e300)", INT64_MIN, "Timer"},
    };
    for (const auto& a : adds) {
        const int32_t id = time.ok("space.timer.add", a.members)["id"].integer(0);
        // Only the range of a new id is fixed, not its value, so the later requests are built from
        // the id that was stored.
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 1000000);
        const SpaceTimer& timer = time.space().timers.back();
        EXPECT_EQ(timer.id, id);
        EXPECT_EQ(timer.lengthMs, a.lengthMs) << a.members;
        EXPECT_EQ(timer.name, a.name);
        EXPECT_FALSE(timer.running);
        EXPECT_EQ(time.sent()["op"].str(), "timer");
        EXPECT_EQ(time.sent()["timer"]["id"].integer(0), id);
    }
    // Lengths at the ends of the range still show, also while they run.
    for (auto& timer : time.space().timers) {
        timer.running = true;
        timer.startedMs = Engine::wallMs() - 5000;
    }
    // This timer already has the largest elapsed time and has run for 5 s on top. A plain sum
    // would overflow, and so would taking that sum from its length of INT64_MIN; the view must
    // show INT64_MAX elapsed and 0 left.
    time.space().timers.back().elapsedMs = INT64_MAX;
    const sj::V shown = time.view()["spaces"][size_t{0}]["live"]["timers"];
    // About 5000 ms are gone from INT64_MAX, so what is left lies between the two bounds. The wide
    // lower bound leaves room for a slow machine.
    EXPECT_GT(shown[size_t{7}]["leftMs"].i64(-1), INT64_MAX - 60000) << "1e300 s, run for 5 s";
    EXPECT_LT(shown[size_t{7}]["leftMs"].i64(-1), INT64_MAX - 4000);
    EXPECT_EQ(shown[size_t{8}]["leftMs"].i64(-1), 0);
    EXPECT_EQ(shown[size_t{8}]["elapsedMs"].i64(-1), INT64_MAX);
    // Only the 1.5 s timer goes on, set back to not running so that the next start is a real one.
    time.space().timers.resize(1);
    time.space().timers[0].running = false;
    const std::string id = R"("timer":)" + std::to_string(time.space().timers[0].id);

    time.ok("space.timer.start", id);
    const uint64_t started = time.space().timers[0].startedMs;
    // Makes the timer look as if it had run for 5 s. If a second start took a new start time,
    // those 5 s would be lost.
    time.space().timers[0].startedMs = started - 5000;
    const size_t lines = time.space().log.size();
    time.ok("space.timer.start", id); // running already: keeps its start
    EXPECT_EQ(time.space().timers[0].startedMs, started - 5000);
    // The repeated start changes nothing in the timer but is still logged, and it is sent as well.
    EXPECT_EQ(time.space().log.size(), lines + 1);
    EXPECT_EQ(time.last(), "Ana|clock|ok|Timer|Timer \xC2\xB7 start");
    EXPECT_TRUE(time.sent()["timer"]["running"].yes(false));

    time.ok("space.timer.stop", id);
    EXPECT_FALSE(time.space().timers[0].running);
    // Stopping moves the time since the start into the stored elapsed time, which was 0, so it is
    // at least the 5000 ms set above.
    EXPECT_GE(time.space().timers[0].elapsedMs, 5000);
    EXPECT_LT(time.space().timers[0].elapsedMs, 60000);
    const int64_t elapsed = time.space().timers[0].elapsedMs;

    const size_t waiting = time.spaces->outboxSize();
    // The timer is stopped already, so pausing must not add the time since its old start a second
    // time. The command is still logged and sent, as one text.
    time.ok("space.timer.pause", id);
    EXPECT_EQ(time.space().timers[0].elapsedMs, elapsed);
    EXPECT_EQ(time.last(), "Ana|clock|ok|Timer|Timer \xC2\xB7 pause");
    EXPECT_EQ(time.spaces->outboxSize(), waiting + 1);

    time.ok("space.timer.reset", id);
    EXPECT_EQ(time.space().timers[0].elapsedMs, 0);
    time.ok("space.timer.remove", id);
    EXPECT_TRUE(time.space().timers.empty());
    // A removal has its own op, as opposed to the "timer" op that carries the timer's state.
    EXPECT_EQ(time.sent()["op"].str(), "timer.remove");
    EXPECT_EQ(time.last(), "Ana|clock|ok|Timer|Timer \xC2\xB7 reset") << "a removal is not logged";
}

// Tempo is held to 20 to 400, beats to 1 to 16 and the count-in to 0 to 4. Defaults of 120, 4 and
// 1 stand in for absent values.
TEST(SpaceTimeCommands, SongsKeepTheirLimits) {
    struct Case {
        const char* members;
        double bpm;
        int32_t beats;
        int32_t countIn;
    };
    // A value that cannot be used falls into one of two groups. Null, "nan" and "inf" take the
    // default, so a bpm of "-inf" is 120 and not the lower limit. A finite value is clamped, so
    // beats of "x" read as 0 and become 1.
    const Case cases[] = {
        {"", 120, 4, 1},
        {R"("bpm":10,"beats":0,"countIn":9)", 20, 1, 4},
        {R"("bpm":900,"beats":17,"countIn":-1)", 400, 16, 0},
        {R"("bpm":"nan","beats":"x","countIn":null)", 120, 1, 1}, // a text without digits reads as 0
        {R"("bpm":"inf")", 120, 4, 1},
        {R"("bpm":"-inf")", 120, 4, 1},
        {R"("bpm":1e300,"beats":1e300)", 400, 16, 1},
        {R"("bpm":"133.7","beats":"7")", 133.7, 7, 1},
    };
    for (const auto& c : cases) {
        Time time;
        // The name is followed by a comma, so a case without members needs a filler key to keep
        // the request valid JSON.
        time.ok("space.song.add", std::string(R"("name":"Song",)") + c.members + (c.members[0] ? "" : R"("x":0)"));
        const Song& song = time.space().setlist.back();
        EXPECT_EQ(song.bpm, c.bpm) << c.members;
        EXPECT_EQ(song.beats, c.beats) << c.members;
        EXPECT_EQ(song.countIn, c.countIn) << c.members;
    }
    Time time(kSongs);
    time.ok("space.song.remove", R"("index":0)");
    ASSERT_EQ(time.space().setlist.size(), 1u);
    // Songs are addressed by position, so after the removal "Two" has moved from index 1 to 0.
    EXPECT_EQ(time.space().setlist[0].name, "Two");
    EXPECT_EQ(time.sent()["t"].str(), "space");
}

// The steps build on each other: the outbox is counted before a command and compared afterwards,
// so an inserted command that sends something shifts the later counts.
TEST(SpaceTimeCommands, TheRehearsalWalksTheSetlistAndReleasesSongEndAnnouncementsOnce) {
    Time time(kSongs);
    time.ok("space.reh.play");
    // Nobody led the rehearsal yet, so the Orvane that starts playing becomes the leader.
    EXPECT_EQ(time.space().reh.leader, "Stage Mac");
    EXPECT_TRUE(time.space().reh.playing);
    EXPECT_EQ(time.last(), "Ana|clock|ok|Rehearsal|play");
    const sj::V reh = time.sent();
    EXPECT_EQ(reh["op"].str(), "reh");
    EXPECT_EQ(reh["reh"]["leader"].str(), "Stage Mac");
    EXPECT_TRUE(reh["reh"]["playing"].yes(false));

    time.ok("space.reh.bpm", R"("bpm":133.7)");
    // The log drops the fraction: 133.7 is written as 133, where rounding would give 134.
    EXPECT_EQ(time.last(), "Ana|clock|ok|Rehearsal|bpm 133");
    // The rehearsal's tempo follows the same limits and default as a song's: too high gives 400,
    // too low gives 20, and a value that is not finite gives 120.
    for (const auto& [given, logged] : std::vector<std::pair<std::string, std::string>>{
             {"1e300", "bpm 400"}, {"\"nan\"", "bpm 120"}, {"\"inf\"", "bpm 120"}, {"-5", "bpm 20"}}) {
        time.ok("space.reh.bpm", R"("bpm":)" + given);
        EXPECT_EQ(time.last(), "Ana|clock|ok|Rehearsal|" + logged) << given;
    }

    time.ok("space.announce", R"("text":"Break","when":"songEnd")");
    time.ok("space.announce", R"("text":"Water","when":"songEnd")");
    // Counted once both announcements are in place, so from here on the outbox grows only by what
    // the rehearsal commands send.
    const size_t waiting = time.spaces->outboxSize();
    time.ok("space.reh.song", R"("index":0)"); // the current song: releases nothing
    // Choosing a song stops the playing, even when it is the song already current.
    EXPECT_FALSE(time.space().reh.playing);
    EXPECT_EQ(time.spaces->outboxSize(), waiting + 1);
    EXPECT_FALSE(time.space().sentAnn[0].sent);

    time.ok("space.reh.play");
    time.ok("space.reh.next");
    EXPECT_EQ(time.space().reh.song, 1);
    // The song's own tempo replaces the 20 left by the last bpm command. "Two" names no beats, so
    // it brings the default of 4.
    EXPECT_EQ(time.space().reh.bpm, 140);
    EXPECT_EQ(time.space().reh.beats, 4);
    EXPECT_FALSE(time.space().reh.playing);
    EXPECT_TRUE(time.space().sentAnn[0].sent);
    EXPECT_TRUE(time.space().sentAnn[1].sent);
    std::string ops;
    // Skips the two texts sent since the count, one for choosing song 0 and one for play. What
    // remains comes from "next" alone: both announcements in the order they were made, then the
    // rehearsal's new state.
    for (size_t i = waiting + 2; i < time.spaces->outbox.size(); ++i)
        ops += sj::parse(time.spaces->outbox[i].text)["op"].str() + ";";
    EXPECT_EQ(ops, "announce;announce;reh;");

    time.ok("space.reh.play");
    EXPECT_EQ(time.run("space.reh.next").error, "That was the last song.");
    EXPECT_TRUE(time.space().reh.playing) << "a refused step leaves the rehearsal playing";
    time.ok("space.reh.prev");
    const size_t after = time.spaces->outboxSize();
    // This leaves song 0 for song 1 a second time. Both announcements are marked as sent by now,
    // so neither may go out again.
    time.ok("space.reh.next");
    EXPECT_EQ(time.spaces->outboxSize(), after + 1) << "released once: only the rehearsal goes";

    time.ok("space.reh.leader", R"("orvane":"FOH")");
    EXPECT_EQ(time.space().reh.leader, "FOH");
    time.ok("space.reh.play");
    EXPECT_EQ(time.space().reh.leader, "FOH") << "a leader stays";
    time.ok("space.reh.stop");
    EXPECT_FALSE(time.space().reh.playing);
    EXPECT_EQ(time.last(), "Ana|clock|ok|Rehearsal|stop");
}

} // namespace
} // namespace orvane
