// The recovery journal's byte form: writing, reading, and the time code helpers.
#include "midi/Journal.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using orvane::ChannelJournal;
using orvane::Journal;
using orvane::MtcTime;
using orvane::test::bytes;
using orvane::test::hex;

namespace {

// Starts from an empty buffer, so the indexes the tests use, such as data[5], count from the first
// journal byte.
std::vector<uint8_t> written(const Journal& j) {
    std::vector<uint8_t> out;
    orvane::writeJournal(j, out);
    return out;
}

// For input that must be readable. A refusal fails the test and prints the bytes, and the caller
// then carries on with whatever j holds.
Journal read(const std::vector<uint8_t>& data) {
    Journal j;
    EXPECT_TRUE(orvane::readJournal(data.data(), data.size(), j)) << hex(data);
    return j;
}

// For input that may be refused: it reports the result without failing the test and throws the
// journal away.
bool readsWell(const std::vector<uint8_t>& data) {
    Journal j;
    return orvane::readJournal(data.data(), data.size(), j);
}

// Packs the rate above the hour as the hours byte has it: at(1, 12, 34, 56, 7) has hours 0x2C.
// Nothing is range-checked.
MtcTime at(int rate, int h, int m, int s, int f) {
    return MtcTime{static_cast<uint8_t>(rate << 5 | h), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
                   static_cast<uint8_t>(f)};
}

// Everything but the channel keeps its default, so the output starts with a three-byte header and
// the channel journal begins at byte 3.
Journal oneChannel(ChannelJournal c) {
    Journal j;
    j.channels.push_back(std::move(c));
    return j;
}

// Every system chapter and every channel chapter this system writes.
Journal everyChapter() {
    // Must be kept in step with everyChapterBytes below: a value changed here changes the bytes
    // there, and often a LENGTH too.
    Journal j;
    j.s = false;
    j.checkpoint = 0x0102;
    j.hasSystem = true;
    j.systemS = false;
    j.hasD = j.hasReset = j.hasTune = j.hasSong = true;
    j.dS = false;
    j.resetCount = 3;
    j.tuneCount = 5;
    j.song = 9;
    j.hasV = true;
    j.senseCount = 7;
    j.hasQ = j.running = j.hasClock = true;
    // Chosen to need 17 bits: the top 1 goes into the chapter's header byte D1, and 23 45 follow
    // as the lower 16 bits.
    j.clock = 0x12345;
    j.hasF = true;
    j.time = at(1, 1, 2, 3, 4);

    ChannelJournal c;
    c.channel = 5;
    c.hasP = true;
    c.program = 10;
    c.bankMsb = 2;
    c.bankLsb = 3;
    // The channel's own s keeps its default of true although chapter C is clear, and the bytes
    // show A8 with S set. The writer puts out each flag as it stands in the record and does not
    // work out the outer ones from the inner ones.
    c.cS = false;
    // The order is number, value, alt, count, s. Entry 123 sets alt and count over the value 5,
    // which gives C5.
    c.controls = {{7, 100, false, false, true}, {123, 5, true, true, false}};
    c.hasM = c.selected = true;
    orvane::JParamLog p;
    p.lsb = 1;
    p.hasMsb = true;
    p.msbValue = 12;
    p.hasButtons = true;
    // Negative, to exercise the sign bit: -3 is written as 80 03, once as A-BUTTON and once as
    // C-BUTTON.
    p.buttons = -3;
    c.params = {p};
    c.hasW = true;
    c.wheelSecond = 0x40;
    c.hasN = true;
    c.notes = {{60, 100, true, true}};
    // The bits run from the top of each octet. Note 62 is bit 6 of octet 7 (notes 56 to 63), hence
    // 02; note 64 is the first bit of octet 8, hence 80. Two neighbouring octets show that LOW and
    // HIGH span just the octets in use.
    c.offBits.set(62);
    c.offBits.set(64);
    c.hasT = true;
    c.pressure = 50;
    c.hasA = true;
    c.polys = {{60, 30, true, true}};
    j.channels.push_back(c);
    return j;
}

// The lengths include their own headers. System: 2 + 4 + 1 + 3 + 5 = 15. Channel: 3 for the
// header, then P 3, C 5, M 10, W 2, N 6, T 1 and A 3, 33 in all.
const char* everyChapterBytes = R"(
    60 01 02        # S 0, Y, A, TOTCHAN 0 | checkpoint 0x0102
    78 0F           # system: S 0, D V Q F | LENGTH 15 with this header
    70 83 85 89     # D: S 0, B G H | resets 3, tunes 5, song 9
    87              # V: S 1, 7 active sensings
    D1 23 45        # Q: S 1, N, C, TOP 1 | clock 0x12345
    C7 21 02 03 04  # F: S 1, C, POINT 7 | 01:02:03 frame 4 at 25 fps
    A8 21 FB        # channel 5: S 1, LENGTH 33 | P C M W N T A
    8A 82 03        # P: program 10 | B, bank MSB 2 | bank LSB 3
    01 87 64 7B C5  # C: S 0, 2 entries | 7 = 100 | S 0 123 counted 5 times
    A0 0A           # M: S 1, E (selected) | LENGTH 10
    81 00 B2 0C     # RPN 0/1: J L M, entry MSB 12
    80 03 80 03     # A-BUTTON and C-BUTTON -3
    80 40           # W: 0x00 0x40
    81 78           # N: B 1, 1 log | LOW 7 HIGH 8
    BC E4           # note 60 velocity 100 Y
    02 80           # off: 62 (octet 7), 64 (octet 8)
    B2              # T: pressure 50
    80 BC 9E        # A: 1 entry | note 60 pressure 30 X
)";

