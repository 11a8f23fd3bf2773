// The wireless front over a started engine (every host service off): its
// commands, texts and defaults, the state and settings it gives, and what
// it restores from saved settings. The Bluetooth MIDI backend is the
// placeholder; its endpoint filter is tested on a table of devices.
#include "transports/Wireless.h"

#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "midi/Udp.h"
#include "midi/Values.h"
#include "platform/dnssd/InProcess.h"
#include "tests/engine/engine_support.h"
#include "tests/support/NameLookUp.h"
#include "tests/support/SteppedClock.h"
#include "tests/support/UdpPeer.h"
#include "transports/M2Transport.h"
#include "transports/Nm2Packet.h"

#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <sstream>
#include <thread>

namespace orvane {
namespace {

using test::waitFor;
using wireless::Wireless;

// The text is decoded as UTF-8, so a two-byte character in a request reaches the parser as one
// character, not two.
juce::var json(const std::string& text) { return parseJson(juce::String::fromUTF8(text.c_str())); }

// Gives the property names in the order the object holds them, so comparing with a list checks
// order as well as presence. Anything but an object gives an empty list, which then fails the
// comparison instead of crashing.
std::vector<std::string> keys(const juce::var& object) {
    std::vector<std::string> out;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties()) out.push_back(p.name.toString().toStdString());
    return out;
}

// The words of a text, split at blanks.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// What one command gives back. An empty error means success. save starts false, so a true in it
// was set by the command, as a request to write the settings.
struct Reply {
    juce::var value;
    std::string error;
    bool save = false;
};

class WirelessFront : public ::testing::Test {
protected:
    // The in-process daemon is installed before the engine starts, so nothing started later in the
    // test can reach a real DNS-SD service.
    void SetUp() override {
        daemon = dnssd::InProcessDaemon::make(); // no DNS-SD traffic of the front's own
        daemon->install();
        daemon->useManualClock(1000); // an advertisement made again waits on this clock only
        engine = test::started(test::quietConfig("Front Desk"));
    }
    // The front works on the engine by reference, so it goes first; the other way round it would
    // outlive the engine it uses. The daemon is uninstalled last, when nothing is left to call it.
    void TearDown() override {
        front.reset();
        engine.reset();
        dnssd::InProcessDaemon::uninstall();
    }
    wireless::Options options(bool test = false, bool fake = false) {
        wireless::Options o;
        o.m2Port = port;
        o.bind = "127.0.0.1";
        o.test = test;
        o.bleFake = fake;
        return o;
    }
    Wireless& make(wireless::Options o, const juce::var& saved = {}) {
        // The old front must be gone before the new one is built. With the assignment alone the
        // new one would be constructed while the old still held its UDP port, and tests that
        // expect exactly that port after a restart would fail.
        front.reset();
        front = std::make_unique<Wireless>(*engine, std::move(o), saved);
        return *front;
    }
    // Calls handle() without taking the front's lock, unlike state() and saved() below. The
    // command may look a host name up, and that happens outside the lock.
    Reply ask(const std::string& request) {
        Reply r;
        r.value = front->handle(json(request), r.error, r.save);
        return r;
    }
    // The methods ending in Locked expect the caller to hold front->lock. Each call is a snapshot
    // of its own, so values that must agree with each other should be read from one returned copy.
    juce::var state() {
        std::lock_guard hold(front->lock);
        return front->stateLocked();
    }
    juce::var saved() {
        std::lock_guard hold(front->lock);
        return front->saveLocked();
    }
    // Finds a peer by id. An unknown id gives an empty var, whose properties read as empty too, so
    // the checks on it fail without a crash.
    juce::var row(int32_t id) {
        // The copy keeps the array alive while the loop walks it through a bare pointer.
        const juce::var all = state();
        if (const auto* rows = all["m2"]["peers"].getArray())
            for (const auto& r : *rows)
                if (intOf(r["id"]) == id) return r;
        return {};
    }

