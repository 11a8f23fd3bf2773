/*
 * Implements the direct UDP path to one peer address. It owns no socket: each datagram goes to the
 * PathSender callback with the link index, and the channel picks the port.
 */
#include "engine/Path.h"

#include "host/LocalAddresses.h"

namespace orvane {
namespace {

class UdpPath final : public Path {
public:
    // The link address serves only the description; an empty one is replaced by a readable phrase.
    UdpPath(PathSender sender, int link, uint32_t ip, uint16_t port, uint16_t dataPort, std::string local)
        : sender_(std::move(sender)), link_(link), ip_(ip), port_(port), dataPort_(dataPort),
          local_(local.empty() ? "the main network" : std::move(local)) {}

    std::string kind() const override { return "direct"; }
    std::string describe() const override { return ipText(ip_) + ":" + std::to_string(dataPort_) + " from " + local_; }
    bool send(int channel, const uint8_t* bytes, size_t length) override {
        // The bytes are copied into a vector, so the callback may keep them after the caller
        // reuses its buffer. With ports 5004 and 5005, channel 0 goes to 5004 and channel 1 to
        // 5005.
        if (sender_) sender_(link_, channel, ip_, channel == 0 ? port_ : dataPort_, {bytes, bytes + length});
        return true;
    }
    bool usable() const override { return true; }
    bool matches(uint32_t ip, uint16_t port) const override {
        // Either port identifies the peer, since control and data share one address.
        return ip == ip_ && (port == port_ || port == dataPort_);
    }

private:
    PathSender sender_;
    int link_;
    uint32_t ip_;
    uint16_t port_;
    uint16_t dataPort_;
    std::string local_;
};

} // namespace

std::unique_ptr<Path> makeUdpPath(PathSender sender, int link, uint32_t ip, uint16_t port, uint16_t dataPort,
                                  std::string local) {
    return std::make_unique<UdpPath>(std::move(sender), link, ip, port, dataPort, std::move(local));
}

} // namespace orvane
