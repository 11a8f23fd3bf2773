// One RTP-MIDI stream from each side, driven by datagrams and times alone:
// where received packets fall in the sequence, repair from the journal,
// SysEx across packets, and the sender's numbering, journal and guard packets.
#include "midi/RtpReceiver.h"
#include "midi/RtpSender.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvane::RtpReceiver;
using orvane::RtpSender;
using orvane::test::bytes;
using orvane::test::hex;

namespace {

using Bytes = std::vector<uint8_t>;

// An RTP header (version 2, payload type 97, the peer's SSRC 11223344) with
// this sequence number and timestamp, then the payload fixture.
Bytes streamDatagram(uint16_t seq, uint32_t timestamp, std::string_view payload) {
    Bytes out = bytes("80 61");
    out.push_back(static_cast<uint8_t>(seq >> 8));
    out.push_back(static_cast<uint8_t>(seq));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(timestamp >> shift));
    const Bytes rest = bytes("11223344" + std::string(payload));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// What the receiver hands on, one line each, taking what passes into its
// MIDI state as the engine does.
struct Heard : RtpReceiver::Sink {
    explicit Heard(RtpReceiver& r) : receiver(r) {}
    void repaired(const uint8_t* b, size_t n) override { lines.push_back("repair " + hex(b, n)); }
    void received(const uint8_t* b, size_t n, uint32_t rtpTime, bool afterLoss) override {
        receiver.midi.apply(b, n);
        lines.push_back(hex(b, n) + " @" + std::to_string(rtpTime) + (afterLoss ? " after loss" : ""));
    }
    void silenced() override { lines.push_back("silenced"); }

    RtpReceiver& receiver;
    std::vector<std::string> lines;
};

struct RtpStream {
    // A packet that carries one note on, numbered `seq`, at time 1000 + seq.
    void note(uint16_t seq, uint8_t key = 60) {
        feed(streamDatagram(seq, 1000u + seq, "03 90 " + hex(&key, 1) + " 64"));
    }
    void feed(const Bytes& d, uint64_t nowUs = 0) { receiver.onPacket(d.data(), d.size(), nowUs, heard); }
    std::vector<std::string> take() { return std::exchange(heard.lines, {}); }

