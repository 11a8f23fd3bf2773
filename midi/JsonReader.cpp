/*
 * A recursive-descent reader that fills a tree of values. One position runs forward through the
 * text: the value reader chooses by the first character, uses the string reader for literals and
 * member names, and calls itself for the contents of containers. A false from any level goes
 * straight up, and the entry point then returns a fresh null instead of the partly filled tree.
 */
#include "midi/JsonReader.h"
#include "midi/JsonEscape.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace orvane::jr {

namespace {

constexpr int kDeepest = 64; // a scalar or an empty container may stand at this depth

void skipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

bool startsWith(const std::string& text, size_t at, const char* word, size_t length) {
    // compare() clamps to the end of the text, so a word cut short there is unequal rather than
    // read past the end.
    return text.compare(at, length, word) == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

double cNumber(const char* start, char** end) {
    // Created on the first call and kept for the life of the process, as making a locale for each
    // number would be costly.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Without that locale the process locale has to do, decimal comma included.
    if (c == static_cast<locale_t>(nullptr)) return std::strtod(start, end);
    return ::strtod_l(start, end, c);
}

const V& V::operator[](const std::string& key) const {
    // Being static, it outlives the call, so a chain such as v["a"]["b"] works even when "a" is
    // missing.
    static const V none;
    if (type != Object) return none;
    auto found = object.find(key);
    return found == object.end() ? none : found->second;
}

V parse(const std::string& text) {
    V result;
    size_t at = 0;
    if (!detail::value(text, at, result, 0)) return V{};
    skipBlanks(text, at);
    // Text behind the value discards the result: "1 2" gives null, not 1.
    if (at != text.size()) return V{};
    return result;
}

namespace detail {

// Appends to `out` without clearing it, which the flat reader relies on to gather its strings in
// one buffer. On false, `out` may already hold part of the literal.
bool str(const std::string& text, size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    while (at < text.size()) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        // A backslash as the very last byte is copied like any other; the loop then ends without a
        // quote and gives false. Past this test, the byte behind the backslash exists.
        if (c != '\\' || at + 1 == text.size()) {
            out += c;
            ++at;
            continue;
        }
        char escaped = text[at + 1];
        at += 2;
        switch (escaped) {
        case 'u':
            if (text.size() - at >= 4) {
                // Only the leading hex digits of the four count ("zzzz" is 0); the four are consumed.
                uint32_t code = 0;
                for (size_t i = 0; i < 4; ++i) {
                    int digit = hexDigit(text[at + i]);
                    if (digit < 0) break;
                    code = code << 4 | static_cast<uint32_t>(digit);
                }
                const char* next = text.data() + at + 4;
                code = joinSurrogatePair(code, next, text.data() + text.size());
                appendUtf8(out, code);
                // `next` is four bytes on, or ten when a second escape was joined to the first.
                at = static_cast<size_t>(next - text.data());
            } else {
                out += 'u';
            }
            break;
        default:
            out += escapedChar(escaped);
            break;
        }
    }
    return false;
}

bool value(const std::string& text, size_t& at, V& out, int depth) {
    if (depth > kDeepest) return false;
    skipBlanks(text, at);
    if (at >= text.size()) return false;
    switch (text[at]) {
    case '"':
        out.type = V::String;
        return str(text, at, out.string);
    case '{':
        out.type = V::Object;
        ++at;
        skipBlanks(text, at);
        if (at < text.size() && text[at] == '}') {
            ++at;
            return true;
        }
        for (;;) {
            skipBlanks(text, at);
            std::string name;
            if (!str(text, at, name)) return false;
            skipBlanks(text, at);
            if (at >= text.size() || text[at] != ':') return false;
            ++at;
            // Map entries stay where they are, so the reference holds during the nested read. The
            // reset on the next line also gives that read the null value it requires.
            V& member = out.object[name];
            member = V{}; // a repeated key: the last value wins
            if (!value(text, at, member, depth + 1)) return false;
            skipBlanks(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            return false;
        }
    case '[':
        out.type = V::Array;
        ++at;
        skipBlanks(text, at);
        if (at < text.size() && text[at] == ']') {
            ++at;
            return true;
        }
        for (;;) {
            // The nested read grows only the new element's own containers, not this array, so the
            // reference stays valid.
            if (!value(text, at, out.array.emplace_back(), depth + 1)) return false;
            skipBlanks(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            return false;
        }
    default:
        break;
    }
    if (startsWith(text, at, "true", 4)) {
        out.type = V::Boolean;
        out.boolean = true;
        at += 4;
        return true;
    }
    if (startsWith(text, at, "false", 5)) {
        out.type = V::Boolean;
        out.boolean = false;
        at += 5;
        return true;
    }
    // Leaves `out` untouched, which is right only because it comes in null.
    if (startsWith(text, at, "null", 4)) {
        at += 4;
        return true;
    }
    // The terminating zero of c_str() stops strtod at the end of the text. It takes the longest
    // numeric prefix: "12abc" moves on by two and leaves "abc" for the caller to reject.
    const char* start = text.c_str() + at;
    char* end = nullptr;
    double number = cNumber(start, &end);
    if (end == start) return false;
    out.type = V::Number;
    out.number = number;
    at += static_cast<size_t>(end - start);
    return true;
}

} // namespace detail

} // namespace orvane::jr
