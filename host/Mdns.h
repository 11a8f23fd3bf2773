#pragma once
// DNS-SD: advertises one instance of one service type and browses for the
// other instances of that type, resolving each to its host, port, TXT items
// and IPv4 addresses. All objects share the process-wide table of recent
// withdrawals, so a name advertised again right after it was withdrawn waits
// until 1.5 s have passed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// One service found by browsing.
struct MdnsService {
    std::string name;                // instance name as the daemon reported it
    std::string host;                // target host of the latest resolve, one trailing dot removed
    uint16_t port = 0;               // 0 until resolved
    std::vector<uint32_t> addresses; // IPv4, network byte order, in the order learned
    uint64_t lastSeenMs = 0;         // monotonic ms of the latest add or resolve
    int32_t generation = 0;          // 1 when first seen, +1 each time it comes back
    std::map<std::string, std::string> txt;
};

// The name as an instance name: the daemon refuses one longer than a DNS
// label, so it is cut, never in the middle of a UTF-8 character.
std::string mdnsInstanceName(const std::string& name);

class Mdns {
public:
    using Service = MdnsService;

    // The type may end in ".local" ("_apple-midi._udp.local"): the domain is
    // cut off. Never fails; without a daemon every later call says so.
    explicit Mdns(const std::wstring& type);
    ~Mdns();
    Mdns(const Mdns&) = delete;
    Mdns& operator=(const Mdns&) = delete;

    // Replaces the current advertisement. True when the daemon took the request;
    // advertisedOk() turns true when it confirms. TXT values are cut to 255
    // bytes. `ipv4` is not used: the daemon names this computer's own host.
    // May block up to 1.5 s (the wait after a withdrawal of the same name).
    bool advertise(const std::string& name, uint16_t port, uint32_t ipv4, std::string& error,
                   const std::vector<std::pair<std::string, std::string>>& txt = {});
    std::string advertisedName() const; // after a conflict it can differ from the requested name
    bool advertisedOk() const;
    void withdraw();

    bool browse(std::string& error);
    void stopBrowse(); // services found so far stay
    // Every present service goes on probation: it drops out unless seen again within 5 s.
    void restartBrowse();

    // Snapshot ordered by lower-cased name, without services that went away.
    std::vector<Service> services() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace orvane
