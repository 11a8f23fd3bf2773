/*
 * Translates AppleMIDI session packets between wire bytes and Packet, keeping no state. Two FF
 * bytes and a 16-bit command come first, and the command decides the layout of the rest. parse
 * checks the length for that command before it reads a field, and build writes the fields at the
 * same offsets, so a change to one switch needs its match in the other.
 */
#include "midi/AppleMidi.h"

#include "midi/Bytes.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cstring>

namespace orvane::apple {

namespace {

// Longest session name taken from a peer, in bytes, before cleaning.
constexpr size_t kMaxName = 256;

// The high half comes first: halves of 1 and 2 give 4294967298.
uint64_t get64(const uint8_t* p) { return uint64_t{get32(p)} << 32 | get32(p + 4); }

void put64(std::vector<uint8_t>& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value >> 32));
    put32(out, static_cast<uint32_t>(value));
}

} // namespace

// Each refusal comes before a field is filled, so packet holds its defaults after false. Bytes
// beyond the expected layout are ignored.
bool parse(const uint8_t* bytes, size_t length, Packet& packet) {
    packet = Packet{};
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xFF) return false;
    const auto cmd = static_cast<Cmd>(get16(bytes + 2));
    switch (cmd) {
    case Cmd::IN:
    case Cmd::OK:
    case Cmd::NO:
    case Cmd::BY: {
        if (length < 16) return false;
        packet.version = get32(bytes + 4);
        packet.token = get32(bytes + 8);
        packet.ssrc = get32(bytes + 12);
        const auto* name = reinterpret_cast<const char*>(bytes + 16);
        // Can be 0, which gives an empty name.
        size_t available = length - 16;
        const void* nul = std::memchr(name, 0, available);
        // The name ends at the first zero byte, or at the packet's end if there is none.
        size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : available;
        packet.name = cleanUtf8(name, std::min(size, kMaxName));
        break;
    }
    case Cmd::CK:
        // 4 bytes of header, 4 of ssrc, 1 of count, 3 skipped and three times 8 make 36.
        if (length < 36) return false;
        packet.ssrc = get32(bytes + 4);
        packet.count = bytes[8];
        packet.t1 = get64(bytes + 12);
        packet.t2 = get64(bytes + 20);
        packet.t3 = get64(bytes + 28);
        break;
    case Cmd::RS:
        // The two trailing zero bytes we write are not required of others.
        if (length < 10) return false;
        packet.ssrc = get32(bytes + 4);
        packet.seq = get16(bytes + 8);
        break;
    case Cmd::RL:
        if (length < 8) return false;
        packet.ssrc = get32(bytes + 4);
        break;
    default:
        return false;
    }
    packet.cmd = cmd;
    return true;
}

std::vector<uint8_t> build(const Packet& packet) {
    std::vector<uint8_t> out;
    build(packet, out);
    return out;
}

void build(const Packet& packet, std::vector<uint8_t>& out) {
    // Keeps the capacity, so a buffer used again seldom needs a new allocation.
    out.clear();
    out.reserve(36 + packet.name.size());
    out.push_back(0xFF);
    out.push_back(0xFF);
    put16(out, static_cast<uint16_t>(packet.cmd));
    switch (packet.cmd) {
    case Cmd::IN:
    case Cmd::OK:
    case Cmd::NO:
    case Cmd::BY:
        put32(out, packet.version);
        put32(out, packet.token);
        put32(out, packet.ssrc);
        // NO and BY stop after 16 bytes. An IN named "Ann" takes 16 + 3 + 1 = 20.
        if (packet.cmd == Cmd::IN || packet.cmd == Cmd::OK) {
            out.insert(out.end(), packet.name.begin(), packet.name.end());
            out.push_back(0);
        }
        break;
    case Cmd::CK:
        put32(out, packet.ssrc);
        out.push_back(packet.count);
        // Padding that puts t1 at offset 12, where parse reads it.
        out.insert(out.end(), 3, 0);
        put64(out, packet.t1);
        put64(out, packet.t2);
        put64(out, packet.t3);
        break;
    case Cmd::RS:
        put32(out, packet.ssrc);
        put16(out, packet.seq);
        put16(out, 0);
        break;
    // RL ends up here and is 8 bytes long.
    default:
        put32(out, packet.ssrc);
        break;
    }
}

} // namespace orvane::apple
