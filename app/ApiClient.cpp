#include "app/ApiClient.h"

#include "service/api/ApiSocket.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <utility>

namespace orvane::api {

namespace {
// Connection attempts while the engine is coming up are this far apart.
constexpr auto kRetryGap = std::chrono::milliseconds(20);
constexpr uint32_t kConnectMs = 500;
} // namespace

Client::Client(std::wstring socketName) : name(std::move(socketName)) {}

Client::~Client() { closeSocket(); }

void Client::closeSocket() {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool Client::connect(uint32_t timeoutMs) {
    closeSocket();
    const std::string path = socketPath(name);
    if (path.size() > kMaxPathBytes) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int failure = 0;
        fd = connectNow(path, failure);
        if (fd >= 0) return true;
        const bool worthWaiting = failure == ENOENT || failure == EAGAIN || failure == ECONNREFUSED;
        if (!worthWaiting || std::chrono::steady_clock::now() + kRetryGap >= deadline) return false;
        std::this_thread::sleep_for(kRetryGap);
    }
}

Client::Outcome Client::call(std::string_view request, std::string& reply, uint32_t timeoutMs) {
    reply.clear();
    if (fd < 0 && !connect(kConnectMs)) return Outcome::NotSent;
    // A frame cut off by a failed write is dropped by the engine with the
    // connection, so such a request was never seen.
    if (!writeFrame(fd, request, timeoutMs)) {
        closeSocket();
        return Outcome::NotSent;
    }
    if (!readFrame(fd, reply, timeoutMs, kMaxFrame)) {
        closeSocket();
        return Outcome::NoReply;
    }
    return Outcome::Replied;
}

} // namespace orvane::api
