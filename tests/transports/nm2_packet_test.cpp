/*
 * Checks the packet layer on its own: bytes are parsed into commands, commands are appended behind
 * the signature, and builders are compared with words worked out by hand. Sizes count in 4-byte
 * words, and numbers are big-endian. Several tests go both ways, building a command and reading it
 * back, so writer and reader must agree on padding and limits.
 */
#include "transports/Nm2Packet.h"

#include "support/Hex.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace orvane::nm2;
using orvane::test::bytes;
using Words = std::vector<uint32_t>;

namespace {

std::vector<Command> parsed(const std::vector<uint8_t>& datagram, bool* ok = nullptr) {
    std::vector<Command> out;
    const bool good = parse(datagram.data(), datagram.size(), out);
    if (ok) *ok = good;
    return out;
}

} // namespace

TEST(Nm2Parse, ReadsCommandsAndDropsWhatIsCutShort) {
    struct Case {
        const char* what;
        const char* fixture;
        bool ok;
        std::vector<uint8_t> codes;
    };
    // The result tells only whether the signature matched; a cut command still gives true and is
    // just left out. The second header byte is the payload length in words: FF 05 claims 20 bytes
    // where 8 follow, so parsing stops there and the 83 behind it is never read as a command.
    const Case cases[] = {
        {"three bytes", "'MID'", false, {}},
        {"one letter differs", "'MIDX'", false, {}},
        {"the signature alone", "'MIDI'", true, {}},
        {"signature and three bytes", "'MIDI' 20 01 00", true, {}},
        {"one ping", "'MIDI' 20 01 00 00 | 00 00 00 07", true, {0x20}},
        {"payload cut short", "'MIDI' 20 01 00 00 | 00 00", true, {}},
        {"a good command before a cut one", "'MIDI' 82 00 00 00 | 20 01 00 00 | 00 00", true, {0x82}},
        {"a length byte past the end drops the rest",
         "'MIDI' 82 00 00 00 | FF 05 00 01 00 00 00 00 | 83 00 00 00",
         true,
         {0x82}},
        {"two commands", "'MIDI' F1 00 00 00 | 21 01 00 00 00 00 00 05", true, {0xF1, 0x21}},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const auto commands = parsed(bytes(c.fixture), &ok);
        EXPECT_EQ(ok, c.ok) << c.what;
        std::vector<uint8_t> codes;
        for (const auto& command : commands) codes.push_back(command.code);
        EXPECT_EQ(codes, c.codes) << c.what;
    }
    const auto ump = parsed(bytes("'MIDI' FF 02 12 34 | 20 90 3C 40 | 00 00 00 01"));
    ASSERT_EQ(ump.size(), 1u);
    EXPECT_EQ(ump[0].specific, 0x1234);
    EXPECT_EQ(ump[0].payload, (Words{0x20903C40, 1}));
}

TEST(Nm2Parse, AppendsToWhatTheCallerHolds) {
    // One command is already there, so a parse that cleared the vector would leave 1 and not 2.
    std::vector<Command> out(1);
    const auto d = bytes("'MIDI' 82 00 00 00");
    ASSERT_TRUE(parse(d.data(), d.size(), out));
    EXPECT_EQ(out.size(), 2u);
}

TEST(Nm2Append, WritesHeaderAndAtMost255Words) {
    std::vector<uint8_t> d;
    begin(d);
    append(d, makeUmp(0xBEEF, Words{0x20903C40}.data(), 1));
    EXPECT_EQ(d, bytes("'MIDI' FF 01 BE EF | 20 90 3C 40"));

    Words many(300);
    for (uint32_t i = 0; i < 300; ++i) many[i] = i;
    // The datagram still holds the first packet; the size below fits only if begin() discards it.
    begin(d);
    append(d, makeUmp(0, many.data(), many.size()));
    // The length is a single byte, so 300 words would wrap to 44. The payload is cut to 255
    // instead, and headerWord() must apply the same cut.
    ASSERT_EQ(d.size(), 4u + 4 + 4 * 255);
    EXPECT_EQ(d[5], 255);
    const auto back = parsed(d);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].payload, Words(many.begin(), many.begin() + 255));
    EXPECT_EQ(headerWord(makeUmp(7, many.data(), many.size())), 0xFFFF0007u);
}

