// The JSON writer, the small JSON reader and its flat form.
#include "midi/Json.h"
#include "midi/JsonDoc.h"
#include "midi/JsonReader.h"
#include "support/DecimalComma.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace orvane {
namespace {

// A plain rendering of a read value, independent of the writer under test:
// strings show their bytes in hex so control bytes and UTF-8 are visible.
std::string show(const jr::V& v) {
    switch (v.type) {
    case jr::V::Null:
        return "null";
    case jr::V::Boolean:
        return v.boolean ? "true" : "false";
    case jr::V::Number: {
        char buffer[40]; // to_chars: the decimal-comma test below must not change this rendering
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.number).ptr);
    }
    case jr::V::String:
        return "<" + test::hex(reinterpret_cast<const uint8_t*>(v.string.data()), v.string.size()) + ">";
    case jr::V::Array: {
        std::string out = "[";
        for (const jr::V& item : v.array) out += (out.size() > 1 ? " " : "") + show(item);
        return out + "]";
    }
    case jr::V::Object: {
        std::string out = "{";
        for (const auto& [key, member] : v.object) out += (out.size() > 1 ? " " : "") + key + "=" + show(member);
        return out + "}";
    }
    }
    return "?";
}

std::string nested(int depth, const std::string& inside) {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(JsonWriter, SeparatesItemsWithCommasAndWritesNumbersShort) {
    Json j{"[", true};
    j.num(1).num(0.5).integer(-3);
    EXPECT_EQ(j.text, "[1,0.5,-3");

    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1234567, "1.23457e+06"},
        {123456, "123456"},
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {-2.5, "-2.5"},
        {1e21, "1e+21"},
        {-0.0, "-0"},
        {std::nan(""), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
        {-std::numeric_limits<double>::infinity(), "0"},
    };
    for (const Case& c : cases) {
        Json n{"", true};
        EXPECT_EQ(n.num(c.value).text, c.text) << c.value;
    }

    // Exactly printf's "%.6g" (this test runs in the C locale), rounding and exponent included.
    for (double v : {999999.5, 9999995.0, 0.0001234565, 1e-5, 5e-324, 1.7976931348623157e308, 123.4567, -1e100}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.6g", v);
        Json n{"", true};
        EXPECT_EQ(n.num(v).text, expected);
    }

    Json whole{"", true};
    whole.integer(std::numeric_limits<int64_t>::min()).integer(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(whole.text, "-9223372036854775808,9223372036854775807");
}

TEST(JsonWriter, AKeyTakesItsValueWithoutACommaAndTheCallerClosesContainers) {
    Json j{"{", true};
    j.key("a").open('{').key("b").integer(1);
    j.text += "}";
    j.first = false;
    j.key("c").open('[').str("x").str("y");
    j.text += "]";
    j.first = false;
    j.key("d").num(2);
    j.text += "}";
    EXPECT_EQ(j.text, R"({"a":{"b":1},"c":["x","y"],"d":2})");
}

TEST(JsonWriter, QuoteEscapesControlBytesQuotesAndBackslashesOnly) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"\n", R"("\u000a")"},
        {"\t", R"("\u0009")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x1f", R"("\u001f")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"/", R"("/")"},
        {"\x7f", "\"\x7f\""},
        {"Orvane \xC2\xB7 \xF0\x9F\x8E\xB9", "\"Orvane \xC2\xB7 \xF0\x9F\x8E\xB9\""},
        {"\xFF", "\"\xFF\""}, // not UTF-8, still copied
    };
    for (const Case& c : cases) {
        Json j; // an empty writer only serves to quote
        j.quote(c.in);
        EXPECT_EQ(j.text, c.out);
        EXPECT_FALSE(j.first);
    }
    // quote writes no comma and leaves the flag alone.
    Json list{"[", true};
    list.quote("a");
    EXPECT_TRUE(list.first);
    list.str("b");
    EXPECT_EQ(list.text, R"(["a""b")");
}