TEST(JournalFormat, EveryChapterWritesTheTableBytesAndReadsBackEqual) {
    const Journal j = everyChapter();
    // Writer and reader are each held against the same fixed bytes. A round trip alone would miss
    // a mistake that both of them share.
    EXPECT_EQ(hex(written(j)), hex(bytes(everyChapterBytes)));
    EXPECT_EQ(read(bytes(everyChapterBytes)), j);
}

TEST(JournalFormat, AnEmptyRecordIsThreeBytesAndThreeBytesReadAsEmpty) {
    Journal j;
    j.checkpoint = 0xBEEF;
    // The leading 80 is the S bit, which is set by default. The checkpoint goes out high byte
    // first.
    EXPECT_EQ(hex(written(j)), "80 BE EF");
    EXPECT_EQ(read(bytes("80 BE EF")), j);

    Journal out;
    // The checkpoint is cut after its first byte, so the header is incomplete and reading must
    // fail.
    EXPECT_FALSE(orvane::readJournal(bytes("80 BE").data(), 2, out));
}

TEST(JournalFormat, SixteenChannelsWriteTotchanFifteen) {
    Journal j;
    for (uint8_t n = 0; n < 16; ++n) {
        ChannelJournal c;
        c.channel = n;
        c.hasT = true;
        c.pressure = n;
        j.channels.push_back(c);
    }
    const auto data = written(j);
    // TOTCHAN holds the number of channels minus one, which is how 16 channels fit into four bits.
    EXPECT_EQ(data[0], 0xAF); // S, A, TOTCHAN 15
    EXPECT_EQ(read(data), j);
}

TEST(JournalFormat, QuarterFrameTimeGoesOutTwoFramesAheadAndReadsBackUnchanged) {
    struct Case {
        MtcTime time;
        const char* complete;
    };
    // These starts cross midnight when two frames are added, except the last. At 30 fps frame 29
    // becomes frame 1 of the next day. Each value goes out low half first, and the final digit
    // holds the rate above the hour's top bit: rate 3 and hour 0 give 6.
    const Case cases[] = {
        {at(3, 23, 59, 59, 29), "10 00 00 06"}, // 30 fps: 00:00:00 frame 1, rate 3 in MT7
        {at(0, 23, 59, 59, 23), "10 00 00 00"}, // 24 fps
        {at(1, 12, 34, 56, 7), "90 83 22 C2"},  // 25 fps: frame 9, 56 s, 34 min, hour 12
    };
    for (const Case& c : cases) {
        Journal j;
        j.hasSystem = j.hasF = j.quarterFrames = true;
        j.time = c.time;
        const auto data = written(j);
        // Three bytes of journal header, two of system header, one for chapter F and four for the
        // time.
        ASSERT_EQ(data.size(), 10u);
        EXPECT_EQ(data[5], 0xD7); // S, C, Q, POINT 7
        EXPECT_EQ(hex(data.data() + 6, 4), c.complete);
        // The reader takes the two frames off again, back across midnight where needed, so j.time
        // is the position the sender recorded and not the one on the wire.
        EXPECT_EQ(read(data), j);
    }
}

