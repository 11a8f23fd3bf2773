#pragma once
// Big-endian field writers and readers shared by every wire codec.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// Appends bits 15-8, 7-0. Wider arguments keep only their low 16 bits.
inline void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Appends bits 31-24, 23-16, 15-8, 7-0.
inline void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value);
}

// Readers over bytes the caller has already checked to be there.
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

} // namespace orvane
