#include "wan/WanJson.h"

#include "midi/JsonReader.h"

#include <cstdlib>
#include <cstring>

namespace orvane::wanjson {
namespace {

constexpr int kDeepest = 64;

void skipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

bool word(const std::string& text, size_t at, const char* letters) {
    return text.compare(at, std::strlen(letters), letters) == 0;
}

const V& none() {
    static const V empty;
    return empty;
}

} // namespace

const V& V::operator[](const std::string& key) const {
    if (type != 5) return none();
    const auto found = members.find(key);
    return found == members.end() ? none() : found->second;
}

const std::string& V::asText() const { return type == 3 ? text : none().text; }

double V::asNumber() const {
    if (type == 2) return number;
    if (type == 1) return flag ? 1 : 0;
    return 0;
}

bool V::asBool() const { return type == 1 ? flag : number != 0; }

V parse(const std::string& text) {
    V root;
    size_t at = 0;
    if (!detail::value(text, at, root, 0)) return V{};
    return root;
}

namespace detail {

bool value(const std::string& text, size_t& at, V& out, int depth) {
    if (depth > kDeepest) return false;
    skipBlanks(text, at);
    if (at >= text.size()) return false;
    switch (text[at]) {
    case '"':
        out.type = 3;
        out.text.clear();
        return jr::detail::str(text, at, out.text);
    case '{':
        out.type = 5;
        ++at;
        skipBlanks(text, at);
        if (at < text.size() && text[at] == '}') {
            ++at;
            return true;
        }
        for (;;) {
            skipBlanks(text, at);
            std::string key;
            if (!jr::detail::str(text, at, key)) return false;
            skipBlanks(text, at);
            if (at >= text.size() || text[at] != ':') return false;
            ++at;
            // A key that comes again reads into the member it already made.
            if (!value(text, at, out.members[key], depth + 1)) return false;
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
        out.type = 4;
        ++at;
        skipBlanks(text, at);
        if (at < text.size() && text[at] == ']') {
            ++at;
            return true;
        }
        for (;;) {
            if (!value(text, at, out.items.emplace_back(), depth + 1)) return false;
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
    if (word(text, at, "true") || word(text, at, "false")) {
        out.type = 1;
        out.flag = text[at] == 't';
        at += out.flag ? 4 : 5;
        return true;
    }
    if (word(text, at, "null")) {
        out.type = 0;
        at += 4;
        return true;
    }
    // Whatever strtod takes at this place is the number. The engine never
    // sets a locale, so the decimal point is always ".".
    const char* start = text.c_str() + at;
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    if (end == start) return false;
    out.type = 2;
    out.number = number;
    at += static_cast<size_t>(end - start);
    return true;
}

} // namespace detail

} // namespace orvane::wanjson
