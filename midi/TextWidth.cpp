/*
 * Each direction is one pass that keeps no state between calls and reports no error. The narrowing
 * pass picks a sequence length from the size of the value, the widening pass picks it from the
 * lead byte and then checks the bytes behind it. Bad input costs one replacement character and the
 * walk goes on, so both loops reach the end of the text.
 */
#include "midi/TextWidth.h"

#include <cstdint>

// With a 16-bit wchar_t the casts in widen would cut values above 0xFFFF, so such a platform must
// not build.
static_assert(sizeof(wchar_t) == 4, "wide text holds one code point per element");

namespace orvane::mac {

namespace {
constexpr uint32_t kReplacement = 0xFFFD;
}

std::string narrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t element : text) {
        // The unsigned cast turns a negative element into a huge value (-1 becomes 0xFFFFFFFF), so
        // the single upper bound below catches it as well.
        uint32_t c = static_cast<uint32_t>(element);
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 takes this branch: 0xC0 | 3 gives C3, and 0x80 | 0x29 gives A9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring widen(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        uint8_t lead = static_cast<uint8_t>(text[at]);
        size_t length;
        uint32_t value;
        if (lead < 0x80) {
            length = 1, value = lead;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4, value = lead & 0x07;
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++at;
            continue;
        }
        // Since at is below the size, the subtraction cannot wrap, and a sequence cut off by the
        // end is refused before a byte past the text is read.
        bool whole = length <= text.size() - at;
        for (size_t i = 1; whole && i < length; ++i) {
            uint8_t next = static_cast<uint8_t>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                whole = false;
            else
                value = value << 6 | (next & 0x3F);
        }
        if (!whole) {
            // Resume right after the lead: the byte that broke the sequence may start the next one.
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++at;
            continue;
        }
        // E2 82 AC arrives here as 0x02, then 0x82, then 0x20AC.
        out.push_back(static_cast<wchar_t>(value));
        at += length;
    }
    return out;
}

} // namespace orvane::mac
