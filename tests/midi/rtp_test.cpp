/*
 * Checks the RTP-MIDI codec as plain functions over byte vectors, with no socket, clock or session
 * involved. The first tests take the building blocks: data lengths, delta times and the RTP
 * header. Then command lists are written from MidiCommand values and compared byte for byte, the
 * writer's output is fed to the packet parser, and hand-written datagrams cover journals, header
 * options and refusals. SysEx is cut into segments and joined again by an assembler that keeps
 * state between calls, so the order of its steps matters.
 */
#include "midi/Rtp.h"

#include "support/Hex.h"

#include <gtest/gtest.h>

#include <string>

using orvane::MidiCommand;
using orvane::RtpHeader;
using orvane::test::bytes;
using orvane::test::hex;
namespace rtp = orvane::rtp;

namespace {

using Bytes = std::vector<uint8_t>;

// An RTP header (version 2, payload type 97, seq 1, timestamp 100, SSRC
// 11223344) with the given first byte, then the payload.
Bytes datagram(std::string_view payload, uint8_t first = 0x80) {
    // These are exactly 12 bytes, so the payload starts at index 12, which tests below rely on
    // when they patch or point into the datagram. Replacing byte 0 changes version, padding,
    // extension and CSRC count and leaves the rest alone.
    Bytes out = bytes("80 61 0001 00000064 11223344");
    out[0] = first;
    Bytes rest = bytes(payload);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Returns the list without an RTP header, so index 0 is the byte with the flags. `journal` only
// sets the J bit; no journal bytes are appended.
Bytes section(const std::vector<MidiCommand>& commands, bool journal = false, bool firstDelta = false,
              bool phantom = false, bool runningStatus = true) {
    Bytes out;
    rtp::writeCommandSection(commands, out, journal, firstDelta, phantom, runningStatus);
    return out;
}

// Gives text such as "+10 90 3E 64; " for each command, so that one comparison covers count,
// order, deltas and bytes, and a mismatch prints both lists.
std::string listed(const rtp::Packet& p) {
    std::string s;
    for (const auto& c : p.commands) s += "+" + std::to_string(c.delta) + " " + hex(c.bytes) + "; ";
    return s;
}

} // namespace

TEST(RtpCodec, KnowsHowManyDataBytesFollowEachStatus) {
    // -1 stands for F0, F4 and F5, which have no fixed length. 45 is a data byte and gives 0, the
    // same answer as F6 or F8, so a caller must find out by other means whether it has a status at
    // all.
    const std::pair<uint8_t, int> cases[] = {{0x45, 0},  {0x80, 2},  {0x90, 2},  {0xAF, 2}, {0xB0, 2}, {0xC5, 1},
                                             {0xD0, 1},  {0xE0, 2},  {0xF0, -1}, {0xF1, 1}, {0xF2, 2}, {0xF3, 1},
                                             {0xF4, -1}, {0xF5, -1}, {0xF6, 0},  {0xF7, 0}, {0xF8, 0}, {0xFF, 0}};
    for (auto [status, want] : cases) EXPECT_EQ(rtp::dataLength(status), want) << int(status);
    EXPECT_FALSE(rtp::isRealTime(0xF7));
    EXPECT_TRUE(rtp::isRealTime(0xF8));
    EXPECT_TRUE(rtp::isRealTime(0xFF));
}

TEST(RtpCodec, DeltaTimesUseSevenBitGroupsMostSignificantFirst) {
    // Each byte holds seven bits, and the top bit says that more follow: 128 is 1 * 128 + 0, hence
    // 81 00, and 0x3FFF is the largest value that fits in two bytes.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "00"},          {127, "7F"},          {128, "81 00"},
        {0x3FFF, "FF 7F"},  {0x4000, "81 80 00"}, {0x0FFFFFFF, "FF FF FF 7F"},
        {0x10000005, "05"}, // only 28 bits are kept
    };
    for (auto [value, want] : cases) {
        Bytes out;
        rtp::writeDelta(value, out);
        EXPECT_EQ(hex(out), want) << value;
        // Starting from 99 shows that the reader stores its result; from a start of 0, the case of
        // value 0 would prove nothing.
        uint32_t back = 99;
        size_t used = 0;
        ASSERT_TRUE(rtp::readDelta(out.data(), out.size(), back, used));
        EXPECT_EQ(back, value & 0x0FFFFFFF);
        EXPECT_EQ(used, out.size());
    }
}

