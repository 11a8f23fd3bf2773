#include "midi/Udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace orvane {

namespace {

constexpr int kReceiveBuffer = 1 << 20; // room for a burst between two polls

void setOption(int fd, int name, int value) {
    // A refused option leaves the socket usable, so failures are ignored.
    (void)::setsockopt(fd, SOL_SOCKET, name, &value, sizeof value);
}

} // namespace

Udp::~Udp() { close(); }

Udp::Udp(Udp&& other) noexcept
    : sock(std::exchange(other.sock, -1)), port(std::exchange(other.port, 0)), error(std::move(other.error)) {}

Udp& Udp::operator=(Udp&& other) noexcept {
    if (this != &other) {
        close();
        sock = std::exchange(other.sock, -1);
        port = std::exchange(other.port, 0);
        error = std::move(other.error);
    }
    return *this;
}

bool Udp::open(uint16_t wantedPort, bool reuse, bool broadcast, uint32_t bindIp) {
    close();
    // Close-on-exec: a child process (an updater tool) must not keep the port.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        error = "no socket (" + std::to_string(errno) + ")";
        return false;
    }
    if (reuse) setOption(fd, SO_REUSEADDR, 1);
    if (broadcast) setOption(fd, SO_BROADCAST, 1);
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    setOption(fd, SO_RCVBUF, kReceiveBuffer);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(bindIp);
    address.sin_port = htons(wantedPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int code = errno;
        ::close(fd);
        error = "UDP port " + std::to_string(wantedPort) + " is taken (" + std::to_string(code) + ")";
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        port = ntohs(bound.sin_port);
    else
        port = wantedPort;
    sock = fd;
    error.clear();
    return true;
}

void Udp::close() {
    if (sock >= 0) ::close(static_cast<int>(sock));
    sock = -1;
    port = 0;
}

bool Udp::sendTo(uint32_t ip, uint16_t toPort, const uint8_t* data, size_t length) {
    if (sock < 0 || ip == 0) return false;
    if (length > static_cast<size_t>(INT32_MAX)) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ip);
    to.sin_port = htons(toPort);
    // MSG_DONTWAIT keeps the promise of never waiting even if O_NONBLOCK could not be set.
    ssize_t sent = ::sendto(static_cast<int>(sock), data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent >= 0 && static_cast<size_t>(sent) == length;
}

int32_t Udp::receive(uint8_t* buffer, size_t capacity, uint32_t& ip, uint16_t& fromPort) {
    if (sock < 0) return -1;
    if (capacity > static_cast<size_t>(INT32_MAX)) capacity = INT32_MAX;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got =
        ::recvfrom(static_cast<int>(sock), buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return -1;
    ip = ntohl(from.sin_addr.s_addr);
    fromPort = ntohs(from.sin_port);
    return static_cast<int32_t>(got);
}

namespace {

uint32_t systemLookUp(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
    uint32_t ip = 0;
    if (found->ai_addr != nullptr && found->ai_family == AF_INET)
        ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return ip;
}

struct LookUpSlot {
    std::mutex lock;
    std::shared_ptr<const NameLookUp> lookUp; // empty: the system's
};

LookUpSlot& lookUpSlot() {
    static LookUpSlot slot;
    return slot;
}

} // namespace

void setNameLookUp(NameLookUp lookUp) {
    auto next = lookUp ? std::make_shared<const NameLookUp>(std::move(lookUp)) : nullptr;
    LookUpSlot& slot = lookUpSlot();
    std::lock_guard hold(slot.lock);
    slot.lookUp = std::move(next);
}

uint32_t resolveIPv4(const std::string& host) {
    if (host.empty()) return 0;
    if (host == "broadcast") return 0xFFFFFFFFu;
    // A NUL inside would cut the name short for the system: "host\0.other" is no address.
    if (host.find('\0') != std::string::npos) return 0;
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) return ntohl(parsed.s_addr);
    if (shortIPv4(host)) return 0;
    std::shared_ptr<const NameLookUp> lookUp;
    {
        LookUpSlot& slot = lookUpSlot();
        std::lock_guard hold(slot.lock);
        lookUp = slot.lookUp;
    }
    // Outside the slot's lock: a look-up may take seconds.
    return lookUp ? (*lookUp)(host) : systemLookUp(host);
}

bool shortIPv4(const std::string& host) {
    if (host.find('\0') != std::string::npos) return false;
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) return false;
    // inet_aton stops at a blank and takes the number before it; the resolver
    // reads a number only when nothing follows, and asks for a name otherwise.
    for (const char c : host)
        if (c == ' ' || (c >= '\t' && c <= '\r')) return false;
    return ::inet_aton(host.c_str(), &parsed) != 0;
}

bool isHostName(const std::string& host) {
    in_addr parsed{};
    return !host.empty() && host != "broadcast" && host.find('\0') == std::string::npos &&
           ::inet_pton(AF_INET, host.c_str(), &parsed) != 1 && !shortIPv4(host);
}

std::string ipString(uint32_t ip) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

uint64_t steadyUs() {
    // CLOCK_BOOTTIME, unlike CLOCK_MONOTONIC on Linux, goes on counting during suspend.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    uint64_t nanoseconds = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    return nanoseconds / 1000u;
}

uint64_t steadyMs() { return steadyUs() / 1000u; }

} // namespace orvane
