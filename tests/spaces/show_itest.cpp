// A show run from the API of one engine program reaches the other members:
// cues run there and are confirmed, the lock and its PIN stay with each
// Orvane, announcements are seen, scenes gather every member's part, and a
// member killed mid-show runs what it missed once and in order.
#include "two_engines.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

// A owns the space with a PIN and two cues; B has accepted as an operator.
struct Running : test::Joined {
    Running() {
        EXPECT_TRUE(b.waitLog(id, "Invitation:from A as operator"));
        b.ask(R"({"cmd":"space.accept","space":")" + id + R"("})");
        EXPECT_TRUE(a.waitLog(id, "Joined:B"));
        a.ask(R"({"cmd":"space.person","name":"Ann"})");
        run(a, "space.set", R"("pin":"1234","blockChanges":true)");
        run(a, "space.cue.add", R"("name":"Intro","announce":"Welcome")");
        run(a, "space.cue.add", R"("name":"Verse")");
        EXPECT_TRUE(waitFor([&] { return b.space(id)["order"].size() == 2; }));
    }
    sj::V run(test::Orvane& o, const std::string& cmd, const std::string& members = "") {
        return o.ask(R"({"cmd":")" + cmd + R"(","space":")" + id + "\"" + (members.empty() ? "" : "," + members) + "}");
    }
    std::string refused(test::Orvane& o, const std::string& cmd, const std::string& members = "") {
        return o.refusal(R"({"cmd":")" + cmd + R"(","space":")" + id + "\"" + (members.empty() ? "" : "," + members) +
                         "}");
    }
    // Fails with what both engine programs saw when `done` does not come.
    template <typename F> testing::AssertionResult waitFor(F&& done) {
        if (test::waitFor(std::forward<F>(done), std::chrono::milliseconds(10000))) return testing::AssertionSuccess();
        return testing::AssertionFailure() << test::Orvane::seenByAll(id);
    }
    // B's confirmed cue in A's view; -1 when none.
    int64_t ackOfB() {
        const sj::V copy = a.space(id);
        for (const auto& member : copy["members"].items)
            if (member["orvane"].str() == "B") return member["ack"].i64(-1);
        return -1;
    }
    sj::V banner(test::Orvane& o, const std::string& text) {
        const sj::V view = o.ask(R"({"cmd":"spaces"})");
        for (const auto& banner : view["banners"].items)
            if (banner["text"].str() == text) return banner;
        return {};
    }
};

