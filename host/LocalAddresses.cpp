/*
 * Lists this computer's IPv4 addresses with those on the default route's interface first, and
 * converts addresses to and from text. localAddresses fetches the system's interface list,
 * primaryInterface reads the kernel's route table, and usableAddresses filters and orders the
 * entries with both. The functions in detail work on data passed to them and ask the system for
 * nothing. Failures come back as an empty list, an empty name or 0.
 */
#include "host/LocalAddresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <iterator>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sstream>

namespace orvane {

namespace {

constexpr size_t kNameLimit = 63; // interface names are kept within 64 bytes with their end

// Valid for AF_INET entries; the bytes stay in network order.
uint32_t rawAddress(const sockaddr* address) { return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr; }

int32_t leadingOnes(const sockaddr* netmask) {
    if (netmask == nullptr) return 0;
    uint32_t mask = ntohl(rawAddress(netmask));
    int32_t ones = 0;
    while (ones < 32 && (mask & (0x80000000u >> ones)) != 0) ++ones;
    return ones;
}

bool linkLocal(uint32_t ip) {
    const auto* octet = reinterpret_cast<const uint8_t*>(&ip);
    return octet[0] == 169 && octet[1] == 254;
}

// Linux names a secondary address by a label such as "eth0:1"; it still lies on eth0.
bool onInterface(std::string_view name, std::string_view primary) {
    // "eth0:1" belongs to "eth0" but "eth01" doesn't; an empty primary matches nothing.
    if (primary.empty() || name.size() < primary.size() || name.compare(0, primary.size(), primary) != 0) return false;
    return name.size() == primary.size() || name[primary.size()] == ':';
}

// The number must fill the whole field: from_chars skips no spaces and takes no "0x", and trailing
// characters fail the end test.
template <typename T> bool readNumber(std::string_view field, T& value, int base) {
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    return error == std::errc() && end == field.data() + field.size();
}

// When the table can't be read the name is empty, so no address is marked as gateway and the
// system's order stays.
std::string primaryInterface() {
    std::ifstream file("/proc/net/route");
    if (!file) return {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return detail::defaultRouteInterface(text);
}

} // namespace

namespace detail {

std::vector<LocalAddress> usableAddresses(const ifaddrs* list, std::string_view primary) {
    std::vector<LocalAddress> found;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        // One comparison for three flags: up and running must be set, loopback must not.
        if ((entry->ifa_flags & (IFF_UP | IFF_LOOPBACK | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) continue;
        uint32_t ip = rawAddress(entry->ifa_addr);
        if (linkLocal(ip)) continue;
        LocalAddress address;
        address.ip = ip;
        address.prefix = leadingOnes(entry->ifa_netmask);
        if (entry->ifa_name != nullptr) {
            address.adapter = entry->ifa_name;
            address.gateway = onInterface(address.adapter, primary);
        }
        found.push_back(std::move(address));
    }
    // Stable, so both groups keep the system's order; primaryAddress relies on the front entry.
    std::stable_partition(found.begin(), found.end(), [](const LocalAddress& a) { return a.gateway; });
    return found;
}

std::string defaultRouteInterface(std::string_view routeTable) {
    std::string best;
    uint64_t bestMetric = 0;
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
        uint32_t destinationValue = 0, maskValue = 0, flagValue = 0;
        uint64_t metricValue = 0;
        if (!readNumber(destination, destinationValue, 16) || !readNumber(mask, maskValue, 16) ||
            !readNumber(flags, flagValue, 16) || !readNumber(metric, metricValue, 10))
            continue;
        // A default route has destination and mask both zero.
        if (destinationValue != 0 || maskValue != 0) continue;
        if ((flagValue & RTF_UP) == 0 || (flagValue & RTF_REJECT) != 0) continue;
        // Metrics 100, 100, 50 pick the first line and then the third: a tie keeps the earlier
        // one.
        if (!best.empty() && metricValue >= bestMetric) continue;
        best = name.substr(0, kNameLimit);
        bestMetric = metricValue;
    }
    return best;
}

} // namespace detail

std::vector<LocalAddress> localAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    // The names are copied into strings, so the list can be freed afterwards.
    std::vector<LocalAddress> found = detail::usableAddresses(list, primaryInterface());
    ::freeifaddrs(list);
    return found;
}

uint32_t primaryAddress() {
    std::vector<LocalAddress> all = localAddresses();
    return all.empty() ? 0 : all.front().ip;
}

std::string ipText(uint32_t ip) {
    uint8_t octet[4];
    std::memcpy(octet, &ip, sizeof octet);
    return std::to_string(octet[0]) + '.' + std::to_string(octet[1]) + '.' + std::to_string(octet[2]) + '.' +
           std::to_string(octet[3]);
}

uint32_t parseIp(const std::string& text) {
    // A NUL inside would end the text early for the system parser.
    if (text.find('\0') != std::string::npos) return 0;
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return 0;
    return parsed.s_addr;
}

} // namespace orvane
