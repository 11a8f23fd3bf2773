// Extension packets between Orvanes: the bytes each builder writes and what
// each parser refuses.
#include "engine/Extension.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::bytes;
using Bytes = std::vector<uint8_t>;

// Numbers go out big-endian, behind a shared 8-byte head: FF FF, 'J', the kind letter and a 32-bit
// token. 'H' adds a version and the flags, while 'K' is given the same arguments and ends at the
// head. Port 5008 is 0x1390, hence 13 90.
TEST(Extension, BuildersWriteTheFixedLayouts) {
    EXPECT_EQ(orvanePacket('H', 0x01020304, 1),
              bytes("FF FF 'JH' 01 02 03 04 # token\n 00 02 # version\n 00 01 # flags"));
    EXPECT_EQ(orvanePacket('K', 0x01020304, 1), bytes("FF FF 'JK' 01 02 03 04"));
    EXPECT_EQ(movedPacket(5, 5008, 5009), bytes("FF FF 'JM' 00 00 00 05 13 90 13 91"));
    EXPECT_EQ(endPacket(5, {0x0A0B0C0D, 1, "bye"}), bytes("FF FF 'JX' 00 00 00 05 0A 0B 0C 0D 01 'bye'"));
    // Overlong text is cut rather than refused: 1500 characters shrink to 1200 behind the 8-byte
    // head, and a 400-character reason to 300 behind the 13 bytes of head, second token and single
    // byte.
    const auto info = orvaneInfoPacket(5, std::string(1500, 'i'));
    EXPECT_EQ(info.size(), 1208u);
    EXPECT_EQ(endPacket(5, {1, 1, std::string(400, 'r')}).size(), 13u + 300u);
}

TEST(Extension, OnlyTheFourteenKindsWithAWholeHeaderAreExtensionPackets) {
    EXPECT_TRUE(isExtension(bytes("FF FF 'JK' 00 00 00 01").data(), 8));
    // Seven bytes hold the kind but only three of the token's four, so the length has to be
    // checked along with the letters.
    EXPECT_FALSE(isExtension(bytes("FF FF 'JK' 00 00 00").data(), 7));
    EXPECT_FALSE(isExtension(bytes("FF FF 'JO' 00 00 00 01").data(), 8)); // sound
    EXPECT_FALSE(isExtension(bytes("FF FF 'JR' 00 00 00 01").data(), 8)); // lane data
    EXPECT_FALSE(isExtension(bytes("FF FF 'IN' 00 00 00 02").data(), 8)); // AppleMIDI
    // The kind byte here is 0. The kinds are kept in a zero-terminated string, where a plain
    // strchr for 0 would match the terminator and accept this packet.
    EXPECT_FALSE(isExtension(bytes("FF FF 'J' 00 00 00 00 01").data(), 8));
}

TEST(Extension, ParsersRefusePacketsTooShortForTheirKind) {
    EndNotice end;
    EXPECT_FALSE(parseEnd(bytes("FF FF 'JX' 00 00 00 05 0A 0B 0C 0D").data(), 12, end));
    uint16_t c = 0, d = 0;
    EXPECT_FALSE(parseMoved(bytes("FF FF 'JM' 00 00 00 05 13 90 13").data(), 11, c, d));
    std::vector<PathEntry> paths;
    // The count says 3 but only two 8-byte entries (address and two ports) follow. A path list is
    // taken whole or refused, unlike a device list, which keeps the entries before the cut.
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
    // The name's length byte says 5 and three characters follow. Accepting the shorter name could
    // select a different device, so the whole packet is refused.
    const auto shortName = bytes("FF FF 'JS' 00 00 00 05 00 00 00 01 01 'i' 05 'Key'");
    EXPECT_FALSE(parseSelect(shortName.data(), shortName.size(), select));
    Chunk chunk;
    EXPECT_FALSE(parseChunk(bytes("FF FF 'JW' 00 00 00 05 00 00 00 01 00 00 00").data(), 15, chunk));
}

