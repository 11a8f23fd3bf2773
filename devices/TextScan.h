#pragma once
// The small readers that device settings and typed texts share: numbers read
// the way users type them, and words split at blanks and tabs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::scan {

// A signed decimal integer at `at` after optional white space, as a
// formatted read takes it; `at` moves past it. Values beyond 64 bits are held
// at the nearest end. False (and `at` unchanged) when no digit is there.
bool integer(std::string_view text, size_t& at, int64_t& out);
// Decimal digits alone at `at` (no blank, no sign), as the numbers in a
// device's keys are written; held like `integer`. False when none is there.
bool digits(std::string_view text, size_t& at, int64_t& out);
// True when the whole word is digits alone.
bool natural(std::string_view word, int64_t& out);
// The leading integer of a setting's value; 0 when it has no digits.
int64_t leading(std::string_view text);
// The leading decimal number of a setting's value ("0.5", "-.25", "1e-3"),
// read the same in every locale; 0 when it has none. Never NaN or infinite.
double leadingReal(std::string_view text);
// True when the whole word is an optional sign and digits.
bool whole(std::string_view word, int64_t& out);
// The words of a text, cut at runs of blanks and tabs.
std::vector<std::string> words(std::string_view text);

} // namespace orvane::scan
