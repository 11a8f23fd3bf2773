#pragma once
// This computer's usable IPv4 addresses, and address text in and out.
// Addresses here are kept as they lie in a socket address (network byte
// order): the first byte in memory is the first octet, so 127.0.0.1 is the
// number 0x0100007F on this little-endian machine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace orvane {

struct LocalAddress {
    uint32_t ip = 0;      // network byte order
    int32_t prefix = 0;   // leading one bits of the netmask, 0 to 32
    bool gateway = false; // on the interface that carries the default route
    std::string adapter;  // interface name, for example eth0
};

// Addresses of interfaces that are up and running, without loopback and
// 169.254/16; those of the primary interface first, else the system's order.
std::vector<LocalAddress> localAddresses();
// The first of localAddresses(), 0 when there is none.
uint32_t primaryAddress();
// "127.0.0.1" for the value whose bytes in memory are 7F 00 00 01.
std::string ipText(uint32_t ip);
// Dotted IPv4 text only, never a name look-up; 0 when the text is not one.
uint32_t parseIp(const std::string& text);

namespace detail {

// The usable IPv4 entries of an interface list, those of `primary` first.
std::vector<LocalAddress> usableAddresses(const ifaddrs* list, std::string_view primary);
// The interface of the default IPv4 route in the text of /proc/net/route
// (the lowest metric wins); empty when there is none.
std::string defaultRouteInterface(std::string_view routeTable);

} // namespace detail

} // namespace orvane
