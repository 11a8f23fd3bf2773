// Engines on 127.0.0.1 with their threads running, against each other and
// against a hand-made AppleMIDI peer on plain sockets.
#include "engine/Extension.h"
#include "engine_support.h"
#include "midi/Rtp.h"
#include "support/Pcap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// How long an answer that must come may take on a loaded machine.
constexpr int kPatienceMs = 10000;
// The same limit for waitFor, which takes a duration, while the socket helpers take plain
// milliseconds.
constexpr std::chrono::milliseconds kPatience{kPatienceMs};

bool connected(Engine& engine, int id) { return peerInfo(engine, id).state == "connected"; }

// Answers the engine's invitation on both ports, as any AppleMIDI responder does.
bool acceptInvitation(FakePeer& fake, uint16_t enginePort, const std::string& name) {
    // Control comes first because an AppleMIDI initiator turns to the data port after its control
    // invitation was accepted. Reading the data socket first would wait in vain until the time ran
    // out.
    for (Socket* socket : {&fake.control, &fake.data}) {
        const auto in =
            socket->receiveIf([](const Bytes& b) { return b.size() > 4 && b[2] == 'I' && b[3] == 'N'; }, kPatienceMs);
        apple::Packet p;
        if (in.empty() || !apple::parse(in.data(), in.size(), p)) return false;
        // Each OK goes to the engine's port of the same kind, control to P and data to P+1, and
        // returns the invitation's token, by which the initiator recognises the answer.
        socket->sendTo(socket == &fake.control ? enginePort : static_cast<uint16_t>(enginePort + 1),
                       applePacket(apple::Cmd::OK, p.token, fake.ssrc, name));
    }
    return true;
}

TEST(EngineStart, TheSessionPortsMoveOnToTheNextFreePairOrFailWithTheConfiguredPair) {
    const uint16_t base = freePair();
    {
        // With `base` held the first pair cannot be bound, and the engine moves on by a whole
        // pair, to base + 2, not to the next single port.
        Socket taken(base); // the control port of the first pair
        auto engine = started(quietConfig("A", base));
        EXPECT_EQ(engine->controlPort(), base + 2);
    }
    // All ten pairs taken (their data ports are enough).
    std::vector<std::unique_ptr<Socket>> held;
    // For i from 0 to 9 this binds base + 1, base + 3 and so on up to base + 19, which leaves each
    // control port free but no pair complete.
    for (int i = 0; i < 10; ++i) held.push_back(std::make_unique<Socket>(static_cast<uint16_t>(base + 2 * i + 1)));
    Engine engine(quietConfig("B", base));
    std::string error;
    EXPECT_FALSE(engine.start(error));
    // The message names the configured pair, not the last one tried, and carries the system's
    // error number.
    EXPECT_EQ(error, "The session ports " + std::to_string(base) + "/" + std::to_string(base + 1) +
                         " are in use by another program (error " + std::to_string(EADDRINUSE) + ").");
    // Index 1 holds base + 3, so from here on the pair base + 2 / base + 3 could be bound. Index 0
    // still holds base + 1, so the configured pair stays blocked.
    held.erase(held.begin() + 1); // the second pair frees up, but only the first may be tried
    auto config = quietConfig("C", base);
    config.tryMorePorts = false;
    Engine once(config);
    EXPECT_FALSE(once.start(error));
}

TEST(EngineControl, AStrayKeepaliveGetsOneEndNoticeAndAMalformedOneGetsNothing) {
    auto engine = started(quietConfig("A"));
    Socket stranger;
    const Bytes keepalive = orvanePacket('K', 0x55667788);
    stranger.sendTo(engine->controlPort(), keepalive);
    const auto answer = stranger.receive(kPatienceMs);
    // The notice carries the engine's own token as sender and repeats the stranger's token inside,
    // so the stranger can tell which session is meant.
    EXPECT_EQ(answer, endPacket(engine->token(), {0x55667788, 0, "no such session here"}));
    auto nine = keepalive;
    nine.push_back(0);
    // Three broken datagrams: a keepalive one byte too long, one a byte too short, and an
    // invitation that ends after six bytes.
    stranger.sendTo(engine->controlPort(), nine);
    stranger.sendTo(engine->controlPort(), Bytes(keepalive.begin(), keepalive.end() - 1));
    stranger.sendTo(engine->controlPort(), Bytes{0xFF, 0xFF, 'I', 'N', 0, 0});
    // This silence also proves that the valid keepalive drew a single notice, since a second one
    // would arrive on this same socket.
    EXPECT_TRUE(stranger.receive(300).empty());
}

