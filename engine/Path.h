#pragma once
// An extra network path to a peer, beside its main address. The one kind
// there is reaches one announced address of the peer through one of the
// engine's sockets.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class Path {
public:
    virtual ~Path() = default;
    virtual std::string kind() const = 0;
    virtual std::string describe() const = 0;
    // channel 0: control, anything else: data.
    virtual bool send(int channel, const uint8_t* bytes, size_t length) = 0;
    virtual bool usable() const = 0;
    virtual bool matches(uint32_t ip, uint16_t port) const = 0;

    uint64_t heardAt = 0; // engine us, 0 = never
    uint64_t packetsIn = 0;
    uint64_t packetsOut = 0;
    uint64_t bytesOut = 0;
};

// (link index, channel, IPv4 in network order, port, bytes)
using PathSender = std::function<void(int, int, uint32_t, uint16_t, std::vector<uint8_t>)>;

// A UDP path over the engine's link `link` (negative: the main session
// sockets) to ip:port (control) and ip:dataPort (data). `local` is the link's
// dotted address, or empty for the main sockets.
std::unique_ptr<Path> makeUdpPath(PathSender sender, int link, uint32_t ip, uint16_t port, uint16_t dataPort,
                                  std::string local);

} // namespace orvane
