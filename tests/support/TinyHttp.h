#pragma once
// A small HTTP server on 127.0.0.1 for the tests and benchmarks of web
// requests: it reads one request per connection and answers what the test
// makes of it.
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::test {

// Accepts connections on 127.0.0.1, reads one request from each and answers
// with what `answer` makes of it (nothing at all when it gives the empty text).
class TinyServer {
public:
    explicit TinyServer(std::function<std::string(const std::string& request)> answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) !=
                0) { // nothing listens: every request fails to connect
            close(fd_);
            fd_ = -1;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TinyServer() {
        stop_ = true;
        thread_.join();
        for (int c : held_) close(c);
        close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string lastRequest() {
        std::lock_guard<std::mutex> hold(lock_);
        return last_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string request = readRequest(c);
            {
                std::lock_guard<std::mutex> hold(lock_);
                last_ = request;
            }
            const std::string reply = answer_(request);
            if (reply.empty()) {
                held_.push_back(c); // a server that never answers
                continue;
            }
            (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    static std::string readRequest(int c) {
        std::string in;
        char buffer[4096];
        for (;;) {
            const size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = in.find("Content-Length: ");
                const size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
                if (in.size() >= end + 4 + length) return in;
            }
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return in;
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return in;
            in.append(buffer, static_cast<size_t>(n));
        }
    }

    std::function<std::string(const std::string&)> answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> held_;
    std::mutex lock_;
    std::string last_;
};

inline std::string answer(int status, const std::string& reason, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace orvane::test
