// Network MIDI 2.0 through the running engine program, driven only through
// its socket: the independent test device (a small Python program written
// from the published datagram layout) invites the engine and is invited by
// it, MIDI goes both ways through routes in both protocols, two engines
// connect to each other, and on the real avahi-daemon the engine is listed
// and lists what others publish.
#include "service/engine_program.h"
#include "support/Avahi.h"
#include "support/LineProcess.h"
#include "support/Ports.h"
#include "support/Process.h"
#include "support/UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::LineProcess;
using test::TempFolder;

// Runs engines and Python test devices as separate processes and checks sessions from both ends:
// through the engine's state record and through the events the device reports. M2Program gives an
// engine a chosen UDP port and turns the state record into questions such as connected(), while
// WirelessProgram starts devices and waits for their events. A typical test learns that the device
// is ready, lets one side invite the other, waits for the connection, and then sets routes and
// sends messages. The two ends change at their own pace, so most checks on them poll with a time
// limit. The Avahi test adds discovery and connects to a device by the name it was published
// under.
std::vector<std::string> wirelessKeys(const juce::var& object) {
    std::vector<std::string> out;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties()) out.push_back(p.name.toString().toStdString());
    return out;
}

std::string wirelessText(const juce::var& value) { return value.toString().toStdString(); }

// The options of an engine with Network MIDI 2.0 on loopback at `port`.
std::vector<std::string> m2Options(std::vector<std::string> extra, uint16_t port) {
    std::vector<std::string> options = {"--bind", "127.0.0.1"};
    // With --no-m2 no port is passed. Otherwise the caller's options follow this one, so a test
    // can give a second --m2-port; the test with occupied ports expects the later one to count.
    if (std::find(extra.begin(), extra.end(), "--no-m2") == extra.end())
        options.insert(options.end(), {"--m2-port", std::to_string(port)});
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}

// An engine that starts in its constructor and can be questioned about its Network MIDI 2.0 peers.
// Tests check `ready` before they use it.
struct M2Program : test::EngineProgram {
    // The default port is asked for anew at each construction, so two engines in one test do not
    // share a fixed number.
    M2Program(const TempFolder& home, std::string name, std::vector<std::string> extra = {},
              uint16_t port = test::freeRun(20))
        : EngineProgram(home, std::move(name), m2Options(std::move(extra), port)), m2Port(port) {
        ready = start();
    }
    // Lets a test stop an engine by leaving its scope. The restart test depends on this: its
    // device must hear the goodbye before the second engine starts.
    ~M2Program() {
        if (client) quit();
    }
    // Asks for a new state record at each call, so two calls in a row may show different moments.
    juce::var m2() { return ask(R"({"cmd":"state"})")["m2"]; }
    // The peer row of the named endpoint, void while there is none.
    juce::var peer(const std::string& endpoint) {
        // `rows` must stay alive during the loop, because `list` points into the array it holds.
        const juce::var rows = m2()["peers"];
        if (const auto* list = rows.getArray())
            for (const auto& row : *list)
                if (wirelessText(row["endpoint"]) == endpoint) return row;
        return {};
    }
    // Asks every 20 ms until the limit. The steady clock keeps the limit true when the system time
    // is changed.
    bool until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        // One last look after the limit, so a condition that came true during the final pause
        // still counts, and `done` runs at least once.
        return done();
    }
    // While the peer has no row, its state reads as empty text, so a peer that has not appeared
    // yet simply counts as not connected.
    bool connected(const std::string& endpoint) {
        return until([&] { return wirelessText(peer(endpoint)["state"]) == "connected"; });
    }
    // Answers whether the endpoint is live, not just whether it is listed: an entry whose "live"
    // is false gives false.
    bool hasEndpoint(const std::string& id) {
        const juce::var list = ask(R"({"cmd":"state"})")["endpoints"];
        if (const auto* all = list.getArray())
            for (const auto& e : *all)
                if (wirelessText(e["id"]) == id) return static_cast<bool>(e["live"]);
        return false;
    }
    // The reply is not looked at; a route that was not made shows later as a message that does not
    // arrive. The ids go into the JSON as they are, so they must not contain quotation marks.
    void route(const std::string& from, const std::string& to) {
        ask(R"({"cmd":"addRoute","route":{"from":")" + from + R"(","to":")" + to + R"("}})");
    }

    // The port given to the constructor. An --m2-port among the extra options does not change it.
    uint16_t m2Port;
    bool ready = false;
};

class WirelessProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("ORVANE_SOURCE_DIR");
        // Without ORVANE_SOURCE_DIR the script is looked for from the current folder.
        script = std::filesystem::path(source ? source : ".") / "tests/transports/nm2_device.py";
        // A skip in SetUp keeps the test body from running, so the tests need no Python check of
        // their own.
        if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        ASSERT_TRUE(std::filesystem::exists(script)) << script;
    }
    std::unique_ptr<LineProcess> device(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/python3", script.string()});
        return std::make_unique<LineProcess>(args);
    }
    // Waits for the device's event that starts with `stem`; the whole event, or
    // empty. The engine asks a device for its stream information as soon as the
    // session is up, so MIDI is waited for by its message type ("ump 2").
    std::string event(LineProcess& dev, const std::string& stem, std::chrono::seconds limit = 20s) {
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            for (const auto& e : dev.events()) {
                // Compares the beginning only: "ump 2" fits "ump 20903c64" but not "ump 40903e00
                // ...". The first event that fits is returned.
                if (e.rfind(stem, 0) == 0) return e;
            }
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }
    // "ready 5004" gives 5004, since the number begins after the six characters of "ready ". The
    // result 0 means that no such event came in time; callers test for it.
    uint16_t readyPort(LineProcess& dev) {
        const std::string ready = event(dev, "ready ");
        return ready.empty() ? 0 : static_cast<uint16_t>(std::stoi(ready.substr(6)));
    }

    std::filesystem::path script;
    // Each test gets a new folder along with its fixture. Engines within one test share it, which
    // lets a restarted engine find the connections of the one before.
    TempFolder home;
};

TEST_F(WirelessProgram, AnInvitingDeviceBecomesAnEndpointAndMidiGoesBothWaysInBothProtocols) {
    M2Program engine(home, "Stage");
    ASSERT_TRUE(engine.ready);
    auto dev = device({"--role", "client", "--target", std::to_string(engine.m2Port), "--name", "Pad Left"});
    ASSERT_NE(readyPort(*dev), 0);
    dev->tell("invite");
    // The name after "established" is the engine's, as the device learned it.
    ASSERT_EQ(event(*dev, "established"), "established Stage");
    ASSERT_TRUE(engine.connected("m2:Pad Left"));
    const juce::var row = engine.peer("m2:Pad Left");
    // The device sent the invitation, so the engine is not the client here. In the test of
    // "m2.connect" the same member is true.
    EXPECT_FALSE(static_cast<bool>(row["client"]));
    EXPECT_EQ(wirelessText(row["address"]), "127.0.0.1");
    EXPECT_EQ(wirelessText(row["productId"]), "ZJ-DEVICE");
    // The time is in milliseconds since 1970. A value in seconds, around 1.7 thousand million,
    // would be far below this bound.
    EXPECT_GT(static_cast<juce::int64>(row["establishedAt"]), 1'600'000'000'000);
    // The peer row and the endpoint are separate parts of the state record, so the endpoint gets
    // its own wait.
    EXPECT_TRUE(engine.until([&] { return engine.hasEndpoint("m2:Pad Left"); }));

    // A second device, and routes between the two.
    auto right = device({"--role", "client", "--target", std::to_string(engine.m2Port), "--name", "Pad Right"});
    ASSERT_NE(readyPort(*right), 0);
    right->tell("invite");
    ASSERT_EQ(event(*right, "established"), "established Stage");
    ASSERT_TRUE(engine.connected("m2:Pad Right"));
    engine.route("m2:Pad Left", "m2:Pad Right");
    engine.route("m2:Pad Right", "m2:Pad Left");
    // A MIDI 1.0 note on in one 32-bit word: message type 2, group 0, status 90, note 3c (60) and
    // velocity 64 (100 in decimal).
    dev->tell("send 20903c64");
    EXPECT_EQ(event(*right, "ump 2"), "ump 20903c64");
    // Asked for MIDI 2.0, the engine sends that device MIDI 2.0 notes, and
    // its MIDI 2.0 notes reach the other as MIDI 1.0.
    const std::string rightId = std::to_string(static_cast<int>(engine.peer("m2:Pad Right")["id"]));
    engine.ask(R"({"cmd":"m2.protocol","id":)" + rightId + R"(,"protocol":"midi2"})");
    // The setting holds the wish and can be read as soon as the command has answered; the protocol
    // in use follows later and is waited for.
    EXPECT_EQ(wirelessText(engine.peer("m2:Pad Right")["setting"]), "midi2");
    EXPECT_TRUE(engine.until([&] { return wirelessText(engine.peer("m2:Pad Right")["protocol"]) == "MIDI 2.0"; }));
    dev->tell("send 20903e64");
    // The first word shows message type 4, note on and note 3e. The second word, which carries the
    // wider velocity, is left out of the comparison.
    EXPECT_EQ(event(*right, "ump 4").rfind("ump 40903e00 ", 0), 0u);
    right->tell("send 40904000 c8000000"); // note 0x40, velocity 0xC800 of 16 bits
    // Seven bits of velocity remain of sixteen: 0xC800 is 51200, and 51200 / 512 = 100, or 0x64.
    EXPECT_EQ(event(*dev, "ump 2"), "ump 20904064");
    const std::string id = std::to_string(static_cast<int>(row["id"]));

    // Disconnected: the device hears Bye 1 and the row goes.
    engine.ask(R"({"cmd":"m2.disconnect","id":)" + id + "}");
    EXPECT_EQ(event(*dev, "bye "), "bye 1");
    // By the time the device has reported the Bye, the row must already be gone; the endpoint may
    // take longer and is polled for.
    EXPECT_TRUE(engine.peer("m2:Pad Left").isVoid());
    EXPECT_TRUE(engine.until([&] { return !engine.hasEndpoint("m2:Pad Left"); }));
}

