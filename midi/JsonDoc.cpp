/*
 * Parses JSON in one recursive pass into a flat vector of nodes in document order: a container's
 * node comes first, its contents right behind it, and `next` leads past them. Strings become
 * spans, either into the source text or into one shared buffer of unescaped bytes. Lookups then
 * hop from sibling to sibling by `next`. A failed parse leaves the vector empty, which the root
 * accessor turns into null.
 */
#include "midi/JsonDoc.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvane::jr {

namespace {

constexpr int kDocDeepest = 64; // as the tree reader's

void skipWhite(const std::string& text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

// Fifteen digits always fit a double exactly, so reading them by hand gives
// what strtod gives; anything else (a point, an exponent, "0x", more digits)
// goes to strtod itself.
constexpr size_t kExactDigits = 15;

// Reads an optional minus and up to fifteen digits. On false, `number` and `end` are untouched and
// the caller falls back to cNumber, which also decides whether there is a number at all. "-42,"
// gives -42 with `end` at the comma; "1.5" stops at the point and gives false.
bool plainInteger(const std::string& text, size_t at, double& number, size_t& end) {
    const bool negative = text[at] == '-';
    size_t i = negative ? at + 1 : at;
    const size_t first = i;
    uint64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < kExactDigits)
        n = n * 10 + static_cast<uint64_t>(text[i++] - '0');
    if (i == first) return false;
    if (i < text.size()) {
        // A sixteenth digit ends the loop above and is caught here. The "x" catches "0x10", where
        // the loop stops after the zero.
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X') return false;
    }
    // Negated after the conversion, so "-0" stays negative zero as strtod reads it; an integer
    // would lose that sign.
    number = negative ? -static_cast<double>(n) : static_cast<double>(n);
    end = i;
    return true;
}

} // namespace

Ref Ref::operator[](std::string_view key) const {
    if (type() != V::Object) return {};
    Ref found;
    const uint32_t end = doc->nodes[node].next;
    for (uint32_t member = node + 1; member != end; member = doc->nodes[member].next) {
        const Doc::Node& m = doc->nodes[member];
        // Keys are short: a plain loop beats the call of memcmp.
        if (m.key.length != key.size()) continue;
        const char* bytes = doc->bytes(m.key).data();
        size_t i = 0;
        while (i < key.size() && bytes[i] == key[i]) ++i;
        // No early exit: a later member with the same key replaces this one, which matches what
        // the tree reader's map ends up holding.
        if (i == key.size()) found = Ref(doc, member);
    }
    return found;
}

size_t Ref::distinctKeys() const {
    if (type() != V::Object) return 0;
    std::vector<std::string_view> keys;
    keys.reserve(doc->nodes[node].count);
    for (uint32_t member = node + 1; member != doc->nodes[node].next; member = doc->nodes[member].next)
        keys.push_back(doc->bytes(doc->nodes[member].key));
    // Sorting brings equal keys side by side, which std::unique needs. {"a":1,"b":2,"a":3} gives 2
    // here, while size() gives 3.
    std::sort(keys.begin(), keys.end());
    return static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

Doc::Doc(const std::string& source) : text(source) {
    // Offsets are 31 bits; no document the engine reads comes near.
    if (text.size() >= kDecoded) return;
    // About the node count of a document of short members; only what is used is touched.
    nodes.reserve(text.size() / 8 + 1);
    size_t at = 0;
    if (value(at, 0)) {
        skipWhite(text, at);
        if (at == text.size()) return;
    }
    // Reached for broken JSON and for trailing text alike. An unfinished container still has
    // `next` at 0, which a walk over its members would not stop at, so the partial list must go.
    nodes.clear();
}

// Scans for the first quote or backslash. A quote means the literal can be viewed in place; a
// backslash hands the whole literal to the unescaping reader, which works because `at` still
// stands on the opening quote.
bool Doc::str(size_t& at, Span& out) {
    if (at >= text.size() || text[at] != '"') return false;
    const char* const start = text.data() + at + 1;
    const char* const stop = text.data() + text.size();
    const char* c = start;
#ifdef __SSE2__
    // Sixteen bytes at a time while they lie inside the text.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    while (stop - c >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
        if (found != 0) {
            // The lowest set bit is the earliest match: bit 5 means five plain bytes come before
            // it. The count is undefined for zero, hence the test above.
            c += __builtin_ctz(static_cast<unsigned>(found));
            break;
        }
        c += 16;
    }
#endif
    while (c != stop && *c != '"' && *c != '\\') ++c;
    if (c == stop) return false;
    if (*c == '"') {
        // For "ab" with its opening quote at offset 7, the span is {8, 2} and `at` moves to 11,
        // behind the closing quote.
        out = {static_cast<uint32_t>(at + 1), static_cast<uint32_t>(c - start)};
        at = static_cast<size_t>(c - text.data()) + 1;
        return true;
    }
    // Escapes: the tree reader's own unescaping, appended to the shared buffer.
    const size_t from = decoded.size();
    if (!detail::str(text, at, decoded) || decoded.size() >= kDecoded) return false;
    // Stored as an offset, not a pointer, since the buffer may move when later strings are
    // appended. The top bit tells bytes() which storage to use.
    out = {static_cast<uint32_t>(from) | kDecoded, static_cast<uint32_t>(decoded.size() - from)};
    return true;
}