TEST(RtpCodec, DeltaReaderNeverReadsPastWhatIsAvailable) {
    // Both outputs start at 7 so that a reset shows: with no bytes to read the call fails and
    // still sets the value to 0.
    uint32_t value = 7;
    size_t used = 7;
    EXPECT_FALSE(rtp::readDelta(nullptr, 0, value, used));
    EXPECT_EQ(value, 0u);
    // All three bytes have the top bit set, so the delta does not end within the buffer.
    Bytes more = bytes("81 82 83");
    EXPECT_FALSE(rtp::readDelta(more.data(), more.size(), value, used));
    // A fourth byte that still says "more": five bytes are needed, and then
    // the delta counts as 0 without the fifth byte being looked at.
    Bytes five = bytes("FF FF FF FF 9A");
    EXPECT_FALSE(rtp::readDelta(five.data(), 4, value, used));
    // Success with five bytes used lets a caller step over the overlong delta and go on behind it.
    ASSERT_TRUE(rtp::readDelta(five.data(), 5, value, used));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(used, 5u);
}

TEST(RtpCodec, HeaderIsWrittenBigEndianAndReadBack) {
    RtpHeader h;
    h.payloadType = 97;
    h.marker = true;
    h.seq = 0xBEEF;
    h.timestamp = 0x01020304;
    h.ssrc = 0xA1B2C3D4;
    Bytes out;
    rtp::writeHeader(h, out);
    // E1 is the marker bit 80 plus 61, which is 97. The wider fields come out high byte first.
    EXPECT_EQ(out, bytes("80 | E1 # marker + 97\n BEEF | 01020304 | A1B2C3D4"));
    RtpHeader back;
    ASSERT_TRUE(rtp::readHeader(out.data(), out.size(), back));
    EXPECT_EQ(back.payloadType, 97);
    EXPECT_TRUE(back.marker);
    EXPECT_EQ(back.seq, 0xBEEF);
    EXPECT_EQ(back.timestamp, 0x01020304u);
    EXPECT_EQ(back.ssrc, 0xA1B2C3D4u);
    // One byte short of the fixed header: the last SSRC byte would lie outside the buffer.
    EXPECT_FALSE(rtp::readHeader(out.data(), 11, back));
    out[0] = 0x40; // version 1
    EXPECT_FALSE(rtp::readHeader(out.data(), out.size(), back));
}

TEST(RtpCommandSection, ListsUnderSixteenBytesGetTheOneByteHeader) {
    // 3 + 4 + 4 + 4 = 15 bytes: one header byte holding the flags and the length.
    std::vector<MidiCommand> fifteen = {
        {0, {0x90, 0x3C, 0x64}}, {0, {0x91, 0x3C, 0x64}}, {0, {0x92, 0x3C, 0x64}}, {0, {0x93, 0x3C, 0x64}}};
    // The first command has no delta because Z is clear, so it takes three bytes and the others
    // four. The channels differ so that running status cannot shorten the list.
    EXPECT_EQ(section(fifteen), bytes("0F | 90 3C 64 | 00 91 3C 64 | 00 92 3C 64 | 00 93 3C 64"));
    EXPECT_EQ(section(fifteen, true, false, true)[0], 0x5F); // J and P set
    // 3 + 4 + 4 + 3 + 2 = 16 bytes: B set and a second length byte.
    std::vector<MidiCommand> sixteen = {
        {0, {0x90, 0x3C, 0x64}}, {0, {0x91, 0x3C, 0x64}}, {0, {0x92, 0x3C, 0x64}}, {0, {0xC3, 0x05}}, {0, {0xF8}}};
    // The first byte has room for only the top four bits of the length beside the flags. 16 is
    // 0x010, so those bits are 0 and the second byte holds 10.
    EXPECT_EQ(section(sixteen), bytes("80 10 | 90 3C 64 | 00 91 3C 64 | 00 92 3C 64 | 00 C3 05 | 00 F8"));
    // Z: every command carries a delta, the first too. Length 0x113 spreads
    // over both header bytes.
    std::vector<MidiCommand> big(55, MidiCommand{300, {0xA0, 0x01, 0x02}});
    // Running status is off, so each command takes two delta bytes and three message bytes: 55 * 5
    // = 275 = 0x113. With it on, the repeated A0 would be left out and the length would shrink.
    Bytes out = section(big, true, true, false, false);
    EXPECT_EQ(hex(out.data(), 7), "E1 13 82 2C A0 01 02"); // B|J|Z|1, 0x13; 300 = 82 2C
    EXPECT_EQ(out.size(), 2u + 55 * 5);
    // An empty list still has its header byte, because the flags live there.
    EXPECT_EQ(section({}), bytes("00"));
}

