/*
 * One strict sequence check decides what counts as valid, and both the cleaning copy and the test
 * for clean text rely on it, which keeps the two in agreement. The cutting functions share a
 * separate search for the cut point that only looks for continuation bytes, so they expect text
 * that is already valid.
 */
#include "midi/Utf8.h"

#include <cstdint>

namespace orvane {

namespace {

// U+FFFD REPLACEMENT CHARACTER.
constexpr char kBad[] = "\xEF\xBF\xBD";

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the valid sequence that starts at text[i], 0 when it is not one.
size_t validSequence(const uint8_t* text, size_t i, size_t length) {
    // The caller guarantees that i is below length. A lone continuation byte or a lead of 0xF8 and
    // above fits none of the ranges and gives 0.
    uint8_t lead = text[i];
    size_t size;
    uint32_t value, lowest;
    if (lead >= 0xC0 && lead <= 0xDF) {
        size = 2, value = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, value = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        size = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // This must come before the loop, which reads up to size - 1 bytes past the lead.
    if (size > length - i) return 0;
    for (size_t k = 1; k < size; ++k) {
        if (!continuation(text[i + k])) return 0;
        value = value << 6 | (text[i + k] & 0x3F);
    }
    // The lowest value for each size rejects overlong forms: C0 AF decodes to 0x2F, which is below
    // 0x80 and belongs in one byte.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return size;
}

} // namespace

std::string cleanUtf8(const char* text, size_t length) {
    std::string out;
    // Only a first guess, as one bad byte grows to three in the output.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < length) {
        uint8_t b = bytes[i];
        if (b == 0) break;
        if (b < 0x80) {
            // A run of ASCII is copied whole.
            const size_t from = i;
            while (i < length && bytes[i] != 0 && bytes[i] < 0x80) ++i;
            out.append(text + from, i - from);
            continue;
        }
        if (size_t size = validSequence(bytes, i, length)) {
            out.append(text + i, size);
            i += size;
        } else {
            // Only the lead is dropped: what follows may start a good sequence.
            out.append(kBad, 3);
            ++i;
        }
    }
    return out;
}

std::string cleanUtf8(const std::string& text) { return cleanUtf8(text.data(), text.size()); }

bool isCleanUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        // cleanUtf8 stops at a NUL and would return a shorter text, so a text holding one does not
        // count as clean.
        if (bytes[i] == 0) return false;
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t size = validSequence(bytes, i, text.size());
        if (size == 0) return false;
        i += size;
    }
    return true;
}

static size_t cutPoint(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // The byte at end is the first one dropped. If it continues a character, the cut moves back to
    // that character's lead: 61 C3 A9 with a limit of 2 steps from A9 to C3 and keeps only 61.
    // Reading text[limit] is in range because the text is longer than the limit here.
    size_t end = limit;
    while (end > 0 && continuation(static_cast<uint8_t>(text[end]))) --end;
    return end;
}

// The cut point never exceeds the current size, so resize only shortens and never pads.
void cutUtf8(std::string& text, size_t limit) { text.resize(cutPoint(text, limit)); }

std::string utf8Prefix(std::string_view text, size_t limit) {
    return std::string(text.substr(0, cutPoint(text, limit)));
}

} // namespace orvane
