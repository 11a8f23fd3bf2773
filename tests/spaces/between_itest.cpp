// Two engine programs on 127.0.0.1 joined by their sessions keep one space
// in step: an invitation is accepted and answered, and what waited while a
// member was killed arrives once, in order, when it is back.
#include "two_engines.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace orvane {
namespace {

using test::count;
using test::Joined;
using test::Orvane;

// The members as orvane=person/role, in order.
std::string members(const sj::V& space) {
    std::string out;
    for (const auto& m : space["members"].items)
        out += m["orvane"].str() + "=" + m["person"].str() + "/" + m["role"].str() + ";";
    return out;
}

TEST(SpacesBetweenEngines, AnInvitationIsAcceptedAndTheOwnerFillsInTheNewMembersPerson) {
    Joined j;
    ASSERT_TRUE(j.b.waitLog(j.id, "Invitation:from A as operator"));
    const sj::V invited = j.b.space(j.id);
    EXPECT_TRUE(invited["pending"].yes(false));
    EXPECT_EQ(invited["role"].str(), "operator");
    EXPECT_EQ(j.a.log(j.id).find("Link lost"), std::string::npos) << "nothing about links down at the first look";

    j.b.ask(R"({"cmd":"space.person","name":"Bo"})");
    j.b.ask(R"({"cmd":"space.accept","space":")" + j.id + R"("})");
    ASSERT_TRUE(j.a.waitLog(j.id, "Joined:B (Bo) accepted the invitation"));
    ASSERT_TRUE(j.b.waitLog(j.id, "Changed:the space was changed by A"));
    const sj::V owners = j.a.space(j.id);
    for (const auto& member : owners["members"].items)
        if (member["orvane"].str() == "B") {
            EXPECT_EQ(member["person"].str(), "Bo");
        }
    EXPECT_FALSE(j.b.space(j.id)["pending"].yes(true));
    EXPECT_EQ(j.b.space(j.id)["rev"].i64(0), j.a.space(j.id)["rev"].i64(-1));
}

TEST(SpacesBetweenEngines, WhatQueuedWhileAMemberWasKilledArrivesOnceAndInOrder) {
    Joined j;
    ASSERT_TRUE(j.b.waitLog(j.id, "Invitation:from A as operator"));
    j.b.ask(R"({"cmd":"space.accept","space":")" + j.id + R"("})");
    ASSERT_TRUE(j.b.waitLog(j.id, "Changed:"));

    // Killed only once its file holds the accepted space at its latest revision.
    const std::string rev = "\"rev\":" + std::to_string(j.b.space(j.id)["rev"].i64(0));
    ASSERT_TRUE(test::waitFor([&] {
        std::ifstream in(j.b.data + "/spaces.json", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return file.find(j.id) != std::string::npos && file.find(rev) != std::string::npos &&
               file.find("\"pending\":true") == std::string::npos;
    })) << Orvane::seenByAll(j.id);
    // The loss seen after the kill: a link that dropped under load before it
    // has its own line, and the texts below must wait in the outbox.
    const int64_t killed = j.b.killHard();
    ASSERT_TRUE(
        j.a.waitLog(j.id, "Link lost:B is gone \xC2\xB7 messages for it wait and go when it is back", 30, killed));
    j.a.ask(R"({"cmd":"space.set","space":")" + j.id + R"(","name":"Second"})");
    j.a.ask(R"({"cmd":"space.set","space":")" + j.id + R"(","name":"Third"})");
    EXPECT_GE(j.a.ask(R"({"cmd":"spaces"})")["outbox"].size(), 2u);

    j.b.start();
    j.a.connect(j.b);
    // An engine program under ASan on a loaded machine takes seconds to start and reconnect.
    ASSERT_TRUE(
        test::waitFor([&] { return j.b.space(j.id)["name"].str() == "Third"; }, std::chrono::milliseconds(30000)))
        << Orvane::seenByAll(j.id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the definition sent again at the arrival
    const std::string after = j.b.log(j.id, killed);
    EXPECT_EQ(count(after, "Changed:the space was changed by A"), 2u) << after;
    EXPECT_EQ(j.b.space(j.id)["rev"].i64(0), j.a.space(j.id)["rev"].i64(-1));
    EXPECT_EQ(j.a.ask(R"({"cmd":"spaces"})")["outbox"].size(), 0u);
}

TEST(SpacesBetweenEngines, ThreeCopiesFollowTheOwnerAndAMemberWhoLeavesIsTakenOutOfEveryOne) {
    test::TempFolder home;
    Orvane a(home, "A"), b(home, "B"), c(home, "C");
    a.connect(b);
    a.connect(c);
    b.connect(c);
    a.ask(R"({"cmd":"space.person","name":"Ann"})");
    const std::string id = a.ask(R"({"cmd":"space.create","name":"Tour"})")["id"].str();
    a.ask(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"B","role":"operator"})");
    a.ask(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"C","role":"viewer"})");
    ASSERT_TRUE(b.waitLog(id, "Invitation:from A as operator"));
    ASSERT_TRUE(c.waitLog(id, "Invitation:from A as viewer"));
    b.ask(R"({"cmd":"space.person","name":"Bo"})");
    c.ask(R"({"cmd":"space.person","name":"Cy"})");
    b.ask(R"({"cmd":"space.accept","space":")" + id + R"("})");
    c.ask(R"({"cmd":"space.accept","space":")" + id + R"("})");

    // Each join fills a person in at the owner, and every copy follows.
    ASSERT_TRUE(test::waitFor(
        [&] {
            const sj::V owners = a.space(id);
            return members(owners) == "A=Ann/owner;B=Bo/operator;C=Cy/viewer;" &&
                   members(b.space(id)) == members(owners) && members(c.space(id)) == members(owners) &&
                   b.space(id)["rev"].i64(0) == owners["rev"].i64(-1) &&
                   c.space(id)["rev"].i64(0) == owners["rev"].i64(-1);
        },
        std::chrono::milliseconds(10000)))
        << members(a.space(id)) << " | " << members(b.space(id)) << " | " << members(c.space(id)) << "\n"
        << Orvane::seenByAll(id);

    // B's leaving reaches both others; the owner takes it out and C's copy follows.
    b.ask(R"({"cmd":"space.leave","space":")" + id + R"("})");
    EXPECT_EQ(b.space(id).type, sj::V::none);
    ASSERT_TRUE(a.waitLog(id, "Left:B left the space"));
    // C hears B's own word, unless the owner's copy without B came first:
    // B is then no member there any more and its word is refused as such.
    ASSERT_TRUE(test::waitFor(
        [&] {
            const std::string log = c.log(id);
            return log.find("Left:B left the space") != std::string::npos ||
                   log.find("Refused:B is not in this space") != std::string::npos;
        },
        std::chrono::milliseconds(10000)))
        << Orvane::seenByAll(id);
    ASSERT_TRUE(test::waitFor([&] { return members(c.space(id)) == "A=Ann/owner;C=Cy/viewer;"; },
                              std::chrono::milliseconds(10000)))
        << members(c.space(id)) << "\n"
        << Orvane::seenByAll(id);
    EXPECT_EQ(members(a.space(id)), "A=Ann/owner;C=Cy/viewer;");

    // The owner deletes it: gone from the last copy too.
    a.ask(R"({"cmd":"space.delete","space":")" + id + R"("})");
    ASSERT_TRUE(test::waitFor([&] { return c.space(id).type == sj::V::none; }, std::chrono::milliseconds(10000)))
        << Orvane::seenByAll(id);
}

// A space this process owns as "A", with three cues. "B" views it: a
// viewer sends no live state of its own, so the owner's is the one that
// both copies must end with.
std::string tour(const std::string& person) {
    return R"({"person":")" + person + R"(","spaces":[{"id":"tour","name":"Tour","rev":1,"members":[
        {"orvane":"A","role":"owner","person":"Ann"},{"orvane":"B","role":"viewer","person":"Bo"}],
        "order":[{"name":"Intro"},{"name":"Verse"},{"name":"Outro"}]}]})";
}

