// The engine against an independent AppleMIDI implementation, npm rtpmidi,
// on 127.0.0.1: it invites us, we invite it (with clock sync), MIDI both
// ways, and disconnect ends its session with BY.
#include "engine_support.h"
#include "support/RtpMidiPeer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::test {
namespace {

bool waitEvent(PeerProcess& peer, const std::string& prefix, std::vector<std::string>& seen, int ms = 8000) {
    return waitFor(
        [&] {
            for (auto& e : peer.events()) seen.push_back(e);
            return std::any_of(seen.begin(), seen.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        },
        std::chrono::milliseconds(ms));
}

class RtpMidiInterop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        dir = preparePeer(why);
        if (dir.empty()) GTEST_SKIP() << why;
        std::string error;
        engine = std::make_unique<Engine>(quietConfig("Orvane Test"));
        ASSERT_TRUE(engine->start(error)) << error;
    }
    std::filesystem::path dir;
    std::unique_ptr<Engine> engine;
    std::vector<std::string> seen;
};

TEST_F(RtpMidiInterop, AnInvitationFromRtpmidiMakesAConnectedPeerThatCarriesMidi) {
    const uint16_t port = freePair();
    PeerProcess peer(dir, {"invite", std::to_string(port), "npm peer", "4660", std::to_string(engine->controlPort())});
    ASSERT_TRUE(peer.running());
    ASSERT_TRUE(waitFor([&] { return peerInfo(*engine, 1).state == "connected"; }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(peerInfo(*engine, 1).name, "npm peer");
    ASSERT_TRUE(waitEvent(peer, "connected", seen));
    Tapped arrived;
    arrived.attach(*engine);
    // rtpmidi lets MIDI flow only after its clock sync.
    ASSERT_TRUE(waitFor(
        [&] {
            peer.tell("send 90 3c 64");
            return arrived.size() > 0;
        },
        std::chrono::milliseconds(8000)));
    EXPECT_EQ(arrived.copy()[0], (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
}

TEST_F(RtpMidiInterop, ConnectCompletesInvitationAndClockSyncAndDisconnectSendsBy) {
    const uint16_t port = freePair();
    PeerProcess peer(dir, {"listen", std::to_string(port), "npm peer", "4661", "0"});
    ASSERT_TRUE(peer.running());
    ASSERT_TRUE(waitEvent(peer, "ready", seen));
    const int id = engine->connect("127.0.0.1", port, "", true, nullptr);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*engine, id).state == "connected"; }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(peerInfo(*engine, id).name, "npm peer");
    ASSERT_TRUE(waitFor([&] { return peerInfo(*engine, id).syncs > 0; }, std::chrono::milliseconds(8000)));
    EXPECT_TRUE(peerInfo(*engine, id).hasLatency);
    const std::vector<uint8_t> note{0x90, 0x40, 0x7F};
    engine->send(id, note.data(), note.size());
    EXPECT_TRUE(waitEvent(peer, "midi 90407f", seen));
    engine->disconnect(id, false);
    EXPECT_TRUE(waitEvent(peer, "ended", seen));
}

} // namespace
} // namespace orvane::test
