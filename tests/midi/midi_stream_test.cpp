/*
 * Checks how MidiStream cuts a raw byte stream into whole messages and hands each to a callback as
 * pointer and length. Most tests go through the frame helpers, which feed fixtures and collect the
 * messages as hex. A stream keeps running status and unfinished messages between calls, so a test
 * that reuses one stream depends on the order of its feeds.
 */
#include "midi/MidiStream.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using orvane::MidiStream;
using orvane::test::bytes;
using orvane::test::hex;

namespace {

// Feeds each piece in its own call and lists the messages as hex.
std::vector<std::string> frame(MidiStream& stream, const std::vector<std::vector<uint8_t>>& pieces) {
    std::vector<std::string> out;
    for (const auto& piece : pieces)
        stream.feed(piece.data(), piece.size(), [&](const uint8_t* p, size_t n) { out.push_back(hex(p, n)); });
    return out;
}

// Uses a new stream for each fixture, so running status left by one table row cannot complete the
// data bytes of the next.
std::vector<std::string> frame(const char* fixture) {
    MidiStream stream;
    return frame(stream, {bytes(fixture)});
}

using Messages = std::vector<std::string>;

} // namespace

TEST(MidiStream, CutsStreamsIntoWholeMessages) {
    struct Case {
        const char* in;
        Messages out;
    } cases[] = {
        {"90 3C 40 3C 00", {"90 3C 40", "90 3C 00"}}, // running status
        {"90 3C F8 40", {"F8", "90 3C 40"}},          // real time goes first
        {"F0 01 02 F7", {"F0 01 02 F7"}},
        {"F0 01 02 90 3C 40", {"F0 01 02 F7", "90 3C 40"}}, // a status ends a SysEx early
        {"F0 01 F8 02 F7", {"F8", "F0 01 02 F7"}},
        {"F0 01 F4", {"F0 01 F7", "F4"}},
        {"3C 40", {}},                    // no status yet
        {"F0 01 F7 3C 40", {"F0 01 F7"}}, // SysEx leaves no running status
        {"90 3C 40 F0 F7 3C 40", {"90 3C 40", "F0 F7"}},
        {"F1 05 06", {"F1 05"}}, // system common cancels running status
        {"F7", {}},
        {"F6", {"F6"}},
        {"F4 F5", {"F4", "F5"}},
        {"F2 01 02 F3 03", {"F2 01 02", "F3 03"}},
        {"90 3C 80 3C 00", {"80 3C 00"}}, // incomplete note-on dropped
        {"C0 05 07", {"C0 05", "C0 07"}},
        {"D3 10 11", {"D3 10", "D3 11"}},
        {"E0 00 40", {"E0 00 40"}},
        {"B0 07 FE 64", {"FE", "B0 07 64"}},
        {"FF", {"FF"}},
    };
    for (const Case& c : cases) EXPECT_EQ(frame(c.in), c.out) << c.in;
}

TEST(MidiStream, KeepsUnfinishedMessagesBetweenCalls) {
    MidiStream stream;
    // All four steps share the stream. The 3C left over in the second call is already the start of
    // a running-status note, which the 00 in the third completes. An empty piece inside a SysEx
    // changes nothing.
    EXPECT_EQ(frame(stream, {bytes("90"), bytes("3C")}), Messages{});
    EXPECT_EQ(frame(stream, {bytes("40 3C")}), Messages{"90 3C 40"});
    EXPECT_EQ(frame(stream, {bytes("00")}), Messages{"90 3C 00"});
    EXPECT_EQ(frame(stream, {bytes("F0 01"), bytes("02"), {}, bytes("F7")}), Messages{"F0 01 02 F7"});
}

TEST(MidiStream, CapsSysexAtSixtyFiveThousandDataBytes) {
    std::vector<uint8_t> in{0xF0};
    // The mask keeps the values below 0x80; a higher one would be a status byte and end the SysEx.
    for (int k = 0; k < 70000; ++k) in.push_back(static_cast<uint8_t>(k & 0x7F));
    in.push_back(0xF7);
    in.insert(in.end(), {0x90, 0x3C, 0x40});

    MidiStream stream;
    std::vector<std::vector<uint8_t>> out;
    stream.feed(in.data(), in.size(), [&](const uint8_t* p, size_t n) { out.emplace_back(p, p + n); });
    ASSERT_EQ(out.size(), 2u);
    // F0, 65535 data bytes and F7 make 65537. The other 4465 data bytes are dropped, yet the
    // stream still follows the SysEx to its end and reads the note after it.
    ASSERT_EQ(out[0].size(), 65537u);
    EXPECT_TRUE(std::equal(out[0].begin(), out[0].end() - 1, in.begin()));
    EXPECT_EQ(out[0].back(), 0xF7);
    EXPECT_EQ(hex(out[1]), "90 3C 40");

    // An over-long SysEx cut off by a status byte is capped the same way.
    in.resize(70001);
    // The resize left F0 and the 70000 data bytes, without F7. The 80 has to end the SysEx and
    // also begin the next message.
    in.push_back(0x80);
    in.insert(in.end(), {0x3C, 0x00});
    out.clear();
    stream.feed(in.data(), in.size(), [&](const uint8_t* p, size_t n) { out.emplace_back(p, p + n); });
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 65537u);
    EXPECT_EQ(hex(out[1]), "80 3C 00");
}

TEST(MidiStream, DataBytesFollowTheStatusTable) {
    struct Case {
        uint8_t status;
        int32_t need;
    } cases[] = {{0x80, 2}, {0x9F, 2}, {0xA0, 2}, {0xB5, 2}, {0xC0, 1}, {0xDF, 1}, {0xE0, 2}, {0xEF, 2}, {0xF0, -1},
                 {0xF1, 1}, {0xF2, 2}, {0xF3, 1}, {0xF4, 0}, {0xF6, 0}, {0xF7, 0}, {0xF8, 0}, {0xFF, 0}};
    // -1 marks the SysEx start, whose length is open. The cast makes a failure print the status as
    // a number, not as a character.
    for (const Case& c : cases) EXPECT_EQ(MidiStream::dataBytes(c.status), c.need) << int(c.status);
}
