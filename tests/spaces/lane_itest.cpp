// Space messages on a real reliable lane: an engine with its spaces on
// 127.0.0.1 and test peers that play the other Orvanes, each end written
// independently of the other.
#include "lane_peer.h"
#include "spaces_support.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane {
namespace {

using test::LanePeer;

// As the front does it: the spaces are made before the engine starts, so
// that no frame can arrive without its receiver.
struct Stage {
    Stage() : engine(std::make_unique<Engine>(test::quietConfig("Stage Mac"))), spaces(*engine, nullptr) {
        std::string error;
        // A constructor can't use ASSERT_TRUE, so a failed start is reported here and the test
        // runs on.
        EXPECT_TRUE(engine->start(error)) << error;
    }

    PeerInfo connected(const std::string& name) { return test::connectedOrvane(*engine, name); }
    // A refused command fails the test with the request and its error, but the caller still gets
    // whatever the reply parses to.
    sj::V ask(const std::string& request) {
        std::string reply, error;
        EXPECT_TRUE(spaces.command(request, reply, error)) << request << ": " << error;
        return sj::parse(reply);
    }
    // The order of these two members matters: the spaces are built on the engine, and being
    // declared last they are destroyed first, while the engine still exists.
    std::unique_ptr<Engine> engine;
    Spaces spaces;
};

// The names keep the order in which the value holds them, so comparing the lists checks the order
// of the keys as well as their presence.
std::vector<std::string> laneKeys(const sj::V& object) {
    std::vector<std::string> names;
    for (const auto& member : object.members) names.push_back(member.first);
    return names;
}

TEST(SpaceLane, AConnectedMemberGetsTheDefinitionAsFramesOnTheLane) {
    Stage stage;
    LanePeer foh("FOH", stage.engine->controlPort());
    ASSERT_TRUE(foh.ok);
    // The peer must be connected before it becomes a member; otherwise the definition would wait
    // in the outbox instead of going to the lane.
    stage.connected("FOH");
    const std::string id = stage.ask(R"({"cmd":"space.create","template":"tour"})")["id"].str();
    // Sites long enough that the definition takes several frames.
    std::string sites;
    // Each name is 108 bytes once the escape is decoded to two bytes, so 30 of them make 3,240
    // bytes before quotes and commas. The last one, i = 29, is filled with 'd', since 29 % 26 is
    // 3.
    for (int i = 0; i < 30; ++i)
        sites += (i ? "," : "") + std::string("\"Site \\u00e9 ") + std::string(100, 'a' + i % 26) + "\"";
    stage.ask(R"({"cmd":"space.set","space":")" + id + R"(","sites":[)" + sites + "]}");
    EXPECT_EQ(stage.spaces.outboxSize(), 0u); // nobody else is a member yet
    stage.ask(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"FOH","role":"operator"})");
    EXPECT_EQ(stage.spaces.outboxSize(), 0u); // the lane took it

    std::vector<test::Bytes> frames;
    // Having some frames is not enough: the wait goes on until byte 6 of the newest one is zero,
    // taken here as the end of the message. The frames unpacked below are the very snapshot that
    // passed.
    ASSERT_TRUE(test::waitFor([&] {
        frames = foh.received();
        return !frames.empty() && frames.back()[6] == 0;
    }));
    EXPECT_GE(frames.size(), 4u);
    const std::string text = test::unpack(frames);
    const sj::V message = sj::parse(text);
    EXPECT_EQ(laneKeys(message), (std::vector<std::string>{"t", "space"}));
    const sj::V& def = message["space"];
    EXPECT_EQ(laneKeys(def), (std::vector<std::string>{"id", "name", "kind", "org", "rev", "by", "sites", "members",
                                                       "devices", "schedule", "scheduler", "scenes", "order", "setlist",
                                                       "budgetMs", "pinHash", "blockChanges"}));
    EXPECT_EQ(def["id"].str(), id);
    EXPECT_EQ(def["by"].str(), "Stage Mac");
    EXPECT_EQ(def["sites"].size(), 30u);
    EXPECT_EQ(def["sites"][size_t{29}].str(), "Site \xC3\xA9 " + std::string(100, 'a' + 29 % 26));
    EXPECT_EQ(test::render(def["members"][size_t{1}]), R"({"orvane":"FOH","person":"","site":"","role":"operator"})");
    EXPECT_EQ(test::render(def["order"][size_t{0}]), R"({"name":"Intro","scene":0,"announce":"","midi":[]})");
    // Exactly what the definition of that space is, byte for byte.
    {
        // The lock is held for as long as the pointer from find() is in use, and the block
        // releases it before json() is called.
        std::lock_guard hold(stage.spaces.stateLock());
        EXPECT_EQ(text, "{\"t\":\"space\",\"space\":" + stage.spaces.defJson(*stage.spaces.find(id), false) + "}");
    }
    // The parsed document is a temporary, so the member is kept as a value of its own.
    const sj::V member = sj::parse(stage.spaces.json())["spaces"][size_t{0}]["members"][size_t{1}];
    EXPECT_TRUE(member["online"].yes(false));
    EXPECT_EQ(member["state"].str(), "connected");
    EXPECT_EQ(member["waiting"].i64(-1), 0);
}

