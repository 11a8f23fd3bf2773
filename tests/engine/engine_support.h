#pragma once
// Helpers for the engine tests: settings with every host service off, port
// pairs that parallel test programs do not share, a plain UDP socket pair
// that plays a peer, waiting with a deadline, and stepping engines' clock.
#include "engine/Engine.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"
#include "host/Mdns.h"
#include "midi/AppleMidi.h"
#include "midi/Bytes.h"
#include "tests/support/EngineAccess.h"
#include "tests/support/Ports.h"
#include "tests/support/SteppedClock.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::test {

inline const uint32_t kLocal = htonl(INADDR_LOOPBACK);

inline EngineConfig quietConfig(const std::string& name, uint16_t port = 0) {
    EngineConfig config;
    config.name = name;
    config.port = port == 0 ? freePair() : port;
    config.bind = "127.0.0.1";
    config.advertise = config.browse = config.virtualPorts = config.localMidi = config.systemNotices = false;
    config.autoLinks = false;
    return config;
}

// An engine made from `config` and started; a refused start fails the test.
inline std::unique_ptr<Engine> started(EngineConfig config) {
    auto engine = std::make_unique<Engine>(std::move(config));
    std::string error;
    EXPECT_TRUE(engine->start(error)) << error;
    return engine;
}

// Waits until every engine's network thread has run a whole pass from now on.
inline bool settle(std::initializer_list<Engine*> engines) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (Engine* engine : engines) {
        const uint64_t from = internals(*engine).networkPasses();
        while (internals(*engine).networkPasses() < from + 2) { // the pass under way may have read the old time
            if (std::chrono::steady_clock::now() > end) return false;
            engine->wake();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    return true;
}

// Moves the engines' clock on by `span` microseconds in steps of at most
// `step`, with a whole network pass of each engine after every step. Steps
// stay well below the 3 s that count as a wake.
inline void advance(SteppedClock& clock, std::initializer_list<Engine*> engines, uint64_t span,
                    uint64_t step = 100'000) {
    for (uint64_t done = 0; done < span;) {
        const uint64_t now = std::min(step, span - done);
        clock.advance(now);
        done += now;
        ASSERT_TRUE(settle(engines)) << "a network thread stands still";
    }
}

// Steps the clock as `advance` does until `done` holds; false when it still
// does not after `span` microseconds of engine time. Work of the aux thread,
// which looks at the clock every 20 ms of real time, needs a `pause` of real
// time after each step.
template <typename Done>
bool advanceUntil(SteppedClock& clock, std::initializer_list<Engine*> engines, Done done, uint64_t span,
                  uint64_t step = 100'000, std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    for (uint64_t waited = 0; !done(); waited += step) {
        if (waited >= span) return false;
        clock.advance(step);
        if (!settle(engines)) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

// One bound UDP socket on 127.0.0.1.
class Socket {
public:
    explicit Socket(uint16_t port = 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = kLocal;
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        int size = 4 * 1024 * 1024; // bursts in the benchmarks must not overflow the test side
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        this->port = ntohs(a.sin_port);
    }
    ~Socket() { ::close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    void sendTo(uint16_t to, const std::vector<uint8_t>& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = kLocal;
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // One datagram, or empty after `ms` without one.
    std::vector<uint8_t> receive(int ms = 1000, uint16_t* from = nullptr) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return {};
        std::vector<uint8_t> buffer(65536);
        sockaddr_in a{};
        socklen_t length = sizeof a;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&a), &length);
        if (n < 0) return {};
        if (from) *from = ntohs(a.sin_port);
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }
    // The next datagram that `keep` accepts, skipping others, within `ms`.
    template <typename Keep> std::vector<uint8_t> receiveIf(Keep keep, int ms = 2000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            auto got = receive(20);
            if (!got.empty() && keep(got)) return got;
        }
        return {};
    }

    int fd = -1;
    uint16_t port = 0;
    bool ok = false;
};

// A plain AppleMIDI peer on two sockets (control P, data P+1) that answers
// invitations and clock syncs by hand.
struct FakePeer {
    explicit FakePeer(uint16_t p) : control(p), data(static_cast<uint16_t>(p + 1)) {}
    Socket control;
    Socket data;
    uint32_t ssrc = 0x0BADF00D;
};

inline std::vector<uint8_t> applePacket(apple::Cmd cmd, uint32_t token, uint32_t ssrc, const std::string& name = {}) {
    apple::Packet p;
    p.cmd = cmd;
    p.token = token;
    p.ssrc = ssrc;
    p.name = name;
    return apple::build(p);
}

// Collects what the routes hand to peers' app-facing ports. It takes its
// tap out again when it goes, so an engine that outlives it never calls it.
struct Tapped {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> messages;
    Engine* engine = nullptr;

    Tapped() = default;
    Tapped(const Tapped&) = delete;
    Tapped& operator=(const Tapped&) = delete;
    ~Tapped() {
        if (engine) engine->setTap({});
    }
    void attach(Engine& to) {
        engine = &to;
        to.setTap([this](int, const uint8_t* bytes, size_t length, uint64_t) {
            std::lock_guard<std::mutex> hold(lock);
            messages.emplace_back(bytes, bytes + length);
        });
    }
    size_t size() {
        std::lock_guard<std::mutex> hold(lock);
        return messages.size();
    }
    std::vector<std::vector<uint8_t>> copy() {
        std::lock_guard<std::mutex> hold(lock);
        return messages;
    }
};

inline PeerInfo peerInfo(Engine& engine, int id) {
    for (auto& row : engine.peers())
        if (row.id == id) return row;
    return {};
}

} // namespace orvane::test
