#include "devices/TextScan.h"

#include <cctype>
#include <limits>

namespace orvane::scan {

bool integer(std::string_view text, size_t& at, int64_t& out) {
    size_t p = at;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
        const int digit = text[p] - '0';
        value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
    }
    out = negative ? -value : value;
    at = p;
    return true;
}

int64_t leading(std::string_view text) {
    size_t at = 0;
    int64_t value = 0;
    return integer(text, at, value) ? value : 0;
}

bool whole(std::string_view word, int64_t& out) {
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
        if (p > start) out.emplace_back(text.substr(start, p - start));
    }
    return out;
}

} // namespace orvane::scan
