// The received MIDI state: what it tracks, and the repair it makes from a journal.
#include "midi/JournalSender.h"
#include "midi/MidiState.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using orvane::ChannelJournal;
using orvane::Journal;
using orvane::MidiState;
using orvane::test::bytes;
using orvane::test::hex;

namespace {

// Wraps one MidiState and drives it with hex text, so each test reads as wire bytes. A string
// given to feed is one complete message, status byte included, because apply gets it whole and
// nothing here splits a stream.
struct State {
    std::unique_ptr<MidiState> s = std::make_unique<MidiState>();
    void feed(std::initializer_list<const char*> messages) {
        for (const char* m : messages) {
            const auto data = bytes(m);
            s->apply(data.data(), data.size());
        }
    }
    // The repair messages, as "B0 07 64, C0 05".
    std::string recover(const Journal& j) {
        // recover both reports repairs through the callback and brings the state up to the
        // journal, so calling this helper changes what the next call returns. The number it
        // returns must equal the number of callback calls, which is checked here for each test
        // that uses the helper.
        std::string out;
        int emitted = 0;
        const int count = s->recover(j, [&](const std::vector<uint8_t>& m) {
            out += (out.empty() ? "" : ", ") + hex(m);
            ++emitted;
        });
        EXPECT_EQ(count, emitted);
        return out;
    }
};

// The list position carries no meaning: the channel a repair goes to comes from c.channel, which
// is how a single entry can produce messages on channel 2 or 3 in the tests below.
Journal withChannel(const ChannelJournal& c) {
    Journal j;
    j.channels.push_back(c);
    return j;
}

// With b false, the repair is a bare program change. A test that wants the bank bytes sent ahead
// of it sets b and the two bank fields itself.
ChannelJournal program(uint8_t number) {
    ChannelJournal c;
    c.hasP = true;
    c.b = false;
    c.program = number;
    return c;
}

// The same journal arrives with packet after packet until the sender may drop its history, so a
// repair has to update the state as it is emitted. Otherwise the second call would send C0 05
// again.
TEST(MidiStateRecovery, ARepairIsMadeOnceAndThenTheStateAgrees) {
    State t;
    const Journal j = withChannel(program(5));
    EXPECT_EQ(t.recover(j), "C0 05");
    EXPECT_EQ(t.recover(j), "");
}

// Controller 7 at 100 and program 5 already match the journal, yet both are sent again: the FF
// wipes them, so the comparison has to run after the reset. The held note 3C disappears with the
// reset and gets no note-off of its own.
TEST(MidiStateRecovery, AMissedSystemResetComesFirstAndTheChannelsRepairAFreshState) {
    State t;
    t.feed({"B0 07 64", "C0 05", "90 3C 40"});
    ChannelJournal c = program(5);
    c.controls = {{7, 100}};
    Journal j = withChannel(c);
    j.hasSystem = j.hasD = j.hasReset = true;
    j.resetCount = 1;
    EXPECT_EQ(t.recover(j), "FF, B0 07 64, C0 05");
    EXPECT_EQ(t.s->resetCount, 1);
    EXPECT_EQ(t.s->notesHeld(), 0);
}

TEST(MidiStateRecovery, SequencerPositionAndTransport) {
    struct Case {
        bool stateRunning;
        uint32_t stateClock;
        bool running;
        uint32_t clock;
        const char* repairs;
        uint32_t clockAfter;
    };
    // F2 counts in units of six clocks, low seven bits first: 120 / 6 = 20 gives F2 14 00, and 100
    // / 6 rounds down to 16, or 10 hex. While both ends run, a gap of 20 clocks is tolerated and
    // one of 30 is not. A move is framed by FC before and FB after, and a start from standstill
    // sends the position even when the clocks agree.
    const Case cases[] = {
        {false, 0, false, 100, "F2 10 00", 100}, // 96 is within 5 of 100
        {true, 100, true, 120, "", 100},         // 20 clocks apart: left running
        {true, 90, true, 120, "FC, F2 14 00, FB", 120},
        {false, 120, true, 120, "F2 14 00, FB", 120},
        {true, 120, false, 120, "FC", 120},
        {true, 130, false, 120, "FC, F2 14 00", 120},
    };
    for (const Case& c : cases) {
        State t;
        t.s->running = c.stateRunning;
        t.s->clock = c.stateClock;
        Journal j;
        j.hasSystem = j.hasQ = j.hasClock = j.downbeat = true;
        j.running = c.running;
        j.clock = c.clock;
        // After a repair the state holds the journal's exact clock, not the rounded one that was
        // sent: the first case sends position 96 and ends at 100. In the tolerated case the local
        // clock stays where it was.
        EXPECT_EQ(t.recover(j), c.repairs) << c.stateClock << " to " << c.clock;
        EXPECT_EQ(t.s->clock, c.clockAfter);
        EXPECT_EQ(t.s->running, c.running);
        EXPECT_TRUE(t.s->downbeat);
    }
}

// Counters are compared, not replayed: tune count 4 against 0 gives one F6, and sense count 9
// gives one FE, after which the state takes the journal's number. The four time bytes go unchanged
// into a full-frame time code SysEx, and they are remembered too, since the second call sends
// nothing.
TEST(MidiStateRecovery, SystemCountersSongAndTimeCode) {
    State t;
    Journal j;
    j.hasSystem = j.hasD = j.hasTune = j.hasSong = j.hasV = j.hasF = true;
    j.tuneCount = 4;
    j.song = 3;
    j.senseCount = 9;
    j.time = {0x61, 2, 3, 4};
    EXPECT_EQ(t.recover(j), "F6, F3 03, FE, F0 7F 7F 01 01 61 02 03 04 F7");
    EXPECT_EQ(t.s->tuneCount, 4);
    EXPECT_EQ(t.s->senseCount, 9);
    EXPECT_EQ(t.recover(j), "");

    j.hasSystem = false; // chapters without the system journal flag are not looked at
    j.song = 4;
    EXPECT_EQ(t.recover(j), "");
}

TEST(MidiStateRecovery, ControllerValuesCountsAndToggles) {
    State t;
    t.s->chans[0].ccCount[123] = 3;
    t.s->chans[0].ccToggles[64] = 2;
    t.s->chans[0].ccToggles[65] = 2;
    ChannelJournal c;
    // The third field says that the second is not a controller value but a number of events, and
    // the fourth tells a command count (true) from a toggle count (false). A plain value needs
    // neither flag.
    c.controls = {
        {7, 100},             // unknown value
        {123, 5, true, true}, // count 5 against 3: one message
        {64, 3, true, false}, // toggles 3 against 2: odd, so on
        {65, 4, true, false}, // toggles 4 against 2: same parity, nothing
    };
    EXPECT_EQ(t.recover(withChannel(c)), "B0 07 64, B0 7B 00, B0 40 7F");
    // The count jumps from 3 to 5 with a single message, so the second missed command is not made
    // up for later. Controller 65 keeps its own 2, because equal parity means the switch already
    // stands where the sender's does.
    EXPECT_EQ(t.s->chans[0].ccCount[123], 5);
    EXPECT_EQ(t.s->chans[0].ccToggles[64], 3);
    EXPECT_EQ(t.s->chans[0].ccToggles[65], 2);
}

// Each parameter is selected first, MSB then LSB, with controllers 101 and 100 for the registered
// kind and 99 and 98 for the other; data entry or button presses follow. The order matters because
// those messages act on whatever is selected at that moment.
TEST(MidiStateRecovery, ParametersAreSelectedAndRestoredWithAtMost64Buttons) {
    State t;
    ChannelJournal c;
    c.channel = 2;
    c.hasM = c.selected = true;
    orvane::JParamLog bend;
    bend.hasMsb = true;
    bend.msbValue = 12;
    orvane::JParamLog fine;
    fine.nrpn = true;
    fine.msb = 1;
    fine.lsb = 8;
    fine.hasButtons = true;
    fine.buttons = 100;
    c.params = {bend, fine};
    std::string expected = "B2 65 00, B2 64 00, B2 06 0C, B2 63 01, B2 62 08";
    for (int i = 0; i < 64; ++i) expected += ", B2 60 00";
    EXPECT_EQ(t.recover(withChannel(c)), expected);
    // The key is msb * 128 + lsb, plus 16384 for the non-registered kind: 128 + 8 + 16384 = 16520.
    // The count becomes 100 although 64 presses were sent, so the remaining 36 are given up and
    // not sent with the next journal.
    EXPECT_EQ(t.s->chans[2].params.at(1 * 128 + 8 + 16384).count, 100);
    EXPECT_EQ(t.recover(withChannel(c)), ""); // the last entry is the selection

    // A negative number stands for decrements, controller 97. Coming from 100, the repair sends
    // the journal's own three steps and not the 103 between the two counts, and it selects the
    // parameter again although it was already the selection.
    fine.buttons = -3;
    c.params = {fine};
    EXPECT_EQ(t.recover(withChannel(c)), "B2 63 01, B2 62 08, B2 61 00, B2 61 00, B2 61 00");
}

TEST(MidiStateRecovery, TheSelectionFollowsTheJournal) {
    struct Case {
        // An initializer_list does not own its strings. They live as long as the array because the
        // cases are brace-initialised in place, so do not copy a Case into something that outlives
        // it.
        std::initializer_list<const char*> before;
        bool pending;
        bool selected;
        const char* repairs;
    };
    const Case cases[] = {
        {{"B0 65 00", "B0 64 00"}, false, false, "B0 65 7F, B0 64 7F"}, // to the null parameter
        {{"B0 63 00", "B0 62 00"}, false, false, "B0 63 7F, B0 62 7F"}, // of the kind selected
        {{}, false, false, ""},                                         // already null
        {{"B0 63 05"}, false, false, "B0 63 7F, B0 62 7F"},             // a pending MSB is dropped too
        {{}, true, false, "B0 63 11"},                                  // an MSB waits for its LSB
        {{"B0 63 11"}, true, false, ""},
    };
    for (const Case& c : cases) {
        State t;
        t.feed(c.before);
        ChannelJournal j;
        j.hasM = true;
        j.pending = c.pending;
        // The pending fields are filled in for all cases, including those where pending is false.
        // There the value 0x11 must not show up in the repair, as the fourth case proves by ending
        // at 7F.
        j.pendingNrpn = true;
        j.pendingMsb = 0x11;
        j.selected = c.selected;
        EXPECT_EQ(t.recover(withChannel(j)), c.repairs);
    }
}

TEST(MidiStateRecovery, AnOrdinaryDataEntryIsNotReplayedIntoAStaleSelection) {
    // The sender deselected its parameter and then sent controller 6 on its own.
    State t;
    t.feed({"B0 65 00", "B0 64 00", "B0 06 02"});
    ChannelJournal c;
    c.controls = {{6, 64}};
    c.hasM = true;
    // The null selection has to precede controller 6. In the other order the 64 would be stored as
    // data for registered parameter 0, which is still selected here, and replace the 2 that the
    // sender left in it.
    EXPECT_EQ(t.recover(withChannel(c)), "B0 65 7F, B0 64 7F, B0 06 40");
    EXPECT_EQ(t.s->chans[0].params.at(0).msb, 2);
}

// A program change takes effect in the bank selected at that moment, so the two bank bytes go
// directly before it. Without the bank messages the receiver would play program 7 from whatever
// bank it had last seen.
TEST(MidiStateRecovery, ProgramWithBankAndABankSelectThatCameLater) {
    State t;
    ChannelJournal c = program(7);
    c.b = true;
    c.bankMsb = 5;
    c.bankLsb = 1;
    EXPECT_EQ(t.recover(withChannel(c)), "B0 00 05, B0 20 01, C0 07");
    EXPECT_EQ(t.recover(withChannel(c)), "");

    // Bank 5, program 8, then bank 6 on its own: the program plays from bank 5
    // and the bank register ends at 6, as at the sender.
    State later;
    c.program = 8;
    c.controls = {{0, 6}};
    // Controllers are restored before the program, which explains the first B0 00 06. The
    // program's own bank then overwrites it with 5, so the later value has to be sent a second
    // time at the end.
    EXPECT_EQ(later.recover(withChannel(c)), "B0 00 06, B0 00 05, B0 20 01, C0 08, B0 00 06");
    EXPECT_EQ(later.s->chans[0].bankMsb, 6);
}

// Releases come before the notes to play. 3C is let go, 40 is struck with velocity 90, or 5A hex,
// and 3E stays as it is, leaving two held notes. The note too old to play is not marked as held
// either, or the count would be three.
TEST(MidiStateRecovery, Notes) {
    State t;
    t.feed({"93 3C 40", "93 3E 40"});
    ChannelJournal c;
    c.channel = 3;
    c.hasN = true;
    c.offBits.set(0x3C); // held: released
    c.offBits.set(0x30); // not held: nothing
    c.notes = {
        {0x40, 90, true, true},  // to sound, not held: played
        {0x41, 90, false, true}, // too old to play
        {0x3E, 90, true, true},  // already held
    };
    EXPECT_EQ(t.recover(withChannel(c)), "83 3C 40, 93 40 5A");
    EXPECT_EQ(t.s->notesHeld(), 2);
}

TEST(MidiStateRecovery, WheelPressureAndPolyAftertouch) {
    State t;
    ChannelJournal c;
    // The wheel bytes are low part first: 0x40 * 128 + 0 = 8192, the centre. It is sent all the
    // same, because a fresh state does not count as already centred.
    c.hasW = true;
    c.wheelFirst = 0x00;
    c.wheelSecond = 0x40;
    c.hasT = true;
    c.pressure = 20;
    c.hasA = true;
    c.polys = {{60, 30, false, true}, {62, 31, true, true}}; // the second came before an all-notes-off
    EXPECT_EQ(t.recover(withChannel(c)), "E0 00 40, D0 14, A0 3C 1E");
    EXPECT_EQ(t.recover(withChannel(c)), "");
}

// Note 43 was released before the panic, so it must neither be sent nor counted. The return value
// is the number of notes let go, and they come out in ascending order on the channel that holds
// them.
TEST(MidiState, PanicReleasesEveryHeldNoteWithVelocityZero) {
    State t;
    t.feed({"91 3C 64", "91 40 64", "91 43 64", "81 43 00"});
    EXPECT_EQ(t.s->notesHeld(), 2);
    std::string out;
    EXPECT_EQ(t.s->panic([&](const std::vector<uint8_t>& m) { out += hex(m) + ";"; }), 2);
    EXPECT_EQ(out, "81 3C 00;81 40 00;");
    EXPECT_EQ(t.s->notesHeld(), 0);
}

// Controller 121 puts the wheel back from 0x20 * 128 + 0x10 = 4112 to its centre of 8192 and
// clears both kinds of pressure.
TEST(MidiState, ApplyTracksControllersResetsAndParameters) {
    State t;
    t.feed({"B0 07 64", "E0 10 20", "D0 30", "A0 3C 10", "B0 79 00"});
    const auto& c = t.s->chans[0];
    EXPECT_EQ(c.wheel, 8192);
    EXPECT_EQ(c.pressure, 0);
    EXPECT_EQ(c.poly[60], 0);
    EXPECT_EQ(c.cc[7], 100); // reset all controllers leaves the values known here

    t.feed({"B1 40 7F", "B1 40 00", "B1 40 00"});
    // Toggles count changes between off and on, counts take in each message. 7F and the first 00
    // are two changes; the second 00 finds the switch already off and raises only the count, to 3.
    EXPECT_EQ(t.s->chans[1].ccToggles[64], 2);
    EXPECT_EQ(t.s->chans[1].ccCount[64], 3);

    t.feed({"B2 65 00", "B2 64 00", "B2 06 02", "B2 60 00", "B2 60 00", "B2 26 05"});
    EXPECT_EQ(t.s->chans[2].params.at(0).msb, 2);
    EXPECT_EQ(t.s->chans[2].params.at(0).lsb, 5);
    // The two increments had brought the count to 2. A data entry starts it again from zero,
    // because presses are counted relative to the last value entered.
    EXPECT_EQ(t.s->chans[2].params.at(0).count, 0);

    t.feed({"FF"});
    EXPECT_EQ(t.s->resetCount, 1);
    // The value -1 means not known, as opposed to a controller that was set to 0.
    EXPECT_EQ(t.s->chans[0].cc[7], -1);
}

// ---- Losses over a random stream ----

struct Stream {
    // A seed repeats its stream with the same standard library. The engine's numbers are fixed by
    // the C++ standard but the distribution's are not, so a failing seed may pass on another
    // platform.
    std::mt19937 rng;
    explicit Stream(uint32_t seed) : rng(seed) {}
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    uint8_t data7() { return static_cast<uint8_t>(pick(128)); }