TEST(SpaceShowBetweenEngines, TheShowRunsOnEveryMemberWhileTheLockAndItsPinStayWithEachOrvane) {
    Running r;
    r.run(r.a, "space.show.start");
    ASSERT_TRUE(r.waitFor([&] {
        const sj::V copy = r.b.space(r.id);
        return copy["live"]["showOn"].yes(false) && copy["locked"].yes(false);
    }));
    EXPECT_EQ(r.refused(r.a, "space.cue.add", R"("name":"Coda")"),
              "Service mode is on: unlock it with the PIN before changing \"Tour\".");
    EXPECT_EQ(r.a.refusal(R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"midiout:Synth"}})"),
              "Service mode is on in \"Tour\": routes, devices and mappings can't change until it is unlocked with "
              "the PIN.");

    EXPECT_EQ(test::render(r.run(r.a, "space.show.next")), R"({"index":0})");
    ASSERT_TRUE(r.b.waitLog(r.id, "Cue:Cue 1 \xC2\xB7 Intro"));
    ASSERT_TRUE(r.waitFor([&] { return r.ackOfB() == 0; }));
    // A cue's banner is seen without a word to anyone.
    const sj::V welcome = r.banner(r.b, "Welcome");
    ASSERT_EQ(welcome["fromOrvane"].str(), "");
    r.b.ask(R"({"cmd":"space.seen","id":)" + test::render(welcome["id"]) + "}");
    EXPECT_EQ(r.banner(r.b, "Welcome").type, sj::V::none);
    EXPECT_EQ(r.b.ask(R"({"cmd":"spaces"})")["outbox"].size(), 0u);

    EXPECT_EQ(r.refused(r.a, "space.unlock", R"("pin":"4321")"), "Wrong PIN.");
    EXPECT_NE(r.a.log(r.id).find("Unlock refused:wrong PIN"), std::string::npos);
    r.run(r.a, "space.unlock", R"("pin":"1234")");
    EXPECT_NE(r.a.log(r.id).find("Unlocked:service mode unlocked on A"), std::string::npos);
    r.run(r.a, "space.cue.add", R"("name":"Coda")");
    ASSERT_TRUE(r.waitFor([&] { return r.b.space(r.id)["order"].size() == 3; }));
    EXPECT_FALSE(r.a.space(r.id)["locked"].yes(true));
    EXPECT_TRUE(r.b.space(r.id)["locked"].yes(false)) << "unlocking stays on the Orvane that unlocked";
    EXPECT_EQ(r.refused(r.b, "space.cueOut", R"("endpoint":"midiout:Synth")"), "Service mode is on: unlock it first.");

    // An announcement shows on the member, and its being seen counts at A.
    const std::string ann = r.run(r.a, "space.announce", R"("text":"Soundcheck in 5")")["id"].str();
    EXPECT_EQ(ann.substr(0, 4), "A#1@");
    ASSERT_TRUE(r.waitFor([&] { return r.banner(r.b, "Soundcheck in 5")["id"].str() == ann; }));
    r.b.ask(R"({"cmd":"space.seen","id":")" + ann + R"("})");
    ASSERT_TRUE(r.waitFor([&] { return r.a.space(r.id)["sentAnn"][size_t{0}]["seen"].i64(0) == 1; }));

    // A scene saved everywhere gathers B's part into A's scene.
    EXPECT_EQ(test::render(r.run(r.a, "space.scene.save", R"("everywhere":true)")), R"({"id":1})");
    ASSERT_TRUE(r.waitFor([&] {
        return test::render(r.a.space(r.id)["scenes"][size_t{0}]["orvanes"]) == R"(["A","B"])";
    })) << test::render(r.a.space(r.id)["scenes"]);

    r.run(r.a, "space.show.stop");
    ASSERT_TRUE(r.waitFor([&] { return !r.b.space(r.id)["live"]["showOn"].yes(true); }));
    EXPECT_FALSE(r.b.space(r.id)["locked"].yes(true));
    EXPECT_EQ(r.refused(r.a, "space.lock"), "Service mode isn't on.");
}

TEST(SpaceShowBetweenEngines, AMemberKilledMidShowRunsWhatItMissedOnceAndInOrder) {
    Running r;
    r.run(r.a, "space.show.start");
    ASSERT_TRUE(r.waitFor([&] {
        std::ifstream in(r.b.data + "/spaces.json", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return file.find("\"showOn\":true") != std::string::npos &&
               file.find("\"order\":[{\"name\":\"Intro\"") != std::string::npos;
    }));
    // The loss seen after the kill, so that the cues below wait in the outbox.
    const int64_t killed = r.b.killHard();
    ASSERT_TRUE(r.a.waitLog(r.id, "Link lost:B", 30, killed));
    EXPECT_EQ(test::render(r.run(r.a, "space.show.next")), R"({"index":0})");
    EXPECT_EQ(test::render(r.run(r.a, "space.show.next")), R"({"index":1})");
    EXPECT_GE(r.a.ask(R"({"cmd":"spaces"})")["outbox"].size(), 2u);

    r.b.start();
    r.a.connect(r.b);
    // An engine program under ASan on a loaded machine takes seconds to start and reconnect.
    ASSERT_TRUE(test::waitFor([&] { return r.ackOfB() == 1 && r.a.ask(R"({"cmd":"spaces"})")["outbox"].size() == 0; },
                              std::chrono::milliseconds(30000)))
        << r.ackOfB() << "\n"
        << test::Orvane::seenByAll(r.id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // nothing more arrives
    const std::string after = r.b.log(r.id, killed);
    const size_t intro = after.find("Cue:Cue 1 \xC2\xB7 Intro"), verse = after.find("Cue:Cue 2 \xC2\xB7 Verse");
    EXPECT_TRUE(intro < verse && verse != std::string::npos) << after;
    EXPECT_EQ(test::count(after, "Cue:"), 2u) << after;
    EXPECT_EQ(r.b.space(r.id)["live"]["current"].i64(-1), 1);
    EXPECT_EQ(r.a.space(r.id)["live"]["current"].i64(-1), 1);
    EXPECT_TRUE(r.b.space(r.id)["live"]["showOn"].yes(false));
}

} // namespace
} // namespace orvane