TEST(EngineControl, AnInvitationIsAnsweredOnBothPortsAndThePeerIsNamed) {
    auto engine = started(quietConfig("A"));
    FakePeer fake(freePair());
    // The token 77 goes out on both ports and has to come back in the answer, while the ssrc of
    // the answer must be the engine's own.
    fake.control.sendTo(engine->controlPort(), applePacket(apple::Cmd::IN, 77, fake.ssrc, "Fake"));
    auto ok = fake.control.receive(kPatienceMs);
    apple::Packet p;
    ASSERT_TRUE(apple::parse(ok.data(), ok.size(), p));
    EXPECT_EQ(p.cmd, apple::Cmd::OK);
    EXPECT_EQ(p.token, 77u);
    EXPECT_EQ(p.ssrc, engine->token());
    fake.data.sendTo(engine->controlPort() + 1, applePacket(apple::Cmd::IN, 77, fake.ssrc, "Fake"));
    ok = fake.data.receive(kPatienceMs);
    ASSERT_TRUE(apple::parse(ok.data(), ok.size(), p));
    EXPECT_EQ(p.cmd, apple::Cmd::OK);
    // A fresh engine gives its first peer the id 1, which the lines below rely on.
    ASSERT_TRUE(waitFor([&] { return connected(*engine, 1); }, kPatience));
    EXPECT_EQ(peerInfo(*engine, 1).name, "Fake");
    // The engine asks whether we are an Orvane, on the control port.
    const auto hello =
        fake.control.receiveIf([](const Bytes& b) { return b.size() == 12 && b[3] == 'H'; }, kPatienceMs);
    // The filter above looks at the length and one letter; this compares the whole packet,
    // including the engine's token.
    EXPECT_EQ(hello, orvanePacket('H', engine->token(), 1));
    // Ending the session sends BY.
    engine->disconnect(1, false);
    const auto by =
        fake.control.receiveIf([](const Bytes& b) { return b.size() >= 4 && b[2] == 'B' && b[3] == 'Y'; }, kPatienceMs);
    EXPECT_FALSE(by.empty());
}

TEST(EngineControl, UnknownInvitationsGetNothingWhenRefusedAndNoWhenThePeersAreFull) {
    auto closed = [] {
        auto c = quietConfig("Closed");
        c.acceptInvitations = false;
        return c;
    }();
    auto refusing = started(closed);
    FakePeer fake(freePair());
    // FakePeers start with the same ssrc. `first` keeps that value below, so this one needs
    // another to count as a different peer.
    fake.ssrc = 0x5EC0;
    fake.control.sendTo(refusing->controlPort(), applePacket(apple::Cmd::IN, 5, fake.ssrc, "Fake"));
    // A refused invitation leaves no trace: no answer within 300 ms and no row in the peer list.
    EXPECT_TRUE(fake.control.receive(300).empty());
    EXPECT_TRUE(refusing->peers().empty());

    auto full = [] {
        auto c = quietConfig("Full");
        c.maxPeers = 1;
        return c;
    }();
    auto engine = started(full);
    FakePeer first(freePair());
    // The control port alone is invited, yet this already takes up the one place: the next
    // invitation is turned down before any data port handshake.
    first.control.sendTo(engine->controlPort(), applePacket(apple::Cmd::IN, 5, first.ssrc, "First"));
    EXPECT_FALSE(first.control.receive(kPatienceMs).empty());
    fake.control.sendTo(engine->controlPort(), applePacket(apple::Cmd::IN, 6, fake.ssrc, "Second"));
    const auto no = fake.control.receive(kPatienceMs);
    apple::Packet p;
    ASSERT_TRUE(apple::parse(no.data(), no.size(), p));
    EXPECT_EQ(p.cmd, apple::Cmd::NO);
    // The refusal repeats token 6 from the second invitation, not token 5 from the first.
    EXPECT_EQ(p.token, 6u);
    EXPECT_EQ(p.ssrc, engine->token());
    EXPECT_EQ(engine->peers().size(), 1u);
}

