// The internet links' JSON reader and their text helpers.
#include "wan/WanText.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Opening brackets followed by the same number of closing ones, so nested(2) is "[[]]". Depth is
// the only thing that can make such a text fail.
std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(depth, ']'); }

TEST(WanJson, ReadsTheFirstValueLeniently) {
    const struct {
        std::string text;
        // The kinds as the cases show them: 1 is true, 2 a number, 3 a text, 4 an array and 5 an
        // object. 0 is null but also a failed parse, so the type alone cannot tell the two apart.
        int type;
        double number;
        std::string textValue;
    } cases[] = {
        {R"(  {"a":1} {"b":2})", 5, 0, ""}, // a second value is not looked at
        {"[1,2]garbage", 4, 0, ""},
        {"truex", 1, 0, ""},  // the word by its letters alone
        {"+1.5", 2, 1.5, ""}, // whatever strtod takes
        {"0x10", 2, 16, ""},
        {"-2e3,", 2, -2000, ""},
        {R"("a\u00e9\n\q")", 3, 0, "a\xC3\xA9\nq"},
        {R"("\b\f\t")", 3, 0, "\b\f\t"},
        {R"("Zur \ud83c\udfb9")", 3, 0, "Zur \xF0\x9F\x8E\xB9"},   // an escaped pair is one character
        {R"("\ud83cx\udfb9")", 3, 0, "\xED\xA0\xBCx\xED\xBE\xB9"}, // lone halves keep three bytes each
        {R"("\ud83c\u0041")", 3, 0, "\xED\xA0\xBC\x41"},
        {R"("\\ud83c\\udfb9")", 3, 0, "\\ud83c\\udfb9"}, // escaped backslashes: no escapes
        {"null", 0, 0, ""},
        {nested(65), 4, 0, ""},         // 65 levels read
        {nested(66), 0, 0, ""},         // 66 fail the whole parse
        {R"({"a":[1,{"b":)", 0, 0, ""}, // cut
        {R"({"a" 1})", 0, 0, ""},
        {"[1 2]", 0, 0, ""},
        {"", 0, 0, ""},
        {"x", 0, 0, ""},
        {R"("open)", 0, 0, ""},
    };
    for (const auto& c : cases) {
        const wanjson::V value = wanjson::parse(c.text);
        EXPECT_EQ(value.type, c.type) << c.text;
        // Exact comparison is fine here, because 1.5, 16 and -2000 have exact binary forms.
        EXPECT_EQ(value.number, c.number) << c.text;
        EXPECT_EQ(value.text, c.textValue) << c.text;
    }
    // Each [] returns a value that can be indexed again, so a path needs no check at every step.
    EXPECT_EQ(wanjson::parse(R"({"a":{"b":"deep"}})")["a"]["b"].asText(), "deep");
}

// The reading helpers convert only a little: true reads as the number 1 and a number other than 0
// as true, while a text, an array or an object gives neither a number nor a flag.
TEST(WanJson, MissingAndMistypedMembersReadAsEmpty) {
    const wanjson::V root = wanjson::parse(R"({"t":true,"n":2,"z":0,"s":"x","a":[1],"o":{}})");
    const struct {
        std::string key;
        std::string text;
        double number;
        bool flag;
    } cases[] = {
        {"t", "", 1, true},  {"n", "", 2, true},  {"z", "", 0, false},       {"s", "x", 0, false},
        {"a", "", 0, false}, {"o", "", 0, false}, {"missing", "", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root[c.key].asText(), c.text) << c.key;
        EXPECT_EQ(root[c.key].asNumber(), c.number) << c.key;
        EXPECT_EQ(root[c.key].asBool(), c.flag) << c.key;
    }
    EXPECT_EQ(root["s"]["deeper"].type, 0); // a member of a text is missing, not an error
}

TEST(WanText, Base64BothWays) {
    // 0xFB 0xFF starts with the six-bit groups 62 and 63, so the output must contain "+" and "/",
    // the two characters in which Base64 alphabets differ.
    const std::vector<uint8_t> data{0xFB, 0xFF, 0x00, 0x41, 0x42};
    const char* expected[] = {"", "+w==", "+/8=", "+/8A", "+/8AQQ==", "+/8AQUI="};
    for (size_t n = 0; n <= data.size(); ++n) {
        const std::string text = b64(data.data(), n);
        EXPECT_EQ(text, expected[n]);
        // Each started group of three bytes takes four characters, padding included: 4 bytes give
        // 4 * (6 / 3) = 8.
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(unb64(text), std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    EXPECT_EQ(unb64("+/8A\r\nQ U I="), std::vector<uint8_t>(data.begin(), data.end())); // breaks are skipped
    EXPECT_EQ(unb64("+/8=QUJD"), std::vector<uint8_t>({0xFB, 0xFF}));                   // "=" ends the text
    EXPECT_TRUE(unb64("+/8A-QUI").empty());                                             // "-" is no Base64
    // A tab is not among the skipped breaks, and one bad character empties the whole result, even
    // after a complete group.
    EXPECT_TRUE(unb64("QUJD\t").empty());
}

// The scheme, the port and the path are each optional, and what remains without them is the host.
TEST(WanText, HostOfAUrlAndHexOfBytes) {
    const struct {
        std::string url, host;
    } cases[] = {
        {"https://relay.example.net:8443/v1/login", "relay.example.net"},
        {"https://relay.example.net", "relay.example.net"},
        {"relay.example.net/v1", "relay.example.net"},
        {"127.0.0.1:9000", "127.0.0.1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hostOf(c.url), c.host) << c.url;
    // 0x00 shows that leading zeros are kept, 0x9A that the letters are lower case.
    const uint8_t bytes[] = {0x00, 0x9A, 0xFF};
    EXPECT_EQ(hexOf(bytes, 3), "009aff");
}

TEST(WanText, APlaceNeedsACity) {
    const WanGeo geo = geoOf(wanjson::parse(R"({"city":"Lyon","cc":"FR","lat":45.76,"lon":4.84,"chosen":true})"));
    EXPECT_TRUE(geo.valid);
    EXPECT_EQ(geo.city, "Lyon");
    EXPECT_EQ(geo.cc, "FR");
    EXPECT_DOUBLE_EQ(geo.lat, 45.76);
    EXPECT_DOUBLE_EQ(geo.lon, 4.84);
    EXPECT_TRUE(geo.chosen);
    // No city, an empty city, a text instead of an object, and null: none makes a place, even when
    // other members are present.
    for (const char* text : {R"({"cc":"FR","lat":1})", R"({"city":""})", R"("Lyon")", "null"})
        EXPECT_FALSE(geoOf(wanjson::parse(text)).valid) << text;
}

} // namespace
} // namespace orvane
