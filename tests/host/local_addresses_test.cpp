// Usable local addresses from an interface list, the default route's
// interface, and address text in network byte order.
#include "host/LocalAddresses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <fstream>
#include <ifaddrs.h>
#include <iostream>
#include <iterator>
#include <net/if.h>
#include <netinet/in.h>

namespace orvane {
namespace {

// The flags of an ordinary network adapter. The tests below take away IFF_RUNNING or IFF_UP in
// turn to show that both are needed.
constexpr unsigned kUsable = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;

// Returns the address in network byte order, as ipText and a socket address hold it. EXPECT is
// used because ASSERT cannot leave a function that returns a value.
uint32_t ip(const char* text) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
    return a.s_addr;
}

// A getifaddrs-shaped list built from a table, in the order given.
class Interfaces {
public:
    struct Row {
        const char* name;    // nullptr for an entry without a name
        const char* address; // dotted IPv4, "v6" for an IPv6 entry, nullptr for none
        const char* netmask; // nullptr for none
        unsigned flags = kUsable;
    };

    // Fills the entries first and links them in a second pass. Names are pointed to and not
    // copied, so they have to outlive the list; string literals do.
    explicit Interfaces(std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            // The new entry starts zeroed, so the last one keeps a null ifa_next and ends the
            // list.
            ifaddrs& entry = entries.emplace_back();
            entry.ifa_name = const_cast<char*>(row.name);
            entry.ifa_flags = row.flags;
            if (row.address != nullptr && std::strcmp(row.address, "v6") == 0) {
                sockaddr_in6& six = v6.emplace_back();
                six.sin6_family = AF_INET6;
                entry.ifa_addr = reinterpret_cast<sockaddr*>(&six);
            } else {
                entry.ifa_addr = v4(row.address);
            }
            entry.ifa_netmask = v4(row.netmask);
        }
        // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an
        // empty list.
        for (size_t i = 0; i + 1 < entries.size(); ++i) entries[i].ifa_next = &entries[i + 1];
    }
    // The result points into this object and is good only while it lives. An empty table gives
    // nullptr, as a list without entries does.
    const ifaddrs* list() const { return entries.empty() ? nullptr : &entries.front(); }

private:
    // Serves both addresses and netmasks. A null text gives a null pointer, which is how an entry
    // without an address or netmask looks.
    sockaddr* v4(const char* text) {
        if (text == nullptr) return nullptr;
        sockaddr_in& a = addresses.emplace_back();
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ip(text);
        return reinterpret_cast<sockaddr*>(&a);
    }
    std::deque<ifaddrs> entries; // deques keep their elements in place as they grow
    std::deque<sockaddr_in> addresses;
    std::deque<sockaddr_in6> v6;
};

std::string describe(const std::vector<LocalAddress>& list) {
    std::string out;
    for (const LocalAddress& a : list)
        out += ipText(a.ip) + "/" + std::to_string(a.prefix) + (a.gateway ? " gw " : " ") + a.adapter + "; ";
    return out;
}

TEST(LocalAddresses, ThePrimaryInterfaceComesFirstWhateverTheSystemOrder) {
    Interfaces system{{"en1", "10.0.0.5", "255.0.0.0"}, {"en0", "192.168.1.20", "255.255.255.0"}};
    EXPECT_EQ(describe(detail::usableAddresses(system.list(), "en0")), "192.168.1.20/24 gw en0; 10.0.0.5/8 en1; ");
}

TEST(LocalAddresses, OnlyUpRunningNonLoopbackIPv4AddressesOutsideLinkLocalAreListed) {
    // Two entries are expected to remain. The 169.253 address shows that link-local means 169.254
    // and not everything that begins with 169.
    Interfaces system{
        {"lo", "127.0.0.1", "255.0.0.0", IFF_UP | IFF_RUNNING | IFF_LOOPBACK},
        {"eth0", "169.254.3.4", "255.255.0.0"},           // link-local
        {"eth0", "169.253.3.4", "255.255.0.0"},           // just outside it
        {"eth1", "10.1.0.2", "255.255.0.0", IFF_UP},      // up but not running
        {"eth2", "10.2.0.2", "255.255.0.0", IFF_RUNNING}, // running but down
        {"eth3", "v6", nullptr},                          // IPv6
        {"eth4", nullptr, nullptr},                       // no address (a link-layer entry)
        {"eth5", "10.5.0.2", "255.255.0.0"},
    };
    EXPECT_EQ(describe(detail::usableAddresses(system.list(), "")), "169.253.3.4/16 eth0; 10.5.0.2/16 eth5; ");
}

TEST(LocalAddresses, ThePrefixCountsTheNetmasksLeadingOneBits) {
    struct Case {
        const char* netmask;
        int32_t prefix;
    };
    for (Case c :
         {Case{"255.255.255.255", 32}, Case{"255.255.255.0", 24}, Case{"255.255.252.0", 22}, Case{"128.0.0.0", 1},
          Case{"0.0.0.0", 0}, Case{"127.255.255.255", 0}, Case{"255.0.255.0", 8}, Case{nullptr, 0}}) {
        Interfaces system{{"eth0", "10.0.0.1", c.netmask}};
        auto list = detail::usableAddresses(system.list(), "eth0");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].prefix, c.prefix) << (c.netmask ? c.netmask : "no netmask");
    }
}

