// The small UDP socket, its address helpers, the clock and the byte appenders.
#include "midi/Bytes.h"
#include "midi/Udp.h"
#include "support/Hex.h"
#include "support/NameLookUp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

namespace orvane {
namespace {

constexpr uint32_t kLoopback = 0x7F000001; // 127.0.0.1 in host order

// Loopback delivery is practically immediate, but the socket never waits.
int32_t receiveWithin(Udp& udp, uint8_t* buffer, size_t capacity, uint32_t& ip, uint16_t& port) {
    pollfd waiting{static_cast<int>(udp.sock), POLLIN, 0};
    ::poll(&waiting, 1, 2000);
    return udp.receive(buffer, capacity, ip, port);
}

TEST(Udp, ANewSocketIsClosedAndRefusesToSendOrReceive) {
    Udp udp;
    EXPECT_EQ(udp.sock, -1);
    EXPECT_EQ(udp.port, 0);
    EXPECT_EQ(udp.error, "");
    uint8_t byte = 1;
    uint32_t ip = 7;
    uint16_t port = 9;
    EXPECT_FALSE(udp.sendTo(kLoopback, 9, &byte, 1));
    EXPECT_EQ(udp.receive(&byte, 1, ip, port), -1);
    EXPECT_EQ(ip, 7u);
    EXPECT_EQ(port, 9);
}

TEST(Udp, OpeningPortZeroBindsAPortTheSystemChose) {
    Udp udp;
    ASSERT_TRUE(udp.open(0, false, false)) << udp.error;
    EXPECT_GE(udp.sock, 0);
    EXPECT_NE(udp.port, 0);
}

TEST(Udp, ATakenPortFailsWithItsNumberAndLeavesTheSocketClosed) {
    Udp holder;
    ASSERT_TRUE(holder.open(0, false, false));
    Udp second;
    ASSERT_TRUE(second.open(0, false, false));
    EXPECT_FALSE(second.open(holder.port, false, false));
    EXPECT_EQ(second.error, "UDP port " + std::to_string(holder.port) + " is taken (98)"); // EADDRINUSE
    EXPECT_EQ(second.sock, -1);
    EXPECT_EQ(second.port, 0);

    // A later success clears the reason.
    ASSERT_TRUE(second.open(0, false, false));
    EXPECT_EQ(second.error, "");
}

TEST(Udp, CloseKeepsTheErrorTextAndMayBeRepeated) {
    Udp holder;
    ASSERT_TRUE(holder.open(0, false, false));
    Udp udp;
    EXPECT_FALSE(udp.open(holder.port, false, false));
    udp.close();
    udp.close();
    EXPECT_EQ(udp.sock, -1);
    EXPECT_FALSE(udp.error.empty());
}

TEST(Udp, NothingWaitingReadsAsMinusOneAndLeavesTheSenderAlone) {
    Udp udp;
    ASSERT_TRUE(udp.open(0, false, false));
    uint8_t buffer[16];
    uint32_t ip = 5;
    uint16_t port = 6;
    EXPECT_EQ(udp.receive(buffer, sizeof buffer, ip, port), -1);
    EXPECT_EQ(ip, 5u);
    EXPECT_EQ(port, 6);
}

TEST(Udp, AddressZeroIsRefusedWithoutSending) {
    Udp udp;
    ASSERT_TRUE(udp.open(0, false, false));
    uint8_t byte = 1;
    EXPECT_FALSE(udp.sendTo(0, udp.port, &byte, 1));
    uint32_t ip = 0;
    uint16_t port = 0;
    EXPECT_EQ(udp.receive(&byte, 1, ip, port), -1);
}

TEST(Udp, DatagramsArriveWithTheSenderInHostOrderAndAreCutToTheBuffer) {
    Udp a, b;
    ASSERT_TRUE(a.open(0, false, false));
    ASSERT_TRUE(b.open(0, false, false));
    std::vector<uint8_t> hello = test::bytes("'hello'");
    ASSERT_TRUE(a.sendTo(kLoopback, b.port, hello.data(), hello.size()));

    uint8_t buffer[3] = {};
    uint32_t ip = 0;
    uint16_t port = 0;
    ASSERT_EQ(receiveWithin(b, buffer, sizeof buffer, ip, port), 3);
    EXPECT_EQ(test::hex(buffer, 3), "68 65 6C");
    EXPECT_EQ(ip, kLoopback);
    EXPECT_EQ(port, a.port);
    // The cut-off rest is gone, not waiting as a second datagram.
    EXPECT_EQ(b.receive(buffer, sizeof buffer, ip, port), -1);

    // An empty datagram is a count of 0, not "nothing".
    ASSERT_TRUE(a.sendTo(kLoopback, b.port, hello.data(), 0));
    EXPECT_EQ(receiveWithin(b, buffer, sizeof buffer, ip, port), 0);
}

TEST(Udp, ReopeningMovesToTheNewPort) {
    Udp a, b;
    ASSERT_TRUE(a.open(0, false, false));
    ASSERT_TRUE(b.open(0, false, false));
    uint16_t old = b.port;
    ASSERT_TRUE(b.open(0, false, false));
    uint8_t byte = 0x42;
    ASSERT_TRUE(a.sendTo(kLoopback, b.port, &byte, 1));
    uint32_t ip = 0;
    uint16_t port = 0;
    EXPECT_EQ(receiveWithin(b, &byte, 1, ip, port), 1);
    // The old port was given back when the socket was reopened.
    Udp c;
    EXPECT_TRUE(c.open(old, false, false)) << c.error;
}

TEST(Udp, AMovedSocketHasOneOwner) {
    Udp a;
    ASSERT_TRUE(a.open(0, false, false));
    int64_t fd = a.sock;
    Udp b = std::move(a);
    EXPECT_EQ(b.sock, fd);
    EXPECT_EQ(a.sock, -1);
    EXPECT_EQ(a.port, 0);
}

TEST(ResolveIPv4, ReadsSpecialWordsAndDottedTextItselfAndAsksTheLookUpForNamesOnly) {
    struct Case {
        const char* text;
        uint32_t ip;
    };
    test::TableLookUp lookUp({{"desk.example", 0x0A000007}});
    for (Case c : {Case{"", 0}, Case{"broadcast", 0xFFFFFFFF}, Case{"10.0.0.1", 0x0A000001},
                   Case{"192.168.1.20", 0xC0A80114}, Case{"desk.example", 0x0A000007}, Case{"nothing.example", 0},
                   // Only the exact lower-case word is special; anything else is a name.
                   Case{"Broadcast", 0}})
        EXPECT_EQ(resolveIPv4(c.text), c.ip) << c.text;
    // A NUL would end the text early for the system.
    EXPECT_EQ(resolveIPv4(std::string("desk.example\0junk", 17)), 0u);
    EXPECT_EQ(lookUp.names(), (std::vector<std::string>{"desk.example", "nothing.example", "Broadcast"}));
}

TEST(ResolveIPv4, ShorthandNumbersAreNeitherAddressesNorNames) {
    struct Case {
        const char* text;
        bool shorthand;
        bool name; // only the name look-up can give its address
    };
    // The system's resolver would dial 192.168.0.1, 10.0.0.1, 0.0.0.5,
    // 127.0.0.1, 8.0.0.1 (octal) and 127.0.0.1 for the first six.
    test::TableLookUp lookUp({{"desk.example", 0x0A000007}, {"5.example", 0x0A000008}});
    for (Case c : {Case{"192.168.1", true, false}, Case{"10.1", true, false}, Case{"5", true, false},
                   Case{"0x7f.1", true, false}, Case{"010.0.0.1", true, false}, Case{"2130706433", true, false},
                   Case{"192.168.001.020", true, false},
                   // Whole addresses and names are what they always were.
                   Case{"10.0.0.1", false, false}, Case{"0.0.0.0", false, false}, Case{"255.255.255.255", false, false},
                   Case{"desk.example", false, true}, Case{"5.example", false, true}, Case{"", false, false},
                   Case{"broadcast", false, false},
                   // Not numbers to the resolver either: names that find nothing.
                   Case{"256.1.1.1", false, true}, Case{"1.2.3.4.5", false, true}, Case{"10.1 ", false, true}}) {
        EXPECT_EQ(shortIPv4(c.text), c.shorthand) << c.text;
        EXPECT_EQ(isHostName(c.text), c.name) << c.text;
        if (c.shorthand) {
            EXPECT_EQ(resolveIPv4(c.text), 0u) << c.text;
        }
    }
    EXPECT_FALSE(isHostName(std::string("desk.example\0junk", 17)));
    EXPECT_EQ(resolveIPv4("5.example"), 0x0A000008u);
    // The shorthand never reaches the name look-up.
    EXPECT_EQ(lookUp.names(), std::vector<std::string>{"5.example"});
}

TEST(ResolveIPv4, AsksTheSystemAgainOnceTheStandInIsGone) {
    { test::TableLookUp lookUp; }
    // "localhost" comes from the hosts file: no query leaves the machine.
    EXPECT_EQ(resolveIPv4("localhost"), kLoopback);
}

TEST(IpString, WritesTheMostSignificantByteFirst) {
    EXPECT_EQ(ipString(0xC0A80114), "192.168.1.20");
    EXPECT_EQ(ipString(0), "0.0.0.0");
    EXPECT_EQ(ipString(0xFFFFFFFF), "255.255.255.255");
}

TEST(SteadyMs, CountsTheBootClockInMilliseconds) {
    auto boot = [] {
        timespec t{};
        clock_gettime(CLOCK_BOOTTIME, &t);
        return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
    };
    uint64_t before = boot();
    uint64_t now = steadyMs();
    uint64_t after = boot();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(ByteAppenders, WriteTheMostSignificantByteFirst) {
    std::vector<uint8_t> out;
    put32(out, 0x01020304);
    put16(out, 0xABCD);
    put16(out, 0x12345); // only the low 16 bits
    EXPECT_EQ(test::hex(out), "01 02 03 04 AB CD 23 45");
    EXPECT_EQ(get32(out.data()), 0x01020304u);
    EXPECT_EQ(get16(out.data() + 4), 0xABCD);
}

} // namespace
} // namespace orvane