TEST(JournalFormat, KnownClockZeroGoesOutWithoutClockAndReadsAsNoClock) {
    Journal j;
    j.hasSystem = j.hasQ = j.running = j.hasClock = true;
    const auto data = written(j);
    // Chapter Q shrinks to its header byte C0, S and N without C, and the system LENGTH is 2 + 1 =
    // 3.
    EXPECT_EQ(hex(data), "C0 00 00 90 03 C0");
    const Journal back = read(data);
    EXPECT_FALSE(back.hasClock);
    EXPECT_EQ(back.clock, 0u);
    EXPECT_TRUE(back.running);
}

TEST(JournalFormat, LongLogsKeepOnlyTheirNewestEntries) {
    ChannelJournal c;
    // Two entries over the limit of 128. The numbers repeat after 127, so entries 128 and 129 have
    // numbers 0 and 1 again; the reader and writer keep them as separate entries.
    for (int i = 0; i < 130; ++i) c.controls.push_back({static_cast<uint8_t>(i % 128), static_cast<uint8_t>(i & 0x7F)});
    c.hasN = true;
    // The limits differ. Chapters C and A store the count minus one and hold 128 entries. Chapter
    // N stores the count itself, and the writer stops at 127 logs.
    for (int i = 0; i < 128; ++i) c.notes.push_back({static_cast<uint8_t>(i), 1, false, true});
    c.hasA = true;
    for (int i = 0; i < 129; ++i) c.polys.push_back({static_cast<uint8_t>(i % 128), static_cast<uint8_t>(i & 0x7F)});
    const auto data = written(oneChannel(c));
    // Byte 6 follows the three-byte journal header and the three-byte channel header. Chapter C
    // comes first here because there is no program change.
    EXPECT_EQ(data[6], 0xFF); // chapter C: S, LEN 127 = 128 entries

    const ChannelJournal back = read(data).channels.at(0);
    // The oldest entries are the ones dropped: two controllers here, one note and one poly
    // pressure below.
    EXPECT_EQ(back.controls, std::vector(c.controls.begin() + 2, c.controls.end()));
    EXPECT_EQ(back.notes, std::vector(c.notes.begin() + 1, c.notes.end()));
    EXPECT_EQ(back.polys, std::vector(c.polys.begin() + 1, c.polys.end()));
}

TEST(JournalFormat, ChapterNIsLeftOutWhenEmptyAndMarksMissingOffBitsWithLow15High1) {
    ChannelJournal c;
    c.hasN = true;
    // hasN alone, with neither logs nor off bits, must not set the chapter's flag. The channel is
    // then just its header, LENGTH 3.
    EXPECT_EQ(written(oneChannel(c)), bytes("A0 00 00 | 80 03 00")); // no chapter at all

    c.notes = {{60, 90, false, true}};
    // F1 is LOW 15 and HIGH 1, a range that cannot occur otherwise, and it says that no off-bit
    // octets follow. LENGTH is 3 + 2 + 2 = 7.
    EXPECT_EQ(written(oneChannel(c)), bytes("A0 00 00 | 80 07 08 | 81 F1 BC 5A"));
}