TEST(Extension, DeviceListsKeepWholeEntriesOnly) {
    // The payload is an allow byte and a count, then per device a direction letter, a state
    // letter, a name length and the name. requestPacket puts the head and the request id, here 42,
    // in front of it.
    const auto payload = deviceListPayload(true, {{true, 'o', "Keys"}, {false, 'b', "Synth"}});
    auto packet = requestPacket('L', 5, 42, payload);
    DeviceList list;
    ASSERT_TRUE(parseDeviceList(packet.data(), packet.size(), list));
    EXPECT_EQ(list.id, 42u);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_TRUE(list.entries[0].input);
    EXPECT_EQ(deviceStateText(list.entries[1].state), "busy");
    packet.pop_back(); // the last name now runs past the end
    // The count byte still says 2, so the parser must go by the bytes left. Parsing into the same
    // list again also shows that old entries are replaced: adding to them would give 3.
    ASSERT_TRUE(parseDeviceList(packet.data(), packet.size(), list));
    EXPECT_EQ(list.entries.size(), 1u);
    // When devices are not allowed, the list goes out empty, so no device name is disclosed to the
    // peer.
    EXPECT_EQ(deviceListPayload(false, {{true, 'o', "Keys"}}), (Bytes{0, 0}));
    // A name over 200 characters gives an empty payload instead of a cut name. At exactly 200 the
    // size is 203: on byte, direction, length and name.
    EXPECT_TRUE(selectPayload({0, true, true, std::string(201, 'n')}).empty());
    EXPECT_EQ(selectPayload({0, true, true, std::string(200, 'n')}).size(), 203u);
}

// What a parser took from a device or remote-call packet, in one line;
// "refused" when it would not read it.
std::string parsed(const Bytes& packet) {
    const uint8_t* p = packet.data();
    const size_t n = packet.size();
    std::string out;
    // The kind letter is byte 3. at() throws on a packet shorter than four bytes instead of
    // reading past its end.
    switch (packet.at(3)) {
    case 'L': {
        DeviceList list;
        if (!parseDeviceList(p, n, list)) return "refused";
        out = std::string("allow ") + (list.allow ? "1" : "0");
        for (const auto& e : list.entries) out += std::string(" | ") + (e.input ? "i " : "o ") + e.state + " " + e.name;
        return out;
    }
    case 'S': {
        Select select;
        if (!parseSelect(p, n, select)) return "refused";
        return std::string(select.on ? "on " : "off ") + (select.input ? "in " : "out ") + select.name;
    }
    case 'P': {
        SelectAnswer answer;
        if (!parseSelectAnswer(p, n, answer)) return "refused";
        // A readable answer that says no becomes "refused with " and its reason, which keeps it
        // apart from the bare "refused" of a packet that could not be read.
        return std::string(answer.accepted ? "accepted" : "refused with ") + answer.reason;
    }
    case 'V': {
        uint32_t id = 0;
        std::string text;
        if (!parseRemoteCall(p, n, id, text)) return "refused";
        return "call " + std::to_string(id) + " '" + text + "'";
    }
    default:
        return "?";
    }
}

