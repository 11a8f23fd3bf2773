/*
 * Builds and reads link packets in caller-supplied buffers. Each builder starts with the common
 * head, which empties the output, and then appends its own fields. Sealing authenticates the
 * finished 24-byte header along with the plain message, and opening takes the counter back from
 * that header.
 */
#include "wan/LinkPacket.h"

#include "midi/Bytes.h"
#include "wan/RelayDatagram.h"

namespace orvane::link {

bool isLink(const uint8_t* bytes, size_t length) {
    return length >= kHead && bytes[0] == 'Q' && bytes[1] == 'L' && bytes[2] == 1;
}

void head(std::vector<uint8_t>& out, uint8_t type, const Id& id) {
    out.clear();
    out.push_back('Q');
    out.push_back('L');
    out.push_back(1);
    out.push_back(type);
    out.insert(out.end(), id.begin(), id.end());
}

void handshake(std::vector<uint8_t>& out, uint8_t type, const Id& id, uint32_t keyId,
               const std::vector<uint8_t>& message) {
    head(out, type, id);
    put32(out, keyId);
    out.insert(out.end(), message.begin(), message.end());
}

bool seal(std::vector<uint8_t>& out, const uint8_t key[32], const Id& id, uint32_t keyId, uint64_t counter,
          const uint8_t* plain, size_t length) {
    // The plain bytes must not lie in out, which is emptied before they are read.
    out.reserve(kSealedHead + length + kTag);
    head(out, kSealed, id);
    put32(out, keyId);
    relay::put64(out, counter);
    thread_local std::vector<uint8_t> sealed;
    // At this point out is exactly the header, 12 + 4 + 8 bytes, so a change to type, link id, key
    // id or counter makes opening fail.
    if (!wancrypto::gcmSeal(key, counter, out.data(), kSealedHead, plain, length, sealed)) return false;
    out.insert(out.end(), sealed.begin(), sealed.end());
    return true;
}

uint32_t keyIdOf(const uint8_t* bytes) { return get32(bytes + kHead); }

uint64_t counterOf(const uint8_t* bytes) { return relay::rd64(bytes + kHead + 4); }

bool open(const uint8_t key[32], const uint8_t* bytes, size_t length, std::vector<uint8_t>& plain) {
    // The least is 24 + 1 + 16 = 41 bytes; checking first keeps the header reads and the
    // subtraction below in bounds.
    if (length < kSealedLeast) {
        plain.clear();
        return false;
    }
    return wancrypto::gcmOpen(key, counterOf(bytes), bytes, kSealedHead, bytes + kSealedHead, length - kSealedHead,
                              plain) &&
           !plain.empty();
}

} // namespace orvane::link
