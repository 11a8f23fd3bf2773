/*
 * Turns values into extension packets and reads them back. Whole packets start with header(), so
 * the first field of a kind sits at byte 8. The payload functions build only what follows a
 * request id; requestPacket puts header and id in front, which moves their first byte to 12, where
 * the matching parsers look for it. The parsers check lengths but not the marker or the kind, so
 * isExtension and a look at the kind letter belong before them. The functions work on their
 * arguments alone and keep no state between calls.
 */
#include "engine/Extension.h"

#include "midi/Bytes.h"

#include <algorithm>
#include <cstring>

namespace orvane {
namespace {

// Four marker bytes and a 32-bit token make the 8 bytes the parsers' offsets count on: kind 'K'
// with token 1 gives FF FF 4A 4B 00 00 00 01.
std::vector<uint8_t> header(char kind, uint32_t token) {
    std::vector<uint8_t> out{0xFF, 0xFF, 'J', static_cast<uint8_t>(kind)};
    put32(out, token);
    return out;
}

// The limit counts bytes, not characters. A shorter text goes in whole and an empty one adds
// nothing.
void append(std::vector<uint8_t>& out, const std::string& text, size_t most) {
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), most)));
}

} // namespace

// The length test comes first so that no byte is read past the end. Zero is ruled out separately
// because strchr also finds the terminating null, and a kind of 0 would pass as a known letter.
bool isExtension(const uint8_t* bytes, size_t length) {
    return length >= 8 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 'J' && bytes[3] != 0 &&
           std::strchr(kExtensionKinds, bytes[3]) != nullptr;
}

// Only a hello has fields here, which makes it 12 bytes long; for other kinds flags is ignored and
// the bare header goes out.
std::vector<uint8_t> orvanePacket(char kind, uint32_t token, uint16_t flags) {
    auto out = header(kind, token);
    if (kind == 'H') {
        put16(out, kExtensionVersion);
        put16(out, flags);
    }
    return out;
}

std::vector<uint8_t> orvaneInfoPacket(uint32_t token, const std::string& text) {
    auto out = header('I', token);
    append(out, text, kInfoMax);
    return out;
}

std::vector<uint8_t> endPacket(uint32_t token, const EndNotice& notice) {
    auto out = header('X', token);
    put32(out, notice.addressee);
    out.push_back(notice.flag);
    append(out, notice.reason, kEndReasonMax);
    return out;
}

// 13 is the header, a 4-byte addressee and the flag, so an empty reason is valid. The reason is
// capped again on reading, since a sender may put more behind it.
bool parseEnd(const uint8_t* bytes, size_t length, EndNotice& out) {
    if (length < 13) return false;
    out.addressee = get32(bytes + 8);
    out.flag = bytes[12];
    out.reason.assign(reinterpret_cast<const char*>(bytes + 13), std::min(length - 13, kEndReasonMax));
    return true;
}

std::vector<uint8_t> movedPacket(uint32_t token, uint16_t controlPort, uint16_t dataPort) {
    auto out = header('M', token);
    put16(out, controlPort);
    put16(out, dataPort);
    return out;
}

// Both ports are written only when all 12 bytes are there; on false the caller's values stay as
// they were. Bytes beyond 12 are ignored.
bool parseMoved(const uint8_t* bytes, size_t length, uint16_t& controlPort, uint16_t& dataPort) {
    if (length < 12) return false;
    controlPort = get16(bytes + 8);
    dataPort = get16(bytes + 10);
    return true;
}

// The count written is the number after the cut, so it agrees with the entries that follow; a full
// packet is 9 + 8 * 8 = 73 bytes.
std::vector<uint8_t> pathsPacket(uint32_t token, const std::vector<PathEntry>& entries) {
    auto out = header('D', token);
    const size_t n = std::min(entries.size(), kMaxPathEntries);
    out.push_back(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* ip = reinterpret_cast<const uint8_t*>(&entries[i].ip); // already in wire order
        out.insert(out.end(), ip, ip + 4);
        put16(out, entries[i].port);
        put16(out, entries[i].dataPort);
    }
    return out;
}

