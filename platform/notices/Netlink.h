#pragma once
// Network change notices from the kernel's rtnetlink, named like the keys the
// system notices watch: "State:/Network/Global/IPv4" when the IPv4 default
// route or any link changes, "State:/Network/Interface/<name>/IPv4" when an
// IPv4 address of that interface is added or removed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane::platform {

inline constexpr char kGlobalIpv4Key[] = "State:/Network/Global/IPv4";
std::string interfaceIpv4Key(const std::string& name);

// Reads one buffer of rtnetlink messages and appends the keys they touch.
// `nameOf` turns an interface index into its name (empty when unknown).
// Malformed or truncated messages end the walk; nothing is read past `size`.
void routeNoticeKeys(const uint8_t* data, size_t size, const std::function<std::string(int)>& nameOf,
                     std::vector<std::string>& keys);

// A non-blocking rtnetlink socket subscribed to links, IPv4 addresses and
// IPv4 routes of the network namespace it is made in.
class NetlinkWatch {
public:
    NetlinkWatch();
    ~NetlinkWatch();
    NetlinkWatch(const NetlinkWatch&) = delete;
    NetlinkWatch& operator=(const NetlinkWatch&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads every waiting message; the keys of the notices, in order. A lost
    // burst (the socket overran) is reported as a global change.
    std::vector<std::string> read();

private:
    int fd_ = -1;
};

} // namespace orvane::platform
