/*
 * Checks the conversion between MIDI 1.0 bytes and UMP words: value scaling first, then each
 * direction against literal words, then both chained on random messages. FromMidi1 appends words
 * to a list and remembers bank and parameter numbers between messages, so the order of input
 * matters. ToMidi1 reads words, hands finished messages to a callback and counts in untranslated
 * what it could not turn into bytes. Table tests create a converter per row to keep that memory
 * from spreading.
 */
#include "transports/Ump.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace orvane::ump;

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// The caller's converter is used, so what it holds after the last message can still be examined or
// flushed.
Words from(FromMidi1& f, std::initializer_list<Bytes> messages) {
    Words out;
    for (const auto& m : messages) f.convert(m.data(), m.size(), out);
    return out;
}

// Bytes are copied inside the callback, and the optional used receives the number of words
// consumed, which is smaller than the input when the last message is incomplete.
std::vector<Bytes> to(ToMidi1& t, const Words& words, size_t* used = nullptr) {
    std::vector<Bytes> out;
    const size_t n = t.convert(words.data(), words.size(),
                               [&](uint8_t, const uint8_t* b, size_t len) { out.emplace_back(b, b + len); });
    if (used) *used = n;
    return out;
}

} // namespace

// Up to the centre the value is just shifted: 257 << 18 is 0x04040000. Above it the lower bits are
// repeated to fill the gap, so that the maximum reaches all ones: 65 << 9 is 0x8200, and its low
// six bits repeated add 0x08, giving 0x8208.
TEST(UmpScale, WidensMinCentreMaxAndNarrowsByShifting) {
    struct Case {
        uint32_t value;
        int from, to;
        uint32_t up;
    };
    const Case cases[] = {
        {0, 7, 16, 0},
        {64, 7, 16, 0x8000},
        {65, 7, 16, 0x8208},
        {127, 7, 16, 0xFFFF},
        {0, 7, 32, 0},
        {127, 7, 32, 0xFFFFFFFF},
        {8192, 14, 32, 0x80000000},
        {16383, 14, 32, 0xFFFFFFFF},
        {257, 14, 32, 0x04040000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaleUp(c.value, c.from, c.to), c.up) << c.value << " " << c.from << "->" << c.to;
        // The repeated bits lie below the original ones, so a shift removes them: 0x8208 >> 9 is
        // 65 again.
        EXPECT_EQ(scaleDown(c.up, c.to, c.from), c.value) << c.value;
    }
}

