#pragma once
// Loopback UDP ports for tests that need to know a port before they bind it.
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {

inline bool udpPortFree(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}

// A port the system picks among its automatic ports, free when asked.
inline uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Port pairs, the first even, below the system's range for automatic ports
// (32768 and up), in a block picked by process id so that test programs
// running side by side rarely meet; each call takes the next pair whose two
// ports are free now.
inline uint16_t freePair() {
    constexpr int kFirst = 20000, kPairs = 6000; // 20000 to 31999
    static std::atomic<int> next{static_cast<int>(::getpid() % 150) * 40};
    for (int tries = 0; tries < 200; ++tries) {
        const auto port = static_cast<uint16_t>(kFirst + 2 * (next++ % kPairs));
        if (udpPortFree(port) && udpPortFree(static_cast<uint16_t>(port + 1))) return port;
    }
    return static_cast<uint16_t>(kFirst + 2 * (next++ % kPairs));
}

// The first of `count` ports in a row that are free now, taken from the
// pairs of freePair; 0 when none was found.
inline uint16_t freeRun(int count) {
    for (int tries = 0; tries < 50; ++tries) {
        const uint16_t base = freePair();
        bool free = true;
        for (int i = 0; i < count && free; ++i) free = udpPortFree(static_cast<uint16_t>(base + i));
        if (free) return base;
    }
    return 0;
}

} // namespace orvane::test