TEST(JournalFormat, ChapterNLowHighFormsOnReading) {
    // Wraps a chapter N in a journal for channel 0. The length covers the channel header too, and
    // its upper bits go into the first header byte: 261 gives 81 05.
    auto channelN = [](const std::string& chapter, int length) {
        const std::vector<uint8_t> header{
            0xA0, 0x00, 0x00, static_cast<uint8_t>(0x80 | length >> 8), static_cast<uint8_t>(length & 0xFF), 0x08};
        return bytes(hex(header) + " " + chapter);
    };
    std::string logs;
    for (int i = 0; i < 128; ++i) logs += hex({static_cast<uint8_t>(0x80 | i), 0x40}) + " ";
    // LEN has seven bits and cannot say 128. LOW 15 with HIGH 0 turns a LEN of 127 into 128 logs
    // and adds no off bits.
    const Journal all = read(channelN("FF F0 " + logs, 3 + 2 + 256));
    EXPECT_EQ(all.channels.at(0).notes.size(), 128u); // LEN 127, LOW 15, HIGH 0

    // LEN 0 with LOW 15 and HIGH 1 is a chapter with no content. It still reads as present.
    const Journal none = read(channelN("80 F1", 5));
    EXPECT_TRUE(none.channels.at(0).hasN);
    EXPECT_TRUE(none.channels.at(0).offBits.none());

    Journal out;
    // LOW above HIGH has a meaning when LOW is 15. Any other inverted range, here 3 and 2, has to
    // be refused even though two octets follow.
    const auto inverted = channelN("80 32 FF FF", 7); // LOW 3 above HIGH 2
    EXPECT_FALSE(orvane::readJournal(inverted.data(), inverted.size(), out));
}

