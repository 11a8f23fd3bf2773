// The TCP side of the console drivers: connecting without waiting, the state
// words and sentences of every failure, paced queries, and a console that
// stops reading.
#include "desk_sim.h"
#include "mixer/desk/Levels.h"
#include "mixer/desk/TcpDesk.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using namespace orvane::test;

// A port on 127.0.0.1 where nothing listens.
uint16_t closedPort() {
    // The port number is copied out before the listener is destroyed on return, so a connect to it
    // afterwards meets a port that has just been given up.
    TcpConsole gone;
    return gone.port;
}

// The cast is to a reference, so a driver that isn't built on TcpDesk throws std::bad_cast and
// fails the test instead of yielding a null pointer.
desk::TcpDesk& tcpOf(Desk& r) { return dynamic_cast<desk::TcpDesk&>(*r.driver); }

// Time is stepped by hand with tick, so the two-second spacing is checked to the millisecond
// without waiting for it.
TEST(DeskTcp, ARefusingConsoleIsNamedOnceAndTriedEveryTwoSeconds) {
    const uint16_t port = closedPort();
    Desk r("ah-sq");
    r.driver->start(kLoopback, port, 1);
    EXPECT_EQ(r.driver->state, "connecting");
    EXPECT_EQ(r.driver->detail, "Connecting …");
    r.tick();
    const std::string refused = "No connection to 127.0.0.1:" + std::to_string(port) + " (refused).";
    EXPECT_EQ(r.driver->state, "no answer");
    EXPECT_EQ(r.driver->detail, refused);

    desk::Tcp& tcp = tcpOf(r).tcp;
    const uint64_t first = tcp.triedAt;
    r.tick(1999);
    // The limit is tested on both sides: 1999 ms after the first try triedAt has not moved, and
    // one more millisecond brings the second try at exactly first + 2000.
    EXPECT_EQ(tcp.triedAt, first) << "tried again too soon";
    r.tick(1);
    EXPECT_EQ(tcp.triedAt, first + 2000);
    r.tick(2000);
    EXPECT_EQ(tcp.triedAt, first + 4000);
    EXPECT_EQ(r.driver->detail, refused);

    // A later failure of another kind does not rewrite the sentence.
    r.driver->detail = "kept";
    tcp.error = "no answer";
    r.tick(10);
    EXPECT_EQ(r.driver->detail, "kept");
}

TEST(DeskTcp, AConsoleThatClosesIsReportedAndReconnected) {
    TcpConsole console;
    Desk r("ah-qu");
    ASSERT_TRUE(r.connect(console));
    EXPECT_EQ(r.driver->detail, "");
    std::vector<unsigned long> fds;
    r.driver->sockets(fds);
    ASSERT_EQ(fds.size(), 1u);

    console.hangUp();
    // The close arrives through the system at its own pace, so this waits in real time. The
    // driver's clock stands still meanwhile, and none of the two-second retry delay is used up.
    ASSERT_TRUE(waitFor([&] {
        r.driver->poll(r.now);
        return !tcpOf(r).tcp.up;
    }));
    r.tick(1);
    EXPECT_EQ(r.driver->state, "no answer");
    EXPECT_EQ(r.driver->detail, "The connection to the desk ended (the desk closed the connection); trying again.");
    // A caller waits on the sockets listed here, so a connection that has ended must no longer
    // appear among them.
    fds.clear();
    r.driver->sockets(fds);
    EXPECT_TRUE(fds.empty());

    r.tick(2000);
    ASSERT_TRUE(console.accept());
    ASSERT_TRUE(waitFor([&] {
        r.tick();
        return r.driver->state == "connected";
    }));
    EXPECT_EQ(r.driver->detail, "");
}

