#pragma once
// Facts about this computer's network and name, read afresh on every call
// from the calling thread's network namespace.
#include <string>

namespace orvane::platform {

// The interface of the IPv4 default route with the lowest metric; empty when
// there is none. `routeTable` is the kernel's table in the /proc/net/route format.
std::string primaryInterface();
std::string primaryInterfaceFrom(const std::string& routeTable);

// The first IPv4 address of the interface in dotted form; empty when it has none.
std::string firstIpv4Address(const std::string& interfaceName);

// Whether the kernel lists the interface as wireless (a "wireless" or
// "phy80211" entry beside it under `classNet`).
bool isWifiInterface(const std::string& interfaceName, const std::string& classNet = "/sys/class/net");

// The static host name from `hostnameFile` (the first line that is neither
// empty nor a comment, without surrounding blanks); empty when there is none
// or it is 512 bytes or longer.
std::string staticHostName(const std::string& hostnameFile = "/etc/hostname");

} // namespace orvane::platform
