// MIDI Show Control both ways and as typed text, cue numbers, timecodes with
// drop frame, and the MIDI Time Code reader.
#include "devices/ShowControl.h"
#include "mtc_support.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace orvane::show {
namespace {

using test::bytes;
using test::hex;

// Checks Show Control messages as bytes and as typed text, then timecodes as text and as frame
// counts, then the reader that builds a time out of MIDI quarter frames. Most message tests turn a
// fixture into an Msc through this helper or the text parser and encode it again, so both
// directions have to agree. Quoted parts of a fixture are ASCII text. Rates are given by index,
// where 1 is 25 fps and 2 is drop frame. The reader keeps its run between calls, so the order of
// messages matters and separate runs get separate readers.
bool decode(const std::string& fixture, Msc& out) {
    const std::vector<uint8_t> message = bytes(fixture);
    return mscDecode(message.data(), message.size(), out);
}

TEST(Msc, TheSysExReadsAndWritesBack) {
    Msc go;
    ASSERT_TRUE(decode("F0 7F 7F 02 01 01 '12.5' 00 '3' F7", go));
    EXPECT_EQ(go.device, 127);
    EXPECT_EQ(go.format, 1);
    EXPECT_EQ(go.command, kGo);
    EXPECT_EQ(go.cue, "12.5");
    EXPECT_EQ(go.list, "3");
    EXPECT_EQ(go.path, "");
    EXPECT_EQ(hex(mscEncode(go)), "F0 7F 7F 02 01 01 31 32 2E 35 00 33 F7");

    Msc set;
    ASSERT_TRUE(decode("F0 7F 05 02 01 06 01 02 03 04 F7", set));
    EXPECT_EQ(set.command, kSet);
    // Both numbers are two 7-bit halves, low half first: 1 + 2 * 128 = 257, and 3 + 4 * 128 = 515.
    EXPECT_EQ(set.control, 257);
    EXPECT_EQ(set.value, 515);
    EXPECT_EQ(hex(mscEncode(set)), "F0 7F 05 02 01 06 01 02 03 04 F7");

    Msc fire;
    ASSERT_TRUE(decode("F0 7F 01 02 01 07 05 F7", fire));
    EXPECT_EQ(fire.macro, 5);

    Msc path;
    ASSERT_TRUE(decode("F0 7F 01 02 01 01 '1' 00 '2' 00 'x.y' 00 'ignored' F7", path));
    EXPECT_EQ(path.path, "x.y"); // a path is never checked

    Msc listOnly;
    listOnly.command = kGo;
    listOnly.list = "3";
    // The list's place comes after the cue, so a list without a cue isn't written at all. The
    // device left unset goes out as 7F.
    EXPECT_EQ(hex(mscEncode(listOnly)), "F0 7F 7F 02 01 01 F7");
}

TEST(Msc, ATimedGoCarriesItsTimeAheadOfTheCue) {
    Msc timed;
    timed.command = kTimedGo;
    timed.cue = "5";
    const std::vector<uint8_t> written = mscEncode(timed);
    // The encoder puts five zero bytes of time between the command and the cue.
    EXPECT_EQ(hex(written), "F0 7F 7F 02 01 04 00 00 00 00 00 35 F7");
    Msc read;
    ASSERT_TRUE(mscDecode(written.data(), written.size(), read));
    // The decoder has to step over exactly those five bytes, since a zero byte otherwise separates
    // cue, list and path.
    EXPECT_EQ(read.cue, "5");
    Msc bare;
    bare.device = 1;
    bare.command = kTimedGo;
    // The time is written even when no cue follows, because a TIMED_GO short of its time is
    // refused on reading.
    EXPECT_EQ(hex(mscEncode(bare)), "F0 7F 01 02 01 04 00 00 00 00 00 F7");
}

TEST(Msc, BrokenMessagesAreRefused) {
    const char* refused[] = {
        "F0 7F 01 02 01 06 01 02 03 F7",    // SET short of its value
        "F0 7F 01 02 01 07 F7",             // FIRE without a macro
        "F0 7F 01 02 01 04 00 00 00 00 F7", // TIMED_GO short of its time
        "F0 7F 01 02 01 00 F7",             // no command
        "F0 7F 01 02 01 80 F7",             // command byte out of range
        "F0 7F 01 02 01 01 31 80 F7",       // a data byte of 80
        "F0 7F 01 02 01 01 '1.2.3' F7",     // not a cue number
        "F0 7F 01 02 01 01 '1' 00 'a' F7",  // nor a list
        "F0 7F 01 02 01 01 31",             // no end
        "F0 7F 01 03 01 01 31 F7",          // not MSC
        "F0 7F 01 02 01 F7",                // too short
        "",
    };
    // The last fixture gives no bytes at all, so the length has to be checked before the first
    // byte is read.
    for (const char* fixture : refused) {
        Msc out;
        EXPECT_FALSE(decode(fixture, out)) << fixture;
    }
}

TEST(Msc, TheTextFormGivesACommandOrItsMessage) {
    const std::string general = "MSC is go / stop / resume / load / go_off / all_off / reset / set <control> <value> / "
                                "fire <macro>, then a cue.";
    // Numbers too large are masked to their field, not refused. The halves 20 1C hex read back as
    // 32 + 28 * 128 = 3616. In "set 1 2 3" the 3 is dropped, as a SET carries only a control and a
    // value.
    const struct {
        const char* text;
        const char* sysex; // empty: refused with `error`
        std::string error;
    } cases[] = {
        {"go", "F0 7F 01 02 01 01 F7", ""},
        {"go 5 1", "F0 7F 01 02 01 01 35 00 31 F7", ""},
        {"  all-off  ", "F0 7F 01 02 01 08 F7", ""},
        {"set 1 2 3", "F0 7F 01 02 01 06 01 00 02 00 F7", ""},
        {"set 1 20000", "F0 7F 01 02 01 06 01 00 20 1C F7", ""}, // 20000 & 3FFF = 3616
        {"fire 200", "F0 7F 01 02 01 07 48 F7", ""},             // 200 & 7F = 72
        {"timed_go 7", "F0 7F 01 02 01 04 00 00 00 00 00 37 F7", ""},
        {"GO 5", "", general},
        {"", "", general},
        {"fire", "", "MSC fire is \"fire <macro 0-127>\"."},
        {"set 1", "", "MSC set is \"set <control> <value 0-16383>\"."},
        {"go 1.2.3", "", "An MSC cue number is digits with one dot at most (12.5)."},
        {"go 1 x", "", "An MSC cue number is digits with one dot at most (12.5)."},
    };
    for (const auto& c : cases) {
        Msc msc;
        std::string error;
        // The 1 is the device id, the third byte of each expected message.
        const bool read = mscParse(1, c.text, msc, error);
        EXPECT_EQ(read, *c.sysex != 0) << c.text;
        if (read) {
            EXPECT_EQ(hex(mscEncode(msc)), c.sysex) << c.text;
        } else {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(Msc, CueNumbers) {
    // Digits are needed on both sides of a dot, and sixteen digits pass where seventeen don't.
    for (const char* good : {"12", "12.5", "0", "1234567890123456"}) EXPECT_TRUE(mscNumber(good)) << good;
    for (const char* bad : {"", ".5", "5.", "1.2.3", "1a", "12345678901234567", "-1"})
        EXPECT_FALSE(mscNumber(bad)) << bad;
}

TEST(Timecode, TextsReadWithAnySeparator) {
    Timecode t;
    EXPECT_TRUE(Timecode::parse("1-2-3-4", t, 1));
    EXPECT_EQ((std::vector<int>{t.hh, t.mm, t.ss, t.ff, t.rate}), (std::vector<int>{1, 2, 3, 4, 1}));
    EXPECT_TRUE(Timecode::parse("10:00:00;00", t, 2));
    EXPECT_FALSE(Timecode::parse("10:00:00:25", t, 1)); // stored, but no such frame at 25 fps
    // A frame number too high for the rate is refused only after the fields are written, so a
    // caller must go by the result and not by t.
    EXPECT_EQ(t.hh, 10);
    EXPECT_EQ(t.ff, 25);
    for (const char* bad : {"24:00:00:00", "00:60:00:00", "00:00:60:00", "00:00:00:-1", "1:2:3", "1:2:3:"}) {
        // Hours, minutes or seconds out of range, and incomplete texts, leave the target as it
        // was.
        Timecode untouched;
        EXPECT_FALSE(Timecode::parse(bad, untouched, 1)) << bad;
        EXPECT_EQ(untouched.hh + untouched.mm + untouched.ss + untouched.ff, 0) << bad;
    }
}

TEST(Timecode, DropFrameSkipsTwoFramesInMostMinutes) {
    // Labels 00 and 01 are skipped at the start of minute 1, so 60 * 30 + 2 - 2 = 1800.
    EXPECT_EQ((Timecode{0, 1, 0, 2, 2}).frames(), 1800);
    // Nine of the ten minutes skip two labels, the tenth doesn't: 18000 - 9 * 2 = 17982.
    EXPECT_EQ((Timecode{0, 10, 0, 0, 2}).frames(), 17982);
    EXPECT_EQ((Timecode{1, 0, 0, 0, 1}).frames(), 90000);
    Timecode t;
    t.fromFrames(1800, 2);
    EXPECT_EQ((std::vector<int>{t.hh, t.mm, t.ss, t.ff}), (std::vector<int>{0, 1, 0, 2}));
    for (int rate = 0; rate < 4; ++rate) {
        // Counts below zero are held at midnight for each rate and don't wrap back into the day
        // before.
        t.fromFrames(-5, rate);
        EXPECT_EQ(t.hh + t.mm + t.ss + t.ff, 0);
    }
    // Every frame of a drop-frame day comes back as the time it was made from.
    for (int64_t frame = 0; frame < 24 * 107892; frame += 7) {
        Timecode there;
        there.fromFrames(frame, 2);
        // ASSERT stops at the first mismatch; the loop makes some 370,000 comparisons, stepping 7
        // frames at a time.
        ASSERT_EQ(there.frames(), frame);
    }
    t.fromFrames(24 * 3600 * 25, 1); // the day wraps
    EXPECT_EQ(t.hh, 0);
}

// Gives the data bytes without their F1 status: the piece number in the high half, its nibble in
// the low half. Piece 7 holds the rate above the top hour bit, so hour 1 at rate 1 ends on 0 | 1
// << 1 = 2, or 72 hex. Backward keeps the nibbles and sends piece 7 first.
std::vector<uint8_t> quarterFrames(int hh, int mm, int ss, int ff, int rate, bool backward) {
    const int nibbles[8] = {ff & 0xF, ff >> 4, ss & 0xF, ss >> 4, mm & 0xF, mm >> 4, hh & 0xF, (hh >> 4) | (rate << 1)};
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; ++i) {
        const int piece = backward ? 7 - i : i;
        out.push_back(static_cast<uint8_t>((piece << 4) | nibbles[piece]));
    }
    return out;
}

std::string feedPieces(MtcReader& reader, const std::vector<uint8_t>& pieces) {
    return test::readQuarterFrames(reader, pieces, 1000);
}

TEST(MtcReader, QuarterFramesGiveTheTimeTheyEndOn) {
    MtcReader forward, backward;
    // Eight quarter frames last two frames, so the time sent is two frames old once the run is
    // complete; running backward it ends two frames earlier instead.
    EXPECT_EQ(feedPieces(forward, quarterFrames(1, 0, 0, 0, 1, false)), "01:00:00:02");
    EXPECT_EQ(feedPieces(backward, quarterFrames(1, 0, 0, 0, 1, true)), "00:59:59:23");
    EXPECT_TRUE(forward.valid);
    EXPECT_EQ(forward.lastMs, 1000u);

    MtcReader skipped;
    const std::vector<uint8_t> all = quarterFrames(1, 0, 0, 0, 1, false);
    // Piece 2 is left out. The eight pieces after the gap follow each other, from 3 round to 2,
    // yet give no time, since a forward run has to begin at piece 0.
    std::vector<uint8_t> gap = {all[0], all[1], all[3], all[4], all[5], all[6], all[7], all[0], all[1], all[2]};
    EXPECT_EQ(feedPieces(skipped, gap), "none");
    EXPECT_FALSE(skipped.valid);

    MtcReader late;
    EXPECT_EQ(feedPieces(late, quarterFrames(24, 0, 0, 0, 1, false)), "none"); // hours 24: dropped
}

TEST(MtcReader, AFullFrameIsTakenAtOnceAndRestartsTheRun) {
    MtcReader reader;
    const std::vector<uint8_t> pieces = quarterFrames(2, 0, 0, 0, 1, false);
    feedPieces(reader, {pieces.begin(), pieces.begin() + 5});
    // The hour byte 3F holds the rate in bits 5 and 6 and the hours below: 32 + 31. Hours of 31
    // are kept here, whereas a quarter frame run with hours 24 is dropped.
    const std::vector<uint8_t> full = bytes("F0 7F 7F 01 01 3F 3B 3B 1D F7"); // rate 1, hours 31 as they come
    EXPECT_TRUE(reader.feed(full.data(), full.size(), 5));
    EXPECT_EQ((std::vector<int>{reader.time.hh, reader.time.mm, reader.time.ss, reader.time.ff, reader.time.rate}),
              (std::vector<int>{31, 59, 59, 29, 1}));
    EXPECT_EQ(reader.seen, 0);
    EXPECT_EQ(reader.lastMs, 5u);
    // The five pieces fed before the full frame no longer count, so the last three can't complete
    // the run.
    EXPECT_EQ(feedPieces(reader, {pieces.begin() + 5, pieces.end()}), "none");
    for (const char* other : {"F1", "F1 00 00", "F0 7F 7F 01 02 00 00 00 00 F7", "F0 7F 7F 01 01 00 00 00 F7"}) {
        const std::vector<uint8_t> message = bytes(other);
        EXPECT_FALSE(reader.feed(message.data(), message.size(), 9)) << other;
    }
    // The 1000 comes from the three pieces above, which update the time even without completing a
    // run; the refused messages came at 9.
    EXPECT_EQ(reader.lastMs, 1000u); // other shapes change nothing
}

} // namespace
} // namespace orvane::show
