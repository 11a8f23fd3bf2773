// The journal sender: what it remembers of sent MIDI and which journal it builds.
#include "midi/JournalSender.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using orvane::ChannelJournal;
using orvane::Journal;
using orvane::JournalSender;
using orvane::test::bytes;

namespace {

// Each test gets its own sender on the heap, reset to sequence number 100, which is why the tests
// start sending at 100 and ask for the journal of a later packet. The member s stays open to the
// tests so that they can acknowledge, reset and read the checkpoint directly.
struct Sender {
    std::unique_ptr<JournalSender> s = std::make_unique<JournalSender>();
    Sender() { s->reset(100); }
    // The message is hex text that bytes() parses. The seq argument is the packet that carries the
    // message. nowMs matters to the tests that check note age, so the others leave it at 0.
    void send(const char* message, uint32_t seq, uint64_t nowMs = 0) {
        const auto data = bytes(message);
        s->record(data.data(), data.size(), seq, nowMs);
    }
    // Building must succeed here. The check does not end the test, so after a failure the caller
    // goes on with whatever j holds.
    Journal build(uint32_t seq, uint64_t nowMs = 0) const {
        Journal j;
        EXPECT_TRUE(s->build(seq, nowMs, j)) << "nothing to send for " << seq;
        return j;
    }
    // Asks whether there is a journal to send without failing the test when there is none, which
    // build() above would do.
    bool builds(uint32_t seq) const {
        Journal j;
        return s->build(seq, 0, j);
    }
};

// The result refers into j. A caller that passes a temporary, as in channel(t.build(101), 0), has
// to copy the channel or finish with it in the same full expression, because the journal is
// destroyed at its end.
const ChannelJournal& channel(const Journal& j, int n) {
    for (const ChannelJournal& c : j.channels)
        if (c.channel == n) return c;
    // Static, so the reference returned after a failed lookup stays valid. ADD_FAILURE marks the
    // test as failed but lets it run on.
    static const ChannelJournal none;
    ADD_FAILURE() << "no journal for channel " << n;
    return none;
}

TEST(JournalSender, BuildsOnlyWhileSomethingUnconfirmedLiesBeforeThePacket) {
    Sender t;
    EXPECT_FALSE(t.builds(100));
    t.send("90 3C 40", 100);
    EXPECT_FALSE(t.builds(100)); // the packet itself carries it
    // Packet 101 needs the journal because the note went out in 100, which may have been lost.
    // Once 100 is acknowledged below, nothing unconfirmed lies before 101.
    EXPECT_TRUE(t.builds(101));
    t.s->acknowledge(100);
    EXPECT_FALSE(t.builds(101));

    // A timing clock while stopped changes nothing.
    Sender stopped;
    stopped.send("F8", 100);
    EXPECT_FALSE(stopped.builds(101));
    EXPECT_FALSE(stopped.s->dirty);
}

// One controller goes into each of three packets. Confirming 101 puts the checkpoint at 102, the
// first unconfirmed packet, and so drops controllers 7 and 10. What remains is 0x0B, controller
// 11. If the late feedback for 99 moved the checkpoint back, the first check would fail.
TEST(JournalSender, AcknowledgementMovesTheCheckpointForwardOnly) {
    Sender t;
    t.send("B0 07 10", 100);
    t.send("B0 0A 20", 101);
    t.send("B0 0B 30", 102);
    t.s->acknowledge(101);
    t.s->acknowledge(99); // older feedback changes nothing
    const Journal j = t.build(103);
    EXPECT_EQ(j.checkpoint, 102);
    ASSERT_EQ(channel(j, 0).controls.size(), 1u);
    EXPECT_EQ(channel(j, 0).controls[0].number, 11);
}

TEST(JournalSender, ReceiverFeedbackAcrossThe16BitWrapConfirmsUpToTheNumberItNames) {
    // The caller reads feedback as a signed 16-bit distance back from the last packet sent.
    const auto feedback = [](JournalSender& s, uint32_t last, uint16_t heard) {
        // The subtraction has to be cut to 16 bits before the sign is read. With last 0x20000 the
        // low half is 0: hearing 0x0005 gives 0xFFFB, which is -5 and is ignored, while hearing
        // 0xFFFF gives 1 and confirms 0x1FFFF.
        const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(last) - heard);
        if (d >= 0) s.acknowledge(last - static_cast<uint32_t>(d));
    };
    Sender t;
    t.s->reset(0x1FFFE);
    t.send("C0 01", 0x1FFFE);
    t.send("C1 02", 0x1FFFF);
    t.send("C2 03", 0x20000);
    feedback(*t.s, 0x20000, 0x0005); // ahead of what was sent: ignored
    EXPECT_EQ(t.s->checkpoint, 0x1FFFEu);
    feedback(*t.s, 0x20000, 0xFFFF);
    EXPECT_EQ(t.s->checkpoint, 0x20000u);
    const Journal j = t.build(0x20001);
    // The sender counts in 32 bits, but the journal carries the low 16 bits of the checkpoint, so
    // 0x20000 appears as 0. The program changes on channels 0 and 1 were in confirmed packets and
    // are gone.
    EXPECT_EQ(j.checkpoint, 0x0000);
    ASSERT_EQ(j.channels.size(), 1u);
    EXPECT_EQ(j.channels[0].channel, 2);
}

