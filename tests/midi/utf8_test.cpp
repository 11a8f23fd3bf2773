#include "midi/ParseJson.h"
#include "midi/Utf8.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using orvane::cleanUtf8;
using orvane::cutUtf8;
using orvane::isCleanUtf8;
using orvane::parseJson;
using orvane::utf8Prefix;

namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct CleanCase {
    const char* what;
    std::string in;
    std::string want;
};

} // namespace

TEST(CleanUtf8, KeepsValidTextAndReplacesEveryBadLeadByteOnItsOwn) {
    const CleanCase cases[] = {
        {"plain ASCII", "Studio A", "Studio A"},
        {"two-byte character", "\xC3\xA9", "\xC3\xA9"},
        {"three-byte character", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"four-byte character", "\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"lone continuation byte", "a\x80z", "a" + R + "z"},
        {"lead byte F8", "\xF8", R},
        {"lead byte FF", "\xFF", R},
        {"overlong NUL is two bad bytes", "\xC0\x80", R + R},
        {"overlong three-byte slash", "\xE0\x80\xAF", R + R + R},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", R + R + R + R},
        {"surrogate D800", "\xED\xA0\x80", R + R + R},
        {"surrogate DFFF", "\xED\xBF\xBF", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"three-byte lead cut at the end", "\xE2\x82", R + R},
        {"cut lead followed by a good character",
         "\xE2"
         "A",
         R + "A"},
        {"continuation byte judged again as a lead", "\xC3\xC3\xA9", R + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanUtf8(c.in.data(), c.in.size()), c.want) << c.what;
        EXPECT_EQ(isCleanUtf8(c.in), c.in == c.want) << c.what;
    }
}

TEST(CleanUtf8, StopsAtTheFirstNulAndReadsNoFurtherThanTheLength) {
    const char text[] = {'a', 'b', 0, 'c', 'd'};
    EXPECT_EQ(cleanUtf8(text, sizeof text), "ab");
    EXPECT_EQ(cleanUtf8(std::string(text, sizeof text)), "ab");
    EXPECT_FALSE(isCleanUtf8(std::string(text, sizeof text)));
    EXPECT_EQ(cleanUtf8("abc", 0), "");
    // A four-byte lead whose sequence runs past the length is not completed
    // from the bytes beyond it.
    const char cut[] = "\xF0\x9F\x8E\xB9";
    EXPECT_EQ(cleanUtf8(cut, 2), R + R);
}

TEST(CutUtf8, CutsAtTheLastWholeCharacterWithinTheLimit) {
    const struct {
        const char* text;
        size_t limit;
        const char* want;
    } cases[] = {
        {"abc", 5, "abc"},               // short enough: unchanged
        {"abcdef", 3, "abc"},            // plain ASCII
        {"a\xC3\xA9", 2, "a"},           // é would be split
        {"a\xC3\xA9", 3, "a\xC3\xA9"},   // é fits exactly
        {"\xE2\x80\xA6x", 2, ""},        // … split at any point
        {"ab\xF0\x9F\x8E\xB9", 5, "ab"}, // a four-byte character
        {"ab\xF0\x9F\x8E\xB9", 6, "ab\xF0\x9F\x8E\xB9"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        std::string cut = c.text;
        cutUtf8(cut, c.limit);
        EXPECT_EQ(cut, c.want) << c.text << " at " << c.limit;
        EXPECT_EQ(utf8Prefix(c.text, c.limit), c.want);
    }
}

TEST(ParseJson, ParsesSixtyFourNestedArraysAndRefusesSixtyFive) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    juce::var deep = parseJson(juce::String(nested(64)));
    ASSERT_TRUE(deep.isArray());
    int depth = 0;
    for (juce::var v = deep; v.isArray(); v = v.size() ? v[0] : juce::var()) ++depth;
    EXPECT_EQ(depth, 64);
    EXPECT_TRUE(parseJson(juce::String(nested(65))).isVoid());
    // Objects count as brackets too.
    std::string objects;
    for (int i = 0; i < 65; ++i) objects += "{\"a\":";
    objects += "1" + std::string(65, '}');
    EXPECT_TRUE(parseJson(juce::String(objects)).isVoid());
}

TEST(ParseJson, BracketsInsideStringsAreNotCountedEvenAfterEscapedQuotes) {
    std::string text = "{\"k\":\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\\\\\"}";
    juce::var v = parseJson(juce::String::fromUTF8(text.c_str()));
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v["k"].toString().length(), 100 + 1 + 100 + 1);
    // After "\\\\" the quote is real and closes the string, so these brackets count.
    std::string closes = "[\"\\\\\"," + std::string(64, '[') + std::string(64, ']') + "]";
    EXPECT_TRUE(parseJson(juce::String(closes)).isVoid());
}

