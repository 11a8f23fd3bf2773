// The network endpoints service with its receive thread running, OSC
// endpoints on 127.0.0.1. (ipMIDI multicast runs in its own namespaced test.)
#include "engine/NetEndpoints.h"
#include "midi/Rule.h"
#include "net_endpoints_support.h"
#include "support/NameLookUp.h"
#include "tests/support/Ports.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
#include <thread>

using orvane::NetEndpoints;
using orvane::NetEndpointStatus;
using orvane::OscConfig;
using orvane::OscMapEntry;
using orvane::test::bytes;
using orvane::test::Collector;
using orvane::test::freePort;
using orvane::test::UdpPeer;
using orvane::test::waitFor;
namespace osc = orvane::osc;
using orvane::osc::floatArg;
using orvane::osc::intArg;

namespace {

// Blobs travel in the same string field as text, with type 'b'. A literal passed here is converted
// up to its first zero byte, so data with a zero inside has to arrive as a std::string built with
// its length.
osc::Arg s(std::string text, char type = 's') {
    osc::Arg a;
    a.type = type;
    a.s = std::move(text);
    return a;
}

OscConfig config(const char* id, uint16_t listenPort = 0, const char* name = "") {
    OscConfig c;
    c.id = id;
    c.listenPort = listenPort;
    c.name = name;
    return c;
}

// Builds the OSC bundle layout: the eight bytes of "#bundle" with its zero, an eight-byte time tag
// whose value 1 means "immediately", then each element behind its own 32-bit size. Without the
// size a decoder could not tell where one message ends and the next begins.
std::vector<uint8_t> bundle(const std::vector<std::vector<uint8_t>>& elements) {
    std::vector<uint8_t> out = bytes("'#bundle' 00 | 00 00 00 00 00 00 00 01");
    for (const auto& e : elements) {
        orvane::put32(out, static_cast<uint32_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

class NetEndpointsTest : public ::testing::Test {
protected:
    NetEndpointsTest() : net([this](const std::string& e, const uint8_t* d, size_t n) { got(e, d, n); }, "127.0.0.1") {
        net.start();
    }

    void add(OscConfig c) {
        std::string error;
        EXPECT_TRUE(net.setOsc(c, error)) << error;
    }

    // A missing row marks the test as failed at once, even when a waitFor predicate asks and the
    // row would turn up later. Poll only for endpoints that have been set already.
    NetEndpointStatus row(const std::string& id) {
        for (auto& r : net.status())
            if (r.id == id) return r;
        ADD_FAILURE() << "no status row " << id;
        return {};
    }

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (auto& r : net.status()) out.push_back(r.id);
        return out;
    }

    // Declared before net so that it is destroyed after it: the callback given to net refers to
    // this collector and runs on the receive thread.
    Collector got;
    NetEndpoints net;
};

// Counts the entries of /proc/self/task, one for each thread of this process, without "." and
// "..". It needs Linux; where the directory cannot be opened the result is 0.
size_t threadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

} // namespace

// Compares thread counts instead of asking the service. A second start() must not add a thread,
// and the count right after stop() is only back at its old value if stop() waits for the thread to
// end. The last start() is left to the destructor to clean up.
TEST(NetEndpointsLifecycle, StartsOneThreadAndStopsIdempotently) {
    const size_t before = threadCount();
    NetEndpoints net(nullptr, "");
    net.stop(); // stopped already: nothing happens
    net.start();
    net.start();
    EXPECT_EQ(threadCount(), before + 1);
    net.stop();
    net.stop();
    EXPECT_EQ(threadCount(), before);
    net.start(); // and again
    EXPECT_EQ(threadCount(), before + 1);
}

TEST_F(NetEndpointsTest, RefusesBadOscSettingsWordForWordAndChangesNothing) {
    const uint16_t port = freePort();
    add(config("first", port, "Desk"));
    const auto before = net.status();

    OscMapEntry good;
    good.address = "/ok";
    auto withEntry = [](OscMapEntry e) {
        OscConfig c = config("second");
        c.map.push_back(std::move(e));
        return c;
    };
    // Starts from an entry with a valid address and lets the case spoil it, so the expected
    // message can only come from the field that was changed.
    auto changed = [&](auto change) {
        OscMapEntry e;
        e.address = "/a";
        change(e);
        return withEntry(e);
    };
    OscConfig tooMany = config("second");
    tooMany.map.assign(513, good);
    OscConfig hostNoPort = config("second");
    // A host without a port. The "it" in the expected message is the target, not this endpoint: a
    // listen port of 0 is accepted elsewhere in these tests.
    hostNoPort.sendHost = "127.0.0.1";

    struct Case {
        OscConfig settings;
        const char* error;
    } cases[] = {
        {tooMany, "An OSC device takes at most 512 addresses."},
        {changed([](OscMapEntry& e) { e.address = "a"; }), "An OSC address starts with /."},
        {changed([](OscMapEntry& e) { e.address = ""; }), "An OSC address starts with /."},
        {changed([](OscMapEntry& e) { e.address = "/" + std::string(200, 'a'); }), "An OSC address starts with /."},
        {changed([](OscMapEntry& e) { e.kind = "poly"; }), "Unknown MIDI kind \"poly\"."},
        {changed([](OscMapEntry& e) { e.kind = "note", e.ch = 0; }), "Channel 1-16, number 0-127."},
        {changed([](OscMapEntry& e) { e.ch = 17; }), "Channel 1-16, number 0-127."},
        {changed([](OscMapEntry& e) { e.num = 128; }), "Channel 1-16, number 0-127."},
        {changed([](OscMapEntry& e) { e.way = "In"; }), "Way is in, out or both."},
        {hostNoPort, "Which port does it listen on?"},
        {config("my osc"), "An OSC id is letters, digits, - and _."},
        {config("my.osc"), "An OSC id is letters, digits, - and _."},
        {config("second", port), "\"Desk\" listens on that port already."},
    };
    // The cases share the id "second", which is never accepted, so the row count below also shows
    // that no refused setting left an endpoint behind.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(net.setOsc(c.settings, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    const auto after = net.status();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].id, "osc:first");
    EXPECT_EQ(after[0].state, "live");

    // The limits themselves are accepted.
    OscConfig full = config("full");
    // The slash counts towards the length: 1 + 199 = 200 characters pass, while the 201 of the
    // case above are refused. The map likewise takes 512 entries but not 513.
    good.address = "/" + std::string(199, 'a');
    full.map.assign(512, good);
    std::string error;
    EXPECT_TRUE(net.setOsc(full, error)) << error;
    EXPECT_TRUE(net.setOsc(config("my-osc_2"), error)) << error;
    OscConfig answerer = config("answerer");
    answerer.sendPort = 0; // no host, no port: answers the latest sender
    EXPECT_TRUE(net.setOsc(answerer, error)) << error;
}

TEST_F(NetEndpointsTest, GeneratedIdsSkipTakenOnesAndNamesAreTidied) {
    std::string error;
    add(config("osc2"));
    std::vector<std::string> made;
    // With osc2 taken, the first free numbers are 1, 3 and 4. Reading back() relies on a new
    // endpoint being placed at the end of the list.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(net.setOsc(config(""), error)) << error;
        made.push_back(net.oscList().back().id);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"osc1", "osc3", "osc4"}));

    add(config("named", 0, ""));
    EXPECT_EQ(row("osc:named").name, "OSC");
    // The temporary string lives until the end of the statement and config() copies its text, so
    // the pointer from c_str() does not dangle.
    add(config("long", 0, std::string(70, 'n').c_str()));
    EXPECT_EQ(row("osc:long").name, std::string(64, 'n'));
    // A cut never splits a character: 63 a's and a two-byte "é" keep only the a's.
    add(config("utf8", 0, (std::string(63, 'a') + "\xC3\xA9").c_str()));
    EXPECT_EQ(row("osc:utf8").name, std::string(63, 'a'));
}