// All or nothing: the list is cleared first, and the whole length is checked before an entry is
// read. A count of 2 needs 9 + 16 = 25 bytes; with 24 the answer is false and the list stays
// empty.
bool parsePaths(const uint8_t* bytes, size_t length, std::vector<PathEntry>& out) {
    out.clear();
    if (length < 9) return false;
    const size_t n = bytes[8];
    if (n > kMaxPathEntries || length < 9 + 8 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes + 9 + 8 * i;
        PathEntry entry;
        // Copied byte for byte, so the address stays in network order, as PathEntry holds it;
        // get32 would turn it into a host number. memcpy also copes with the odd offset.
        std::memcpy(&entry.ip, p, 4);
        entry.port = get16(p + 4);
        entry.dataPort = get16(p + 6);
        out.push_back(entry);
    }
    return true;
}

// An empty payload gives a bare 12-byte packet, so check for selectPayload's empty result before
// calling this.
std::vector<uint8_t> requestPacket(char kind, uint32_t token, uint32_t id, const std::vector<uint8_t>& payload) {
    auto out = header(kind, token);
    put32(out, id);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool requestId(const uint8_t* bytes, size_t length, uint32_t& id) {
    if (length < 12) return false;
    id = get32(bytes + 8);
    return true;
}

std::vector<uint8_t> deviceListPayload(bool allow, const std::vector<DeviceEntry>& entries) {
    // The second byte holds the place of the count, which is known only after the loop. A refusal
    // is just 00 00, whatever entries were passed.
    std::vector<uint8_t> out{static_cast<uint8_t>(allow ? 1 : 0), 0};
    if (!allow) return out;
    uint8_t count = 0;
    for (const auto& entry : entries) {
        // The count travels in one byte; a 256th entry would wrap it to 0.
        if (count == 255) break;
        const size_t nameLength = std::min(entry.name.size(), kDeviceNameMax);
        if (out.size() + nameLength > kChunkMax) break;
        out.push_back(entry.input ? 'i' : 'o');
        // An unset state goes out as 'c', which deviceStateText reads as closed.
        out.push_back(static_cast<uint8_t>(entry.state ? entry.state : 'c'));
        out.push_back(static_cast<uint8_t>(nameLength));
        append(out, entry.name, nameLength);
        ++count;
    }
    out[1] = count;
    return out;
}

// Forgiving, unlike parsePaths: when the count promises three entries but only two are complete,
// those two are kept and the answer is still true.
bool parseDeviceList(const uint8_t* bytes, size_t length, DeviceList& out) {
    out = {};
    if (length < 14) return false;
    out.id = get32(bytes + 8);
    out.allow = bytes[12] != 0;
    size_t at = 14;
    for (int i = 0; i < bytes[13]; ++i) {
        // The three fixed bytes must be there before the name length among them may be read; the
        // second check then covers the name itself.
        if (at + 3 > length) break;
        const size_t nameLength = bytes[at + 2];
        if (at + 3 + nameLength > length) break;
        DeviceEntry entry;
        entry.input = bytes[at] == 'i';
        entry.state = static_cast<char>(bytes[at + 1]);
        entry.name.assign(reinterpret_cast<const char*>(bytes + at + 3), nameLength);
        out.entries.push_back(std::move(entry));
        at += 3 + nameLength;
    }
    return true;
}

// A letter not listed here, 'c' included, reads as closed, so an unknown state still gives a
// usable text.
std::string deviceStateText(char letter) {
    switch (letter) {
    case 'b':
        return "busy";
    case 'o':
        return "open";
    case 'u':
        return "unplugged";
    case 'e':
        return "error";
    default:
        return "closed";
    }
}

std::vector<uint8_t> selectPayload(const Select& select) {
    // A name that is too long is refused, not shortened, so the limit given to append below never
    // cuts anything.
    if (select.name.empty() || select.name.size() > kSelectNameMax) return {};
    std::vector<uint8_t> out{static_cast<uint8_t>(select.on ? 1 : 0), static_cast<uint8_t>(select.input ? 'i' : 'o'),
                             static_cast<uint8_t>(select.name.size())};
    append(out, select.name, kSelectNameMax);
    return out;
}

bool parseSelect(const uint8_t* bytes, size_t length, Select& out) {
    // The second test reads byte 14 and relies on the first having proved it is there. A 4-byte
    // name needs 19 bytes in all; further bytes are ignored.
    if (length < 15 || length < 15u + bytes[14]) return false;
    out.id = get32(bytes + 8);
    out.on = bytes[12] != 0;
    out.input = bytes[13] == 'i';
    out.name.assign(reinterpret_cast<const char*>(bytes + 15), bytes[14]);
    return true;
}

std::vector<uint8_t> selectAnswerPayload(bool accepted, const std::string& reason) {
    std::vector<uint8_t> out{static_cast<uint8_t>(accepted ? 1 : 0), 0};
    if (!accepted) {
        // The length byte and the append use the same limit, so the length always matches the
        // bytes that follow. An acceptance stays 01 00 and its reason is not sent.
        out[1] = static_cast<uint8_t>(std::min(reason.size(), kRefusalMax));
        append(out, reason, kRefusalMax);
    }
    return out;
}

bool parseSelectAnswer(const uint8_t* bytes, size_t length, SelectAnswer& out) {
    if (length < 14) return false;
    out.id = get32(bytes + 8);
    out.accepted = bytes[12] != 0;
    // Takes the smaller of the announced and the present length, so a reason cut short on the way
    // still gives a valid answer with what arrived.
    out.reason.assign(reinterpret_cast<const char*>(bytes + 14), std::min<size_t>(bytes[13], length - 14));
    return true;
}

bool parseRemoteCall(const uint8_t* bytes, size_t length, uint32_t& id, std::string& text) {
    if (length < 12) return false;
    id = get32(bytes + 8);
    text.assign(reinterpret_cast<const char*>(bytes + 12), length - 12);
    return true;
}

std::vector<std::vector<uint8_t>> answerChunks(uint32_t token, uint32_t id, const std::string& answer) {
    std::vector<std::vector<uint8_t>> out;
    // No packets at all means too large; an empty answer gives one packet, so the two can be told
    // apart.
    if (answer.size() > kAnswerMax) return out;
    // Rounds up: 1,101 bytes give (1,101 + 1,099) / 1,100 = 2 chunks, the second with one byte.
    // The largest answer makes 2,000 chunks, which fits the 16-bit index and count.
    const size_t n = std::max<size_t>(1, (answer.size() + kChunkMax - 1) / kChunkMax);
    for (size_t i = 0; i < n; ++i) {
        auto packet = header('W', token);
        put32(packet, id);
        put16(packet, static_cast<uint32_t>(i));
        put16(packet, static_cast<uint32_t>(n));
        const size_t from = i * kChunkMax;
        // The inner min keeps the unsigned subtraction from wrapping below zero.
        const size_t take = std::min(kChunkMax, answer.size() - std::min(answer.size(), from));
        packet.insert(packet.end(), answer.begin() + static_cast<std::ptrdiff_t>(from),
                      answer.begin() + static_cast<std::ptrdiff_t>(from + take));
        out.push_back(std::move(packet));
    }
    return out;
}

// Index and count are handed on as received, so whoever joins the chunks must check them against
// each other. A chunk of exactly 16 bytes is valid and empty.
bool parseChunk(const uint8_t* bytes, size_t length, Chunk& out) {
    if (length < 16) return false;
    out.id = get32(bytes + 8);
    out.index = get16(bytes + 12);
    out.count = get16(bytes + 14);
    out.bytes.assign(reinterpret_cast<const char*>(bytes + 16), length - 16);
    return true;
}

} // namespace orvane
