#pragma once
// What the mixer surface's files share and nothing else uses: how keys and
// values are read, held and written.
#include "devices/TextScan.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::ylume {

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Rounded to the nearest whole number (halves away from zero) and held in
// lo..hi before it becomes an int, so no value is out of an int's range.
inline int roundedIn(double v, int lo, int hi) {
    const double r = std::round(v);
    if (!(r >= lo)) return lo;
    if (r > hi) return hi;
    return static_cast<int>(r);
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The leading integer of `text` from `at` on, as a formatted read takes it;
// 0 when there are no digits. Large numbers are held, never overflowed.
inline int64_t numberAt(std::string_view text, size_t at) {
    int64_t n = 0;
    if (at <= text.size()) scan::integer(text, at, n);
    return n;
}

inline std::string decimal(int64_t n) { return std::to_string(n); }

} // namespace orvane::ylume