    RtpReceiver receiver;
    Heard heard{receiver};
};

// Chapter N of channel 1 after notes 60 and 62 went on and 60 went off again,
// since packet 10: the journal of a packet that follows the loss of the off.
constexpr const char* kNoteOffJournal = "43 90 40 64" // J, 3 bytes: note on 64
                                        " 20 000A"    // journal: A, one channel, checkpoint 10
                                        " 0008 08"    // channel 1, 8 bytes, chapter N
                                        " 01 77"      // one note log, off bits for notes 56-63
                                        " BE E4"      // note 62 on at 100
                                        " 08";        // off bit: note 60

TEST(RtpReceiver, AGapTheJournalCoversIsRepairedBeforeThePacketsOwnMessage) {
    RtpStream s;
    s.note(10, 60);
    s.note(11, 62);
    s.feed(streamDatagram(13, 1013, kNoteOffJournal)); // 12 was lost
    EXPECT_EQ(s.take(), (std::vector<std::string>{"90 3C 64 @1010", "90 3E 64 @1011", "repair 80 3C 40",
                                                  "90 40 64 @1013 after loss"}));
    EXPECT_EQ(s.receiver.lost, 1u);
    EXPECT_EQ(s.receiver.recoveries, 1u);
    EXPECT_EQ(s.receiver.repaired, 1u);
    EXPECT_EQ(s.receiver.midi.notesHeld(), 2);
    EXPECT_EQ(s.receiver.highest(), 13);

    s.note(12); // late: counted, never played
    s.feed(streamDatagram(13, 1013, kNoteOffJournal));
    s.note(14);
    EXPECT_EQ(s.take(), std::vector<std::string>{"90 3C 64 @1014"}) << "after loss only once";
    EXPECT_EQ(s.receiver.outOfOrder, 1u);
    EXPECT_EQ(s.receiver.duplicates, 1u);
    EXPECT_EQ(s.receiver.packets, 4u);
}

TEST(RtpReceiver, ALossReachingBehindTheJournalSilencesTheHeldNotes) {
    RtpStream s;
    s.note(10, 60);
    // 11 and 12 were lost; the sender's journal starts at 12.
    s.feed(streamDatagram(13, 1013, "43 90 40 64 | 20 000C | 0007 08 | 81 F1 | 3D E4")); // note 61 on since 12
    EXPECT_EQ(s.take(),
              (std::vector<std::string>{"90 3C 64 @1010", "repair 80 3C 00", "silenced", "90 40 64 @1013 after loss"}));
    EXPECT_EQ(s.receiver.panics, 1u);
    EXPECT_EQ(s.receiver.recoveries, 0u);
    EXPECT_EQ(s.receiver.lost, 2u);
}

TEST(RtpReceiver, PacketsArePlacedByTheirNumber) {
    struct Case {
        const char* what;
        std::vector<uint16_t> seqs;
        size_t played;
        uint64_t lost, outOfOrder, duplicates, probationDrops;
    };
    const Case cases[] = {
        {"in order", {1, 2, 3}, 3, 0, 0, 0, 0},
        {"over the wrap of the 16-bit number", {65534, 65535, 0, 1}, 4, 0, 0, 0, 0},
        {"after a gap", {1, 4}, 2, 2, 0, 0, 0},
        {"late, within the bitmap", {1, 3, 2}, 2, 1, 1, 0, 0},
        {"repeated", {1, 2, 2}, 2, 0, 0, 1, 0},
        {"70 behind, out of order without the bitmap", {100, 30}, 1, 0, 1, 0, 0},
        {"3000 ahead is still a gap", {1, 3001}, 2, 2999, 0, 0, 0},
        {"a jump is held until its successor confirms it", {20, 21, 5021, 5022}, 4, 0, 0, 0, 0},
        {"the old stream goes on: the held packet never plays", {20, 5020, 21}, 2, 0, 0, 0, 1},
        {"a second jump replaces the held packet", {20, 5020, 9020, 9021}, 3, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RtpStream s;
        for (uint16_t seq : c.seqs) s.note(seq);
        EXPECT_EQ(s.take().size(), c.played);
        EXPECT_EQ(s.receiver.lost, c.lost);
        EXPECT_EQ(s.receiver.outOfOrder, c.outOfOrder);
        EXPECT_EQ(s.receiver.duplicates, c.duplicates);
        EXPECT_EQ(s.receiver.probationDrops, c.probationDrops);
    }
}

TEST(RtpReceiver, ALatePacketWhoseTimeJumpedAheadGoesToProbation) {
    for (const auto& [ahead, probation] : {std::pair{2000u, false}, std::pair{2001u, true}}) {
        RtpStream s;
        s.feed(streamDatagram(200, 5000, "03 90 3C 64"));
        s.feed(streamDatagram(100, 5000 + ahead, "03 90 3C 64")); // 100 behind
        EXPECT_EQ(s.receiver.probationDrops, probation ? 1u : 0u) << ahead;
        EXPECT_EQ(s.receiver.outOfOrder, probation ? 0u : 1u) << ahead;
    }
}

TEST(RtpReceiver, ASysexIsJoinedAcrossPacketsAndOneMissingItsMiddleIsAbandoned) {
    RtpStream s;
    s.feed(streamDatagram(1, 100, "04 F0 01 02 F0")); // first segment
    s.feed(streamDatagram(2, 101, "04 F7 03 04 F0")); // middle
    s.feed(streamDatagram(3, 102, "04 F7 05 06 F7")); // last
    EXPECT_EQ(s.take(), std::vector<std::string>{"F0 01 02 03 04 05 06 F7 @102"});

    s.feed(streamDatagram(4, 103, "03 F0 07 F0"));
    s.feed(streamDatagram(6, 105, "03 F7 08 F7")); // 5 was lost
    EXPECT_TRUE(s.take().empty());
    EXPECT_FALSE(s.receiver.sysex.active);
    s.feed(streamDatagram(7, 106, "03 F0 09 F7"));
    EXPECT_EQ(s.take(), std::vector<std::string>{"F0 09 F7 @106"}) << "the loss was told with packet 6";
}

TEST(RtpReceiver, MessagesCarryTheirRtpTimeAndTheJitterFollowsTheArrivals) {
    RtpStream s;
    // Two commands 30 units apart; F4 (a cancelled SysEx) plays nothing.
    s.feed(streamDatagram(1, 0, "07 90 3C 64 | 1E | 80 3C 00"), 0);
    s.feed(streamDatagram(2, 100, "02 F4 F7"), 10'000);
    s.feed(streamDatagram(3, 200, "01 F8"), 25'000);
    EXPECT_EQ(s.take(), (std::vector<std::string>{"90 3C 64 @0", "80 3C 00 @30", "F8 @200"}));
    // Transits 0, 0 and 50 units: the jitter moves a sixteenth of the way.
    EXPECT_DOUBLE_EQ(s.receiver.jitter, 50.0 / 16);
    EXPECT_TRUE(s.receiver.feedbackDue);

    const Bytes broken = bytes("80 61 0004 000000C8 11223344 05 90 3C");
    s.feed(broken, 30'000);
    EXPECT_EQ(s.receiver.packets, 3u) << "a datagram that does not parse is not counted";
}

TEST(RtpReceiver, ARestartedStreamBeginsAtItsNextPacketAndRepairsWithoutCountingARecovery) {
    RtpStream s;
    s.note(10, 60);
    s.note(12, 62); // after a gap, without a journal: a recovery with nothing to repair
    ASSERT_EQ(s.receiver.recoveries, 1u);
    s.receiver.restart();
    EXPECT_EQ(s.receiver.midi.notesHeld(), 0);
    s.take();
    // A first packet with a journal: note 62 still sounds over there.
    s.feed(streamDatagram(900, 2000, "43 90 40 64 | 20 000A | 0007 08 | 81 F1 | 3E E4"));
    EXPECT_EQ(s.take(), (std::vector<std::string>{"repair 90 3E 64", "90 40 64 @2000"}));
    EXPECT_EQ(s.receiver.recoveries, 1u) << "the first packet is no recovery";
    EXPECT_EQ(s.receiver.lost, 1u) << "the counters stay";
}

TEST(RtpStream, WhateverSinglePacketIsLostTheReceiverEndsWhereTheSenderIs) {
    const std::vector<Bytes> messages = {bytes("90 3C 64"), bytes("90 3E 64"), bytes("80 3C 00"), bytes("B0 07 50"),
                                         bytes("C0 05"),    bytes("90 40 64"), bytes("80 3E 00"), bytes("F8")};
    for (size_t lose = 0; lose + 1 < messages.size(); ++lose) {
        SCOPED_TRACE(lose);
        RtpSender sender;
        sender.ssrc = 0x11223344;
        sender.restart(0x10000 + 500);
        RtpStream s;
        s.note(499); // the stream is under way when the loss happens
        for (size_t i = 0; i < messages.size(); ++i) {
            const auto& packet = sender.packet(messages[i].data(), messages[i].size(), 1000 * i, false);
            if (i != lose) s.feed(packet);
        }
        const auto& state = s.receiver.midi.chans[0];
        EXPECT_EQ(s.receiver.midi.notesHeld(), 1);
        EXPECT_TRUE(state.held[64]);
        EXPECT_EQ(state.cc[7], 0x50);
        EXPECT_EQ(state.program, 5);
        EXPECT_EQ(s.receiver.lost, 1u);
    }
}

TEST(RtpSender, PacketsAreNumberedFromTheRestartAndCarryWhatTheReceiverHasNotConfirmed) {
    RtpSender sender;
    sender.ssrc = 0x51ABCDEF;
    sender.restart(0x1FFFE);
    const Bytes volume = bytes("B0 07 64"), note = bytes("90 3C 64");
    EXPECT_EQ(hex(sender.packet(volume.data(), volume.size(), 1'000'000, false)),
              hex(bytes("80 61 | FFFE | 00002710 | 51ABCDEF" // seq, time 1 s in 100 us units, our SSRC
                        " 03 B0 07 64")));                   // nothing to journal yet
    EXPECT_EQ(hex(sender.packet(note.data(), note.size(), 1'000'100, false)),
              hex(bytes("80 61 | FFFF | 00002711 | 51ABCDEF"
                        " 43 90 3C 64" // J, the note
                        " 20 FFFE"     // journal from the first packet
                        " 0006 40"     // channel 1, 6 bytes, chapter C
                        " 00 07 64")));
    EXPECT_EQ(sender.packet(note.data(), note.size(), 1'000'200, false)[3], 0x00) << "the number wraps";
    EXPECT_EQ(sender.seq, 0x20001u);
    EXPECT_EQ(sender.packets, 3u);

    sender.acknowledged(0x0000);
    EXPECT_EQ(hex(sender.packet(note.data(), note.size(), 1'000'300, false)),
              hex(bytes("80 61 | 0001 | 00002713 | 51ABCDEF | 03 90 3C 64")))
        << "everything confirmed: no journal";
}

TEST(RtpSender, GuardPacketsFollowUnconfirmedHistoryAtGrowingGapsUntilFeedbackComes) {
    RtpSender sender;
    sender.restart(0x10000);
    const Bytes note = bytes("90 3C 64");
    sender.packet(note.data(), note.size(), 0, false);
    EXPECT_FALSE(sender.guardDue(19'999));
    uint64_t t = 0;
    for (uint64_t gap : {20'000, 60'000, 150'000, 400'000, 1'000'000, 1'000'000}) {
        EXPECT_FALSE(sender.guardDue(t + gap - 1)) << gap;
        ASSERT_TRUE(sender.guardDue(t + gap)) << gap;
        t += gap;
        const auto& guard = sender.packet(nullptr, 0, t, true);
        EXPECT_EQ(guard[12], 0x40) << "J and no commands";
        EXPECT_GT(guard.size(), 13u) << "the journal";
    }
    EXPECT_EQ(sender.guardPackets, 6u);
    EXPECT_EQ(sender.guardRun, 6);
    sender.acknowledged(0xFFFF); // before the note
    EXPECT_TRUE(sender.guardDue(t + 1'000'000));
    sender.acknowledged(static_cast<uint16_t>(sender.seq + 5)); // ahead of what was sent: ignored
    EXPECT_TRUE(sender.guardDue(t + 1'000'000));
    sender.acknowledged(static_cast<uint16_t>(sender.seq - 1));
    EXPECT_FALSE(sender.guardDue(t + 10'000'000));
    sender.packet(note.data(), note.size(), t, false);
    EXPECT_EQ(sender.guardRun, 0);
}

} // namespace
