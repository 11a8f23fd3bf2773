/*
 * Checks buildTxt and parseTxt on TXT record data, where each string follows one length byte.
 * Expected bytes come from record() or from hex text, so neither direction is tested by means of
 * the other.
 */
#include "platform/dnssd/Txt.h"

#include <gtest/gtest.h>

#include "support/Hex.h"

namespace orvane::dnssd {
namespace {

// The length is stored in one byte, so strings given here must be at most 255 bytes long.
std::vector<uint8_t> record(const std::initializer_list<std::string>& strings) {
    std::vector<uint8_t> out;
    for (const std::string& s : strings) {
        out.push_back(static_cast<uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

TEST(Txt, BuildsOneLengthPrefixedStringPerItem) {
    EXPECT_EQ(buildTxt({{"v", "2"}, {"name", ""}}), test::bytes("03 'v=2' 05 'name='"));
    EXPECT_TRUE(buildTxt({}).empty());
}

TEST(Txt, CutsLongValuesAndLeavesOutKeysThatCannotBeSent) {
    // A string holds 255 bytes: "k=" leaves room for 253 of the 300 x's, a 253-byte key leaves one
    // byte, and a 254-byte key leaves none.
    const auto built = buildTxt({{"k", std::string(300, 'x')},
                                 {"", "no key"},
                                 {"a=b", "key with equals"},
                                 {std::string(254, 'K'), "no room"},
                                 {std::string(253, 'K'), "room for one"}});
    EXPECT_EQ(built, record({"k=" + std::string(253, 'x'), std::string(253, 'K') + "=r"}));
}

TEST(Txt, ParsesItemsAndSurvivesMalformedRecords) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        TxtItems items;
    };
    // Items ahead of a bad length are kept: 09 claims nine bytes where three follow.
    const Case cases[] = {
        {"pairs", record({"a=1", "b=x=y"}), {{"a", "1"}, {"b", "x=y"}}},
        {"key alone", record({"flag"}), {{"flag", ""}}},
        {"empty value", record({"k="}), {{"k", ""}}},
        {"empty strings and empty keys skipped", record({"", "=v", "k=v"}), {{"k", "v"}}},
        {"length past the end", test::bytes("03 'a=1' 09 'b=2'"), {{"a", "1"}}},
        {"length byte alone", test::bytes("05"), {}},
        {"nothing", {}, {}},
        {"binary value", test::bytes("05 'k=' 00 FF 0A"), {{"k", std::string("\0\xFF\n", 3)}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseTxt(c.bytes.data(), c.bytes.size()), c.items) << c.what;
}

} // namespace
} // namespace orvane::dnssd