    // Returns one message, or two for a parameter selection, which belong in the same packet. Four
    // channels and 24 notes keep the range small, so that messages often meet state left by
    // earlier ones.
    std::vector<std::vector<uint8_t>> next() {
        const uint8_t ch = static_cast<uint8_t>(pick(4));
        const uint8_t note = static_cast<uint8_t>(48 + pick(24));
        static const uint8_t controllers[] = {0, 1, 6, 7, 32, 38, 64, 96, 97, 99, 101, 120, 121, 123};
        switch (pick(13)) {
        case 0:
        case 1:
        case 2:
            return {{static_cast<uint8_t>(0x90 | ch), note, static_cast<uint8_t>(pick(3) ? 1 + pick(127) : 0)}};
        case 3:
            return {{static_cast<uint8_t>(0x80 | ch), note, 64}};
        case 4:
        case 5: {
            // sizeof gives the number of entries because each is one byte. Controllers 98 and 100
            // are missing from the list on purpose: a selection's LSB comes only from the paired
            // case below.
            const uint8_t k = controllers[pick(sizeof controllers)];
            uint8_t v = data7();
            if (k == 99 || k == 101) v = static_cast<uint8_t>(pick(6) ? pick(2) : 127); // left pending
            if (k >= 120) v = 0;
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
            static const uint8_t system[] = {0xF8, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xF6, 0xF3};
            const uint8_t st = system[pick(sizeof system)];
            if (st == 0xF3) return {{st, data7()}};
            return {{st}};
        }
        case 11: {
            // A parameter selection as a pair. (A lone LSB after an MSB of the other kind is
            // read differently by the two ends, so the stream leaves that to the unit tests.)
            const bool nrpn = pick(2);
            // One time in six both halves are 127, the null parameter. Otherwise the MSB is 0 or 1
            // and the LSB 0 to 2, so few distinct parameters exist and they get selected again and
            // again.
            const uint8_t msb = static_cast<uint8_t>(pick(6) ? pick(2) : 127), lsb = msb == 127 ? 127 : pick(3);
            return {{static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(nrpn ? 99 : 101), msb},
                    {static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(nrpn ? 98 : 100), lsb}};
        }
        default:
            // A reset turns up about once in 390 messages, since it wipes the state that the test
            // wants to build up. The song position stays below 8 * 128 = 1024 units, or 6144
            // clocks.
            if (pick(30) == 0) return {{0xFF}};
            return {{0xF2, data7(), static_cast<uint8_t>(pick(8))}};
        }
    }
};

// The parts of the state that the journal carries. Left out by design: the
// velocity of a held note struck again, the bank LSB (a program change repair
// sends 0 where the sender had sent none), toggle
// counts and command counts of value controllers, the data and selection
// controllers' own values, aftertouch silenced by a notes-off, a
// running sequencer's clock within 24 of the sender's, and quarter-frame
// progress.
void expectSameMidi(const MidiState& sent, const MidiState& got, const std::array<bool, 16>& pressureSilenced,
                    const std::string& where) {
    EXPECT_EQ(sent.running, got.running) << where;
    // The clocks are unsigned, so they are widened to signed 64 bits before subtracting. Otherwise
    // a receiver slightly ahead would give a huge difference instead of a small negative one.
    if (sent.running)
        EXPECT_LE(std::abs(int64_t{sent.clock} - int64_t{got.clock}), 24) << where;
    else
        EXPECT_EQ(sent.clock, got.clock) << where;
    EXPECT_EQ(sent.song, got.song) << where;
    EXPECT_EQ(sent.senseCount, got.senseCount) << where;
    EXPECT_EQ(sent.resetCount, got.resetCount) << where;
    EXPECT_EQ(sent.tuneCount, got.tuneCount) << where;
    for (int n = 0; n < 16; ++n) {
        const auto& a = sent.chans[n];
        const auto& b = got.chans[n];
        const std::string at = where + " channel " + std::to_string(n);
        EXPECT_EQ(a.held, b.held) << at;
        for (int k = 0; k < 128; ++k) {
            const bool data = k == 6 || k == 38 || k == 96 || k == 97 || (k >= 98 && k <= 101) || k == 32;
            if (!data) {
                EXPECT_EQ(a.cc[k], b.cc[k]) << at << " controller " << k;
            }
            if (k == 120 || k == 121 || k >= 123) {
                EXPECT_EQ(a.ccCount[k], b.ccCount[k]) << at << " count " << k;
            }
        }
        EXPECT_EQ(a.program, b.program) << at;
        EXPECT_EQ(a.bankMsb, b.bankMsb) << at;
        EXPECT_EQ(a.wheel, b.wheel) << at;
        if (!pressureSilenced[n]) {
            EXPECT_EQ(a.pressure, b.pressure) << at;
        }
        // Two null selections agree whichever kind selected them, so the kind is compared only
        // when a real parameter is selected or an MSB is pending.
        const bool nullA = a.selMsb == 127 && a.selLsb == 127;
        EXPECT_EQ(a.selPending, b.selPending) << at;
        if (a.selPending)
            EXPECT_EQ(std::tie(a.selNrpn, a.selMsb), std::tie(b.selNrpn, b.selMsb)) << at;
        else if (!nullA)
            EXPECT_EQ(std::tie(a.selNrpn, a.selMsb, a.selLsb), std::tie(b.selNrpn, b.selMsb, b.selLsb)) << at;
        else
            EXPECT_TRUE(b.selMsb == 127 && b.selLsb == 127) << at;
        // This runs one way: each parameter the sender touched must exist at the receiver with
        // equal values, while extra entries at the receiver go unnoticed. The ASSERT leaves just
        // this function, so the caller has to test for failure itself.
        for (const auto& [key, v] : a.params) {
            const auto it = b.params.find(key);
            ASSERT_NE(it, b.params.end()) << at << " parameter " << key;
            EXPECT_EQ(std::tie(v.msb, v.lsb, v.count), std::tie(it->second.msb, it->second.lsb, it->second.count))
                << at << " parameter " << key;
        }
    }
}

// Sender, reference state and receiver go through 400 packets per seed with about three in ten
// lost. The receiver is compared after each packet that arrives, because only then has it had a
// chance to repair.
TEST(MidiStateRecovery, AfterRandomLossesTheReceiverHoldsWhatTheSenderSent) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        Stream stream(seed);
        const auto sender = std::make_unique<orvane::JournalSender>();
        const auto sent = std::make_unique<MidiState>();
        const auto got = std::make_unique<MidiState>();
        uint32_t seq = 0x10000 + seed;
        sender->reset(seq);
        // Pretends that the packet before the first was heard, so that a first packet which
        // arrives is not taken for a gap.
        uint32_t heard = seq - 1;
        Journal journal, read;
        std::array<bool, 16> pressureSilenced{};
        std::vector<uint8_t> wire;
        for (int packet = 0; packet < 400; ++packet, ++seq) {
            // Build the journal before recording this packet's commands, so that it describes the
            // packets before this one. The commands themselves travel in the packet and are
            // applied after the repair.
            const bool hasJournal = sender->build(seq, 0, journal);
            std::vector<std::vector<uint8_t>> commands;
            for (int m = 1 + stream.pick(4); m > 0; --m)
                for (auto& c : stream.next()) commands.push_back(c);
            for (const auto& c : commands) {
                // Lost packets are recorded and applied to the reference as well; the loss is
                // decided further down and concerns the receiver alone.
                sender->record(c.data(), c.size(), seq, 0);
                sent->apply(c.data(), c.size());
                const int kind = c[0] & 0xF0, n = c[0] & 0x0F;
                // Silenced pressure is excused from comparison until the next channel pressure
                // message sets it afresh at both ends.
                if (kind == 0xD0) pressureSilenced[n] = false;
                if (kind == 0xB0 && (c[1] == 120 || c[1] >= 123)) pressureSilenced[n] = true;
            }
            if (stream.pick(10) < 3) continue; // lost

            const std::string where = "seed " + std::to_string(seed) + " packet " + std::to_string(packet);
            if (seq != heard + 1 && hasJournal) {
                wire.clear();
                orvane::writeJournal(journal, wire);
                ASSERT_TRUE(orvane::readJournal(wire.data(), wire.size(), read)) << where;
                // The repair messages are thrown away because recover has already updated the
                // state; applying them here too would count commands twice.
                got->recover(read, [](const std::vector<uint8_t>&) {});
            }
            for (const auto& c : commands) got->apply(c.data(), c.size());
            heard = seq;
            // Acknowledging about one arrival in four lets the sender's checkpoint lag, so
            // journals also have to cover packets that the receiver already has without sending
            // repairs that disturb it.
            if (stream.pick(4) == 0) sender->acknowledge(heard);
            expectSameMidi(*sent, *got, pressureSilenced, where);
            // Stops at the first bad packet. The states would stay apart from there on and bury
            // the first difference under repeats.
            if (testing::Test::HasFailure()) return;
        }
    }
}

} // namespace
