// The flat JSON reader over arbitrary text, against the tree reader: both
// read the same texts to the same values, byte for byte and bit for bit.
#include "midi/JsonDoc.h"
#include "midi/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using orvane::jr::Ref;
using orvane::jr::V;

void same(const V& tree, Ref flat) {
    if (flat.type() != tree.type) __builtin_trap();
    if (tree.type != V::Object && flat.members().begin() != flat.members().end()) __builtin_trap();
    switch (tree.type) {
    case V::Null:
        if (flat.size() != 0 || !flat.string().empty() || flat.number() != 0 || flat.boolean()) __builtin_trap();
        break;
    case V::Boolean:
        if (flat.boolean() != tree.boolean) __builtin_trap();
        break;
    case V::Number: {
        const double number = flat.number();
        if (std::memcmp(&number, &tree.number, sizeof number) != 0) __builtin_trap();
        break;
    }
    case V::String:
        if (flat.string() != tree.string) __builtin_trap();
        break;
    case V::Array: {
        if (flat.size() != tree.array.size()) __builtin_trap();
        size_t i = 0;
        for (const Ref item : flat.items()) same(tree.array[i++], item);
        if (i != tree.array.size()) __builtin_trap();
        break;
    }
    case V::Object:
        // A repeated key: the tree keeps its last value, as the lookup gives.
        if (flat.distinctKeys() != tree.object.size() || flat.size() < tree.object.size()) __builtin_trap();
        for (const auto& [key, member] : tree.object) same(member, flat[key]);
        if (flat.items().begin() != flat.items().end()) __builtin_trap();
        {
            // The walk over the members sees every member as written.
            size_t members = 0;
            for (const Ref member : flat.members()) {
                if (tree.object.count(std::string(member.key())) != 1) __builtin_trap();
                ++members;
            }
            if (members != flat.size()) __builtin_trap();
        }
        break;
    default:
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const orvane::jr::Doc doc(text);
    const V tree = orvane::jr::parse(text);
    same(tree, doc.root());
    // Lookups on any kind of value, a missing key included.
    same(tree["a"], doc.root()["a"]);
    return 0;
}
