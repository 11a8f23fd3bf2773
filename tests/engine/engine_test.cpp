// The engine driven by hand, without threads or sockets: datagrams go in
// through onData, the routes hand received MIDI to the test tap, and the
// peer send path is read from its counters and traces.
#include "engine_support.h"
#include "midi/Journal.h"
#include "midi/JournalSender.h"
#include "midi/LaneDatagram.h"
#include "midi/Rtp.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
// The receive path matches a datagram by this ssrc together with its source address and port; the
// tests change one of them at a time.
constexpr uint32_t kPeerSsrc = 0x11223344;
constexpr uint16_t kPeerPort = 6008;

// One packet of the pretended peer. With `journal` false it carries its commands alone, so a gap
// before it cannot be repaired from it.
struct Sent {
    uint16_t seq;
    std::vector<Bytes> commands;
    bool journal = true;
};

// The engine is never started, so no thread competes with the test and onData() has done its work
// when it returns. The session is put into the connected state by hand instead of through a
// handshake.
class EngineByHand : public ::testing::Test {
protected:
    EngineByHand() : engine(quietConfig("Here", 5008)) {
        tapped.attach(engine);
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        auto made = internals(engine).newPeer(false);
        // A bare pointer to a peer that the engine keeps. It is good as long as the peer is not
        // removed from the engine.
        peer = made.get();
        peer->name = "Studio";
        peer->ip = kLocal;
        peer->port = kPeerPort;
        // This gives 6009, the source port of the packets below and the port named in the trace
        // texts.
        peer->dataPort = kPeerPort + 1;
        peer->session = std::make_unique<Session>(engine.token(), "Here", false, 1);
        peer->session->state = Session::connected;
        peer->session->peerSsrc = kPeerSsrc;
        peer->seenState = Session::connected;
    }

    // Builds the packet as the peer would, with the journal of everything
    // the sender sent since its checkpoint, and hands it to the data port.
    void send(const Sent& s, bool deliver = true) {
        std::vector<MidiCommand> commands;
        for (const auto& c : s.commands) commands.push_back({0, c});
        Journal journal;
        // The journal has to be built before this packet's commands are recorded, because it
        // describes what came before the packet. The other way round, a packet would list its own
        // notes as history.
        const bool withJournal = s.journal && sender.build(s.seq, 0, journal);
        for (const auto& c : s.commands) sender.record(c.data(), c.size(), s.seq, 0);
        Bytes packet;
        RtpHeader header;
        header.seq = s.seq;
        // The time rises by one with each sequence number, so packet 200 carries 1200. The test of
        // a jump in time builds on this.
        header.timestamp = 1000u + s.seq;
        header.ssrc = kPeerSsrc;
        rtp::writeHeader(header, packet);
        rtp::writeCommandSection(commands, packet, withJournal, false, false, true);
        if (withJournal) writeJournal(journal, packet);
        // An undelivered packet has still been recorded by the sender, so the journal of the next
        // one can make up for the loss.
        if (deliver) engine.onData(packet.data(), packet.size(), kLocal, kPeerPort + 1);
    }

    std::vector<Bytes> received() { return tapped.copy(); }

    // Must stay ahead of `tapped`: members are destroyed in reverse order, and the tap is taken
    // out of an engine that still exists.
    Engine engine;
    Engine::Peer* peer = nullptr;
    Tapped tapped;
    JournalSender sender;
};

