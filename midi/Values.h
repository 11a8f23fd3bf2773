#pragma once
// Reading members of requests and stored records the way the JSON library
// converts values (a number is cut toward zero, a text counts by its leading
// decimal number, true is 1), without its undefined corners: numbers out of
// range saturate instead of wrapping or overflowing.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace orvane {

// 0 when absent or not convertible.
int32_t intOf(const juce::var& value);
int64_t int64Of(const juce::var& value);
// 0 when absent; NaN reads as 0.
double numberOf(const juce::var& value);
// numberOf as a float; beyond a float's range it is infinite.
float floatOf(const juce::var& value);
// A JSON truth value: numbers other than 0, texts holding a number other
// than 0 or "true"/"yes", objects and arrays are true.
bool flagOf(const juce::var& value);
// The value's text as UTF-8; empty when absent, and for objects and arrays,
// whose text form would only be an address.
std::string textOf(const juce::var& value);

// A device setting's value as the device reads it: a number with a
// fraction with six decimals, anything else as its text (true is "1").
std::string settingText(const juce::var& value);

// A JSON object (the JSON library counts arrays as objects too).
inline bool isObject(const juce::var& value) { return value.getDynamicObject() != nullptr; }

// Member access on objects; an absent member (or a value that is no object)
// gives void.
bool has(const juce::var& object, const juce::Identifier& key);

// A JSON integer of any width, or a number without a fraction, in the given
// range; false for anything else (texts included).
bool wholeNumber(const juce::var& value, int64_t lowest, int64_t highest, int64_t& out);

// A number written as decimal digits alone ("5008", "0042") in the given
// range, as a command line gives it; false for anything else (a sign, a
// blank, a fraction, "" or "abc").
bool decimalNumber(std::string_view text, uint64_t lowest, uint64_t highest, uint64_t& out);

// A count as a record's number. JSON integers are signed here: a count
// beyond them shows as the largest.
inline juce::var big(uint64_t value) {
    return static_cast<juce::int64>(std::min<uint64_t>(value, std::numeric_limits<juce::int64>::max()));
}

} // namespace orvane