TEST_F(NetEndpointsTest, ReceivedMessagesAreMappedCountedAndListed) {
    const uint16_t port = freePort();
    add(config("desk", port));
    UdpPeer peer;

    peer.sendTo("127.0.0.1", port, osc::encode("/midi/note/1/60", {intArg(64)}));
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; }));
    EXPECT_EQ(got.taken()[0], "osc:desk: 90 3C 40");

    auto r = row("osc:desk");
    EXPECT_EQ(r.kind, "osc");
    EXPECT_EQ(r.msgsIn, 1u);
    // The address has 15 characters and a zero, 16 bytes; the type tag ",i" is padded to 4 and the
    // integer takes 4 more, which makes 24.
    EXPECT_EQ(r.bytesIn, 24u);
    EXPECT_EQ(r.lastFrom, "127.0.0.1:" + std::to_string(peer.localPort));
    EXPECT_GT(r.lastIn, 1600000000000u);
    ASSERT_EQ(r.recent.size(), 1u);
    EXPECT_EQ(r.recent[0].address, "/midi/note/1/60");
    EXPECT_EQ(r.recent[0].args, "64");
    EXPECT_EQ(r.recent[0].became, "90 3C 40");

    // Undecodable: counted, no recent entry, nothing delivered.
    peer.sendTo("127.0.0.1", port, bytes("'/abc'"));
    // Nothing reaches the collector for such a datagram, so the status counter is the only sign
    // that the receive thread has dealt with it.
    ASSERT_TRUE(waitFor([&] { return row("osc:desk").unmapped == 1; }));
    EXPECT_EQ(row("osc:desk").recent.size(), 1u);

    // Not covered: counted, listed as not mapped, nothing delivered.
    peer.sendTo("127.0.0.1", port,
                osc::encode("/light/1", {floatArg(0.5f), s(std::string(40, 'x')), s("\x01\x02", 'b')}));
    ASSERT_TRUE(waitFor([&] { return row("osc:desk").unmapped == 2; }));
    r = row("osc:desk");
    EXPECT_EQ(r.recent[0].became, "not mapped");
    // Text arguments are cut for display, here from 40 characters to 30, and a blob is shown only
    // by its size.
    EXPECT_EQ(r.recent[0].args, "0.5 \"" + std::string(30, 'x') + "\" <blob 2>");

    // A bundle of three: three messages, the last of the bundle first in the list.
    peer.sendTo("127.0.0.1", port,
                bundle({osc::encode("/midi/cc/1/1", {intArg(1)}), osc::encode("/midi/cc/1/2", {intArg(2)}),
                        osc::encode("/midi/start", {})}));
    ASSERT_TRUE(waitFor([&] { return got.count() == 4; }));
    r = row("osc:desk");
    // One note, the unmapped /light/1 and the three messages of the bundle make five. The
    // undecodable datagram counts as unmapped but not as a message, and the bundle counts by its
    // contents, not as one.
    EXPECT_EQ(r.msgsIn, 5u);
    ASSERT_EQ(r.recent.size(), 5u);
    EXPECT_EQ(r.recent[0].address, "/midi/start");
    EXPECT_EQ(r.recent[0].args, "");
    EXPECT_EQ(r.recent[2].address, "/midi/cc/1/1");
    EXPECT_EQ(got.taken()[3], "osc:desk: FA");

    // A long SysEx shows 12 bytes and an ellipsis; two messages are joined.
    std::string sysex("\xF0", 1);
    // F0, the data bytes 00 to 11 hex and F7 make 20 bytes. The 12 that are shown end at 0A,
    // because F0 is one of them.
    for (int k = 0; k < 18; ++k) sysex += static_cast<char>(k);
    sysex += '\xF7';
    peer.sendTo("127.0.0.1", port, osc::encode("/midi/raw", {s(sysex, 'b')}));
    // One OSC message whose blob holds two MIDI messages. It adds one to msgsIn, which goes from 5
    // to 7 with the SysEx before it, and gets a single entry in the list.
    peer.sendTo("127.0.0.1", port, osc::encode("/midi/raw", {s("\x90\x3C\x40\xF8", 'b')}));
    ASSERT_TRUE(waitFor([&] { return row("osc:desk").msgsIn == 7; }));
    r = row("osc:desk");
    EXPECT_EQ(r.recent[1].became, "F0 00 01 02 03 04 05 06 07 08 09 0A \u2026");
    EXPECT_EQ(r.recent[0].became, "90 3C 40, F8");

    // The list keeps the 16 latest.
    for (int k = 0; k < 20; ++k) peer.sendTo("127.0.0.1", port, osc::encode("/midi/cc/1/" + std::to_string(k), {}));
    ASSERT_TRUE(waitFor([&] { return row("osc:desk").msgsIn == 27; }));
    r = row("osc:desk");
    ASSERT_EQ(r.recent.size(), 16u);
    EXPECT_EQ(r.recent.front().address, "/midi/cc/1/19");
    EXPECT_EQ(r.recent.back().address, "/midi/cc/1/4");
}

