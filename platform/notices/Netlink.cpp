/*
 * Turns the kernel's rtnetlink notices into text keys. NetlinkWatch owns the socket; when it is
 * readable, read() empties it and passes each buffer to routeNoticeKeys, which works on plain
 * bytes and is given its name lookup, so it can run without a socket. Keys are appended in message
 * order and repeats are kept, so one burst may give the same key several times. A key says where
 * to look again, not what the new state is.
 */
#include "platform/notices/Netlink.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::platform {

std::string interfaceIpv4Key(const std::string& name) { return "State:/Network/Interface/" + name + "/IPv4"; }

namespace {

// The IFA_LABEL attribute ("eth0" or an alias like "eth0:1"), empty when absent.
std::string addressLabel(const nlmsghdr* h) {
    const size_t start = NLMSG_LENGTH(sizeof(ifaddrmsg));
    if (h->nlmsg_len < start) return {};
    size_t left = h->nlmsg_len - start;
    auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const uint8_t*>(h) + NLMSG_ALIGN(start));
    // Each length is checked before use: an attribute of length 0 would keep the walk in place for
    // ever, and one longer than the rest would lead past the message.
    for (; left >= sizeof(rtattr) && a->rta_len >= sizeof(rtattr) && a->rta_len <= left;) {
        if (a->rta_type == IFA_LABEL) {
            const char* text = static_cast<const char*>(RTA_DATA(a));
            const size_t n = strnlen(text, RTA_PAYLOAD(a));
            std::string label(text, n);
            // An alias shares the key of its interface; without a colon, find gives npos and the
            // whole label stays.
            return label.substr(0, label.find(':'));
        }
        const size_t step = RTA_ALIGN(a->rta_len);
        if (step >= left) break;
        left -= step;
        a = reinterpret_cast<const rtattr*>(reinterpret_cast<const uint8_t*>(a) + step);
    }
    return {};
}

} // namespace

void routeNoticeKeys(const uint8_t* data, size_t size, const std::function<std::string(int)>& nameOf,
                     std::vector<std::string>& keys) {
    size_t at = 0;
    // The unsigned difference cannot wrap, because a step that would reach or pass the end returns
    // below.
    while (size - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data + at, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - at) return;
        // Aligned copy: the buffer may come from anywhere (tests, fuzzing).
        std::vector<uint8_t> message(data + at, data + at + header.nlmsg_len);
        const auto* h = reinterpret_cast<const nlmsghdr*>(message.data());
        switch (h->nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
            // Routes that go with a link are dropped without notices of their own.
            if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) keys.emplace_back(kGlobalIpv4Key);
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg))) {
                const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
                // A destination length of 0 is the default route. Changes in other tables, such as
                // the local one, give no key.
                if (r->rtm_family == AF_INET && r->rtm_dst_len == 0 && r->rtm_table == RT_TABLE_MAIN)
                    keys.emplace_back(kGlobalIpv4Key);
            }
            break;
        case RTM_NEWADDR:
        case RTM_DELADDR:
            if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg))) {
                const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
                if (a->ifa_family != AF_INET) break;
                std::string name = nameOf(static_cast<int>(a->ifa_index));
                // The interface may be gone by the time its notice is read, and then the index has
                // no name; the label inside the message can still tell it.
                if (name.empty()) name = addressLabel(h);
                if (!name.empty()) keys.push_back(interfaceIpv4Key(name));
            }
            break;
        default:
            break;
        }
        // Messages start at multiples of 4, so one of 61 bytes takes 64. The last may lack its
        // padding; the step then passes the end and the walk is over.
        const size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= size - at) return;
        at += step;
    }
}

NetlinkWatch::NetlinkWatch() {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

NetlinkWatch::~NetlinkWatch() {
    if (fd_ >= 0) close(fd_);
}

std::vector<std::string> NetlinkWatch::read() {
    std::vector<std::string> keys;
    if (fd_ < 0) return keys;
    const auto nameOf = [](int index) {
        char name[IF_NAMESIZE] = {};
        return if_indextoname(static_cast<unsigned>(index), name) != nullptr ? std::string(name) : std::string();
    };
    alignas(nlmsghdr) uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
            keys.emplace_back(kGlobalIpv4Key); // notices were lost: look again
            // The overrun error is cleared by being reported, and messages still queued can be
            // read, so the loop goes on until recv finds nothing.
            continue;
        }
        if (n <= 0) break;
        routeNoticeKeys(buffer, static_cast<size_t>(n), nameOf, keys);
    }
    return keys;
}

} // namespace orvane::platform