TEST(JsonReader, ReadsOneValueWithWhiteSpaceAroundIt) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {" \t\r\n{\"a\" : [1, 2.5, -3e2], \"b\":true,\"c\":null,\"d\":\"x\", \"e\":{}, \"f\":[]} \n",
         "{a=[1 2.5 -300] b=true c=null d=<78> e={} f=[]}"},
        {"false", "false"},
        {"\"\"", "<>"},
        {"[[],[[]]]", "[[] [[]]]"},
        // Members come out in bytewise key order; a repeated key keeps its last value.
        {R"({"b":1,"a":2,"\u00e9":3,"z":4})", "{a=2 b=1 z=4 \xC3\xA9=3}"},
        {R"({"a":[1,2],"a":[3]})", "{a=[3]}"},
        // Whatever strtod reads in the C locale is a number.
        {"+1", "1"},
        {"0x10", "16"},
        {".5", "0.5"},
        {"1e400", "inf"},
        {"[-inf]", "[-inf]"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(jr::parse(c.text)), c.value) << c.text;
}

TEST(JsonReader, AnythingButExactlyOneValueReadsAsNull) {
    const char* broken[] = {
        "",           "   ",
        "1 2",        "[1] // note",
        "[1],",       "[1,]",
        "[,1]",       "[1",
        "[1 2]",      "{\"a\":1,}",
        "{,}",        "{\"a\"}",
        "{\"a\" 1}",  "{1:2}",
        "{\"a\":1",   "{\"a\":1 \"b\":2}",
        "\"abc",      "\"abc\\",
        "-",          "[-]",
        "x",          "tru",
        "truex",      "[truex]",
        "[nullx]",    "{\"a\":falsey}",
        "\"a\"\"b\"",
    };
    for (const char* text : broken) EXPECT_EQ(show(jr::parse(text)), "null") << text;
    EXPECT_EQ(show(jr::parse(std::string("[1]\0", 4))), "null");
}

TEST(JsonReader, ContainersNestAtMost64Deep) {
    // The top-level value stands at depth 0, so the 65th bracket is at depth 64.
    EXPECT_EQ(jr::parse(nested(65, "")).type, jr::V::Array);
    EXPECT_EQ(jr::parse(nested(66, "")).type, jr::V::Null);
    EXPECT_EQ(jr::parse(nested(64, "7")).type, jr::V::Array);
    EXPECT_EQ(jr::parse(nested(65, "7")).type, jr::V::Null);
    EXPECT_EQ(jr::parse(nested(64, "\"s\"")).type, jr::V::Array);
    EXPECT_EQ(jr::parse(nested(65, "\"s\"")).type, jr::V::Null);

    // Object members count one level each, like array items.
    auto objects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth - 1; ++i) text += "{\"a\":";
        return text + "{}" + std::string(depth - 1, '}');
    };
    EXPECT_EQ(jr::parse(objects(65)).type, jr::V::Object);
    EXPECT_EQ(jr::parse(objects(66)).type, jr::V::Null);

    // Hostile depth fails at the limit instead of running out of stack.
    EXPECT_EQ(jr::parse(std::string(1000000, '[')).type, jr::V::Null);
}

