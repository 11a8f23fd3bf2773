/*
 * Every reader looks at the type a value holds and converts it by that type's own rule, with
 * out-of-range numbers clamped before any cast that would be undefined. The integer readers share
 * one path: the 64-bit result is made first and the 32-bit one is clamped from it. The lenient
 * readers fall back to a default, whereas the two range-checked ones at the end return false and
 * leave their output untouched.
 */
#include "midi/Values.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace orvane {

namespace {

// The leading decimal number of a text (blanks, a sign, digits), saturated.
int64_t leadingNumber(const juce::String& text) {
    auto p = text.getCharPointer();
    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // Accumulated as a negative number so that the lowest value fits too.
    int64_t value = 0;
    // The negative range reaches one further than the positive, so the sign is applied only at the
    // end.
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = static_cast<int>(*p - '0');
        // True when the next step would pass the lowest value. With value at -922337203685477580,
        // a digit 8 lands exactly on the lowest and is let through, while a 9 saturates. Once
        // saturated, each further digit takes this branch again and the value stays put.
        if (value < (lowest + digit) / 10) {
            value = lowest;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // Negating the lowest value would overflow, so it becomes the largest instead.
    return value == lowest ? std::numeric_limits<int64_t>::max() : -value;
}

int64_t saturate(double value) {
    if (std::isnan(value)) return 0;
    // The bound lies a little under 2^63, which keeps the cast below defined; doubles from 9.2e18
    // up jump straight to the largest integer. NaN has to be handled first, since it fails both
    // comparisons.
    if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t narrow32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

int64_t int64Of(const juce::var& value) {
    if (value.isInt() || value.isInt64() || value.isBool()) return static_cast<juce::int64>(value);
    if (value.isDouble()) return saturate(static_cast<double>(value));
    if (value.isString()) return leadingNumber(value.toString());
    return 0;
}

// Clamped rather than cut to the low 32 bits: 3000000000 reads as 2147483647.
int32_t intOf(const juce::var& value) { return narrow32(int64Of(value)); }

double numberOf(const juce::var& value) {
    if (value.isString()) {
        const double number = value.toString().getDoubleValue();
        return std::isnan(number) ? 0.0 : number;
    }
    if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble()) {
        const double number = static_cast<double>(value);
        return std::isnan(number) ? 0.0 : number;
    }
    return 0.0;
}

float floatOf(const juce::var& value) {
    const double number = numberOf(value);
    // Beyond a float's range is no usable number: infinity says so (and is
    // written as null).
    if (number > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (number < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    // The range checks above come first because converting a double outside a float's range is
    // undefined.
    return static_cast<float>(number);
}

bool flagOf(const juce::var& value) {
    if (value.isString()) {
        const juce::String text = value.toString().trim();
        // The trim lets " Yes " match, because the word comparisons need the whole text.
        return leadingNumber(text) != 0 || text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes");
    }
    // Containers are true even when empty.
    if (value.isObject() || value.isArray()) return true;
    if (value.isDouble()) return static_cast<double>(value) != 0.0;
    return static_cast<bool>(value);
}

std::string textOf(const juce::var& value) {
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray()) return {};
    return value.toString().toStdString();
}

std::string settingText(const juce::var& value) {
    if (value.isDouble()) {
        const double number = static_cast<double>(value);
        // A finite double with a fraction is below 2^52 in size, so its digits, sign and six
        // decimals fit the buffer easily: 2.5 becomes "2.500000".
        if (std::isfinite(number) && number != std::trunc(number)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.6f", number);
            return text;
        }
        // Whole doubles are written as integers, 3.0 as "3". Infinities, NaN and larger values
        // fall through to the library's own text.
        if (std::isfinite(number) && std::fabs(number) < 9.2e18) return std::to_string(static_cast<int64_t>(number));
    }
    if (value.isBool()) return static_cast<bool>(value) ? "1" : "0";
    return textOf(value);
}

bool has(const juce::var& object, const juce::Identifier& key) {
    const auto* members = object.getDynamicObject();
    return members != nullptr && members->hasProperty(key);
}

bool decimalNumber(std::string_view text, uint64_t lowest, uint64_t highest, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t number = 0;
    for (const char c : text) {
        // Leading zeros pass, so "0042" gives 42.
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > highest) return false; // and before it could overflow
    }
    if (number < lowest) return false;
    out = number;
    return true;
}

bool wholeNumber(const juce::var& value, int64_t lowest, int64_t highest, int64_t& out) {
    int64_t number = 0;
    if (value.isInt() || value.isInt64()) {
        number = static_cast<juce::int64>(value);
    } else if (value.isDouble()) {
        const double d = static_cast<double>(value);
        // The limits stay inside the 64-bit range so the cast is defined; 3.0 is accepted and 3.5
        // refused.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return false;
        number = static_cast<int64_t>(d);
    } else {
        return false;
    }
    if (number < lowest || number > highest) return false;
    out = number;
    return true;
}

} // namespace orvane
