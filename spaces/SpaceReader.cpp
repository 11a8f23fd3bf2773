/*
 * Parses a JSON text into a tree of V values and converts those values on request. parse runs a
 * recursive-descent Reader over the text; the Reader fills the tree in place while one cursor
 * moves forward, and any failure makes parse drop the whole tree. Lookups hand back references
 * into the tree or to a shared empty value, so a chain of lookups needs no checks, and the
 * conversions at its end supply the default.
 */
#include "spaces/SpaceReader.h"

#include "midi/JsonEscape.h"
#include "midi/JsonReader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orvane::sj {

namespace {

constexpr int kDeepest = 40; // a scalar or an empty container may stand at this depth

// 2^63: the first double above every 64-bit integer.
constexpr double kInt64Edge = 9223372036854775808.0;

class Reader {
public:
    // Keeps pointers into the text, which must therefore outlive the Reader; c_str also puts a
    // terminating null behind the last byte.
    explicit Reader(const std::string& text) : start(text.c_str()), at(start), end(start + text.size()) {}

    bool value(V& out, int depth);

private:
    void skipBlanks() {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
    }
    bool word(const char* w, size_t length) const {
        return static_cast<size_t>(end - at) >= length && std::memcmp(at, w, length) == 0;
    }
    bool string(std::string& out);
    void codePoint(std::string& out);

    const char* const start;
    const char* at;
    const char* const end;
};

// The four bytes after a "\u" as strtoul reads them in base 16: only the
// leading ones that fit count, the four are always taken.
unsigned long hex4(const char* p) {
    // The copy ends after four characters, so strtoul cannot take a hex digit that follows the
    // escape as a fifth one.
    char four[5];
    std::memcpy(four, p, 4);
    four[4] = '\0';
    return std::strtoul(four, nullptr, 16);
}

// `at` stands after the "u" of an escape with at least four bytes left.
void Reader::codePoint(std::string& out) {
    // strtoul's value past 32 bits is no surrogate and keeps its low 16 bits either way.
    const auto code = static_cast<uint32_t>(hex4(at));
    at += 4;
    appendUtf8(out, joinSurrogatePair(code, at, end));
}

// `at` stands on the opening quote.
bool Reader::string(std::string& out) {
    ++at;
    for (;;) {
        // Ordinary bytes are appended as one run up to the next quote or backslash, so control
        // bytes and UTF-8 pass through unchanged.
        const char* run = at;
        while (at < end && *at != '"' && *at != '\\') ++at;
        out.append(run, static_cast<size_t>(at - run));
        if (at == end) return false;
        if (*at == '"') {
            ++at;
            return true;
        }
        // A backslash.
        if (end - at < 2) {
            out += '\\';
            ++at;
            return false;
        }
        const char escaped = at[1];
        at += 2;
        switch (escaped) {
        case 'u':
            if (end - at >= 4)
                codePoint(out);
            else
                out += 'u';
            break;
        default:
            out += escapedChar(escaped);
            break;
        }
    }
}

// Expects a fresh V, since it sets only what the value needs. On false, out may hold a part of the
// tree and must be thrown away, as parse does.
bool Reader::value(V& out, int depth) {
    skipBlanks();
    if (at == end) return false;
    switch (*at) {
    case '"':
        out.type = V::string;
        return string(out.text);
    case '[':
        out.type = V::array;
        ++at;
        skipBlanks();
        if (at < end && *at == ']') {
            ++at;
            return true;
        }
        // Checked after the empty case: a container at depth 40 may be empty, but its items would
        // stand at depth 41.
        if (depth + 1 > kDeepest) return false;
        for (;;) {
            if (!value(out.items.emplace_back(), depth + 1)) return false;
            skipBlanks();
            if (at == end) return false;
            if (*at == ',') {
                ++at;
                continue;
            }
            if (*at == ']') {
                ++at;
                return true;
            }
            return false;
        }
    case '{':
        out.type = V::object;
        ++at;
        skipBlanks();
        if (at < end && *at == '}') {
            ++at;
            return true;
        }
        if (depth + 1 > kDeepest) return false;
        for (;;) {
            skipBlanks();
            // Also reached after a comma, so {"a":1,} is an error: a key must follow.
            if (at == end || *at != '"') return false;
            // The reference stays good through the recursion, because nothing is added to this
            // object's members until the next round.
            auto& member = out.members.emplace_back();
            if (!string(member.first)) return false;
            skipBlanks();
            if (at == end || *at != ':') return false;
            ++at;
            if (!value(member.second, depth + 1)) return false;
            skipBlanks();
            if (at == end) return false;
            if (*at == ',') {
                ++at;
                continue;
            }
            if (*at == '}') {
                ++at;
                return true;
            }
            return false;
        }
    default:
        break;
    }
    if (word("true", 4)) {
        out.type = V::boolean;
        out.flag = true;
        at += 4;
        return true;
    }
    if (word("false", 5)) {
        out.type = V::boolean;
        at += 5;
        return true;
    }
    if (word("null", 4)) {
        // The type stays none, so a null reads like a missing key and takes the caller's default.
        at += 4;
        return true;
    }
    char* stop = nullptr;
    const double number = jr::cNumber(at, &stop);
    // Nothing was consumed, so this is no value at all; stray words and brackets end here.
    if (stop == at) return false;
    out.type = V::numeric;
    out.number = number;
    at = stop;
    return true;
}

// A static object, so the reference that a failed lookup returns stays valid for the caller.
const V& emptyForKey() {
    static const V empty;
    return empty;
}

const V& emptyForPosition() {
    static const V empty;
    return empty;
}

// A number rounded half away from zero; NaN gives the fallback and a value
// past the 64-bit range saturates to lowest or highest.
int64_t rounded(double x, int64_t fallback, int64_t lowest, int64_t highest, bool& whole) {
    whole = false;
    if (std::isnan(x)) return fallback;
    // The edges differ because -2^63 is itself an int64 and 2^63 is not; llround gets only values
    // it can represent.
    if (x >= kInt64Edge) return highest;
    if (x < -kInt64Edge) return lowest;
    whole = true;
    return std::llround(x);
}

} // namespace

