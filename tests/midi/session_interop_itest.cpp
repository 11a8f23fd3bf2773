// Our AppleMIDI sessions against an independent implementation, npm rtpmidi
// 1.0.0, over real UDP sockets on 127.0.0.1: invitation, clock sync, MIDI
// both ways and the end of the session, with us in either role.
#include "midi/AppleMidi.h"
#include "midi/Rtp.h"
#include "midi/Session.h"
#include "tests/support/Ports.h"

#include "support/Hex.h"
#include "support/RtpMidiPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using orvane::Session;
using orvane::test::freePair;
using orvane::test::hex;
using orvane::test::PeerProcess;
using orvane::test::preparePeer;
namespace apple = orvane::apple;
namespace rtp = orvane::rtp;
namespace fs = std::filesystem;
using Channel = Session::Channel;

namespace {

// Microseconds since the first call, on one time line for the whole program. The added 1 keeps the
// result above 0 even on that first call.
uint64_t nowUs() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() + 1);
}

// Closes its descriptor on destruction; a copy would close the same one twice, so keep it in
// place.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Non-blocking matters here: pump reads until nothing is left, and a blocking socket would hang it
// there. On failure fd is back at -1, so the destructor has nothing to close.
bool bindLoopback(Socket& s, uint16_t port) {
    s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.fd >= 0 && bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    return false;
}

// Our side: a session (made when needed), its two sockets, and what arrived.
class Side {
public:
    // Control gets the given port and data the one above it, the same pairing that flush and
    // sendMidi assume for the peer. If control can't be bound, data isn't tried.
    explicit Side(uint16_t port) : port_(port) { ok_ = bindLoopback(control_, port) && bindLoopback(data_, port + 1); }
    bool ok() const { return ok_; }

    std::unique_ptr<Session> session;
    uint16_t peerPort = 0;                  // the peer's control port
    std::vector<std::vector<uint8_t>> midi; // commands received in RTP-MIDI
    uint32_t ourSsrc = 0x0E0E0E0E;

    // One pass: read both sockets, tick, send what the session queued.
    void pump(int waitMs) {
        pollfd fds[2] = {{control_.fd, POLLIN, 0}, {data_.fd, POLLIN, 0}};
        poll(fds, 2, waitMs);
        for (int i = 0; i < 2; ++i) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n;
            // Drains the socket, since several datagrams may have come in since the last pass;
            // recvfrom returns -1 when none is left. poll's result isn't needed, as an empty
            // socket returns at once.
            while ((n = recvfrom(i == 0 ? control_.fd : data_.fd, buf, sizeof buf, 0,
                                 reinterpret_cast<sockaddr*>(&from), &len)) > 0)
                onDatagram(i == 0 ? Channel::control : Channel::data, buf, static_cast<size_t>(n),
                           ntohs(from.sin_port));
        }
        // The tick comes after the reads, so an answer that has already arrived counts before the
        // session judges its time limits.
        if (session) {
            session->tick(nowUs());
            flush();
        }
    }

    void flush() {
        for (const auto& o : session->out)
            sendTo(o.channel == Channel::control ? control_.fd : data_.fd,
                   static_cast<uint16_t>(peerPort + (o.channel == Channel::control ? 0 : 1)), o.bytes);
        session->out.clear();
    }

    void sendMidi(const std::vector<uint8_t>& message, uint16_t seq) {
        orvane::RtpHeader h;
        h.seq = seq;
        // Units of 100 µs, as in clock sync: 1,234,567 µs becomes 12,345. The cast keeps the low
        // 32 bits.
        h.timestamp = static_cast<uint32_t>(nowUs() / 100);
        h.ssrc = ourSsrc;
        std::vector<uint8_t> d;
        rtp::writeHeader(h, d);
        rtp::writeCommandSection({{0, message}}, d, false, false, false, true);
        sendTo(data_.fd, static_cast<uint16_t>(peerPort + 1), d);
    }

