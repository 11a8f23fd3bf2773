/*
 * Holds the default clock and wait of a connection and the daemon's name for the user, and chooses
 * the daemon that a new connection goes to.
 */
#include "platform/dnssd/Connection.h"

#include "platform/dnssd/Avahi.h"
#include "platform/dnssd/InProcess.h"

#include <cerrno>
#include <ctime>

namespace orvane::dnssd {

uint64_t Connection::nowMs() { return monotonicMs(); }

uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// For 1500 ms the request is 1 s and 500,000,000 ns. A signal leaves the unslept rest in left, and
// the loop sleeps on with that.
void Connection::sleepMs(uint64_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The one place where the backend is chosen.
std::unique_ptr<Connection> connect() {
    if (auto daemon = InProcessDaemon::installed()) return daemon->connect();
    return connectAvahi();
}

std::string daemonName() { return "Avahi (avahi-daemon)"; }

} // namespace orvane::dnssd
