// OSC endpoints against an independent OSC implementation: liblo's oscsend
// talks to an endpoint, and what the endpoint sends is printed by oscdump.
#include "engine/NetEndpoints.h"
#include "net_endpoints_support.h"
#include "support/OscDump.h"
#include "tests/support/Ports.h"

#include <gtest/gtest.h>

#include <sstream>

using orvane::NetEndpoints;
using orvane::NetEndpointStatus;
using orvane::OscConfig;
using orvane::test::bytes;
using orvane::test::Collector;
using orvane::test::freePort;
using orvane::test::haveTool;
using orvane::test::OscDump;
using orvane::test::UdpPeer;
using orvane::test::waitFor;

namespace {

// When a tool is absent, the skip leaves SetUp() before the service starts, and the test body does
// not run. The collector is declared before net because the receive thread calls it until net is
// gone.
class OscInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("oscsend") || !haveTool("oscdump"))
            GTEST_SKIP() << "oscsend and oscdump (Debian package liblo-tools) are not installed";
        net.start();
    }

    // A missing row gives an empty one without failing the test, so its counters read as 0.
    NetEndpointStatus row(const std::string& id) {
        for (auto& r : net.status())
            if (r.id == id) return r;
        return {};
    }

    Collector got;
    NetEndpoints net{[this](const std::string& e, const uint8_t* d, size_t n) { got(e, d, n); }, "127.0.0.1"};
};

} // namespace

TEST_F(OscInterop, MessagesFromOscsendDecodeAndMap) {
    const uint16_t port = freePort();
    OscConfig c;
    c.id = "liblo";
    c.listenPort = port;
    std::string error;
    ASSERT_TRUE(net.setOsc(c, error)) << error;

    // A few rows need a word. Velocity 0 becomes a note off, T gives 1 and not 127, and a text
    // gives 127. In "Ni 5" the nil takes no value, so the 5 belongs to the i. The float 0.5 is
    // 63.5 of 127 and rounds up to 64, hex 40.
    struct Case {
        const char* args; // oscsend's address, types and values
        const char* midi; // delivered, or "" when the message is refused or unmapped
    } cases[] = {
        {"/midi/note/1/60 i 64", "90 3C 40"},
        {"/midi/note/1/60 i 0", "80 3C 00"},
        {"/midi/pb/1 f -1.0", "E0 00 00"},
        {"/midi/pb/1 f 0.0", "E0 00 40"},
        {"/midi/pb/1 f 1.0", "E0 7F 7F"},
        {"/midi/cc/2/7 f 0.5", "B1 07 40"},
        {"/midi/cc/1/7 T", "B0 07 01"},
        {"/midi/cc/1/7 F", "B0 07 00"},
        {"/midi/cc/1/7 Ni 5", "B0 07 05"},
        {"/midi/cc/1/7 s loud", "B0 07 7F"},
        {"/midi/start", "FA"},
        {"/midi/cc/1/7 d 0.5", ""}, // 64-bit types refuse the message
        {"/midi/cc/1/7 h 5", ""},
        {"/midi/raw m 00903c40", ""},
        {"/lights/1 f 0.5", ""}, // decodes, but nothing maps it
    };
    for (const Case& k : cases) {
        // Both counters run on through all rows, so each row compares with the values from just
        // before its own message.
        const size_t before = got.count();
        const uint64_t unmapped = row("osc:liblo").unmapped;
        const std::string command = "oscsend 127.0.0.1 " + std::to_string(port) + " " + k.args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        if (*k.midi) {
            ASSERT_TRUE(waitFor([&] { return got.count() == before + 1; })) << k.args;
            EXPECT_EQ(got.taken().back(), std::string("osc:liblo: ") + k.midi) << k.args;
        } else {
            ASSERT_TRUE(waitFor([&] { return row("osc:liblo").unmapped == unmapped + 1; })) << k.args;
            EXPECT_EQ(got.count(), before) << k.args;
        }
    }
    const auto r = row("osc:liblo");
    // Of the 15 rows 11 are delivered. The three refused ones and /lights/1 make four unmapped,
    // but only /lights/1 was decoded, so 11 + 1 = 12 messages count as received.
    EXPECT_EQ(r.unmapped, 4u);
    EXPECT_EQ(r.msgsIn, 12u); // the three refused messages never decoded
}

TEST_F(OscInterop, OscdumpPrintsWhatTheEndpointSends) {
    const uint16_t dumpPort = freePort();
    OscDump dump(dumpPort);
    ASSERT_GT(dump.pid, 0);

    OscConfig c;
    c.id = "out";
    c.sendHost = "127.0.0.1";
    c.sendPort = dumpPort;
    c.map.push_back({"/vol", "cc", 1, 7, 0.0f, 10.0f, "out"});
    std::string error;
    ASSERT_TRUE(net.setOsc(c, error)) << error;

    auto send = [&](const char* fixture) {
        auto data = bytes(fixture);
        std::string text;
        EXPECT_TRUE(net.send("osc:out", data.data(), data.size(), nullptr, &text)) << text;
    };
    // oscdump binds a moment after it starts: knock until it answers.
    std::string first;
    // Up to 40 tries of 50 ms, about two seconds. The clock message is used for this because no
    // case below expects its line.
    for (int k = 0; k < 40 && first.empty(); ++k) {
        send("F8");
        first = dump.line(50);
    }
    ASSERT_EQ(first, "/midi/clock ");
    // Several knocks may have been answered. The leftover clock lines are read away until 100 ms
    // pass in silence, or the first case would get one of them as its answer.
    while (!dump.line(100).empty()) {
    }

    // The release velocity of a note off is lost and 0 is sent. Pitch bend is the 14-bit value
    // less 8192, so 00 40 is 8192 - 8192 = 0. C5 is channel 6, as channels count from 1 in the
    // address. Controller 7 takes the map's /vol, where 127 becomes the upper end 10.
    struct Case {
        const char* midi;
        const char* printed;
    } cases[] = {
        {"90 3C 40", "/midi/note/1/60 i 64"},
        {"80 3C 40", "/midi/note/1/60 i 0"},
        {"E0 00 00", "/midi/pb/1 i -8192"},
        {"E0 00 40", "/midi/pb/1 i 0"},
        {"E0 7F 7F", "/midi/pb/1 i 8191"},
        {"C5 0A", "/midi/pc/6 i 10"},
        {"B0 07 7F", "/vol f 10.000000"},
        {"FA", "/midi/start "},
        {"F0 7E 7F F7", "/midi/raw b [4b 0xf0 0x7e 0x7f 0xf7]"},
    };
    for (const Case& k : cases) {
        send(k.midi);
        EXPECT_EQ(dump.line(), k.printed) << k.midi;
    }
}
