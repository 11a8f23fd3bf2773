/*
 * Converts between OSC packets and lists of messages with typed arguments. encode writes one
 * message: address, tag string, then the argument data in tag order. decode takes a packet apart,
 * calling itself for the elements of a bundle and decodeMessage for a plain message. Strings,
 * blobs and tags are padded to four bytes, and the position arithmetic relies on it: positions
 * stay multiples of 4 and never pass the length.
 */
#include "midi/Osc.h"

#include <bit>
#include <cstring>

namespace orvane::osc {
namespace {

void padToFour(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Position just past a string of `textLength` bytes that starts at `start`
// (a multiple of 4): its zero byte and padding.
size_t pastString(size_t start, size_t textLength) { return ((start + textLength) & ~size_t{3}) + 4; }

// Needs a non-empty packet whose length is a multiple of 4, which decode checks. The message is
// built aside and added to out only when complete, so a bad one leaves out unchanged.
bool decodeMessage(const uint8_t* data, size_t length, std::vector<Message>& out) {
    if (data[0] != '/') return false;
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, length));
    if (end == nullptr) return false;
    const size_t addressLength = static_cast<size_t>(end - data);
    size_t pos = pastString(0, addressLength);
    if (pos > length) return false;

    std::string tags;
    // A packet with no tag string is accepted as a message without arguments. Otherwise tags keeps
    // its leading comma, which is why the loop starts at 1.
    if (pos < length && data[pos] == ',' && !detail::readStr(data, length, pos, tags)) return false;

    Message message;
    message.address.assign(reinterpret_cast<const char*>(data), addressLength);
    for (size_t t = 1; t < tags.size(); ++t) {
        Arg arg;
        switch (tags[t]) {
        case 'T':
        case 'F':
            arg.type = 'i';
            arg.i = tags[t] == 'T' ? 1 : 0;
            break;
        // These two tags carry no data and add no argument, so later arguments move up: for the
        // tags ",Ni" the integer is args[0].
        case 'N':
        case 'I':
            continue;
        case 'i':
        case 'f': {
            // pos is at most length here, so the subtraction cannot wrap.
            if (length - pos < 4) return false;
            const uint32_t raw = get32(data + pos);
            pos += 4;
            arg.type = tags[t];
            if (arg.type == 'i')
                arg.i = static_cast<int32_t>(raw);
            else
                arg.f = std::bit_cast<float>(raw);
            break;
        }
        case 's': {
            if (pos >= length) return false;
            const auto* zero = static_cast<const uint8_t*>(std::memchr(data + pos, 0, length - pos));
            if (zero == nullptr) return false;
            const size_t textLength = static_cast<size_t>(zero - (data + pos));
            arg.type = 's';
            arg.s.assign(reinterpret_cast<const char*>(data + pos), textLength);
            pos = pastString(pos, textLength);
            if (pos > length) return false;
            break;
        }
        case 'b': {
            if (length - pos < 4) return false;
            const uint32_t size = get32(data + pos);
            pos += 4;
            // The size comes from the packet, so it is compared with the bytes left instead of
            // being added to pos, where a huge value could wrap.
            if (size > length - pos) return false;
            arg.type = 'b';
            arg.s.assign(reinterpret_cast<const char*>(data + pos), size);
            // Rounds up past the padding: a 5-byte blob at 12 ends at 17 and the next argument
            // starts at 20. As length is a multiple of 4, the rounded position still fits.
            pos = (pos + size + 3) & ~size_t{3};
            break;
        }
        default:
            return false;
        }
        message.args.push_back(std::move(arg));
    }
    out.push_back(std::move(message));
    return true;
}

} // namespace

namespace detail {

void str(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    padToFour(out);
}

// position must be a multiple of 4. On success it moves past the terminator and padding: 3
// characters take 4 bytes, 4 characters take 8. When the padding would run beyond length, the
// result is false although out and position have already changed.
bool readStr(const uint8_t* data, size_t length, size_t& position, std::string& out) {
    if (position >= length) return false;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data + position, 0, length - position));
    if (zero == nullptr) return false;
    const size_t textLength = static_cast<size_t>(zero - (data + position));
    out.assign(reinterpret_cast<const char*>(data + position), textLength);
    position = pastString(position, textLength);
    return position <= length;
}

} // namespace detail

std::vector<uint8_t> encode(const std::string& address, const std::vector<Arg>& args) {
    std::vector<uint8_t> out;
    // An upper bound on the size including padding, so the buffer is allocated once.
    size_t estimate = address.size() + args.size() + 12;
    for (const Arg& arg : args) estimate += arg.type == 's' || arg.type == 'b' ? arg.s.size() + 8 : 4;
    out.reserve(estimate);

    detail::str(out, address);
    out.push_back(',');
    for (const Arg& arg : args) out.push_back(static_cast<uint8_t>(arg.type));
    out.push_back(0);
    padToFour(out);

    for (const Arg& arg : args) {
        switch (arg.type) {
        case 'i':
            detail::be32(out, static_cast<uint32_t>(arg.i));
            break;
        case 'f':
            detail::be32(out, std::bit_cast<uint32_t>(arg.f));
            break;
        case 's':
            detail::str(out, arg.s);
            break;
        case 'b':
            detail::be32(out, static_cast<uint32_t>(arg.s.size()));
            out.insert(out.end(), arg.s.begin(), arg.s.end());
            padToFour(out);
            break;
        default:
            break; // T, F, N, I and the like: the tag alone says it
        }
    }
    return out;
}

// Messages are appended to out. For a bundle, true means at least one element decoded; bad
// elements are skipped and the good ones stay in out. The depth limit bounds the recursion that
// nested bundles cause.
bool decode(const uint8_t* data, size_t length, std::vector<Message>& out, int32_t depth) {
    if (length < 4 || length % 4 != 0 || depth >= 5) return false;

    static constexpr uint8_t kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    if (length >= 16 && std::memcmp(data, kBundle, 8) == 0) {
        if (length < 20) return false;
        bool any = false;
        // The time tag (bytes 8-15) is not read: a bundle is delivered at once.
        size_t pos = 20;
        while (pos <= length) {
            const uint32_t size = get32(data + pos - 4);
            if (size > length - pos) break;
            if (decode(data + pos, size, out, depth + 1)) any = true;
            pos += size + 4;
        }
        return any;
    }
    return decodeMessage(data, length, out);
}

} // namespace orvane::osc