TEST_F(NetEndpointsTest, SendFindsItsDestinationOrSaysWhyNot) {
    std::string text;
    const uint8_t cc[] = {0xB0, 0x07, 0x40};
    EXPECT_FALSE(net.send("ipmidi:3", cc, 3, nullptr, &text));
    EXPECT_EQ(text, "ipMIDI port 3 is not open");
    EXPECT_FALSE(net.send("osc:ghost", cc, 3, nullptr, &text));
    EXPECT_EQ(text, "no OSC endpoint ghost");
    EXPECT_FALSE(net.send("midiout:x", cc, 3, nullptr, &text));
    EXPECT_EQ(text, "no OSC endpoint ghost"); // untouched
    EXPECT_FALSE(net.send("osc:ghost", cc, 0, nullptr, &text));

    const uint16_t port = freePort();
    add(config("pad", port));
    // This endpoint has a listen port but no target, and nobody has sent to it yet, so there is no
    // address to answer.
    EXPECT_FALSE(net.send("osc:pad", cc, 3, nullptr, &text));
    EXPECT_EQ(text, "OSC: nowhere to send yet");

    // Heard from a peer: answers go back to it.
    UdpPeer peer;
    // No mapping covers /hello, yet its sender becomes the one to answer. It also counts as
    // unmapped, which the last check of this test relies on.
    peer.sendTo("127.0.0.1", port, osc::encode("/hello", {}));
    ASSERT_TRUE(waitFor([&] { return row("osc:pad").msgsIn == 1; }));
    ASSERT_TRUE(net.send("osc:pad", cc, 3, nullptr, &text));
    EXPECT_EQ(text, "OSC /midi/cc/1/7 64 to 127.0.0.1:" + std::to_string(peer.localPort));
    auto wire = peer.receive();
    std::vector<osc::Message> out;
    ASSERT_TRUE(osc::decode(wire.data(), wire.size(), out, 0));
    EXPECT_EQ(out[0].address, "/midi/cc/1/7");
    auto r = row("osc:pad");
    EXPECT_EQ(r.msgsOut, 1u);
    EXPECT_EQ(r.bytesOut, wire.size());
    EXPECT_GT(r.lastOut, 0u);

    // A fixed target wins over the latest sender.
    UdpPeer target;
    OscConfig c = config("pad", port);
    c.sendHost = "127.0.0.1";
    c.sendPort = target.localPort;
    // Turns the built-in /midi/... addresses off, so that only the map decides. That is why the
    // SysEx further down finds no address: the entry named /sysex has the kind "start" and does
    // not match it.
    c.generic = false;
    c.map.push_back({"/fader", "cc", 1, 7, 0.0f, 1.0f, "out"});
    c.map.push_back({"/sysex", "start", 1, 0, 0.0f, 1.0f, "both"});
    std::string error;
    ASSERT_TRUE(net.setOsc(c, error)) << error;
    ASSERT_TRUE(net.send("osc:pad", cc, 3, nullptr, &text));
    // Controller value 64 of 127 is 0.50394, scaled to the range 0 to 1 of the map entry and
    // printed with four digits. With the rule's upper end of 10 below, the same value becomes
    // 5.039.
    EXPECT_EQ(text, "OSC /fader 0.5039 to 127.0.0.1:" + std::to_string(target.localPort));
    EXPECT_FALSE(target.receive().empty());

    // The route's toOsc rule wins over the map.
    orvane::Rule rule;
    rule.kind = orvane::Rule::Kind::toOsc;
    rule.text = "/strip/{ch}/{num}";
    rule.fHi = 10.0f;
    ASSERT_TRUE(net.send("osc:pad", cc, 3, &rule, &text));
    EXPECT_EQ(text, "OSC /strip/1/7 5.039 to 127.0.0.1:" + std::to_string(target.localPort));
    EXPECT_FALSE(target.receive().empty());

    const uint8_t sysex[] = {0xF0, 0x01, 0xF7};
    EXPECT_FALSE(net.send("osc:pad", sysex, 3, nullptr, &text));
    EXPECT_EQ(text, "OSC: no address for this message");
    EXPECT_EQ(row("osc:pad").unmapped, 2u); // with the earlier /hello, kept across the change
}