TEST(Extension, DeviceAndRemoteCallPacketsReadFlagsAsNotZeroAndNeverPastTheEnd) {
    // Each kind treats a length that runs past the end in its own way: L drops that entry and
    // keeps the earlier ones, S refuses the packet, and P keeps what is there, so a reason length
    // of C8 (200) with three bytes behind it reads "No.". The shortest readable packets are 14
    // bytes for L and P, 15 for S and 12 for V.
    const struct {
        const char* what;
        const char* datagram;
        const char* want;
    } cases[] = {
        {"L of 13 bytes", "FF FF 'JL' 00 00 00 05 00 00 00 01 01", "refused"},
        {"L allow 2 counts as allowed", "FF FF 'JL' 00 00 00 05 00 00 00 01 02 01 'io' 04 'Keys'",
         "allow 1 | i o Keys"},
        {"L count 0 with entry bytes after it", "FF FF 'JL' 00 00 00 05 00 00 00 01 01 00 'io' 04 'Keys'", "allow 1"},
        {"L count 2 with only one entry", "FF FF 'JL' 00 00 00 05 00 00 00 01 01 02 'io' 04 'Keys'",
         "allow 1 | i o Keys"},
        {"L second entry header cut after 2 bytes", "FF FF 'JL' 00 00 00 05 00 00 00 01 01 02 'io' 04 'Keys' 'ob'",
         "allow 1 | i o Keys"},
        {"L second name runs past the end", "FF FF 'JL' 00 00 00 05 00 00 00 01 01 02 'io' 04 'Keys' 'ob' 05 'Synt'",
         "allow 1 | i o Keys"},
        {"L first name runs past the end", "FF FF 'JL' 00 00 00 05 00 00 00 01 01 01 'io' FF 'Keys'", "allow 1"},
        {"L unknown direction is an output", "FF FF 'JL' 00 00 00 05 00 00 00 01 01 01 'xu' 01 'K'", "allow 1 | o u K"},
        {"S of 14 bytes", "FF FF 'JS' 00 00 00 05 00 00 00 02 01 'i'", "refused"},
        {"S name runs past the end", "FF FF 'JS' 00 00 00 05 00 00 00 02 01 'i' 05 'Keys'", "refused"},
        {"S on 2 counts as on", "FF FF 'JS' 00 00 00 05 00 00 00 02 02 'i' 04 'Keys'", "on in Keys"},
        {"S on FF counts as on", "FF FF 'JS' 00 00 00 05 00 00 00 02 FF 'o' 04 'Keys'", "on out Keys"},
        {"S on 0, unknown direction is an output", "FF FF 'JS' 00 00 00 05 00 00 00 02 00 'x' 04 'Keys'",
         "off out Keys"},
        {"S bytes after the name are not part of it", "FF FF 'JS' 00 00 00 05 00 00 00 02 01 'i' 03 'Keys'",
         "on in Key"},
        {"P of 13 bytes", "FF FF 'JP' 00 00 00 05 00 00 00 03 01", "refused"},
        {"P accepted 2 counts as accepted", "FF FF 'JP' 00 00 00 05 00 00 00 03 02 00", "accepted"},
        {"P reason stops at the datagram's end", "FF FF 'JP' 00 00 00 05 00 00 00 03 00 C8 'No.'", "refused with No."},
        {"P reason stops at its length", "FF FF 'JP' 00 00 00 05 00 00 00 03 00 02 'No.'", "refused with No"},
        {"V of 11 bytes", "FF FF 'JV' 00 00 00 05 00 00 00", "refused"},
        {"V of 12 bytes has an empty text", "FF FF 'JV' 00 00 00 05 00 00 00 04", "call 4 ''"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(bytes(c.datagram)), c.want) << c.what;
}

TEST(Extension, ADeviceListLeavesOutNamesOver120BytesAndStopsBefore1100Bytes) {
    // The 121-byte name is skipped without ending the list, and the count covers only what was
    // written, so it is 1. A state of 0 goes out as the letter 'c'.
    const auto payload = deviceListPayload(true, {{true, 'o', std::string(121, 'n')}, {false, 0, "Synth"}});
    EXPECT_EQ(payload, bytes("01 01 'oc' 05 'Synth'")) << "a cut name would name no device";
    // After eight 120-byte entries the payload holds 986 bytes; 986 + 120 is over 1100.
    const std::vector<DeviceEntry> many(10, DeviceEntry{true, 'o', std::string(120, 'n')});
    const auto full = deviceListPayload(true, many);
    // Byte 1 is the count and has to match the eight entries written, not the ten given. Each
    // takes 3 bytes plus its 120-byte name.
    EXPECT_EQ(full[1], 8);
    EXPECT_EQ(full.size(), 2u + 8 * 123u);
}

TEST(Extension, AnswersAreCutIntoChunksOf1100Bytes) {
    struct Case {
        size_t length;
        size_t chunks;
    };
    // The cases sit on the edges: an empty answer still makes one chunk, so the asker gets a
    // reply, and 2000 chunks of 1100 bytes are the limit. One byte more would need chunk 2001, and
    // then nothing is built at all.
    for (const Case c : {Case{0, 1}, Case{1100, 1}, Case{1101, 2}, Case{2'200'000, 2000}, Case{2'200'001, 0}}) {
        SCOPED_TRACE(c.length);
        const auto chunks = answerChunks(5, 9, std::string(c.length, 'a'));
        ASSERT_EQ(chunks.size(), c.chunks);
        // With no chunks there is no last one, and back() on an empty vector is undefined.
        if (c.chunks == 0) continue;
        Chunk last;
        ASSERT_TRUE(parseChunk(chunks.back().data(), chunks.back().size(), last));
        EXPECT_EQ(last.index, c.chunks - 1);
        EXPECT_EQ(last.count, c.chunks);
        // The last chunk carries the remainder: for 1101 bytes that is 1101 - 1 * 1100 = 1.
        EXPECT_EQ(last.bytes.size(), c.length - (c.chunks - 1) * 1100);
    }
}

} // namespace
} // namespace orvane