TEST(UmpFromMidi1, BuildsTheWordsOfEachKindOfMessage) {
    struct Case {
        const char* what;
        uint8_t protocol;
        std::vector<Bytes> in;
        Words out;
    };
    // Data entry 2 then 1 makes 2 * 128 + 1 = 257, widened to 0x04040000. In the assignable row
    // the first data entry (64) waits for an LSB; the next data entry pushes it out as 8192, and
    // the new value is itself still held when the row ends. SysEx packets carry up to six bytes
    // without F0 and F7: 0x3016 is a start with six, 0x3031 an end with one.
    const std::vector<Case> cases = {
        {"note on stays MIDI 1.0", 1, {{0x90, 0x3C, 0x00}}, {0x20903C00}},
        {"velocity 0 is a note off in MIDI 2.0", 2, {{0x90, 0x3C, 0x00}}, {0x40803C00, 0}},
        {"note on widens velocity", 2, {{0x91, 0x3C, 65}}, {0x40913C00, 0x82080000}},
        {"poly pressure", 2, {{0xA2, 0x10, 127}}, {0x40A21000, 0xFFFFFFFF}},
        {"controller", 2, {{0xB3, 7, 64}}, {0x40B30700, 0x80000000}},
        {"channel pressure", 2, {{0xD4, 127}}, {0x40D40000, 0xFFFFFFFF}},
        {"pitch bend centre", 2, {{0xE5, 0x00, 0x40}}, {0x40E50000, 0x80000000}},
        {"program without bank", 2, {{0xC0, 5}}, {0x40C00000, 0x05000000}},
        {"program with bank, which stays",
         2,
         {{0xB0, 0, 1}, {0xB0, 32, 2}, {0xC0, 5}, {0xC0, 6}},
         {0x40C00001, 0x05000102, 0x40C00001, 0x06000102}},
        {"bank MSB alone gives LSB 0", 2, {{0xB0, 0, 3}, {0xC0, 5}}, {0x40C00001, 0x05000300}},
        {"registered controller waits for its LSB",
         2,
         {{0xB0, 0x65, 0}, {0xB0, 0x64, 0}, {0xB0, 0x06, 2}, {0xB0, 0x26, 1}},
         {0x40200000, 0x04040000}},
        {"null parameter sends nothing",
         2,
         {{0xB0, 0x65, 0x7F}, {0xB0, 0x64, 0x7F}, {0xB0, 6, 0}, {0xB0, 0x26, 0}},
         {}},
        {"assignable controller sent by the next data entry",
         2,
         {{0xB1, 99, 1}, {0xB1, 98, 2}, {0xB1, 6, 64}, {0xB1, 6, 0}},
         {0x40310102, 0x80000000}},
        {"switching kind forgets the other half of the number",
         2,
         {{0xB0, 101, 0}, {0xB0, 98, 5}, {0xB0, 6, 1}, {0xB0, 38, 0}},
         {}},
        {"data entry without a parameter is dropped", 2, {{0xB0, 6, 1}, {0xB0, 38, 1}}, {}},
        {"system common", 2, {{0xF2, 0x01, 0x02}, {0xF1, 0x33}, {0xF8}}, {0x10F20102, 0x10F13300, 0x10F80000}},
        {"too short or not a status", 1, {{0x90, 0x3C}, {0xF2, 1}, {0x3C, 0x40}, {0xF7}, {}}, {}},
        {"SysEx of six bytes is one packet", 1, {{0xF0, 1, 2, 3, 4, 5, 6, 0xF7}}, {0x30060102, 0x03040506}},
        {"SysEx of seven bytes is a start and an end",
         2,
         {{0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7}},
         {0x30160102, 0x03040506, 0x30310700, 0}},
        {"SysEx of thirteen bytes has a continue",
         1,
         {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xF7}},
         {0x30160102, 0x03040506, 0x30260708, 0x090A0B0C, 0x30310D00, 0}},
        {"empty SysEx", 1, {{0xF0, 0xF7}}, {0x30000000, 0}},
        {"SysEx without its end byte", 1, {{0xF0, 0x7E}}, {0x30017E00, 0}},
    };
    for (const auto& c : cases) {
        FromMidi1 f;
        f.protocol = c.protocol;
        Words out;
        for (const auto& m : c.in) f.convert(m.data(), m.size(), out);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// A data entry MSB may never be followed by its LSB, so the value is kept until something else
// sends it. Here that is flush, which takes the missing LSB as 0.
TEST(UmpFromMidi1, AHeldParameterValueLeavesByFlushAndOnlyOnce) {
    FromMidi1 f;
    f.protocol = 2;
    f.group = 3;
    EXPECT_TRUE(from(f, {{0xB2, 101, 0}, {0xB2, 100, 1}, {0xB2, 6, 0x7F}}).empty());
    EXPECT_TRUE(f.holding());
    Words out;
    f.flush(out);
    // 0x43220001 reads as type 4, group 3, registered controller on channel 2, parameter 0/1.
    EXPECT_EQ(out, (Words{0x43220001, scaleUp(0x7F << 7, 14, 32)}));
    EXPECT_FALSE(f.holding());
    // Flush appends, so the list is emptied to show that the second call adds nothing.
    out.clear();
    f.flush(out);
    EXPECT_TRUE(out.empty());

    f.reset();
    // The 0x43 at the front shows that protocol 2 and group 3 outlast the reset.
    EXPECT_EQ(from(f, {{0xC2, 1}}), (Words{0x43C20000, 0x01000000})) << "reset forgets the bank";
}

TEST(UmpToMidi1, TurnsEachMessageTypeBackIntoBytes) {
    struct Case {
        const char* what;
        Words in;
        std::vector<Bytes> out;
        uint64_t untranslated;
    };
    // The count is of messages, not words: the data and flex row has eight words but counts 2.
    // Velocity 0x0100 would shift down to 0, which MIDI 1.0 reads as a note off, so 1 is sent
    // instead. 0x04040000 narrows to 257 and leaves as data entry 2 and 1. A SysEx cut off by a
    // new start disappears without being counted, while a continue or end with no start is.
    const std::vector<Case> cases = {
        {"MIDI 1.0 channel voice", {0x20903C40, 0x20C50700}, {{0x90, 0x3C, 0x40}, {0xC5, 0x07}}, 0},
        {"system", {0x10F20102, 0x10F13300, 0x10FE0000}, {{0xF2, 1, 2}, {0xF1, 0x33}, {0xFE}}, 0},
        {"system without a MIDI 1.0 form", {0x10F00000, 0x10F70000, 0x20700000}, {}, 3},
        {"MIDI 2.0 note on with velocity 0x0100 keeps sounding", {0x40903C00, 0x01000000}, {{0x90, 0x3C, 1}}, 0},
        {"MIDI 2.0 note off", {0x40813C00, 0x82080000}, {{0x81, 0x3C, 65}}, 0},
        {"MIDI 2.0 program with bank", {0x40C00001, 0x05000102}, {{0xB0, 0, 1}, {0xB0, 32, 2}, {0xC0, 5}}, 0},
        {"MIDI 2.0 registered controller",
         {0x40220102, 0x04040000},
         {{0xB2, 101, 1}, {0xB2, 100, 2}, {0xB2, 6, 2}, {0xB2, 38, 1}},
         0},
        {"MIDI 2.0 assignable controller",
         {0x40300000, 0xFFFFFFFF},
         {{0xB0, 99, 0}, {0xB0, 98, 0}, {0xB0, 6, 127}, {0xB0, 38, 127}},
         0},
        {"MIDI 2.0 pitch bend and pressure",
         {0x40E00000, 0x80000000, 0x40D10000, 0xFFFFFFFF},
         {{0xE0, 0, 0x40}, {0xD1, 127}},
         0},
        {"MIDI 2.0 per-note and relative kinds", {0x40000000, 0, 0x40F00000, 0}, {}, 2},
        {"jitter-reduction timestamp", {0x00200000}, {}, 1},
        {"data and flex messages", {0x50000000, 0, 0, 0, 0xD0000000, 0, 0, 0}, {}, 2},
        {"SysEx continue without a start", {0x30220102, 0, 0x30310300, 0}, {}, 2},
        {"SysEx count over six", {0x30070000, 0}, {}, 1},
        {"SysEx start, continue, end",
         {0x30160102, 0x03040506, 0x30260708, 0x090A0B0C, 0x30310D00, 0},
         {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xF7}},
         0},
        {"a new start drops the open SysEx", {0x30120102, 0, 0x30010900, 0}, {{0xF0, 9, 0xF7}}, 0},
    };
    for (const auto& c : cases) {
        ToMidi1 t;
        EXPECT_EQ(to(t, c.in), c.out) << c.what;
        EXPECT_EQ(t.untranslated, c.untranslated) << c.what;
    }
}