TEST_F(NetEndpointsTest, ChangingSettingsKeepsTheSocketUnlessTheListenPortMoves) {
    const uint16_t portA = freePort();
    add(config("a", portA, "A"));
    add(config("b", 0, "B"));
    UdpPeer peer;
    peer.sendTo("127.0.0.1", portA, osc::encode("/midi/start", {}));
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; }));

    // New name and map, same port: same place, same counters, still receiving.
    OscConfig renamed = config("a", portA, "A2");
    renamed.map.push_back({"/go", "stop", 1, 0, 0.0f, 1.0f, "both"});
    std::string error;
    ASSERT_TRUE(net.setOsc(renamed, error)) << error;
    EXPECT_EQ(ids(), (std::vector<std::string>{"osc:a", "osc:b"}));
    auto r = row("osc:a");
    EXPECT_EQ(r.name, "A2");
    EXPECT_EQ(r.msgsIn, 1u);
    EXPECT_EQ(r.recent.size(), 1u);
    peer.sendTo("127.0.0.1", portA, osc::encode("/go", {}));
    ASSERT_TRUE(waitFor([&] { return got.count() == 2; }));
    EXPECT_EQ(got.taken()[1], "osc:a: FC");

    // A target that cannot be found on the kept socket: still live and
    // receiving, says why, answers false.
    orvane::test::TableLookUp lookUp;
    OscConfig lost = renamed;
    lost.sendHost = "nowhere.invalid";
    lost.sendPort = 9000;
    // False does not mean that the settings were refused. The endpoint keeps its open socket and
    // stays live, and the reason is kept in its row until a later setting succeeds.
    EXPECT_FALSE(net.setOsc(lost, error));
    EXPECT_EQ(lookUp.names(), std::vector<std::string>{"nowhere.invalid"});
    EXPECT_EQ(error, "\"nowhere.invalid\" could not be found.");
    r = row("osc:a");
    EXPECT_EQ(r.state, "live");
    EXPECT_EQ(r.error, "\"nowhere.invalid\" could not be found.");
    // Set again with a host that resolves: the old complaint goes.
    lost.sendHost = "127.0.0.1";
    EXPECT_TRUE(net.setOsc(lost, error));
    EXPECT_EQ(row("osc:a").error, "");

    // A new listen port: fresh socket, fresh counters, moved to the end.
    const uint16_t portA2 = freePort();
    // Only the id links this endpoint to the old one. The row goes behind osc:b and counts from 0
    // again, while the collector, which belongs to the test, goes on from two messages to three.
    ASSERT_TRUE(net.setOsc(config("a", portA2, "A3"), error)) << error;
    EXPECT_EQ(ids(), (std::vector<std::string>{"osc:b", "osc:a"}));
    EXPECT_EQ(row("osc:a").msgsIn, 0u);
    peer.sendTo("127.0.0.1", portA2, osc::encode("/midi/continue", {}));
    ASSERT_TRUE(waitFor([&] { return got.count() == 3; }));
    EXPECT_EQ(got.taken()[2], "osc:a: FB");
    // The old port was given up: someone else may bind it now.
    UdpPeer rebinder("0.0.0.0", portA);
    EXPECT_GE(rebinder.fd, 0);
}

