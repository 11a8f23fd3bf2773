#pragma once
// A datagram channel to one remote device, as the internet links offer it
// for a user other than the bridge: channel 0 stands for the session's
// control side, 1 for its data side.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

class DatagramPath {
public:
    struct Stats {
        std::string path; // "direct", "relay" or "none"; empty without a link
        int state = 0;
        double rttMs = -1;
        uint64_t packetsIn = 0, packetsOut = 0, bytesIn = 0, bytesOut = 0, rejected = 0, replays = 0;
    };
    using Receiver = std::function<void(uint8_t channel, const uint8_t* bytes, size_t length)>;

    virtual ~DatagramPath() = default;
    virtual bool sendDatagram(uint8_t channel, const uint8_t* bytes, size_t length) = 0;
    // Takes the link's datagrams instead of the bridge; an empty one gives them back.
    virtual void setReceiver(Receiver receiver) = 0;
    // 2 up, 1 on its way up ("waiting", "handshake"), 0 otherwise.
    virtual int state() const = 0;
    virtual Stats stats() const = 0;
};

} // namespace orvane
