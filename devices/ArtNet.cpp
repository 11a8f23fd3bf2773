/*
 * Builds ArtDmx and ArtPoll packets and reads ArtPollReply. Both builders begin with the same 12
 * bytes from header and append their own fields; the reader checks the same identifier before it
 * takes fields from fixed offsets. Nothing is kept between calls.
 */
#include "devices/ArtNet.h"

#include "midi/Bytes.h"

#include <cstring>

namespace orvane::artnet {

namespace {

constexpr char kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr uint16_t kOpPoll = 0x2000, kOpPollReply = 0x2100, kOpDmx = 0x5000;
constexpr uint8_t kVersion = 14;
constexpr uint8_t kReplyOnChange = 0x02;

// The OpCode alone is low byte first: 0x5000 goes out as 00 50.
void header(std::vector<uint8_t>& out, uint16_t opCode) {
    out.insert(out.end(), kId, kId + sizeof kId);
    out.push_back(static_cast<uint8_t>(opCode & 0xFF)); // OpCode is low byte first
    out.push_back(static_cast<uint8_t>(opCode >> 8));
    out.push_back(0); // protocol version, high byte first
    out.push_back(kVersion);
}

std::string printable(const uint8_t* bytes, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && bytes[i] != 0; ++i)
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) out += static_cast<char>(bytes[i]);
    return out;
}

} // namespace

// Expects 512 readable levels. Twelve header bytes, six of fields and the levels make the 530 of
// kDmxBytes.
std::vector<uint8_t> dmx(uint8_t sequence, int portAddress, const uint8_t* levels) {
    std::vector<uint8_t> out;
    out.reserve(kDmxBytes);
    header(out, kOpDmx);
    out.push_back(sequence);
    out.push_back(0); // physical
    out.push_back(static_cast<uint8_t>(portAddress & 0xFF));
    out.push_back(static_cast<uint8_t>((portAddress >> 8) & 0x7F));
    out.push_back(512 >> 8);
    out.push_back(512 & 0xFF);
    out.insert(out.end(), levels, levels + 512);
    return out;
}

std::vector<uint8_t> poll() {
    std::vector<uint8_t> out;
    out.reserve(kPollBytes);
    header(out, kOpPoll);
    out.push_back(kReplyOnChange);
    out.push_back(0); // diagnostics priority
    return out;
}

bool readPollReply(const uint8_t* bytes, size_t length, Node& out) {
    // The length is tested first, since the last field read ends at 44 + 64 = 108, exactly the
    // shortest length accepted.
    if (length < kPollReplyBytes || std::memcmp(bytes, kId, sizeof kId) != 0 || bytes[8] != (kOpPollReply & 0xFF) ||
        bytes[9] != (kOpPollReply >> 8))
        return false;
    out.ip = get32(bytes + 10);
    out.shortName = printable(bytes + 26, 18);
    out.longName = printable(bytes + 44, 64);
    return true;
}

} // namespace orvane::artnet
