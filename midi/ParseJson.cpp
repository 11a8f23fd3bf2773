#include "midi/ParseJson.h"
#include "midi/JsonEscape.h"
#include "midi/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace orvane {

namespace {
// Deep enough for every document the engine reads, shallow enough that
// JUCE's recursive parser never runs out of stack.
constexpr int kMaxDepth = 64;

// JUCE's number reader adds up an integer's digits in a signed 64-bit value
// and an exponent's in a signed int, and overflows past these; a number near
// them is given to it as the double it stands for instead.
constexpr std::string_view kLargestInteger = "9223372036854775807";
constexpr size_t kLongestExponent = 3; // significant digits; beyond 999 a double is 0 or infinite anyway
// A run of digits that no reading of a malformed number can overflow.
constexpr size_t kSafeRun = 9;

bool digit(char c) { return c >= '0' && c <= '9'; }
bool numberChar(char c) { return digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

std::string_view significant(std::string_view digits) {
    size_t first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    return digits.substr(first);
}

enum class Number {
    fine,      // JUCE reads it as it is
    tooLarge,  // well-formed, but JUCE's reader would overflow on it
    malformed, // not a JSON number: the text is no JSON
};

struct Token {
    Number kind = Number::fine;
    std::string_view whole;    // digits before the point
    std::string_view exponent; // digits after "e", empty when there is none
    bool negativeExponent = false;
};

size_t digitsFrom(std::string_view text, size_t at) {
    while (at < text.size() && digit(text[at])) ++at;
    return at;
}

Token classify(std::string_view token) {
    Token t;
    t.kind = Number::malformed;
    size_t at = token[0] == '-' ? 1 : 0;
    size_t end = digitsFrom(token, at);
    if (end == at) return t;
    t.whole = token.substr(at, end - at);
    at = end;
    if (at < token.size() && token[at] == '.') {
        end = digitsFrom(token, ++at);
        if (end == at) return t;
        at = end;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) t.negativeExponent = token[at++] == '-';
        end = digitsFrom(token, at);
        if (end == at) return t;
        t.exponent = token.substr(at, end - at);
        at = end;
    }
    if (at != token.size()) return t;
    // The digits before the point are added up as an integer whatever follows.
    const std::string_view whole = significant(t.whole);
    const bool over =
        whole.size() > kLargestInteger.size() || (whole.size() == kLargestInteger.size() && whole > kLargestInteger);
    t.kind = over || significant(t.exponent).size() > kLongestExponent ? Number::tooLarge : Number::fine;
    return t;
}

size_t longestRun(std::string_view token) {
    size_t longest = 0, run = 0;
    for (const char c : token) {
        run = digit(c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The double a too-large number stands for, as a number JUCE reads safely.
std::string asDouble(std::string_view text, const Token& t) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Infinite or zero: the magnitude's sign decides.
        long magnitude = static_cast<long>(significant(t.whole).size());
        const std::string_view e = significant(t.exponent);
        const long exponent = e.size() > 6 ? 1'000'000 : (e.empty() ? 0 : std::stol(std::string(e)));
        magnitude += t.negativeExponent ? -exponent : exponent;
        const bool negative = text[0] == '-';
        if (magnitude <= 0) return negative ? "-0.0" : "0.0";
        return negative ? "-1e999" : "1e999";
    }
    if (error != std::errc() || end != text.data() + text.size()) return "0.0";
    // Scientific, so that the digits before the point stay one.
    char out[64];
    const auto written = std::to_chars(out, out + sizeof out, value, std::chars_format::scientific);
    return std::string(out, written.ptr);
}

// The character beyond U+FFFF that an escaped surrogate pair whose backslash
// stands at `at` gives, with `after` behind the pair; 0 when no pair stands
// there. The reader would write each half on its own, so the pair goes to it
// as the character it stands for.
uint32_t escapedPair(std::string_view bytes, size_t at, size_t& after) {
    if (bytes.size() - at < 12 || bytes[at + 1] != 'u') return 0;
    const int32_t high = hexUnit(bytes.data() + at + 2);
    if (high < 0) return 0;
    const char* next = bytes.data() + at + 6;
    const uint32_t code = joinSurrogatePair(static_cast<uint32_t>(high), next, bytes.data() + bytes.size());
    after = static_cast<size_t>(next - bytes.data());
    return code > 0xFFFF ? code : 0;
}

// The guard proper, over text that is valid UTF-8: there the reader and the
// guard see the same ASCII characters.
juce::var guarded(const juce::String& text) {
    const std::string_view bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::string rewritten; // only when a number or an escaped pair had to be given otherwise
    size_t copied = 0;
    int depth = 0;
    char quote = 0; // the quote that opened the string the walk is in, 0 outside strings
    bool escaped = false;
    for (size_t at = 0; at < bytes.size();) {
        const char c = bytes[at];
        if (quote != 0) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                size_t after = 0;
                if (const uint32_t code = escapedPair(bytes, at, after)) {
                    rewritten.append(bytes.substr(copied, at - copied));
                    appendUtf8(rewritten, code);
                    at = copied = after;
                    continue;
                }
                escaped = true;
            } else if (c == quote) {
                quote = 0;
            }
            ++at;
            continue;
        }
        // After "-" the reader skips white space and adds up whatever
        // character comes next as the first digit, a letter or U+FFFD too.
        if (c == '-' && (at + 1 == bytes.size() || !digit(bytes[at + 1]))) return {};
        if (digit(c) || c == '-') {
            size_t end = at + 1;
            while (end < bytes.size() && numberChar(bytes[end])) ++end;
            const std::string_view token = bytes.substr(at, end - at);
            const Token t = classify(token);
            if (t.kind == Number::malformed && longestRun(token) > kSafeRun) return {};
            if (t.kind == Number::tooLarge) {
                rewritten.append(bytes.substr(copied, at - copied));
                rewritten += asDouble(token, t);
                copied = end;
            }
            at = end;
            continue;
        }
        // The reader takes text in single quotes as well as in double ones.
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '{') {
            if (depth >= kMaxDepth) return {};
            ++depth;
        } else if (c == ']' || c == '}') {
            // Balance is the parser's business; only the depth is guarded here.
            --depth;
        }
        ++at;
    }
    if (copied == 0) return juce::JSON::parse(text);
    rewritten.append(bytes.substr(copied));
    return juce::JSON::parse(juce::String::fromUTF8(rewritten.data(), static_cast<int>(rewritten.size())));
}

} // namespace

juce::var parseJson(const juce::String& text) {
    // The reader decodes a byte that starts no whole sequence by its low
    // bits, so a stray 0xA2 reads as a double quote and 0xB9 as "9", while
    // the guard sees neither: both look at the cleaned text instead. The
    // bytes are counted as they lie: JUCE's count of a text made with
    // fromUTF8 stops at a byte such as Latin-1's 0xE0, which decodes to 0.
    const char* raw = text.toRawUTF8();
    const std::string_view bytes(raw, std::strlen(raw));
    if (isCleanUtf8(bytes)) return guarded(text);
    const std::string clean = cleanUtf8(bytes.data(), bytes.size());
    return guarded(juce::String::fromUTF8(clean.data(), static_cast<int>(clean.size())));
}

} // namespace orvane