TEST(JournalFormat, ChapterMTakesTheAButtonBeforeTheCButton) {
    const Journal j = read(bytes(R"(
        A0 00 00 | 80 15 20   # channel 0, LENGTH 21, M only
        00 12                 # M: LENGTH 18
        01 00 32 | 00 05 | 00 09  # RPN 0/1: A-BUTTON +5, C-BUTTON +9
        02 00 12 | 80 07          # RPN 0/2: C-BUTTON -7 only
        03 80 0A | 00             # NRPN 0/3: COUNT only (skipped)
    )"));
    const auto& params = j.channels.at(0).params;
    ASSERT_EQ(params.size(), 3u);
    // Both button fields are present, and the +9 that is read second must not replace the +5.
    EXPECT_EQ(params[0].buttons, 5);
    // The top bit of the first byte is the sign and the rest is the amount, so 80 07 is -7. With
    // no A-BUTTON, the C-BUTTON supplies the value.
    EXPECT_EQ(params[1].buttons, -7);
    EXPECT_TRUE(params[1].hasButtons);
    // The COUNT byte is stepped over but gives no button value. The entry itself still counts,
    // because it shows the parameter was selected.
    EXPECT_FALSE(params[2].hasButtons);
    EXPECT_TRUE(params[2].nrpn);
    EXPECT_EQ(params[2].lsb, 3);
}

TEST(JournalFormat, ChapterMEntriesWithoutMsbByteWhenZWithUOrW) {
    const Journal j = read(bytes(R"(
        A0 00 00 | 80 0B 20   # channel 0, LENGTH 11
        0C 08                 # M: W and Z (NRPN, MSB 0 left out) | LENGTH 8
        05 C0 11 22           # NRPN 0/5: J K, MSB 0x11 LSB 0x22
        06 00                 # NRPN 0/6: no fields
    )"));
    const auto& params = j.channels.at(0).params;
    // An entry here starts with the LSB and a flag byte. If the reader expected an MSB byte as
    // well, it would take C0 for it, and the entry boundaries would shift.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_TRUE(params[0].nrpn);
    EXPECT_EQ(params[0].msb, 0);
    EXPECT_EQ(params[0].msbValue, 0x11);
    EXPECT_EQ(params[0].lsbValue, 0x22);
    EXPECT_EQ(params[1].lsb, 6);
}

TEST(JournalFormat, PartsThisSystemDoesNotUseAreSteppedOver) {
    const Journal j = read(bytes(R"(
        C0 00 07              # S, Y
        FC 18                 # system: D V Q F X | LENGTH 24
        CF 85                 # D: B J K Y Z | 5 resets
        00 03 AA              # J: length 3
        00 02                 # K: length 2
        02 BB                 # Y: length 2
        01                    # Z: length 1
        81                    # V
        08 01 02 03           # Q: T (timetools)
        20 01 02 03 04        # F: P without C: partial only
        EE EE                 # X and padding inside the system LENGTH
    )"));
    EXPECT_TRUE(j.hasReset);
    EXPECT_EQ(j.resetCount, 5);
    // The value 1 from the byte 81 proves that J, K, Y and Z were each stepped over by their exact
    // length. One byte off, and V would be read from the wrong place.
    EXPECT_EQ(j.senseCount, 1);
    EXPECT_TRUE(j.hasQ);
    // The three timetools bytes are no clock, so chapter Q is present with no position.
    EXPECT_FALSE(j.hasClock);
    EXPECT_FALSE(j.hasF); // no COMPLETE field

    const Journal e = read(bytes(R"(
        A0 00 00 | 80 0A 06   # channel 0, LENGTH 10: E and T
        01 11 22 33 44        # E: 2 note extras, skipped
        9E                    # T: pressure 30
        FF                    # beyond the chapters, inside LENGTH
    )"));
    EXPECT_TRUE(e.channels.at(0).hasT);
    // Chapter E's LEN of 1 stands for two entries of two bytes. Skipping just those four lands on
    // 9E, and 0x1E is 30.
    EXPECT_EQ(e.channels.at(0).pressure, 30);
}

TEST(JournalFormat, MalformedJournalsAreRefused) {
    // An inner LENGTH binds as firmly as the end of the data. In C0 00 00 40 02 80 the byte for
    // chapter D is there, but a system LENGTH of 2 covers only its own header, so the chapter lies
    // outside and the journal is refused. A bounds check against the buffer alone would accept it.
    const char* cases[] = {
        "80 00",                               // shorter than the header
        "C0 00 00 00",                         // system header cut
        "C0 00 00 00 01",                      // system LENGTH below 2
        "C0 00 00 00 05 00 00",                // system LENGTH past the end
        "C0 00 00 40 02 80",                   // chapter D outside the system LENGTH
        "C0 00 00 40 03 40",                   // chapter D reset count missing
        "C0 00 00 40 05 08 00 01",             // chapter D J length below 2
        "C0 00 00 40 05 02 00 00",             // chapter D Y length below 1
        "C0 00 00 40 05 02 04 00",             // chapter D Y past the system end
        "C0 00 00 10 04 10 00",                // chapter Q clock cut
        "C0 00 00 08 04 40 00",                // chapter F complete field cut
        "C0 00 00 08 07 60 00 00 00 00",       // chapter F partial field missing
        "A1 00 00 80 03 00",                   // TOTCHAN says two channel journals
        "A0 00 00 80 02 00",                   // channel LENGTH below 3
        "A0 00 00 80 08 00",                   // channel LENGTH past the end
        "A0 00 00 80 04 80 00",                // chapter P cut
        "A0 00 00 80 06 40 01 07 10",          // chapter C entries past the channel end
        "A0 00 00 80 05 20 00 01",             // chapter M LENGTH below 2
        "A0 00 00 80 05 20 00 03",             // chapter M past the channel end
        "A0 00 00 80 05 20 40 02",             // chapter M pending byte missing
        "A0 00 00 80 07 20 00 04 01 00",       // chapter M entry cut
        "A0 00 00 80 08 20 00 05 01 00 80",    // chapter M entry MSB missing
        "A0 00 00 80 09 20 00 06 01 00 20 00", // chapter M A-BUTTON cut
        "A0 00 00 80 07 08 80 32 FF FF",       // chapter N LOW above HIGH
        "A0 00 00 80 06 08 81 F1 BC",          // chapter N log cut
        "A0 00 00 80 05 08 80 00",             // chapter N off-bit octet missing
        "A0 00 00 80 06 04 01 11 22",          // chapter E past the channel end
        "A0 00 00 80 03 02",                   // chapter T missing
        "A0 00 00 80 06 01 01 01 02",          // chapter A entries past the channel end
    };
    // Checks the refusal alone. What the journal holds after a failed read is left open.
    for (const char* c : cases) EXPECT_FALSE(readsWell(bytes(c))) << c;
}

TEST(JournalFormat, AWorstCaseChannelStaysWithinItsLengthFieldKeepingTheNewestParameters) {
    ChannelJournal c;
    c.hasP = c.hasW = c.hasT = c.hasN = c.hasA = c.hasM = true;
    c.pending = true;
    // The entries of controllers, notes and poly pressure take 256 + 254 + 256 = 766 bytes without
    // any headers. A parameter with all its fields takes nine, so 100 of them cannot fit as well,
    // and the writer has to drop some.
    for (int i = 0; i < 128; ++i) {
        c.controls.push_back({static_cast<uint8_t>(i), 1});
        c.notes.push_back({static_cast<uint8_t>(i), 1});
        c.polys.push_back({static_cast<uint8_t>(i), 1});
        c.offBits.set(static_cast<size_t>(i));
    }
    for (int i = 0; i < 100; ++i) {
        orvane::JParamLog p;
        p.lsb = static_cast<uint8_t>(i);
        p.hasMsb = p.hasLsb = p.hasButtons = true;
        p.buttons = 20000; // beyond what the field can carry
        c.params.push_back(p);
    }
    const auto data = written(oneChannel(c));
    // LENGTH has ten bits, the top two of them in the low bits of the first channel byte. It
    // counts everything after the three-byte journal header, and 1023 is the most it can state.
    const size_t length = (data[3] & 0x03) << 8 | data[4];
    EXPECT_EQ(length, data.size() - 3);
    EXPECT_LE(length, 1023u);

    const ChannelJournal back = read(data).channels.at(0);
    ASSERT_FALSE(back.params.empty());
    EXPECT_EQ(back.params.back().lsb, 99);
    // The 20000 is held at 16383, the largest amount that fits beside the sign bit.
    EXPECT_EQ(back.params.back().buttons, 16383);
    // The kept parameters must be an unbroken run up to 99: if 25 of them fit, the first has to be
    // 75.
    EXPECT_EQ(back.params.front().lsb + back.params.size(), 100u);
    EXPECT_EQ(back.notes.size(), 127u);
}

TEST(MtcTime, AddWrapsThroughMidnightAtEveryRate) {
    struct Case {
        MtcTime from;
        int frames;
        MtcTime to;
    };
    // The rate stays as it is while the position wraps at that rate's own day length. At 30 fps a
    // day has 2592000 frames, so going back two days and one frame from midnight ends at 23:59:59
    // frame 29. At 24 fps, 24 * 3600 frames are one hour.
    const Case cases[] = {
        {at(1, 0, 0, 0, 0), -1, at(1, 23, 59, 59, 24)},
        {at(0, 23, 59, 59, 23), 1, at(0, 0, 0, 0, 0)},
        {at(1, 23, 59, 59, 24), 1, at(1, 0, 0, 0, 0)},
        {at(2, 23, 59, 59, 29), 1, at(2, 0, 0, 0, 0)}, // no drop-frame correction
        {at(3, 23, 59, 59, 29), 2, at(3, 0, 0, 0, 1)},
        {at(3, 0, 0, 0, 0), -(30 * 86400 * 2 + 1), at(3, 23, 59, 59, 29)},
        {at(0, 1, 0, 0, 0), -24 * 3600, at(0, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(orvane::mtcAdd(c.from, c.frames), c.to) << int(c.from.hours);
}

TEST(MtcTime, FullFrameMessageIsRecognisedExactly) {
    const auto good = bytes("F0 7F 7F 01 01 21 02 03 04 F7");
    EXPECT_TRUE(orvane::isMtcFullFrame(good.data(), good.size()));
    // Each differs from the good message in one way: a byte short, a different fifth byte, 7E in
    // place of 7F, or an extra byte after F7. The last shows that the length must match exactly
    // and not just be enough.
    const char* others[] = {"F0 7F 7F 01 01 21 02 03 F7", "F0 7F 7F 01 02 21 02 03 04 F7",
                            "F0 7E 7F 01 01 21 02 03 04 F7", "F0 7F 7F 01 01 21 02 03 04 F7 F7"};
    for (const char* o : others) EXPECT_FALSE(orvane::isMtcFullFrame(bytes(o).data(), bytes(o).size())) << o;
}

} // namespace
