#pragma once
// Datagrams held while the network thread works through one batch of
// received ones, then sent together (sendmmsg), in order. Every send of the
// engine goes through here and is counted. No lock here: the engine lock
// guards it.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace orvane {

struct SendCounters;

class Outbox {
public:
    explicit Outbox(SendCounters& counters);
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // While holding, datagrams wait; letting go sends them.
    void hold(bool on);
    // One datagram from socket `fd` to ip:port (network byte order address).
    void send(int fd, uint32_t ip, uint16_t port, const uint8_t* bytes, size_t length);
    void flush();

private:
    static constexpr size_t kSlots = 64;
    static constexpr size_t kSlotBytes = 1500; // larger datagrams go at once, after what is held

    SendCounters& counters_;
    bool holding_ = false;
    size_t count_ = 0;
    int fds_[kSlots]{};
    sockaddr_in to_[kSlots]{};
    uint8_t bytes_[kSlots][kSlotBytes];
    iovec parts_[kSlots];
    mmsghdr messages_[kSlots]{};
};

} // namespace orvane
