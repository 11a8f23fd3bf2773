/*
 * Answers questions about the network and the host name from /proc, /sys, getifaddrs and a text
 * file. Failures come back as an empty string or false, so a caller cannot tell an unreadable
 * source from an absent fact. The name that primaryInterface gives can go straight into
 * firstIpv4Address and isWifiInterface, which both accept an empty one.
 */
#include "platform/notices/NetState.h"

#include <arpa/inet.h>
#include <climits>
#include <fstream>
#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/stat.h>

namespace orvane::platform {
namespace {

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

} // namespace

std::string primaryInterfaceFrom(const std::string& routeTable) {
    std::istringstream lines(routeTable);
    std::string line, best;
    unsigned long bestMetric = ULONG_MAX;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
        unsigned long flagBits = 0, metricValue = 0;
        // stoul throws on text that is no number or is too large; such a line is skipped and the
        // rest of the table still counts.
        try {
            flagBits = std::stoul(flags, nullptr, 16);
            metricValue = std::stoul(metric);
        } catch (...) {
            continue;
        }
        // An all-zero destination and mask mark the default route. With metric 600 for wlan0 and
        // then 100 for eth0, best ends as eth0; equal metrics keep the earlier line.
        if (destination == "00000000" && mask == "00000000" && (flagBits & RTF_UP) != 0 && metricValue < bestMetric) {
            best = name;
            bestMetric = metricValue;
        }
    }
    return best;
}

std::string primaryInterface() {
    // thread-self: the table of this thread's network namespace.
    for (const char* path : {"/proc/thread-self/net/route", "/proc/net/route"}) {
        std::ifstream in(path);
        // The first table that opens decides, even when it has no default route; the second is
        // read only when the first cannot be opened.
        if (in) {
            std::stringstream all;
            all << in.rdbuf();
            return primaryInterfaceFrom(all.str());
        }
    }
    return {};
}

std::string firstIpv4Address(const std::string& interfaceName) {
    ifaddrs* list = nullptr;
    if (interfaceName.empty() || getifaddrs(&list) != 0) return {};
    std::string found;
    for (const ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
        // getifaddrs also lists interfaces without an address, so the pointer is tested before the
        // family is read.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_name == nullptr ||
            interfaceName != i->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr) found = text;
    }
    freeifaddrs(list);
    return found;
}

bool isWifiInterface(const std::string& interfaceName, const std::string& classNet) {
    // The name becomes one part of a path, so a dot name or a slash would make the test look
    // outside the interface's own folder.
    if (interfaceName.empty() || interfaceName == "." || interfaceName == ".." ||
        interfaceName.find('/') != std::string::npos)
        return false;
    const std::string base = classNet + "/" + interfaceName;
    return exists(base + "/wireless") || exists(base + "/phy80211");
}

std::string staticHostName(const std::string& hostnameFile) {
    std::ifstream in(hostnameFile);
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = trimmed(line);
        if (name.empty() || name[0] == '#') continue;
        // 511 bytes still pass; at 512 the answer is empty and later lines are not tried.
        return name.size() < 512 ? name : std::string();
    }
    return {};
}

} // namespace orvane::platform