    std::shared_ptr<dnssd::InProcessDaemon> daemon;
    // A run of ports is needed, not a single one, because the host tries several ports upwards
    // from this one.
    uint16_t port = test::freeRun(20);
    std::unique_ptr<Engine> engine;
    // Declared after the engine, so it is also destroyed before it should TearDown not have reset
    // it.
    std::unique_ptr<Wireless> front;
};

TEST_F(WirelessFront, EveryCommandAnswersWithItsTextOrItsReply) {
    make(options());
    test::UdpPeer device; // a port of ours, so no invitation reaches anyone else
    const std::string at = std::to_string(device.localPort);
    struct Case {
        std::string request;
        std::string error;
        bool save;
    };
    // The rows run in order on one front. Some pairs look alike but differ: m2.protocol for the
    // unknown id 99 succeeds and asks for a save, while m2.disconnect for the same id is refused.
    // Scanning and pairing succeed without a save, but connect, disconnect and forget for
    // Bluetooth ask for one. Setting names are case-sensitive, so MIDI2 is refused. The test
    // commands are unknown here because neither the test option nor the fake backend is on.
    const std::vector<Case> cases = {
        {R"({"cmd":"m2.connect","host":"127.0.0.1","port":)" + at + "}", "", true},
        {R"({"cmd":"m2.connect","host":"127.0.0.1","port":0})", "\"port\" takes a whole number from 1 to 65535.",
         false},
        {R"({"cmd":"m2.connect","host":"127.0.0.1","port":70000})", "\"port\" takes a whole number from 1 to 65535.",
         false},
        {R"({"cmd":"m2.connect","host":"127.0.0.1","port":-1})", "\"port\" takes a whole number from 1 to 65535.",
         false},
        {R"({"cmd":"m2.connect","host":"","port":5673})", "That address could not be used.", false},
        {R"({"cmd":"m2.connectFound","name":"Nobody"})", "That Network MIDI 2.0 device is not in the list any more.",
         false},
        {R"({"cmd":"m2.protocol","id":1,"protocol":"MIDI2"})", "midi1, midi2 or auto.", false},
        {R"({"cmd":"m2.protocol","id":99,"protocol":"midi1"})", "", true},
        {R"({"cmd":"m2.protocol","id":1.5,"protocol":"midi1"})", "\"id\" takes a whole number.", false},
        {R"({"cmd":"m2.connect","host":"127.0.0.1","port":5673,"keep":"maybe"})", "\"keep\" takes true or false.",
         false},
        {R"({"cmd":"ble.scan","on":"yes"})", "\"on\" takes true or false.", false},
        {R"({"cmd":"m2.disconnect","id":99})", "That Network MIDI 2.0 device is not in the list any more.", false},
        {R"({"cmd":"m2.testLoss","share":0.5})", "Unknown request.", false},
        {R"({"cmd":"m2.list"})", "Unknown request.", false},
        {R"({"cmd":"ble.scan","on":true})", "", false},
        {R"({"cmd":"ble.pair","id":"ble:00:1A:7D:DA:71:13"})", "", false},
        {R"({"cmd":"ble.connect","id":"ble:00:1A:7D:DA:71:13"})", "", true},
        {R"({"cmd":"ble.disconnect","id":"ble:00:1A:7D:DA:71:13"})", "", true},
        {R"({"cmd":"ble.forget","id":"ble:00:1A:7D:DA:71:13"})", "", true},
        {R"({"cmd":"ble.test.add","address":"00:1A:7D:DA:71:13","name":"Pad","rssi":-60})", "Unknown request.", false},
        {R"({"cmd":"ble.nothing"})", "Unknown request.", false},
    };
    for (const auto& c : cases) {
        const Reply r = ask(c.request);
        EXPECT_EQ(r.error, c.error) << c.request;
        EXPECT_EQ(r.save, c.save) << c.request;
        // A reply is an object exactly when there is no error, so a caller can tell the two apart
        // by either one.
        EXPECT_EQ(r.value.isObject(), c.error.empty()) << c.request;
    }
}

TEST_F(WirelessFront, TestCommandsNeedTheTestOptionAndTheFakeBackend) {
    const std::string add = R"({"cmd":"ble.test.add","address":"00:1A:7D:DA:71:13","name":"Pad","rssi":-60})";
    // The test option alone opens m2.testLoss, but the ble.test commands stay unknown until the
    // fake backend is on as well. The fake backend alone opens nothing, as the next front shows.
    make(options(true, false));
    EXPECT_EQ(ask(add).error, "Unknown request.");
    EXPECT_EQ(ask(R"({"cmd":"m2.testLoss","share":0.25})").error, "");
    make(options(false, true));
    EXPECT_EQ(ask(add).error, "Unknown request.");
    make(options(true, true));
    // The literals are wrapped in std::string because a braced list in a range loop needs elements
    // of one type, and add is a std::string already.
    for (const std::string& request :
         {add, std::string(R"({"cmd":"ble.test.play","address":"x","bytes":[144,60,100]})"),
          std::string(R"({"cmd":"ble.test.remove","address":"x"})")}) {
        // No device with the address "x" was added, yet play and remove answer without an error.
        // None of the three asks for a save, so devices made for a test do not get into the
        // settings this way.
        const Reply r = ask(request);
        EXPECT_EQ(r.error, "") << request;
        EXPECT_FALSE(r.save) << request;
    }
    // 300 does not fit in a byte. It is refused, not cut down to 44.
    EXPECT_EQ(ask(R"({"cmd":"ble.test.play","address":"x","bytes":[144,60,300]})").error,
              "\"bytes\" takes a list of numbers from 0 to 255.");
    EXPECT_TRUE(state()["ble"]["fake"]);
}

TEST_F(WirelessFront, TransportsThatAreOffOrDidNotStartAnswerWhy) {
    wireless::Options off = options();
    off.ble = off.m2 = false;
    make(off);
    // Switched off, the message ends after "not running". When a start was tried and failed,
    // further down, a colon and the reason follow.
    EXPECT_EQ(ask(R"({"cmd":"m2.connect","host":"127.0.0.1"})").error, "Network MIDI 2.0 is not running");
    EXPECT_EQ(ask(R"({"cmd":"ble.scan"})").error, "Bluetooth MIDI is off in this engine.");
    // A Bluetooth transport that is off shows no adapter or device keys at all, so a reader of the
    // state has to look at enabled first. Network MIDI 2.0 still gives its error beside it.
    EXPECT_EQ(keys(state()["ble"]), std::vector<std::string>{"enabled"});
    EXPECT_EQ(keys(state()["m2"]), (std::vector<std::string>{"enabled", "error"}));

    // The peers are held until the test ends, since a destroyed one would give its port back and
    // let the host start.
    std::vector<std::unique_ptr<test::UdpPeer>> taken;
    // Occupies each port the host would try, from port up to port + kPorts - 1, so its search
    // comes up empty. This works because the front made above has Network MIDI 2.0 off and holds
    // none of them.
    for (int i = 0; i < nm2::NetMidi2::kPorts; ++i)
        taken.push_back(std::make_unique<test::UdpPeer>("127.0.0.1", static_cast<uint16_t>(port + i)));
    // A failed start does not stop the front from being built; it shows up in the answers and the
    // state.
    make(options());
    const std::string why = "No free UDP port for Network MIDI 2.0 from " + std::to_string(port) + ".";
    // Id 1 does not exist either, but the transport that is not running is reported first.
    EXPECT_EQ(ask(R"({"cmd":"m2.disconnect","id":1})").error, "Network MIDI 2.0 is not running: " + why);
    EXPECT_FALSE(state()["m2"]["enabled"]);
    EXPECT_EQ(textOf(state()["m2"]["error"]), why);
}

TEST_F(WirelessFront, StateAndSettingsKeepTheirKeysInOrder) {
    make(options());
    test::UdpPeer device;
    // Inside the raw literal the \n is a JSON escape, so the name reaches the front with a real
    // line break in it.
    const Reply made = ask(R"({"cmd":"m2.connect","host":"127.0.0.1","port":)" + std::to_string(device.localPort) +
                           R"(,"name":"Keys\nLeft"})");
    ASSERT_EQ(made.error, "");
    EXPECT_EQ(keys(made.value), std::vector<std::string>{"id"});
    const juce::var s = state();
    EXPECT_EQ(keys(s), (std::vector<std::string>{"ble", "m2"}));
    EXPECT_EQ(keys(s["ble"]), (std::vector<std::string>{"enabled", "adapter", "fake", "scanning", "devices"}));
    EXPECT_EQ(keys(s["ble"]["adapter"]),
              (std::vector<std::string>{"known", "present", "lowEnergy", "on", "name", "error"}));
    EXPECT_EQ(keys(s["m2"]),
              (std::vector<std::string>{"enabled", "error", "port", "productId", "advertiseError", "peers", "found"}));
    EXPECT_EQ(intOf(s["m2"]["port"]), port);
    const juce::var r = row(intOf(made.value["id"]));
    // The order is part of the check, because keys() gives the properties as they were put in.
    EXPECT_EQ(keys(r), words("id endpoint name address port client keep state reason protocol setting productId "
                             "reconnects hasRtt rttMs packetsIn packetsOut messagesIn messagesOut recoveredFec "
                             "recoveredRetransmit retransmitAsked lost duplicates untranslatable establishedAt "
                             "lastIn lastOut"));
    EXPECT_EQ(textOf(r["endpoint"]), "m2:Keys Left") << "a line break is a blank in an id";
    // The break is replaced in the endpoint id alone; the name is shown as it was given.
    EXPECT_EQ(textOf(r["name"]), "Keys\nLeft");
    EXPECT_EQ(textOf(r["setting"]), "auto");
    EXPECT_EQ(keys(saved()), (std::vector<std::string>{"productId", "m2Port", "bleWanted", "m2Hosts"}));
    // A saved host holds what is needed to dial it again. The id, the state and the counters of
    // the row above belong to one run and are left out.
    EXPECT_EQ(keys(saved()["m2Hosts"][0]), (std::vector<std::string>{"host", "port", "name", "protocol"}));
}

TEST_F(WirelessFront, ConnectDefaultsAndTheProtocolSettingReachTheSavedHosts) {
    make(options());
    // Only a host: port 5673, kept, "auto", named by the host text and the port.
    const Reply plain = ask(R"({"cmd":"m2.connect","host":"127.0.0.1"})");
    ASSERT_EQ(plain.error, "");
    const int32_t id = intOf(plain.value["id"]);
    juce::var r = row(id);
    EXPECT_EQ(intOf(r["port"]), 5673);
    EXPECT_TRUE(r["keep"]);
    EXPECT_TRUE(r["client"]);
    EXPECT_EQ(textOf(r["name"]), "127.0.0.1:5673");
    EXPECT_EQ(textOf(r["setting"]), "auto");
    // The setting is changed after the connection was made, so the entry saved later has to come
    // from the current setting and not from the connect request.
    EXPECT_EQ(ask(R"({"cmd":"m2.protocol","id":)" + std::to_string(id) + R"(,"protocol":"midi2"})").error, "");
    EXPECT_EQ(textOf(row(id)["setting"]), "midi2");

    test::UdpPeer device;
    // A second connection with keep off. It is listed like the first but must be missing from the
    // saved hosts.
    const Reply once =
        ask(R"({"cmd":"m2.connect","host":"127.0.0.1","keep":false,"port":)" + std::to_string(device.localPort) + "}");
    ASSERT_EQ(once.error, "");
    // An accepted connection: another device invites us.
    test::UdpPeer inviter;
    // A datagram is opened with begin() and then filled with commands; this one holds a single
    // invitation.
    std::vector<uint8_t> d;
    nm2::begin(d);
    nm2::append(d, nm2::makeInvitation("Pad", "ZJ-9", 0));
    inviter.sendTo("127.0.0.1", port, d);
    // The invitation arrives over a socket, so the row has to be waited for. The three are the
    // plain connection, the one with keep off and the accepted one.
    ASSERT_TRUE(waitFor([&] { return state()["m2"]["peers"].size() == 3; }));

    const juce::var hosts = saved()["m2Hosts"];
    ASSERT_EQ(hosts.size(), 1) << jsonLine(hosts) << ": neither keep false nor accepted connections are saved";
    EXPECT_EQ(textOf(hosts[0]["host"]), "127.0.0.1");
    EXPECT_EQ(intOf(hosts[0]["port"]), 5673);
    EXPECT_EQ(textOf(hosts[0]["name"]), "127.0.0.1:5673");
    EXPECT_EQ(textOf(hosts[0]["protocol"]), "midi2");

    // After a restart the kept connection comes back with its setting.
    const juce::var kept = saved();
    make(options(), kept);
    // Held in a variable because rows points into it.
    const juce::var restored = state();
    const auto* rows = restored["m2"]["peers"].getArray();
    // One of the three connections comes back: the other two were not in the saved hosts.
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(textOf((*rows)[0]["setting"]), "midi2");
    EXPECT_EQ(textOf((*rows)[0]["name"]), "127.0.0.1:5673");
    EXPECT_EQ(textOf(saved()["m2Hosts"][0]["protocol"]), "midi2");

    // Disconnecting a kept connection also takes it out of the settings, so the next start does
    // not dial it again.
    EXPECT_EQ(ask(R"({"cmd":"m2.disconnect","id":)" + std::to_string(intOf((*rows)[0]["id"])) + "}").error, "");
    EXPECT_EQ(saved()["m2Hosts"].size(), 0);
}

TEST_F(WirelessFront, ConnectTakesFourNumbersWithDotsOrANameAndKeepsANameAtTheNetworksLimit) {
    make(options());
    test::UdpPeer device; // a port of ours, so no invitation reaches anyone else
    const std::string at = std::to_string(device.localPort);
    const std::string refusal =
        "\"host\" takes an IPv4 address written as four numbers from 0 to 255 with dots between them, or a name.";
    // Shorthand the C library reads as 192.168.0.1, 10.0.0.1, 0.0.0.5 and 127.0.0.1.
    for (const char* host : {"192.168.1", "10.1", "5", "127.1", "0x7f.1"}) {
        // These would otherwise be dialled at an address the user did not write; "10.1", for one,
        // would become 10.0.0.1.
        const Reply r = ask(std::string(R"({"cmd":"m2.connect","host":")") + host + R"(","port":)" + at + "}");
        EXPECT_EQ(r.error, refusal) << host;
        EXPECT_FALSE(r.save) << host;
    }
    // A refused host leaves no row behind, not even a failed one.
    EXPECT_EQ(state()["m2"]["peers"].size(), 0);

    // After 255 one-byte letters the two-byte character takes bytes 256 and 257. Cutting at 256
    // would leave half of it, so the name must end at 255. The megabyte of z behind it shows that
    // length alone does not get the request refused.
    const std::string name = std::string(255, 'a') + "\xC3\xA9" + std::string(1 << 20, 'z');
    test::UdpPeer other;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        // The host that starts with a digit goes to the first peer, the name to the second.
        const uint16_t to = host[0] == '1' ? device.localPort : other.localPort;
        const Reply r = ask(std::string(R"({"cmd":"m2.connect","host":")") + host + R"(","port":)" +
                            std::to_string(to) + R"(,"name":")" + name + "\"}");
        ASSERT_EQ(r.error, "") << host;
        const juce::var made = row(intOf(r.value["id"]));
        EXPECT_EQ(textOf(made["address"]), "127.0.0.1") << host;
        // The two-byte character would end past byte 256: it goes whole.
        EXPECT_EQ(textOf(made["name"]), std::string(255, 'a')) << host;
    }
    // No key or other value in the saved hosts has a z in it, so a single one would mean the uncut
    // name had been written.
    EXPECT_EQ(jsonLine(saved()["m2Hosts"]).find('z'), std::string::npos);
}

TEST_F(WirelessFront, SavedConnectionsInShorthandOrNotFoundStaySavedAndTheUserHears) {
    // Must be in place before make(), because restoring the saved hosts already looks
    // "keys.example" up.
    test::TableLookUp offline; // no name look-up leaves the test
    test::UdpPeer desk, keys;
    const std::string at = std::to_string(desk.localPort);
    // One entry for each outcome: an address in shorthand that is not dialled, a name that is not
    // found yet, and a whole address that is dialled at once.
    make(options(), json(R"({"m2Hosts":[{"host":"10.1","port":5004,"name":"Pad","protocol":"midi2"},
                                        {"host":"keys.example","port":)" +
                         std::to_string(keys.localPort) + R"(,"name":"Keys","protocol":"midi1"},
                                        {"host":"127.0.0.1","port":)" +
                         at + R"(,"name":"Desk","protocol":"auto"}]})"));
    std::vector<std::string> warnings;
    // Alerts of other levels may be waiting too; the warnings are picked out and compared in the
    // order they were raised.
    for (const Alert& alert : engine->takeAlerts())
        if (alert.level == "warning") warnings.push_back(alert.text);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "The saved Network MIDI 2.0 connection to \"Pad\" was not made: its address \"10.1\" is not four "
                  "numbers from 0 to 255 with dots between them. It stays saved until you connect to \"Pad\" again "
                  "with its whole address.",
                  "The saved Network MIDI 2.0 connection to \"Keys\" was not made yet: \"keys.example\" could not be "
                  "found. It stays saved and is made as soon as that name is found."}));
    // Reads the saved list afresh on each call and takes the lock through saved(), so it cannot be
    // used once the lock is held below.
    const auto savedHosts = [&] {
        std::vector<std::string> out;
        const juce::var hosts = saved()["m2Hosts"];
        for (const auto& entry : *hosts.getArray())
            out.push_back(textOf(entry["name"]) + " at " + textOf(entry["host"]) + " " + textOf(entry["protocol"]));
        return out;
    };
    // The connection to Desk is the one that was made; the other two have no row in the state.
    EXPECT_EQ(state()["m2"]["peers"].size(), 1);
    // Desk came last in the settings and is now first: connections that were made are saved ahead
    // of those still held back.
    EXPECT_EQ(savedHosts(),
              (std::vector<std::string>{"Desk at 127.0.0.1 auto", "Pad at 10.1 midi2", "Keys at keys.example midi1"}));

    // Only the name waits to be found; once it is, it is dialled.
    std::lock_guard hold(front->lock);
    // The lock is held from here to the end of the test, so the calls below are the Locked ones.
    // state(), saved() or ask() would try to take it a second time.
    EXPECT_EQ(front->waitingHostsLocked(), std::vector<std::string>{"keys.example"});
    // The address 0 stands for a name that was not found. Nothing is dialled and the name goes on
    // waiting.
    EXPECT_FALSE(front->dialWaitingLocked({{"keys.example", 0}}));
    // Addresses are given in network byte order, hence the htonl. The result true tells that a
    // connection was made.
    EXPECT_TRUE(front->dialWaitingLocked({{"keys.example", htonl(INADDR_LOOPBACK)}}));
    EXPECT_TRUE(front->waitingHostsLocked().empty());
    // Still three: the entry moved from waiting to connected and was not saved twice.
    EXPECT_EQ(front->saveLocked()["m2Hosts"].size(), 3);
    // The entry now holds the address that was found in place of the name.
    EXPECT_EQ(textOf(front->saveLocked()["m2Hosts"][1]["host"]), "127.0.0.1");
    // A connection made again under the name replaces the shorthand.
    std::string error;
    bool save = false;
    // Pad is given the same address and port as Desk. The name decides which saved entry is
    // replaced, so Desk stays and the shorthand goes.
    front->handleLocked(json(R"({"cmd":"m2.connect","host":"127.0.0.1","name":"Pad","port":)" + at + "}"), error, save);
    ASSERT_EQ(error, "");
    const juce::var hosts = front->saveLocked()["m2Hosts"];
    // Three and not four: the new Pad took the old one's place.
    ASSERT_EQ(hosts.size(), 3);
    for (const auto& entry : *hosts.getArray()) EXPECT_EQ(textOf(entry["host"]), "127.0.0.1");
}

