/*
 * Stateless helpers for decoding JSON escapes: four hexadecimal digits become a code unit, two
 * surrogate units become one code point, and a code point becomes UTF-8 bytes. A reader calls them
 * in that order, and joining must precede encoding.
 */
#include "midi/JsonEscape.h"

namespace orvane {

int32_t hexUnit(const char* p) {
    int32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int32_t digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return -1;
        unit = unit << 4 | digit;
    }
    return unit;
}

uint32_t joinSurrogatePair(uint32_t unit, const char*& at, const char* end) {
    // The length test comes before the reads of `at`, so the backslash, the "u" and the four
    // digits lie before `end`.
    if (unit < 0xD800 || unit > 0xDBFF || end - at < 6 || at[0] != '\\' || at[1] != 'u') return unit;
    const int32_t low = hexUnit(at + 2);
    // Also catches the -1 for bad digits.
    if (low < 0xDC00 || low > 0xDFFF) return unit;
    at += 6;
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
}

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code >= 0x10000 && code <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12 & 0x0F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char escapedChar(char letter) {
    switch (letter) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return letter;
    }
}

} // namespace orvane