TEST_F(WirelessProgram, ConnectInvitesADeviceWithAndWithoutAPin) {
    M2Program engine(home, "Stage");
    ASSERT_TRUE(engine.ready);
    // The empty text stands for a device without a PIN; for it, neither the device's options nor
    // the request mention one.
    for (const std::string pin : {"", "2468"}) {
        const std::string named = pin.empty() ? "Plain" : "Pinned";
        std::vector<std::string> args = {"--role", "host", "--name", named};
        if (!pin.empty()) args.insert(args.end(), {"--pin", pin});
        auto dev = device(args);
        // In the host role the device waits to be invited, so the engine needs the port that the
        // device reports.
        const uint16_t port = readyPort(*dev);
        ASSERT_NE(port, 0);
        // The object stays open here so that a PIN can be added; the closing brace is put on when
        // the request is sent.
        std::string request =
            R"({"cmd":"m2.connect","host":"127.0.0.1","port":)" + std::to_string(port) + R"(,"name":")" + named + "\"";
        if (!pin.empty()) request += R"(,"pin":")" + pin + "\"";
        const juce::var made = engine.ask(request + "}");
        EXPECT_GT(static_cast<int>(made["id"]), 0);
        // After a PIN the device does not repeat the name.
        EXPECT_EQ(event(*dev, "established"), pin.empty() ? "established Stage" : "established ") << pin;
        const std::string endpoint = "m2:" + named;
        ASSERT_TRUE(engine.connected(endpoint)) << pin;
        const juce::var row = engine.peer(endpoint);
        EXPECT_TRUE(static_cast<bool>(row["client"]));
        // The request did not mention "keep", so a connection made this way is kept by default.
        EXPECT_TRUE(static_cast<bool>(row["keep"]));
        EXPECT_EQ(wirelessText(row["name"]), named);
    }
    // A wrong PIN never comes up.
    auto dev = device({"--role", "host", "--name", "Locked", "--pin", "1111"});
    const uint16_t port = readyPort(*dev);
    engine.ask(R"({"cmd":"m2.connect","host":"127.0.0.1","keep":false,"pin":"2222","port":)" + std::to_string(port) +
               R"(,"name":"Locked"})");
    // The device must first report the wrong PIN. Without this wait, the check below could pass
    // before any attempt was made.
    EXPECT_EQ(event(*dev, "pin-wrong"), "pin-wrong");
    EXPECT_NE(wirelessText(engine.peer("m2:Locked")["state"]), "connected");
}