TEST(JsonReader, StringEscapes) {
    struct Case {
        const char* literal;
        const char* bytes;
    };
    const Case cases[] = {
        {R"("\u00e9")", "C3 A9"},
        {R"("\u00C9")", "C3 89"},
        {R"("\u0041\u007f\u0080\u07ff\u0800\uffff")", "41 7F C2 80 DF BF E0 A0 80 EF BF BF"},
        // An escaped pair is one character in four bytes; a lone half keeps its three.
        {R"("\ud83c\udfb9")", "F0 9F 8E B9"},
        {R"("\uD800\uDC00\udbff\udfff")", "F0 90 80 80 F4 8F BF BF"},
        {R"("\ud83cx")", "ED A0 BC 78"},                      // a lone high half
        {R"("\udfb9\ud83c")", "ED BE B9 ED A0 BC"},           // a low half first: no pair
        {R"("\ud83c\u0041")", "ED A0 BC 41"},                 // no low half after the high one
        {R"("\ud83c\ud83c\udfb9")", "ED A0 BC F0 9F 8E B9"},  // the second high half pairs
        {R"("\ud83c\udfbz")", "ED A0 BC E0 B7 BB"},           // a low half needs all four digits
        {R"("\ud83c\\udfb9")", "ED A0 BC 5C 75 64 66 62 39"}, // an escaped backslash, then text
        {R"("\\ud83c\\udfb9")", "5C 75 64 38 33 63 5C 75 64 66 62 39"},
        {R"("\uzzzz")", "00"},
        {R"("\u4zzz")", "04"},     // only the leading hex digits count
        {R"("\u-001")", "00"},     // no sign: never a negative code
        {R"("\u12")", "75 31 32"}, // fewer than four after u: the letter u
        {"\"\\u41\"x\"", "41"},    // the four are taken even when one is a quote
        // As JSON has them, and as Python and JavaScript write them.
        {R"("\n\r\t\b\f")", "0A 0D 09 08 0C"},
        {R"("\"\\\/\q")", "22 5C 2F 71"},
        {"\"a\nb\x01\"", "61 0A 62 01"}, // raw control bytes are copied
    };
    for (const Case& c : cases) {
        jr::V v = jr::parse(c.literal);
        ASSERT_EQ(v.type, jr::V::String) << c.literal;
        EXPECT_EQ(test::hex(reinterpret_cast<const uint8_t*>(v.string.data()), v.string.size()), c.bytes) << c.literal;
    }

    std::string text = R"(  "ab"c)";
    size_t at = 2;
    std::string out;
    ASSERT_TRUE(jr::detail::str(text, at, out));
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(at, 6u);
    at = 0;
    EXPECT_FALSE(jr::detail::str(text, at, out)); // no quote at the position
}

TEST(JsonReader, EveryByteStringSurvivesTheWritersQuote) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    Json j;
    j.quote(all);
    size_t at = 0;
    std::string back;
    ASSERT_TRUE(jr::detail::str(j.text, at, back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(at, j.text.size());
}

TEST(JsonReader, LookingUpAMemberNeverAddsOne) {
    jr::V root = jr::parse(R"({"a":{"b":[1,2]},"n":3})");
    EXPECT_EQ(show(root["a"]["b"]), "[1 2]");
    const jr::V& missing = root["zz"];
    EXPECT_EQ(missing.type, jr::V::Null);
    EXPECT_EQ(&root["a"]["b"]["x"], &missing); // one shared null for every miss
    EXPECT_EQ(&root["n"]["x"], &missing);
    EXPECT_EQ(&missing["x"], &missing);
    EXPECT_EQ(root.object.size(), 2u);
}

// Whether the flat reader's value is the tree reader's: a repeated key's
// lookup gives the value the tree kept, numbers agree bit for bit.
bool same(const jr::V& tree, jr::Ref flat) {
    if (flat.type() != tree.type) return false;
    switch (tree.type) {
    case jr::V::Boolean:
        return flat.boolean() == tree.boolean;
    case jr::V::Number: {
        const double number = flat.number();
        return std::memcmp(&number, &tree.number, sizeof number) == 0;
    }
    case jr::V::String:
        return flat.string() == tree.string;
    case jr::V::Array: {
        if (flat.size() != tree.array.size()) return false;
        size_t i = 0;
        for (const jr::Ref item : flat.items())
            if (!same(tree.array[i++], item)) return false;
        return true;
    }
    case jr::V::Object:
        if (flat.distinctKeys() != tree.object.size()) return false;
        for (const auto& [key, member] : tree.object)
            if (!same(member, flat[key])) return false;
        return true;
    default:
        return true;
    }
}

TEST(JsonDoc, ReadsEveryTextToWhatTheTreeReaderReadsItTo) {
    const std::string texts[] = {
        " \t\r\n{\"a\" : [1, 2.5, -3e2], \"b\":true,\"c\":null,\"d\":\"x\", \"e\":{}, \"f\":[]} \n",
        R"({"b":1,"a":2,"\u00e9":3,"z":4,"a":[5],"\u00e9":"\u00e9"})",
        R"({"k\"ey":"plain","k\"ey":"esc\n\u12aped","":"","\u0000":{"x":[{},[]]}})",
        R"({"\ud83c\udfb9":"Pad \ud83c\udfb9","lone":"\ud83c\\udfb9"})",
        "[0, -0, 007, 999999999999999, 9999999999999999, 9007199254740993, -12, 1., 1e5, 0x1F, +1, .5]",
        "1 2",
        // Broken texts and the depth limit.
        "",
        "   ",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\"}",
        "\"abc",
        "\"abc\\",
        "\"a\\\"",
        "truex",
        "[nullx]",
        std::string("[1]\0", 4),
        std::string("\"a\0b\"", 5),
        nested(65, ""),
        nested(66, ""),
        nested(64, "\"s\""),
        nested(65, "7"),
        std::string(100000, '['),
        // Escapes as the tree reader takes them, bytes that are no UTF-8 kept.
        R"(["\ud83c\udfb9", "\uzzzz", "\u12", "\"\\\/\b\f\q", "\u00C9x"])",
        "[\"\xff\xfe\x01\"]",
    };
    for (const std::string& text : texts) {
        const jr::Doc doc(text);
        EXPECT_TRUE(same(jr::parse(text), doc.root())) << text;
    }

    // Numbers alone and as items: those read by hand and those left to strtod.
    const char* numbers[] = {
        "0",
        "-0",
        "007",
        "999999999999999",
        "9999999999999999",
        "9007199254740993",
        "-12",
        "1.",
        "1e",
        "1e5",
        "1E+2",
        "0x1F",
        "0X1p3",
        "+1",
        ".5",
        "1e400",
        "-inf",
        "nan",
        "INFINITY",
        "3abc",
        "\v1",
        "\f-2",
        "-",
        "- 1",
        "--1",
        "1.5.5",
        "1e5e5",
        "00x1",
        "-0x",
    };
    for (const char* number : numbers)
        for (const std::string& text : {std::string(number), "[" + std::string(number) + "]"}) {
            const jr::Doc doc(text);
            EXPECT_TRUE(same(jr::parse(text), doc.root())) << text;
        }
}