TEST(DeskTcp, AConnectThatNeverCompletesGivesNoAnswerAfterThreeSeconds) {
    // A listener that never accepts and whose queue is full drops further
    // connection requests, so the driver's connect stays pending.
    TcpConsole full(0);
    // These sockets stay open until the end of the test. Closing them earlier could free places in
    // the listener's queue and let the driver's connect through.
    std::vector<int> fillers;
    for (int k = 0; k < 3; ++k) {
        // Non-blocking, so that the connects which find the queue full return at once instead of
        // hanging the test.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        sa.sin_port = htons(full.port);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(fd);
    }
    // Real time for the system to settle the fillers' handshakes before the driver joins the
    // queue; the driver's own clock has not started yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    Desk r("yamaha-cl");
    r.driver->start(kLoopback, full.port, 1);
    r.tick();
    desk::Tcp& tcp = tcpOf(r).tcp;
    ASSERT_GE(tcp.fd, 0);
    ASSERT_FALSE(tcp.up) << "the filled queue took the connection after all";
    const uint64_t began = tcp.triedAt;
    // Exactly 3000 ms is still within the wait; giving up needs one millisecond more. The socket
    // is then dropped, which shows as fd -1.
    r.tick(3000);
    EXPECT_EQ(r.driver->state, "connecting");
    r.tick(1);
    EXPECT_EQ(r.driver->state, "no answer");
    EXPECT_EQ(r.driver->detail, "No connection to 127.0.0.1:" + std::to_string(full.port) + " (no answer).");
    EXPECT_EQ(tcp.fd, -1);
    // The three seconds of waiting already cover the two-second spacing between tries, so triedAt
    // moves on without a further pause.
    r.tick(1);
    EXPECT_GE(tcp.triedAt - began, 2000u);
    for (int fd : fillers) ::close(fd);
}

TEST(DeskTcp, NoAddressOrNoPortNeverConnects) {
    // One case lacks the address, the other the port. The 5000 ms step outlasts both the retry
    // spacing and the connect limit, so a try would have shown as a socket or as "no answer".
    for (auto [ip, port] : {std::pair<uint32_t, uint16_t>{0, 51325}, {kLoopback, 0}}) {
        Desk r("ah-dlive");
        r.driver->start(ip, port, 12);
        r.tick();
        r.tick(5000);
        EXPECT_EQ(r.driver->state, "connecting");
        EXPECT_EQ(r.driver->detail, "Connecting … (MixRack port; the desk's MIDI channels start at 12)");
        EXPECT_EQ(tcpOf(r).tcp.fd, -1);
    }
}

TEST(DeskTcp, QueriesLeaveSixteenATickWithAPauseAfterAFullBatch) {
    TcpConsole console;
    Desk r("ah-sq");
    ASSERT_TRUE(r.connect(console));
    const uint64_t before = r.driver->sent;
    // Twenty is more than one batch: the first tick sends 16, the next, 1 ms later, none, and the
    // one after that the remaining 4.
    for (int k = 1; k <= 20; ++k) r.driver->ask(0, k, 0, 0);
    EXPECT_EQ(r.driver->sent, before) << "asking must only queue";
    r.tick(5);
    EXPECT_EQ(r.driver->sent - before, 16u);
    r.tick(1);
    EXPECT_EQ(r.driver->sent - before, 16u) << "a tick 1 ms after a full batch sends nothing";
    // Ticks every millisecond still empty the queue: the pause is not renewed.
    r.tick(1);
    EXPECT_EQ(r.driver->sent - before, 20u);
    // Each of these queries is 9 bytes on the wire, so 180 bytes show that the sent counter
    // matches what reached the console.
    EXPECT_EQ(console.read(20 * 9).size(), 20u * 9);

    // The last batch held only 4 queries. Twenty more now leave as 16 and 4 over two ticks 5 ms
    // apart, which brings the total to 40.
    for (int k = 1; k <= 20; ++k) r.driver->ask(0, k, 0, 0);
    r.tick(5);
    r.tick(5);
    EXPECT_EQ(r.driver->sent - before, 40u);
}

