/*
 * Exercises UMP stream messages, which are four words long, in both directions. Fixed builders are
 * compared with literal words, and text is split into as many messages as it needs, returned as
 * one flat list of words. The assembler takes that list back four words at a time, in order, and
 * reports when a text is complete.
 */
#include "transports/UmpStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane::ump;
using Words = std::vector<uint32_t>;

TEST(UmpStream, BuildersPutEachFieldInItsPlace) {
    // The literals show the layout. The first argument of config selects 0x005 or 0x006 in the
    // first word, and identity sends its two 16-bit values low byte first: 0x0201 and 0x0403
    // become 0x01020304.
    EXPECT_EQ(stream::discovery(0x1D, 1, 1), (stream::Message{0xF0000101, 0x1D, 0, 0}));
    EXPECT_EQ(stream::config(false, Protocol::midi2, false, false), (stream::Message{0xF0060200, 0, 0, 0}));
    EXPECT_EQ(stream::config(true, Protocol::midi1, true, true), (stream::Message{0xF0050103, 0, 0, 0}));
    EXPECT_EQ(stream::info(true, true, 1, true, 1, 1), (stream::Message{0xF0010101, 0x81000300, 0, 0}));
    EXPECT_EQ(stream::identity(0x123456, 0x0201, 0x0403, 0x01020304),
              (stream::Message{0xF0020000, 0x123456, 0x01020304, 0x01020304}));
    EXPECT_EQ(stream::blockInfo(0, 1, 3, 3, 0, 0, 1, 0, 0), (stream::Message{0xF0118033, 0x00010000, 0, 0}));
    EXPECT_EQ(stream::blockDiscovery(0xFF, 3), (stream::Message{0xF010FF03, 0, 0, 0}));
}

// A message holds 14 bytes of text, or 13 when a block number takes one of them. So 28 bytes fill
// exactly two messages with no empty end, and 29 need a third.
TEST(UmpStream, TextIsSplitIntoStartContinueAndEnd) {
    struct Case {
        size_t length;
        int block;
        std::vector<uint32_t> formats;
    };
    const Case cases[] = {
        {0, -1, {0}},        {14, -1, {0}}, {15, -1, {1, 3}}, {28, -1, {1, 3}},
        {29, -1, {1, 2, 3}}, {13, 0, {0}},  {14, 0, {1, 3}},
    };
    for (const auto& c : cases) {
        const std::string name(c.length, 'a');
        const Words words = stream::text(stream::endpointName, name, c.block);
        // Must stop on a mismatch, since the loop below indexes the words by message.
        ASSERT_EQ(words.size(), 4 * c.formats.size()) << c.length;
        // Bits 26 and 27 tell a whole text (0) from a start (1), continue (2) and end (3).
        for (size_t i = 0; i < c.formats.size(); ++i) EXPECT_EQ(words[4 * i] >> 26 & 3, c.formats[i]) << c.length;
    }
    // An empty name still makes one message, filled with zeros.
    EXPECT_EQ(stream::text(stream::endpointName, "", -1), (Words{0xF0030000, 0, 0, 0}));
    EXPECT_EQ(stream::text(stream::endpointName, "ABCDEF", -1), (Words{0xF0034142, 0x43444546, 0, 0}));
    EXPECT_EQ(stream::text(stream::blockName, "ABCDE", 2), (Words{0xF0120241, 0x42434445, 0, 0}));
}

// One assembler serves the whole test, so a new text must replace the previous one. 42 bytes fill
// three messages, and only the third add returns true.
TEST(UmpStream, TheAssemblerJoinsPartsAndStopsAtZeroAnd98Bytes) {
    stream::TextAssembler a;
    const std::string name(42, 'n');
    const Words words = stream::text(stream::endpointName, name, -1);
    ASSERT_EQ(words.size(), 12u);
    EXPECT_FALSE(a.add(&words[0]));
    EXPECT_FALSE(a.add(&words[4]));
    EXPECT_TRUE(a.add(&words[8]));
    EXPECT_EQ(a.text, name);

    const Words five = stream::text(stream::productInstanceId, "Pedal", -1);
    EXPECT_TRUE(a.add(five.data()));
    EXPECT_EQ(a.text, "Pedal");

    // The block number in front of the characters must not end up in the text.
    const Words block = stream::text(stream::blockName, "Keys", 0);
    EXPECT_TRUE(a.add(block.data()));
    EXPECT_EQ(a.text, "Keys");

    // 112 bytes would fill eight messages; 98 is what seven can hold.
    const Words longName = stream::text(stream::endpointName, std::string(112, 'x'), -1);
    for (size_t i = 0; i < longName.size(); i += 4) a.add(&longName[i]);
    EXPECT_EQ(a.text, std::string(98, 'x'));

    // The cut never leaves half a character.
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "\xC3\xA9"; // é
    wide = "x" + wide;
    const Words wideWords = stream::text(stream::endpointName, wide, -1);
    for (size_t i = 0; i < wideWords.size(); i += 4) a.add(&wideWords[i]);
    EXPECT_EQ(a.text, wide.substr(0, 97));
}
