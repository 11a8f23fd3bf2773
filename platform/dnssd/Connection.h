#pragma once
// One shared connection to a DNS-SD daemon: the calls the DNS-SD service
// needs (register, browse, resolve, IPv4 address look-up), shaped after the
// daemon's own model of long-running operations that report through callbacks.
//
// Locking: the connection has one lock. Its callbacks run on the connection's
// own thread with that lock held; every other call into the connection is made
// with the lock held too (lock/unlock). After cancel() returns, the cancelled
// operation's callback never runs again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::dnssd {

using Ref = uint64_t; // a running operation; 0 is none

// Browse event flags, as the trace shows them: bit 1 is "add"; the daemon's
// own result flags (cached, local, our own, ...) follow from bit 8.
inline constexpr uint32_t kFlagAdd = 0x2;

struct BrowseEvent {
    bool add = false;
    uint32_t interface = 0;
    uint32_t flags = 0;
    std::string name;
    std::string type;
    std::string domain;
};

struct Resolved {
    std::string host; // as the daemon gives it (a trailing dot or not)
    uint16_t port = 0;
    std::vector<uint8_t> txt; // the TXT record in its wire form
};

using RegisterFn = std::function<void(int error, const std::string& name)>;
using BrowseFn = std::function<void(int error, const BrowseEvent& event)>;
using ResolveFn = std::function<void(int error, const Resolved& result)>;
// ipv4 in network byte order; add false means the address went away.
using AddressFn = std::function<void(int error, bool add, uint32_t ipv4)>;

class Connection {
public:
    virtual ~Connection() = default;

    virtual void lock() = 0;
    virtual void unlock() = 0;

    // Each returns 0 and sets `ref`, or the daemon's (negative) error code.
    virtual int registerService(const std::string& name, const std::string& type, uint16_t port,
                                const std::vector<uint8_t>& txt, RegisterFn done, Ref& ref) = 0;
    virtual int browse(const std::string& type, BrowseFn events, Ref& ref) = 0;
    virtual int resolve(const std::string& name, const std::string& type, const std::string& domain, ResolveFn results,
                        Ref& ref) = 0;
    virtual int lookupAddresses(const std::string& host, AddressFn addresses, Ref& ref) = 0;
    virtual void cancel(Ref ref) = 0;

    // The clock of the service's times (monotonic milliseconds) and its waits.
    virtual uint64_t nowMs();
    virtual void sleepMs(uint64_t ms);
};

// CLOCK_MONOTONIC in milliseconds.
uint64_t monotonicMs();

// The system's daemon (avahi-daemon), or the in-process daemon that a test has
// installed. Empty when the daemon cannot be reached.
std::unique_ptr<Connection> connect();

// The daemon's name for the user, e.g. in "Avahi (avahi-daemon) is not available."
std::string daemonName();

} // namespace orvane::dnssd
