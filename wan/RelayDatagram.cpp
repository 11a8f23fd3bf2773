/*
 * Writes and reads the relay's datagrams as big-endian fields in byte vectors. Payload builders
 * supply the bytes that frame wraps in a head and a keyed tag, and tagOk recomputes that tag on
 * arrival. Reading goes through a cursor whose failure flag sticks, so a parser can read a whole
 * run of fields and check once at the end. The offer reader works this way on a payload without
 * head and tag.
 */
#include "wan/RelayDatagram.h"

#include "host/Crypto.h"
#include "midi/Bytes.h"
#include "midi/Utf8.h"
#include "wan/LinkKeys.h"

#include <cstring>

namespace orvane::relay {

bool isRelay(const uint8_t* bytes, size_t length) {
    return length >= kHead && bytes[0] == 'Q' && bytes[1] == 'R' && bytes[2] == 1;
}

void frame(std::vector<uint8_t>& out, const uint8_t key[32], uint8_t type, const uint8_t* payload, size_t length) {
    out.clear();
    out.reserve(kHead + length + kTag);
    out.push_back('Q');
    out.push_back('R');
    out.push_back(1);
    out.push_back(type);
    if (length > 0) out.insert(out.end(), payload, payload + length);
    // The tag covers the head as well as the payload, so the type cannot be changed without the
    // key. Half of the 32-byte HMAC is sent.
    const wancrypto::Hash tag = wancrypto::hmac(key, 32, out.data(), out.size());
    out.insert(out.end(), tag.begin(), tag.begin() + kTag);
}

bool tagOk(const uint8_t key[32], const uint8_t* bytes, size_t length) {
    // Keeps length - kTag from wrapping around. Magic and version are not looked at here; isRelay
    // tests those.
    if (length < kHead + kTag) return false;
    const wancrypto::Hash tag = wancrypto::hmac(key, 32, bytes, length - kTag);
    return crypto::sameBytes(tag.data(), bytes + length - kTag, kTag);
}

void putStr8(std::vector<uint8_t>& out, std::string_view text) {
    // At most 255 bytes remain, so the size fits its single byte.
    const std::string cut = utf8Prefix(text, 255);
    out.push_back(static_cast<uint8_t>(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

void put64(std::vector<uint8_t>& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value >> 32));
    put32(out, static_cast<uint32_t>(value));
}

uint64_t rd64(const uint8_t* bytes) { return static_cast<uint64_t>(get32(bytes)) << 32 | get32(bytes + 4); }

void putAddress(std::vector<uint8_t>& out, const Address& address) {
    uint8_t ip[4];
    // The address is already in network order in memory, so its bytes are copied as they lie;
    // going through put32 would reverse them on a little-endian machine.
    std::memcpy(ip, &address.ip, 4);
    out.insert(out.end(), ip, ip + 4);
    put16(out, address.port);
}

void registration(std::vector<uint8_t>& out, std::string_view ticket, uint64_t sequence,
                  const std::vector<Address>& addresses) {
    out.clear();
    // A ticket longer than its 16-bit length could say is sent cut: the relay
    // then refuses it as it would any unknown ticket.
    const size_t length = ticket.size() < 0xFFFF ? ticket.size() : 0xFFFF;
    const size_t count = addresses.size() < 255 ? addresses.size() : 255;
    // A 100-byte ticket with two addresses takes 2 + 100 + 8 + 1 + 12 = 123 bytes.
    out.reserve(2 + length + 8 + 1 + 6 * count);
    put16(out, static_cast<uint32_t>(length));
    out.insert(out.end(), ticket.begin(), ticket.begin() + static_cast<ptrdiff_t>(length));
    put64(out, sequence);
    out.push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) putAddress(out, addresses[i]);
}

const uint8_t* Rd::take(size_t n) {
    // The position never passes size, so the subtraction cannot wrap, whereas at + n could
    // overflow for a huge n.
    if (failed || n > size - at) {
        failed = true;
        return nullptr;
    }
    const uint8_t* where = data + at;
    at += n;
    return where;
}

// Zero is also a valid value, so only failed tells a missing byte from a zero one; the wider reads
// work alike.
uint8_t Rd::u8() {
    const uint8_t* p = take(1);
    return p != nullptr ? p[0] : 0;
}

uint16_t Rd::u16() {
    const uint8_t* p = take(2);
    return p != nullptr ? get16(p) : 0;
}

uint32_t Rd::u32() {
    const uint8_t* p = take(4);
    return p != nullptr ? get32(p) : 0;
}

void Rd::u64() { take(8); }

Address Rd::address() {
    Address a;
    if (const uint8_t* p = take(6)) {
        std::memcpy(&a.ip, p, 4);
        a.port = get16(p + 4);
    }
    return a;
}

// With 5 bytes left, a length byte of 4 fits and one of 5 fails. The position is tested first, so
// the length byte is not read beyond the end.
std::string Rd::str8() {
    // The length byte and the text must both fit, or neither is taken.
    if (failed || at >= size || data[at] > size - at - 1) {
        failed = true;
        return {};
    }
    const size_t n = data[at];
    const uint8_t* p = take(1 + n);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

std::string Rd::str16() {
    // The first test guarantees two bytes for the length, and only then is the length compared
    // with what follows it.
    if (failed || size - at < 2 || get16(data + at) > size - at - 2) {
        failed = true;
        return {};
    }
    const size_t n = get16(data + at);
    const uint8_t* p = take(2 + n);
    return std::string(reinterpret_cast<const char*>(p + 2), n);
}

// A false result can leave the offer partly filled, with zero entries among its locals, so its
// fields count only on true. Bytes behind the key are ignored.
bool readOffer(const uint8_t* payload, size_t length, Offer& offer) {
    Rd rd(payload, length);
    if (const uint8_t* id = rd.take(8)) std::memcpy(offer.linkId.data(), id, 8);
    offer.flags = rd.u8();
    offer.device = rd.str8();
    offer.name = rd.str8();
    offer.publicAddress = rd.address();
    const size_t count = rd.u8();
    offer.locals.clear();
    for (size_t i = 0; i < count; ++i) {
        const Address entry = rd.address();
        // Entries past the eighth are read but dropped: with a count of 10, all 60 bytes are
        // passed and eight addresses kept.
        if (i < kMostCandidates) offer.locals.push_back(entry);
    }
    if (const uint8_t* key = rd.take(32)) std::memcpy(offer.key.data(), key, 32);
    return !rd.failed;
}

} // namespace orvane::relay
