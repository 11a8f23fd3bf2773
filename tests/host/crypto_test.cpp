/*
 * Checks SHA-256, HMAC-SHA-256, random bytes and byte comparison against known results. Digests
 * are compared as lower-case hex text, so a failure prints both values in the form published
 * vectors use.
 */
#include "host/Crypto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace orvane::crypto {
namespace {

std::string hex(const Digest& d) {
    std::string out;
    // Room for two hex digits and the terminating zero; "%02x" keeps the leading zero, so byte
    // 0x0a gives "0a" and 32 bytes give 64 characters.
    char two[3];
    for (uint8_t b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

TEST(Crypto, HashesAndMacsMatchThePublishedVectors) {
    Digest d;
    ASSERT_TRUE(sha256({std::string_view("abc")}, d));
    EXPECT_EQ(hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Pieces hash as their concatenation.
    ASSERT_TRUE(sha256({std::string_view("a"), std::string_view(""), std::string_view("bc")}, d));
    EXPECT_EQ(hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 test case 2: a key shorter than the block.
    ASSERT_TRUE(hmacSha256(std::string_view("Jefe"),
                           {std::string_view("what do ya want "), std::string_view("for nothing?")}, d));
    EXPECT_EQ(hex(d), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // An empty key is a valid key.
    ASSERT_TRUE(hmacSha256(std::string_view(""), {std::string_view("")}, d));
    EXPECT_EQ(hex(d), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Crypto, RandomBytesDifferAndComparisonFindsAnyDifference) {
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(randomBytes(a, sizeof a));
    ASSERT_TRUE(randomBytes(b, sizeof b));
    // Both buffers start as zeros, so a randomBytes that returned true without writing would leave
    // them equal and fail here.
    EXPECT_FALSE(sameBytes(a, b, sizeof a));
    for (size_t i = 0; i < sizeof a; ++i) b[i] = a[i];
    EXPECT_TRUE(sameBytes(a, b, sizeof a));
    // Flipping one bit of the last byte catches a comparison that stops early.
    b[31] ^= 1;
    EXPECT_FALSE(sameBytes(a, b, sizeof a));
}

} // namespace
} // namespace orvane::crypto
