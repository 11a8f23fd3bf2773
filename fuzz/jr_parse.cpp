// The small JSON reader over arbitrary text. Beyond not crashing: whatever it
// reads, the JSON writer writes back as text that reads to the same thing.
#include "midi/Json.h"
#include "midi/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void jrWrite(orvane::Json& out, const orvane::jr::V& v) {
    using orvane::jr::V;
    switch (v.type) {
    case V::Null:
    case V::Boolean:
        if (!out.first) out.text += ',';
        out.text += v.type == V::Null ? "null" : v.boolean ? "true" : "false";
        out.first = false;
        break;
    case V::Number:
        out.num(v.number);
        break;
    case V::String:
        out.str(v.string);
        break;
    case V::Array:
        out.open('[');
        for (const V& item : v.array) jrWrite(out, item);
        out.text += ']';
        out.first = false;
        break;
    case V::Object:
        out.open('{');
        for (const auto& [name, member] : v.object) {
            out.key(name);
            jrWrite(out, member);
        }
        out.text += '}';
        out.first = false;
        break;
    default:
        __builtin_trap();
    }
}

std::string written(const orvane::jr::V& v) {
    orvane::Json out{"", true};
    jrWrite(out, v);
    return out.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    orvane::jr::V value = orvane::jr::parse(text);

    std::string once = written(value);
    orvane::jr::V again = orvane::jr::parse(once);
    if (again.type != value.type) __builtin_trap();
    if (written(again) != once) __builtin_trap();

    // Any bytes, quoted by the writer, read back unchanged.
    orvane::Json quoted;
    quoted.quote(text);
    size_t at = 0;
    std::string back;
    if (!orvane::jr::detail::str(quoted.text, at, back) || back != text || at != quoted.text.size()) __builtin_trap();
    return 0;
}