TEST(JournalSender, SBitsMarkWhatThePreviousPacketChanged) {
    Sender t;
    t.send("B0 07 10", 100);
    t.send("B0 0A 20", 101);
    t.send("F3 05", 101);
    // A clear S bit means that packet 101, the one just before, changed something at that level or
    // below it. Controller 10 clears its own entry, chapter C, the channel and the journal; the
    // song select clears D and the system part. Controller 7 dates from packet 100, so its entry
    // keeps S set.
    Journal j = t.build(102);
    EXPECT_FALSE(j.s);
    EXPECT_FALSE(j.systemS);
    EXPECT_FALSE(j.dS);
    EXPECT_FALSE(channel(j, 0).s);
    EXPECT_FALSE(channel(j, 0).cS);
    EXPECT_TRUE(channel(j, 0).controls[0].s);
    EXPECT_FALSE(channel(j, 0).controls[1].s);

    // Nothing was recorded in packet 102, so for packet 103 the same content goes out with S set
    // again.
    j = t.build(103);
    EXPECT_TRUE(j.s);
    EXPECT_TRUE(channel(j, 0).s);
}

TEST(JournalSender, NoteOnStaysToBePlayedForAHundredMilliseconds) {
    struct Case {
        uint64_t nowMs;
        bool y;
    };
    // The limit is exclusive: at an age of 99 ms the note is still to be played, at 100 ms it is
    // not. A current time earlier than the sending time counts as too old, not as new.
    const Case cases[] = {{1000, true}, {1099, true}, {1100, false}, {999, false}}; // 999: clock went back
    Sender t;
    t.send("91 3C 64", 100, 1000);
    for (const Case& c : cases) {
        const Journal j = t.build(101, c.nowMs);
        const ChannelJournal& n = channel(j, 1);
        ASSERT_EQ(n.notes.size(), 1u);
        EXPECT_EQ(n.notes[0].y, c.y) << c.nowMs;
        EXPECT_FALSE(n.notes[0].s);
        EXPECT_TRUE(n.nB);
        EXPECT_EQ(n.notes[0].velocity, 0x64);
    }
}