TEST_F(EngineByHand, AGapTheJournalCoversIsRepairedOnceAndLateOrRepeatedPacketsAreOnlyCounted) {
    sender.reset(10);
    send({10, {{0x90, 60, 100}}});
    send({11, {{0x90, 62, 100}}});
    send({12, {{0x80, 60, 0}}}, false); // lost on the way
    // The receiver has seen up to 11, so 13 reveals one lost packet, and its journal tells that
    // note 60 has ended.
    send({13, {{0x90, 64, 100}}});
    EXPECT_EQ(peer->rtpIn.lost, 1u);
    EXPECT_EQ(peer->rtpIn.recoveries, 1u);
    EXPECT_EQ(peer->rtpIn.repaired, 1u);
    const auto got = received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2][1], 60); // the repair silences note 60 before 64 plays
    // A note may be ended by a note-off or by a note-on with velocity 0; the repair is free to use
    // either.
    EXPECT_TRUE(got[2][0] == 0x80 || (got[2][0] == 0x90 && got[2][2] == 0));
    EXPECT_EQ(got[3], (Bytes{0x90, 64, 100}));
    // Notes 62 and 64 are still down; 60 was ended by the repair.
    EXPECT_EQ(peer->rtpIn.midi.notesHeld(), 2);

    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    engine.takeLog(log, dropped);
    int generated = 0;
    // Counts incoming entries that the engine made itself. The single one is the note-off taken
    // from the journal.
    for (const auto& entry : log) generated += entry.kind == kLogGenerated && entry.out == 0;
    EXPECT_EQ(generated, 1);

    // The lost packet turns up after its repair. Playing it would end note 60 a second time, so it
    // is counted and dropped.
    send({12, {{0x80, 60, 0}}});
    EXPECT_EQ(peer->rtpIn.outOfOrder, 1u);
    send({13, {{0x90, 64, 100}}});
    EXPECT_EQ(peer->rtpIn.duplicates, 1u);
    EXPECT_EQ(received().size(), 4u);
    // One lost and three received (10, 11 and 13) make 1 / 4, or 25 %. The late 12 and the
    // repeated 13 change neither number.
    EXPECT_EQ(peerInfo(engine, peer->id).lossPct, 1.0 * 100 / 4);
}

TEST_F(EngineByHand, AGapTheJournalDoesNotCoverSilencesHeldNotes) {
    sender.reset(10);
    send({10, {{0x90, 60, 100}}});
    // Packets 11 and 12 are missing when 13 arrives. A journal that begins at 12 cannot say what
    // 11 did, so the receiver has no way to know which notes should still sound.
    sender.reset(12); // the sender's journal now starts after the first lost packet
    send({12, {{0x90, 61, 100}}}, false);
    send({13, {{0x90, 64, 100}}});
    EXPECT_EQ(peer->rtpIn.panics, 1u);
    EXPECT_EQ(peer->rtpIn.recoveries, 0u);
    const auto alerts = engine.takeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].level, "warning");
    EXPECT_EQ(alerts[0].text, "Lost packets reached further back than the journal: held notes were silenced.");
    const auto got = received();
    // Note 60 on, its silencing, and note 64 on. The silencing comes before the new note, so 64 is
    // the one left held.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1][1], 60);
    EXPECT_EQ(peer->rtpIn.midi.notesHeld(), 1);
}

