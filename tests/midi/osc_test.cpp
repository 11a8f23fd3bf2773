/*
 * Checks the OSC encoder and decoder against exact bytes. encode builds one message from an
 * address and arguments, and decode appends what it reads to a vector and returns whether it
 * accepted anything, going into bundles as well. Fixtures mix quoted text and hex, with bars as
 * separators. The cases rest on OSC's layout: big-endian numbers and fields padded to multiples of
 * four bytes.
 */
#include "midi/Osc.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using orvane::osc::Arg;
using orvane::osc::decode;
using orvane::osc::encode;
using orvane::osc::floatArg;
using orvane::osc::intArg;
using orvane::osc::Message;
using orvane::test::bytes;
using orvane::test::hex;

namespace {

// Strings and blobs both keep their payload in s, so the type letter alone decides how it is
// written: zero-terminated, or with a size in front.
Arg textArg(char type, std::string s) {
    Arg a;
    a.type = type;
    a.s = std::move(s);
    return a;
}
Arg tagArg(char type) {
    Arg a;
    a.type = type;
    return a;
}

// Pass false for input that must be refused. The messages are returned in either case, so a caller
// can also look at what was kept.
std::vector<Message> decodeAll(const std::vector<uint8_t>& data, bool expected = true) {
    std::vector<Message> out;
    EXPECT_EQ(decode(data.data(), data.size(), out, 0), expected) << hex(data);
    return out;
}

} // namespace

// A string gets at least one zero byte and is then filled up to a multiple of four, so four
// letters take eight bytes. A blob has its size in front and needs no terminator: five bytes are
// padded to eight, and an empty one is just the size.
TEST(OscEncode, WritesExactBytesOfSmallMessages) {
    struct Case {
        const char* what;
        std::string address;
        std::vector<Arg> args;
        const char* wire;
    } cases[] = {
        {"one int", "/x", {intArg(1)}, "'/x' 00 00 | ',i' 00 00 | 00 00 00 01"},
        {"no args", "/abc", {}, "'/abc' 00 00 00 00 | ',' 00 00 00"},
        {"negative int", "/n", {intArg(-2)}, "'/n' 00 00 | ',i' 00 00 | FF FF FF FE"},
        {"float bit pattern", "/f", {floatArg(1.0f)}, "'/f' 00 00 | ',f' 00 00 | 3F 80 00 00"},
        {"string of 4 takes 8", "/s", {textArg('s', "abcd")}, "'/s' 00 00 | ',s' 00 00 | 'abcd' 00 00 00 00"},
        {"string of 3 takes 4", "/s", {textArg('s', "abc")}, "'/s' 00 00 | ',s' 00 00 | 'abc' 00"},
        {"5-byte blob",
         "/b",
         {textArg('b', std::string("\x01\x00\x02\x03\x04", 5))},
         "'/b' 00 00 | ',b' 00 00 | 00 00 00 05 | 01 00 02 03 04 00 00 00"},
        {"empty blob", "/b", {textArg('b', "")}, "'/b' 00 00 | ',b' 00 00 | 00 00 00 00"},
        {"tags without payload",
         "/t",
         {tagArg('T'), tagArg('N'), intArg(7)},
         "'/t' 00 00 | ',TNi' 00 00 00 00 | 00 00 00 07"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(encode(c.address, c.args)), hex(bytes(c.wire))) << c.what;
}

// Padding is measured from the start of the vector, not of the string. Two bytes are there
// already, three letters and a zero make six, and two more zeros reach eight. Measured alone, the
// string would be four bytes long and get no padding.
TEST(OscEncode, StringPaddingCountsTheWholeVector) {
    std::vector<uint8_t> out = {1, 2};
    orvane::osc::detail::str(out, std::string("a\0b", 3));
    EXPECT_EQ(hex(out), "01 02 61 00 62 00 00 00");
}

TEST(OscDecode, ReadsBackEveryArgumentType) {
    // The explicit length is needed because the first byte is zero; built from the literal alone,
    // the string would be empty.
    const std::string blob("\x00\xFF\x00", 3);
    auto wire = encode(
        "/all/types", {intArg(-123456), floatArg(-0.25f), textArg('s', "hello"), textArg('b', blob), textArg('s', "")});
    auto out = decodeAll(wire);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].address, "/all/types");
    ASSERT_EQ(out[0].args.size(), 5u);
    EXPECT_EQ(out[0].args[0].type, 'i');
    EXPECT_EQ(out[0].args[0].i, -123456);
    EXPECT_EQ(out[0].args[1].type, 'f');
    // -0.25 is a power of two and so exact in a float, which allows comparison without a
    // tolerance.
    EXPECT_EQ(out[0].args[1].f, -0.25f);
    EXPECT_EQ(out[0].args[2].type, 's');
    EXPECT_EQ(out[0].args[2].s, "hello");
    EXPECT_EQ(out[0].args[3].type, 'b');
    EXPECT_EQ(out[0].args[3].s, blob);
    EXPECT_EQ(out[0].args[4].s, "");
}

