#pragma once
// The shared part of the consoles reached over TCP: the connection and its
// state words, the paced query queue and handing the bytes read to the driver.
#include "mixer/desk/Driver.h"
#include "mixer/desk/Pacing.h"
#include "mixer/desk/Tcp.h"

#include <array>
#include <deque>

namespace orvane::desk {

class TcpDesk : public Driver {
public:
    static constexpr size_t kBatch = 16; // queries per tick

    Tcp tcp;
    uint64_t heardAt = 0;                   // when a read last brought bytes
    std::deque<std::vector<uint8_t>> queue; // encoded queries
    uint64_t drainAt = 0;

    void start(uint32_t ip, uint16_t port, int channel) override;
    void stop() override { tcp.close(); }
    void tick(uint64_t now) override;
    void poll(uint64_t now) override;
    void sockets(std::vector<unsigned long>& out) override;

    // The connection has just come up.
    virtual void onConnect(uint64_t) {}
    // Bytes from the console in arrival order, cut anywhere.
    virtual void fromDesk(const uint8_t* data, size_t length) = 0;
    // Every tick while connected.
    virtual void every(uint64_t) {}

    // Writes one message at once; counts it in `sent` when it went or waits whole.
    bool write(const uint8_t* data, size_t length);
    bool write(const std::vector<uint8_t>& message) { return write(message.data(), message.size()); }
    bool write(const std::string& message) {
        return write(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    }

private:
    std::array<uint8_t, 4096> buffer_{};
};

} // namespace orvane::desk