TEST_F(EngineByHand, FarOffSequenceNumbersGoToProbationAndStartOverOnlyWhenConfirmed) {
    struct Case {
        const char* what;
        std::vector<uint16_t> seqs;
        size_t delivered;
        uint64_t probationDrops;
        uint64_t outOfOrder;
    };
    // In the first case 5021 is held back until 5022 follows it, then both are played, which makes
    // four. In the second, 21 continues from 20, so the held 5020 is dropped. In the third, 30 is
    // merely late.
    const Case cases[] = {
        {"a confirmed jump starts the stream over", {20, 21, 5021, 5022}, 4, 0, 0},
        {"the old stream goes on: the held packet is never played", {20, 5020, 21}, 2, 1, 0},
        {"70 behind is out of order without touching the bitmap", {100, 30}, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new receiver for each case, since the counters and the newest sequence number would
        // otherwise carry over.
        peer->rtpIn = RtpReceiver{};
        tapped.messages.clear();
        for (uint16_t seq : c.seqs) send({seq, {{0x90, static_cast<uint8_t>(seq & 0x7F), 1}}, false});
        EXPECT_EQ(received().size(), c.delivered);
        EXPECT_EQ(peer->rtpIn.probationDrops, c.probationDrops);
        EXPECT_EQ(peer->rtpIn.outOfOrder, c.outOfOrder);
    }
}

TEST_F(EngineByHand, ALatePacketWhoseTimeJumpedAheadGoesToProbation) {
    send({200, {{0x90, 1, 1}}}, true);
    // 100 behind, but its timestamp is 2001 ahead of the newest accepted one.
    Bytes packet;
    RtpHeader header;
    header.seq = 100;
    // The newest accepted time is 1200 and this one is 3201. By its number alone the packet would
    // be an ordinary late one; the time contradicts that.
    header.timestamp = 1000u + 200 + 2001;
    header.ssrc = kPeerSsrc;
    rtp::writeHeader(header, packet);
    rtp::writeCommandSection({{0, {0x90, 2, 1}}}, packet, false, false, false, true);
    engine.onData(packet.data(), packet.size(), kLocal, kPeerPort + 1);
    EXPECT_EQ(peer->rtpIn.probationDrops, 1u);
    EXPECT_EQ(peer->rtpIn.outOfOrder, 0u);
}

TEST_F(EngineByHand, ASysexWhoseMiddleSegmentWasLostIsAbandoned) {
    // A trailing F0 means that the sysex goes on in another segment, a leading F7 that it
    // continues one, and a trailing F7 that it is complete.
    send({1, {{0xF0, 1, 2, 0xF0}}, false});
    send({2, {{0xF7, 3, 4, 0xF0}}, false}, false);
    send({3, {{0xF7, 5, 6, 0xF7}}, false});
    // The last segment arrives, but joining it to the first would give a sysex with a hole in it,
    // so nothing is handed on.
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(peer->rtpIn.sysex.active);
    // A whole sysex right afterwards gets through, which shows that the abandoned one left nothing
    // behind.
    send({4, {{0xF0, 7, 0xF7}}, false});
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0], (Bytes{0xF0, 7, 0xF7}));
}

TEST_F(EngineByHand, TheLossShareCountsLostAgainstLostPlusReceived) {
    // Nothing lost and nothing received would be 0 / 0; the share has to be 0 here.
    EXPECT_EQ(peerInfo(engine, peer->id).lossPct, 0.0);
    for (uint16_t seq = 0; seq < 100; ++seq)
        if (seq != 10 && seq != 40 && seq != 70) send({seq, {{0xF8}}, false});
    const auto row = peerInfo(engine, peer->id);
    EXPECT_EQ(row.packetsIn, 97u);
    EXPECT_EQ(row.lost, 3u);
    // 3 lost against 3 + 97 gives exactly 3 %. Dividing by the received packets alone would give
    // about 3.09 %.
    EXPECT_DOUBLE_EQ(row.lossPct, 3.0);
    EXPECT_EQ(row.state, "connected");
}

TEST_F(EngineByHand, DatagramsThatBelongToNoPeerAreDropped) {
    send({1, {{0x90, 1, 1}}, false});
    const auto before = received().size();
    Bytes rtp;
    RtpHeader header;
    // Number 2 would be next in the stream, so the packet cannot be refused for its number and the
    // ssrc is what decides.
    header.seq = 2;
    header.ssrc = kPeerSsrc + 1; // wrong SSRC
    rtp::writeHeader(header, rtp);
    rtp::writeCommandSection({{0, {0x90, 2, 1}}}, rtp, false, false, false, true);
    engine.onData(rtp.data(), rtp.size(), kLocal, kPeerPort + 1);
    header.ssrc = kPeerSsrc;
    Bytes fromElsewhere;
    rtp::writeHeader(header, fromElsewhere);
    rtp::writeCommandSection({{0, {0x90, 2, 1}}}, fromElsewhere, false, false, false, true);
    engine.onData(fromElsewhere.data(), fromElsewhere.size(), kLocal, 9999); // right SSRC, another port
    int called = 0;
    engine.setAudioHandler([&](int, const uint8_t*, size_t) { ++called; });
    // With the peer marked as an Orvane and a handler set, the wrong token is the reason left for
    // dropping the sound.
    peer->isOrvane = true;
    Bytes sound{0xFF, 0xFF, 'J', 'O'};
    put32(sound, kPeerSsrc + 1); // not the peer's token
    sound.resize(40);
    engine.onData(sound.data(), sound.size(), kLocal, kPeerPort + 1);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(received().size(), before);
}

