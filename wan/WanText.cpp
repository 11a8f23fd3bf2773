/*
 * Small conversions that the internet links share, each working from its arguments alone and
 * keeping nothing between calls.
 */
#include "wan/WanText.h"

#include <cmath>
#include <cstdio>

namespace orvane {

std::string hexOf(const uint8_t* bytes, size_t count) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

bool zero(const std::array<uint8_t, 32>& key) {
    uint8_t any = 0;
    for (const uint8_t b : key) any |= b;
    return any == 0;
}

std::string hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // The search begins behind the scheme; otherwise the ":" of "://" itself would end the host.
    const size_t end = url.find_first_of("/:", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

WanGeo geoOf(const wanjson::V& value) {
    WanGeo geo;
    if (value.type != 5 || value["city"].asText().empty()) return geo;
    geo.city = value["city"].asText();
    geo.cc = value["cc"].asText();
    geo.lat = value["lat"].asNumber();
    geo.lon = value["lon"].asNumber();
    geo.chosen = value["chosen"].asBool();
    geo.valid = true;
    return geo;
}

uint64_t wholeOf(double value, uint64_t most) {
    // Negated so that NaN, which compares false with everything, gives 0 too.
    if (!(value > 0)) return 0;
    // UINT64_MAX becomes 2^64 as a double, so ">=" is needed: with ">" the value 2^64 would reach
    // the cast, which is undefined for it.
    if (value >= static_cast<double>(most)) return most;
    return static_cast<uint64_t>(value);
}

std::string degrees(double value) {
    char text[400]; // the largest double has 309 digits before the point
    std::snprintf(text, sizeof text, "%.4f", std::isfinite(value) ? value : 0.0);
    return text;
}

} // namespace orvane
