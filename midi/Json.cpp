/*
 * Appends JSON tokens to one growing string, with a single flag deciding whether a comma is due.
 * Item methods ask for the comma first, then write their token and clear the flag; opening a
 * bracket or writing a key sets it instead, so the first item of a container and the value behind
 * a key follow directly.
 */
#include "midi/Json.h"

#include <charconv>
#include <cmath>

namespace orvane {

void Json::comma() {
    if (!first) text += ',';
}

Json& Json::open(char bracket) {
    comma();
    text += bracket;
    first = true;
    return *this;
}

Json& Json::key(std::string_view name) {
    comma();
    quote(name);
    text += ':';
    first = true;
    return *this;
}

Json& Json::str(std::string_view value) {
    comma();
    quote(value);
    first = false;
    return *this;
}

Json& Json::num(double value) {
    comma();
    first = false;
    if (!std::isfinite(value)) {
        text += '0';
        return *this;
    }
    // to_chars is printf's "%.6g" without the process locale: a decimal comma would break the JSON.
    char buffer[32];
    // Six significant digits with sign, point and exponent fit easily in 32 bytes, so the error
    // code needs no look. 1234567 comes out as 1.23457e+06.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    text.append(buffer, result.ptr);
    return *this;
}

Json& Json::integer(int64_t value) {
    comma();
    first = false;
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
    return *this;
}

Json& Json::boolean(bool value) {
    comma();
    first = false;
    text += value ? "true" : "false";
    return *this;
}

void Json::quote(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    text.reserve(text.size() + value.size() + 2);
    text += '"';
    // Runs that need no escape are copied whole.
    const char* run = value.data();
    const char* const end = run + value.size();
    for (const char* at = run; at != end; ++at) {
        // Unsigned, because a UTF-8 byte held in a signed char would be negative and pass for a
        // control character below.
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        // Flushes the clean bytes before this one and restarts the run behind it; the append after
        // the loop takes the tail.
        text.append(run, static_cast<size_t>(at - run));
        run = at + 1;
        if (byte < 0x20) {
            text += "\\u00";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        } else {
            text += '\\';
            text += *at;
        }
    }
    text.append(run, static_cast<size_t>(end - run));
    text += '"';
}

} // namespace orvane
