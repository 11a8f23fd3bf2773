#pragma once
// The internet links' small read-only JSON reader, for "wan.json" and the
// relay's answers. Lenient on purpose: the first value of the text is read
// and whatever follows it is not looked at; a member that is missing or of
// another type reads as empty, 0 or false.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orvane::wanjson {

struct V {
    int type = 0; // 0 null (also a missing member), 1 boolean, 2 number, 3 string, 4 array, 5 object
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<V> items;
    std::map<std::string, V> members;

    // The member of that key, or the shared null value (also when this is
    // not an object).
    const V& operator[](const std::string& key) const;
    // The text of a string, else empty.
    const std::string& asText() const;
    // A number, 1 or 0 for true or false, else 0.
    double asNumber() const;
    // A boolean's value, else whether the number is not 0.
    bool asBool() const;
};

// The first JSON value of the text; null when the text does not start (after
// white space) with a valid one. Containers nest at most 64 deep below the
// root; of a key that comes twice in one object, the last value counts.
V parse(const std::string& text);

namespace detail {

// Reads one value at `position` into `out`, moving the position past it.
bool value(const std::string& text, size_t& position, V& out, int depth);

} // namespace detail

} // namespace orvane::wanjson
