// The spaces' JSON reader over arbitrary text. Beyond not crashing: every
// accessor answers on every value, and a tree written back as JSON reads to
// the same tree.
#include "spaces/SpaceReader.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void quote(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Where char is signed, 0xC3 would be negative, pass the test below and index kHex before
        // its start.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    out += '"';
}

// Writes the tree and asks every accessor of every value.
void readerWrite(std::string& out, const orvane::sj::V& v) {
    using orvane::sj::V;
    (void)v.str();
    (void)v.integer(7);
    (void)v.i64(7);
    (void)v.num(7);
    (void)v.yes(true);
    (void)v[size_t{0}];
    (void)v["a"];
    (void)v.has("a");
    switch (v.type) {
    case V::none:
        out += "null";
        break;
    case V::boolean:
        out += v.flag ? "true" : "false";
        break;
    case V::numeric: {
        char buffer[40];
        // Seventeen significant digits bring a double back exactly, so the second pass prints the
        // same digits.
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.number, std::chars_format::general, 17).ptr);
        break;
    }
    case V::string:
        quote(out, v.text);
        break;
    case V::array:
        if (v.size() != v.items.size()) __builtin_trap();
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ',';
            readerWrite(out, v.items[i]);
        }
        out += ']';
        break;
    case V::object:
        // Compares addresses: looking up the first member's key must return that very member, even
        // if a later one repeats the key.
        if (v.size() != v.members.size() || (!v.members.empty() && &v[v.members[0].first] != &v.members[0].second))
            __builtin_trap();
        out += '{';
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i) out += ',';
            quote(out, v.members[i].first);
            out += ':';
            readerWrite(out, v.members[i].second);
        }
        out += '}';
        break;
    // A type outside the six above traps rather than leaving a gap in the text.
    default:
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const orvane::sj::V value = orvane::sj::parse(std::string(reinterpret_cast<const char*>(data), size));
    std::string once;
    readerWrite(once, value);
    std::string twice;
    // The baseline is the first written text, not the input, whose spacing and escapes may differ
    // or which may not be JSON at all. Equal texts stand for equal trees, so member order counts
    // too.
    readerWrite(twice, orvane::sj::parse(once));
    if (once != twice) __builtin_trap();
    return 0;
}
