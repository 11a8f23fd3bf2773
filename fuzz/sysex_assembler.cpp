// SysEx segments as a peer may send them, in any order and of any shape.
// The first byte chooses a limit; the rest is cut into segments, each ending
// at a status byte.
#include "midi/Rtp.h"

#include <cstdlib>

namespace rtp = orvane::rtp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    rtp::SysexAssembler a;
    a.limit = uint64_t{data[0]} * 8;
    std::vector<uint8_t> segment, out;
    for (size_t i = 1; i < size; ++i) {
        segment.push_back(data[i]);
        if (data[i] < 0x80 && i + 1 < size) continue;
        out.clear();
        int r = a.feed(segment, out);
        if (r < 0 || r > 3) std::abort();
        if (a.buffer.size() > a.limit) std::abort();
        if (!a.active && !a.buffer.empty()) std::abort();
        if (r == 1 && (out.size() < 2 || out.front() != 0xF0 || out.back() != 0xF7)) std::abort();
        segment.clear();
    }

    // Whatever the data, a SysEx cut by segmentSysex comes back whole.
    std::vector<uint8_t> sysex{0xF0};
    for (size_t i = 1; i < size; ++i) sysex.push_back(data[i] & 0x7F);
    sysex.push_back(0xF7);
    rtp::SysexAssembler b;
    b.limit = sysex.size();
    int last = -1;
    for (const auto& s : rtp::segmentSysex(sysex, data[0] % 64)) {
        out.clear();
        last = b.feed(s, out);
    }
    if (last != 1 || out != sysex) std::abort();
    return 0;
}
