// Remote management between two engine programs of one account, linked
// through the relay stand-in: the status, the device list's refreshes, the
// refusals word for word, a test burst and a restart.
#include "relay_engine.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::RelayStandIn;
using test::waitFor;
using namespace std::chrono_literals;

std::string remoteText(const juce::var& value) { return value.toString().toStdString(); }

struct RemoteProgram : test::RelayEngine {
    RemoteProgram(RelayStandIn& standIn, const std::string& name) : RelayEngine(standIn, name, {"--test"}) {}
    // The peer at this engine's end of the link.
    juce::var bridgePeer() {
        // The link names only a port, so the peer is found by comparing that port with the
        // engine's peer list. A match that isn't connected yet is passed over.
        const int bridge = static_cast<int>(link()["bridgePort"]);
        const juce::var peers = ask(R"({"cmd":"state"})")["result"]["peers"];
        for (int i = 0; i < peers.size(); ++i)
            if (static_cast<int>(peers[i]["port"]) == bridge && remoteText(peers[i]["state"]) == "connected")
                return peers[i];
        // A void value means "not yet", which lets SetUp poll this method until the session
        // stands.
        return {};
    }
    // Asks the other end through peerRemote.
    juce::var remote(int peer, const std::string& req) {
        // The request is pasted in as a JSON object, not as a quoted string, so req must itself be
        // valid JSON.
        return ask(R"({"cmd":"peerRemote","id":)" + std::to_string(peer) + R"(,"req":)" + req + "}");
    }
};

struct RemoteManagement : ::testing::Test {
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but the members below have been
        // constructed by then, engines included.
        if (!RelayStandIn::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        ASSERT_TRUE(standIn.ready());
        ASSERT_TRUE(asker.process->waitReady(asker.socket));
        ASSERT_TRUE(managed.process->waitReady(managed.socket));
        ASSERT_TRUE(static_cast<bool>(asker.ask(R"({"cmd":"wan.signin","token":"alice"})")["ok"]));
        // The managed engine's sign-in reply carries its device id, which the asker needs to name
        // it in wan.connect.
        const juce::var status = managed.ask(R"({"cmd":"wan.signin","token":"alice"})")["result"];
        ASSERT_TRUE(static_cast<bool>(asker.ask(R"({"cmd":"wan.connect","device":")" + remoteText(status["device"]) +
                                                R"(","name":"Right"})")["ok"]));
        // Each end lists its own peer for the link and may see it connected at a different moment.
        // The tests read both sides, so both must be there.
        ASSERT_TRUE(waitFor([&] { return !asker.bridgePeer().isVoid() && !managed.bridgePeer().isVoid(); }, 20s));
        // This id is the asker's numbering; the managed engine has its own id for the same
        // session.
        peer = static_cast<int>(asker.bridgePeer()["id"]);
    }
    std::string error(const std::string& req) { return remoteText(asker.remote(peer, req)["error"]); }

    RelayStandIn standIn;
    RemoteProgram asker{standIn, "Left"}, managed{standIn, "Right"};
    int peer = 0;
};

TEST_F(RemoteManagement, StatusLogAndRefusalsOfTheManagedEngine) {
    // The links' own refreshes of their device lists are done by now.
    std::this_thread::sleep_for(1s);
    // Taken after the pause, this count is the baseline: the first remote command may add exactly
    // one request to it.
    const size_t devicesAsked = standIn.requests("/v1/devices").size();
    const juce::var reply = asker.remote(peer, R"({"cmd":"remote.status"})");
    ASSERT_TRUE(static_cast<bool>(reply["ok"])) << remoteText(reply["error"]);
    const juce::var status = reply["result"];
    // Whole vectors are compared, so a field added to the status or dropped from it fails here.
    EXPECT_EQ(test::keys(status), (std::vector<std::string>{"version", "build", "platform", "os", "computer", "uptimeS",
                                                            "update", "peers", "audio", "wan", "log"}));
    EXPECT_EQ(remoteText(status["platform"]), "linux");
    EXPECT_EQ(remoteText(status["computer"]), "Right");
    // The cast drops fractions, so an uptime below one second would fail; the pause above has
    // already used up that second.
    EXPECT_GT(static_cast<juce::int64>(status["uptimeS"]), 0);
    EXPECT_TRUE(static_cast<bool>(status["wan"]["relayUp"]));
    // The log names the asker as the managed engine knows it, so the name is read from that side.
    const std::string askerName = remoteText(managed.bridgePeer()["name"]);
    const std::string log = remoteText(status["log"]);
    EXPECT_NE(log.find("remote remote.status from " + askerName), std::string::npos) << log;
    // The log file ends its lines with CR LF, while the status carries the tail with plain line
    // feeds.
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(standIn.requests("/v1/devices").size(), devicesAsked + 1);

    // Within a minute the list stands; an unknown name is logged and refused.
    EXPECT_EQ(error(R"({"cmd":"remote.nothing"})"), "Unknown remote command.");
    EXPECT_NE(managed.log().find("remote remote.nothing from " + askerName), std::string::npos);
    EXPECT_EQ(standIn.requests("/v1/devices").size(), devicesAsked + 1);
    EXPECT_EQ(error(R"({"cmd":"remote.sound","on":true})"), "No sound input is chosen on that Orvane.");

    // Managing switched off there.
    ASSERT_TRUE(static_cast<bool>(managed.ask(R"({"cmd":"update.set","allowManage":false})")["ok"]));
    EXPECT_EQ(error(R"({"cmd":"remote.status"})"), "\"Right\" doesn't let other Orvanes manage it (Settings).");
    // Managing goes back on so that the last refusal below can't come from this setting.
    ASSERT_TRUE(static_cast<bool>(managed.ask(R"({"cmd":"update.set","allowManage":true})")["ok"]));

    // A peer reached over the local network is no internet link.
    RemoteProgram other(standIn, "Other");
    ASSERT_TRUE(other.process->waitReady(other.socket));
    // The third engine dials the asker's session port directly, which gives the asker a connected
    // peer with no relay link behind it.
    const juce::var local = other.ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" +
                                      remoteText(asker.ask(R"({"cmd":"state"})")["result"]["engine"]["port"]) + "}");
    ASSERT_TRUE(static_cast<bool>(local["ok"])) << remoteText(local["error"]);
    // The asker's peer for the other engine, once its session stands.
    int localPeer = 0;
    // The asker's id for the new peer isn't known beforehand, so it is looked up by name; 0 stands
    // for "not found yet".
    ASSERT_TRUE(waitFor(
        [&] {
            const juce::var peers = asker.ask(R"({"cmd":"state"})")["result"]["peers"];
            for (int i = 0; i < peers.size(); ++i)
                if (remoteText(peers[i]["name"]) == "Other" && remoteText(peers[i]["state"]) == "connected")
                    localPeer = static_cast<int>(peers[i]["id"]);
            return localPeer != 0;
        },
        15s));
    EXPECT_EQ(remoteText(asker.remote(localPeer, R"({"cmd":"remote.status"})")["error"]),
              "Remote management works over an internet link between your own Orvanes.");
}