TEST_F(EngineByHand, LaneDatagramsNeedTheExtensionsAndThePeersToken) {
    lane::Data data;
    data.token = kPeerSsrc;
    data.lane = 7;
    data.seq = 0;
    data.payload = {0xC0, 5};
    const auto datagram = lane::buildData(data);
    {
        // The same peer is set up in an engine whose extensions are off. It is given the same
        // bytes as the fixture's engine below, so the setting explains the different result.
        Engine off([] {
            auto c = quietConfig("Off", 5008);
            c.extensions = false;
            return c;
        }());
        Tapped offTap;
        offTap.attach(off);
        // Held while onData() is called as well; the lock is recursive, so the same thread may
        // take it again.
        std::lock_guard<std::recursive_mutex> hold(internals(off).lock());
        auto p = internals(off).newPeer(false);
        p->ip = kLocal;
        p->port = kPeerPort;
        p->dataPort = kPeerPort + 1;
        p->session = std::make_unique<Session>(off.token(), "Off", false, 1);
        p->session->state = Session::connected;
        p->session->peerSsrc = kPeerSsrc;
        off.onData(datagram.data(), datagram.size(), kLocal, kPeerPort + 1);
        EXPECT_EQ(offTap.size(), 0u);
    }
    engine.onData(datagram.data(), datagram.size(), kLocal, kPeerPort + 1);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0], (Bytes{0xC0, 5}));
    EXPECT_EQ(peer->laneIn.delivered, 1u);
    auto wrong = data;
    wrong.token = kPeerSsrc + 1;
    // The next number in the lane, so that the datagram cannot be dropped as a repeat of number 0
    // and the token is what counts.
    wrong.seq = 1;
    const auto wrongDatagram = lane::buildData(wrong);
    engine.onData(wrongDatagram.data(), wrongDatagram.size(), kLocal, kPeerPort + 1);
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(EngineByHand, IncomingFiltersCountAndLogWhatTheyDrop) {
    peer->filters.clock = true;
    // Both messages travel in one packet: the clock is dropped and the note goes on, so a filter
    // works on single messages, not on packets. messagesIn leaves out what was filtered.
    send({1, {{0xF8}, {0x90, 1, 1}}, false});
    EXPECT_EQ(peer->filteredIn, 1u);
    EXPECT_EQ(peer->messagesIn, 1u);
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    engine.takeLog(log, dropped);
    // A dropped message is logged too, under its own kind, and the entries keep the order of the
    // packet.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, kLogFiltered);
    EXPECT_EQ(log[1].kind, kLogPeer);
}

// The send path, read from counters and traces (the sockets are closed).
class SendPath : public EngineByHand {
protected:
    // Sends one message from a pretended device through a route of its own and returns the steps
    // that concern the peer. The route is removed again, so in the next call the message does not
    // travel twice.
    std::vector<TraceStep> trace(const Bytes& message, const std::string& lane) {
        Route route;
        route.from = "midiin:Keys";
        route.to = peerEp(peer->id);
        route.lane = lane;
        std::string error;
        int32_t id = 0;
        EXPECT_TRUE(engine.addRoute(route, error, &id)) << error;
        engine.follow("midiin:Keys", Match{}, 1);
        engine.fromDevice("in:Keys", message.data(), message.size());
        engine.removeRoute(id);
        // Asks for traces newer than the last one seen, so a case that makes none gets an empty
        // list instead of the previous case's steps.
        auto traces = engine.traces(lastTrace);
        if (traces.empty()) return {};
        lastTrace = traces.back().id;
        std::vector<TraceStep> steps;
        // "Studio" is the name the fixture gives the peer; steps from other places along the way
        // are left out.
        for (auto& step : traces.back().steps)
            if (step.where == "link Studio") steps.push_back(step);
        return steps;
    }
    uint64_t lastTrace = 0;
};

