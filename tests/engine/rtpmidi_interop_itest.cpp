// The engine against an independent AppleMIDI implementation, npm rtpmidi,
// on 127.0.0.1: it invites us, we invite it (with clock sync), MIDI both
// ways, and disconnect ends its session with BY.
#include "engine_support.h"
#include "support/RtpMidiPeer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::test {
namespace {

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

    // Starts the peer and waits until it listens. Node on a busy machine
    // takes a while to start; a port pair taken after freePair found it free
    // makes the peer report an error, and it starts again on another pair.
    bool startPeer(const std::string& mode, const std::string& ssrc) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = freePair();
            const std::string target = mode == "invite" ? std::to_string(engine->controlPort()) : "0";
            peer = std::make_unique<PeerProcess>(
                dir, std::vector<std::string>{mode, std::to_string(port), "npm peer", ssrc, target});
            if (!peer->running()) return false;
            const size_t from = seen.size();
            test::waitFor(
                [&] {
                    gather();
                    return saw("ready", from) || saw("error", from);
                },
                std::chrono::seconds(30));
            if (saw("ready", from)) return true;
            if (!saw("error", from)) return false;
        }
        return false;
    }

    // Gathers the peer's events while waiting; an error from it ends the wait.
    template <typename Done> bool waitFor(Done&& done, std::chrono::milliseconds limit) {
        bool held = false;
        test::waitFor(
            [&] {
                gather();
                held = done();
                return held || saw("error");
            },
            limit);
        return held;
    }
    bool waitEvent(const std::string& prefix) {
        return waitFor([&] { return saw(prefix); }, std::chrono::seconds(8));
    }
    void gather() {
        for (auto& e : peer->events()) seen.push_back(e);
    }
    bool saw(const std::string& prefix, size_t from = 0) const {
        return std::any_of(seen.begin() + static_cast<std::ptrdiff_t>(from), seen.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    // What the peer said, for a failed wait.
    std::string said() const {
        std::string text = "the peer said:";
        for (const auto& e : seen) text += " [" + e + "]";
        return text;
    }

    std::filesystem::path dir;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<PeerProcess> peer;
    uint16_t port = 0;
    std::vector<std::string> seen;
};

TEST_F(RtpMidiInterop, AnInvitationFromRtpmidiMakesAConnectedPeerThatCarriesMidi) {
    ASSERT_TRUE(startPeer("invite", "4660")) << said();
    ASSERT_TRUE(waitFor([&] { return peerInfo(*engine, 1).state == "connected"; }, std::chrono::seconds(8))) << said();
    EXPECT_EQ(peerInfo(*engine, 1).name, "npm peer");
    ASSERT_TRUE(waitEvent("connected")) << said();
    Tapped arrived;
    arrived.attach(*engine);
    // rtpmidi lets MIDI flow only after its clock sync.
    ASSERT_TRUE(waitFor(
        [&] {
            peer->tell("send 90 3c 64");
            return arrived.size() > 0;
        },
        std::chrono::seconds(8)))
        << said();
    EXPECT_EQ(arrived.copy()[0], (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
}

TEST_F(RtpMidiInterop, ConnectCompletesInvitationAndClockSyncAndDisconnectSendsBy) {
    ASSERT_TRUE(startPeer("listen", "4661")) << said();
    const int id = engine->connect("127.0.0.1", port, "", true, nullptr);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*engine, id).state == "connected"; }, std::chrono::seconds(8))) << said();
    EXPECT_EQ(peerInfo(*engine, id).name, "npm peer");
    ASSERT_TRUE(waitFor([&] { return peerInfo(*engine, id).syncs > 0; }, std::chrono::seconds(8))) << said();
    EXPECT_TRUE(peerInfo(*engine, id).hasLatency);
    const std::vector<uint8_t> note{0x90, 0x40, 0x7F};
    engine->send(id, note.data(), note.size());
    EXPECT_TRUE(waitEvent("midi 90407f")) << said();
    engine->disconnect(id, false);
    EXPECT_TRUE(waitEvent("ended")) << said();
}

} // namespace
} // namespace orvane::test