// The live state carries times as ages: a copy's times lie behind the
// owner's by the lane's delivery, which a loaded machine can stretch, and
// never ahead of them but for the wall clock's own small corrections.
constexpr int64_t kDeliveryMs = 1000;
constexpr int64_t kAheadMs = 5;
// Longer, so that times a copy took itself never pass for the owner's.
constexpr auto kShowRunsOn = std::chrono::milliseconds(2500);

// What both copies must agree on: the definition and the live state, the
// live times as late as the lane's delivery makes them.
std::string agreed(const sj::V& space, int64_t showSince, int64_t cueAt) {
    std::string order;
    for (const auto& cue : space["order"].items) order += cue["name"].str() + ";";
    const sj::V& live = space["live"];
    const auto near = [](int64_t copy, int64_t owners) {
        return copy - owners < kDeliveryMs && owners - copy <= kAheadMs;
    };
    return space["name"].str() + " rev " + std::to_string(space["rev"].i64(0)) + " " + members(space) + " " + order +
           " show " + (live["showOn"].yes(false) ? "on" : "off") + " by " + live["showBy"].str() + " since " +
           (near(live["showSince"].i64(0), showSince) ? "same" : "other") + " cue " +
           std::to_string(live["current"].i64(-9)) + " by " + live["cueBy"].str() + " at " +
           (near(live["cueAt"].i64(0), cueAt) ? "same" : "other");
}

// For a failure's message: how far a copy's live times lie from the owner's.
std::string offsets(const sj::V& space, int64_t showSince, int64_t cueAt) {
    const sj::V& live = space["live"];
    return "show since " + std::to_string(live["showSince"].i64(0) - showSince) + " ms, cue at " +
           std::to_string(live["cueAt"].i64(0) - cueAt) + " ms from the owner's";
}

