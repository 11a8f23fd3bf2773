#pragma once
// Art-Net packets the lighting deck sends and reads: ArtDmx (one universe of
// levels), ArtPoll (who is there) and ArtPollReply (a node answering).
// Free functions over bytes; the deck owns the socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::artnet {

constexpr uint16_t kPort = 6454;
constexpr size_t kDmxBytes = 530;
constexpr size_t kPollBytes = 14;
constexpr size_t kPollReplyBytes = 108; // the shortest reply read
constexpr int kMostPortAddress = 32767; // 15 bits: Net, Sub-Net and Universe

// ArtDmx of 512 levels for one Port-Address (0-32767; higher bits are dropped).
std::vector<uint8_t> dmx(uint8_t sequence, int portAddress, const uint8_t* levels);
// ArtPoll asking nodes to answer whenever their state changes.
std::vector<uint8_t> poll();

struct Node {
    uint32_t ip = 0; // host byte order, from the reply's own address field
    std::string shortName, longName;
};
// True when the datagram is an ArtPollReply; the names keep only printable
// ASCII up to their first 0 byte.
bool readPollReply(const uint8_t* bytes, size_t length, Node& out);

} // namespace orvane::artnet