TEST(OscDecode, TrueAndFalseBecomeIntegersWhileNilAndInfinitumVanish) {
    auto out = decodeAll(encode("/t", {tagArg('T'), tagArg('N'), tagArg('F'), tagArg('I'), intArg(9)}));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].args.size(), 3u);
    EXPECT_EQ(out[0].args[0].type, 'i');
    EXPECT_EQ(out[0].args[0].i, 1);
    EXPECT_EQ(out[0].args[1].type, 'i');
    EXPECT_EQ(out[0].args[1].i, 0);
    EXPECT_EQ(out[0].args[2].i, 9);
}

TEST(OscDecode, MessagesWithoutArgumentsAreAccepted) {
    for (const char* wire : {"'/ping' 00 00 00",                // no type-tag string at all
                             "'/ping' 00 00 00 | ',' 00 00 00", // comma alone
                             "'/p' 00 00 | 00 00 00 00"}) {     // something other than a comma follows
        auto out = decodeAll(bytes(wire));
        ASSERT_EQ(out.size(), 1u) << wire;
        EXPECT_TRUE(out[0].args.empty()) << wire;
        EXPECT_EQ(out[0].address.substr(0, 2), "/p");
    }
}

TEST(OscDecode, RefusesMalformedMessagesWithoutAppending) {
    struct Case {
        const char* what;
        std::vector<uint8_t> wire;
    } cases[] = {
        {"empty", {}},
        {"one byte", bytes("2F")},
        {"three bytes", bytes("2F 61 00")},
        {"not a multiple of 4", bytes("'/abc' 00 00 00 00 | ',' 00 00 00 | 00")},
        {"no slash", bytes("'abc' 00 | ',' 00 00 00")},
        {"address without zero byte", bytes("'/abcdefg'")},
        {"double tag", bytes("'/d' 00 00 | ',d' 00 00 | 00 00 00 00 00 00 00 00")},
        {"int64 tag", bytes("'/h' 00 00 | ',h' 00 00 | 00 00 00 00 00 00 00 01")},
        {"array tag", bytes("'/a' 00 00 | ',[]' 00")},
        {"type tags without zero byte", bytes("'/t' 00 00 | ',iii'")},
        {"int cut short", bytes("'/i' 00 00 | ',ii' 00 | 00 00 00 01")},
        {"string without zero byte", bytes("'/s' 00 00 | ',s' 00 00 | 'abcd'")},
        {"string with nothing left", bytes("'/s' 00 00 | ',s' 00 00")},
        {"blob without size", bytes("'/b' 00 00 | ',b' 00 00")},
        {"blob size with top bit set", bytes("'/b' 00 00 | ',b' 00 00 | 80 00 00 04 | 01 02 03 04")},
        {"blob size past the end", bytes("'/b' 00 00 | ',b' 00 00 | 00 00 00 05 | 01 02 03 04")},
        {"short #bundle is not a bundle", bytes("'#bundle' 00 00 00 00")},
        {"16-byte bundle", bytes("'#bundle' 00 | 00 00 00 00 00 00 00 01")},
    };
    for (const Case& c : cases) {
        // The vector starts with one message, so that both a partly read message left behind and a
        // cleared vector would show in the size.
        std::vector<Message> out(1);
        EXPECT_FALSE(decode(c.wire.data(), c.wire.size(), out, 0)) << c.what;
        EXPECT_EQ(out.size(), 1u) << c.what;
    }
}

TEST(OscDecode, NeverReadsPastTheGivenLength) {
    // Every cut that keeps the type tags but loses argument bytes must be
    // refused (a cut inside the address or tags is covered above).
    auto wire = encode("/long/address", {textArg('s', "some text"), intArg(5), textArg('b', "xyz")});
    // The address takes 13 letters and a zero, padded to 16, and the tags ,sib with their zero
    // take 8, hence 24. The arguments fill 12 + 4 + 8 bytes more, so the cuts run from 24 to 44 of
    // 48. Steps of four keep the length check from refusing them first.
    for (size_t n = 24; n < wire.size(); n += 4) {
        std::vector<uint8_t> cut(wire.begin(), wire.begin() + static_cast<long>(n)); // heap-exact for ASan
        std::vector<Message> out;
        EXPECT_FALSE(decode(cut.data(), cut.size(), out, 0)) << n;
    }
}