TEST(JsonDoc, LooksUpTheLastOfARepeatedKeyAndMissesQuietly) {
    const std::string text = R"({"a":1,"b":{"c":[true,"x"]},"a":"two","a\n":3})";
    const jr::Doc doc(text);
    const jr::Ref root = doc.root();
    EXPECT_EQ(root["a"].string(), "two");
    EXPECT_EQ(root["a\n"].number(), 3);
    EXPECT_EQ(root.size(), 4u);
    EXPECT_EQ(root.distinctKeys(), 3u);
    const jr::Ref list = root["b"]["c"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE((*list.items().begin()).boolean());
    // Misses and lookups on the wrong kind give null, never a failure.
    for (const jr::Ref miss : {root["zz"], root["a"]["x"], list["c"], root["zz"]["y"], jr::Ref()}) {
        EXPECT_EQ(miss.type(), jr::V::Null);
        EXPECT_EQ(miss.size(), 0u);
        EXPECT_TRUE(miss.string().empty());
        EXPECT_EQ(miss.items().begin() != miss.items().end(), false);
    }
    EXPECT_EQ(root["a"].number(), 0); // a string has no number

    // The walk over the members: every one as written, with its key.
    std::string walked;
    for (const jr::Ref member : root.members()) walked += std::string(member.key()) + ",";
    EXPECT_EQ(walked, "a,b,a,a\n,");
    EXPECT_TRUE(root.key().empty());
    EXPECT_EQ(list.members().begin() != list.members().end(), false);
}

using test::DecimalComma;

TEST_F(DecimalComma, NumbersAreStillWrittenAndReadWithADot) {
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0) << "the locale should have changed how strtod reads";
    Json j{"[", true};
    j.num(0.5).num(1234567);
    EXPECT_EQ(j.text, "[0.5,1.23457e+06");
    EXPECT_EQ(show(jr::parse("[0.5, 2.25e1]")), "[0.5 22.5]");
}

} // namespace
} // namespace orvane
