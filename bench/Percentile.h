#pragma once
// The value below which the given share of the samples lie (0 to 1; 1 is the
// largest sample), for benchmarks that report latency spreads.
#include <algorithm>
#include <vector>

namespace orvane::bench {

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

} // namespace orvane::bench