TEST(JournalSender, NotesOffAndAllNotesOff) {
    Sender t;
    // Key 0x3C is pressed and released within one packet, so it ends as an off bit without a note
    // log, while 0x3E, still held, keeps its log.
    t.send("90 3C 64", 100);
    t.send("90 3C 00", 100); // note-on with velocity 0 is a note-off
    t.send("90 3E 64", 100);
    ChannelJournal c = channel(t.build(101), 0);
    EXPECT_TRUE(c.offBits[0x3C]);
    ASSERT_EQ(c.notes.size(), 1u);
    EXPECT_EQ(c.notes[0].note, 0x3E);

    // Controller 0x7B is 123, all notes off. It removes chapter N for the channel and is logged as
    // a count: both messages carry data 0, yet the entry's value is 2 because it was sent twice.
    t.send("B0 7B 00", 101);
    t.send("B0 7B 00", 101);
    c = channel(t.build(102), 0);
    EXPECT_FALSE(c.hasN);
    ASSERT_EQ(c.controls.size(), 1u);
    EXPECT_EQ(c.controls[0].number, 123);
    EXPECT_TRUE(c.controls[0].alt);
    EXPECT_TRUE(c.controls[0].count);
    EXPECT_EQ(c.controls[0].value, 2);
}

TEST(JournalSender, ProgramChangeCarriesTheBankAndWhetherAResetCameBetween) {
    Sender t;
    // The order of these three is the point: x is set because the reset stands between the bank
    // select and the program change. No bank LSB was sent, so it reads as 0.
    t.send("B0 00 05", 100);
    t.send("B0 79 00", 100); // reset all controllers after the bank select
    t.send("C0 07", 100);
    ChannelJournal c = channel(t.build(101), 0);
    EXPECT_TRUE(c.hasP);
    EXPECT_TRUE(c.b);
    EXPECT_TRUE(c.x);
    EXPECT_EQ(c.bankMsb, 5);
    EXPECT_EQ(c.bankLsb, 0);

    // A fresh bank select after the reset clears x for the next program change, and both bank
    // halves are now the ones just sent.
    t.send("B0 00 06", 101);
    t.send("B0 20 02", 101);
    t.send("C0 08", 101);
    c = channel(t.build(102), 0);
    EXPECT_FALSE(c.x);
    EXPECT_EQ(c.bankMsb, 6);
    EXPECT_EQ(c.bankLsb, 2);

    // With no bank select before the program change there is no bank to restore, so b stays clear.
    Sender plain;
    plain.send("C3 09", 100);
    c = channel(plain.build(101), 3);
    EXPECT_FALSE(c.b);
    EXPECT_EQ(c.program, 9);
}

TEST(JournalSender, ParameterSelectionAndData) {
    // RPN LSB after an NRPN was selected: the kind differs, so the MSB is 0.
    Sender t;
    // Controllers 99 and 98 select NRPN 5/6, then 100 alone starts an RPN selection, and
    // controller 6 enters 12. The NRPN's MSB of 5 must not leak into the RPN, which becomes 0/2.
    // Both parameters are logged, in the order of selection.
    t.send("B0 63 05", 100);
    t.send("B0 62 06", 100);
    t.send("B0 64 02", 100);
    t.send("B0 06 0C", 100);
    ChannelJournal c = channel(t.build(101), 0);
    EXPECT_TRUE(c.controls.empty()); // data went to chapter M only
    ASSERT_EQ(c.params.size(), 2u);
    EXPECT_TRUE(c.params[0].nrpn);
    EXPECT_FALSE(c.params[0].hasMsb); // selected, no data yet
    EXPECT_FALSE(c.params[1].nrpn);
    EXPECT_EQ(c.params[1].msb, 0);
    EXPECT_EQ(c.params[1].lsb, 2);
    EXPECT_EQ(c.params[1].msbValue, 12);
    EXPECT_TRUE(c.selected);

    // Selecting the null parameter shows in chapter M without a log entry.
    Sender null;
    // 0x7F for both halves is the null parameter. It ends any selection, so hasM is set while
    // selected is clear and params is empty.
    null.send("B2 65 7F", 100);
    null.send("B2 64 7F", 100);
    null.send("B2 06 40", 100); // nothing selected: an ordinary controller
    c = channel(null.build(101), 2);
    EXPECT_TRUE(c.hasM);
    EXPECT_FALSE(c.selected);
    EXPECT_TRUE(c.params.empty());
    ASSERT_EQ(c.controls.size(), 1u);
    EXPECT_EQ(c.controls[0].number, 6);

    // An MSB that waits for its LSB goes out as pending.
    Sender pending;
    pending.send("B0 63 11", 100);
    // Without the LSB no parameter is selected yet. Losing the MSB would make the receiver pair
    // the coming LSB with the wrong one, so it travels on its own, along with its kind.
    c = channel(pending.build(101), 0);
    EXPECT_TRUE(c.pending);
    EXPECT_TRUE(c.pendingNrpn);
    EXPECT_EQ(c.pendingMsb, 0x11);
    EXPECT_FALSE(c.selected);
}

