// Art-Net and sACN packets of the lighting deck, byte for byte.
#include "devices/ArtNet.h"
#include "devices/Sacn.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::bytes;
using test::hex;

// Limits n to the packet's size, so a packet that is too short fails the comparison instead of
// being read past its end.
std::vector<uint8_t> head(const std::vector<uint8_t>& packet, size_t n) {
    return {packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(std::min(n, packet.size()))};
}

TEST(ArtNet, ArtDmxCarriesTheHeaderSequenceAndPortAddress) {
    uint8_t levels[512] = {};
    levels[0] = 0xFF;
    levels[511] = 0x80;
    // The header takes 18 bytes and the levels 512, which makes 530. Byte order differs by field:
    // port address 300 is 012C hex and goes out low byte first as 2C 01, while the length 512 goes
    // high byte first as 02 00.
    const std::vector<uint8_t> packet = artnet::dmx(7, 300, levels);
    ASSERT_EQ(packet.size(), 530u);
    EXPECT_EQ(hex(head(packet, 19)), hex(bytes("'Art-Net' 00 | 00 50 | 00 0E | 07 | 00 | 2C 01 | 02 00 | FF")));
    EXPECT_EQ(packet[529], 0x80);
    // Bit 15 is not part of a Port-Address.
    EXPECT_EQ(hex(head(artnet::dmx(1, 0xFFFF, levels), 16)), hex(bytes("'Art-Net' 00 00 50 00 0E 01 00 FF 7F")));
}

TEST(ArtNet, ArtPollAsksForRepliesOnChange) {
    EXPECT_EQ(hex(artnet::poll()), hex(bytes("'Art-Net' 00 | 00 20 | 00 0E | 02 | 00")));
}

// Lays the fields out at fixed offsets: address at 10, short name at 26, long name at 44. Each
// resize pads with zeros or cuts a name that is too long, and the last one also sets where the
// datagram ends.
std::vector<uint8_t> wireReply(uint32_t ip, const std::string& shortName, const std::string& longName, size_t size) {
    std::vector<uint8_t> out = bytes("'Art-Net' 00 00 21");
    out.push_back(static_cast<uint8_t>(ip >> 24));
    out.push_back(static_cast<uint8_t>(ip >> 16));
    out.push_back(static_cast<uint8_t>(ip >> 8));
    out.push_back(static_cast<uint8_t>(ip));
    out.resize(26, 0);
    out.insert(out.end(), shortName.begin(), shortName.end());
    out.resize(44, 0);
    out.insert(out.end(), longName.begin(), longName.end());
    out.resize(size, 0);
    return out;
}

TEST(ArtNet, PollRepliesAreReadOnlyWhenWholeAndTheirNamesKeepPrintableText) {
    artnet::Node node;
    // The control byte 01 must vanish from the name. The literal is split because "\x01A" would be
    // read as a single hex escape.
    const auto good = wireReply(0xC6120002,
                                std::string("Node\x01"
                                            "A"),
                                "OLA - ArtNet node", 239);
    ASSERT_TRUE(artnet::readPollReply(good.data(), good.size(), node));
    EXPECT_EQ(node.ip, 0xC6120002u);
    EXPECT_EQ(node.shortName, "NodeA");
    EXPECT_EQ(node.longName, "OLA - ArtNet node");

    const struct {
        const char* why;
        std::vector<uint8_t> datagram;
    } kRefused[] = {
        {"107 bytes", wireReply(1, "a", "b", 107)},
        {"ArtDmx",
         [] {
             uint8_t levels[512] = {};
             return artnet::dmx(1, 0, levels);
         }()},
        {"other id",
         [] {
             auto forged = wireReply(1, "a", "b", 200);
             forged[6] = 'x';
             return forged;
         }()},
    };
    // 107 bytes is one short of the end of the long name, 44 + 64 = 108. The other two are long
    // enough and fail on their operation code or identifier.
    for (const auto& c : kRefused) {
        const std::vector<uint8_t>& datagram = c.datagram;
        EXPECT_FALSE(artnet::readPollReply(datagram.data(), datagram.size(), node)) << c.why;
    }
    // A short name that fills its whole field stops at the field's end.
    const auto full = wireReply(2, std::string(18, 'S'), std::string(64, 'L'), 108);
    // Neither name has a closing zero, so a reader that looked for one would run from the S bytes
    // into the L bytes.
    ASSERT_TRUE(artnet::readPollReply(full.data(), full.size(), node));
    EXPECT_EQ(node.shortName, std::string(18, 'S'));
    EXPECT_EQ(node.longName, std::string(64, 'L'));
}

