#pragma once
// Consoles for the driver tests, on 127.0.0.1 only: a TCP console that takes
// one connection at a time and shows the bytes it receives, and helpers that
// run a driver's host-thread calls on a stepped clock and note what it
// reports. What a console sends and expects is written in each test from
// the consoles' own tables, never from the driver code.
#include "midi/Udp.h"
#include "mixer/desk/Driver.h"
#include "support/Hex.h"
#include "support/UdpPeer.h"

#include <cstdio>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <string>
#include <vector>

namespace orvane::test {

constexpr uint32_t kLoopback = 0x7F000001; // 127.0.0.1 in host order

class TcpConsole {
public:
    // backlog: the listen queue; receiveBuffer: SO_RCVBUF of the accepted
    // connections (0 leaves the system's), which limits what the driver can
    // push into a console that stopped reading.
    explicit TcpConsole(int backlog = 4, int receiveBuffer = 0) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (receiveBuffer > 0) setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, backlog) != 0)
            return;
        socklen_t len = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~TcpConsole() {
        hangUp();
        if (listener >= 0) ::close(listener);
    }
    TcpConsole(const TcpConsole&) = delete;
    TcpConsole& operator=(const TcpConsole&) = delete;

    // Takes the next connection (ending the one it had); false after the time-out.
    bool accept(int timeoutMs = 2000) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        hangUp();
        conn = fd;
        return true;
    }
    // Waits until `count` bytes came (or the time-out) and returns what came.
    std::vector<uint8_t> read(size_t count, int timeoutMs = 2000) {
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{conn, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            uint8_t buffer[65536];
            const ssize_t n = ::recv(conn, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    std::string readText(size_t count) {
        const auto b = read(count);
        return std::string(b.begin(), b.end());
    }
    // Reads up to and including the next line feed.
    std::string readLine(int timeoutMs = 2000) {
        std::string line;
        while (line.empty() || line.back() != '\n') {
            const auto b = read(1, timeoutMs);
            if (b.empty()) break;
            line += static_cast<char>(b[0]);
        }
        return line;
    }
    // Whatever is waiting right now.
    std::vector<uint8_t> pending() {
        std::vector<uint8_t> got;
        uint8_t buffer[65536];
        ssize_t n;
        while ((n = ::recv(conn, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.insert(got.end(), buffer, buffer + n);
        return got;
    }
    void write(const std::vector<uint8_t>& data) const {
        ssize_t n = ::send(conn, data.data(), data.size(), MSG_NOSIGNAL);
        (void)n;
    }
    void write(const std::string& text) const { write(std::vector<uint8_t>(text.begin(), text.end())); }
    void hangUp() {
        if (conn >= 0) ::close(conn);
        conn = -1;
    }

    int listener = -1;
    int conn = -1;
    uint16_t port = 0;
};

// One reported value as text: "kind index param sub value".
inline std::string said(int kind, int index, int param, int sub, float value) {
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d %g", kind, index, param, sub, static_cast<double>(value));
    return text;
}

// A driver with its feedback noted and a clock the test steps.
struct Desk {
    explicit Desk(const std::string& kind) : driver(desk::make(kind)) {
        driver->feedback = [this](int kind, int index, int param, int sub, float value) {
            heard.push_back(said(kind, index, param, sub, value));
        };
    }
    void tick(uint64_t step = 0) {
        now += step;
        driver->tick(now);
    }
    // Polls until the driver read something new (or two seconds passed).
    bool hear() {
        const uint64_t before = driver->received;
        return waitFor([&] {
            driver->poll(now);
            return driver->received != before;
        });
    }
    // Starts the driver against a console and ticks until it connects (or
    // at least moves on from its starting words).
    bool connect(TcpConsole& console, int channel = 1) {
        driver->start(kLoopback, console.port, channel);
        const std::string starting = driver->detail;
        tick();
        if (!console.accept()) return false;
        return waitFor([&] {
            tick();
            return driver->state != "connecting" || driver->detail != starting;
        });
    }
    std::vector<std::string> take() { return std::exchange(heard, {}); }

    std::unique_ptr<desk::Driver> driver;
    uint64_t now = steadyMs();
    std::vector<std::string> heard;
};

} // namespace orvane::test
