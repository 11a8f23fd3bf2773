#pragma once
// The "\u" escapes of JSON string literals as every reader of ours takes
// them. A character beyond U+FFFF comes as an escaped surrogate pair (JSON
// writers, ours and Python's among them, write it so) and is read back as
// the one character, not as two halves that cleaning would then replace.
#include <cstdint>
#include <string>

namespace orvane {

// The four bytes at `p` as hexadecimal digits, or -1 when one of them is
// not a hexadecimal digit.
int32_t hexUnit(const char* p);

// `at` stands right behind the four digits of an escape that gave `unit`.
// When `unit` is a high surrogate and an escaped low one follows at once
// (a backslash, "u" and four hexadecimal digits, all before `end`), the
// pair's code point, with `at` moved past the second escape; otherwise
// `unit` itself, with `at` left where it is.
uint32_t joinSurrogatePair(uint32_t unit, const char*& at, const char* end);

// A code point as UTF-8: one to three bytes up to U+FFFF (a lone surrogate
// in its three-byte form too), four up to U+10FFFF; a value above that
// keeps its low 16 bits in three bytes.
void appendUtf8(std::string& out, uint32_t code);

// What a one-letter escape other than "u" stands for: "b", "f", "n", "r"
// and "t" their control characters, any other letter itself.
char escapedChar(char letter);

} // namespace orvane