TEST(LocalAddresses, EveryAddressOfAnInterfaceIsListedAndLabelsCountAsTheirInterface) {
    // A label matches when the interface name is followed by a colon, so eth0:1 belongs to eth0
    // and eth01 does not; a plain prefix comparison would mix them up. Within the primary group
    // and within the rest the system's order is kept. An entry without a name is listed with an
    // empty adapter.
    Interfaces system{{"wlan0", "10.9.0.7", "255.255.255.0"},
                      {"eth0", "192.168.1.20", "255.255.255.0"},
                      {"eth0:1", "192.168.7.1", "255.255.255.0"}, // Linux's label for a second address
                      {"eth01", "172.16.0.1", "255.255.0.0"},     // a different interface
                      {nullptr, "172.17.0.1", "255.255.0.0"}};
    EXPECT_EQ(describe(detail::usableAddresses(system.list(), "eth0")),
              "192.168.1.20/24 gw eth0; 192.168.7.1/24 gw eth0:1; 10.9.0.7/24 wlan0; 172.16.0.1/16 eth01; "
              "172.17.0.1/16 ; ");
}

TEST(LocalAddresses, WithoutAPrimaryInterfaceNothingIsGatewayAndTheOrderStays) {
    Interfaces system{{"eth1", "10.0.0.5", "255.0.0.0"}, {"eth0", "192.168.1.20", "255.255.255.0"}};
    EXPECT_EQ(describe(detail::usableAddresses(system.list(), "")), "10.0.0.5/8 eth1; 192.168.1.20/24 eth0; ");
    // A primary interface that has no address in the list is treated like no primary at all.
    EXPECT_EQ(describe(detail::usableAddresses(system.list(), "wlan0")), "10.0.0.5/8 eth1; 192.168.1.20/24 eth0; ");
    EXPECT_TRUE(detail::usableAddresses(nullptr, "eth0").empty());
}

TEST(DefaultRoute, IsTheUpDefaultRouteWithTheLowestMetric) {
    // The heading line of /proc/net/route. Addresses there are hex numbers as a little-endian
    // machine reads them, so 010200C0 is 192.0.2.1. A destination and mask of zero make a default
    // route.
    const char* title = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* rows;
        const char* primary;
    };
    // In the flags 1 means up, 2 means through a gateway and 200 means reject: 0003 is usable,
    // 0002 is down and 0201 is up but rejecting. Equal metrics go to the earlier line, so wlan0
    // wins at 100 against 100. In the broken table eth0 has too few fields, eth1 a destination
    // that is not hex and eth2 a negative metric, which leaves eth3.
    const Case cases[] = {
        {"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        // Two default routes: the kernel takes the lower metric.
        {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth0"},
        {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "wlan0"},
        // Subnet routes only: no network beyond.
        {"eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", ""},
        // A default route that is down or rejecting carries nothing.
        {"eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
        {"eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
        // Broken lines are passed over.
        {"eth0\t00000000\n"
         "eth1\tzz000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth2\t00000000\t010200C0\t0003\t0\t0\t-1\t00000000\t0\t0\t0\n"
         "eth3\t00000000\t010200C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n",
         "eth3"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::defaultRouteInterface(std::string(title) + c.rows), c.primary) << c.rows;
    EXPECT_EQ(detail::defaultRouteInterface(""), "");
}

TEST(AddressText, KeepsTheValueAsItLiesInASocketAddress) {
    uint8_t loopback[4] = {0x7F, 0x00, 0x00, 0x01};
    uint32_t value = 0;
    // Copying the bytes gives the number this machine sees for them, 0x0100007F on a little-endian
    // one, so the test holds for either byte order.
    std::memcpy(&value, loopback, 4);
    EXPECT_EQ(ipText(value), "127.0.0.1");
    EXPECT_EQ(parseIp("127.0.0.1"), value);
    EXPECT_EQ(ipText(parseIp("192.168.1.20")), "192.168.1.20");
    EXPECT_EQ(ipText(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(ipText(0), "0.0.0.0");

    for (const char* refused : {"localhost", "", "1.2.3", "256.1.1.1", " 1.2.3.4", "1.2.3.4 ", "0x7f.0.0.1"})
        EXPECT_EQ(parseIp(refused), 0u) << refused;
    // The length 12 takes in the zero byte and "junk". A parser that stopped at the zero byte
    // would accept this as 1.2.3.4.
    EXPECT_EQ(parseIp(std::string("1.2.3.4\0junk", 12)), 0u);
}

TEST(LocalAddresses, OnThisMachineListsOnlyUsableAddressesWithThePrimaryFirst) {
    // Where this file cannot be read, the table is empty and so is primary; the checks below still
    // hold in that case.
    std::ifstream routes("/proc/net/route");
    std::string table((std::istreambuf_iterator<char>(routes)), std::istreambuf_iterator<char>());
    std::string primary = detail::defaultRouteInterface(table);

    std::vector<LocalAddress> list = localAddresses();
    // Set at the first address that is not on the primary interface; a gateway address after that
    // point breaks the order.
    bool otherSeen = false;
    for (const LocalAddress& a : list) {
        // The address lies in memory in network order, so octet[0] is the first number of the
        // dotted text on any machine.
        const auto* octet = reinterpret_cast<const uint8_t*>(&a.ip);
        EXPECT_NE(octet[0], 127) << describe(list);
        EXPECT_FALSE(octet[0] == 169 && octet[1] == 254) << describe(list);
        EXPECT_GE(a.prefix, 0);
        EXPECT_LE(a.prefix, 32);
        EXPECT_FALSE(a.gateway && otherSeen) << "primary addresses come first: " << describe(list);
        if (!a.gateway) otherSeen = true;
        if (a.gateway) {
            // Compares only the start of the name, so that a label such as eth0:1 passes for eth0.
            EXPECT_EQ(a.adapter.substr(0, primary.size()), primary);
        } else {
            EXPECT_NE(a.adapter, primary);
        }
    }
    EXPECT_EQ(primaryAddress(), list.empty() ? 0u : list.front().ip);
    std::cout << "local addresses: " << describe(list) << "\n";
}

} // namespace
} // namespace orvane
