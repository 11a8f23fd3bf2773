// A million seeded random datagrams, most of them damaged copies of real
// packets, on both session ports of an engine with live peers: each is
// counted or ignored, never a crash or a read past the end (this test runs
// under the sanitizers in the sanitizer build).
#include "engine/Extension.h"
#include "engine_support.h"
#include "midi/Journal.h"
#include "midi/JournalSender.h"
#include "midi/LaneDatagram.h"
#include "midi/Rtp.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
// Stands both for the first peer's SSRC and for the token in the extension and lane packets, so
// undamaged templates name a peer the engine knows. The second peer has this value plus one.
constexpr uint32_t kGarbagePeerSsrc = 0x11223344;
constexpr uint16_t kGarbagePeerPort = 6008;

// Builds one well-formed datagram of many shapes for the test to damage. Random bytes alone would
// seldom get past the first header checks; near-valid packets reach the code behind them.
std::vector<Bytes> templates(uint32_t ourToken) {
    std::vector<Bytes> out;
    JournalSender sender;
    sender.reset(5);
    for (uint32_t seq = 5; seq < 9; ++seq) {
        const Bytes note{0x90, static_cast<uint8_t>(60 + seq), 100}, cc{0xB3, 7, 90}, bend{0xE0, 1, 64};
        Journal journal;
        // build runs before this packet's messages are recorded, so the journal can only describe
        // earlier packets. Its result decides both the flag in the command section and whether a
        // journal is appended, and the two must agree.
        const bool withJournal = sender.build(seq, seq * 10, journal);
        for (const auto& m : {note, cc, bend}) sender.record(m.data(), m.size(), seq, seq * 10);
        Bytes packet;
        RtpHeader header;
        header.seq = static_cast<uint16_t>(seq);
        header.timestamp = seq * 10;
        header.ssrc = kGarbagePeerSsrc;
        rtp::writeHeader(header, packet);
        // The message F0 1 2 F0 is the opening segment of a split SysEx in RTP MIDI: it ends in
        // F0, not F7, and leaves the receiver waiting for the rest.
        rtp::writeCommandSection({{0, note}, {3, cc}, {0, {0xF0, 1, 2, 0xF0}}, {1, bend}}, packet, withJournal, false,
                                 false, true);
        if (withJournal) writeJournal(journal, packet);
        out.push_back(packet);
    }
    for (auto cmd : {apple::Cmd::IN, apple::Cmd::OK, apple::Cmd::NO, apple::Cmd::BY, apple::Cmd::CK, apple::Cmd::RS,
                     apple::Cmd::RL})
        out.push_back(applePacket(cmd, 1, kGarbagePeerSsrc, "Garbage"));
    // One body serves every kind. As a select it is on, input, name "abc"; as a device list the
    // same bytes claim 'i' = 105 entries, the first with a name of 'b' = 98 bytes that are not
    // there.
    for (const char* kinds = kExtensionKinds; *kinds; ++kinds)
        out.push_back(requestPacket(*kinds, kGarbagePeerSsrc, 1, {1, 'i', 3, 'a', 'b', 'c', 0, 0, 0, 0}));
    out.push_back(endPacket(kGarbagePeerSsrc, {ourToken, 1, "bye"}));
    out.push_back(endPacket(kGarbagePeerSsrc, {ourToken, 0, "gone"}));
    out.push_back(pathsPacket(kGarbagePeerSsrc, {{kLocal, 7000, 7001}}));
    out.push_back(orvaneInfoPacket(kGarbagePeerSsrc, "{\"x\":1}"));
    lane::Data data;
    data.token = kGarbagePeerSsrc;
    data.lane = 9;
    data.payload = {0xF0, 0x7D, 'Q', 'Z', 'S', 1, 0xF7};
    out.push_back(lane::buildData(data));
    data.timed = true;
    data.deadline = 1000;
    out.push_back(lane::buildData(data));
    lane::Ack ack;
    ack.token = kGarbagePeerSsrc;
    out.push_back(lane::buildAck(ack));
    Bytes sound{0xFF, 0xFF, 'J', 'O'};
    put32(sound, kGarbagePeerSsrc);
    sound.resize(30);
    out.push_back(sound);
    return out;
}