TEST(Sacn, DataPacketCarriesTheLayersLengthsNameAndUniverse) {
    uint8_t cid[16];
    for (int i = 0; i < 16; ++i) cid[i] = static_cast<uint8_t>(0xA0 + i);
    uint8_t levels[512] = {};
    levels[0] = 0x11;
    levels[511] = 0x22;
    // Each layer's length counts from its own first byte to the packet's end, below a flag digit
    // of 7: 638 - 16 = 622 is 26E hex, 638 - 38 = 600 is 258 and 638 - 115 = 523 is 20B. The 02 01
    // near the end is 513, the start code plus 512 levels.
    const std::vector<uint8_t> packet = sacn::data(cid, "Orvane \xC2\xB7 Deck", 9, 0x0102, levels);
    ASSERT_EQ(packet.size(), 638u);
    const std::vector<uint8_t> expected = bytes(R"(
        00 10 | 00 00 | 'ASC-E1.17' 00 00 00     # preamble, post-amble, packet identifier
        72 6E | 00 00 00 04                      # root layer: flags and length, vector
        A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF
        72 58 | 00 00 00 02                      # framing layer
        'Orvane ' C2 B7 ' Deck')");
    EXPECT_EQ(hex(head(packet, expected.size())), hex(expected));
    // The name's 14 bytes, then zeros to the end of its field.
    EXPECT_EQ(hex(std::vector<uint8_t>(packet.begin() + 58, packet.begin() + 108)), hex(std::vector<uint8_t>(50, 0)));
    EXPECT_EQ(hex(std::vector<uint8_t>(packet.begin() + 108, packet.begin() + 127)),
              hex(bytes("64 | 00 00 | 09 | 00 | 01 02 | 72 0B | 02 | A1 | 00 00 | 00 01 | 02 01 | 00 | 11")));
    // The levels begin at 126, after the start code, so the last is at 126 + 511 = 637.
    EXPECT_EQ(packet[637], 0x22);
}

// The field has 64 bytes and its last must stay zero, leaving 63 for text. 62 letters and two more
// bytes would need 64, so the cut falls at 62 and two zeros follow; plain ASCII fills all 63.
TEST(Sacn, SourceNameIsCutAtAWholeCharacterLeavingAZeroAtTheEnd) {
    uint8_t cid[16] = {};
    uint8_t levels[512] = {};
    // 62 ASCII bytes and a two-byte character: the character does not fit.
    const std::string name = std::string(62, 'n') + "\xC2\xB7" + "tail";
    const std::vector<uint8_t> packet = sacn::data(cid, name, 0, 1, levels);
    EXPECT_EQ(std::string(packet.begin() + 44, packet.begin() + 108), std::string(62, 'n') + std::string(2, '\0'));
    const std::vector<uint8_t> plain = sacn::data(cid, std::string(70, 'x'), 0, 1, levels);
    EXPECT_EQ(std::string(plain.begin() + 44, plain.begin() + 108), std::string(63, 'x') + std::string(1, '\0'));
}

// The universe forms the low 16 bits below 239.255, high byte first: 63999 is F9FF hex, which
// gives 239.255.249.255.
TEST(Sacn, EachUniverseHasItsMulticastGroup) {
    EXPECT_EQ(sacn::multicastGroup(1), 0xEFFF0001u);
    EXPECT_EQ(sacn::multicastGroup(0x1234), 0xEFFF1234u);
    EXPECT_EQ(sacn::multicastGroup(63999), 0xEFFFF9FFu);
}

} // namespace
} // namespace orvane
