#include "service/api/ApiSocket.h"

#include "host/SupportFolder.h"
#include "midi/TextWidth.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace orvane::api {

namespace {

// How often a lock is tried again when another process replaced the lock
// file between our open and our lock (it unlinks it when it ends).
constexpr int kLockAttempts = 8;
constexpr int kListenQueue = 16;
// How often a claim looks again whether a stopping engine has ended.
constexpr auto kStoppingLook = std::chrono::milliseconds(20);

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Every missing folder on the way to the socket is made private to its user.
void makeFolders(const std::string& path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return;
    makeFolder(path.substr(0, last));
}

std::string withErrno(const std::string& head, int error, const std::string& tail) {
    return head + std::to_string(error) + tail;
}

// Holds the lock file's lock; -1 with error set when another engine holds it
// or the file cannot be made.
int lockBeside(const std::string& lockFile, std::string& error) {
    bool held = false;
    const int fd = lockExclusive(lockFile, held, error);
    if (held) error = "already running";
    return fd;
}

bool someoneListens(const std::string& path) {
    sockaddr_un address;
    if (!fillAddress(path, address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

} // namespace

int lockExclusive(const std::string& file, bool& held, std::string& error) {
    held = false;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = withErrno("Can't lock " + file + " (", errno, ").");
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            close(fd);
            held = e == EWOULDBLOCK;
            error = held ? std::string() : withErrno("Can't lock " + file + " (", e, ").");
            return -1;
        }
        // The process that held the lock before us unlinks the file as it
        // ends; a lock on the unlinked file would guard nothing.
        struct stat locked {};
        struct stat named {};
        if (fstat(fd, &locked) == 0 && stat(file.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
    error = "Can't lock " + file + " (it keeps being replaced).";
    return -1;
}

std::string supportDir() { return supportFolder(); }

std::string socketPath(std::wstring_view name) {
    const std::string text = narrow(name);
    if (text.find('/') != std::string::npos) return text;
    return supportDir() + "/" + text + ".sock";
}

std::string lockPath(const std::string& socketPath) { return socketPath + ".lock"; }

SocketClaim::SocketClaim(SocketClaim&& other) noexcept
    : listenFd(std::exchange(other.listenFd, -1)), lockFd(std::exchange(other.lockFd, -1)),
      socketFile(std::move(other.socketFile)), lockFile(std::move(other.lockFile)) {}

SocketClaim& SocketClaim::operator=(SocketClaim&& other) noexcept {
    if (this != &other) {
        release();
        listenFd = std::exchange(other.listenFd, -1);
        lockFd = std::exchange(other.lockFd, -1);
        socketFile = std::move(other.socketFile);
        lockFile = std::move(other.lockFile);
    }
    return *this;
}

SocketClaim::~SocketClaim() { release(); }

void SocketClaim::refuseConnections() {
    if (listenFd >= 0) shutdown(listenFd, SHUT_RDWR);
}

void SocketClaim::closeListener() {
    if (listenFd < 0) return;
    close(listenFd);
    listenFd = -1;
    unlink(socketFile.c_str());
}

void SocketClaim::release() {
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
    if (lockFd >= 0) {
        // Unlinked while still locked, so that nobody locks this file in the
        // moment between our unlink and our close.
        unlink(lockFile.c_str());
        close(lockFd);
    }
    lockFd = -1;
}

SocketClaim listenSocket(std::wstring_view name, std::string& error) {
    SocketClaim claim;
    const std::string path = socketPath(name);
    makeFolders(path);
    if (path.size() > kMaxPathBytes) {
        error = "The socket path is too long: " + path;
        return claim;
    }
    const std::string lockFile = lockPath(path);
    int lockFd = lockBeside(lockFile, error);
    // A stopping engine refuses connections from the start of its stop but
    // holds the lock to its end; a new engine started meanwhile (right after
    // "quit", or by the app's watchdog) takes over once it has gone. One that
    // listens is running, or starting and about to listen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoppingWaitMs);
    while (lockFd < 0 && error == "already running" && !someoneListens(path)) {
        if (std::chrono::steady_clock::now() >= until) {
            error = "The engine on " + path + " is stopping and has not ended after " +
                    std::to_string(kStoppingWaitMs / 1000) + " s: start this one again once it has.";
            return claim;
        }
        std::this_thread::sleep_for(kStoppingLook);
        lockFd = lockBeside(lockFile, error);
    }
    if (lockFd < 0) return claim;
    claim.lockFd = lockFd;
    claim.lockFile = lockFile;
    claim.socketFile = path;

    if (someoneListens(path)) {
        error = "already running";
        claim.release();
        return claim;
    }
    // Only a socket left behind by an engine that did not clean up is ours to
    // remove; any other file at the path belongs to someone else.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "There is a file that is not a socket at " + path + ": move it away or choose another socket name.";
            claim.release();
            return claim;
        }
        unlink(path.c_str());
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = withErrno("no socket (", errno, ")");
        claim.release();
        return claim;
    }
    sockaddr_un address;
    fillAddress(path, address);
    const mode_t oldMask = umask(077);
    int failure = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        failure = errno;
    else if (listen(fd, kListenQueue) != 0)
        failure = errno;
    umask(oldMask);
    if (failure != 0) {
        close(fd);
        error = withErrno("Can't listen on " + path + " (", failure, ").");
        claim.release();
        return claim;
    }
    chmod(path.c_str(), 0600);
    claim.listenFd = fd;
    return claim;
}

int acceptClient(int listenFd, int timeoutMs) {
    pollfd waiting{listenFd, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0) return -1;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ioExact(int fd, bool write, void* buffer, uint32_t length, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const bool timed = timeoutMs != kNoTimeout;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timed ? timeoutMs : 0);
    auto* at = static_cast<char*>(buffer);
    uint32_t left = length;
    while (left > 0) {
        int waitMs = -1;
        if (timed) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (remaining <= 0) return false;
            waitMs = static_cast<int>(remaining);
        }
        pollfd ready{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        const int r = poll(&ready, 1, waitMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        const ssize_t moved = write ? send(fd, at, left, MSG_NOSIGNAL) : recv(fd, at, left, 0);
        if (moved == 0) return false;
        if (moved < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        at += moved;
        left -= static_cast<uint32_t>(moved);
    }
    return true;
}

int connectSocket(const std::string& path, std::string& error) {
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        error = "The socket path is too long: " + path;
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = withErrno("no socket (", errno, ")");
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "Can't connect to " + path + " (" + std::strerror(errno) + ").";
        close(fd);
        return -1;
    }
    return fd;
}

int connectNow(const std::string& path, int& errorNumber) {
    errorNumber = 0;
    sockaddr_un address;
    if (!fillAddress(path, address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        errorNumber = errno;
        return -1;
    }
    // A Unix-domain connect never stays in progress: it is made, or it fails.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        errorNumber = errno;
        close(fd);
        return -1;
    }
    return fd;
}

bool writeFrame(int fd, std::string_view text, uint32_t timeoutMs) {
    if (text.size() > kMaxFrame) return false;
    uint32_t length = static_cast<uint32_t>(text.size());
    if (!ioExact(fd, true, &length, sizeof length, timeoutMs)) return false;
    return ioExact(fd, true, const_cast<char*>(text.data()), length, timeoutMs);
}

bool readFrame(int fd, std::string& text, uint32_t timeoutMs, uint32_t limit) {
    uint32_t length = 0;
    if (!ioExact(fd, false, &length, sizeof length, timeoutMs)) return false;
    if (length > limit) return false;
    text.resize(length);
    return ioExact(fd, false, text.data(), length, timeoutMs);
}

bool call(const std::string& path, std::string_view request, std::string& reply, uint32_t timeoutMs,
          std::string& error) {
    const int fd = connectSocket(path, error);
    if (fd < 0) return false;
    bool ok = writeFrame(fd, request, timeoutMs);
    if (!ok)
        error = "The request could not be sent to " + path + ".";
    else if (!(ok = readFrame(fd, reply, timeoutMs)))
        error = "No reply came from " + path + ".";
    close(fd);
    return ok;
}

} // namespace orvane::api
