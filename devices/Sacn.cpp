#include "devices/Sacn.h"

#include "midi/Bytes.h"
#include "midi/Utf8.h"

namespace orvane::sacn {

namespace {

constexpr char kAcnId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr uint32_t kRootData = 4, kFramingData = 2;
constexpr uint8_t kDmpSetProperty = 0x02, kDmpAddressType = 0xA1;

// Flags 0x7 in the top nibble, then the length of the layer from here on.
void flagsAndLength(std::vector<uint8_t>& out, size_t length) { put16(out, static_cast<uint16_t>(0x7000 | length)); }

} // namespace

std::vector<uint8_t> data(const uint8_t cid[16], const std::string& sourceName, uint8_t sequence, uint16_t universe,
                          const uint8_t* levels) {
    std::vector<uint8_t> out;
    out.reserve(kDataBytes);
    put16(out, 0x0010); // preamble size
    put16(out, 0);      // post-amble size
    out.insert(out.end(), kAcnId, kAcnId + sizeof kAcnId);
    flagsAndLength(out, kDataBytes - 16);
    put32(out, kRootData);
    out.insert(out.end(), cid, cid + 16);
    flagsAndLength(out, kDataBytes - 38);
    put32(out, kFramingData);
    const std::string name = utf8Prefix(sourceName, kNameBytes - 1);
    out.insert(out.end(), name.begin(), name.end());
    out.resize(out.size() + kNameBytes - name.size(), 0);
    out.push_back(kPriority);
    put16(out, 0); // synchronization address
    out.push_back(sequence);
    out.push_back(0); // options
    put16(out, universe);
    flagsAndLength(out, kDataBytes - 115);
    out.push_back(kDmpSetProperty);
    out.push_back(kDmpAddressType);
    put16(out, 0x0000); // first property address
    put16(out, 0x0001); // address increment
    put16(out, 513);    // start code and 512 levels
    out.push_back(0);   // DMX start code
    out.insert(out.end(), levels, levels + 512);
    return out;
}

uint32_t multicastGroup(uint16_t universe) { return 0xEFFF0000u | universe; }

} // namespace orvane::sacn
