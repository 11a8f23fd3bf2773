// Extension packets between Orvanes: the bytes each builder writes and what
// each parser refuses.
#include "engine/Extension.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::bytes;
using Bytes = std::vector<uint8_t>;

TEST(Extension, builders_write_the_fixed_layouts) {
    EXPECT_EQ(orvanePacket('H', 0x01020304, 1),
              bytes("FF FF 'JH' 01 02 03 04 # token\n 00 02 # version\n 00 01 # flags"));
    EXPECT_EQ(orvanePacket('K', 0x01020304, 1), bytes("FF FF 'JK' 01 02 03 04"));
    EXPECT_EQ(movedPacket(5, 5008, 5009), bytes("FF FF 'JM' 00 00 00 05 13 90 13 91"));
    EXPECT_EQ(endPacket(5, {0x0A0B0C0D, 1, "bye"}), bytes("FF FF 'JX' 00 00 00 05 0A 0B 0C 0D 01 'bye'"));
    const auto info = orvaneInfoPacket(5, std::string(1500, 'i'));
    EXPECT_EQ(info.size(), 1208u);
    EXPECT_EQ(endPacket(5, {1, 1, std::string(400, 'r')}).size(), 13u + 300u);
}

TEST(Extension, only_the_fourteen_kinds_with_a_whole_header_are_extension_packets) {
    EXPECT_TRUE(isExtension(bytes("FF FF 'JK' 00 00 00 01").data(), 8));
    EXPECT_FALSE(isExtension(bytes("FF FF 'JK' 00 00 00").data(), 7));
    EXPECT_FALSE(isExtension(bytes("FF FF 'JO' 00 00 00 01").data(), 8)); // sound
    EXPECT_FALSE(isExtension(bytes("FF FF 'JR' 00 00 00 01").data(), 8)); // lane data
    EXPECT_FALSE(isExtension(bytes("FF FF 'IN' 00 00 00 02").data(), 8)); // AppleMIDI
    EXPECT_FALSE(isExtension(bytes("FF FF 'J' 00 00 00 00 01").data(), 8));
}

TEST(Extension, parsers_refuse_packets_too_short_for_their_kind) {
    EndNotice end;
    EXPECT_FALSE(parseEnd(bytes("FF FF 'JX' 00 00 00 05 0A 0B 0C 0D").data(), 12, end));
    uint16_t c = 0, d = 0;
    EXPECT_FALSE(parseMoved(bytes("FF FF 'JM' 00 00 00 05 13 90 13").data(), 11, c, d));
    std::vector<PathEntry> paths;
    const auto twoOfThree = bytes("FF FF 'JD' 00 00 00 05 03 7F 00 00 01 13 90 13 91 7F 00 00 02 13 90 13 91");
    EXPECT_FALSE(parsePaths(twoOfThree.data(), twoOfThree.size(), paths));
    const auto nine = bytes("FF FF 'JD' 00 00 00 05 09");
    EXPECT_FALSE(parsePaths(nine.data(), nine.size(), paths));
    const auto built = pathsPacket(5, {{0x0100007F, 5008, 5009}});
    ASSERT_TRUE(parsePaths(built.data(), built.size(), paths));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].ip, 0x0100007Fu);
    EXPECT_EQ(built[9], 0x7F); // first octet first
    Select select;
    const auto shortName = bytes("FF FF 'JS' 00 00 00 05 00 00 00 01 01 'i' 05 'Key'");
    EXPECT_FALSE(parseSelect(shortName.data(), shortName.size(), select));
    Chunk chunk;
    EXPECT_FALSE(parseChunk(bytes("FF FF 'JW' 00 00 00 05 00 00 00 01 00 00 00").data(), 15, chunk));
}

TEST(Extension, device_lists_keep_whole_entries_only) {
    const auto payload = deviceListPayload(true, {{true, 'o', "Keys"}, {false, 'b', "Synth"}});
    auto packet = requestPacket('L', 5, 42, payload);
    DeviceList list;
    ASSERT_TRUE(parseDeviceList(packet.data(), packet.size(), list));
    EXPECT_EQ(list.id, 42u);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_TRUE(list.entries[0].input);
    EXPECT_EQ(deviceStateText(list.entries[1].state), "busy");
    packet.pop_back(); // the last name now runs past the end
    ASSERT_TRUE(parseDeviceList(packet.data(), packet.size(), list));
    EXPECT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(deviceListPayload(false, {{true, 'o', "Keys"}}), (Bytes{0, 0}));
    EXPECT_TRUE(selectPayload({0, true, true, std::string(201, 'n')}).empty());
    EXPECT_EQ(selectPayload({0, true, true, std::string(200, 'n')}).size(), 203u);
}

TEST(Extension, answers_are_cut_into_chunks_of_1100_bytes) {
    struct Case {
        size_t length;
        size_t chunks;
    };
    for (const Case c : {Case{0, 1}, Case{1100, 1}, Case{1101, 2}, Case{2'200'000, 2000}, Case{2'200'001, 0}}) {
        SCOPED_TRACE(c.length);
        const auto chunks = answerChunks(5, 9, std::string(c.length, 'a'));
        ASSERT_EQ(chunks.size(), c.chunks);
        if (c.chunks == 0) continue;
        Chunk last;
        ASSERT_TRUE(parseChunk(chunks.back().data(), chunks.back().size(), last));
        EXPECT_EQ(last.index, c.chunks - 1);
        EXPECT_EQ(last.count, c.chunks);
        EXPECT_EQ(last.bytes.size(), c.length - (c.chunks - 1) * 1100);
    }
}

} // namespace
} // namespace orvane
