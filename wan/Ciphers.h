#pragma once
// The two primitives of the internet links, over OpenSSL: AES-256-GCM with a
// 64-bit counter as nonce (the handshake and every sealed datagram) and
// X25519 (this computer's key pair and the handshake's Diffie-Hellman).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::wancrypto {

using Key = std::array<uint8_t, 32>;

// An X25519 key pair; the private key is kept already clamped.
struct KeyPair {
    Key privateKey{};
    Key publicKey{};
};

// Seals with the 96-bit IV of four zero bytes and the counter big-endian:
// out becomes the ciphertext (as long as the plain text) and the 16-byte tag.
bool gcmSeal(const uint8_t key[32], uint64_t counter, const uint8_t* ad, size_t adLength, const uint8_t* plain,
             size_t length, std::vector<uint8_t>& out);
// Opens what gcmSeal made. On any change of key, counter, associated data,
// ciphertext or tag, and below 16 bytes, false with out wiped and emptied.
bool gcmOpen(const uint8_t key[32], uint64_t counter, const uint8_t* ad, size_t adLength, const uint8_t* sealed,
             size_t length, std::vector<uint8_t>& out);

// Clears the lowest three bits and the top bit and sets bit 254, as X25519 does.
void clamp(Key& scalar);

// A new pair from the system's random source.
bool x25519Generate(KeyPair& pair);
// The pair of a stored private key (clamped on the way in).
bool x25519FromPrivate(const uint8_t privateKey[32], KeyPair& pair);
// The shared secret; false when it would be all zero (a low-order public key),
// and then out is all zero.
bool x25519(const uint8_t privateKey[32], const uint8_t publicKey[32], uint8_t out[32]);
// The same for a whole pair, at half the cost: its public half is taken as it
// stands, so it must belong to the private half.
bool x25519(const KeyPair& own, const uint8_t publicKey[32], uint8_t out[32]);

} // namespace orvane::wancrypto