TEST(UmpToMidi1, StreamMessagesGoToTheirCallbackUncounted) {
    ToMidi1 t;
    std::vector<uint32_t> seen;
    // The callback gets a pointer to the message's first word; only that word is kept here.
    t.onStream = [&](const uint32_t* w) { seen.push_back(w[0]); };
    // The note after the stream message shows that reading resumes exactly four words later.
    const Words words = {0xF0000101, 0x1D, 0, 0, 0x20903C40};
    EXPECT_EQ(to(t, words), (std::vector<Bytes>{{0x90, 0x3C, 0x40}}));
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xF0000101}));
    EXPECT_EQ(t.untranslated, 0u);
}

TEST(UmpToMidi1, StopsBeforeAMessageCutShort) {
    ToMidi1 t;
    size_t used = 0;
    // A stream message needs four words and only three are there. The count of 1 tells the caller
    // which words to offer again once the rest has arrived.
    const Words words = {0x20903C40, 0xF0000101, 0x1D, 0};
    EXPECT_EQ(to(t, words, &used).size(), 1u);
    EXPECT_EQ(used, 1u);
}

TEST(UmpToMidi1, ASysExPastItsLimitIsEmptiedAndCounted) {
    ToMidi1 t;
    // After the start the buffer has 7 bytes; the continue would make it 13, so the SysEx is given
    // up there and the end packet finds nothing open.
    t.maxSysex = 12; // F0 and twelve bytes would be too many
    const Words words = {0x30160102, 0x03040506, 0x30260708, 0x090A0B0C, 0x30310D00, 0};
    EXPECT_TRUE(to(t, words).empty());
    EXPECT_EQ(t.untranslated, 2u) << "the continue that overflowed, then the end without a start";
    EXPECT_FALSE(t.inSysex[0]);

    // The default limit: 65,536 bytes with the F0.
    ToMidi1 big;
    Bytes sysex = {0xF0};
    // This leaves 65,536 data bytes after the F0. They fill 10,922 packets of six, and the last
    // four go in the end packet. Up to there 65,533 bytes fit, so it is the end packet that
    // crosses the limit, and the count is 1 rather than the 2 above.
    sysex.resize(65537, 0x11);
    sysex.push_back(0xF7);
    FromMidi1 f;
    Words packets;
    f.convert(sysex.data(), sysex.size(), packets);
    EXPECT_TRUE(to(big, packets).empty());
    EXPECT_EQ(big.untranslated, 1u + 0u) << "the end arrives in no open SysEx: that one counts too";
}