private:
    // Tries the session protocol first, and a datagram that parses as such goes no further, even
    // when there is no session to take it. The rest counts as MIDI if it came in on the data port
    // and parses as RTP.
    void onDatagram(Channel channel, const uint8_t* bytes, size_t length, uint16_t fromPort) {
        apple::Packet p;
        if (apple::parse(bytes, length, p)) {
            // As the engine does: an invitation on the control port from
            // someone new gets a fresh responder session.
            if (!session && p.cmd == apple::Cmd::IN && channel == Channel::control) {
                // false makes us the responder, with the token the peer chose. peerPort has to be
                // set before the flush below, or the answer would go to port 0.
                session = std::make_unique<Session>(ourSsrc, "Orvane test", false, p.token);
                peerPort = fromPort;
            }
            if (session) {
                session->onPacket(channel, p, nowUs());
                flush();
            }
            return;
        }
        rtp::Packet packet;
        if (channel == Channel::data && rtp::parsePacket(bytes, length, packet))
            for (const auto& c : packet.commands) midi.push_back(c.bytes);
    }

    void sendTo(int fd, uint16_t port, const std::vector<uint8_t>& bytes) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    uint16_t port_;
    Socket control_, data_;
    bool ok_ = false;
};

// Pumps our side and gathers the peer's events until `done` holds or the
// time runs out; true when it held.
template <class Done>
bool runUntil(Side& side, PeerProcess& peer, std::vector<std::string>& seen, Done done, int seconds) {
    const uint64_t deadline = nowUs() + static_cast<uint64_t>(seconds) * 1'000'000;
    while (nowUs() < deadline) {
        side.pump(10);
        // Events pile up in `seen` over the whole test, so a later saw can succeed on one that
        // came during an earlier wait.
        for (auto& e : peer.events()) seen.push_back(e);
        if (done()) return true;
    }
    return false;
}

// rfind with position 0 compares only at the start, so an event may go on after the prefix.
bool saw(const std::vector<std::string>& seen, const std::string& prefix) {
    for (const auto& e : seen)
        if (e.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string joined(const std::vector<std::string>& seen) {
    std::string s;
    for (const auto& e : seen) s += "[" + e + "] ";
    return s;
}

class AgainstRtpmidi : public ::testing::Test {
protected:
    // Runs once for the suite. An empty path means the peer can't be used, and SetUp then skips
    // each test with the reason left in why_.
    static void SetUpTestSuite() { dir_ = preparePeer(why_); }
    void SetUp() override {
        if (dir_.empty()) GTEST_SKIP() << "Interop with npm rtpmidi was not tested: " << why_ << ".";
    }
    static fs::path dir_;
    static std::string why_;
};
fs::path AgainstRtpmidi::dir_;
std::string AgainstRtpmidi::why_;

} // namespace

TEST_F(AgainstRtpmidi, WeInviteSyncCarryMidiAndEnd) {
    const uint16_t ours = freePair();
    const uint16_t theirs = freePair();
    ASSERT_NE(ours, 0);
    ASSERT_NE(theirs, 0);
    // The last argument is the SSRC the peer is to use, which peerSsrc must show after the
    // handshake.
    PeerProcess peer(dir_, {"respond", std::to_string(theirs), "Node peer", "3405691582"});
    ASSERT_TRUE(peer.running());
    Side side(ours);
    ASSERT_TRUE(side.ok());
    std::vector<std::string> seen;
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return saw(seen, "ready"); }, 10))
        << joined(seen);

    // flush works out both destinations from peerPort, so it is set first. start queues the
    // invitation, and flush sends it without waiting for the next pass.
    side.peerPort = theirs;
    side.session = std::make_unique<Session>(side.ourSsrc, "Orvane test", true, 0x5EED1234);
    side.session->start(nowUs());
    side.flush();
    Session& s = *side.session;
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return s.state == Session::connected; }, 10))
        << "state " << s.state << " " << s.reason << " " << joined(seen);
    EXPECT_EQ(s.peerSsrc, 3405691582u);
    EXPECT_EQ(s.peerName.substr(0, 9), "Node peer");

    // Our clock sync gives us a round trip; then the peer syncs with us,
    // after which it can time MIDI.
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return s.syncs >= 2 && saw(seen, "sync 1 timed"); }, 10))
        << "syncs " << s.syncs << " " << joined(seen);
    EXPECT_GE(s.latency.samples.size(), 2u);
    // Milliseconds of a loopback round trip, not a figure in clock units; a
    // busy machine may still take a while.
    EXPECT_GE(s.latency.latestMs(), 0.0);
    EXPECT_LT(s.latency.latestMs(), 5000.0);
    EXPECT_TRUE(saw(seen, "connected Orvane test")) << joined(seen);

    // Note on for note 60 at velocity 100; the 80 3C 00 sent back below is its note off. The peer
    // reports bytes in lower case without spaces, our hex helper in upper case with them.
    peer.tell("send 90 3c 64");
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return !side.midi.empty(); }, 5))
        << joined(seen);
    EXPECT_EQ(hex(side.midi[0]), "90 3C 64");
    side.sendMidi({0x80, 0x3C, 0x00}, 1);
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return saw(seen, "midi 803c00"); }, 5))
        << joined(seen);

    // close ends our side at once and queues the BY, so flush is needed to get it to the peer,
    // whose own "ended" event shows that it arrived.
    s.close();
    side.flush();
    EXPECT_EQ(s.state, Session::ended);
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return saw(seen, "ended"); }, 5))
        << joined(seen);
}

