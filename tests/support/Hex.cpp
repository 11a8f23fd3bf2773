/*
 * Turns annotated hex text into bytes and bytes back into hex text, so that tests can write
 * packets readably and print them when a check fails.
 */
#include "support/Hex.h"

#include <cstdio>
#include <stdexcept>

namespace orvane::test {

namespace {
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::vector<uint8_t> bytes(std::string_view fixture) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < fixture.size()) {
        char c = fixture[i];
        if (c == '#') {
            while (i < fixture.size() && fixture[i] != '\n') ++i;
            continue;
        }
        if (c == '\'') {
            // Everything up to the closing quote is copied, so '#' and blanks lose their special
            // meaning in here.
            size_t end = fixture.find('\'', i + 1);
            if (end == std::string_view::npos) throw std::invalid_argument("unclosed quote in byte fixture");
            for (size_t k = i + 1; k < end; ++k) out.push_back(static_cast<uint8_t>(fixture[k]));
            i = end + 1;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '|' || c == ',') {
            ++i;
            continue;
        }
        int hi = nibble(c);
        // A missing second digit counts as a bad one: "8" at the end and "8 0" both throw, since a
        // pair cannot be split.
        int lo = i + 1 < fixture.size() ? nibble(fixture[i + 1]) : -1;
        if (hi < 0 || lo < 0) throw std::invalid_argument("bad hex pair in byte fixture");
        // For "8F" this is 8 * 16 + 15 = 143.
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string hex(const uint8_t* data, size_t length) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", data[i]);
        // A blank goes before each pair but the first, so no blank trails and no bytes give an
        // empty text.
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

std::string hex(const std::vector<uint8_t>& data) { return hex(data.data(), data.size()); }

} // namespace orvane::test