TEST(EngineSessions, TwoEnginesInvitingEachOtherAtOnceFormExactlyOneSession) {
    // Whether the two invitations really cross depends on how the threads run, so each round is
    // another chance for it to happen.
    for (int round = 0; round < 3; ++round) {
        auto a = started(quietConfig("Left"));
        auto b = started(quietConfig("Right"));
        // Each side makes a row for its own invitation, and the other side's invitation may add a
        // second row until the engines settle on one session.
        const int ab = a->connect("127.0.0.1", b->controlPort(), "Right", true, nullptr);
        const int ba = b->connect("127.0.0.1", a->controlPort(), "Left", true, nullptr);
        ASSERT_TRUE(waitFor([&] { return connected(*a, ab) && connected(*b, ba); }, kPatience));
        // The crossed invitation's second session is gone within a few passes.
        waitFor([&] { return a->peers().size() == 1 && b->peers().size() == 1; }, kPatience);
        // The wait above does not check its own result. If it ran out, these lines fail and show
        // the number of rows left.
        EXPECT_EQ(a->peers().size(), 1u);
        EXPECT_EQ(b->peers().size(), 1u);
        // One session: each side's initiator flag is the opposite of the other's.
        EXPECT_NE(peerInfo(*a, ab).initiator, peerInfo(*b, ba).initiator);
        EXPECT_TRUE(connected(*a, ab));
    }
}

TEST(EngineRouting, AMiddleEngineCarriesANoteFromOneOuterEngineToTheOther) {
    auto middle = started(quietConfig("Middle"));
    auto left = started(quietConfig("Left"));
    auto right = started(quietConfig("Right"));
    const int toMiddleL = left->connect("127.0.0.1", middle->controlPort(), "Middle", true, nullptr);
    // The middle engine numbers its peers in the order they arrive. Waiting for the left one to be
    // peer 1 before the right one connects is what makes "peer:1" and "peer:2" in the route mean
    // left and right.
    ASSERT_TRUE(waitFor([&] { return connected(*left, toMiddleL) && connected(*middle, 1); }, kPatience));
    const int toMiddleR = right->connect("127.0.0.1", middle->controlPort(), "Middle", true, nullptr);
    ASSERT_TRUE(waitFor([&] { return connected(*right, toMiddleR) && connected(*middle, 2); }, kPatience));
    Route route;
    route.from = "peer:1";
    route.to = "peer:2";
    std::string error;
    ASSERT_TRUE(middle->addRoute(route, error)) << error;
    Tapped arrived;
    arrived.attach(*right);
    const Bytes note{0x90, 64, 100};
    ASSERT_TRUE(left->send(toMiddleL, note.data(), note.size()));
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 1; }, kPatience));
    EXPECT_EQ(arrived.copy()[0], note);
    // Journal-only guard packets follow while the journal waits for its
    // confirmation; the note itself went in one packet.
    const PeerInfo toRight = peerInfo(*middle, 2);
    // With two guard packets sent, for example, packetsOut is 3 and the difference is still 1.
    EXPECT_EQ(toRight.packetsOut - toRight.guardPackets, 1u);
}

// The bytes the engine puts on the wire to a plain AppleMIDI peer.
class Wire : public ::testing::Test {
protected:
    void SetUp() override {
        engine = started(quietConfig("Wire"));
        id = engine->connect("127.0.0.1", fake.control.port, "Fake", false, nullptr);
        ASSERT_TRUE(acceptInvitation(fake, engine->controlPort(), "Fake"));
        ASSERT_TRUE(waitFor([&] { return connected(*engine, id); }, kPatience));
        // The first hello shows that supervision took the new connection in
        // (it draws the connection's first sequence number).
        ASSERT_FALSE(
            fake.control.receiveIf([](const Bytes& b) { return b.size() == 12 && b[3] == 'H'; }, kPatienceMs).empty());
    }
    // The next RTP-MIDI packet that carries MIDI. Journal-only guard packets
    // are skipped but counted: the engine sends one whenever the journal has
    // waited 20 ms, and each takes a sequence number of its own.
    Bytes nextRtp(int* guards = nullptr) {
        // The predicate runs for each datagram that arrives. Whatever does not parse as RTP, such
        // as session traffic on the data port, is skipped without being counted.
        return fake.data.receiveIf(
            [guards](const Bytes& b) {
                rtp::Packet p;
                if (!rtp::parsePacket(b.data(), b.size(), p)) return false;
                if (!p.commands.empty()) return true;
                if (guards != nullptr) ++*guards;
                return false;
            },
            kPatienceMs);
    }
    std::unique_ptr<Engine> engine;
    // Both sockets are bound when the fixture is made, before SetUp() runs, so an invitation sent
    // before the test reads waits in the socket's buffer.
    FakePeer fake{freePair()};
    int id = 0;
};