// "Booth" is not connected while it is added and removed, so both messages have to wait. The flush
// must keep their order, or "Booth" would be told the space is gone before being invited to it.
TEST(SpaceLane, WhatWaitedForAnOrvaneGoesOutWhenItIsFlushedToItsPeer) {
    Stage stage;
    const std::string id = stage.ask(R"({"cmd":"space.create"})")["id"].str();
    stage.ask(R"({"cmd":"space.member","space":")" + id + R"(","orvane":"Booth","role":"viewer"})");
    stage.ask(R"({"cmd":"space.member.remove","space":")" + id + R"(","orvane":"Booth"})");
    ASSERT_EQ(stage.spaces.outboxSize(), 2u); // the invitation, then "gone"

    LanePeer booth("Booth", stage.engine->controlPort());
    ASSERT_TRUE(booth.ok);
    const PeerInfo peer = stage.connected("Booth");
    {
        // flushOutboxLocked() is called with the state lock already held by the caller.
        std::lock_guard hold(stage.spaces.stateLock());
        stage.spaces.flushOutboxLocked("Booth", peer.id, Engine::wallMs());
    }
    EXPECT_EQ(stage.spaces.outboxSize(), 0u);
    std::vector<test::Bytes> frames;
    // An empty outbox only shows that the lane took the messages; their arrival has to be waited
    // for.
    ASSERT_TRUE(test::waitFor([&] { return (frames = booth.received()).size() == 2; }));
    EXPECT_EQ(sj::parse(test::unpack({frames[0]}))["t"].str(), "space");
    EXPECT_EQ(test::unpack({frames[1]}), R"({"t":"gone","space":")" + id + R"("})");
}

TEST(SpaceLane, FramesFromTwoOrvanesInterleavedArriveAsTheirTextsInOrder) {
    Stage stage;
    LanePeer a("A", stage.engine->controlPort()), b("B", stage.engine->controlPort());
    ASSERT_TRUE(a.ok && b.ok);
    stage.connected("A");
    stage.connected("B");
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 draw(31);
    std::string textA(40'000, '\0'), textB(25'500, '\0');
    // The first 256 bytes run through every byte value, zero included, so a text cut at a zero
    // byte or altered as characters would show up. The rest is random.
    for (auto* text : {&textA, &textB})
        for (size_t i = 0; i < text->size(); ++i) (*text)[i] = static_cast<char>(i < 256 ? i : draw());
    const auto framesA = test::pack(textA), framesB = test::pack(textB);
    // One frame goes out per send(), which waits for its acknowledgement, so the frames of A and B
    // mix at the engine while both texts are still incomplete.
    std::thread other([&] {
        for (size_t i = 0; i < framesB.size(); ++i) EXPECT_TRUE(b.send({framesB[i]}));
        EXPECT_TRUE(b.send(test::pack("second from B")));
    });
    for (size_t i = 0; i < framesA.size(); ++i) EXPECT_TRUE(a.send({framesA[i]}));
    // The join has to come before the next ASSERT_TRUE: that one leaves the test on failure, and
    // destroying a thread that is still joinable ends the program.
    other.join();

    std::map<std::string, std::vector<std::string>> got;
    // The three texts may come out over several calls to takeInbox(), so they are gathered per
    // sender until A has one and B has two.
    ASSERT_TRUE(test::waitFor([&] {
        for (auto& [sender, text] : stage.spaces.takeInbox()) got[sender].push_back(std::move(text));
        return got["A"].size() == 1 && got["B"].size() == 2;
    }));
    // Comparing inside EXPECT_TRUE keeps a failure from printing 40,000 bytes of binary text.
    EXPECT_TRUE(got["A"][0] == textA);
    EXPECT_TRUE(got["B"][0] == textB);
    EXPECT_EQ(got["B"][1], "second from B");
}

} // namespace
} // namespace orvane