TEST_F(SendPath, TraceTextsTellWhereAMessageForAPeerWent) {
    struct Case {
        const char* what;
        bool connected, orvane, filterClock;
        int redundancy;
        Bytes message;
        const char* lane;
        const char* text;
        int state;
    };
    // The lane and the state together decide the text. While the connection is down, a reliable
    // message is queued and counts as delivered, but a real-time one is dropped. On "auto", the
    // program change to a connected Orvane takes the reliable lane and the notes go as real time.
    const Case cases[] = {
        {"real time, two copies",
         true,
         false,
         false,
         2,
         {0x90, 60, 1},
         "auto",
         "RTP-MIDI + recovery journal, 2 copies (balanced), direct to 127.0.0.1:6009",
         TraceStep::delivered},
        {"real time, one copy",
         true,
         true,
         false,
         1,
         {0x90, 60, 1},
         "realtime",
         "RTP-MIDI + recovery journal, 1 copy (lowest delay), direct to 127.0.0.1:6009",
         TraceStep::delivered},
        {"down, real time",
         false,
         false,
         false,
         1,
         {0x90, 60, 1},
         "auto",
         "not sent: the connection is down (real time is never queued)",
         TraceStep::dropped},
        {"down, lane",
         false,
         true,
         false,
         1,
         {0x90, 60, 1},
         "reliable",
         "reliable lane (acknowledged, resent until it arrives), queued: the connection is down",
         TraceStep::delivered},
        {"connected Orvane, program change on auto",
         true,
         true,
         false,
         3,
         {0xC0, 1},
         "auto",
         "reliable lane (acknowledged, resent until it arrives)",
         TraceStep::delivered},
        {"filtered", true, true, true, 1, {0xF8}, "auto", "dropped by the connection's filter", TraceStep::dropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is set directly, so no timer or packet is needed to bring the connection down.
        peer->session->state = c.connected ? Session::connected : Session::lost;
        peer->isOrvane = c.orvane;
        peer->filters.clock = c.filterClock;
        peer->redundancy = c.redundancy;
        const auto steps = trace(c.message, c.lane);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].what, c.text);
        EXPECT_EQ(steps[0].state, c.state);
    }
}

TEST_F(SendPath, ALongSysexLeavesInThreePacketsAndRedundancyThreeSendsTheThirdCopyLater) {
    Bytes sysex(2500, 0x11);
    // With the F7 that is added, 2501 bytes have to be split.
    sysex[0] = 0xF0; // no closing F7: one is added
    peer->redundancy = 3;
    peer->copyGapUs = 20000;
    engine.send(peer->id, sysex.data(), sysex.size());
    EXPECT_EQ(peer->packetsOut(), 3u);
    EXPECT_EQ(peer->copiesSent, 3u);    // the second copy of each, at once
    EXPECT_EQ(peer->copies.size(), 3u); // the third waits for its gap
    // Three packets went out twice each, which makes 6; the three copies still waiting are not
    // counted yet.
    EXPECT_EQ(peer->mainPacketsOut, 6u);
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    // The 20 ms are not over at this tick, so the waiting copies must stay where they are.
    internals(engine).tickLocked(engine.nowUs());
    EXPECT_EQ(peer->copies.size(), 3u);
    // Instead of sleeping, the test passes a time 20 ms ahead. By then each gap is over and the
    // third copies leave, so 6 becomes 9.
    internals(engine).tickLocked(engine.nowUs() + 20000);
    EXPECT_TRUE(peer->copies.empty());
    EXPECT_EQ(peer->copiesSent, 6u);
    EXPECT_EQ(peer->mainPacketsOut, 9u);
}

TEST_F(SendPath, SendReliableQueuesForAnOrvaneAndRefusesWhatIsNoMessage) {
    const Bytes pc{0xC1, 9};
    // The return value tells the way taken: 0 for refused, 1 for queued on the reliable lane, 2
    // for sent as real time. An empty message is refused.
    EXPECT_EQ(engine.sendReliable(peer->id, pc.data(), 0, 0), 0);
    // 0x41 is a data byte, and a message has to begin with a status byte.
    const Bytes data{0x41, 1};
    EXPECT_EQ(engine.sendReliable(peer->id, data.data(), data.size(), 0), 0);
    EXPECT_EQ(engine.sendReliable(peer->id, pc.data(), pc.size(), 0), 2); // not an Orvane: real time
    peer->laneOn = true;
    EXPECT_EQ(engine.sendReliable(peer->id, pc.data(), pc.size(), 0), 1);
    ASSERT_EQ(peer->laneOut->items.size(), 1u);
    // The 0 passed as last argument arrives as deadline 0.
    EXPECT_EQ(peer->laneOut->items[0].deadline, 0u);
    peer->session->state = Session::lost;
    peer->laneOn = false;
    // With the session lost and the lane off, neither way is open, so the message is refused, not
    // kept.
    EXPECT_EQ(engine.sendReliable(peer->id, pc.data(), pc.size(), 0), 0);
}