// Seven-bit and 14-bit values come back unchanged under protocol 2 because narrowing undoes
// widening. What does differ is predicted in expected while the messages are generated.
TEST(UmpConversion, RandomMidi1MessagesSurviveTheRoundTrip) {
    // The fixed seed makes repeated runs of a build use the same messages, so a failing index can
    // be reproduced.
    std::mt19937 rng(20);
    auto r = [&](int n) { return static_cast<uint8_t>(rng() % static_cast<uint32_t>(n)); };
    for (uint8_t protocol : {uint8_t{1}, uint8_t{2}}) {
        FromMidi1 from;
        from.protocol = protocol;
        ToMidi1 to;
        // -1 means that no bank select has been seen on that channel, which differs from bank 0.
        int bankMsb[16], bankLsb[16];
        std::fill(std::begin(bankMsb), std::end(bankMsb), -1);
        std::fill(std::begin(bankLsb), std::end(bankLsb), -1);
        Words words;
        std::vector<Bytes> sent, expected, got;
        for (int i = 0; i < 100000; ++i) {
            Bytes m;
            // About 70% channel voice, 20% system and 10% SysEx.
            const int kind = r(10);
            if (kind < 7) {
                // r(7) stops at 6, so the status ranges from 0x80 to 0xEF and never reaches the
                // system messages.
                const uint8_t status = static_cast<uint8_t>(0x80 + 0x10 * r(7) + r(16));
                m = {status, r(128), r(128)};
                // Program change and channel pressure have a single data byte.
                if (status >= 0xC0 && status < 0xE0) m.pop_back();
                // Parameter numbers and data entry are MIDI 2.0 controllers of their own, checked above.
                if (protocol == 2 && (status & 0xF0) == 0xB0)
                    while (m[1] == 6 || m[1] == 38 || (m[1] >= 98 && m[1] <= 101)) m[1] = r(128);
            } else if (kind < 9) {
                // F0 and F7 are absent because they frame a SysEx, which has its own branch.
                static const uint8_t system[] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8,
                                                 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
                const uint8_t s = system[r(sizeof system)];
                m = {s};
                if (s == 0xF1 || s == 0xF3) m.push_back(r(128));
                if (s == 0xF2) m.insert(m.end(), {r(128), r(128)});
            } else {
                m = {0xF0};
                // Zero to 19 data bytes cover an empty SysEx, a single packet and up to four
                // packets (6 + 6 + 6 + 1).
                for (int n = r(20); n > 0; --n) m.push_back(r(128));
                m.push_back(0xF7);
            }
            // What the MIDI 2.0 protocol changes on the way: velocity 0, and the bank.
            const uint8_t c = m[0] & 0x0F;
            if (protocol == 2 && (m[0] & 0xF0) == 0x90 && m[2] == 0) {
                expected.push_back({static_cast<uint8_t>(0x80 | c), m[1], 0});
            } else if (protocol == 2 && (m[0] & 0xF0) == 0xB0 && (m[1] == 0 || m[1] == 32)) {
                (m[1] == 0 ? bankMsb : bankLsb)[c] = m[2];
            } else if (protocol == 2 && (m[0] & 0xF0) == 0xC0 && bankMsb[c] >= 0) {
                // A program change comes back as three messages once the channel has a bank MSB.
                // An LSB alone is not enough: the program then returns on its own. The bank
                // selects themselves add nothing to expected, as they leave no words until a
                // program change.
                expected.push_back({static_cast<uint8_t>(0xB0 | c), 0, static_cast<uint8_t>(bankMsb[c])});
                // An LSB that was never sent is still -1 here and goes out as 0.
                expected.push_back({static_cast<uint8_t>(0xB0 | c), 32, static_cast<uint8_t>(std::max(bankLsb[c], 0))});
                expected.push_back(m);
            } else {
                expected.push_back(m);
            }
            from.convert(m.data(), m.size(), words);
        }
        const size_t used = to.convert(words.data(), words.size(),
                                       [&](uint8_t, const uint8_t* b, size_t n) { got.emplace_back(b, b + n); });
        // Unread words would mean that the last message was taken for an incomplete one.
        EXPECT_EQ(used, words.size());
        EXPECT_EQ(to.untranslated, 0u);
        // Stops here on a mismatch, because the loop uses one index for both lists and a lost
        // message would shift the ones after it.
        ASSERT_EQ(got.size(), expected.size()) << "protocol " << int(protocol);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "protocol " << int(protocol) << " #" << i;
    }
}