TEST_F(RemoteManagement, ATestBurstArrivesInOrderWithEveryTenthOnTheLaneAndARestartEndsTheEngine) {
    // The tap goes on before the burst is requested, so that the first numbers are caught too.
    ASSERT_TRUE(static_cast<bool>(asker.ask(R"({"cmd":"tap","on":true})")["ok"]));
    // Both arguments lie outside their range: 0 seconds is raised to 1 and a rate of 1000 lowered
    // to 500, which makes 1 * 500 = 500 messages expected.
    const juce::var started = asker.remote(peer, R"({"cmd":"remote.testSend","seconds":0,"rate":1000})");
    ASSERT_TRUE(static_cast<bool>(started["ok"])) << remoteText(started["error"]);
    const juce::var burst = started["result"];
    EXPECT_EQ(test::keys(burst), (std::vector<std::string>{"seconds", "rate", "expected", "reliableEvery"}));
    EXPECT_EQ(static_cast<int>(burst["seconds"]), 1);
    EXPECT_EQ(static_cast<int>(burst["rate"]), 500);
    EXPECT_EQ(static_cast<int>(burst["expected"]), 500);
    EXPECT_EQ(static_cast<int>(burst["reliableEvery"]), 10);
    // This must follow at once, while the one-second burst still runs. The unusable arguments
    // don't matter, as the running burst is what gets reported.
    EXPECT_EQ(error(R"({"cmd":"remote.testSend","seconds":"x","rate":-5})"), "A test burst is already running here.");

    // Every tenth of the 500 messages also takes the reliable lane, hence 50.
    const std::string ending = ": 500 sent, 50 also reliable";
    ASSERT_TRUE(waitFor([&] { return managed.log().find(ending) != std::string::npos; }, 20s)) << managed.log();
    const std::string log = managed.log();
    const size_t line = log.rfind("test burst to peer ");
    // The id in the line is the managed engine's number for the asker, not the fixture's peer.
    EXPECT_EQ(log.substr(line, log.find("\r\n", line) - line),
              "test burst to peer " + remoteText(managed.bridgePeer()["id"]) + ending);

    // Each number arrives; the first arrivals are in order.
    std::vector<int> numbers;
    // A number sent on both lanes can arrive twice; only its first arrival is recorded.
    std::vector<bool> seen(500, false);
    ASSERT_TRUE(waitFor(
        [&] {
            const juce::var messages = asker.ask(R"({"cmd":"tapTake"})")["result"]["messages"];
            for (int i = 0; i < messages.size(); ++i) {
                const juce::var b = messages[i]["bytes"];
                // The tap may hold other messages, so anything without the burst message's length
                // and marker bytes is skipped.
                if (b.size() != 8 || static_cast<int>(b[0]) != 0xF0 || static_cast<int>(b[2]) != 0x4A) continue;
                // Puts the number together from four seven-bit groups, highest first: 0, 0, 0x03,
                // 0x73 gives 3 * 128 + 115 = 499.
                const int n = (static_cast<int>(b[3]) << 21) | (static_cast<int>(b[4]) << 14) |
                              (static_cast<int>(b[5]) << 7) | static_cast<int>(b[6]);
                // The range check comes first because n indexes seen.
                if (n < 500 && !seen[static_cast<size_t>(n)]) {
                    seen[static_cast<size_t>(n)] = true;
                    numbers.push_back(n);
                }
            }
            return numbers.size() == 500;
        },
        15s));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(numbers[static_cast<size_t>(i)], i);

    // A restart during a long burst ends the burst and the engine cleanly.
    ASSERT_TRUE(static_cast<bool>(asker.remote(peer, R"({"cmd":"remote.testSend","seconds":600,"rate":500})")["ok"]));
    // The burst just started would last ten minutes, so it is certainly still running when the
    // restart is asked for.
    const juce::var restart = asker.remote(peer, R"({"cmd":"remote.restart"})");
    ASSERT_TRUE(static_cast<bool>(restart["ok"])) << remoteText(restart["error"]);
    EXPECT_TRUE(static_cast<bool>(restart["result"]["restarting"]));
    // The engine has to end by itself with exit code 0, and the next line wants nothing on its
    // error output.
    EXPECT_EQ(managed.process->waitExit(15000), 0);
    EXPECT_EQ(managed.process->err(), "");
}

} // namespace
} // namespace orvane