// The engine's endpoints of one device, by id.
bool listed(Engine& engine, const std::string& id) {
    for (const auto& e : engine.endpoints())
        if (e.id == id) return true;
    return false;
}

// A device that invites the host on `port` as "Pad".
void invite(const test::UdpPeer& device, uint16_t port, const nm2::Command& command) {
    // The command can be any, not just an invitation: a bye goes out the same way, from the same
    // socket as the invitation before it.
    std::vector<uint8_t> d;
    nm2::begin(d);
    nm2::append(d, command);
    device.sendTo("127.0.0.1", port, d);
}

TEST_F(WirelessFront, ADisconnectedDeviceLeavesNoEndpointBehind) {
    make(options());
    test::UdpPeer device;
    invite(device, port, nm2::makeInvitation("Pad", "ZJ-9", 0));
    // The device and its port, the id with "tport:" in front, are waited for together. Checking
    // that they are gone later proves nothing unless both were there first.
    ASSERT_TRUE(waitFor([&] { return listed(*engine, "m2:Pad") && listed(*engine, "tport:m2:Pad"); }));
    const int32_t id = intOf(state()["m2"]["peers"][0]["id"]);
    EXPECT_EQ(ask(R"({"cmd":"m2.disconnect","id":)" + std::to_string(id) + "}").error, "");
    // Checked without waiting: both must be gone by the time the disconnect command has answered.
    EXPECT_FALSE(listed(*engine, "m2:Pad"));
    EXPECT_FALSE(listed(*engine, "tport:m2:Pad"));
}