TEST_F(Wire, RtpMidiLeavesWithPayloadType97AndTheSessionTokenAndDecodesInTshark) {
    const Bytes on{0x90, 60, 100}, off{0x80, 60, 0};
    engine->send(id, on.data(), on.size());
    const auto first = nextRtp();
    int guards = 0; // a slow test thread lets the journal's guard packets in between
    engine->send(id, off.data(), off.size());
    const auto second = nextRtp(&guards);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The top bit of the second RTP byte is the marker, so it is masked off to leave the seven
    // bits of the payload type.
    EXPECT_EQ(first[1] & 0x7F, 97);
    EXPECT_EQ(get32(first.data() + 8), engine->token());
    // If the first packet had number 500 and two guard packets followed, the second note packet
    // has 503. The cast makes the sum wrap as the 16-bit field does, from 65535 to 0.
    EXPECT_EQ(get16(second.data() + 2), static_cast<uint16_t>(get16(first.data() + 2) + 1 + guards));
    rtp::Packet parsed;
    ASSERT_TRUE(rtp::parsePacket(second.data(), second.size(), parsed));
    EXPECT_TRUE(parsed.hasJournal); // the note-on is not confirmed yet

    // The checks on the raw bytes are done by now, so without tshark just the decoding part is
    // left out.
    if (std::system("tshark --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    Pcap pcap;
    pcap.add(0x7F000001, engine->controlPort() + 1, 0x7F000001, fake.data.port, first);
    pcap.add(0x7F000001, engine->controlPort() + 1, 0x7F000001, fake.data.port, second);
    // The process id keeps test programs that run at the same time from writing to the same file.
    const auto path = std::filesystem::temp_directory_path() / ("engine-wire-" + std::to_string(::getpid()) + ".pcap");
    ASSERT_TRUE(pcap.save(path.string()));
    // The port was picked at run time and 97 is a dynamic payload type, so neither tells tshark
    // what is inside; the two -d rules do.
    const std::string command = "tshark -r '" + path.string() + "' -d udp.port==" + std::to_string(fake.data.port) +
                                ",rtp -d rtp.pt==97,rtpmidi -V 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        pclose(pipe);
    }
    std::filesystem::remove(path);
    // These two searches also catch a tshark that did not run: with empty output the two checks
    // after them would pass.
    EXPECT_NE(out.find("RTP-MIDI"), std::string::npos) << out;
    EXPECT_NE(out.find("Journal"), std::string::npos) << out;
    EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

TEST_F(Wire, ALongSysexLeavesAsThreePacketsAndRedundancyThreeAsTwoAtOnceAndOneLater) {
    // F0, then 2498 data bytes, then F7.
    Bytes sysex(2500, 0x01);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    engine->send(id, sysex.data(), sysex.size());
    std::vector<uint16_t> seqs;
    for (int i = 0; i < 3; ++i) {
        const auto packet = nextRtp();
        ASSERT_FALSE(packet.empty());
        seqs.push_back(get16(packet.data() + 2));
    }
    // Consecutive numbers show that nothing else, not even a guard packet, took a number between
    // the segments. The casts allow for a wrap at 65535.
    EXPECT_EQ(seqs[1], static_cast<uint16_t>(seqs[0] + 1));
    EXPECT_EQ(seqs[2], static_cast<uint16_t>(seqs[0] + 2));
    // The limit of 100 bytes lets small packets go by and would catch a repeated segment.
    EXPECT_TRUE(fake.data.receiveIf([](const Bytes& b) { return b.size() > 100; }, 200).empty());

    {
        // The engine's threads are running and use the peer too, so its settings are changed under
        // the engine's lock, which the block gives back before the send.
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        auto peer = internals(*engine).byId(id);
        peer->redundancy = 3;
        // A gap of 30 ms; the check below asks for at least 25 ms, which leaves a little room for
        // timing.
        peer->copyGapUs = 30000;
    }
    const Bytes note{0x90, 1, 1};
    // Timed from before the send: a test thread held up after it would
    // shorten the gap it sees.
    const auto t0 = std::chrono::steady_clock::now();
    engine->send(id, note.data(), note.size());
    const auto a = nextRtp(), b = nextRtp(), c = nextRtp();
    const auto late = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(c.empty());
    // The copies are equal byte for byte, sequence number included, which lets a receiver
    // recognise them as duplicates.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_GE(late, std::chrono::milliseconds(25));
}

TEST(EngineLane, TenThousandProgramChangesOnAReliableRouteArriveOnceAndInOrderThroughThirtyPercentLoss) {
    // On one stepped clock: the resends wait for engine time, not for real time.
    auto clock = std::make_shared<SteppedClock>();
    auto config = [&](const char* name) {
        auto c = quietConfig(name);
        c.clock = clock;
        return c;
    };
    auto sender = started(config("Sender"));
    auto receiver = started(config("Receiver"));
    const int id = sender->connect("127.0.0.1", receiver->controlPort(), "Receiver", true, nullptr);
    // Being connected is not enough here: the reliable lane needs the other side to be known as an
    // Orvane, which is learned after the session stands.
    ASSERT_TRUE(waitFor([&] { return peerInfo(*sender, id).orvane; }, kPatience));
    Tapped arrived;
    arrived.attach(*receiver);
    Route route;
    route.from = "dev:cues"; // a local MIDI device would trip the feedback guard at this rate
    route.to = peerEp(id);
    route.lane = "reliable";
    std::string error;
    ASSERT_TRUE(sender->addRoute(route, error)) << error;
    // Set after the handshake and the route, so the loss cannot disturb the connection being made.
    sender->setTestLoss(0.3);
    std::vector<Bytes> sent;
    for (int i = 0; i < 10000; ++i) {
        // Message 20, for example, is C4 0C: channel 20 % 16 = 4 and program 140 % 128 = 12. The
        // pattern repeats after 128 messages, so neighbours differ and a swapped or doubled one
        // shows up.
        sent.push_back({static_cast<uint8_t>(0xC0 | (i % 16)), static_cast<uint8_t>((i * 7) % 128)});
        sender->fromVirtualDevice("dev:cues", sent.back().data(), sent.back().size());
    }
    // The limit is 600 s of engine time in steps of 15 ms, at most 40,000 steps, each followed by
    // whole network passes of both engines.
    ASSERT_TRUE(advanceUntil(
        *clock, {sender.get(), receiver.get()}, [&] { return arrived.size() >= sent.size(); }, 600'000'000, 15'000))
        << arrived.size();
    advance(*clock, {sender.get(), receiver.get()}, 100'000); // nothing more comes
    // Comparing the complete lists checks for missing, repeated and reordered messages at once.
    EXPECT_EQ(arrived.copy(), sent);
    // Without these two checks the test would also pass if no datagram had been dropped at all.
    EXPECT_GT(peerInfo(*sender, id).droppedForTest, 0u);
    EXPECT_GT(peerInfo(*sender, id).laneResent, 0u);
}

} // namespace
} // namespace orvane::test

namespace orvane::test {
namespace {

TEST(EngineTestDelay, DelayedDatagramsLeaveLateAndNeverOvertakeEachOther) {
    auto engine = started(quietConfig("Slow"));
    Socket sink;
    engine->setTestDelay(100, 50);
    const auto t0 = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        // Each datagram is a single byte holding its own number, so the order of arrival can be
        // read directly from the contents.
        for (uint8_t i = 0; i < 20; ++i) internals(*engine).sendTo(1, kLocal, sink.port, {i});
    }
    std::vector<uint8_t> order;
    for (int i = 0; i < 20; ++i) {
        const auto got = sink.receive(kPatienceMs);
        // A datagram that never comes ends the loop early, and the size check below reports it
        // instead of waiting again for each of the rest.
        if (got.empty()) break;
        if (i == 0) {
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));
        }
        order.push_back(got[0]);
    }
    ASSERT_EQ(order.size(), 20u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

} // namespace
} // namespace orvane::test
