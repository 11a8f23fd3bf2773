/*
 * Builds a capture file in memory, one raw IPv4 frame per datagram, and writes it out for an
 * outside decoder. add() turns addresses, ports and payload into a finished frame with IP and UDP
 * headers; bytes() puts the file header and a record header with a computed time around the stored
 * frames, and save() writes that result. File fields are little-endian while packet fields are in
 * network order, hence the two sets of helpers.
 */
#include "support/Pcap.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvane::test {

namespace {

// Capture files are written little-endian, as the magic number says.
void le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first: 0xA1B2C3D4 becomes D4 C3 B2 A1.
void le32(std::vector<uint8_t>& out, uint32_t v) {
    le16(out, v);
    le16(out, v >> 16);
}
void be16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// High half first: 0x7F000001 becomes 7F 00 00 01.
void be32(std::vector<uint8_t>& out, uint32_t v) {
    be16(out, v >> 16);
    be16(out, v);
}

constexpr uint32_t kLinkRaw = 101; // LINKTYPE_RAW: frames start with the IP header

} // namespace

void Pcap::add(uint32_t sourceIp, uint16_t sourcePort, uint32_t destinationIp, uint16_t destinationPort,
               const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f;
    // Counts the 8-byte UDP header. Both lengths are written as 16 bits, so a payload may hold at
    // most 65507 bytes (65535 - 20 - 8).
    const uint32_t udpLength = 8 + static_cast<uint32_t>(payload.size());
    const uint32_t total = 20 + udpLength;
    f.push_back(0x45); // IPv4, 20-byte header
    f.push_back(0);
    be16(f, total);
    be16(f, static_cast<uint32_t>(frames_.size() + 1)); // identification
    be16(f, 0x4000);                                    // don't fragment
    f.push_back(64);                                    // TTL
    f.push_back(17);                                    // UDP
    // Has to be zero while the sum below is taken, since the sum runs over this field too.
    be16(f, 0);                                         // checksum, filled below
    be32(f, sourceIp);
    be32(f, destinationIp);
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(f[i] << 8 | f[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    const uint32_t checksum = ~sum & 0xFFFF;
    f[10] = static_cast<uint8_t>(checksum >> 8);
    f[11] = static_cast<uint8_t>(checksum);
    be16(f, sourcePort);
    be16(f, destinationPort);
    be16(f, udpLength);
    be16(f, 0); // no UDP checksum, which IPv4 allows
    f.insert(f.end(), payload.begin(), payload.end());
    frames_.push_back(std::move(f));
}

std::vector<uint8_t> Pcap::bytes() const {
    std::vector<uint8_t> out;
    le32(out, 0xA1B2C3D4); // microsecond timestamps
    le16(out, 2);
    le16(out, 4);
    le32(out, 0);     // time zone
    le32(out, 0);     // accuracy
    le32(out, 65535); // snapshot length
    le32(out, kLinkRaw);
    for (size_t i = 0; i < frames_.size(); ++i) {
        const uint32_t ms = static_cast<uint32_t>(i);
        // The time comes from the frame's index, so equal input gives equal files: frame 1500 gets
        // second 1700000001 and microsecond 500000.
        le32(out, 1700000000 + ms / 1000);
        le32(out, (ms % 1000) * 1000);
        // Captured length, then original length; they are equal because frames are stored whole.
        le32(out, static_cast<uint32_t>(frames_[i].size()));
        le32(out, static_cast<uint32_t>(frames_[i].size()));
        out.insert(out.end(), frames_[i].begin(), frames_[i].end());
    }
    return out;
}

bool Pcap::save(const std::string& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const auto data = bytes();
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}

bool haveTshark() { return std::system("tshark --version > /dev/null 2>&1") == 0; }

std::string capturePath(const char* name) {
    const char* build = std::getenv("ORVANE_BUILD_DIR");
    std::filesystem::path dir = build ? std::filesystem::path(build) : std::filesystem::temp_directory_path();
    dir /= "itest-captures";
    // Throws when the folder cannot be made.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

} // namespace orvane::test
