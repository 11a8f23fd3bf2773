#pragma once
// A stand-in for the engine's API socket: it takes connections and hands
// every framed request to the test's behaviour, which answers (or not) on the
// connection as it likes. It remembers every request it read.
#include "midi/TextWidth.h"
#include "service/api/ApiSocket.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::test {

class FakeEngine {
public:
    // Gets the connection and the request; writes whatever it wants back.
    using Behaviour = std::function<void(int fd, const std::string& request)>;

    FakeEngine(const std::string& socket, Behaviour behaviour) : behaviour(std::move(behaviour)) {
        std::string error;
        claim = api::listenSocket(widen(socket), error);
        if (claim.claimed()) acceptor = std::thread([this] { acceptLoop(); });
    }
    ~FakeEngine() { stop(); }

    bool listening() const { return claim.claimed(); }

    // Ends every connection (the client's next write finds it closed) but
    // keeps listening.
    void dropConnections() {
        std::lock_guard hold(mutex);
        for (int fd : open) shutdown(fd, SHUT_RDWR);
    }

    void stop() {
        if (stopping.exchange(true)) return;
        dropConnections();
        if (acceptor.joinable()) acceptor.join();
        for (auto& worker : workers) worker.join();
        claim.closeListener();
    }

    std::vector<std::string> requests() {
        std::lock_guard hold(mutex);
        return seen;
    }
    size_t connections() {
        std::lock_guard hold(mutex);
        return accepted;
    }

    // Answers a request with a frame of that text.
    static void answer(int fd, const std::string& text) { api::writeFrame(fd, text, 2000); }

private:
    void acceptLoop() {
        while (!stopping) {
            const int fd = api::acceptClient(claim.fd(), 50);
            if (fd < 0) continue;
            std::lock_guard hold(mutex);
            open.push_back(fd);
            ++accepted;
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string request;
        while (!stopping && api::readFrame(fd, request, 100000)) {
            {
                std::lock_guard hold(mutex);
                seen.push_back(request);
            }
            behaviour(fd, request);
        }
        std::lock_guard hold(mutex);
        std::erase(open, fd);
        close(fd);
    }

    Behaviour behaviour;
    api::SocketClaim claim;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::vector<int> open;
    std::vector<std::string> seen;
    size_t accepted = 0;
};

} // namespace orvane::test