TEST(JournalSender, ButtonCountStopsAt16383) {
    Sender t;
    t.send("B0 65 00", 100);
    t.send("B0 64 00", 100);
    // Controller 0x60 steps up and 0x61 steps down. The 16384 steps up pass the limit by one and
    // must hold at 16383. From there 40000 steps down would reach -23617, and the count must hold
    // at -16383 instead of wrapping.
    for (int i = 0; i < 16384; ++i) t.send("B0 60 00", 100);
    EXPECT_EQ(channel(t.build(101), 0).params.at(0).buttons, 16383);
    for (int i = 0; i < 40000; ++i) t.send("B0 61 00", 100);
    EXPECT_EQ(channel(t.build(101), 0).params.at(0).buttons, -16383);
}

TEST(JournalSender, QuarterFramesGiveAPositionOnlyAsAFullRunFromPieceZero) {
    Sender t;
    // In the hours byte the rate sits above the hour: 0x61 is rate 3 and hour 1. A full frame
    // gives a position at once, so quarterFrames is clear.
    t.send("F0 7F 7F 01 01 61 02 03 04 F7", 100); // 01:02:03 frame 4 at 30 fps
    Journal j = t.build(101);
    EXPECT_TRUE(j.hasF);
    EXPECT_FALSE(j.quarterFrames);
    EXPECT_EQ(j.time, (orvane::MtcTime{0x61, 2, 3, 4}));

    // Eight quarter frames from piece 3 complete nothing.
    for (const char* q : {"F1 30", "F1 40", "F1 50", "F1 60", "F1 70", "F1 00", "F1 10", "F1 20"}) t.send(q, 101);
    EXPECT_FALSE(t.build(102).quarterFrames);

    // 12:34:56 frame 7 at 25 fps, pieces 0 to 7.
    for (const char* q : {"F1 07", "F1 10", "F1 28", "F1 33", "F1 42", "F1 52", "F1 6C", "F1 72"}) t.send(q, 102);
    j = t.build(103);
    EXPECT_TRUE(j.quarterFrames);
    EXPECT_EQ(j.time, (orvane::MtcTime{0x2C, 34, 56, 7}));
}

TEST(JournalSender, SystemResetClearsTheChannelsAndCountsItself) {
    Sender t;
    t.send("90 3C 64", 100);
    t.send("B5 07 64", 100);
    t.send("FA", 100);
    t.send("FF", 101);
    const Journal j = t.build(102);
    // A reset is itself an unconfirmed event, so the checkpoint stays at 100. The reset drops the
    // channel and sequencer state but leaves its own count in chapter D.
    EXPECT_EQ(t.s->checkpoint, 100u);
    EXPECT_TRUE(j.channels.empty());
    EXPECT_TRUE(j.hasSystem);
    EXPECT_TRUE(j.hasD);
    EXPECT_TRUE(j.hasReset);
    EXPECT_EQ(j.resetCount, 1);
    EXPECT_FALSE(j.hasQ); // the sequencer state went with the reset
}