TEST(EngineAlerts, AtMostFiveHundredAndOneAlertsWaitOldestDroppedFirst) {
    Engine engine(quietConfig("A", 5008));
    // One alert more than fits: "0" is pushed out, and "1" to "501" remain.
    for (int i = 0; i < 502; ++i) engine.alert(0, "info", std::to_string(i));
    const auto alerts = engine.takeAlerts();
    ASSERT_EQ(alerts.size(), 501u);
    EXPECT_EQ(alerts.front().text, "1");
    EXPECT_EQ(alerts.back().text, "501");
    EXPECT_TRUE(engine.takeAlerts().empty());
}

TEST(EngineLog, TwentyThousandEntriesWaitAndTheRestAreCounted) {
    Engine engine(quietConfig("A", 5008));
    const Bytes note{0x90, 60, 1};
    Bytes sysex(100, 0x22);
    sysex[0] = 0xF0;
    engine.log(1, false, kLogPeer, note.data(), note.size(), -1);
    engine.log(1, true, kLogLane, sysex.data(), sysex.size(), 3);
    // Two entries are already waiting, so the last two of these 20,000 find no room.
    for (int i = 0; i < 20000; ++i) engine.log(0, false, 0, note.data(), note.size(), -1);
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    engine.takeLog(log, dropped);
    ASSERT_EQ(log.size(), 20000u);
    // Unlike the alerts, the log drops the newest: the first two entries are still there, and the
    // number dropped is reported with them.
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(log[0].size, 3u);
    EXPECT_EQ(log[0].bytes, (std::array<uint8_t, 12>{0x90, 60, 1}));
    EXPECT_EQ(log[1].size, 100u);
    EXPECT_EQ(log[1].out, 1);
    EXPECT_EQ(log[1].device, 3);
    EXPECT_EQ(log[1].bytes[0], 0xF0);
    // An entry holds the first twelve bytes, but its size tells the full length of 100.
    EXPECT_EQ(log[1].bytes[11], 0x22);
    // Taking the log empties it, sets the count of dropped entries back to 0 and clears what the
    // caller's vector held before.
    engine.takeLog(log, dropped);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(dropped, 0u);
}

TEST(EngineLog, AnEntryKeepsTheFirstTwelveBytesOfAMessageOfAnyLengthAndZeroesTheRest) {
    Engine engine(quietConfig("A", 5008));
    Bytes message(14);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(0xA1 + i);
    // Lengths 0 to 14 give 15 entries and include both sides of the limit of twelve.
    for (size_t length = 0; length <= message.size(); ++length) engine.log(0, false, 0, message.data(), length, -1);
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    engine.takeLog(log, dropped);
    ASSERT_EQ(log.size(), message.size() + 1);
    for (size_t length = 0; length < log.size(); ++length) {
        std::array<uint8_t, 12> expected{};
        // Length 2 expects A1 A2 and ten zeros; lengths 13 and 14 expect the same twelve bytes as
        // length 12.
        for (size_t i = 0; i < std::min<size_t>(length, 12); ++i) expected[i] = message[i];
        EXPECT_EQ(log[length].size, length);
        EXPECT_EQ(log[length].bytes, expected) << length << " bytes";
    }
}

