#pragma once
// The relay's datagrams as bytes: magic QR, version 1, a type, the payload
// and the first 16 bytes of an HMAC-SHA256 keyed with the relay ticket's key.
// Builders, the bounds-checked reader and the link offer's reader; no socket,
// no clock. Private to the internet links.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::relay {

inline constexpr size_t kHead = 4; // magic, version, type
inline constexpr size_t kTag = 16;

// Types this device sends.
inline constexpr uint8_t kRegister = 0x01;
inline constexpr uint8_t kConnect = 0x03;
inline constexpr uint8_t kForward = 0x04;
inline constexpr uint8_t kEndLink = 0x05;
// Types the relay sends.
inline constexpr uint8_t kForwarded = 0x04;
inline constexpr uint8_t kAck = 0x81;
inline constexpr uint8_t kOffer = 0x83;
inline constexpr uint8_t kEnded = 0x85;
inline constexpr uint8_t kNotice = 0x8E;
inline constexpr uint8_t kAgain = 0x8F; // carries no tag that is looked at

// An offer names at most this many of the other side's local addresses.
inline constexpr size_t kMostCandidates = 8;

// An IPv4 address (network byte order) and a port.
struct Address {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// True when the bytes start with QR and version 1.
bool isRelay(const uint8_t* bytes, size_t length);
// Replaces `out` with the whole datagram: head, payload, tag.
void frame(std::vector<uint8_t>& out, const uint8_t key[32], uint8_t type, const uint8_t* payload, size_t length);
// True when the last 16 bytes are the tag of everything before them (at
// least a head and a tag are needed).
bool tagOk(const uint8_t key[32], const uint8_t* bytes, size_t length);

// Appends a one-byte length and the text, cut to 255 bytes at the end of a
// whole UTF-8 character.
void putStr8(std::vector<uint8_t>& out, std::string_view text);
// Appends 8 bytes, most significant first.
void put64(std::vector<uint8_t>& out, uint64_t value);
// 8 bytes read most significant first.
uint64_t rd64(const uint8_t* bytes);
// Appends an address entry: 4 address bytes in dotted order, a 16-bit port.
void putAddress(std::vector<uint8_t>& out, const Address& address);

// The registration's payload: the ticket with its 16-bit length, the
// sequence number, a count byte and the address entries (at most 255).
void registration(std::vector<uint8_t>& out, std::string_view ticket, uint64_t sequence,
                  const std::vector<Address>& addresses);

// Reads fields that lie wholly inside the payload. A field that does not fit
// sets `failed`; from then on every read gives zero or empty and the
// position stays.
struct Rd {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool failed = false;

    Rd(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
    // The next n bytes, or null (and failed) when they do not fit.
    const uint8_t* take(size_t n);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    // Steps over a 64-bit field.
    void u64();
    // The address bytes as they lie (network byte order) and the port.
    Address address();
    std::string str8();
    std::string str16();
};

// A link offer's fields.
struct Offer {
    std::array<uint8_t, 8> linkId{};
    uint8_t flags = 0;
    std::string device;
    std::string name;
    Address publicAddress;
    std::vector<Address> locals; // the first kMostCandidates of the announced entries
    std::array<uint8_t, 32> key{};
};

// Reads an offer's payload; false when a field does not fit. Every entry the
// count announces is read, so the key is found behind the last of them.
bool readOffer(const uint8_t* payload, size_t length, Offer& offer);

} // namespace orvane::relay