TEST_F(NetEndpointsTest, UnresolvableTargetLeavesANewEndpointFailed) {
    orvane::test::TableLookUp lookUp;
    OscConfig c = config("far");
    c.sendHost = "nowhere.invalid";
    c.sendPort = 9000;
    std::string error;
    EXPECT_FALSE(net.setOsc(c, error));
    EXPECT_EQ(error, "\"nowhere.invalid\" could not be found.");
    // Unlike settings that are refused outright, a failed look-up still leaves a row, so the
    // reason can be read there. With no socket kept from before, its state is failed and not live.
    auto r = row("osc:far");
    EXPECT_EQ(r.state, "failed");
    EXPECT_EQ(r.error, error);
    const uint8_t start[] = {0xFA};
    std::string text;
    EXPECT_FALSE(net.send("osc:far", start, 1, nullptr, &text));
    EXPECT_EQ(text, "OSC: nowhere to send yet");
}

TEST_F(NetEndpointsTest, ALookUpThatHangsHoldsUpNoOtherEndpoint) {
    UdpPeer listener("127.0.0.1");
    // Set before the hanging look-up is installed, so this endpoint has its target by the time
    // look-ups start to block.
    OscConfig near = config("near", 0, "Near");
    near.sendHost = "127.0.0.1";
    near.sendPort = listener.localPort;
    add(near);
    orvane::test::HangingLookUp lookUp;
    std::string slowError;
    // setOsc() blocks for as long as the look-up does, so it needs a thread of its own; the test
    // thread plays the other users of the service.
    std::thread slow([&] {
        OscConfig far = config("far");
        far.sendHost = "slow.invalid";
        far.sendPort = 9000;
        EXPECT_FALSE(net.setOsc(far, slowError));
    });
    // Makes sure the look-up is really under way. Without this the checks below could run before
    // the other thread gets there and would prove nothing.
    lookUp.awaitWaiting(1);
    // While the look-up waits, the others are read, added and carry MIDI.
    EXPECT_EQ(row("osc:near").state, "live");
    add(config("other", 0, "Other"));
    const uint8_t start[] = {0xFA};
    std::string text;
    EXPECT_TRUE(net.send("osc:near", start, 1, nullptr, &text)) << text;
    EXPECT_FALSE(listener.receive().empty());
    // Must come before join(), which would otherwise wait forever for the blocked look-up.
    // slowError is read only after the join, when the other thread can no longer write to it.
    lookUp.release();
    slow.join();
    EXPECT_EQ(slowError, "\"slow.invalid\" could not be found.");
    EXPECT_EQ(row("osc:far").state, "failed");
}

