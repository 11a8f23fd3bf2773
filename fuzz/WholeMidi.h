#pragma once
// Whether a message a device or a translation gives out is one whole MIDI
// 1.0 message: a status byte with exactly its data bytes, or a SysEx from F0
// to F7, every data byte below 0x80.
#include "midi/MidiStream.h"

#include <cstdint>
#include <vector>

inline bool wholeMidi(const std::vector<uint8_t>& m) {
    if (m.empty() || m[0] < 0x80) return false;
    size_t end = m.size();
    if (m[0] == 0xF0) {
        if (m.size() < 2 || m.back() != 0xF7) return false;
        --end;
    } else {
        const int32_t data = orvane::MidiStream::dataBytes(m[0]);
        if (data < 0 || m.size() != static_cast<size_t>(data) + 1) return false;
    }
    for (size_t i = 1; i < end; ++i)
        if (m[i] & 0x80) return false;
    return true;
}
