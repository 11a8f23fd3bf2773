#pragma once
// JSON text written straight into a string, one line without blanks.
// A writer starts with its bracket already in `text` and `first` set, or
// empty to quote one string. The caller closes containers itself: it
// appends "}" or "]" and clears `first`, so the next item gets its comma.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

struct Json {
    std::string text;   // the JSON written so far
    bool first = false; // no comma before the next item

    Json& open(char bracket);
    // The quoted name and a colon; the value that follows gets no comma.
    Json& key(std::string_view name);
    Json& str(std::string_view value);
    // "%.6g", so ids and times belong in `integer`; infinity and NaN give 0.
    Json& num(double value);
    Json& integer(int64_t value);
    Json& boolean(bool value);
    // Appends a string literal only: no comma, `first` untouched. Bytes 0x00
    // to 0x1F become \u00XX, the quote and the backslash get a backslash,
    // every other byte (UTF-8 included) is copied.
    void quote(std::string_view value);

private:
    void comma();
};

} // namespace orvane
