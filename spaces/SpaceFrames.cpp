/*
 * Cuts a text into numbered seven-bit MIDI frames and, at the other end, gathers each peer's
 * frames until the text is whole. Sending keeps no state; a FrameReceiver holds one unfinished
 * text per peer and one inbox, both under its lock. The frame without the more flag moves the text
 * to the inbox, which take empties. Frames of a peer must come in order, since the index serves
 * only to spot the first.
 */
#include "spaces/SpaceFrames.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr uint8_t kHead[] = {0xF0, 0x7D, 0x51, 0x5A, 0x53, 0x01};
constexpr size_t kHeader = 9; // F0 7D "QZS" version, more, index (two bytes)

} // namespace

std::vector<std::vector<uint8_t>> spaceFrames(std::string_view text) {
    const size_t length = text.size();
    if (length > kLongestSpaceText) return {};
    // Rounds up, so 2500 bytes take three frames; the empty text still takes one, so that it
    // reaches the receiver.
    const size_t count = length == 0 ? 1 : (length + kFrameChunk - 1) / kFrameChunk;
    std::vector<std::vector<uint8_t>> frames(count);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * kFrameChunk, to = std::min(length, from + kFrameChunk);
        const size_t chunk = to - from;
        auto& frame = frames[i];
        // One header byte for each started group of seven: a full chunk gives 9 + 1000 + 143 + 1 =
        // 1153 bytes.
        frame.resize(kHeader + chunk + (chunk + 6) / 7 + 1);
        uint8_t* out = frame.data();
        for (const uint8_t b : kHead) *out++ = b;
        *out++ = i + 1 < count ? 1 : 0;
        *out++ = static_cast<uint8_t>((i >> 7) & 0x7F);
        *out++ = static_cast<uint8_t>(i & 0x7F);
        for (size_t at = from; at < to; at += 7) {
            const size_t group = std::min<size_t>(7, to - at);
            uint8_t* header = out++;
            uint8_t high = 0;
            for (size_t k = 0; k < group; ++k) {
                const uint8_t b = bytes[at + k];
                // Bit k of the header is the top bit of byte k: 0xE9 as the third byte travels as
                // 0x69 and sets 0x04.
                high |= static_cast<uint8_t>((b >> 7) << k);
                *out++ = b & 0x7F;
            }
            *header = high;
        }
        *out = 0xF7;
    }
    return frames;
}

void FrameReceiver::receive(int32_t peer, const std::string& name, const uint8_t* frame, size_t length) {
    if (length < kHeader + 1 || frame[length - 1] != 0xF7 || frame[5] != 0x01) return;
    const bool more = (frame[6] & 1) != 0;
    const bool first = frame[7] == 0 && frame[8] == 0;
    std::lock_guard hold(lock);
    Assembly& p = table[peer];
    if (first) {
        p.text.clear();
    } else if (p.text.empty()) {
        return; // a continuation without its beginning
    }
    p.name = name;
    const uint8_t* payload = frame + kHeader;
    const size_t size = length - kHeader - 1;
    // A payload of n bytes holds at most n data bytes: room first, the
    // true length after.
    const size_t had = p.text.size();
    p.text.resize(had + size);
    char* out = p.text.data() + had;
    for (size_t at = 0; at < size;) {
        const uint8_t high = payload[at++];
        if (high & 0x80) {
            // Packed data has no set top bit. The text is dropped, and being empty it makes later
            // continuations be ignored until a first frame comes.
            p.text.clear();
            return;
        }
        for (size_t k = 0; k < 7 && at < size; ++k) {
            const uint8_t b = payload[at++];
            if (b & 0x80) {
                p.text.clear();
                return;
            }
            *out++ = static_cast<char>(b | (((high >> k) & 1) << 7));
        }
    }
    p.text.resize(static_cast<size_t>(out - p.text.data()));
    if (p.text.size() > kLongestAssembly) {
        p.text.clear();
        return;
    }
    if (more) return;
    inbox.emplace_back(p.name, std::move(p.text));
    // A moved-from string has no promised content, and empty is what marks that no text is under
    // way.
    p.text.clear();
}

std::vector<std::pair<std::string, std::string>> FrameReceiver::take() {
    std::vector<std::pair<std::string, std::string>> taken;
    std::lock_guard hold(lock);
    taken.swap(inbox);
    return taken;
}

} // namespace orvane
