/*
 * Checks how kernel messages, route tables and system files are turned into network state, on
 * input the tests make themselves. The RouteNotices tests build messages with message() and pass
 * them through keysOf(), which runs routeNoticeKeys with a fixed lookup of interface names. The
 * NetState tests hand route table text to primaryInterfaceFrom and point isWifiInterface and
 * staticHostName at temporary paths.
 */
#include "platform/notices/NetState.h"
#include "platform/notices/Netlink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

// One rtnetlink message: header, the family record and attributes.
template <typename Body> std::vector<uint8_t> message(uint16_t type, const Body& body, const std::string& label = "") {
    std::vector<uint8_t> out(NLMSG_LENGTH(sizeof(Body)));
    if (!label.empty()) {
        // Attributes start on a four-byte boundary. For an address with the label "eth5", header
        // and body take 24 bytes and the attribute 4 + 5 padded to 12, so the message is 36 bytes
        // long.
        const size_t at = NLMSG_ALIGN(out.size());
        out.resize(at + RTA_SPACE(label.size() + 1));
        rtattr attribute{static_cast<unsigned short>(RTA_LENGTH(label.size() + 1)), IFA_LABEL};
        std::memcpy(out.data() + at, &attribute, sizeof attribute);
        std::memcpy(out.data() + at + RTA_LENGTH(0), label.c_str(), label.size() + 1);
    }
    // Filled in last because the header's length must include the label attribute.
    nlmsghdr header{static_cast<uint32_t>(out.size()), type, 0, 0, 0};
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + NLMSG_HDRLEN, &body, sizeof body);
    return out;
}

// 24 is the prefix length; the two zeros are flags and scope.
ifaddrmsg address(uint8_t family, uint32_t index) { return ifaddrmsg{family, 24, 0, 0, index}; }
rtmsg route(uint8_t family, uint8_t destinationBits, uint8_t table) {
    rtmsg r{};
    r.rtm_family = family;
    r.rtm_dst_len = destinationBits;
    r.rtm_table = table;
    return r;
}

std::vector<std::string> keysOf(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> keys;
    // Index 2 is the one interface with a name. Any other index gives an empty name, as for an
    // interface that is gone.
    routeNoticeKeys(
        bytes.data(), bytes.size(), [](int index) { return index == 2 ? "eth0" : ""; }, keys);
    return keys;
}

TEST(RouteNotices, BecomeTheKeysOfTheGlobalStateAndOfOneInterface) {
    const std::string global = kGlobalIpv4Key;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> keys;
    };
    // A label loses its part from the colon on, so "wlan0:1" gives wlan0. A route counts when its
    // destination length is 0 and it is in the main table; 24 bits or the local table give no key.
    const Case cases[] = {
        {"new IPv4 address", message(RTM_NEWADDR, address(AF_INET, 2)), {"State:/Network/Interface/eth0/IPv4"}},
        {"address of a gone interface: its label",
         message(RTM_DELADDR, address(AF_INET, 7), "wlan0:1"),
         {"State:/Network/Interface/wlan0/IPv4"}},
        {"IPv6 address", message(RTM_NEWADDR, address(AF_INET6, 2)), {}},
        {"default route", message(RTM_NEWROUTE, route(AF_INET, 0, RT_TABLE_MAIN)), {global}},
        {"removed default route", message(RTM_DELROUTE, route(AF_INET, 0, RT_TABLE_MAIN)), {global}},
        {"subnet route", message(RTM_NEWROUTE, route(AF_INET, 24, RT_TABLE_MAIN)), {}},
        {"local table", message(RTM_NEWROUTE, route(AF_INET, 0, RT_TABLE_LOCAL)), {}},
        {"link change", message(RTM_NEWLINK, ifinfomsg{}), {global}},
        {"link gone", message(RTM_DELLINK, ifinfomsg{}), {global}},
    };
    for (const Case& c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.what;

    std::vector<uint8_t> both = message(RTM_NEWADDR, address(AF_INET, 2));
    const auto second = message(RTM_NEWROUTE, route(AF_INET, 0, RT_TABLE_MAIN));
    // The first message is 24 bytes, a multiple of four, so the second can follow without padding.
    // Keys come out in message order.
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(keysOf(both), (std::vector<std::string>{"State:/Network/Interface/eth0/IPv4", global}));
}

