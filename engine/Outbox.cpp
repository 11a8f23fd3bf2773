/*
 * Sends IPv4 datagrams at once or, while holding, copies them into fixed slots that flush() passes
 * to the kernel in batches. Order is kept either way, since a datagram that cannot wait first
 * pushes out what is held. The counters belong to the caller and must outlive the outbox.
 */
#include "engine/Outbox.h"

#include "engine/Engine.h"

#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

void countFailure(SendCounters& counters, int error) {
    if (error == ENOBUFS)
        ++counters.noBufs;
    else if (error == EAGAIN || error == EWOULDBLOCK)
        ++counters.wouldBlock;
    else
        ++counters.other;
}

} // namespace

// The headers are wired once to this object's own arrays, which is why it must not be copied.
// Later sends fill in only address, bytes and length.
Outbox::Outbox(SendCounters& counters) : counters_(counters) {
    for (size_t i = 0; i < kSlots; ++i) {
        parts_[i] = {bytes_[i], 0};
        messages_[i].msg_hdr.msg_iov = &parts_[i];
        messages_[i].msg_hdr.msg_iovlen = 1;
        messages_[i].msg_hdr.msg_name = &to_[i];
        messages_[i].msg_hdr.msg_namelen = sizeof to_[i];
    }
}

void Outbox::hold(bool on) {
    if (!on) flush();
    holding_ = on;
}

void Outbox::send(int fd, uint32_t ip, uint16_t port, const uint8_t* bytes, size_t length) {
    if (holding_ && length <= kSlotBytes) {
        // A full outbox empties itself, so datagram 65 of a batch goes into slot 0 after the first
        // 64 were sent.
        if (count_ == kSlots) flush();
        const size_t i = count_++;
        fds_[i] = fd;
        to_[i].sin_family = AF_INET;
        to_[i].sin_port = htons(port);
        to_[i].sin_addr.s_addr = ip;
        std::memcpy(bytes_[i], bytes, length);
        parts_[i].iov_len = length;
        return;
    }
    flush(); // what is held goes first
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ip;
    if (::sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0)
        ++counters_.sent;
    else
        countFailure(counters_, errno);
}

void Outbox::flush() {
    for (size_t i = 0; i < count_;) {
        // One sendmmsg call serves one socket, so only neighbours with the same descriptor are
        // joined: 5, 5, 7, 5 makes three calls, which keeps the order.
        size_t end = i + 1;
        while (end < count_ && fds_[end] == fds_[i]) ++end;
        // A failing datagram ends a call; the next call starts after it.
        while (i < end) {
            const int sent = ::sendmmsg(fds_[i], messages_ + i, static_cast<unsigned>(end - i), MSG_NOSIGNAL);
            if (sent > 0) {
                counters_.sent += static_cast<uint64_t>(sent);
                i += static_cast<size_t>(sent);
            } else {
                // An error is returned only when the first datagram of the call fails, so errno
                // belongs to slot i. With the third of five failing, the calls give 2, then -1,
                // then 2.
                countFailure(counters_, errno);
                ++i;
            }
        }
    }
    count_ = 0;
}

} // namespace orvane