TEST(EnginePeers, ANewPeerGetsItsTwoAutomaticRoutesAndKeepsItsLaneNumberApart) {
    Engine engine(quietConfig("A", 5008));
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    auto first = internals(engine).newPeer(true);
    auto second = internals(engine).newPeer(false);
    const auto routes = engine.routes();
    // Two routes for each peer, one in each direction, in the order the peers were made, so
    // indexes 2 and 3 belong to the second peer.
    ASSERT_EQ(routes.size(), 4u);
    EXPECT_EQ(routes[2].from, "port:2");
    EXPECT_EQ(routes[2].to, "peer:2");
    EXPECT_EQ(routes[3].from, "peer:2");
    EXPECT_EQ(routes[3].to, "port:2");
    EXPECT_TRUE(routes[3].automatic);
    EXPECT_NE(first->laneOut->lane, second->laneOut->lane);
    const auto row = peerInfo(engine, 2);
    EXPECT_EQ(row.state, "waiting");
    EXPECT_FALSE(row.hasLatency);
    EXPECT_EQ(row.ssrc, 0u);
    EXPECT_EQ(row.copyGapMs, 1);
    // Forgetting a peer takes its two automatic routes along and leaves those of the first peer.
    internals(engine).forgetLocked(second);
    EXPECT_EQ(engine.routes().size(), 2u);
}

TEST(EnginePeers, ARouteReachesAPortThatAppearsAfterItAndFollowsAChangeOfDestination) {
    Engine engine(quietConfig("A", 5008));
    std::vector<int> reached; // the peer of each port a message reached
    engine.setTap([&](int peer, const uint8_t*, size_t, uint64_t) { reached.push_back(peer); });
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    const int first = internals(engine).newPeer(false)->id;
    Route r;
    r.from = "midiin:Keys";
    // Ids are given out in sequence, so first + 1 is the one the next peer will get; the check
    // after newPeer() makes sure of it. A route may name a port that does not exist yet.
    r.to = "port:" + std::to_string(first + 1); // no such peer yet
    std::string error;
    int32_t id = 0;
    ASSERT_TRUE(engine.addRoute(r, error, &id)) << error;
    const Bytes note{0x90, 60, 100};
    const auto play = [&] { engine.fromDevice("in:Keys", note.data(), note.size()); };
    play();
    EXPECT_TRUE(reached.empty());
    const int second = internals(engine).newPeer(false)->id;
    ASSERT_EQ(second, first + 1);
    play();
    r.to = "port:" + std::to_string(first);
    ASSERT_TRUE(engine.updateRoute(id, r, error)) << error;
    play();
    ASSERT_TRUE(engine.removeRoute(id));
    play();
    // Of the four plays two arrive: the second one at the new port and the third at the changed
    // destination. The first found no port and the last no route.
    EXPECT_EQ(reached, (std::vector<int>{second, first}));
}

TEST(EnginePeers, KillAndDisconnectAlertWithThePeersNameTheReasonAndWhatWasLost) {
    Engine engine(quietConfig("A", 5008));
    int id = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        auto peer = internals(engine).newPeer(true);
        peer->name = "Studio";
        id = peer->id;
        // Three messages wait in the lane of a peer that never had a session, so none of them can
        // have been delivered.
        for (int i = 0; i < 3; ++i) peer->laneOut->push({0xC0, static_cast<uint8_t>(i)}, 0, 0);
    }
    engine.kill(id, "");
    // An empty reason was replaced by a standard text; one of 500 characters is cut to 300.
    engine.kill(id, std::string(500, 'x'));
    auto alerts = engine.takeAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].text, "The session with \"Studio\" was ended: ended by an administrator");
    EXPECT_EQ(alerts[1].text, "The session with \"Studio\" was ended: " + std::string(300, 'x'));
    // kill() ends the session but keeps the row and the waiting messages; disconnect() with true
    // removes the peer, and that is when the three messages are reported as lost.
    EXPECT_EQ(peerInfo(engine, id).state, "closed");
    engine.disconnect(id, true);
    alerts = engine.takeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].level, "warning");
    EXPECT_EQ(alerts[0].text, "3 reliable message(s) to \"Studio\" were never delivered: the connection was removed.");
    EXPECT_TRUE(engine.peers().empty());
    engine.disconnect(id, true); // unknown now: nothing
}

} // namespace
} // namespace orvane::test
