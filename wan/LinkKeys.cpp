/*
 * Hashes, key derivation, safety codes and replay checking around the links' keys. Hashing and
 * randomness are passed to the crypto helpers, with results returned by value. The safety code is
 * the base-32 text of a labelled hash of the public key, and the key check is cut from that text.
 * The replay window is a ring of 2048 bits indexed by counter, which moves forward as higher
 * counters are accepted.
 */
#include "wan/LinkKeys.h"

#include "host/Crypto.h"

namespace orvane::wancrypto {

bool random(uint8_t* buffer, size_t length) { return crypto::randomBytes(buffer, length); }

Hash sha256(const uint8_t* bytes, size_t length) {
    Hash out{};
    crypto::sha256({{bytes, length}}, out);
    return out;
}

Hash sha256(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Hash out{};
    crypto::sha256({{a.data(), a.size()}, {b.data(), b.size()}}, out);
    return out;
}

Hash hmac(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength) {
    Hash out{};
    crypto::hmacSha256({key, keyLength}, {{data, dataLength}}, out);
    return out;
}

void hkdf(const uint8_t chainingKey[32], const uint8_t* input, size_t length, Hash& first, Hash& second) {
    static constexpr uint8_t kOne = 0x01, kTwo = 0x02;
    Hash temp{};
    crypto::hmacSha256({chainingKey, 32}, {{input, length}}, temp);
    crypto::hmacSha256({temp.data(), temp.size()}, {{&kOne, 1}}, first);
    crypto::hmacSha256({temp.data(), temp.size()}, {{first.data(), first.size()}, {&kTwo, 1}}, second);
    crypto::wipe(temp.data(), temp.size());
}

Hash fpHash(const uint8_t publicKey[32]) {
    Hash out{};
    crypto::sha256({kSafetyLabel, {publicKey, 32}}, out);
    return out;
}

std::string fingerprint(const uint8_t publicKey[32]) {
    const Hash d = fpHash(publicKey);
    std::string code;
    code.reserve(29);
    for (int group = 0; group < 24; ++group) {
        if (group > 0 && group % 4 == 0) code += ' ';
        // Five bits from bit 5 * group on, the most significant bit of byte 0 first.
        const int bit = group * 5;
        // The five bits may straddle two bytes, so two are joined. Group 1 starts at bit 5: the
        // shift is 11 - 5 = 6, giving the low three bits of d[0] and the top two of d[1].
        const unsigned pair = static_cast<unsigned>(d[bit / 8]) << 8 | d[bit / 8 + 1];
        code += kSafetyAlphabet[(pair >> (11 - bit % 8)) & 0x1F];
    }
    return code;
}

std::string keyCheck(const uint8_t publicKey[32]) { return fingerprint(publicKey).substr(0, 4); }

bool ReplayWindow::has(uint64_t c) const { return (bits[(c / 64) % 32] >> (c % 64)) & 1u; }
void ReplayWindow::set(uint64_t c) { bits[(c / 64) % 32] |= uint64_t{1} << (c % 64); }
void ReplayWindow::unset(uint64_t c) { bits[(c / 64) % 32] &= ~(uint64_t{1} << (c % 64)); }

// Gives accept's answer without recording anything, so a counter can be tested before its datagram
// is opened.
bool ReplayWindow::wouldAccept(uint64_t c) const {
    if (!seen || c > highest) return true;
    if (highest - c > kSpan - 1) return false;
    return !has(c);
}

bool ReplayWindow::accept(uint64_t c) {
    if (seen && c <= highest) {
        if (highest - c > kSpan - 1 || has(c)) return false;
        set(c);
        return true;
    }
    if (!seen || c - highest > kSpan - 1) {
        bits.fill(0);
    } else {
        // Skipped counters share bits with those 2048 lower, so stale marks must go. From 100 to
        // 103, this clears 101, 102 and 103.
        for (uint64_t k = highest + 1; k <= c; ++k) unset(k);
    }
    seen = true;
    highest = c;
    set(c);
    return true;
}

} // namespace orvane::wancrypto