TEST(ParseJson, GivesWhatJuceGivesForOrdinaryAndBrokenText) {
    juce::var v = parseJson(juce::String::fromUTF8("{\"name\":\"Caf\xC3\xA9\",\"n\":[1,2]}"));
    EXPECT_EQ(v["name"].toString(), juce::String::fromUTF8("Caf\xC3\xA9"));
    EXPECT_EQ(static_cast<int>(v["n"][1]), 2);
    EXPECT_TRUE(parseJson("{\"a\":").isVoid());
    EXPECT_TRUE(parseJson("").isVoid());
}

TEST(ParseJson, NumbersBeyondWhatTheReaderAddsUpBecomeDoubles) {
    const struct {
        const char* text;
        double want;
    } cases[] = {
        {"[9223372036854775807]", 9223372036854775807.0}, // still an integer
        {"[9223372036854775808]", 9223372036854775808.0},
        {"[-9223372036854775808]", -9223372036854775808.0},
        {"[18446744073709551616]", 18446744073709551616.0},
        {"[000000000000000000000000000007]", 7.0},
        {"[1e99999999999]", HUGE_VAL},
        {"[-1E+0000000000000000000009]", -1e9},
        {"[1e-99999999999]", 0.0},
        {"[1.5e308]", 1.5e308},
        {"[99999999999999999999.5]", 99999999999999999999.5},
    };
    for (const auto& c : cases) {
        const juce::var v = parseJson(juce::String(c.text));
        ASSERT_TRUE(v.isArray()) << c.text;
        EXPECT_EQ(static_cast<double>(v[0]), c.want) << c.text;
    }
    EXPECT_TRUE(parseJson("[9223372036854775807]")[0].isInt64());
    EXPECT_TRUE(parseJson("[99999999999999999999]")[0].isDouble());
    // Texts keep their digits; only numbers are read anew.
    const juce::var mixed = parseJson(R"({"id":"99999999999999999999","n":99999999999999999999,"m":[1,-2]})");
    EXPECT_EQ(mixed["id"].toString(), "99999999999999999999");
    EXPECT_EQ(static_cast<double>(mixed["n"]), 1e20);
    EXPECT_EQ(static_cast<int>(mixed["m"][1]), -2);
    // A malformed number with a long run of digits is no JSON.
    EXPECT_TRUE(parseJson("[1e5e99999999999]").isVoid());
    EXPECT_TRUE(parseJson("[99999999999999999999.5.5]").isVoid());
}

TEST(ParseJson, TheGuardReadsEveryCharacterAsTheReaderDoes) {
    const std::string nines15(15, '9'), nines18(18, '9');
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        // The reader adds up the character after "-" as a digit: U+FFFD is
        // 65485, and fifteen more digits overflow.
        {"U+FFFD after a minus", "{\"cmd\":\"ping\",\"x\":[-" + R + nines15 + "]}"},
        {"broken UTF-8 after a minus", "{\"cmd\":\"ping\",\"x\":[-\xC5" + nines15 + "]}"},
        {"a letter after a minus", "[-a" + nines18 + "]"},
        {"blanks after a minus", "[- 5]"},
        {"two minus signs", "[--5]"},
        {"a minus at the end", "[-"},
        // A double quote inside single quotes opens no string for the reader.
        {"brackets after a single-quoted double quote", "['\"', " + deep + "]"},
        // A stray 0xA2 is a double quote to the reader: it would close the
        // string and leave these brackets to it.
        {"brackets after a stray byte", "[\"\xA2, " + deep + ", \"\"]"},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(parseJson(juce::String::fromUTF8(c.text.data(), static_cast<int>(c.text.size()))).isVoid())
            << c.what;
    // What stays readable: single-quoted texts, and broken bytes inside texts.
    EXPECT_EQ(parseJson("['a\"b', -7]")[0].toString(), "a\"b");
    EXPECT_EQ(static_cast<int>(parseJson("['a\"b', -7]")[1]), -7);
    const std::string broken = "{\"name\":\"A\xA2"
                               "B\"}";
    EXPECT_EQ(parseJson(juce::String::fromUTF8(broken.data(), static_cast<int>(broken.size())))["name"].toString(),
              juce::String::fromUTF8(("A" + R + "B").c_str()));
}

