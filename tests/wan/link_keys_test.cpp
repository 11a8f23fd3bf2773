// The replay window of sealed datagrams and the safety code people compare.
#include "wan/LinkKeys.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvane {
namespace {

using namespace wancrypto;

TEST(ReplayWindow, TakesEachCounterOnceAndOnly2048Back) {
    ReplayWindow window;
    for (const uint64_t c : {uint64_t{0}, uint64_t{5000}, UINT64_MAX}) EXPECT_TRUE(window.wouldAccept(c));

    ASSERT_TRUE(window.accept(5000));
    EXPECT_FALSE(window.accept(5000));
    for (uint64_t c = 2953; c < 5000; ++c) {
        ASSERT_TRUE(window.wouldAccept(c)) << c;
        ASSERT_TRUE(window.accept(c)) << c;
        ASSERT_FALSE(window.wouldAccept(c)) << c;
        ASSERT_FALSE(window.accept(c)) << c;
    }
    for (const uint64_t c : {uint64_t{2952}, uint64_t{0}}) {
        EXPECT_FALSE(window.wouldAccept(c)) << c;
        EXPECT_FALSE(window.accept(c)) << c;
    }

    // A jump of more than the window forgets everything behind it.
    ASSERT_TRUE(window.accept(7050));
    EXPECT_EQ(window.highest, 7050u);
    for (uint64_t c = 5003; c < 7050; ++c) ASSERT_TRUE(window.wouldAccept(c)) << c;
    EXPECT_FALSE(window.wouldAccept(5002));
}

TEST(ReplayWindow, MovingForwardClearsTheSlotsItReusesButNotTheOthers) {
    ReplayWindow window;
    for (uint64_t c = 0; c <= 100; ++c) ASSERT_TRUE(window.accept(c));
    // 2100 reuses the slots of 52 and below; 60 to 100 stay in the window.
    ASSERT_TRUE(window.accept(2100));
    for (uint64_t c = 2048; c < 2100; ++c) EXPECT_TRUE(window.wouldAccept(c)) << c;
    for (uint64_t c = 60; c <= 100; ++c) EXPECT_FALSE(window.wouldAccept(c)) << c;
    EXPECT_TRUE(window.wouldAccept(101));
    EXPECT_FALSE(window.wouldAccept(52)); // now more than 2047 behind
}

TEST(SafetyCode, IsSixGroupsOfFourWhoseFirstIsTheKeyCheck) {
    // Worked out apart (Python's hashlib) from SHA-256("Orvane key 1" | 01 02 ... 20), so the
    // bit order of the groups is pinned down.
    Key fixed{};
    for (size_t i = 0; i < fixed.size(); ++i) fixed[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(fingerprint(fixed.data()), "2SXF WWAG KWTV FBTG D9JY WYRT");
    EXPECT_EQ(keyCheck(fixed.data()), "2SXF");

    const std::regex shape("([0-9A-HJKMNP-TV-Z]{4} ){5}[0-9A-HJKMNP-TV-Z]{4}");
    for (int i = 0; i < 50; ++i) {
        KeyPair pair;
        ASSERT_TRUE(x25519Generate(pair));
        const std::string code = fingerprint(pair.publicKey.data());
        EXPECT_EQ(code.size(), 29u);
        EXPECT_TRUE(std::regex_match(code, shape)) << code;
        EXPECT_EQ(keyCheck(pair.publicKey.data()), code.substr(0, 4));
    }
}

} // namespace
} // namespace orvane