TEST(SpacesBetweenEngines, AfterAMemberWasKilledTheOwnersDefinitionAndLiveStateBringBothCopiesIntoAgreement) {
    test::TempFolder home;
    // The owner runs in this process, so that the show moves on here the way
    // its commands move it on.
    auto engine = std::make_unique<Engine>(test::quietConfig("A"));
    std::string error;
    ASSERT_TRUE(engine->start(error)) << error;
    Spaces a(*engine, nullptr);
    ASSERT_TRUE(a.load(tour("Ann")));
    a.start();
    const auto ownersLog = [&] {
        std::lock_guard hold(a.stateLock());
        std::string lines;
        for (const auto& l : a.find("tour")->log) lines += l.event + ":" + l.detail + "\n";
        return lines;
    };
    Orvane b(home, "B", tour("Bo"));
    // What a failed wait shows: both sides' logs and connections.
    const auto seen = [&] {
        std::string text = "A (this process), its log:\n" + ownersLog() + "A's connections:";
        for (const auto& p : engine->peers())
            text += "\n  #" + std::to_string(p.id) + " " + p.name + " at " + p.host + ":" + std::to_string(p.port) +
                    " " + p.state + (p.reason.empty() ? "" : " (" + p.reason + ")") + (p.keep ? ", kept" : "") +
                    ", lane sent " + std::to_string(p.laneSent) + " acked " + std::to_string(p.laneAcked) +
                    " pending " + std::to_string(p.lanePending);
        return text + "\n" + Orvane::seenByAll("tour");
    };
    engine->connect("127.0.0.1", b.port, "B", true, &error);
    ASSERT_TRUE(test::waitFor([&] { return ownersLog().find("Connected:B is here") != std::string::npos; },
                              std::chrono::milliseconds(10000)))
        << seen();

    const int64_t killed = b.killHard();
    ASSERT_TRUE(test::waitFor([&] { return ownersLog().find("Link lost:B") != std::string::npos; },
                              std::chrono::milliseconds(30000)))
        << seen();
    int64_t showSince = 0, cueAt = 0;
    {
        std::lock_guard hold(a.stateLock());
        Space& tour = *a.find("tour");
        const uint64_t now = Engine::wallMs();
        tour.showOn = tour.locked = true;
        tour.showSince = now;
        tour.showBy = "Ann";
        tour.current = -1;
        tour.acks.clear();
        ++tour.showSeq; // as the start command counts it
        a.op(tour, R"("op":"show.start","showSeq":)" + std::to_string(tour.showSeq), 0, "service start");
        for (const int32_t index : {0, 1}) {
            a.runCue(tour, index, "Ann");
            a.op(tour, R"("op":"cue","index":)" + std::to_string(index), static_cast<int64_t>(now) + 300000, "cue");
        }
        tour.name = "On the road";
        a.bump(tour);
        EXPECT_EQ(a.outbox.size(), 4u);
        showSince = static_cast<int64_t>(tour.showSince);
        cueAt = static_cast<int64_t>(tour.cueAt);
    }

    // The show runs on a while, so that times B took itself would differ
    // from the owner's.
    std::this_thread::sleep_for(kShowRunsOn);
    b.start();
    engine->connect("127.0.0.1", b.port, "B", true, &error);
    const auto owners = [&] { return sj::parse(a.json())["spaces"][size_t{0}]; };
    ASSERT_TRUE(
        test::waitFor([&] { return agreed(b.space("tour"), showSince, cueAt) == agreed(owners(), showSince, cueAt); },
                      std::chrono::milliseconds(15000)))
        << agreed(b.space("tour"), showSince, cueAt) << " (" << offsets(b.space("tour"), showSince, cueAt) << ")\n"
        << agreed(owners(), showSince, cueAt) << "\n"
        << seen();
    EXPECT_EQ(agreed(owners(), showSince, cueAt).substr(0, 12), "On the road ");
    EXPECT_NE(agreed(owners(), showSince, cueAt).find("show on by Ann since same cue 1 by Ann at same"),
              std::string::npos);

    // What waited arrived once and in order; the confirmations came back.
    const std::string after = b.log("tour", killed);
    const size_t started = after.find("Service started:by Ann at A"), intro = after.find("Cue:Cue 1 \xC2\xB7 Intro"),
                 verse = after.find("Cue:Cue 2 \xC2\xB7 Verse");
    EXPECT_TRUE(started < intro && intro < verse && verse != std::string::npos) << after;
    EXPECT_EQ(count(after, "Service started:") + count(after, "Cue:"), 3u) << after;
    EXPECT_EQ(count(after, "Changed:the space was changed by A"), 1u) << after;
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard hold(a.stateLock());
        const auto& acks = a.find("tour")->acks;
        return acks.count("B") != 0 && acks.at("B") == 1 && a.outbox.empty();
    })) << seen();
    a.stop();
}

} // namespace
} // namespace orvane