TEST(RouteNotices, TruncatedOrLyingMessagesEndTheWalkSafely) {
    auto bytes = message(RTM_NEWADDR, address(AF_INET, 2));
    // Each cut from 0 to 23 bytes leaves the message incomplete, so no key may come out.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_TRUE(keysOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)).empty()) << cut;

    auto lying = message(RTM_NEWADDR, address(AF_INET, 7), "eth5");
    const uint32_t huge = 4096;
    std::memcpy(lying.data(), &huge, 4); // length beyond the buffer
    EXPECT_TRUE(keysOf(lying).empty());

    auto badAttribute = message(RTM_NEWADDR, address(AF_INET, 7), "eth5");
    const uint16_t attributeLength = 200; // the label claims more than the message holds
    // The label's attribute starts at offset 24, and its first two bytes are its length. Index 7
    // has no name in keysOf, so without the label no key can be made.
    std::memcpy(badAttribute.data() + NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifaddrmsg))), &attributeLength, 2);
    EXPECT_TRUE(keysOf(badAttribute).empty());
}

TEST(NetState, PrimaryInterfaceIsTheDefaultRouteWithTheLowestMetric) {
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    EXPECT_EQ(primaryInterfaceFrom(header), "");
    EXPECT_EQ(primaryInterfaceFrom(""), "");
    EXPECT_EQ(primaryInterfaceFrom(header + "eth0\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"), "")
        << "a subnet route is not a default route";
    // eth1 has the lowest metric but its flags, 0002, lack the up bit 0001. Of the other two, eth0
    // with 100 beats wlan0 with 600, and the garbage line must not disturb this.
    EXPECT_EQ(primaryInterfaceFrom(header + "wlan0\t00000000\t0102000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
                                   "eth0\t00000000\t0102000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" +
                                   "eth1\t00000000\t0102000A\t0002\t0\t0\t1\t00000000\t0\t0\t0\n" + "garbage line\n"),
              "eth0")
        << "eth1's route is not up";
}

TEST(NetState, WifiIsKnownFromTheKernelsInterfaceFolder) {
    char pattern[] = "/tmp/classnet-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    // Parents come before children, since mkdir makes one level at a time. Either "wireless" or
    // "phy80211" marks a Wi-Fi interface; "device" does not.
    for (const char* folder : {"/wlan0", "/wlan0/wireless", "/wlp2s0", "/wlp2s0/phy80211", "/eth0", "/eth0/device"})
        ASSERT_EQ(mkdir((root + folder).c_str(), 0700), 0);
    EXPECT_TRUE(isWifiInterface("wlan0", root));
    EXPECT_TRUE(isWifiInterface("wlp2s0", root));
    EXPECT_FALSE(isWifiInterface("eth0", root));
    EXPECT_FALSE(isWifiInterface("missing", root));
    EXPECT_FALSE(isWifiInterface("", root));
    // Dropping the five characters of "/tmp/" makes a name that leads back to the existing wlan0
    // folder, so the answer is false only if the name itself is refused.
    EXPECT_FALSE(isWifiInterface("../" + root.substr(5) + "/wlan0", root)) << "a name is never a path";
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(NetState, StaticHostNameIsTheFirstRealLine) {
    char pattern[] = "/tmp/hostname-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    // The temporary stream empties the file, writes and closes within the statement, so the text
    // is there when staticHostName reads it.
    const auto write = [&](const std::string& text) { std::ofstream(pattern) << text; };
    write("# set by the installer\n\n  stage-left \n");
    EXPECT_EQ(staticHostName(pattern), "stage-left");
    write("");
    EXPECT_EQ(staticHostName(pattern), "");
    // An overlong line gives no name at all, not a shortened one.
    write(std::string(600, 'h') + "\n");
    EXPECT_EQ(staticHostName(pattern), "");
    EXPECT_EQ(staticHostName("/nonexistent/hostname"), "");
    unlink(pattern);
}

} // namespace
} // namespace orvane::platform
