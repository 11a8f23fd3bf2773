#pragma once
// The small JSON reader's grammar (JsonReader.h) read into one flat list of
// nodes instead of a tree of values: a big document costs a few allocations
// instead of several per value. It reads exactly the texts jr::parse reads,
// to the same values, and nulls whatever jr::parse nulls (and a text of
// 2 GB or more, which its 31-bit offsets cannot hold).
#include "midi/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::jr {

class Doc;

// One value of a Doc, or the null value a missing member or item gives.
// Valid while its Doc lives.
class Ref {
public:
    Ref() = default;

    int32_t type() const;            // a V::Type
    bool boolean() const;            // false unless a Boolean
    double number() const;           // 0 unless a Number
    std::string_view string() const; // empty unless a String

    // The member of that key, the last one when the key repeats; null when
    // there is none or this is no object.
    Ref operator[](std::string_view key) const;
    // Items of an array, members of an object as written (a repeated key
    // counts each time), 0 for anything else.
    size_t size() const;
    // The members of an object counting each key once (what V::object holds).
    size_t distinctKeys() const;

    // The items of an array in order; nothing for anything else.
    class Items {
    public:
        class Iterator {
        public:
            Ref operator*() const { return {doc, node}; }
            Iterator& operator++();
            bool operator!=(const Iterator& other) const { return node != other.node; }

        private:
            friend class Items;
            Iterator(const Doc* d, uint32_t n) : doc(d), node(n) {}
            const Doc* doc;
            uint32_t node;
        };
        Iterator begin() const { return {doc, first}; }
        Iterator end() const { return {doc, last}; }

    private:
        friend class Ref;
        Items(const Doc* d, uint32_t f, uint32_t l) : doc(d), first(f), last(l) {}
        const Doc* doc;
        uint32_t first, last;
    };
    Items items() const;
    // The members of an object as written, repeated keys included; nothing
    // for anything else.
    Items members() const;
    // The key of a value that is a member of an object; empty for any other.
    std::string_view key() const;

private:
    friend class Doc;
    Ref(const Doc* d, uint32_t n) : doc(d), node(n) {}
    const Doc* doc = nullptr;
    uint32_t node = 0;
};

class Doc {
public:
    // Strings without escapes are viewed in `text`, so it must outlive the Doc.
    explicit Doc(const std::string& text);
    Doc(std::string&&) = delete;
    Doc(const Doc&) = delete; // its Refs point at it
    Doc& operator=(const Doc&) = delete;

    // The one value the text holds; null for anything jr::parse gives null for.
    Ref root() const { return nodes.empty() ? Ref() : Ref(this, 0); }

private:
    friend class Ref;
    // Bytes in the text, or in `decoded` when kDecoded is set in `at`.
    struct Span {
        uint32_t at;
        uint32_t length;
    };
    static constexpr uint32_t kDecoded = 0x80000000U;
    struct Node {
        uint8_t type = V::Null;
        bool boolean = false;
        uint32_t next = 0; // the node after this value and everything inside it
        Span key{0, 0};    // a member's key
        union {
            double number = 0;
            Span string;
            uint32_t count; // items or members of a container
        };
    };

    std::string_view bytes(Span span) const {
        if ((span.at & kDecoded) != 0) return {decoded.data() + (span.at & ~kDecoded), span.length};
        return {text.data() + span.at, span.length};
    }
    bool value(size_t& at, int depth);
    bool str(size_t& at, Span& out);

    const std::string& text;
    std::vector<Node> nodes;
    std::string decoded; // strings that held escapes, unescaped
};

inline int32_t Ref::type() const { return doc == nullptr ? int32_t{V::Null} : int32_t{doc->nodes[node].type}; }

inline bool Ref::boolean() const { return type() == V::Boolean && doc->nodes[node].boolean; }

inline double Ref::number() const { return type() == V::Number ? doc->nodes[node].number : 0; }

inline std::string_view Ref::string() const {
    return type() == V::String ? doc->bytes(doc->nodes[node].string) : std::string_view();
}

inline size_t Ref::size() const {
    const int32_t t = type();
    return t == V::Array || t == V::Object ? doc->nodes[node].count : 0;
}

inline Ref::Items Ref::items() const {
    if (type() != V::Array) return {doc, 0, 0};
    return {doc, node + 1, doc->nodes[node].next};
}

inline Ref::Items Ref::members() const {
    if (type() != V::Object) return {doc, 0, 0};
    return {doc, node + 1, doc->nodes[node].next};
}

inline std::string_view Ref::key() const {
    return doc == nullptr ? std::string_view() : doc->bytes(doc->nodes[node].key);
}

inline Ref::Items::Iterator& Ref::Items::Iterator::operator++() {
    node = doc->nodes[node].next;
    return *this;
}

} // namespace orvane::jr
