// UMP words from a device: conversion to MIDI 1.0 must read only the words it
// is given and hand on only whole, well-formed messages.
#include "transports/Ump.h"

#include <cstdlib>
#include <cstring>

namespace ump = orvane::ump;

// Packs the input into 32-bit words, dropping up to three trailing bytes, and converts them in one
// call. Each MIDI 1.0 message that comes out is checked and passed straight on to the reverse
// converter, whose output is collected but not compared. Afterwards the words used and the sixteen
// groups' SysEx buffers are checked: a group outside a SysEx must hold no bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words(size / 4);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
    ump::ToMidi1 to;
    to.maxSysex = 64;
    size_t streams = 0;
    to.onStream = [&](const uint32_t* w) {
        if ((w[0] >> 28) != 0xF) std::abort();
        ++streams;
    };
    std::vector<uint32_t> again;
    ump::FromMidi1 from;
    // The input's length picks the protocol: 9 bytes give two words and protocol 2, 8 bytes the
    // same count and protocol 1.
    from.protocol = size & 1 ? 2 : 1;
    const size_t used = to.convert(words.data(), words.size(), [&](uint8_t group, const uint8_t* b, size_t n) {
        if (group > 15 || n == 0 || b[0] < 0x80) std::abort();
        for (size_t i = 1; i < n; ++i)
            if (b[i] > 0x7F && !(b[0] == 0xF0 && i == n - 1 && b[i] == 0xF7)) std::abort();
        if (b[0] == 0xF0 && (n < 2 || n > 65 || b[n - 1] != 0xF7)) std::abort();
        from.convert(b, n, again);
    });
    if (used > words.size()) std::abort();
    for (int g = 0; g < 16; ++g)
        if (to.sysex[g].size() > to.maxSysex || (!to.inSysex[g] && !to.sysex[g].empty())) std::abort();
    return 0;
}
