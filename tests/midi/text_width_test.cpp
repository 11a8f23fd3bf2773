// UTF-8 and wide text: valid, overlong, surrogate and cut sequences.
#include "midi/TextWidth.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace orvane {
namespace {

std::wstring wide(std::initializer_list<int64_t> elements) {
    std::wstring text;
    for (int64_t e : elements) text.push_back(static_cast<wchar_t>(e));
    return text;
}

std::string utf8(const char* fixture) {
    std::vector<uint8_t> b = test::bytes(fixture);
    return std::string(b.begin(), b.end());
}

std::string hexOf(const std::string& text) {
    return test::hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Narrow, WritesEachCodePointInTheShortestFormAndReplacesWhatIsNoCodePoint) {
    struct Case {
        std::wstring in;
        const char* out;
    };
    const Case cases[] = {
        {wide({}), ""},
        {wide({0x41}), "41"},
        {wide({0x7F, 0x80}), "7F C2 80"},
        {wide({0xE9}), "C3 A9"},
        {wide({0x7FF, 0x800}), "DF BF E0 A0 80"},
        {wide({0x20AC}), "E2 82 AC"},
        {wide({0xFFFF, 0x10000}), "EF BF BF F0 90 80 80"},
        {wide({0x1F3B9}), "F0 9F 8E B9"},
        {wide({0x10FFFF}), "F4 8F BF BF"},
        {wide({0xD800}), "EF BF BD"},                  // lone high surrogate
        {wide({0xDFFF}), "EF BF BD"},                  // lone low surrogate
        {wide({0xD83C, 0xDFB9}), "EF BF BD EF BF BD"}, // a pair is not joined
        {wide({0x110000}), "EF BF BD"},
        {wide({-1}), "EF BF BD"},
        {wide({0x61, 0, 0x62}), "61 00 62"}, // the whole length, NUL included
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexOf(mac::narrow(c.in)), c.out);
        EXPECT_EQ(narrow(c.in), mac::narrow(c.in));
    }
}

TEST(Widen, DecodesWhatIsWellFormedAndGivesOneReplacementPerBadByte) {
    constexpr int64_t R = 0xFFFD;
    struct Case {
        const char* in;
        std::wstring out;
    };
    const Case cases[] = {
        {"", wide({})},
        {"41 00 42", wide({0x41, 0, 0x42})},
        {"C3 A9", wide({0xE9})},
        {"E2 82 AC", wide({0x20AC})},
        {"F0 9F 8E B9", wide({0x1F3B9})},
        // Overlong forms, surrogates and values past Unicode are decoded as they stand.
        {"C0 80", wide({0})},
        {"E0 80 AF", wide({0x2F})},
        {"ED A0 80", wide({0xD800})},
        {"F4 90 80 80", wide({0x110000})},
        {"F7 BF BF BF", wide({0x1FFFFF})},
        // Bytes that cannot lead a sequence.
        {"80", wide({R})},
        {"BF 41", wide({R, 0x41})},
        {"F8 FF", wide({R, R})},
        // Cut by the end of the text: each leftover byte counts on its own.
        {"C3", wide({R})},
        {"E2 82", wide({R, R})},
        {"F0 9F 8E", wide({R, R, R})},
        // A missing continuation: the breaking byte is read again as a lead.
        {"C3 41", wide({R, 0x41})},
        {"E2 28 A1", wide({R, 0x28, R})},
        {"E2 82 C3 A9", wide({R, R, 0xE9})},
        {"F0 9F 8E 41", wide({R, R, R, 0x41})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mac::widen(utf8(c.in)), c.out) << c.in;
        EXPECT_EQ(widen(utf8(c.in)), c.out) << c.in;
    }
}

TEST(TextWidth, ValidUtf8SurvivesTheRoundTripByteForByte) {
    const std::string samples[] = {
        "Orvane \xC2\xB7 Studio",                                               // the port-name prefix's middle dot
        "Kl\xC3\xA4nge \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB9", // Latin, euro, CJK, piano
        std::string("a\0b", 3),
        "\xF4\x8F\xBF\xBF", // the last code point
    };
    for (const std::string& s : samples) EXPECT_EQ(hexOf(narrow(widen(s))), hexOf(s));
}

TEST(TextWidth, TheRoundTripCleansWhatWidenLetThrough) {
    EXPECT_EQ(hexOf(narrow(widen(utf8("ED A0 80 F4 90 80 80 FF")))), "EF BF BD EF BF BD EF BF BD");
}

} // namespace
} // namespace orvane
