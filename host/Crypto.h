#pragma once
// Hashes, message authentication and random bytes over OpenSSL, shared by the
// sealed store, Network MIDI 2.0 authentication and the internet links.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orvane::crypto {

using Digest = std::array<uint8_t, 32>;

struct Bytes {
    const uint8_t* data;
    size_t size;
    Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
    Bytes(std::string_view text) : data(reinterpret_cast<const uint8_t*>(text.data())), size(text.size()) {}
};

// SHA-256 over the pieces in order. False only when the library fails.
bool sha256(std::initializer_list<Bytes> pieces, Digest& out);

// HMAC-SHA256 with a key of any length over the pieces in order.
bool hmacSha256(Bytes key, std::initializer_list<Bytes> pieces, Digest& out);

// Bytes from the system's random source. False when it cannot give them.
bool randomBytes(uint8_t* out, size_t size);

// Compares in time that does not depend on where the bytes differ.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t size);

// Overwrites memory in a way the compiler keeps.
void wipe(void* data, size_t size);

} // namespace orvane::crypto
