#pragma once
// A small read-only JSON reader for files this program keeps (device
// profiles, the virtual-port identifiers). Containers nest at most 64 deep.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::jr {

struct V {
    enum Type : int32_t { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    int32_t type = Null; // only the field of this type means anything
    bool boolean = false;
    double number = 0;
    std::string string; // UTF-8
    std::vector<V> array;
    std::map<std::string, V> object; // keys ordered bytewise

    // The member of that key, or a shared null value: never adds a member.
    const V& operator[](const std::string& key) const;
};

// The one value the text holds, with optional white space around it; a
// null value for anything else (broken JSON, trailing text, deep nesting).
// Numbers are read in the C locale whatever the process locale is.
V parse(const std::string& text);

// strtod in the C locale whatever the process locale is (a German locale
// would stop "0.5" at the dot).
double cNumber(const char* start, char** end);

namespace detail {

// Reads one value at `position` into `out` (which must be null), moving the
// position past it; false for broken JSON or a depth above 64.
bool value(const std::string& text, size_t& position, V& out, int depth);
// Reads one string literal at `position`, moving the position past its
// closing quote; false when no quote stands there or the text ends first.
// An escaped surrogate pair gives its one character in four bytes; a lone
// half gives its own three.
bool str(const std::string& text, size_t& position, std::string& out);

} // namespace detail

} // namespace orvane::jr