V::V() = default;
V::~V() = default;
V::V(const V&) = default;
V::V(V&&) noexcept = default;
V& V::operator=(const V&) = default;
V& V::operator=(V&&) noexcept = default;

size_t V::size() const { return type == array ? items.size() : members.size(); }

V parse(const std::string& text) {
    V result;
    Reader reader(text);
    if (!reader.value(result, 0)) return V{};
    return result;
}

const V& V::operator[](std::string_view key) const {
    if (type == object)
        for (const auto& [name, value] : members)
            if (name == key) return value;
    return emptyForKey();
}

const V& V::operator[](size_t position) const {
    if (type == array && position < items.size()) return items[position];
    return emptyForPosition();
}

// A key whose value is null counts as present here, while operator[] gives a value of type none in
// both cases.
bool V::has(std::string_view key) const {
    for (const auto& member : members)
        if (member.first == key) return true;
    return false;
}

std::string V::str() const {
    switch (type) {
    case boolean:
        return flag ? "1" : "0";
    case numeric: {
        // "%.10g" without the process locale.
        char buffer[40];
        // Ten significant digits: 0.5 gives "0.5" and 12345678901 gives "1.23456789e+10", so long
        // whole numbers are to be read with i64.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 10);
        return std::string(buffer, written.ptr);
    }
    case string:
        return text;
    default:
        return {};
    }
}

int32_t V::integer(int32_t fallback) const {
    switch (type) {
    case boolean:
        return flag ? 1 : 0;
    case numeric: {
        bool whole = false;
        // Saturation starts only past 64 bits: 1e30 gives the highest int32, while 4294967297 is
        // whole and keeps its low 32 bits, 1.
        const int64_t n =
            rounded(number, fallback, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), whole);
        // Whole numbers keep their low 32 bits, as the integer of a text does.
        return whole ? static_cast<int32_t>(static_cast<uint32_t>(n)) : static_cast<int32_t>(n);
    }
    case string:
        if (text.empty()) return fallback;
        // strtoll takes the leading digits, so "12ab" gives 12 and "ab" gives 0, not the fallback.
        return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10)));
    default:
        return fallback;
    }
}

int64_t V::i64(int64_t fallback) const {
    switch (type) {
    case boolean:
        return flag ? 1 : 0;
    case numeric: {
        bool whole = false;
        return rounded(number, fallback, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                       whole);
    }
    case string:
        if (text.empty()) return fallback;
        return std::strtoll(text.c_str(), nullptr, 10);
    default:
        return fallback;
    }
}

double V::num(double fallback) const {
    double x = fallback;
    switch (type) {
    case boolean:
        return flag ? 1.0 : 0.0;
    case numeric:
        x = number;
        break;
    case string:
        x = jr::cNumber(text.c_str(), nullptr);
        break;
    default:
        return fallback;
    }
    // Catches a NaN from a number and from a text alike.
    return std::isnan(x) ? fallback : x;
}

bool V::yes(bool fallback) const {
    switch (type) {
    case boolean:
        return flag;
    case numeric:
        return number != 0; // not-a-number too
    case string:
        // Any other text is false, even "TRUE"; the fallback is not used for texts.
        return text == "1" || text == "true";
    default:
        return fallback;
    }
}

} // namespace orvane::sj
