#pragma once
// What the internet links compute around their keys: the hashing helpers of
// the handshake, the replay window of sealed datagrams, and the safety code
// and key check that two people read to each other.
#include "wan/Ciphers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::wancrypto {

// Fixed forever: every Orvane must use the same texts to complete a handshake
// and to show the same safety code for the same key.
inline constexpr std::string_view kPrologueLabel = "Orvane link 1"; // ahead of the 8-byte link id
inline constexpr std::string_view kSafetyLabel = "Orvane key 1";    // hashed ahead of the public key
static_assert(kPrologueLabel.size() == 13 && kSafetyLabel.size() == 12);

// Crockford's base-32 alphabet: no I, L, O or U to misread.
inline constexpr std::string_view kSafetyAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

using Hash = std::array<uint8_t, 32>;

// Fills the buffer from the system's random source.
bool random(uint8_t* buffer, size_t length);
Hash sha256(const uint8_t* bytes, size_t length);
// SHA-256 of a followed by b.
Hash sha256(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// HMAC-SHA256.
Hash hmac(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength);
// The handshake's HKDF with two outputs.
void hkdf(const uint8_t chainingKey[32], const uint8_t* input, size_t length, Hash& first, Hash& second);

// SHA-256 of the safety label and the key.
Hash fpHash(const uint8_t publicKey[32]);
// Six groups of four characters of the alphabet, separated by one blank.
std::string fingerprint(const uint8_t publicKey[32]);
// The safety code's first group.
std::string keyCheck(const uint8_t publicKey[32]);

// The counters of sealed datagrams accepted so far, 2048 back from the
// highest, so that datagrams may arrive out of order but only once.
struct ReplayWindow {
    static constexpr uint64_t kSpan = 2048;

    uint64_t highest = 0;
    bool seen = false;
    std::array<uint64_t, 32> bits{};

    bool wouldAccept(uint64_t counter) const;
    // Records the counter; false when it must be refused.
    bool accept(uint64_t counter);

private:
    bool has(uint64_t counter) const;
    void set(uint64_t counter);
    void unset(uint64_t counter);
};

} // namespace orvane::wancrypto