TEST(RtpCommandSection, RunningStatusSurvivesRealTimeBytesAndIsBrokenBySystemCommon) {
    const MidiCommand on1{0, {0x90, 0x3C, 0x64}}, on2{0, {0x90, 0x3E, 0x64}};
    EXPECT_EQ(section({on1, on2}), bytes("06 | 90 3C 64 | 00 3E 64"));
    EXPECT_EQ(section({on1, {0, {0xF8}}, on2}), bytes("08 | 90 3C 64 | 00 F8 | 00 3E 64"));
    // F2 clears running status, so the second note repeats its 90: 3 + 4 + 4 = 11 bytes, against 3
    // + 2 + 3 = 8 with the clock byte above.
    EXPECT_EQ(section({on1, {0, {0xF2, 0x01, 0x02}}, on2}), bytes("0B | 90 3C 64 | 00 F2 01 02 | 00 90 3E 64"));
    EXPECT_EQ(section({on1, on2}, false, false, false, false), bytes("07 | 90 3C 64 | 00 90 3E 64"));
    // An empty command writes its delta only and leaves running status alone.
    EXPECT_EQ(section({on1, {5, {}}, on2}), bytes("07 | 90 3C 64 | 05 | 00 3E 64"));
}

TEST(RtpPacket, ReadsBackWhatTheWriterWrote) {
    // The deltas 10, 200, 20000 and 0x0FFFFFFF take one, two, three and four bytes. SysEx segments
    // keep their framing bytes, because the packet parser hands them on as they are and leaves the
    // joining to SysexAssembler.
    std::vector<MidiCommand> sent = {
        {0, {0x90, 0x3C, 0x64}},   {0, {0xF8}},
        {10, {0x90, 0x3E, 0x64}}, // running status across the clock byte
        {200, {0xB0, 0x07, 0x7F}}, {0, {0xE0, 0x00, 0x40}},
        {20000, {0xC1, 0x05}},     {0, {0xF0, 0x7E, 0x01, 0xF0}}, // first SysEx segment
        {0, {0xF7, 0x02, 0xF0}},                                  // middle
        {0, {0xF7, 0x03, 0xF7}},                                  // last
        {0, {0xF1, 0x21}},         {0x0FFFFFFF, {0xFE}},
        {0, {0xF0, 0x01, 0xF4}}, // cancelled SysEx
        {3, {0xF4, 0x7F, 0xF7}},
    };
    for (bool firstDelta : {false, true}) {
        Bytes d = datagram("");
        // Appends behind the 12 header bytes already in `d`, so the writer must not clear its
        // output.
        rtp::writeCommandSection(sent, d, false, firstDelta, true, true);
        rtp::Packet p;
        ASSERT_TRUE(rtp::parsePacket(d.data(), d.size(), p)) << hex(d);
        EXPECT_EQ(p.payloadType, 97);
        EXPECT_EQ(p.seq, 1);
        EXPECT_EQ(p.timestamp, 100u);
        EXPECT_EQ(p.ssrc, 0x11223344u);
        EXPECT_TRUE(p.phantom);
        EXPECT_EQ(p.firstDelta, firstDelta);
        EXPECT_FALSE(p.hasJournal);
        EXPECT_EQ(p.journal, nullptr);
        std::vector<MidiCommand> want = sent;
        // With Z clear the first delta is not on the wire, so it can only read back as 0.
        if (!firstDelta) want[0].delta = 0;
        rtp::Packet expected;
        expected.commands = want;
        EXPECT_EQ(listed(p), listed(expected));
    }
}

TEST(RtpPacket, FindsTheJournalAfterTheListAndReusesTheRecord) {
    Bytes d = datagram("43 90 3C 64 | 20 00 07 # journal header");
    rtp::Packet p;
    // The parser has to replace these stale entries; if it appended to them, the size check below
    // would fail.
    p.commands.resize(4); // left from an earlier packet
    ASSERT_TRUE(rtp::parsePacket(d.data(), d.size(), p));
    ASSERT_EQ(p.commands.size(), 1u);
    EXPECT_TRUE(p.hasJournal);
    // 12 header bytes, one list header byte and three command bytes make 16. The pointer leads
    // into `d` itself, so the journal can be read only while that buffer stays in place.
    EXPECT_EQ(p.journal, d.data() + 16);
    EXPECT_EQ(p.journalLength, 3u);
    // Without J, whatever follows the list is not ours to read.
    d[12] = 0x03;
    // The record still holds the journal pointer and length of the first parse, so the parser must
    // reset them when J is clear.
    ASSERT_TRUE(rtp::parsePacket(d.data(), d.size(), p));
    EXPECT_EQ(p.journal, nullptr);
    EXPECT_EQ(p.journalLength, 0u);
}

