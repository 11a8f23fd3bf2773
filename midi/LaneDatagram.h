#pragma once
// Datagrams of the reliable lane: data in a plain and a timed form, and the
// acknowledgement with its cumulative number and 128-bit selective bitmap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::lane {

constexpr uint8_t kMarker = 'J';
constexpr uint8_t kPlain = 0x52;   // 'R'
constexpr uint8_t kTimed = 0x54;   // 'T'
constexpr uint8_t kAckKind = 0x41; // 'A'

constexpr size_t kPlainHeader = 22;
constexpr size_t kTimedHeader = 26;
constexpr size_t kAckSize = 32;
// The largest UDP payload over IPv4; a lane datagram is never split.
constexpr size_t kMaxDatagram = 65507;

struct Data {
    uint32_t token = 0; // the sender's session token
    uint32_t lane = 0;  // the lane id
    uint32_t base = 0;  // the oldest sequence number the sender still holds
    uint32_t seq = 0;
    uint32_t deadline = 0; // us left when the datagram was built (timed form only)
    bool timed = false;
    std::vector<uint8_t> payload; // one MIDI message, status byte first
};

struct Ack {
    uint32_t token = 0; // the receiver's session token
    uint32_t lane = 0;
    uint32_t next = 0;              // everything before it has been received
    std::array<uint32_t, 4> bits{}; // bit i (word 0 bit 0 first): next + 1 + i received
};

// Sequence numbers wrap: a is before b when a - b, read as signed, is negative.
inline bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The largest message a lane can carry in one datagram of either form.
inline size_t maxPayload(bool timed) { return kMaxDatagram - (timed ? kTimedHeader : kPlainHeader); }

// Empty when the payload does not fit the 16-bit length field.
std::vector<uint8_t> buildData(const Data& data);
std::vector<uint8_t> buildAck(const Ack& ack);

bool parseData(const uint8_t* bytes, size_t length, Data& out);
bool parseAck(const uint8_t* bytes, size_t length, Ack& out);

} // namespace orvane::lane
