// Messages that cannot go yet: the outbox keeps them in order per Orvane,
// drops what passed its deadline with a log line where the Orvane has a
// role, and keeps what the lane refuses when it is flushed.
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::Here;

constexpr int32_t kNoSuchPeer = 999; // the lane refuses everything for it

struct Away : Here {
    Away() {
        EXPECT_TRUE(spaces->load(R"({"person":"Ana","spaces":[
            {"id":"a","name":"A","members":[{"orvane":"Stage Mac","role":"owner"},{"orvane":"FOH","role":"viewer"}]},
            {"id":"b","name":"B","members":[{"orvane":"Stage Mac","role":"owner"},{"orvane":"FOH","role":"gone"}]},
            {"id":"c","name":"C","members":[{"orvane":"Stage Mac","role":"owner"},{"orvane":"FOH","role":"operator"},
                                          {"orvane":"FOH","role":"viewer"}]}]})"));
    }
    void send(const std::string& to, const std::string& text, int64_t deadline, const std::string& what) {
        std::lock_guard hold(spaces->stateLock());
        spaces->sendTo(to, text, deadline, what);
    }
    std::string waiting() {
        std::lock_guard hold(spaces->stateLock());
        std::string list;
        for (const auto& entry : spaces->outbox) list += entry.orvane + ":" + entry.text + " ";
        return list;
    }
    // The "Dropped" lines of every space, as space:detail.
    std::string dropped() {
        std::lock_guard hold(spaces->stateLock());
        std::string lines;
        for (const auto& space : spaces->list)
            for (const auto& line : space.log)
                if (line.event == "Dropped") {
                    EXPECT_EQ(line.who + "|" + line.kind + "|" + line.level, "FOH|cues|warn");
                    lines += space.id + ":" + line.detail + "\n";
                }
        return lines;
    }
};

TEST(SpaceOutbox, TextsForAnOrvaneThatIsAwayWaitInTheOrderTheyWereSent) {
    Away here;
    const uint64_t count = here.spaces->changeCount();
    here.send("FOH", "1", 0, "one");
    here.send("Booth", "2", 0, "two");
    here.send("FOH", "3", 0, "three");
    here.send("Stage Mac", "to myself", 0, "never");
    here.send("", "to nobody", 0, "never");
    EXPECT_EQ(here.waiting(), "FOH:1 Booth:2 FOH:3 ");
    EXPECT_EQ(here.spaces->changeCount() - count, 3u);
    const sj::V entry = here.view()["outbox"][size_t{0}];
    EXPECT_EQ(entry["deadlineMs"].i64(-1), 0);
    EXPECT_NEAR(static_cast<double>(entry["queuedMs"].i64(0)), static_cast<double>(Engine::wallMs()), 5000);

    // A space whose only member is this Orvane sends nothing.
    std::lock_guard hold(here.spaces->stateLock());
    Space alone;
    alone.members = {{"Stage Mac", "", "", roleOwner}};
    here.spaces->toMembers(alone, "x", 0, "nothing");
    here.spaces->op(alone, R"("op":"join")", 0, "joined");
    EXPECT_EQ(here.spaces->outbox.size(), 3u);
}

TEST(SpaceOutbox, WhatPassedItsDeadlineWhileAwayIsDroppedWithALogLine) {
    Away here;
    const int64_t now = static_cast<int64_t>(Engine::wallMs());
    here.send("FOH", "late", now + 300000, "cue 3");
    here.send("FOH", "no deadline", 0, "space definition");
    here.send("FOH", "later", now + 600000, "announcement");
    {
        std::lock_guard hold(here.spaces->stateLock());
        here.spaces->expireOutboxLocked(static_cast<uint64_t>(now + 300000)); // not yet passed
    }
    EXPECT_EQ(here.waiting(), "FOH:late FOH:no deadline FOH:later ");
    const uint64_t count = here.spaces->changeCount();
    {
        std::lock_guard hold(here.spaces->stateLock());
        here.spaces->expireOutboxLocked(static_cast<uint64_t>(now + 300001));
    }
    EXPECT_EQ(here.waiting(), "FOH:no deadline FOH:later ");
    // One line in each space where FOH has a role (its first entry counts); none in B.
    EXPECT_EQ(here.dropped(), "a:cue 3 for FOH passed its deadline while it was away: not sent late\n"
                              "c:cue 3 for FOH passed its deadline while it was away: not sent late\n");
    EXPECT_GT(here.spaces->changeCount(), count);
}

TEST(SpaceOutbox, AFlushTheLaneRefusesKeepsThatTextAndTheOrvanesLaterOnesInOrder) {
    Away here;
    const int64_t now = static_cast<int64_t>(Engine::wallMs());
    here.send("FOH", "old cue", now + 100, "cue 1");
    here.send("Booth", "b1", 0, "joined");
    here.send("FOH", "first", 0, "space definition");
    here.send("FOH", "second", now + 300000, "cue 2");
    here.send("Booth", "b2", 0, "left");
    const uint64_t count = here.spaces->changeCount();
    {
        std::lock_guard hold(here.spaces->stateLock());
        here.spaces->flushOutboxLocked("FOH", kNoSuchPeer, static_cast<uint64_t>(now + 101));
    }
    // The cue came back too late and is gone; "first" was refused, so it and "second" stay where they were.
    EXPECT_EQ(here.waiting(), "Booth:b1 FOH:first FOH:second Booth:b2 ");
    EXPECT_EQ(here.dropped(), "a:cue 1 for FOH was too old when it came back: not sent late\n"
                              "c:cue 1 for FOH was too old when it came back: not sent late\n");
    EXPECT_GT(here.spaces->changeCount(), count);
}

TEST(SpaceOutbox, ABumpIsANewRevisionEvenWhenTheRevisionIsAheadOfTheClock) {
    Away here;
    std::lock_guard hold(here.spaces->stateLock());
    Space& a = here.spaces->list[0];
    const uint64_t ahead = Engine::wallMs() + 3'600'000;
    a.rev = ahead;
    a.by = "FOH";
    here.spaces->bump(a);
    EXPECT_EQ(a.rev, ahead + 1);
    EXPECT_EQ(a.by, "Stage Mac");
    a.rev = 5;
    here.spaces->bump(a);
    EXPECT_GE(a.rev, Engine::wallMs() - 1000);
    ASSERT_EQ(here.spaces->outbox.size(), 2u);
    EXPECT_EQ(here.spaces->outbox[0].what, "space definition");
    EXPECT_EQ(here.spaces->outbox[0].text.rfind(R"({"t":"space","space":{"id":"a",)", 0), 0u);
}

} // namespace
} // namespace orvane
