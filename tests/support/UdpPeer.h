/*
 * Gives a test one bound IPv4 datagram socket to exchange packets with the code under test. The
 * constructor binds it and records the port it got in localPort, sendTo() names the destination on
 * each call, and receive() waits for a single datagram from any sender. A failed bind shows as fd
 * -1 and localPort 0.
 */
#pragma once
// A plain UDP peer on a loopback address for the tests.
#include "tests/support/Wait.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane::test {

// The result is in network order, ready for s_addr, unlike the host-order addresses that Pcap::add
// takes.
inline uint32_t ipv4(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

class UdpPeer {
public:
    explicit UdpPeer(const char* address = "127.0.0.1", uint16_t port = 0, bool reuse = false) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        // Has to be set before bind to have an effect on it.
        if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = ipv4(address);
        sa.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        socklen_t len = sizeof sa;
        // With port 0 the system picks one during bind, so the real number must be asked for
        // afterwards.
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        localPort = ntohs(sa.sin_port);
    }
    ~UdpPeer() {
        if (fd >= 0) ::close(fd);
    }
    // The destructor closes fd, so a copy would close the same descriptor twice.
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool sendTo(const char* address, uint16_t port, const std::vector<uint8_t>& data) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ipv4(address);
        to.sin_port = htons(port);
        return ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(data.size());
    }

    // One datagram, or empty after the time-out.
    std::vector<uint8_t> receive(int timeoutMs = 2000) const {
        pollfd p{fd, POLLIN, 0};
        // poll ignores a negative fd, so an unbound peer just times out.
        if (::poll(&p, 1, timeoutMs) <= 0) return {};
        // Larger than the biggest IPv4 UDP payload, 65507 bytes, so nothing is cut off.
        std::vector<uint8_t> buffer(65536);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A failed read and a zero-length datagram also come back empty, just like a time-out.
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }

    int fd = -1;
    uint16_t localPort = 0;
};

} // namespace orvane::test