TEST(Nm2Text, PacksWholeCharactersOnly) {
    EXPECT_EQ(textWords("\xC3\xA9\xC3\xA9", 3), (Words{0xC3A90000})) << "one whole é, not a half";
    EXPECT_EQ(textWords("ABCDE", 98), (Words{0x41424344, 0x45000000}));
    EXPECT_TRUE(textWords("", 98).empty());
    // Reading stops at the first zero byte, so "FG" in the third word is not reached; without a
    // zero the word count ends it.
    const Words w = {0x41424344, 0x45000000, 0x46470000};
    EXPECT_EQ(wordsText(w.data(), 3), "ABCDE");
    EXPECT_EQ(wordsText(w.data(), 1), "ABCD");
}

TEST(Nm2Builders, InvitationsCarryNameAndCleanProductId) {
    // The high byte of the specific field is the name length in words, the low byte the
    // capabilities. An empty name still takes one zero word.
    const Command empty = makeInvitation("", "", kCanPin);
    EXPECT_EQ(empty.code, invitation);
    EXPECT_EQ(empty.specific, 0x0101);
    EXPECT_EQ(empty.payload, Words{0});

    // 98 bytes fill 25 words, so the product id starts at word 25. Its two control characters are
    // dropped and the rest is cut to 42 bytes, 5 + 37.
    const Command full = makeInvitation(std::string(98, 'n'), "ZJ-01\x01\x7F" + std::string(50, 'p'), 0);
    EXPECT_EQ(full.specific >> 8, 25);
    EXPECT_EQ(wordsText(full.payload.data() + 25, full.payload.size() - 25), "ZJ-01" + std::string(37, 'p'));

    const Command longName = makeInvitation(std::string(120, 'n'), "", 0);
    EXPECT_EQ(wordsText(longName.payload.data(), longName.specific >> 8), std::string(98, 'n'));

    const Command auth = makeAuthRequired(replyAuthRequired, "0123456789abcdefXYZ", 1, "Host", "ZJ-1");
    EXPECT_EQ(auth.specific, 0x0101);
    ASSERT_EQ(auth.payload.size(), 4u + 1 + 1);
    EXPECT_EQ(wordsText(auth.payload.data(), 4), "0123456789abcdef");
    EXPECT_EQ(wordsText(auth.payload.data() + 4, 1), "Host");

    // A short nonce is padded to four words, which keeps the name at word 4.
    const Command shortNonce = makeAuthRequired(replyAuthRequired, "abc", 0, "H", "");
    EXPECT_EQ(shortNonce.payload, (Words{0x61626300, 0, 0, 0, 0x48000000}));
}

TEST(Nm2Builders, NakByeAndDigest) {
    const Command nakCommand = makeNak(2, 0x11030300, "");
    EXPECT_EQ(nakCommand.code, 0x8F);
    EXPECT_EQ(nakCommand.specific, 0x0200);
    EXPECT_EQ(nakCommand.payload, Words{0x11030300});

    const Command byeCommand = makeBye(0x43, std::string(300, 'b'));
    EXPECT_EQ(byeCommand.specific, 0x4300);
    EXPECT_EQ(byeCommand.payload.size(), 50u);

    // SHA-256("abc"), a published test vector.
    EXPECT_EQ(makeInvitationAuth(sha256("abc")).payload,
              (Words{0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad}));
    const Command user = makeInvitationUserAuth(sha256("abc"), "ann");
    EXPECT_EQ(user.payload.size(), 9u);
    EXPECT_EQ(user.payload[8], 0x616E6E00u);
}

TEST(Nm2Random, NoncesArePrintableAndProductIdsWellFormed) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string nonce = randomNonce();
        ASSERT_EQ(nonce.size(), 16u);
        // No zero byte can occur, which would end wordsText() early.
        for (char c : nonce) ASSERT_TRUE(c >= '!' && c <= '~') << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 200u);
    const std::string id = makeProductId();
    ASSERT_EQ(id.size(), 15u);
    EXPECT_EQ(id.substr(0, 3), "ZJ-");
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 3), std::string::npos);
}