bool Doc::value(size_t& at, int depth) {
    if (depth > kDocDeepest) return false;
    skipWhite(text, at);
    if (at >= text.size()) return false;
    // Nested calls append to `nodes` and may move its storage, so this value is addressed by
    // index; a reference held across them would dangle.
    const uint32_t self = static_cast<uint32_t>(nodes.size());
    nodes.emplace_back();
    switch (text[at]) {
    case '"': {
        Span string{0, 0};
        if (!str(at, string)) return false;
        Node& n = nodes[self];
        n.type = V::String;
        n.string = string;
        n.next = self + 1;
        return true;
    }
    case '{': {
        nodes[self].type = V::Object;
        // Makes `count` the union's active member, so that an empty container reads as 0 items.
        nodes[self].count = 0;
        ++at;
        skipWhite(text, at);
        if (at < text.size() && text[at] == '}') {
            ++at;
            nodes[self].next = self + 1;
            return true;
        }
        uint32_t count = 0;
        for (;;) {
            skipWhite(text, at);
            Span key{0, 0};
            if (!str(at, key)) return false;
            skipWhite(text, at);
            if (at >= text.size() || text[at] != ':') return false;
            ++at;
            // The index the value's node is about to get. The key can be stored only after the
            // call, because the call creates that node.
            const uint32_t member = static_cast<uint32_t>(nodes.size());
            if (!value(at, depth + 1)) return false;
            nodes[member].key = key;
            ++count;
            skipWhite(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                nodes[self].count = count;
                // The subtree is complete, so the list's size is the index just past it.
                // {"a":[1,2],"b":3} puts the object at 0, the array at 1, its items at 2 and 3,
                // and the last number at 4; the array's `next` is 4, the object's 5.
                nodes[self].next = static_cast<uint32_t>(nodes.size());
                return true;
            }
            return false;
        }
    }
    case '[': {
        nodes[self].type = V::Array;
        nodes[self].count = 0;
        ++at;
        skipWhite(text, at);
        if (at < text.size() && text[at] == ']') {
            ++at;
            nodes[self].next = self + 1;
            return true;
        }
        uint32_t count = 0;
        for (;;) {
            if (!value(at, depth + 1)) return false;
            ++count;
            skipWhite(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']') {
                ++at;
                nodes[self].count = count;
                nodes[self].next = static_cast<uint32_t>(nodes.size());
                return true;
            }
            return false;
        }
    }
    default:
        break;
    }
    // What is left are scalars of one node. No further node is appended, so holding a reference is
    // fine here.
    Node& n = nodes[self];
    n.next = self + 1;
    // compare() clamps to the end of the text, so a short tail simply differs. What follows the
    // word is not looked at: in "truex" the leftover "x" makes the caller fail.
    if (text.compare(at, 4, "true") == 0) {
        n.type = V::Boolean;
        n.boolean = true;
        at += 4;
        return true;
    }
    if (text.compare(at, 5, "false") == 0) {
        n.type = V::Boolean;
        at += 5;
        return true;
    }
    if (text.compare(at, 4, "null") == 0) {
        at += 4;
        return true;
    }
    size_t end = 0;
    if (!plainInteger(text, at, n.number, end)) {
        const char* start = text.c_str() + at;
        char* stop = nullptr;
        n.number = cNumber(start, &stop);
        // Nothing numeric stands here, so the text is no JSON value.
        if (stop == start) return false;
        end = at + static_cast<size_t>(stop - start);
    }
    n.type = V::Number;
    at = end;
    return true;
}

} // namespace orvane::jr