TEST_F(WirelessFront, ADeviceThatSaidByeIsNotListedAndItsPortGoesWithItsConnection) {
    // The transport is built by hand instead of through make(), because the test needs its host to
    // give it a clock. No front exists here, so the port is free.
    nm2::NetMidi2::Config config;
    config.name = config.session.name = "Front Desk";
    config.port = port;
    config.bind = "127.0.0.1";
    config.advertise = config.browse = false;
    M2Transport transport(*engine, config);
    const auto clock = std::make_shared<test::SteppedClock>();
    // Set before start(), so the host runs on the stepped clock from its first moment.
    transport.host().setClock(clock);
    std::string error;
    ASSERT_TRUE(transport.host().start(error)) << error;

    test::UdpPeer device;
    invite(device, port, nm2::makeInvitation("Pad", "ZJ-9", 0));
    ASSERT_TRUE(waitFor([&] { return listed(*engine, "m2:Pad") && listed(*engine, "tport:m2:Pad"); }));
    invite(device, port, nm2::makeBye(nm2::kByeUser, ""));
    // Closed, the connection carries nothing; the port waits for the device.
    ASSERT_TRUE(waitFor([&] { return !listed(*engine, "m2:Pad"); }));
    // The two ids have different lifetimes: a bye removes the device at once, while its port
    // outlives it until the connection is dropped.
    EXPECT_TRUE(listed(*engine, "tport:m2:Pad"));
    // The host drops the connection 10 s later, and the port goes with it.
    for (int step = 0; step < 105; ++step) {
        // 105 steps of 100,000 microseconds make 10.5 s, half a second past the moment the
        // connection is dropped.
        clock->advance(100'000);
        // Real time for the host's own thread to notice the step; the whole loop pauses for about
        // half a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waitFor([&] { return !listed(*engine, "tport:m2:Pad"); }));
    EXPECT_TRUE(transport.host().peers().empty());
}

TEST_F(WirelessFront, TheSavedPortAndProductIdAreUsedAndTheCommandLinePortWins) {
    make(options());
    const std::string made = textOf(state()["m2"]["productId"]);
    // rfind with position 0 looks at the start of the text alone, so 0 means that it begins with
    // "ZJ-".
    EXPECT_EQ(made.rfind("ZJ-", 0), 0u) << "a product id is made at the first start";
    EXPECT_EQ(textOf(saved()["productId"]), made);

    // Saved port, no port option: the saved one is used and saved again.
    juce::var stored = obj();
    put(stored, "productId", "ZJ-0123456789AB");
    put(stored, "m2Port", static_cast<int>(port));
    wireless::Options defaults = options();
    // 5673 is the default and counts as no port option, which is why the saved port is used next.
    defaults.m2Port = 5673;
    make(defaults, stored);
    EXPECT_EQ(intOf(state()["m2"]["port"]), port);
    EXPECT_EQ(intOf(saved()["m2Port"]), port);
    EXPECT_EQ(textOf(saved()["productId"]), "ZJ-0123456789AB");

    // A port option wins and is what the next save writes.
    const uint16_t other = test::freeRun(20);
    wireless::Options given = options();
    given.m2Port = other;
    // The stored settings still name the first port, so this shows which of the two wins.
    make(given, stored);
    EXPECT_EQ(intOf(state()["m2"]["port"]), other);
    EXPECT_EQ(intOf(saved()["m2Port"]), other);

    // Settings of the wrong shape are read as none.
    for (const char* wrong : {"[1,2]", "\"text\"", "{\"m2Hosts\":5,\"bleWanted\":{},\"m2Port\":\"x\"}"})
        EXPECT_TRUE(make(options(), json(wrong)).stateLocked()["m2"]["enabled"]) << wrong;
}

TEST_F(WirelessFront, NamesWithControlBytesOrBrokenUtf8AreCleanInTheState) {
    make(options());
    test::UdpPeer device;
    const std::string request = std::string(R"({"cmd":"m2.connect","host":"127.0.0.1","port":)") +
                                std::to_string(device.localPort) + R"(,"name":"Bad\u0007)" + "\xC3" + R"(x"})";
    const Reply r = ask(request);
    ASSERT_EQ(r.error, "");
    // The state is written out and parsed again, so the name must survive as valid JSON and not
    // just look right in memory.
    const std::string line = jsonLine(state());
    EXPECT_EQ(textOf(json(line)["m2"]["peers"][0]["name"]).find('\xC3'), std::string::npos);
}

// A host name is looked up before the front's lock is taken: a resolver
// that hangs holds up neither the state view nor the settings save.
TEST_F(WirelessFront, ASlowNameLookUpDoesNotHoldTheFrontsLock) {
    make(options());
    // entered tells that the look-up is running, release lets it end. Between the two the command
    // is known to be inside the resolver.
    std::promise<void> entered, release;
    // A shared_future can be copied into the look-up's lambda; a plain future cannot.
    std::shared_future<void> go = release.get_future().share();
    setNameLookUp([&entered, go](const std::string&) {
        // A promise can be set once, so this holds as long as the command looks the name up a
        // single time.
        entered.set_value();
        go.wait();
        return uint32_t{0};
    });
    Reply slow;
    // On a thread of its own, since ask() does not return until the look-up is released.
    std::thread command([&] { slow = ask(R"({"cmd":"m2.connect","host":"slow-device.invalid","port":5004})"); });
    entered.get_future().wait();
    {
        // Tries the lock instead of waiting for it. If the command held it, waiting would hang the
        // test, because the release comes further down.
        std::unique_lock hold(front->lock, std::try_to_lock);
        EXPECT_TRUE(hold.owns_lock());
        if (hold.owns_lock()) {
            EXPECT_EQ(front->saveLocked()["m2Hosts"].size(), 0);
        }
    }
    // The block above has ended and given the lock back. The command needs it to finish, so
    // holding it here would leave join() waiting for ever.
    release.set_value();
    command.join();
    // After the join, because the look-up refers to the promise in this function and must not be
    // in use when it is replaced.
    setNameLookUp({});
    // The look-up gave 0, which is read as not found.
    EXPECT_EQ(slow.error, "That address could not be used.");
}

// Which Bluetooth MIDI devices the engine lists, and whether they are live.
TEST(BleTransport, ListsPairedWantedAndConnectedDevicesOnly) {
    // listed says whether the engine gets an endpoint for the device at all, live whether that
    // endpoint counts as connected.
    struct Case {
        const char* name;
        bool paired, wanted;
        const char* state;
        bool listed, live;
    };
    const std::vector<Case> cases = {
        {"nearby only", false, false, "", false, false},
        {"paired", true, false, "disconnected", true, false},
        {"wanted, not connected", false, true, "connecting", true, false},
        {"connected", false, false, "connected", true, true},
        {"everything", true, true, "connected", true, true},
    };
    std::vector<BleMidi::Device> devices;
    for (const auto& c : cases) {
        BleMidi::Device d;
        d.id = std::string("ble:") + c.name;
        d.name = c.name;
        // Each device is nearby, so the first row shows that being nearby is not enough to be
        // listed.
        d.nearby = true;
        d.paired = c.paired;
        d.wanted = c.wanted;
        d.state = c.state;
        devices.push_back(d);
    }
    const auto list = BleTransport::endpointsOf(devices);
    size_t at = 0;
    // Walks the result in step with the cases that should be listed, so it checks the order too.
    // The bound is asserted before each read, and the count after the loop catches endpoints that
    // should not be there.
    for (const auto& c : cases) {
        if (!c.listed) continue;
        ASSERT_LT(at, list.size());
        EXPECT_EQ(list[at].id, std::string("ble:") + c.name);
        EXPECT_EQ(list[at].kind, "bleDevice");
        EXPECT_EQ(list[at].live, c.live) << c.name;
        EXPECT_EQ(list[at].peerId, 0);
        ++at;
    }
    EXPECT_EQ(at, list.size());
}

TEST_F(WirelessFront, TheTransportsRegisterWithTheEngineForTheirLifetime) {
    make(options());
    const uint8_t note[] = {0x90, 60, 100};
    // The placeholder takes nothing; the engine's endpoint list names no device yet.
    for (const auto& endpoint : engine->endpoints()) EXPECT_NE(endpoint.id.rfind("m2:", 0), 0u) << endpoint.id;
    // Built but not started, and no device has connected, so the send must report false and not
    // pretend the note went out.
    M2Transport transport(*engine, nm2::NetMidi2::Config{});
    EXPECT_EQ(transport.prefix(), "m2");
    EXPECT_FALSE(transport.send("m2:Nobody", note, sizeof note));
    BleTransport ble(*engine, false);
    EXPECT_EQ(ble.prefix(), "ble");
    // The address is well formed, but the placeholder has no such device, so the note is refused
    // here as well.
    EXPECT_FALSE(ble.send("ble:00:1A:7D:DA:71:13", note, sizeof note));
    EXPECT_TRUE(ble.endpointList().empty());
}

} // namespace
} // namespace orvane
