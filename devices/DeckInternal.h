#pragma once
// What the lighting deck's files share and nothing else uses: how its
// settings read their values and keys, the level rounding of the frame pass,
// and the timecode rates as the deck names them.
#include "devices/TextScan.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::deck {

inline constexpr const char* kRates[] = {"24", "25", "29.97", "30"};

inline bool begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The leading decimal number of a value, as typed (no hexadecimal, no
// "inf" or "nan"); 0 when there is none.
inline float number(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t digits = at;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits < text.size() && text[digits] == '.') ++digits;
    if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits]))) return 0.0f;
    if (text[digits] == '0' && digits + 1 < text.size() && (text[digits + 1] == 'x' || text[digits + 1] == 'X'))
        return 0.0f;
    return std::strtof(text.c_str() + at, nullptr);
}

inline int64_t integer(const std::string& text) { return scan::leading(text); }

inline bool fires(const std::string& value) { return value != "0"; }

template <typename T> T clampTo(T x, T low, T high) { return x < low ? low : x > high ? high : x; }

// Nearest integer, halves away from zero, held to a level. The frame pass
// rounds thousands of levels, so this stays inline: for 0 < x < 255 the
// fraction x - trunc(x) is exact, giving what llround gives.
inline uint8_t level(double x) {
    if (!(x > 0)) return 0;
    if (x >= 255) return 255;
    const auto whole = static_cast<int>(x);
    return static_cast<uint8_t>(x - whole >= 0.5 ? whole + 1 : whole);
}
inline uint8_t levelF(float x) { return level(static_cast<double>(x)); }

// The integer after a key's prefix, as a setting's key pattern reads it.
inline int64_t numberAfter(const std::string& key, size_t prefix) {
    return scan::leading(std::string_view(key).substr(prefix));
}

inline std::string fieldOf(const std::string& key) {
    const size_t dot = key.find('.');
    return dot == std::string::npos ? std::string() : key.substr(dot + 1);
}

// The channel index that a key "dmx:<universe>.<1-512>" names within the
// first `universes`; -1 when it names none.
inline int dmxIndex(const std::string& key, int universes) {
    size_t at = 4;
    int64_t u = 0, c = 0;
    if (!scan::integer(key, at, u) || at >= key.size() || key[at] != '.' || !scan::integer(key, ++at, c) || u < 1 ||
        u > universes || c < 1 || c > 512)
        return -1;
    return static_cast<int>((u - 1) * 512 + c - 1);
}

// The item of `list` that a key such as "group:3.level" names by its number
// after `prefix` (from 1), and in `field` what follows the dot; null when the
// number is out of the list or the key has no dot.
template <typename T> T* itemOf(std::vector<T>& list, const std::string& key, size_t prefix, std::string& field) {
    const int64_t n = numberAfter(key, prefix);
    if (n < 1 || n > static_cast<int64_t>(list.size()) || key.find('.') == std::string::npos) return nullptr;
    field = fieldOf(key);
    return &list[static_cast<size_t>(n - 1)];
}

inline std::string hexColor(uint8_t r, uint8_t g, uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

} // namespace orvane::deck
