#pragma once
// Link packets between two Orvanes, sent directly or inside the relay's
// forwarding datagrams: QL, version 1, a type and the 8-byte link id, then
// the handshake's key id and Noise message, or a sealed datagram (key id,
// counter, ciphertext, tag) whose 24-byte header is the associated data.
// Builders and readers over bytes; no socket, no clock.
#include "wan/Ciphers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::link {

using Id = std::array<uint8_t, 8>;

inline constexpr size_t kHead = 12;       // magic, version, type, link id
inline constexpr size_t kSealedHead = 24; // and the key id and counter
inline constexpr size_t kTag = 16;
inline constexpr size_t kSealedLeast = kSealedHead + 1 + kTag; // a plain message is never empty

inline constexpr uint8_t kHandshake1 = 0x11;
inline constexpr uint8_t kHandshake2 = 0x12;
inline constexpr uint8_t kHandshake3 = 0x13;
inline constexpr uint8_t kSealed = 0x20;
inline constexpr uint8_t kPunch = 0x30;

// Kinds of the plain messages inside a sealed datagram.
inline constexpr uint8_t kDatagram = 1;
inline constexpr uint8_t kPing = 2;
inline constexpr uint8_t kPong = 3;
inline constexpr uint8_t kBye = 4;

// True when the bytes start with QL and version 1 and hold the common head.
bool isLink(const uint8_t* bytes, size_t length);
// Replaces out with the common head.
void head(std::vector<uint8_t>& out, uint8_t type, const Id& id);
// Replaces out with a handshake packet: head, key id, Noise message.
void handshake(std::vector<uint8_t>& out, uint8_t type, const Id& id, uint32_t keyId,
               const std::vector<uint8_t>& message);
// Replaces out with a sealed datagram of the plain message under the key;
// false when sealing fails.
bool seal(std::vector<uint8_t>& out, const uint8_t key[32], const Id& id, uint32_t keyId, uint64_t counter,
          const uint8_t* plain, size_t length);
// The key id and counter of a sealed datagram of at least kSealedLeast bytes.
uint32_t keyIdOf(const uint8_t* bytes);
uint64_t counterOf(const uint8_t* bytes);
// Opens a sealed datagram with the key; false (plain emptied) when it is not
// authentic or holds nothing.
bool open(const uint8_t key[32], const uint8_t* bytes, size_t length, std::vector<uint8_t>& plain);

} // namespace orvane::link
