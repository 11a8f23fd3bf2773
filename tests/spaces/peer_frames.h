#pragma once
// Space frames as the other end writes and reads them, from the frame table
// alone: a packer and an unpacker that checks each frame's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

using Bytes = std::vector<uint8_t>;

// F0 7D "QZS" 01, more, the index in two seven-bit bytes, the chunk of up
// to 1000 bytes in groups of seven (a byte of their top bits first, then
// their low seven bits), F7.
inline std::vector<Bytes> pack(const std::string& text) {
    std::vector<Bytes> out;
    size_t index = 0;
    size_t at = 0;
    do {
        const size_t end = std::min(text.size(), at + 1000);
        // Past 16383 the index wraps, but never to the 0 of a beginning.
        const size_t number = index == 0 ? 0 : 1 + (index - 1) % 16383;
        Bytes f = {0xF0,
                   0x7D,
                   'Q',
                   'Z',
                   'S',
                   0x01,
                   static_cast<uint8_t>(end < text.size()),
                   static_cast<uint8_t>(number >> 7 & 0x7F),
                   static_cast<uint8_t>(number & 0x7F)};
        f.reserve(1153);
        for (size_t g = at; g < end; g += 7) {
            const size_t top = f.size();
            f.push_back(0);
            for (size_t k = 0; k < 7 && g + k < end; ++k) {
                const auto b = static_cast<uint8_t>(text[g + k]);
                f[top] |= static_cast<uint8_t>((b >> 7) << k);
                f.push_back(b & 0x7F);
            }
        }
        f.push_back(0xF7);
        out.push_back(std::move(f));
        at = end;
        ++index;
    } while (at < text.size());
    return out;
}

// One text's frames in order back to the text, checking each frame's layout.
inline std::string unpack(const std::vector<Bytes>& frames) {
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes& f = frames[i];
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), (Bytes{0xF0, 0x7D, 'Q', 'Z', 'S', 0x01}));
        EXPECT_EQ(f[6], i + 1 < frames.size() ? 1 : 0);
        EXPECT_EQ(static_cast<size_t>(f[7] << 7 | f[8]), i);
        EXPECT_EQ(f.back(), 0xF7);
        for (size_t at = 9; at + 1 < f.size();) {
            const uint8_t top = f[at++];
            EXPECT_EQ(top & 0x80, 0);
            for (int k = 0; k < 7 && at + 1 < f.size(); ++k) {
                EXPECT_EQ(f[at] & 0x80, 0);
                text += static_cast<char>(f[at++] | ((top >> k & 1) << 7));
            }
        }
    }
    return text;
}

} // namespace orvane::test
