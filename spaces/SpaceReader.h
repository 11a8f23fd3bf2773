#pragma once
// The spaces' own JSON reader: every text they receive (space messages,
// API requests, device requests, "spaces.json") goes through it. A syntax
// error anywhere gives an empty value, never a part of a tree; values nest
// at most 40 deep. It is lenient where the C library is (numbers through
// strtod, raw control bytes in strings, text after the value ignored), and
// callers read what they need through accessors that convert between kinds
// and fall back to a default.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::sj {

struct V {
    enum Type : int32_t { none = 0, boolean = 1, numeric = 2, string = 3, array = 4, object = 5 };

    int32_t type = none; // JSON null is none too
    bool flag = false;
    double number = 0;
    std::string text;                               // after unescaping, not checked for UTF-8
    std::vector<V> items;                           // of an array, in order
    std::vector<std::pair<std::string, V>> members; // of an object, in document order; keys may repeat

    // Out of line: the member list's element type is complete only there.
    V();
    ~V();
    V(const V&);
    V(V&&) noexcept;
    V& operator=(const V&);
    V& operator=(V&&) noexcept;

    // The first member with exactly that key; a shared empty value when
    // there is none or this is no object.
    const V& operator[](std::string_view key) const;
    // The item at that position; a shared empty value past the end or when
    // this is no array.
    const V& operator[](size_t position) const;
    // Items of an array, members of anything else (0 but for objects).
    size_t size() const;
    bool has(std::string_view key) const;

    // The conversions; the default serves only none, arrays and objects
    // (and an empty text for integer and i64). A number that is not a
    // number gives the default too; one beyond the integer range saturates.
    std::string str() const;
    int32_t integer(int32_t fallback) const;
    int64_t i64(int64_t fallback) const;
    double num(double fallback) const;
    bool yes(bool fallback) const;
};

// One value from the start of the text; whatever follows it is not looked
// at. A value of type none for any error.
V parse(const std::string& text);

} // namespace orvane::sj