// Builds reuse one record, as the sender does for every packet.
TEST(JournalSender, EveryChannelSentOnAndOnlyThoseAreJournalled) {
    Sender t;
    Journal j;
    const auto channels = [&](uint32_t seq) {
        std::vector<int> out;
        // The same j is filled by every call, so a channel left over from an earlier build would
        // show up in the list.
        EXPECT_TRUE(t.s->build(seq, 0, j));
        for (const ChannelJournal& c : j.channels) out.push_back(c.channel);
        return out;
    };
    t.send("EF 00 40", 100);
    t.send("90 3C 64", 100);
    t.send("C9 05", 101);
    // The channels were sent in the order 15, 0, 9 and must come out ascending.
    EXPECT_EQ(channels(102), (std::vector<int>{0, 9, 15}));
    t.send("FF", 102);
    t.send("B4 07 64", 103);
    EXPECT_EQ(channels(104), (std::vector<int>{4})) << "a system reset forgets the channels sent before it";
    t.send("E0 00 40", 104);
    EXPECT_EQ(channels(105), (std::vector<int>{0, 4}));
}

TEST(JournalSender, SequencerState) {
    Sender t;
    t.send("FA", 100);
    // The first clock after Start marks position 0, so three clocks leave the count at 2.
    t.send("F8", 100); // the downbeat
    t.send("F8", 100);
    t.send("F8", 100);
    Journal j = t.build(101);
    EXPECT_TRUE(j.running);
    EXPECT_TRUE(j.downbeat);
    EXPECT_EQ(j.clock, 2u);
    t.send("FC", 101);
    // The song position's low seven bits come first: 0x02 << 7 | 0x10 is 0x110 = 272 sixteenths.
    // With six clocks to a sixteenth the clock becomes 1632.
    t.send("F2 10 02", 101); // sixteenth 0x110
    j = t.build(102);
    EXPECT_FALSE(j.running);
    EXPECT_FALSE(j.downbeat);
    EXPECT_EQ(j.clock, 0x110u * 6);
}

// ---- Random histories survive the wire ----

struct History {
    // Seeded by the test, so with the same standard library a seed reported in a failure gives the
    // same history again.
    std::mt19937 rng;
    explicit History(uint32_t seed) : rng(seed) {}
    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    uint8_t data7() { return static_cast<uint8_t>(pick(128)); }

