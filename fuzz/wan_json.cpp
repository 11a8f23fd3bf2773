// The internet links' JSON reader over arbitrary text ("wan.json" and the
// relay's answers). Beyond not crashing: nothing nests deeper than the
// limit, and where the strict reader takes a whole text, this one reads the
// same kind of value from it.
#include "midi/JsonReader.h"
#include "wan/WanJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Walks every value the way callers read them; the depth of the deepest one.
int walk(const orvane::wanjson::V& v, int depth) {
    (void)v.asText();
    (void)v.asNumber();
    (void)v.asBool();
    (void)v["device"];
    int deepest = depth;
    for (const auto& item : v.items) deepest = std::max(deepest, walk(item, depth + 1));
    for (const auto& [key, member] : v.members) deepest = std::max(deepest, walk(member, depth + 1));
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const orvane::wanjson::V value = orvane::wanjson::parse(text);
    if (value.type < 0 || value.type > 5) __builtin_trap();
    if (walk(value, 0) > 65) __builtin_trap();
    const orvane::jr::V strict = orvane::jr::parse(text);
    if (strict.type != orvane::jr::V::Null && strict.type != value.type) __builtin_trap();
    return 0;
}