TEST(RtpPacket, SkipsCsrcExtensionAndPadding) {
    // Byte 0: version 2, padding, extension, one CSRC.
    Bytes d = datagram("CAFEBABE # CSRC\n BEDE 0001 # extension, one word\n 01020304"
                       " 03 90 3C 64 | 00 00 03 # padding",
                       0xB1);
    rtp::Packet p;
    // The parser steps over four CSRC bytes, a four-byte extension header and its one word of four
    // bytes. The last byte, 3, counts the padding including itself, so the payload ends right
    // after 64.
    ASSERT_TRUE(rtp::parsePacket(d.data(), d.size(), p)) << hex(d);
    ASSERT_EQ(p.commands.size(), 1u);
    EXPECT_EQ(hex(p.commands[0].bytes), "90 3C 64");
    // A delta that reaches the end of the list ends it without a command.
    Bytes trailing = datagram("04 90 3C 64 00");
    ASSERT_TRUE(rtp::parsePacket(trailing.data(), trailing.size(), p));
    EXPECT_EQ(p.commands.size(), 1u);
}

TEST(RtpPacket, RefusesEveryInconsistencyWithoutReadingPastTheEnd) {
    struct Case {
        const char* what;
        Bytes data;
    };
    // The first byte often picks the rule: 0x83 promises three CSRCs, 12 bytes where 8 follow,
    // 0x90 sets the extension bit and 0xA0 the padding bit. In the last entry the final 02 claims
    // two bytes as padding, which leaves two behind the list where the journal header needs three.
    const Case cases[] = {
        {"shorter than 12 bytes", bytes("80 61 0001 00000064 112233")},
        {"version 1", datagram("03 90 3C 64", 0x40)},
        {"version 3", datagram("03 90 3C 64", 0xC0)},
        {"CSRC count past the end", datagram("00000001 03 90 3C 64", 0x83)},
        {"extension header cut", datagram("BEDE", 0x90)},
        {"extension length past the end", datagram("BEDE 0005 03 90 3C 64", 0x90)},
        {"nothing after the header", datagram("")},
        {"padding of 0", datagram("03 90 3C 64 00", 0xA0)},
        {"padding past the end", datagram("03 90 3C 64 09", 0xA0)},
        {"padding that eats the whole payload", datagram("00 00 03", 0xA0)},
        {"command length past the end", datagram("05 90 3C 64")},
        {"long header without its second byte", datagram("80")},
        {"long length past the end", datagram("81 00 90 3C 64")},
        {"running-status data with no status", datagram("02 3C 64")},
        {"running status cleared by system common", datagram("06 F2 01 02 00 3C 64")},
        {"data bytes missing", datagram("02 90 3C")},
        {"status byte among data bytes", datagram("03 90 3C 90")},
        {"delta time cut", datagram("05 90 3C 64 81 82")},
        {"real-time byte inside a SysEx segment", datagram("05 F0 01 F8 02 F7")},
        {"SysEx without a closing byte", datagram("03 F0 01 02")},
        {"SysEx closed by a channel status", datagram("03 F0 01 90")},
        {"F4 segment closed by F0", datagram("03 F4 01 F0")},
        {"J flag with two bytes after the list", datagram("43 90 3C 64 00 00")},
        {"J flag whose journal bytes are padding", datagram("43 90 3C 64 00 00 00 02", 0xA0)},
    };
    for (const auto& c : cases) {
        // Copy into a buffer of exactly the datagram's size, so that ASan
        // sees any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        rtp::Packet p;
        EXPECT_FALSE(rtp::parsePacket(exact.get(), c.data.size(), p)) << c.what;
    }
}

