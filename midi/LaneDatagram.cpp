/*
 * Turns lane messages and acknowledgements into datagrams and back. A four-byte prefix, two 0xFF
 * bytes, the marker and a kind byte, tells the three forms apart. The fields follow at fixed
 * offsets, so the order of writes in a build function and the offsets in its parse function must
 * change together. The parsers write to out only once their checks have passed.
 */
#include "midi/LaneDatagram.h"

#include "midi/Bytes.h"

namespace orvane::lane {

namespace {
void putPrefix(std::vector<uint8_t>& out, uint8_t kind) {
    out.push_back(0xFF);
    out.push_back(0xFF);
    out.push_back(kMarker);
    out.push_back(kind);
}

// Reads four bytes without checking the length, so the parsers test the length first.
bool hasPrefix(const uint8_t* bytes, uint8_t kind) {
    return bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == kMarker && bytes[3] == kind;
}
} // namespace

std::vector<uint8_t> buildData(const Data& data) {
    std::vector<uint8_t> out;
    if (data.payload.size() > 0xFFFF) return out;
    out.reserve((data.timed ? kTimedHeader : kPlainHeader) + data.payload.size());
    putPrefix(out, data.timed ? kTimed : kPlain);
    put32(out, data.token);
    put32(out, data.lane);
    put32(out, data.base);
    put32(out, data.seq);
    if (data.timed) put32(out, data.deadline);
    put16(out, static_cast<uint32_t>(data.payload.size()));
    out.insert(out.end(), data.payload.begin(), data.payload.end());
    return out;
}

std::vector<uint8_t> buildAck(const Ack& ack) {
    std::vector<uint8_t> out;
    out.reserve(kAckSize);
    putPrefix(out, kAckKind);
    put32(out, ack.token);
    put32(out, ack.lane);
    put32(out, ack.next);
    for (uint32_t word : ack.bits) put32(out, word);
    return out;
}

bool parseData(const uint8_t* bytes, size_t length, Data& out) {
    if (bytes == nullptr || length < kPlainHeader) return false;
    bool timed;
    if (hasPrefix(bytes, kPlain))
        timed = false;
    else if (hasPrefix(bytes, kTimed))
        timed = true;
    else
        return false;
    size_t header = timed ? kTimedHeader : kPlainHeader;
    if (length < header) return false;
    // The length is the last header field: at offset 20 in the plain form, at 24 in the timed one.
    size_t size = get16(bytes + header - 2);
    if (size == 0 || length != header + size) return false;
    const uint8_t* payload = bytes + header;
    if ((payload[0] & 0x80) == 0) return false;
    uint32_t base = get32(bytes + 12);
    uint32_t seq = get32(bytes + 16);
    // The comparison holds across the wrap: base 0xFFFFFFFE with seq 1 passes, because seq - base
    // is 3.
    if (before(seq, base)) return false;
    out.token = get32(bytes + 4);
    out.lane = get32(bytes + 8);
    out.base = base;
    out.seq = seq;
    out.deadline = timed ? get32(bytes + 20) : 0;
    out.timed = timed;
    out.payload.assign(payload, payload + size);
    return true;
}

bool parseAck(const uint8_t* bytes, size_t length, Ack& out) {
    if (bytes == nullptr || length != kAckSize || !hasPrefix(bytes, kAckKind)) return false;
    out.token = get32(bytes + 4);
    out.lane = get32(bytes + 8);
    out.next = get32(bytes + 12);
    for (size_t i = 0; i < 4; ++i) out.bits[i] = get32(bytes + 16 + 4 * i);
    return true;
}

} // namespace orvane::lane
