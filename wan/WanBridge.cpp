// Bridge ports: a pair of local UDP sockets per up link that stand in for
// the remote Orvane's session ports, so that the engine sees it as an
// ordinary peer; and the link's datagram channel for other users.
#include "engine/Engine.h"
#include "host/LocalAddresses.h"
#include "wan/LinkPacket.h"
#include "wan/Wan.h"
#include "wan/WanLinkPath.h"

#include <algorithm>
#include <unistd.h>

namespace orvane {
namespace {

// The low port of a pair is even and the odd port above it is the second channel, so two different
// pairs cannot overlap.
constexpr uint16_t kFirstBridgePort = 41000;
constexpr uint32_t kBridgePairs = 9000; // P even, 41000 to 58998
constexpr int kBridgeTries = 200;
constexpr size_t kLongestDatagram = 1400;
} // namespace

// Try k moves two pairs on, four ports, and wraps at the end of the range: r = 8999 gives 58998
// for k = 0 and 41002 for k = 1. As the number of pairs is even, the tries from one r stay on
// every second pair, 4500 of them, so 200 tries do not meet the same pair twice.
uint16_t bridgePortFor(uint16_t r, int k) {
    return static_cast<uint16_t>(kFirstBridgePort + 2 * ((r + 2u * static_cast<uint32_t>(k)) % kBridgePairs));
}

// Takes the first pair of which both ports can be bound. When every try fails bridgePort stays 0,
// which linkUp reads as "no bridge": it adds no engine peer, and the next linkUp tries again.
void Wan::openBridge(Link& link) {
    const uint32_t ip = parseIp(config.engineHost); // 0, any address, when it is not dotted IPv4
    uint8_t raw[2];
    wancrypto::random(raw, sizeof raw);
    const uint16_t r = static_cast<uint16_t>(raw[0] << 8 | raw[1]);
    for (int k = 0; k < kBridgeTries && link.bridgePort == 0; ++k) {
        const uint16_t port = bridgePortFor(r, k);
        const int low = openSocket(ip, port);
        if (low < 0) continue;
        const int high = openSocket(ip, static_cast<uint16_t>(port + 1));
        // Half a pair is of no use: the low socket is given back before the next try, or it would
        // leak.
        if (high < 0) {
            close(low);
            continue;
        }
        link.bridgeFd = {low, high};
        link.bridgePort = port;
    }
}

// Can be called twice or on a link without a bridge, since closed entries become -1. The port must
// go back to 0, or openBridge would not open a new pair.
void Wan::closeBridge(Link& link) {
    for (int& fd : link.bridgeFd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    link.bridgePort = 0;
}

// Engine to link: a datagram that arrived on a bridge socket goes out sealed, with its channel
// number in front. deliver is the way back.
void Wan::onBridge(Link& link, int channel, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    const uint16_t control = engineControlPort();
    // The engine sends from its control port or the one above it; datagrams from other ports are
    // dropped.
    const bool fromEngine = engine != nullptr && control != 0 && (port == control || port == control + 1);
    if (ip != parseIp(config.engineHost) || !fromEngine) return;
    if (length > kLongestDatagram || !link.keysReady) return;
    plainOut.resize(2 + length);
    plainOut[0] = link::kDatagram;
    plainOut[1] = static_cast<uint8_t>(channel);
    std::copy(bytes, bytes + length, plainOut.begin() + 2);
    sealAndSend(link, plainOut, 0, 0, 0);
}

bool WanLinkPath::sendDatagram(uint8_t channel, const uint8_t* bytes, size_t length) {
    std::lock_guard hold(wan.mutex);
    Wan::Link* link = wan.find(device);
    if (link == nullptr || length > kLongestDatagram || !link->keysReady) return false;
    // Built in a buffer of its own, not in plainOut. True means that the datagram was sealed and
    // handed on, not that it arrived or that the socket took it.
    std::vector<uint8_t> plain(2 + length);
    plain[0] = link::kDatagram;
    plain[1] = channel;
    std::copy(bytes, bytes + length, plain.begin() + 2);
    return wan.sealAndSend(*link, plain, 0, 0, 0);
}

void WanLinkPath::setReceiver(Receiver receiver) {
    std::lock_guard hold(wan.mutex);
    // Without a link for the device the receiver is dropped, so the link must exist first. Once
    // set, deliver gives it all datagrams in place of the bridge, and linkUp adds no engine peer.
    if (Wan::Link* link = wan.find(device)) link->receiver = std::move(receiver);
}

int WanLinkPath::state() const {
    std::lock_guard hold(wan.mutex);
    const Wan::Link* link = wan.find(device);
    if (link == nullptr) return 0;
    if (link->state == "up") return 2;
    // 2 is up, 1 is on the way, 0 is everything else, such as "down", "refused", "ended" or no
    // link.
    return link->state == "handshake" || link->state == "waiting" ? 1 : 0;
}

DatagramPath::Stats WanLinkPath::stats() const {
    std::lock_guard hold(wan.mutex);
    Stats s;
    const Wan::Link* link = wan.find(device);
    if (link == nullptr) return s;
    s.path = link->path;
    s.state = state();
    s.rttMs = link->path == "direct" ? link->rttDirect : link->rttRelay;
    s.packetsIn = link->packetsIn;
    s.packetsOut = link->packetsOut;
    s.bytesIn = link->bytesIn;
    s.bytesOut = link->bytesOut;
    s.rejected = link->rejected;
    s.replays = link->replays;
    return s;
}

} // namespace orvane
