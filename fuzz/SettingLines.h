#pragma once
// Fuzz input read as settings: lines of "key=value", a line without "=" being
// a key with an empty value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline std::vector<std::pair<std::string, std::string>> settingLines(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        out.emplace_back(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
    }
    return out;
}
