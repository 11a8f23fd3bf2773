/*
 * Checks the session packets of AppleMIDI in both directions: build() turns a Packet into bytes
 * and parse() fills a Packet from a datagram. Expected bytes are written out by hand, so a mistake
 * made alike in both functions would still show. The parse tests go through parseExact() and cover
 * names, optional tails and the exact length below which each command is refused.
 */
#include "midi/AppleMidi.h"

#include "support/Hex.h"

#include <gtest/gtest.h>

#include <memory>

using orvane::test::bytes;
using orvane::test::hex;
namespace apple = orvane::apple;
using apple::Cmd;

namespace {

using Bytes = std::vector<uint8_t>;

// Parses from a heap buffer of exactly the datagram's size, so that ASan
// catches any read past its end.
bool parseExact(const Bytes& data, apple::Packet& p) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size() ? data.size() : 1]);
    std::copy(data.begin(), data.end(), exact.get());
    return apple::parse(exact.get(), data.size(), p);
}

// A header of 16 bytes with no name: signature and command, version, token and ssrc take 4 bytes
// each. In this notation quoted letters stand for their character codes, and a # starts a remark
// that runs to the line break.
const char* kInHead = "FF FF 'IN' | 00000002 | 0A0B0C0D # token\n 11223344 # ssrc\n";

} // namespace

TEST(AppleMidiPackets, EachCommandIsBuiltByteForByteInNetworkOrder) {
    apple::Packet p;
    p.cmd = Cmd::IN;
    p.token = 0x0A0B0C0D;
    p.ssrc = 0x11223344;
    p.name = "A";
    // The letters are given as hex once, 49 4E for IN, so this line does not depend on the quoted
    // form. A NUL follows the name.
    EXPECT_EQ(hex(apple::build(p)), hex(bytes("FF FF 49 4E | 00 00 00 02 | 0A0B0C0D | 11223344 | 41 00")));
    p.cmd = Cmd::OK;
    EXPECT_EQ(apple::build(p), bytes("FF FF 'OK' 00000002 0A0B0C0D 11223344 'A' 00"));
    // The name is still set from above, so its absence from the bytes shows that build() leaves it
    // out for these commands.
    p.cmd = Cmd::NO; // no name on NO and BY
    EXPECT_EQ(apple::build(p), bytes("FF FF 'NO' 00000002 0A0B0C0D 11223344"));
    p.cmd = Cmd::BY;
    EXPECT_EQ(apple::build(p), bytes("FF FF 'BY' 00000002 0A0B0C0D 11223344"));

    // Every byte of the three times is different, so a swapped half or a wrong byte order cannot
    // go unnoticed. Three zero bytes follow the count.
    apple::Packet ck;
    ck.cmd = Cmd::CK;
    ck.ssrc = 0x11223344;
    ck.count = 1;
    ck.t1 = 0x0102030405060708;
    ck.t2 = 0x1112131415161718;
    ck.t3 = 0xF1F2F3F4F5F6F7F8;
    EXPECT_EQ(apple::build(ck), bytes("FF FF 'CK' 11223344 | 01 000000 | 0102030405060708 | 1112131415161718"
                                      " | F1F2F3F4F5F6F7F8"));
    apple::Packet rs;
    rs.cmd = Cmd::RS;
    rs.ssrc = 0x11223344;
    rs.seq = 0xABCD;
    EXPECT_EQ(apple::build(rs), bytes("FF FF 'RS' 11223344 ABCD 0000"));
    // The sequence number is still set, but RL ends after the ssrc, at 8 bytes.
    rs.cmd = Cmd::RL;
    EXPECT_EQ(apple::build(rs), bytes("FF FF 'RL' 11223344"));
}

// The version is not set on the way in, so the 2 that comes back is the one build() writes for a
// fresh packet. The name holds a two-byte character, which must pass unchanged.
TEST(AppleMidiPackets, ParseWhatBuildWrites) {
    apple::Packet in;
    in.cmd = Cmd::OK;
    in.token = 7;
    in.ssrc = 8;
    in.name = "Studio \xC3\xA9";
    apple::Packet p;
    ASSERT_TRUE(parseExact(apple::build(in), p));
    EXPECT_EQ(p.cmd, Cmd::OK);
    EXPECT_EQ(p.version, 2u);
    EXPECT_EQ(p.token, 7u);
    EXPECT_EQ(p.ssrc, 8u);
    EXPECT_EQ(p.name, in.name);

    apple::Packet ck;
    ck.cmd = Cmd::CK;
    ck.ssrc = 9;
    ck.count = 1;
    ck.t1 = 1000;
    // All bits set would show a time cut to 32 bits.
    ck.t2 = 0xFFFFFFFFFFFFFFFF;
    ck.t3 = 1200;
    Bytes wire = apple::build(ck);
    // 4 bytes of signature and command, 4 of ssrc, 4 of count and padding, and three times of 8
    // make 36. One byte less must be refused.
    ASSERT_EQ(wire.size(), 36u);
    ASSERT_TRUE(parseExact(wire, p));
    EXPECT_EQ(p.cmd, Cmd::CK);
    EXPECT_EQ(p.ssrc, 9u);
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.t1, 1000u);
    EXPECT_EQ(p.t2, 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(p.t3, 1200u);
    wire.pop_back();
    EXPECT_FALSE(parseExact(wire, p)) << "35-byte CK";
}