TEST_F(WirelessProgram, TwoEnginesConnectAndANoteGoesEachWay) {
    M2Program stage(home, "Stage");
    M2Program booth(home, "Booth");
    ASSERT_TRUE(stage.ready && booth.ready);
    // One side connects, yet both list the other as a peer: Booth knows Stage without a command of
    // its own.
    stage.ask(R"({"cmd":"m2.connect","host":"127.0.0.1","port":)" + std::to_string(booth.m2Port) +
              R"(,"name":"Booth"})");
    ASSERT_TRUE(stage.connected("m2:Booth"));
    ASSERT_TRUE(booth.connected("m2:Stage"));
    // A device on each engine: a note from each reaches the other.
    auto pad = device({"--role", "client", "--target", std::to_string(stage.m2Port), "--name", "Pad"});
    auto keys = device({"--role", "client", "--target", std::to_string(booth.m2Port), "--name", "Keys"});
    ASSERT_NE(readyPort(*pad), 0);
    ASSERT_NE(readyPort(*keys), 0);
    pad->tell("invite");
    keys->tell("invite");
    ASSERT_EQ(event(*pad, "established"), "established Stage");
    ASSERT_EQ(event(*keys, "established"), "established Booth");
    ASSERT_TRUE(stage.connected("m2:Pad"));
    ASSERT_TRUE(booth.connected("m2:Keys"));
    // Both engines need routes for a note to cross: from Pad through Stage to Booth, and there
    // from the peer Stage to Keys. The other two routes form the way back.
    stage.route("m2:Pad", "m2:Booth");
    stage.route("m2:Booth", "m2:Pad");
    booth.route("m2:Stage", "m2:Keys");
    booth.route("m2:Keys", "m2:Stage");
    pad->tell("send 20903c64");
    EXPECT_EQ(event(*keys, "ump 2"), "ump 20903c64");
    // The way back carries a note off, so it cannot be confused with the note on that went the
    // other way.
    keys->tell("send 20803c00");
    EXPECT_EQ(event(*pad, "ump 2"), "ump 20803c00");
}

TEST_F(WirelessProgram, StartFailuresAndTheOffSwitchShowInTheStateAndTheAnswers) {
    {
        M2Program off(home, "Off", {"--no-m2"});
        ASSERT_TRUE(off.ready);
        EXPECT_EQ(off.error(R"({"cmd":"m2.connect","host":"127.0.0.1"})"), "Network MIDI 2.0 is not running");
        EXPECT_FALSE(static_cast<bool>(off.m2()["enabled"]));
    }
    const uint16_t base = test::freeRun(20);
    // Holds the sockets open while the engine starts. They occupy the 20 ports from `base` on
    // every local address, loopback included.
    std::vector<std::unique_ptr<test::UdpPeer>> taken;
    for (int i = 0; i < 20; ++i)
        taken.push_back(std::make_unique<test::UdpPeer>("0.0.0.0", static_cast<uint16_t>(base + i)));
    M2Program full(home, "Full", {"--m2-port", std::to_string(base)});
    ASSERT_TRUE(full.ready);
    const std::string why = "No free UDP port for Network MIDI 2.0 from " + std::to_string(base) + ".";
    EXPECT_EQ(wirelessText(full.m2()["error"]), why);
    // The reason for the failed start is added to the answer. An engine started with --no-m2 gives
    // the same sentence without a reason.
    EXPECT_EQ(full.error(R"({"cmd":"m2.connect","host":"127.0.0.1"})"), "Network MIDI 2.0 is not running: " + why);
    EXPECT_EQ(full.error(R"({"cmd":"ble.test.add","address":"x"})"), "Unknown request.");
    // This command is recognized and fails because Network MIDI 2.0 is not running, while the one
    // before it is not known at all.
    EXPECT_EQ(full.error(R"({"cmd":"m2.testLoss","share":0.1})"), "Network MIDI 2.0 is not running: " + why);
}

TEST_F(WirelessProgram, AKeptConnectionComesBackAfterARestartWithItsProtocol) {
    // Made outside the inner scope so that the device outlives the first engine, hears its goodbye
    // and keeps its port for the second.
    auto dev = device({"--role", "host", "--name", "Rack"});
    const uint16_t port = readyPort(*dev);
    ASSERT_NE(port, 0);
    std::string id;
    {
        M2Program first(home, "Stage");
        ASSERT_TRUE(first.ready);
        id = std::to_string(static_cast<int>(first.ask(R"({"cmd":"m2.connect","host":"127.0.0.1","port":)" +
                                                       std::to_string(port) + R"(,"name":"Rack"})")["id"]));
        // The protocol is chosen before the connection is awaited, so the choice is stored with
        // the peer and does not depend on a session being up.
        first.ask(R"({"cmd":"m2.protocol","id":)" + id + R"(,"protocol":"midi1"})");
        ASSERT_TRUE(first.connected("m2:Rack"));
    }
    // Code 2 marks the stop of the engine; the "m2.disconnect" command in the first test gives
    // code 1.
    EXPECT_EQ(event(*dev, "bye "), "bye 2") << "the engine's stop says goodbye";
    M2Program second(home, "Stage");
    ASSERT_TRUE(second.ready);
    // The second engine got no connect command, so this row can come only from what the first one
    // saved.
    ASSERT_TRUE(second.until([&] { return !second.peer("m2:Rack").isVoid(); }));
    EXPECT_EQ(wirelessText(second.peer("m2:Rack")["setting"]), "midi1");
    EXPECT_TRUE(static_cast<bool>(second.peer("m2:Rack")["keep"]));
}

