#pragma once
// One writer for the records that are lists of fields: a record is a table of
// keys, each with how to read its value, written in the table's order. The
// keys are made once with the table (an Identifier made from text takes the
// string pool's lock every time), and a plain member is read by its type:
// counts are JSON integers held to the largest, texts repaired UTF-8, small
// integers ints and floats doubles.
#include "midi/FrontJson.h"
#include "midi/TextWidth.h"
#include "midi/Values.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace orvane {

// One field of a record of type T.
template <typename T> struct Field {
    juce::Identifier key;
    juce::var (*read)(const T&);
    bool leftOutWhenVoid = false; // a void value leaves the key out
};

// A plain value as its record's JSON value.
template <typename V> juce::var fieldJson(const V& value) {
    if constexpr (std::is_same_v<V, bool>)
        return value;
    else if constexpr (std::is_same_v<V, std::string>)
        return u8(value);
    else if constexpr (std::is_same_v<V, std::wstring>)
        return u8(narrow(value));
    else if constexpr (std::is_floating_point_v<V>)
        return static_cast<double>(value);
    else if constexpr (std::is_same_v<V, uint64_t>)
        return big(value);
    else if constexpr (std::is_same_v<V, uint32_t> || std::is_same_v<V, int64_t>)
        return static_cast<juce::int64>(value);
    else if constexpr (std::is_integral_v<V> && sizeof(V) <= sizeof(int32_t))
        return static_cast<int>(value);
    else
        static_assert(sizeof(V) == 0, "no JSON form for this member's type");
}

namespace detail {
template <typename M> struct MemberOf;
template <typename C, typename V> struct MemberOf<V C::*> { using Record = C; };
} // namespace detail

// The field `key` read from a plain member: field<&Route::id>("id").
template <auto member> Field<typename detail::MemberOf<decltype(member)>::Record> field(const char* key) {
    using Record = typename detail::MemberOf<decltype(member)>::Record;
    return {juce::Identifier(key), [](const Record& record) { return fieldJson(record.*member); }};
}

// The record as an object with the fields in order.
template <typename T, size_t N> juce::var writeRecord(const T& record, const Field<T> (&fields)[N]) {
    juce::var out = obj();
    for (const auto& f : fields) {
        juce::var value = f.read(record);
        if (f.leftOutWhenVoid && value.isVoid()) continue;
        put(out, f.key, value);
    }
    return out;
}

// Each record of the list as writeRecord writes it, in an array.
template <typename T, size_t N> juce::var writeRecords(const std::vector<T>& records, const Field<T> (&fields)[N]) {
    juce::Array<juce::var> out;
    out.ensureStorageAllocated(static_cast<int>(records.size()));
    for (const auto& record : records) out.add(writeRecord(record, fields));
    return out;
}

// Each value of the list by its type, in an array.
template <typename V> juce::var valueList(const std::vector<V>& values) {
    juce::Array<juce::var> out;
    out.ensureStorageAllocated(static_cast<int>(values.size()));
    for (const auto& value : values) out.add(fieldJson(value));
    return out;
}

} // namespace orvane
