// AES-256-GCM with a counter nonce and X25519, against published vectors.
#include "support/Hex.h"
#include "wan/Ciphers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvane {
namespace {

using test::bytes;
using test::hex;
using namespace wancrypto;

// Debian's python3-cryptography-vectors.
constexpr const char* kRfc7748 = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/X25519/rfc7748.txt";

// The text must decode to at most 32 bytes, because the copy has no bound of its own. A shorter
// one leaves the rest of the key zero.
Key keyOf(const std::string& text) {
    const std::vector<uint8_t> b = bytes(text);
    Key key{};
    std::copy(b.begin(), b.end(), key.begin());
    return key;
}

// The result is the ciphertext with the 16-byte tag behind it. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
std::vector<uint8_t> seal(const Key& key, uint64_t counter, const std::vector<uint8_t>& ad,
                          const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(gcmSeal(key.data(), counter, ad.data(), ad.size(), plain.data(), plain.size(), out));
    return out;
}

TEST(Gcm, SealsThePublishedCasesWithAnAllZeroIv) {
    // The published GCM test vectors, AES-256 cases 13 and 14: key 0, IV 0.
    const struct {
        std::string plain, sealed;
    } cases[] = {
        {"", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18 d0d1c8a799996bf0265b98b5d48ab919"},
    };
    const Key key{};
    for (const auto& c : cases) {
        // The expected text goes through bytes() and back through hex(), which drops the blank
        // between ciphertext and tag.
        EXPECT_EQ(hex(seal(key, 0, {}, bytes(c.plain))), hex(bytes(c.sealed)));
        const std::vector<uint8_t> sealed = bytes(c.sealed);
        // Filled beforehand, so that opening has to replace the contents; in the empty case
        // leftovers would show.
        std::vector<uint8_t> plain{1, 2, 3};
        EXPECT_TRUE(gcmOpen(key.data(), 0, nullptr, 0, sealed.data(), sealed.size(), plain));
        EXPECT_EQ(hex(plain), hex(bytes(c.plain)));
    }
}

TEST(Gcm, TheCounterFillsTheLastEightIvBytesBigEndian) {
    // Made with another AES-GCM (Python's cryptography) under the IV
    // 00000000 0102030405060708.
    const Key key = keyOf("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::vector<uint8_t> plain = bytes("'Orvane sealed datagram'");
    const std::vector<uint8_t> ad = bytes("'header-24-bytes-of-ad!!!'");
    // The eight counter bytes all differ, so a wrong byte order or position in the IV would change
    // the result. The 22 characters of plain text give 22 bytes of ciphertext, then the tag.
    EXPECT_EQ(hex(seal(key, 0x0102030405060708, ad, plain)),
              hex(bytes("4b23136fb38429ed66fe918a7a475d910e983bb0b6b8 3c56425b57e178be14e291a6bd50e8ac")));
}

TEST(Gcm, OpeningFailsWipedOnAnyChangeAndBelowSixteenBytes) {
    const Key key = keyOf("2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe");
    const std::vector<uint8_t> ad = bytes("'header'");
    const std::vector<uint8_t> sealed = seal(key, 7, ad, bytes("'note on'"));
    std::vector<uint8_t> out;
    ASSERT_TRUE(gcmOpen(key.data(), 7, ad.data(), ad.size(), sealed.data(), sealed.size(), out));
    EXPECT_EQ(out, bytes("'note on'"));

    // True when opening fails and the output is emptied as well. The four bytes put in first make
    // a buffer left untouched count as a failure.
    const auto refused = [&](const Key& k, uint64_t counter, std::vector<uint8_t> a, std::vector<uint8_t> s) {
        std::vector<uint8_t> plain(4, 0xAA);
        const bool opened = gcmOpen(k.data(), counter, a.data(), a.size(), s.data(), s.size(), plain);
        return !opened && plain.empty();
    };
    // Flips one bit at a time. Bit 10, for example, is in byte 1 under the mask 4.
    for (size_t bit = 0; bit < ad.size() * 8; ++bit) {
        std::vector<uint8_t> changed = ad;
        changed[bit / 8] ^= static_cast<uint8_t>(1u << bit % 8);
        EXPECT_TRUE(refused(key, 7, changed, sealed)) << "associated data bit " << bit;
    }
    // The 7 characters seal to 23 bytes, tag included, so 184 single-bit changes are tried.
    for (size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        std::vector<uint8_t> changed = sealed;
        changed[bit / 8] ^= static_cast<uint8_t>(1u << bit % 8);
        EXPECT_TRUE(refused(key, 7, ad, changed)) << "ciphertext or tag bit " << bit;
    }
    Key otherKey = key;
    otherKey[31] ^= 1;
    EXPECT_TRUE(refused(otherKey, 7, ad, sealed));
    EXPECT_TRUE(refused(key, 8, ad, sealed));
    // 15 bytes cannot hold even the tag, so there is nothing to check and the call must refuse by
    // length.
    EXPECT_TRUE(refused(key, 7, ad, std::vector<uint8_t>(sealed.begin(), sealed.begin() + 15)));

    // An empty plain text is the tag alone, and opens to nothing.
    const std::vector<uint8_t> tagOnly = seal(key, 1, {}, {});
    ASSERT_EQ(tagOnly.size(), 16u);
    out.assign(3, 1);
    EXPECT_TRUE(gcmOpen(key.data(), 1, nullptr, 0, tagOnly.data(), tagOnly.size(), out));
    EXPECT_TRUE(out.empty());
}

TEST(X25519, MatchesRfc7748IncludingTheTopBitAndTheIterations) {
    std::ifstream file(kRfc7748);
    if (!file) GTEST_SKIP() << kRfc7748 << " is missing: install the Debian package python3-cryptography-vectors";
    std::string line, scalar, u;
    int checked = 0;
    // Lines read as name, equals sign, value. The scalar and u are remembered until the output
    // line completes the case; other lines are passed over.
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name, equals, value;
        fields >> name >> equals >> value;
        if (name == "INPUT_SCALAR") scalar = value;
        if (name == "INPUT_U") u = value;
        if (name != "OUTPUT_U") continue;
        uint8_t out[32];
        // The second case's u has its top bit set, which X25519 ignores.
        EXPECT_TRUE(x25519(keyOf(scalar).data(), keyOf(u).data(), out));
        EXPECT_EQ(hex(out, 32), hex(bytes(value))) << "scalar " << scalar;
        ++checked;
    }
    // Without the count, a file in another layout would pass with nothing checked.
    EXPECT_EQ(checked, 3);

    // Section 5.2's iterations: k, u := X25519(k, u), k.
    Key k = keyOf("0900000000000000000000000000000000000000000000000000000000000000"), u9 = k;
    for (int i = 0; i < 1000; ++i) {
        Key next{};
        x25519(k.data(), u9.data(), next.data());
        // The old k becomes the next u, so it has to be saved before k is overwritten.
        u9 = k;
        k = next;
    }
    EXPECT_EQ(hex(k.data(), 32), hex(bytes("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51")));
}

TEST(X25519, LowOrderPublicKeysGiveNoSecret) {
    KeyPair pair;
    ASSERT_TRUE(x25519Generate(pair));
    // The points 0 and 1, written little-endian. They give an all-zero result whatever the private
    // key, so the call has to report failure.
    for (const char* point : {"0000000000000000000000000000000000000000000000000000000000000000",
                              "0100000000000000000000000000000000000000000000000000000000000000"}) {
        uint8_t out[32];
        // A known filling, so the zeros checked below must have been written by the call.
        std::fill(out, out + 32, 0x55);
        EXPECT_FALSE(x25519(pair.privateKey.data(), keyOf(point).data(), out)) << point;
        EXPECT_EQ(hex(out, 32), hex(std::vector<uint8_t>(32, 0))) << point;
    }
}

TEST(X25519, PairsAreClampedAndAgreeOnTheSharedSecret) {
    KeyPair a, b, again;
    ASSERT_TRUE(x25519Generate(a));
    ASSERT_TRUE(x25519Generate(b));
    // Clamping clears the lowest three bits of the first byte; in the last byte it clears the top
    // bit and sets the one below it.
    EXPECT_EQ(a.privateKey[0] & 7, 0);
    EXPECT_EQ(a.privateKey[31] & 0xC0, 0x40);
    ASSERT_TRUE(x25519FromPrivate(a.privateKey.data(), again));
    EXPECT_EQ(again.privateKey, a.privateKey);
    EXPECT_EQ(again.publicKey, a.publicKey);

    // An unclamped private key is kept clamped and gives the same public key.
    Key loose = a.privateKey;
    // Undoes the clamping at both ends: the three low bits and the top bit are set again.
    loose[0] |= 7;
    loose[31] |= 0x80;
    ASSERT_TRUE(x25519FromPrivate(loose.data(), again));
    EXPECT_EQ(again.privateKey, a.privateKey);
    EXPECT_EQ(again.publicKey, a.publicKey);

    uint8_t ab[32], ba[32], pairAb[32];
    ASSERT_TRUE(x25519(a.privateKey.data(), b.publicKey.data(), ab));
    ASSERT_TRUE(x25519(b.privateKey.data(), a.publicKey.data(), ba));
    EXPECT_EQ(hex(ab, 32), hex(ba, 32));
    // The form that takes the whole pair must agree with the one that takes the bare private key,
    // and must refuse a zero public key in the same way.
    ASSERT_TRUE(x25519(a, b.publicKey.data(), pairAb));
    EXPECT_EQ(hex(pairAb, 32), hex(ab, 32));
    EXPECT_FALSE(x25519(a, Key{}.data(), pairAb));
}

} // namespace
} // namespace orvane