TEST(AppleMidiPackets, TakeTheNameUpToNulOrEndCutAndCleaned) {
    struct Case {
        const char* what;
        Bytes data;
        std::string name;
    };
    Bytes head = bytes(kInHead);
    auto with = [&](const Bytes& tail) {
        Bytes d = head;
        d.insert(d.end(), tail.begin(), tail.end());
        return d;
    };
    Bytes long300(300, 'x');
    // Index 255 is the 256th byte, the last one kept, so the y must appear in the result and the z
    // must not.
    long300[255] = 'y';
    long300[256] = 'z';
    // The cut leaves E2 alone at the end. Cleaning follows the cut and turns it into the
    // three-byte replacement character, so the resulting name is 258 bytes long.
    Bytes cutInside(255, 'a');
    cutInside.insert(cutInside.end(), {0xE2, 0x82, 0xAC}); // the euro sign straddles byte 256
    const Case cases[] = {
        {"no name at 16 bytes", head, ""},
        {"name with its NUL", with(bytes("'Studio' 00")), "Studio"},
        {"name running to the end", with(bytes("'Studio'")), "Studio"},
        {"bytes after the NUL ignored", with(bytes("'Ab' 00 'cd'")), "Ab"},
        {"invalid byte replaced", with(bytes("'a' FF 'b' 00")),
         "a\xEF\xBF\xBD"
         "b"},
        {"300 bytes cut to 256", with(long300), std::string(255, 'x') + "y"},
        {"character cut at 256 bytes", with(cutInside), std::string(255, 'a') + "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        apple::Packet p;
        ASSERT_TRUE(parseExact(c.data, p)) << c.what;
        EXPECT_EQ(p.cmd, Cmd::IN) << c.what;
        EXPECT_EQ(p.token, 0x0A0B0C0Du) << c.what;
        EXPECT_EQ(p.ssrc, 0x11223344u) << c.what;
        EXPECT_EQ(p.name, c.name) << c.what;
    }
    // BY from other implementations may carry a name: it is read like any other.
    apple::Packet p;
    ASSERT_TRUE(parseExact(bytes("FF FF 'BY' 00000002 00000001 00000002 'Peer'"), p));
    EXPECT_EQ(p.name, "Peer");
}

// build() ends RS with two zero bytes, but parse() must also take the 10 bytes without them.
TEST(AppleMidiPackets, ShortOptionalTailsAreAccepted) {
    apple::Packet p;
    ASSERT_TRUE(parseExact(bytes("FF FF 'RS' 11223344 ABCD"), p));
    EXPECT_EQ(p.cmd, Cmd::RS);
    EXPECT_EQ(p.ssrc, 0x11223344u);
    EXPECT_EQ(p.seq, 0xABCD);
    ASSERT_TRUE(parseExact(bytes("FF FF 'RL' 11223344"), p));
    EXPECT_EQ(p.cmd, Cmd::RL);
    EXPECT_EQ(p.ssrc, 0x11223344u);
}

TEST(AppleMidiPackets, RefuseShortUnknownAndUnsignedDatagrams) {
    // The short packets each lack one byte of the least their command needs: 16 for IN and NO, 36
    // for CK, 10 for RS and 8 for RL. The RTP packet starts with 80 61 and so fails on the
    // signature.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"signature only", bytes("FF FF 49")},
        {"IN of 15 bytes", bytes("FF FF 'IN' 00000002 0A0B0C0D 112233")},
        {"NO of 15 bytes", bytes("FF FF 'NO' 00000002 0A0B0C0D 112233")},
        {"CK of 35 bytes", bytes("FF FF 'CK' 11223344 00 000000 0000000000000001 0000000000000002 00000000000000")},
        {"RS of 9 bytes", bytes("FF FF 'RS' 11223344 AB")},
        {"RL of 7 bytes", bytes("FF FF 'RL' 112233")},
        {"unknown letters", bytes("FF FF 'XX' 00000002 0A0B0C0D 11223344")},
        {"wrong signature", bytes("FE FF 'IN' 00000002 0A0B0C0D 11223344")},
        {"RTP packet", bytes("80 61 0001 00000064 11223344 03 90 3C 64")},
    };
    for (const auto& [what, data] : cases) {
        apple::Packet p;
        // A name left from an earlier packet must not survive a refusal, since callers may use one
        // Packet again and again.
        p.name = "old";
        EXPECT_FALSE(parseExact(data, p)) << what;
        EXPECT_EQ(p.name, "") << what << ": the packet is reset first";
    }
}
