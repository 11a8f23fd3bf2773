#pragma once
// A tiny capture-file writer: UDP datagrams over IPv4, for feeding packets
// that our codecs wrote to an independent decoder such as tshark.
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

class Pcap {
public:
    // Addresses in host order (0x7F000001 is 127.0.0.1). Each datagram is
    // stamped one millisecond after the one before.
    void add(uint32_t sourceIp, uint16_t sourcePort, uint32_t destinationIp, uint16_t destinationPort,
             const std::vector<uint8_t>& payload);
    // The whole capture file: classic pcap, link type raw IPv4.
    std::vector<uint8_t> bytes() const;
    bool save(const std::string& path) const;
    size_t count() const { return frames_.size(); }

private:
    std::vector<std::vector<uint8_t>> frames_;
};

// Whether tshark can be run here.
bool haveTshark();
// A path for a capture file under the build folder (or the temporary one),
// kept after the test for a look in Wireshark.
std::string capturePath(const char* name);

} // namespace orvane::test