namespace {
// Writes the 16-byte header, the name and an eight-byte time tag, then each element behind its
// 32-bit size. It adds no padding, so elements must already be multiples of four long, as encode
// leaves them.
std::vector<uint8_t> bundle(const std::vector<std::vector<uint8_t>>& elements) {
    std::vector<uint8_t> out = bytes("'#bundle' 00 | 00 00 00 00 00 00 00 01");
    for (const auto& e : elements) {
        orvane::put32(out, static_cast<uint32_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}
} // namespace

TEST(OscDecode, BundlesKeepGoodElementsInOrderAndSkipBadOnes) {
    auto good1 = encode("/one", {intArg(1)});
    auto good2 = encode("/two", {});
    auto bad = bytes("'/d' 00 00 | ',d' 00 00 | 00 00 00 00 00 00 00 00");
    // One good element is enough for true. The bad one is stepped over by its size, which is why
    // the message after it is still found.
    auto out = decodeAll(bundle({good1, bad, good2}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].address, "/one");
    EXPECT_EQ(out[1].address, "/two");

    decodeAll(bundle({bad}), false);
    decodeAll(bundle({{}}), false); // only element of size 0
    // The same twenty bytes spelled out, independent of how the nested empty braces above are
    // read.
    decodeAll(bytes("'#bundle' 00 | 00 00 00 00 00 00 00 01 | 00 00 00 00"), false);
}

TEST(OscDecode, ElementSizeWithTopBitSetEndsTheBundle) {
    auto wire = bundle({encode("/a", {})});
    // The low bits say 8, exactly the length of the message that follows. A decoder that ignored
    // the top bit would return /b as well; instead reading stops, and the message already found
    // still makes the result true.
    wire.insert(wire.end(), {0x80, 0, 0, 8});
    auto tail = encode("/b", {});
    wire.insert(wire.end(), tail.begin(), tail.end());
    auto out = decodeAll(wire);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].address, "/a");
}

TEST(OscDecode, FourNestedBundlesDecodeAndFiveDoNot) {
    std::vector<uint8_t> wire = encode("/deep", {intArg(4)});
    for (int level = 1; level <= 4; ++level) wire = bundle({wire});
    auto out = decodeAll(wire);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].address, "/deep");

    // wire already has four levels, so this adds the fifth. Each level holds a single element, so
    // the refusal at the innermost one leaves all the outer ones empty and the whole call returns
    // false.
    decodeAll(bundle({wire}), false);
}

TEST(OscDecode, AppendsToWhatIsAlreadyThere) {
    std::vector<Message> out;
    auto a = encode("/a", {});
    auto b = encode("/b", {});
    EXPECT_TRUE(decode(a.data(), a.size(), out, 0));
    EXPECT_TRUE(decode(b.data(), b.size(), out, 0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].address, "/a");
    EXPECT_EQ(out[1].address, "/b");
}

// pos is both input and output: it starts at the string and ends behind its padding, ready for the
// next field.
TEST(OscReadStr, MovesPastThePaddingEvenWhenItRunsOut) {
    auto data = bytes("'abcd' 00 00 00 00 | 'xy' 00 00");
    size_t pos = 0;
    std::string text;
    EXPECT_TRUE(orvane::osc::detail::readStr(data.data(), data.size(), pos, text));
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(pos, 8u);
    EXPECT_TRUE(orvane::osc::detail::readStr(data.data(), data.size(), pos, text));
    EXPECT_EQ(pos, 12u);
    EXPECT_FALSE(orvane::osc::detail::readStr(data.data(), data.size(), pos, text));

    // A string whose padding would lie past the end: text read, position moved, false.
    auto cut = bytes("'abc' 00 'de' 00");
    pos = 4;
    // The length given is 7, although the text's zero sits at index 6 and its padding would end at
    // 8. pos therefore ends beyond the data, and a caller has to check the result before reading
    // on from there.
    EXPECT_FALSE(orvane::osc::detail::readStr(cut.data(), 7, pos, text));
    EXPECT_EQ(text, "de");
    EXPECT_EQ(pos, 8u);
}