TEST_F(NetEndpointsTest, TakenPortLeavesTheEndpointFailedWithTheReason) {
    UdpPeer holder("0.0.0.0");
    std::string error;
    EXPECT_FALSE(net.setOsc(config("clash", holder.localPort), error));
    // 98 is EADDRINUSE on Linux. The holder is bound to all addresses and so also blocks the port
    // on 127.0.0.1.
    EXPECT_EQ(error, "UDP port " + std::to_string(holder.localPort) + " is taken (98)");
    EXPECT_EQ(row("osc:clash").state, "failed");
}

TEST_F(NetEndpointsTest, RemoveTakesTheEndpointAwayOnce) {
    add(config("x"));
    add(config("y"));
    // Removal takes the bare id, while status rows and endpoint lists put "osc:" in front of it.
    EXPECT_TRUE(net.removeOsc("x"));
    EXPECT_EQ(ids(), std::vector<std::string>{"osc:y"});
    EXPECT_FALSE(net.removeOsc("x"));
    EXPECT_EQ(net.endpoints(), (std::vector<std::pair<std::string, std::string>>{{"osc:y", "OSC"}}));
}

TEST(NetEndpointsCallback, MaySendThroughTheSameServiceWhileReceiving) {
    // The engine's callback routes received MIDI and may send it straight
    // back out of this service: the thread must not hold its lock then.
    std::unique_ptr<NetEndpoints> net;
    net = std::make_unique<NetEndpoints>([&](const std::string& endpoint, const uint8_t* data,
                                             size_t length) { net->send(endpoint, data, length, nullptr, nullptr); },
                                         "127.0.0.1");
    const uint16_t port = freePort();
    OscConfig c = config("echo", port);
    std::string error;
    ASSERT_TRUE(net->setOsc(c, error)) << error;
    net->start();

    UdpPeer peer;
    peer.sendTo("127.0.0.1", port, osc::encode("/midi/pb/3", {floatArg(1.0f)}));
    auto wire = peer.receive();
    std::vector<osc::Message> out;
    ASSERT_TRUE(osc::decode(wire.data(), wire.size(), out, 0));
    EXPECT_EQ(out[0].address, "/midi/pb/3");
    ASSERT_EQ(out[0].args.size(), 1u);
    // The endpoint has no target and so answers the peer. The float 1.0 comes in as full pitch
    // bend, 16383 of 14 bits, and goes out as an integer around the centre: 16383 - 8192 = 8191.
    EXPECT_EQ(out[0].args[0].i, 8191);
}

TEST(NetEndpointsStopped, DatagramsWaitInTheSocketUntilTheThreadRuns) {
    Collector got;
    NetEndpoints net([&](const std::string& e, const uint8_t* d, size_t n) { got(e, d, n); }, "127.0.0.1");
    const uint16_t port = freePort();
    std::string error;
    // Setting the endpoint opens and binds its socket even though no thread runs, so the system
    // queues the datagram until start(). The short sleep gives a wrong early delivery the time to
    // show up.
    ASSERT_TRUE(net.setOsc(config("late", port), error));
    UdpPeer peer;
    peer.sendTo("127.0.0.1", port, osc::encode("/midi/stop", {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.count(), 0u);
    net.start();
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; }));
    EXPECT_EQ(got.taken()[0], "osc:late: FC");
}
