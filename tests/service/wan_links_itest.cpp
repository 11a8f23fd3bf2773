// Two engine programs joined by "wan.connect" through the relay stand-in:
// the link commands, the bridge peer's copies, "engine.json" without the
// bridge peer, and the test switches that exist only in test mode.
#include "relay_engine.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvane {
namespace {

using test::RelayStandIn;
using test::waitFor;
using namespace std::chrono_literals;

std::string wanLinksText(const juce::var& value) { return value.toString().toStdString(); }

// One engine program signed in at the stand-in.
struct WanLinksProgram : test::RelayEngine {
    WanLinksProgram(RelayStandIn& standIn, const std::string& name, bool testMode)
        : RelayEngine(standIn, name,
                      testMode ? std::vector<std::string>{"--no-m2", "--test"} : std::vector<std::string>{"--no-m2"}) {}
    // Fetches a new state record in each round and wants the exact text, quotation marks included.
    // A missing alert list has size 0 and just leads to another round.
    bool alerted(const std::string& wanted) {
        return waitFor(
            [&] {
                const juce::var alerts = ask(R"({"cmd":"state"})")["result"]["alerts"];
                for (int i = 0; i < alerts.size(); ++i)
                    if (wanLinksText(alerts[i]["text"]) == wanted) return true;
                return false;
            },
            15s);
    }
};

TEST(WanLinkCommands, ConnectJoinsTwoEnginesWhoseBridgePeerGetsThreeCopiesAndIsNotKept) {
    if (!RelayStandIn::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    RelayStandIn standIn;
    ASSERT_TRUE(standIn.ready());
    WanLinksProgram a(standIn, "Left", true), b(standIn, "Right", false);
    ASSERT_TRUE(a.process->waitReady(a.socket));
    ASSERT_TRUE(b.process->waitReady(b.socket));
    ASSERT_TRUE(static_cast<bool>(a.ask(R"({"cmd":"wan.signin","token":"alice"})")["ok"]));
    const juce::var bStatus = b.ask(R"({"cmd":"wan.signin","token":"alice"})")["result"];
    const std::string bId = wanLinksText(bStatus["device"]);
    // A successful sign-in does not yet mean a working relay connection, so both engines are
    // polled for "relayUp" before one connects to the other.
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(a.ask(R"({"cmd":"wan.status"})")["result"]["relayUp"]); }, 15s));
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(b.ask(R"({"cmd":"wan.status"})")["result"]["relayUp"]); }, 15s));

    juce::var reply = a.ask(R"({"cmd":"wan.connect"})");
    EXPECT_EQ(wanLinksText(reply["error"]), "Name the device to connect to.");
    reply = a.ask(R"({"cmd":"wan.connect","device":")" + bId + R"(","name":"Right"})");
    ASSERT_TRUE(static_cast<bool>(reply["ok"])) << wanLinksText(reply["error"]);
    // Waits for a nonzero peer id as well as for "up", because the steps below look for the bridge
    // among the engine's peers.
    ASSERT_TRUE(waitFor(
        [&] { return wanLinksText(a.link()["state"]) == "up" && static_cast<int>(a.link()["peerId"]) != 0; }, 15s));
    EXPECT_TRUE(waitFor([&] { return wanLinksText(b.link()["state"]) == "up"; }, 15s));
    const int bridge = static_cast<int>(a.link()["bridgePort"]);
    // The bridge port is even and lies from 41000 to 58998 inclusive; 41001 and 59000 would both
    // fail.
    EXPECT_EQ(bridge % 2, 0);
    EXPECT_GE(bridge, 41000);
    EXPECT_LE(bridge, 58998);

    // The bridge peer, once connected, sends three copies 20 ms apart.
    const auto bridgePeer = [&] {
        // Finds the bridge by its port in a fresh state record. The void value returned when no
        // row has that port is used again at the end, to see the peer disappear.
        const juce::var peers = a.ask(R"({"cmd":"state"})")["result"]["peers"];
        for (int i = 0; i < peers.size(); ++i)
            if (static_cast<int>(peers[i]["port"]) == bridge) return peers[i];
        return juce::var();
    };
    ASSERT_TRUE(waitFor(
        [&] {
            // One copy of the row serves both conditions, so the state and the redundancy belong
            // to the same moment.
            const juce::var peer = bridgePeer();
            return wanLinksText(peer["state"]) == "connected" && static_cast<int>(peer["redundancy"]) == 3;
        },
        15s));
    EXPECT_EQ(wanLinksText(bridgePeer()["address"]), "127.0.0.1");

    // "engine.json" keeps known peers, but not a bridge.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::ifstream file(a.home / "data/engine.json");
    const std::string settings((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Shows that the file was read and has its list of peers; without this, the next check would
    // also pass on an empty string.
    EXPECT_NE(settings.find("\"known\""), std::string::npos);
    // Looks for the number anywhere in the file, so the port would be noticed under any member
    // name.
    EXPECT_EQ(settings.find(std::to_string(bridge)), std::string::npos);

    // The test switches: only in test mode.
    EXPECT_EQ(wanLinksText(b.ask(R"({"cmd":"wan.testTamper","mode":1})")["error"]),
              "Unknown command \"wan.testTamper\".");
    EXPECT_EQ(wanLinksText(b.ask(R"({"cmd":"wan.testBlockDirect","on":true})")["error"]),
              "Unknown command \"wan.testBlockDirect\".");
    // The count may already be above zero, so the test remembers it and waits for growth. The left
    // engine tampers; the right one counts the rejections.
    const int rejected = static_cast<int>(b.link()["rejected"]);
    ASSERT_TRUE(static_cast<bool>(a.ask(R"({"cmd":"wan.testTamper","mode":1})")["ok"]));
    EXPECT_TRUE(waitFor([&] { return static_cast<int>(b.link()["rejected"]) > rejected; }, 15s));
    ASSERT_TRUE(static_cast<bool>(a.ask(R"({"cmd":"wan.testTamper","mode":0})")["ok"]));

    // Disconnecting says so to the other side and leaves the link closed here, pin and all.
    EXPECT_EQ(wanLinksText(a.ask(R"({"cmd":"wan.disconnect","device":"tnobody"})")["error"]),
              "There is no internet link with that device.");
    ASSERT_TRUE(static_cast<bool>(a.ask(R"({"cmd":"wan.disconnect","device":")" + bId + "\"}")["ok"]));
    // On the side that disconnects, the link is closed by the time the command answers, so this is
    // read without waiting. The other side and the bridge peer get time to follow.
    EXPECT_EQ(wanLinksText(a.link()["state"]), "closed");
    EXPECT_TRUE(static_cast<bool>(a.link()["pinned"]));
    EXPECT_TRUE(b.alerted("\"Left\": Left disconnected."));
    EXPECT_TRUE(waitFor([&] { return bridgePeer().isVoid(); }, 15s));
}

} // namespace
} // namespace orvane
