// Extra links on 127.0.0.x with the engine's threads running: what is read on
// them, taking them down, the path announcements a connected Orvane gets, and
// the "moved" announcements after an address change.
#include "engine/Extension.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A socket on 127.0.0.1 sending to another 127.0.0.x address.
void sendTo(const Socket& from, const char* ip, uint16_t port, const Bytes& bytes) {
    // The result of the send is not checked: a datagram that did not go out shows up as an answer
    // that never comes.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = parseIp(ip);
    ::sendto(from.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// The length is tested first, so the empty buffer left by a timeout is never read and matches no
// kind.
bool isKind(const Bytes& b, char kind) { return b.size() >= 8 && b[0] == 0xFF && b[2] == 'J' && b[3] == kind; }

// A hand-made Orvane: it invites the engine and says hello.
struct FakeOrvane : FakePeer {
    FakeOrvane() : FakePeer(freePair()) {}
    // The invitation goes to both the control and the data port, and the hello only follows once
    // the engine reports the peer as connected. Returns 1, the id of the first peer of a fresh
    // engine, or 0 when a step times out. The fake must therefore be the first to join.
    int join(Engine& engine) {
        control.sendTo(engine.controlPort(), applePacket(apple::Cmd::IN, 77, ssrc, "Fake"));
        data.sendTo(engine.controlPort() + 1, applePacket(apple::Cmd::IN, 77, ssrc, "Fake"));
        if (!waitFor([&] { return peerInfo(engine, 1).state == "connected"; })) return 0;
        control.sendTo(engine.controlPort(), orvanePacket('H', ssrc, 0));
        return waitFor([&] { return peerInfo(engine, 1).orvane; }) ? 1 : 0;
    }
    // Skips other packets until a path announcement comes. On a timeout the test is marked as
    // failed but goes on, so callers check the size before they index the result.
    std::vector<PathEntry> announced(int ms = 2000) {
        const auto d = control.receiveIf([](const Bytes& b) { return isKind(b, 'D'); }, ms);
        std::vector<PathEntry> entries;
        EXPECT_TRUE(parsePaths(d.data(), d.size(), entries)) << "no path announcement";
        return entries;
    }
};

TEST(ExtraLinks, AreReadLikeTheMainSocketsUntilTheyAreTakenDown) {
    auto config = quietConfig("Links");
    // Four entries make two links: the repeated address and the one that cannot be parsed are
    // dropped, and the order is kept.
    config.linkAddresses = {"127.0.0.2", "127.0.0.2", "not an address", "127.0.0.3"};
    config.autoLinks = true; // with a bind address there are no automatic links
    auto engine = started(config);
    FakeOrvane fake;
    ASSERT_EQ(fake.join(*engine), 1);
    const auto links = fake.announced();
    ASSERT_EQ(links.size(), 2u) << "one link per configured address";
    EXPECT_EQ(links[0].ip, parseIp("127.0.0.2"));
    EXPECT_EQ(links[1].ip, parseIp("127.0.0.3"));
    EXPECT_NE(links[0].port, 0);
    EXPECT_NE(links[0].dataPort, links[0].port);

    // A stray keepalive is answered with an end notice wherever it was read.
    Socket stranger;
    // Probes whether the engine reads a socket: the sender id is unknown to it, so a keepalive
    // that was read brings a reply. A "no" costs the full 300 ms.
    auto answered = [&](const char* ip, uint16_t port) {
        sendTo(stranger, ip, port, orvanePacket('K', 0x55667788));
        return !stranger.receive(300).empty();
    };
    EXPECT_TRUE(answered("127.0.0.2", links[0].port));
    EXPECT_TRUE(answered("127.0.0.3", links[1].port));
    EXPECT_TRUE(engine->setLinkDown("127.0.0.2", true));
    EXPECT_FALSE(answered("127.0.0.2", links[0].port));
    EXPECT_TRUE(answered("127.0.0.3", links[1].port));
    EXPECT_TRUE(engine->setLinkDown("127.0.0.1", true)) << "the bind address names the main link";
    EXPECT_FALSE(answered("127.0.0.1", engine->controlPort()));
    EXPECT_TRUE(answered("127.0.0.3", links[1].port));
    // False means that no link has this address, either because none was configured or because the
    // text is not an address.
    EXPECT_FALSE(engine->setLinkDown("127.0.0.9", true));
    EXPECT_FALSE(engine->setLinkDown("nonsense", true));
    EXPECT_TRUE(engine->setLinkDown("127.0.0.1", false));
    EXPECT_TRUE(engine->setLinkDown("127.0.0.2", false));
    // The port is the one announced at the start, so a link comes back where its peers already
    // know it.
    EXPECT_TRUE(answered("127.0.0.2", links[0].port));
}

TEST(ExtraLinks, AnOrvaneHearsThePathsAgainOverItsOwnPathsWhenDualPathIsSwitched) {
    auto config = quietConfig("Links");
    config.linkAddresses = {"127.0.0.2"};
    auto engine = started(config);
    FakeOrvane fake;
    ASSERT_EQ(fake.join(*engine), 1);
    const auto links = fake.announced();
    ASSERT_EQ(links.size(), 1u);

    // The fake announces a second address of its own: the engine's one link
    // (network 127/8) reaches it.
    FakePeer second(freePair());
    fake.control.sendTo(engine->controlPort(),
                        pathsPacket(fake.ssrc, {{kLocal, second.control.port, second.data.port}}));
    // Two paths: the main one and the one learned from the announcement, which pairs the fake's
    // second address with the engine's link at 127.0.0.2.
    ASSERT_TRUE(waitFor([&] { return peerInfo(*engine, 1).paths == 2; }));
    EXPECT_EQ(peerInfo(*engine, 1).pathList[1].describe,
              "127.0.0.1:" + std::to_string(second.data.port) + " from 127.0.0.2");

    // A learned path carries nothing until dual path is on.
    engine->setDualPath(1, true);
    // The first announcement was already taken by `links`, so this one was caused by the switch.
    EXPECT_EQ(fake.announced().size(), 1u);
    const auto overPath = second.control.receiveIf([](const Bytes& b) { return isKind(b, 'D'); });
    ASSERT_FALSE(overPath.empty()) << "the announcement goes over the path too";
    sendTo(second.control, "127.0.0.2", links[0].port, orvanePacket('K', fake.ssrc)); // heard back over the path
    // Exactly 1, as nothing had come in over this path before. The packet counts for peer 1
    // because it carries the fake's ssrc, though it came from another socket.
    EXPECT_TRUE(waitFor([&] { return peerInfo(*engine, 1).pathList[1].packetsIn == 1; }));
    engine->setDualPath(99, true); // unknown: nothing
}

TEST(AddressChange, SendsMovedWithEachOfTheNextThreeKeepalivesAndRaisesOneAlert) {
    auto config = quietConfig("Moving");
    config.movedRepeatMs = 100;
    auto engine = started(config);
    FakeOrvane fake;
    ASSERT_EQ(fake.join(*engine), 1);
    // Throws away alerts from starting and joining, so that only those of the address change are
    // counted below.
    engine->takeAlerts();
    {
        // addressChangedLocked expects its caller to hold the engine's lock. The block ends right
        // after the call to release it, as the engine's threads need it to send what the loop
        // below waits for.
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        internals(*engine).addressChangedLocked(engine->nowUs());
    }
    // Keepalives and the moved announcements, from the first M on.
    std::string kinds;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < end) {
        const auto got = fake.control.receive(50);
        if (isKind(got, 'M')) {
            uint16_t control = 0, data = 0;
            ASSERT_TRUE(parseMoved(got.data(), got.size(), control, data));
            EXPECT_EQ(control, engine->controlPort());
            EXPECT_EQ(data, engine->controlPort() + 1);
        }
        // Writes the order down as letters. Keepalives from before the first M are left out, so
        // the string starts at the change however the timing falls.
        if (isKind(got, 'M') || (isKind(got, 'K') && !kinds.empty())) kinds += static_cast<char>(got[3]);
        fake.control.sendTo(engine->controlPort(), orvanePacket('K', fake.ssrc));
    }
    // Three times a moved notice with its keepalive, then a keepalive alone, which shows that the
    // notices stop after the third. Later keepalives are cut off, since their number depends on
    // timing.
    EXPECT_EQ(kinds.substr(0, 7), "MKMKMKK") << kinds;
    EXPECT_EQ(engine->networkChanges(), 1u);
    int alerts = 0;
    for (const auto& alert : engine->takeAlerts())
        alerts += alert.text == "This computer's network changed: telling the other Orvanes where it is now.";
    EXPECT_EQ(alerts, 1);
}

TEST(ExtraLinks, MovingTheMainSocketsKeepsTheOldOnesWhenANewOneCannotBeOpened) {
    auto engine = started(quietConfig("Rebind"));
    const uint16_t port = engine->controlPort();
    // Occupies an address and port so that the engine cannot bind there. The caller closes the
    // returned socket.
    auto hold = [](const char* ip, uint16_t p) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        a.sin_addr.s_addr = parseIp(ip);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    Socket asker;
    auto answersAt = [&](const char* ip) {
        sendTo(asker, ip, port, orvanePacket('K', 0x55667788));
        return !asker.receive(300).empty();
    };
    std::string error;
    // The first round blocks the control port, the second only the data port, so the move fails
    // once at each socket. The error names the socket and gives the errno.
    for (const auto& [taken, text] :
         {std::pair{port, "control socket: "}, std::pair{uint16_t(port + 1), "data socket: "}}) {
        const int fd = hold("127.0.0.4", taken);
        EXPECT_FALSE(engine->rebindForTest("127.0.0.4", error));
        EXPECT_EQ(error, text + std::to_string(EADDRINUSE));
        // After either failure the engine must still read its old address.
        EXPECT_TRUE(answersAt("127.0.0.1"));
        ::close(fd);
    }
    ASSERT_TRUE(engine->rebindForTest("127.0.0.4", error)) << error;
    EXPECT_TRUE(answersAt("127.0.0.4"));
    EXPECT_FALSE(answersAt("127.0.0.1"));
}

} // namespace
} // namespace orvane::test