// Documents from other programs (an update list, an account's answer) come
// in as fromUTF8 texts that keep whatever bytes they were given.
TEST(ParseJson, ABadByteCostsItsCharacterNotTheDocument) {
    const struct {
        const char* what;
        std::string bad;
        std::string read;
    } cases[] = {
        {"Latin-1 a with grave", "Voil\xE0", "Voil" + R},
        {"a lone continuation byte", "a\x80z", "a" + R + "z"},
        {"an overlong pair", "a\xC1\xBFz", "a" + R + R + "z"},
        {"an overlong zero", "a\xE0\x80\x80z", "a" + R + R + R + "z"},
        {"a four-byte lead alone", "a\xF0", "a" + R},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"version":"1.2","notes":")" + c.bad + R"(","size":5})";
        const juce::var v = parseJson(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        ASSERT_TRUE(v.isObject()) << c.what;
        EXPECT_EQ(v["notes"].toString().toStdString(), c.read) << c.what;
        EXPECT_EQ(static_cast<int>(v["size"]), 5) << c.what;
    }
}

TEST(ParseJson, AnEscapedSurrogatePairIsReadAsOneCharacterAndALoneHalfAsTheLibraryReadsIt) {
    const struct {
        const char* text;
        const char* bytes; // of the first string in the text
    } cases[] = {
        {R"(["Pad \ud83c\udfb9"])", "50 61 64 20 F0 9F 8E B9"},
        {R"(["\uD800\uDC00\udbff\udfff"])", "F0 90 80 80 F4 8F BF BF"},
        {R"(['\ud83c\udfb6'])", "F0 9F 8E B6"},                 // single quotes, as the reader takes them
        {R"(["a\"\ud83c\udfb9\\"])", "61 22 F0 9F 8E B9 5C"},   // escaped quote and backslash around it
        {R"(["\ud83cx"])", "ED A0 BC 78"},                      // a lone high half
        {R"(["\udfb9"])", "ED BE B9"},                          // a lone low half
        {R"(["\ud83c\u0041"])", "ED A0 BC 41"},                 // no low half after the high one
        {R"(["\ud83c\ud83c\udfb9"])", "ED A0 BC F0 9F 8E B9"},  // the second high half pairs
        {R"(["\ud83c\\udfb9"])", "ED A0 BC 5C 75 64 66 62 39"}, // an escaped backslash, then text
        {R"(["\\ud83c\\udfb9"])", "5C 75 64 38 33 63 5C 75 64 66 62 39"},
    };
    for (const auto& c : cases) {
        const juce::var v = parseJson(juce::String(c.text));
        ASSERT_TRUE(v.isArray()) << c.text;
        const juce::String text = v[0].toString();
        EXPECT_EQ(orvane::test::hex(reinterpret_cast<const uint8_t*>(text.toRawUTF8()), text.getNumBytesAsUTF8()),
                  c.bytes)
            << c.text;
    }
    // In keys too, and beside a number that is read anew.
    const juce::var mixed = parseJson(R"({"\ud83e\udd41":[99999999999999999999,"\ud83c\udfb8"]})");
    const juce::Identifier drum(juce::String::fromUTF8("\xF0\x9F\xA5\x81"));
    EXPECT_EQ(mixed[drum][1].toString(), juce::String::fromUTF8("\xF0\x9F\x8E\xB8"));
    EXPECT_EQ(static_cast<double>(mixed[drum][0]), 1e20);
    // A pair cut off at the end is no JSON, as before.
    EXPECT_TRUE(parseJson(R"(["\ud83c\udfb)").isVoid());
}