TEST_F(AgainstRtpmidi, TheyInviteSyncCarryMidiAndEnd) {
    const uint16_t ours = freePair();
    const uint16_t theirs = freePair();
    ASSERT_NE(ours, 0);
    ASSERT_NE(theirs, 0);
    // Our ports are bound before the peer starts, so its first invitation finds someone listening.
    // onDatagram makes the session from it.
    Side side(ours);
    ASSERT_TRUE(side.ok());
    PeerProcess peer(dir_, {"invite", std::to_string(theirs), "Node peer", "3405691582", std::to_string(ours)});
    ASSERT_TRUE(peer.running());
    std::vector<std::string> seen;
    // rtpmidi's first invitation leaves 1.5 s after it starts.
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return side.session && side.session->state == Session::connected; }, 15))
        << joined(seen);
    Session& s = *side.session;
    // Learned from the source port of the invitation, not set by the test.
    EXPECT_EQ(side.peerPort, theirs);
    EXPECT_EQ(s.peerSsrc, 3405691582u);
    EXPECT_TRUE(runUntil(
        side, peer, seen, [&] { return saw(seen, "connected Orvane test"); }, 5))
        << joined(seen);

    // The peer syncs every 1.5 s until it has a time difference; its third
    // leg gives us our round trip.
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return s.syncs >= 1; }, 10))
        << joined(seen);
    EXPECT_EQ(s.latency.samples.size(), static_cast<size_t>(s.syncs));

    // Control change 7 with value 100. The C1 05 below is a program change on channel 2, a message
    // with one data byte instead of two.
    side.sendMidi({0xB0, 0x07, 0x64}, 7);
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return saw(seen, "midi b00764"); }, 5))
        << joined(seen);
    peer.tell("send c1 05");
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return !side.midi.empty(); }, 5))
        << joined(seen);
    EXPECT_EQ(hex(side.midi[0]), "C1 05");

    peer.tell("end");
    ASSERT_TRUE(runUntil(
        side, peer, seen, [&] { return s.state == Session::ended; }, 5))
        << joined(seen);
    EXPECT_EQ(s.reason, "The other side ended the session.");
}