// A fixture of its own, without the device helpers of WirelessProgram, so its test starts the
// device and reads its events directly.
class WirelessAvahi : public test::OnAvahi {};

TEST_F(WirelessAvahi, TheEngineIsListedAndListsWhatOthersPublish) {
    TempFolder home;
    // A unique name keeps this engine apart from other services that the daemon may list.
    const std::string name = unique("Stage");
    M2Program engine(home, name);
    ASSERT_TRUE(engine.ready);
    // Listed with its bound port and both TXT items.
    std::string line;
    const bool listed = engine.until([&] {
        // The options ask for resolved entries in a form for parsing and for an end once the known
        // ones are listed; `timeout` bounds a browser that hangs.
        std::istringstream lines(test::commandOutput("timeout 20 avahi-browse -rpt _midi2._udp 2>/dev/null"));
        // Resolved entries start with "=;". The name is searched with a semicolon on both sides,
        // so a longer name that contains it does not match.
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("=;", 0) == 0 && test::browseUnescaped(l).find(";" + name + ";") != std::string::npos)
                line = test::browseUnescaped(l);
        return !line.empty();
    });
    ASSERT_TRUE(listed);
    EXPECT_NE(line.find(";" + std::to_string(engine.m2Port) + ";"), std::string::npos) << line;
    EXPECT_NE(line.find("\"UMPEndpointName=" + name + "\""), std::string::npos) << line;
    const std::string productId = wirelessText(engine.m2()["productId"]);
    EXPECT_NE(line.find("\"ProductInstanceId=" + productId + "\""), std::string::npos) << line;

    // A device published by another program shows in "found", beside the engine's own entry.
    auto dev = std::make_unique<LineProcess>(std::vector<std::string>{
        "/usr/bin/python3",
        (std::filesystem::path(std::getenv("ORVANE_SOURCE_DIR") ? std::getenv("ORVANE_SOURCE_DIR") : ".") /
         "tests/transports/nm2_device.py")
            .string(),
        "--role", "host", "--name", "Published"});
    uint16_t port = 0;
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         port == 0 && std::chrono::steady_clock::now() < end;) {
        for (const auto& e : dev->events())
            if (e.rfind("ready ", 0) == 0) port = static_cast<uint16_t>(std::stoi(e.substr(6)));
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(port, 0);
    const std::string deviceName = unique("Published Keys");
    // The entry carries the device's real port but a name of its own, so the engine can know
    // `deviceName` only from discovery.
    test::PublishedService publisher({unique("published"), "_midi2._udp", std::to_string(port),
                                      "UMPEndpointName=" + deviceName, "ProductInstanceId=ZJ-PUBLISHED"});
    ASSERT_TRUE(publisher.running());
    juce::var found;
    const bool seen = engine.until([&] {
        publisher.poll();
        // Cleared in each round, so the device and the engine's own entry must appear in the same
        // list.
        found = juce::var();
        bool self = false;
        if (const juce::var all = engine.m2()["found"]; all.getArray())
            for (const auto& entry : *all.getArray()) {
                if (wirelessText(entry["name"]) == deviceName) found = entry;
                if (wirelessText(entry["name"]) == name && static_cast<bool>(entry["self"])) self = true;
            }
        return !found.isVoid() && self;
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(wirelessKeys(found),
              (std::vector<std::string>{"name", "address", "port", "host", "productId", "self", "peerId"}));
    EXPECT_EQ(wirelessText(found["address"]), "127.0.0.1") << "the daemon sees only loopback";
    EXPECT_EQ(static_cast<int>(found["port"]), port);
    EXPECT_EQ(wirelessText(found["productId"]), "ZJ-PUBLISHED");
    EXPECT_FALSE(static_cast<bool>(found["self"]));

    // Names the listed device without address or port, so the engine has to take both from its
    // "found" entry.
    const juce::var made = engine.ask(R"({"cmd":"m2.connectFound","name":")" + deviceName + "\"}");
    EXPECT_GT(static_cast<int>(made["id"]), 0);
    std::string established;
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         established.empty() && std::chrono::steady_clock::now() < end;) {
        for (const auto& e : dev->events())
            if (e.rfind("established", 0) == 0) established = e;
        std::this_thread::sleep_for(5ms);
    }
    // The device reports the engine's name, which proves that the session reached the program
    // behind the published port.
    EXPECT_EQ(established, "established " + name);
}

} // namespace
} // namespace orvane
