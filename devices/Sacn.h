#pragma once
// sACN (ANSI E1.31) data packets: one universe of levels with the sender's
// component identifier and name. A free function over bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::sacn {

constexpr uint16_t kPort = 5568;
constexpr size_t kDataBytes = 638;
constexpr size_t kNameBytes = 64; // the source name field, 0 bytes after the name
constexpr int kMostUniverse = 63999;
constexpr uint8_t kPriority = 100;

// The data packet of 512 levels; `sourceName` is cut at a whole UTF-8
// character within 63 bytes so the field always ends in a 0 byte.
std::vector<uint8_t> data(const uint8_t cid[16], const std::string& sourceName, uint8_t sequence, uint16_t universe,
                          const uint8_t* levels);
// The universe's multicast group, 239.255.H.L (host byte order).
uint32_t multicastGroup(uint16_t universe);

} // namespace orvane::sacn
