// The spaces' JSON reader: what it accepts and refuses, its escapes and
// depth limit, and the accessors' conversions and defaults.
#include "spaces_support.h"
#include "support/DecimalComma.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

using test::render;

std::string hexOf(const std::string& text) {
    return test::hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(SpaceReader, ReadsOneValueAndRefusesTheWholeTextOnAnyError) {
    const struct {
        std::string text;
        const char* tree; // "null" for a refused text
    } cases[] = {
        {"[]", "[]"},
        {"[ \t\r\n]", "[]"},
        {"{ }", "{}"},
        {R"({"a":[1,true,false,null,"x"]})", R"({"a":[1,true,false,null,"x"]})"},
        {"[1,]", "null"},
        {R"({"a":1,})", "null"},
        {R"({"a":1} and more)", R"({"a":1})"},
        {"[1] ]", "[1]"},
        {R"({"a":[1,2,{"b":}]})", "null"}, // deep inside: nothing of it survives
        {R"({"a" 1})", "null"},
        {"{1:2}", "null"},
        {"[1 2]", "null"},
        {"", "null"},
        {"   ", "null"},
        {"null", "null"},
        {"truex", "true"},   // the words need no delimiter...
        {"[truex]", "null"}, // ...but the array refuses the x
        {"nullnull", "null"},
        // Numbers as the C library reads them.
        {"[+1, .5, 5., 0x10, -0, 1e2]", "[1,0.5,5,16,-0,100]"},
        {"[nan]", "[nan]"},
        {"[INFINITY]", "[inf]"},
        {"-", "null"},
        {"abc", "null"},
        {"[1,-]", "null"},
        // Only space, tab, line feed and carriage return are blanks here.
        {"\f[1]", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(sj::parse(c.text)), c.tree) << c.text;
}

TEST(SpaceReader, UnescapesStringsAndTakesEveryOtherByteAsItIs) {
    const struct {
        std::string text;
        std::string bytes; // of the string read, in hex
    } cases[] = {
        {R"("\u00e9")", "C3 A9"},
        {R"("\u00E9\u0041\u07ff\u0800\uffff")", "C3 A9 41 DF BF E0 A0 80 EF BF BF"},
        {R"("\ud83d\ude00")", "F0 9F 98 80"},
        {R"("\ud83dx")", "ED A0 BD 78"},                      // a high surrogate alone: three bytes
        {R"("\ud83d\u0041")", "ED A0 BD 41"},                 // not a low surrogate: read on its own
        {R"("\ude00")", "ED B8 80"},                          // a lone low surrogate
        {R"("\ud83d\ud83d\ude00")", "ED A0 BD F0 9F 98 80"},  // the second high surrogate pairs
        {R"("\ud83d\\ude00")", "ED A0 BD 5C 75 64 65 30 30"}, // an escaped backslash, then text
        {R"("\u12zz")", "12"},                                // only the leading hex digits count, all four go
        {R"("\u12")", "75 31 32"},                            // fewer than five bytes after the backslash: a plain u
        {R"("\q\"\\\/")", "71 22 5C 2F"},
        {R"("\b\f\n\r\t")", "08 0C 0A 0D 09"},
        {"\"a\tb\nc\"", "61 09 62 0A 63"}, // raw control bytes stay
        {"\"\xC3\xA9\xFF\"", "C3 A9 FF"},  // not checked for UTF-8
        {std::string("\"a\0b\"", 5), "61 00 62"},
    };
    for (const auto& c : cases) {
        const sj::V v = sj::parse(c.text);
        ASSERT_EQ(v.type, sj::V::string) << c.text;
        EXPECT_EQ(hexOf(v.text), c.bytes) << c.text;
    }
    for (const std::string refused : {"\"abc", "\"abc\\", "\"\\", "[\"a]"})
        EXPECT_EQ(sj::parse(refused).type, sj::V::none) << refused;
}

TEST(SpaceReader, NestsFortyLevelsBelowTheTopAndNoDeeper) {
    const auto arrays = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_EQ(sj::parse(arrays(41)).type, sj::V::array);
    EXPECT_EQ(sj::parse(arrays(42)).type, sj::V::none);
    // At depth 40 only an empty container or nothing.
    const std::string forty(40, '['), closing(40, ']');
    EXPECT_EQ(sj::parse(forty + "{ }" + closing).type, sj::V::array);
    EXPECT_EQ(sj::parse(forty + "{\"a\":1}" + closing).type, sj::V::none);
    EXPECT_EQ(sj::parse(forty + "[1]" + closing).type, sj::V::none);
    EXPECT_EQ(sj::parse(std::string(39, '[') + "[1]" + std::string(39, ']')).type, sj::V::array);
    // Far past the limit it stops at once instead of recursing on.
    EXPECT_EQ(sj::parse(std::string(100000, '[')).type, sj::V::none);
    EXPECT_EQ(sj::parse(std::string(50000, '{') + "\"a\":").type, sj::V::none);
}

TEST(SpaceReader, KeepsEveryMemberAndLooksUpTheFirst) {
    const sj::V v = sj::parse(R"({"a":1,"b":[10,20],"a":2})");
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v["a"].integer(0), 1);
    EXPECT_TRUE(v.has("a"));
    EXPECT_FALSE(v.has("c"));
    EXPECT_EQ(v["b"][size_t{1}].integer(0), 20);
    EXPECT_EQ(v["b"].size(), 2u);
    // Misses, and lookups on the wrong kind, give the shared empty values.
    const sj::V& miss = v["c"];
    EXPECT_EQ(miss.type, sj::V::none);
    EXPECT_EQ(&v["b"]["x"], &miss);
    EXPECT_EQ(&v["a"]["x"], &miss);
    EXPECT_EQ(&v["b"][size_t{2}], &v[size_t{0}]);
    EXPECT_EQ(v["b"][size_t{2}].type, sj::V::none);
    EXPECT_FALSE(v["b"].has("0"));
    EXPECT_EQ(sj::parse("[]").size(), 0u);
    EXPECT_EQ(sj::parse("\"abc\"").size(), 0u);
}

TEST(SpaceReader, AccessorsConvertBetweenKindsAndFallBackOnlyWhereTheyMust) {
    const sj::V doc = sj::parse(R"({"digits":"12ab","empty":"","half":2.5,"minusHalf":-2.5,"yes":true,"no":false,
        "zero":0,"tenth":0.1,"big":1e20,"null":null,"arr":[1],"obj":{"a":1},"s1":"1","sTrue":"true","sYes":"yes",
        "s2":"2","sTRUE":"TRUE","wrap":4294967301,"neg":-7.4,"text":"-42x","nan":nan,"inf":inf,"minusInf":-inf,
        "huge":1e300,"sBig":"99999999999","sNan":"nan","sHalf":"0.5","num":-3})");
    const struct {
        const char* key;
        const char* str;
        int32_t integer; // with default 77
        int64_t i64;     // with default 77
        double num;      // with default 7.5
        bool yes;        // with default true
    } cases[] = {
        {"digits", "12ab", 12, 12, 12, false},
        {"empty", "", 77, 77, 0, false},
        {"half", "2.5", 3, 3, 2.5, true},
        {"minusHalf", "-2.5", -3, -3, -2.5, true},
        {"yes", "1", 1, 1, 1, true},
        {"no", "0", 0, 0, 0, false},
        {"zero", "0", 0, 0, 0, false},
        {"tenth", "0.1", 0, 0, 0.1, true},
        {"big", "1e+20", std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max(), 1e20, true},
        {"null", "", 77, 77, 7.5, true},
        {"missing", "", 77, 77, 7.5, true},
        {"arr", "", 77, 77, 7.5, true},
        {"obj", "", 77, 77, 7.5, true},
        {"s1", "1", 1, 1, 1, true},
        {"sTrue", "true", 0, 0, 0, true},
        {"sYes", "yes", 0, 0, 0, false},
        {"s2", "2", 2, 2, 2, false},
        {"sTRUE", "TRUE", 0, 0, 0, false},
        {"wrap", "4294967301", 5, 4294967301, 4294967301.0, true}, // the low 32 bits
        {"neg", "-7.4", -7, -7, -7.4, true},
        {"text", "-42x", -42, -42, -42, false},
        // Not a number: the default (yes counts it as not 0); past the range: the nearest end.
        {"nan", "nan", 77, 77, 7.5, true},
        {"inf", "inf", std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max(),
         std::numeric_limits<double>::infinity(), true},
        {"minusInf", "-inf", std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min(),
         -std::numeric_limits<double>::infinity(), true},
        {"huge", "1e+300", std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max(), 1e300, true},
        {"sBig", "99999999999", static_cast<int32_t>(99999999999LL & 0xFFFFFFFF), 99999999999, 99999999999.0, false},
        {"sNan", "nan", 0, 0, 7.5, false},
        {"sHalf", "0.5", 0, 0, 0.5, false},
        {"num", "-3", -3, -3, -3, true},
    };
    for (const auto& c : cases) {
        const sj::V& v = doc[c.key];
        EXPECT_EQ(v.str(), c.str) << c.key;
        EXPECT_EQ(v.integer(77), c.integer) << c.key;
        EXPECT_EQ(v.i64(77), c.i64) << c.key;
        EXPECT_EQ(v.num(7.5), c.num) << c.key;
        EXPECT_EQ(v.yes(true), c.yes) << c.key;
    }
    EXPECT_FALSE(doc["missing"].yes(false));
}

using SpaceReaderInALocale = test::DecimalComma;

TEST_F(SpaceReaderInALocale, ReadsAndWritesNumbersWithADotWhateverTheProcessLocale) {
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0) << "the locale should have changed how strtod reads";
    const sj::V v = sj::parse(R"([0.5, "2.25", 1.5e3])");
    EXPECT_EQ(v[size_t{0}].num(0), 0.5);
    EXPECT_EQ(v[size_t{1}].num(0), 2.25);
    EXPECT_EQ(v[size_t{0}].str(), "0.5");
    EXPECT_EQ(v[size_t{2}].integer(0), 1500);
}

} // namespace
} // namespace orvane
