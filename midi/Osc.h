#pragma once
// Open Sound Control 1.0: one message per encoded datagram; received
// datagrams may be messages or (nested) bundles.
#include "midi/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::osc {

// One argument. Only the field that belongs to `type` is meaningful.
struct Arg {
    char type = 'f'; // 'i', 'f', 's', 'b'; encode also writes any other tag without payload
    int32_t i = 0;
    float f = 0.0f;
    std::string s; // text of 's', bytes of 'b'
};

// One argument of each type.
inline Arg intArg(int32_t value) {
    Arg a;
    a.type = 'i';
    a.i = value;
    return a;
}
inline Arg floatArg(float value) {
    Arg a;
    a.type = 'f';
    a.f = value;
    return a;
}
inline Arg textArg(std::string value) {
    Arg a;
    a.type = 's';
    a.s = std::move(value);
    return a;
}

struct Message {
    std::string address;
    std::vector<Arg> args;
};

// The datagram of one message. No check is made on the address or the tags.
std::vector<uint8_t> encode(const std::string& address, const std::vector<Arg>& args);

// Appends the messages of one datagram to `out` (never clears it); true when
// anything decoded. Callers pass depth 0; bundles recurse with depth + 1.
bool decode(const uint8_t* data, size_t length, std::vector<Message>& out, int32_t depth);

namespace detail {

// Appends the text (its full length), a zero byte, and zero bytes until the
// whole vector is a multiple of 4 long.
void str(std::vector<uint8_t>& out, const std::string& text);

// Reads a zero-terminated, padded string at `position`. The position moves
// past the padding even when the result is false (string runs past the end).
bool readStr(const uint8_t* data, size_t length, size_t& position, std::string& out);

inline void be32(std::vector<uint8_t>& out, uint32_t value) { put32(out, value); }

} // namespace detail
} // namespace orvane::osc
