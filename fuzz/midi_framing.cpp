// The framing of received MIDI bytes into whole messages. Beyond not
// crashing: every message handed on is well formed, and no System Exclusive
// message reaches its limit. The first byte picks a virtual port's limit
// (65535) or a device's (65536) and how the rest is cut into packets.
#include "host/MidiClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void framingCheck(const uint8_t* m, size_t n, uint64_t limit) {
    if (n == 0) std::abort();
    uint8_t status = m[0];
    if (status == 0xF0) {
        if (n < 2 || n > limit || m[n - 1] != 0xF7) std::abort();
        for (size_t i = 1; i + 1 < n; ++i)
            if (m[i] >= 0x80) std::abort();
        return;
    }
    if (status < 0x80 || status == 0xF7) std::abort();
    if (n != (status >= 0xF8 ? 1 : orvane::mac::midi::messageLength(status))) std::abort();
    for (size_t i = 1; i < n; ++i)
        if (m[i] >= 0x80) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint64_t limit = data[0] & 1 ? 65536 : 65535;
    size_t piece = 1 + (data[0] >> 1); // packet length
    orvane::mac::midi::Framing framing;
    framing.reset(limit);
    std::vector<orvane::midisys::Packet> packets;
    for (size_t at = 1; at < size; at += piece) packets.push_back({data + at, std::min(piece, size - at)});
    framing.feed(orvane::midisys::PacketList(packets), [&](const uint8_t* m, size_t n) { framingCheck(m, n, limit); });
    return 0;
}
