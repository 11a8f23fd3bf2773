/*
 * Keeps one outgoing TCP connection alive without ever waiting. The owner calls keep() repeatedly;
 * it opens the socket, watches the connect finish, and tries again after a failure. write() sends
 * what the system takes at once and queues the rest in out_, where head_ marks how much has gone,
 * and flush() sends more of it. An error on an open connection goes through fail(), which records
 * the reason and closes, so a later keep() starts afresh.
 */
#include "mixer/desk/Tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::desk {

namespace {

const char* const kClosed = "the desk closed the connection";

} // namespace

Tcp::~Tcp() { close(); }

void Tcp::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    up = false;
    // Unsent bytes are dropped so that they can't open the next connection with the tail of an old
    // message. error and triedAt stay, so the reason and the retry pause survive.
    out_.clear();
    head_ = 0;
}

void Tcp::fail(const std::string& why) {
    error = why;
    close();
}

// justConnected is true in just the one call that sees the connect succeed, which is the moment to
// begin a handshake.
bool Tcp::keep(uint64_t now, bool& justConnected) {
    justConnected = false;
    if (up) return true;
    if (ip == 0 || port == 0) return false;

    if (fd < 0) {
        // The pause runs from the start of the last attempt, not from its failure; 0 means none
        // was made yet.
        if (triedAt != 0 && now - triedAt < kRetryMs) return false;
        triedAt = now;
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) {
            error = "no socket (" + std::to_string(errno) + ")";
            return false;
        }
        const int one = 1;
        (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Linux has no per-socket broken-pipe option: every send passes MSG_NOSIGNAL.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(ip);
        to.sin_port = htons(port);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
            // Saved at once, since closing the socket may change errno.
            const int code = errno;
            ::close(s);
            // On loopback Linux reports a refusal from connect itself.
            error = code == ECONNREFUSED ? "refused" : "can't connect (" + std::to_string(code) + ")";
            return false;
        }
        fd = s;
        connectAt = now;
    }

    // poll, not select: select cannot look at descriptors above 1023.
    pollfd look{fd, POLLOUT, 0};
    // A timeout of 0 only looks, so an unfinished connect is checked again on the next call.
    const int ready = ::poll(&look, 1, 0);
    if (ready > 0) {
        int code = 0;
        socklen_t size = sizeof code;
        // A socket also turns writable when its connect fails; SO_ERROR tells the two apart.
        const bool queried = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) == 0;
        if ((look.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || !queried || code != 0) {
            fail("refused");
            return false;
        }
        if ((look.revents & POLLOUT) != 0) {
            up = true;
            justConnected = true;
            error.clear();
            return true;
        }
    }
    if (now - connectAt > kConnectMs) fail("no answer");
    return false;
}

long Tcp::sendSome(const uint8_t* data, size_t length) {
    for (;;) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A full send buffer is no failure: 0 bytes were taken, and the caller keeps them.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

// True means the connection stands, not that the queue is empty. With 100 bytes queued and 60
// taken, head_ becomes 60 and 40 remain.
bool Tcp::flush() {
    if (!up) return false;
    if (head_ == out_.size()) return true;
    const long n = sendSome(out_.data() + head_, out_.size() - head_);
    if (n < 0) {
        fail(kClosed);
        return false;
    }
    head_ += static_cast<size_t>(n);
    if (head_ == out_.size()) {
        out_.clear();
        head_ = 0;
    }
    return true;
}

bool Tcp::write(const uint8_t* data, size_t length) {
    if (!up) return false;
    if (length == 0) return true;
    if (!flush()) return false;
    size_t taken = 0;
    // New bytes may go straight out only when nothing older waits; otherwise they would overtake
    // it.
    if (waiting() == 0) {
        const long n = sendSome(data, length);
        if (n < 0) {
            fail(kClosed);
            return false;
        }
        taken = static_cast<size_t>(n);
        if (taken == length) return true;
    }
    // Dropping just this message could leave part of it already sent, so the whole connection is
    // given up.
    if (waiting() + (length - taken) > kMaxWaiting) {
        fail("no answer");
        return false;
    }
    // Keep the buffer from creeping: drop the sent front before it grows.
    if (head_ > 0 && head_ >= out_.size() / 2) {
        // Waiting until half is sent keeps the move cheap: with 600 of 1000 bytes gone, 400 move.
        out_.erase(out_.begin(), out_.begin() + static_cast<long>(head_));
        head_ = 0;
    }
    out_.insert(out_.end(), data + taken, data + length);
    return true;
}

// Returns the byte count, -1 when nothing is there or the connection is down, and 0 when this call
// closed it. The capacity must be above 0, because a recv of 0 bytes looks like the far end
// closing.
int Tcp::read(uint8_t* buffer, size_t capacity) {
    if (!up) return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
        fail(kClosed);
        return 0;
    }
}

} // namespace orvane::desk
