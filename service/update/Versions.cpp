/*
 * Orders version texts by turning each into a list of integers and walking both lists from the
 * left until one pair differs.
 */
#include "service/update/Versions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvane {

namespace {

std::vector<int64_t> parts(std::string_view text) {
    // Without a blank the whole text stays. "1.10-2 beta" is cut to "1.10-2" and gives 1 and 10,
    // as digits end at the "-".
    text = text.substr(0, text.find(' '));
    std::vector<int64_t> out;
    if (text.empty()) return out;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        size_t i = 0;
        bool negative = false;
        if (i < part.size() && (part[i] == '-' || part[i] == '+')) negative = part[i++] == '-';
        int64_t value = 0;
        // Versions have small parts; a silly one stops growing rather than wrapping.
        for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
            if (value < 100'000'000'000'000) value = value * 10 + (part[i] - '0');
        out.push_back(negative ? -value : value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

} // namespace

int compareVersions(std::string_view a, std::string_view b) {
    const auto left = parts(a), right = parts(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter list is filled up with zeros: 1.2 against 1.2.1 compares 0 with 1 and gives
        // -1.
        const int64_t x = i < left.size() ? left[i] : 0;
        const int64_t y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

} // namespace orvane