TEST(DeskTcp, AConsoleThatStopsReadingIsLeftAfterAQuarterMegabyteAndNothingIsCut) {
    // The console's small receive window soon fills; the driver may never
    // wait for it, and what it could not send must not be cut or glued.
    // On loopback the system would buffer megabytes: a small send buffer
    // stands for a slower path.
    TcpConsole console(4, 4096);
    Desk r("ah-qu");
    ASSERT_TRUE(r.connect(console));
    const int small = 4096;
    setsockopt(tcpOf(r).tcp.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<uint8_t> expected;
    // 100,000 messages of 12 bytes make 1.2 MB, far beyond what the small buffers and the driver's
    // own queue hold. No tick runs inside the loop, so send alone has to cope with the full
    // socket.
    for (int k = 0; k < 100000; ++k) {
        const int channel = 1 + k % 32;
        // Levels run from -80 to 9 dB and channels from 1 to 32. The first message is channel 1 at
        // -80 dB, with strip byte 0x20.
        const float db = static_cast<float>(k % 90) - 80.0f;
        r.driver->send(0, channel, 0, 0, db);
        const uint8_t strip = static_cast<uint8_t>(0x1F + channel);
        const uint8_t level = static_cast<uint8_t>(desk::quFader(db));
        for (uint8_t b : {0xB0, 0x63, int(strip), 0xB0, 0x62, 0x17, 0xB0, 0x06, int(level), 0xB0, 0x26, 0x07})
            expected.push_back(static_cast<uint8_t>(b));
    }
    const uint64_t sent = r.driver->sent;
    EXPECT_LT(sent, 100000u) << "the console took everything: no back-pressure to show";
    r.tick(1);
    EXPECT_EQ(r.driver->state, "no answer");
    EXPECT_EQ(r.driver->detail, "The connection to the desk ended (no answer); trying again.");

    // What arrived is the start of the stream, message after message.
    const std::vector<uint8_t> got = console.read(sent * 12, 3000);
    ASSERT_GT(got.size(), 0u);
    EXPECT_LE(got.size(), sent * 12);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));

    r.tick(2000);
    ASSERT_TRUE(console.accept());
    ASSERT_TRUE(waitFor([&] {
        r.tick();
        return r.driver->state == "connected";
    }));
}

TEST(DeskTcp, WhatTheSocketDoesNotTakeWaitsInOrderUntilLaterTicks) {
    TcpConsole console(4, 4096);
    desk::Tcp tcp;
    tcp.ip = kLoopback;
    tcp.port = console.port;
    bool just = false;
    // This test uses desk::Tcp without a driver, so it calls keep itself, on the real clock, until
    // the connection is up.
    ASSERT_TRUE(waitFor([&] { return tcp.keep(steadyMs(), just); }));
    ASSERT_TRUE(console.accept());
    const int small = 4096;
    setsockopt(tcp.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::vector<uint8_t> all;
    size_t most = 0;
    for (int k = 0; k < 1500; ++k) {
        // The first byte holds the high part of k and the other 99 the low part: message 300 is
        // 0x01 followed by 0x2C. No two messages are alike, so a swap or a loss shows.
        std::vector<uint8_t> message(100, static_cast<uint8_t>(k));
        message[0] = static_cast<uint8_t>(k >> 8);
        // True means the message was accepted, even if part of it still waits. The 1500 messages
        // come to 150,000 bytes.
        ASSERT_TRUE(tcp.write(message.data(), message.size())) << k;
        all.insert(all.end(), message.begin(), message.end());
        most = std::max(most, tcp.waiting());
    }
    EXPECT_GT(most, 0u) << "the socket took everything at once";
    EXPECT_LE(most, desk::Tcp::kMaxWaiting);

    // The console reads again; flushing hands on the rest in order.
    std::vector<uint8_t> got;
    ASSERT_TRUE(waitFor(
        [&] {
            // Each round flushes and then reads, and the reading makes room in the console's
            // window for the next flush.
            EXPECT_TRUE(tcp.flush());
            const auto part = console.pending();
            got.insert(got.end(), part.begin(), part.end());
            return got.size() >= all.size();
        },
        std::chrono::milliseconds(5000)));
    EXPECT_EQ(tcp.waiting(), 0u);
    EXPECT_TRUE(got == all);
}

} // namespace