TEST(SysexSegments, AreCutIntoF0F0F7F0F7F7Runs) {
    struct Case {
        const char* in;
        size_t maxData;
        std::vector<const char*> want;
    };
    // `maxData` counts the data bytes between the two framing bytes, so six data bytes at a limit
    // of 2 give three segments. Input that does not start with F0, or is F0 alone, gives none.
    const Case cases[] = {
        {"F0 01 02 03 F7", 2, {"F0 01 02 F0", "F7 03 F7"}},
        {"F0 01 02 03 F7", 3, {"F0 01 02 03 F7"}},
        {"F0 01 02", 8, {"F0 01 02 F7"}}, // a missing F7 is added
        {"F0 01 02 03 04 05 06 F7", 2, {"F0 01 02 F0", "F7 03 04 F0", "F7 05 06 F7"}},
        {"F0 01 02 F7", 0, {"F0 01 F0", "F7 02 F7"}}, // 0 counts as 1
        {"F0 F7", 4, {"F0 F7"}},
        {"F0", 4, {}},
        {"90 3C 64", 4, {}},
    };
    for (const auto& c : cases) {
        auto got = rtp::segmentSysex(bytes(c.in), c.maxData);
        // The wanted texts are C strings; turning both sides into std::string compares their
        // contents and not pointers.
        std::vector<std::string> texts;
        for (const auto& s : got) texts.push_back(hex(s));
        EXPECT_EQ(texts, std::vector<std::string>(c.want.begin(), c.want.end())) << c.in << " / " << c.maxData;
    }
}

TEST(SysexAssembler, JoinsSegmentsAndRefusesStraysAndCancelledOnes) {
    struct Step {
        const char* segment;
        int result;
        const char* out; // when the result is 1
    };
    // Result 0 keeps the segment and waits, 1 delivers a whole SysEx, 2 is a cancellation by F4
    // and 3 a refusal. An ending F5 also completes the message, which then gets a normal F7. A
    // channel message in between is refused but leaves the open SysEx as it was, so the next F7
    // segment still completes it.
    const std::vector<std::vector<Step>> runs = {
        {{"F0 01 F0", 0, ""}, {"F7 02 F0", 0, ""}, {"F7 03 F7", 1, "F0 01 02 03 F7"}},
        {{"F7 05 F7", 3, ""}},
        {{"F0 01 F0", 0, ""}, {"F7 F4", 2, ""}, {"F7 02 F7", 3, ""}},
        {{"F0 01 F5", 1, "F0 01 F7"}},
        {{"F0 01 F4", 2, ""}},
        {{"F0 01 02 F7", 1, "F0 01 02 F7"}},
        {{"F0", 3, ""}, {"F7 01 F7", 3, ""}},
        {{"F0 01 F0", 0, ""}, {"F0 09 F7", 1, "F0 09 F7"}, {"F7 02 F7", 3, ""}}, // F0 starts over
        {{"F0 01 F0", 0, ""}, {"90 3C 64", 3, ""}, {"F7 02 F7", 1, "F0 01 02 F7"}},
    };
    for (const auto& run : runs) {
        // One assembler serves all steps of a run, because what a segment yields depends on those
        // before it; the next run starts with a fresh one.
        rtp::SysexAssembler a;
        for (const auto& step : run) {
            Bytes out;
            EXPECT_EQ(a.feed(bytes(step.segment), out), step.result) << step.segment;
            if (step.result == 1) {
                EXPECT_EQ(hex(out), step.out) << step.segment;
            }
        }
    }
}

TEST(SysexAssembler, DropsASysexThatGrowsPastItsLimitAndWhatFollowsIt) {
    rtp::SysexAssembler a;
    a.limit = 65536;
    Bytes out;
    Bytes segment(1002, 0x11);
    segment.front() = 0xF7;
    segment.back() = 0xF0;
    // F0 and 1000 data bytes, then 64 middle segments: 65,001 bytes.
    Bytes first = segment;
    // The opening F0 is kept in the buffer and counts towards the limit. The closing F0 is not
    // stored; it only says that more follows.
    first.front() = 0xF0;
    ASSERT_EQ(a.feed(first, out), 0);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(a.feed(segment, out), 0);
    // 535 more bytes reach exactly 65,536 and are still kept.
    Bytes fits(537, 0x22);
    fits.front() = 0xF7;
    fits.back() = 0xF0;
    ASSERT_EQ(a.feed(fits, out), 0);
    EXPECT_EQ(a.buffer.size(), 65536u);
    // One more byte is one too many: dropped, and the stray tail with it.
    EXPECT_EQ(a.feed(bytes("F7 33 F0"), out), 3);
    EXPECT_FALSE(a.active);
    EXPECT_TRUE(a.buffer.empty());
    // This looks like a normal last segment, but nothing is open any more, so it is refused and
    // the cut message is not delivered as if it were whole.
    EXPECT_EQ(a.feed(bytes("F7 44 F7"), out), 3);
    EXPECT_TRUE(out.empty());
}
