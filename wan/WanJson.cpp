#include "wan/WanJson.h"

#include "midi/JsonReader.h"

namespace orvane::wanjson {
namespace {

const V& none() {
    static const V empty;
    return empty;
}

// The shared reader's value in this reader's form; the kinds are numbered alike.
V from(jr::V&& read) {
    V value;
    value.type = read.type;
    value.flag = read.boolean;
    value.number = read.number;
    value.text = std::move(read.string);
    value.items.reserve(read.array.size());
    for (jr::V& item : read.array) value.items.push_back(from(std::move(item)));
    for (auto& [key, member] : read.object) value.members.emplace(key, from(std::move(member)));
    return value;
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
    // The shared reader reads one value and stops behind it; unlike its
    // parse, whatever follows is left alone.
    jr::V read;
    if (!jr::detail::value(text, at, read, depth)) return false;
    out = from(std::move(read));
    return true;
}

} // namespace detail

} // namespace orvane::wanjson