    // One random message, weighted towards what a stage rig sends.
    std::vector<std::vector<uint8_t>> next() {
        // Returns a list because case 12 can yield eight quarter frames, which the caller records
        // together in one packet. The other cases return a single message.
        const uint8_t ch = static_cast<uint8_t>(pick(16));
        const uint8_t note = static_cast<uint8_t>(36 + pick(40));
        static const uint8_t controllers[] = {0, 1, 6, 7, 10, 32, 38, 64, 74, 96, 97, 98, 99, 100, 101, 120, 121, 123};
        switch (pick(14)) {
        case 0:
        case 1:
        case 2:
            // A third of these have velocity 0 and so act as note-offs.
            return {{static_cast<uint8_t>(0x90 | ch), note, static_cast<uint8_t>(pick(3) ? 1 + pick(127) : 0)}};
        case 3:
            return {{static_cast<uint8_t>(0x80 | ch), note, data7()}};
        case 4:
        case 5: {
            // sizeof counts the entries because they are single bytes.
            uint8_t k = controllers[pick(sizeof controllers)];
            uint8_t v = data7();
            // Parameter numbers come from a small range, LSB 0 to 3 and MSB 0, 1 or sometimes 127,
            // so that a history comes back to the same parameters and updates existing logs.
            if (k == 98 || k == 100) v = static_cast<uint8_t>(pick(4));
            if (k == 99 || k == 101) v = static_cast<uint8_t>(pick(8) ? pick(2) : 127);
            return {{static_cast<uint8_t>(0xB0 | ch), k, v}};
        }
        case 6:
            return {{static_cast<uint8_t>(0xC0 | ch), data7()}};
        case 7:
            return {{static_cast<uint8_t>(0xD0 | ch), data7()}};
        case 8:
            return {{static_cast<uint8_t>(0xE0 | ch), data7(), data7()}};
        case 9:
            return {{static_cast<uint8_t>(0xA0 | ch), note, data7()}};
        case 10: {
            static const uint8_t realtime[] = {0xF8, 0xF8, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xF6};
            return {{realtime[pick(sizeof realtime)]}};
        }
        case 11:
            if (pick(2)) return {{0xF2, data7(), data7()}};
            return {{0xF3, data7()}};
        case 12: {
            // The rate is drawn first because it bounds the frame number. It then goes into bits 5
            // and 6 of the hours byte.
            const int rate = pick(4), fps = orvane::mtcFps(static_cast<uint8_t>(rate));
            const orvane::MtcTime t{static_cast<uint8_t>(rate << 5 | pick(24)), static_cast<uint8_t>(pick(60)),
                                    static_cast<uint8_t>(pick(60)), static_cast<uint8_t>(pick(fps))};
            if (pick(2)) return {{0xF0, 0x7F, 0x7F, 0x01, 0x01, t.hours, t.minutes, t.seconds, t.frames, 0xF7}};
            // Low half before high half, frames first. The last piece also carries the rate: 0x77,
            // rate 3 and hour 23, gives 7 and 7.
            const uint8_t n[8] = {static_cast<uint8_t>(t.frames & 15),  static_cast<uint8_t>(t.frames >> 4),
                                  static_cast<uint8_t>(t.seconds & 15), static_cast<uint8_t>(t.seconds >> 4),
                                  static_cast<uint8_t>(t.minutes & 15), static_cast<uint8_t>(t.minutes >> 4),
                                  static_cast<uint8_t>(t.hours & 15),   static_cast<uint8_t>(t.hours >> 4)};
            std::vector<std::vector<uint8_t>> run;
            for (int i = 0; i < 8; ++i) run.push_back({0xF1, static_cast<uint8_t>(i << 4 | n[i])});
            return run;
        }
        default:
            // One in forty of these is a system reset. It clears the channels, so a higher share
            // would keep histories short.
            return {{pick(40) ? uint8_t{0xFE} : uint8_t{0xFF}}};
        }
    }
};

// What the wire is allowed to change: the newest 127 note logs, a known clock
// of 0, clocks counted without a known position (neither travels), and a
// quarter-frame position taken modulo one day.
Journal normalised(Journal j) {
    if (j.hasQ && j.hasClock && j.clock == 0) j.hasClock = false;
    // The reader gives 0 when no clock travelled, so the count has to be cleared for the
    // comparison.
    if (!j.hasClock) j.clock = 0;
    if (j.hasF && j.quarterFrames) j.time = orvane::mtcAdd(j.time, 0);
    // Logs run from oldest to newest, so the surplus is cut from the front: 128 logs lose the
    // first one.
    for (ChannelJournal& c : j.channels)
        if (c.notes.size() > 127) c.notes.erase(c.notes.begin(), c.notes.end() - 127);
    return j;
}

