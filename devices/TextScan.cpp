/*
 * Reads numbers and words from text by moving an index over a view. The digit loop in `digits`
 * underlies the integer readers: `integer` adds leading white space and a sign, and the others
 * wrap one of these two. Both work on a copy of the position and write their results only on
 * success.
 */
#include "devices/TextScan.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace orvane::scan {

bool digits(std::string_view text, size_t& at, int64_t& out) {
    size_t p = at;
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
        const int digit = text[p] - '0';
        // Tests before multiplying, so nothing overflows: after 922337203685477580 a 7 still fits
        // exactly, while an 8 gives kMost. Once held, the value stays there as further digits are
        // consumed.
        value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
    }
    out = value;
    at = p;
    return true;
}

bool natural(std::string_view word, int64_t& out) {
    size_t at = 0;
    // `out` may be written even when the result is false: "12a" leaves 12 in it.
    return digits(word, at, out) && at == word.size();
}

bool integer(std::string_view text, size_t& at, int64_t& out) {
    size_t p = at;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    int64_t value = 0;
    if (!digits(text, p, value)) return false;
    // `value` lies between 0 and the largest int64_t, so negating it cannot overflow.
    out = negative ? -value : value;
    at = p;
    return true;
}

int64_t leading(std::string_view text) {
    size_t at = 0;
    int64_t value = 0;
    return integer(text, at, value) ? value : 0;
}

double leadingReal(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    bool negative = false;
    // The sign is taken here because from_chars accepts no leading plus.
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    // A digit must come first, so "inf" and "nan" read as no number.
    const bool digit = p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]));
    const bool point = p + 1 < text.size() && text[p] == '.' && std::isdigit(static_cast<unsigned char>(text[p + 1]));
    if (!digit && !point) return 0;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + p, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Held at the nearest end: only a negative exponent makes a value too small.
        const std::string_view read = text.substr(p, static_cast<size_t>(end - (text.data() + p)));
        const size_t e = read.find_first_of("eE");
        // from_chars leaves `value` unchanged when out of range, so the exponent's sign decides:
        // "1e-999" gives 0, "1e999" the largest double.
        value = e != std::string_view::npos && e + 1 < read.size() && read[e + 1] == '-'
                    ? 0
                    : std::numeric_limits<double>::max();
    } else if (error != std::errc() || !std::isfinite(value)) {
        return 0;
    }
    return negative ? -value : value;
}

bool whole(std::string_view word, int64_t& out) {
    // `integer` would skip leading white space, so " 5" must be refused here.
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0]))) return false;
    size_t at = 0;
    return integer(word, at, out) && at == word.size();
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        const size_t start = p;
        while (p < text.size() && text[p] != ' ' && text[p] != '\t') ++p;
        // Trailing blanks leave an empty run, which adds no word.
        if (p > start) out.emplace_back(text.substr(start, p - start));
    }
    return out;
}

} // namespace orvane::scan