TEST(Garbage, AMillionDamagedDatagramsOnBothPortsAreCountedOrIgnored) {
    Engine engine(quietConfig("Here", 5008));
    engine.setLaneControl([](int, const std::string&, const Bytes&) {});
    engine.setAudioHandler([](int, const uint8_t*, size_t) {});
    {
        // The peers are put straight into the connected state, with no handshake, while the
        // engine's lock is held. They take ports 6008 and 6009, then 6010 and 6011.
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        for (int i = 0; i < 2; ++i) {
            auto peer = internals(engine).newPeer(i == 0);
            peer->name = "Peer" + std::to_string(i);
            peer->ip = kLocal;
            peer->port = static_cast<uint16_t>(kGarbagePeerPort + 2 * i);
            peer->dataPort = static_cast<uint16_t>(peer->port + 1);
            peer->session = std::make_unique<Session>(engine.token(), "Here", i == 0, 1);
            peer->session->state = Session::connected;
            peer->session->peerSsrc = kGarbagePeerSsrc + static_cast<uint32_t>(i);
            peer->isOrvane = peer->laneOn = true;
            peer->jitterMs = 5;
            peer->clockRegen = i == 1;
        }
    }
    // With this route, MIDI accepted from the first peer is also passed on towards the second, so
    // the forwarding code meets the damaged input too.
    Route toDevice;
    toDevice.from = "peer:1";
    toDevice.to = "peer:2";
    std::string error;
    ASSERT_TRUE(engine.addRoute(toDevice, error));
    const auto shapes = templates(engine.token());
    // A fixed seed makes a failure repeatable, since the standard defines the output of mt19937
    // exactly.
    std::mt19937 random(20240611);
    Bytes datagram;
    for (int n = 0; n < 1'000'000; ++n) {
        const uint32_t pick = random();
        if (pick % 8 == 0) {
            datagram.resize(random() % 64);
            for (auto& b : datagram) b = static_cast<uint8_t>(random());
        } else {
            // About one template in six gets through whole: two thirds are not truncated, and a
            // quarter of those draw zero byte changes. The empty checks matter because a remainder
            // by a size of 0 is undefined.
            datagram = shapes[random() % shapes.size()];
            if (pick % 3 == 0 && !datagram.empty()) datagram.resize(random() % datagram.size()); // truncated
            for (uint32_t flips = random() % 4; flips > 0 && !datagram.empty(); --flips)
                datagram[random() % datagram.size()] = static_cast<uint8_t>(random());
        }
        // Three in four datagrams come from the peers' own four ports, 6008 to 6011, and seven in
        // eight from their address. The rest arrive from strangers.
        const uint16_t port = (pick >> 8) % 4 == 0 ? static_cast<uint16_t>(random())
                                                   : static_cast<uint16_t>(kGarbagePeerPort + (random() % 4));
        const uint32_t ip = (pick >> 12) % 8 == 0 ? static_cast<uint32_t>(random()) : kLocal;
        // The entry point is drawn apart from the sender's port, so control packets also reach the
        // data side and the other way round.
        if ((pick >> 16) & 1)
            engine.onData(datagram.data(), datagram.size(), ip, port);
        else
            engine.onControl(datagram.data(), datagram.size(), ip, port);
        // Timed work runs between datagrams as well, 1000 times in all, on whatever state the
        // damaged input has left.
        if (n % 1000 == 0) engine.tick();
    }
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    engine.takeLog(log, dropped);
    EXPECT_FALSE(engine.peers().empty());
    // Invitations are among the templates and many senders are random, so the peer list must hold
    // to its limit under the flood.
    EXPECT_LE(engine.peers().size(), engine.config().maxPeers);
}

} // namespace
} // namespace orvane::test