TEST(JournalSender, RandomHistoriesSurviveWritingAndReading) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        History h(seed);
        const auto owner = std::make_unique<JournalSender>();
        JournalSender& s = *owner;
        uint32_t seq = 0x10000 + seed * 977;
        s.reset(seq);
        uint64_t now = 5000;
        // These live across all packets of a seed, so building and reading must also replace
        // everything the previous packet left in them.
        Journal built, back;
        std::vector<uint8_t> wire, direct;
        for (int packet = 0; packet < 300; ++packet, ++seq) {
            // Steps of 0 to 39 ms let notes pass the 100 ms limit within a few packets.
            now += static_cast<uint64_t>(h.pick(40));
            // The journal is built before this packet's own messages are recorded, since it covers
            // earlier packets.
            const bool builds = s.build(seq, now, built);
            // The direct writer appends the very bytes of the built journal,
            // and nothing when there is nothing to send.
            direct.assign(1, 0xAB);
            // The marker byte 0xAB, put in first, shows that write() appends and leaves what was
            // there. Its result must agree with build() as well.
            ASSERT_EQ(s.write(seq, now, direct), builds) << "seed " << seed << " packet " << packet;
            if (builds) {
                wire.assign(1, 0xAB);
                orvane::writeJournal(built, wire);
                ASSERT_EQ(direct, wire) << "seed " << seed << " packet " << packet;
                // The marker is not part of the journal and has to go before reading.
                wire.erase(wire.begin());
                ASSERT_TRUE(orvane::readJournal(wire.data(), wire.size(), back)) << "seed " << seed;
                ASSERT_EQ(back, normalised(built)) << "seed " << seed << " packet " << packet;
            } else {
                ASSERT_EQ(direct.size(), 1u);
            }
            for (int m = h.pick(6); m > 0; --m)
                for (const auto& message : h.next()) s.record(message.data(), message.size(), seq, now);
            // About one packet in ten brings feedback, naming this packet or one up to four back.
            // Feedback older than the checkpoint also occurs and must change nothing.
            if (h.pick(10) == 0) s.acknowledge(seq - static_cast<uint32_t>(h.pick(5)));
        }
    }
}

// Journals at the wire's limits: 128 held notes (127 logs go out) and more
// parameters than a channel journal's 1023 bytes hold (the newest go out).
TEST(JournalSender, DirectWriterMatchesTheBuiltJournalAtTheLimits) {
    // A failed ASSERT leaves just this lambda, so the test goes on to its next case.
    const auto sameBytes = [](const JournalSender& s, uint32_t seq, uint64_t now) {
        Journal built;
        std::vector<uint8_t> wire, direct;
        ASSERT_TRUE(s.build(seq, now, built));
        orvane::writeJournal(built, wire);
        ASSERT_TRUE(s.write(seq, now, direct));
        EXPECT_EQ(direct, wire);
    };
    Sender notes;
    // The velocities run from 1 to 127 and never reach 0, so all 128 notes stay held. Spreading
    // them over packets 100 to 102 mixes the S bits, and times 0 to 127 seen from 150 put notes 0
    // to 50 past the 100 ms limit and the rest within it.
    for (int k = 0; k < 128; ++k) {
        const uint8_t on[3] = {0x93, static_cast<uint8_t>(k), static_cast<uint8_t>(1 + k % 127)};
        notes.s->record(on, 3, 100 + static_cast<uint32_t>(k % 3), static_cast<uint64_t>(k));
    }
    sameBytes(*notes.s, 103, 150);

    Sender params;
    uint32_t seq = 100;
    // Selects 200 different NRPNs, one in each packet: n = 130 becomes 1/2.
    for (int n = 0; n < 200; ++n, ++seq) {
        const uint8_t msb[3] = {0xB5, 99, static_cast<uint8_t>(n / 128)};
        const uint8_t lsb[3] = {0xB5, 98, static_cast<uint8_t>(n % 128)};
        const uint8_t data[3] = {0xB5, 6, static_cast<uint8_t>(n % 128)};
        const uint8_t fine[3] = {0xB5, 38, 5};
        const uint8_t up[3] = {0xB5, 96, 0};
        params.s->record(msb, 3, seq, 0);
        params.s->record(lsb, 3, seq, 0);
        params.s->record(data, 3, seq, 0);
        // Odd n adds a fine value, and n not divisible by 3 adds a button step. The logs thus
        // differ in size, and the cut at the length limit must count their real bytes.
        if (n % 2) params.s->record(fine, 3, seq, 0);
        if (n % 3) params.s->record(up, 3, seq, 0);
    }
    const uint8_t note[3] = {0x95, 60, 100};
    // The note goes into the packet after the last parameter and on the same channel, so chapter N
    // has to share the channel's bytes with the parameters.
    params.s->record(note, 3, seq, 0);
    sameBytes(*params.s, seq + 1, 0);
}

} // namespace
