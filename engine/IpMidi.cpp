// ipMIDI settings and the sockets of one port.
#include "engine/NetEndpoints.h"
#include "host/LocalAddresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

constexpr int kSocketBuffer = 1 << 20; // 1 MiB per socket

// Asks the system which port the socket really has, which is the way to learn it after binding to
// port 0. Gives 0 on failure.
uint16_t ipMidiBoundPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

} // namespace

// Returns a bound socket that the caller owns and must close, or -1 with error set. The address is
// in network order, the port in host order.
int udpSocket(uint32_t address, uint16_t port, bool reuse, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) {
        error = "no socket (" + std::to_string(errno) + ")";
        return -1;
    }
    const int one = 1;
    // Must come before bind to have an effect. It lets other sockets that also set it share the
    // same multicast port.
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Linux caps SO_RCVBUF at net.core.rmem_max; as root the forced form
    // gets the whole buffer that a burst of datagrams needs.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // The text is built before the socket is closed, because close may change errno.
        error = "UDP port " + std::to_string(port) + " is taken (" + std::to_string(errno) + ")";
        ::close(fd);
        return -1;
    }
    // Non-blocking, so a read with no datagram waiting returns at once instead of holding up its
    // thread.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

// False has two meanings. If a check fails, nothing has changed and the old ports go on. If a port
// fails to open, the new settings are in force, the other ports are live and error holds the first
// failure.
bool NetEndpoints::setIpMidi(IpMidiConfig settings, std::string& error) {
    std::lock_guard<std::mutex> guard(lock);
    for (int32_t n : settings.ports) {
        if (n < 1 || n > 20) {
            error = "ipMIDI has ports 1 to 20.";
            return false;
        }
    }
    const uint32_t group = parseIp(settings.group);
    // The address is in network order, so its first byte in memory is its first number. Multicast
    // runs from 224 to 239: 239 is 0xEF and passes, 192 is 0xC0 and does not.
    if ((reinterpret_cast<const uint8_t*>(&group)[0] & 0xF0) != 0xE0) {
        error = "\"" + settings.group + "\" is not a multicast group.";
        return false;
    }
    const uint32_t iface = parseIp(settings.iface);
    // An empty interface is allowed and leaves the choice to the system; only a text that gives no
    // address is an error.
    if (!settings.iface.empty() && iface == 0) {
        error = "\"" + settings.iface + "\" is not an address of this computer.";
        return false;
    }

    // From here on the running ports are taken down, so any new check that can refuse the settings
    // belongs above this line.
    for (auto& port : ipPorts) {
        closeLater(port->rx);
        closeLater(port->tx);
    }
    ipPorts.clear();

    // unique removes only neighbours, hence the sort: 3, 1, 3 becomes 1, 3, 3 and then 1, 3. A
    // number left in twice would give two ports with the same id.
    std::sort(settings.ports.begin(), settings.ports.end());
    settings.ports.erase(std::unique(settings.ports.begin(), settings.ports.end()), settings.ports.end());
    ipmidi = std::move(settings);
    groupAddress = group;
    ifaceAddress = iface;
    if (!ipmidi.on) return true;

    std::string firstFailure;
    for (int32_t n : ipmidi.ports) {
        auto port = std::make_unique<IpPort>();
        port->number = n;
        port->status.id = "ipmidi:" + std::to_string(n);
        port->status.kind = "ipMidi";
        port->status.name = "ipMIDI " + std::to_string(n);
        std::string why;
        if (openIpPort(*port, why)) {
            port->status.state = "live";
        } else {
            // A failed port stays in the list with its reason, and the loop goes on to open the
            // rest.
            port->status.state = "failed";
            port->status.error = why;
            if (firstFailure.empty()) firstFailure = why;
        }
        ipPorts.push_back(std::move(port));
    }
    wakeThread(); // the new sockets are waited on from now
    if (firstFailure.empty()) return true;
    error = firstFailure;
    return false;
}

// Reads ipmidi, groupAddress and ifaceAddress, so setIpMidi must store them first. port gets its
// sockets only at the very end; a failure on the way closes what was opened and leaves port
// without any.
bool NetEndpoints::openIpPort(IpPort& port, std::string& error) {
    // Ports count from 1, so port 1 uses the base port itself: with a base of 5000, port 3 is on
    // 5002.
    const auto udpPort = static_cast<uint16_t>(ipmidi.basePort + port.number - 1);

    // Bound to the group, not to the interface's own address: on Linux a
    // socket bound to a unicast address never sees multicast. The interface
    // only chooses where we join and where we send.
    const int rx = udpSocket(groupAddress, udpPort, true, error);
    if (rx < 0) return false;

    ip_mreq join{};
    join.imr_multiaddr.s_addr = groupAddress;
    // An interface address of 0 lets the system pick the interface to join on.
    join.imr_interface.s_addr = ifaceAddress;
    if (setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        error = "Could not join the ipMIDI group " + ipmidi.group + " (" + std::to_string(errno) + ")";
        ::close(rx);
        return false;
    }

    // Sending has its own socket, bound to the interface address on a port the system chooses, so
    // it needs no sharing.
    const int tx = udpSocket(ifaceAddress, 0, false, error);
    if (tx < 0) {
        ::close(rx);
        return false;
    }
    // Kept between 1 and 32: a setting of 0 would hold the datagrams on this computer, so it
    // becomes 1, and 100 becomes 32.
    const int ttl = std::clamp(ipmidi.ttl, 1, 32);
    const int loop = ipmidi.loopback ? 1 : 0;
    setsockopt(tx, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(tx, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    // Without a chosen interface the option is left unset and the system's routing decides where
    // the multicast goes out.
    if (ifaceAddress != 0) {
        in_addr via{};
        via.s_addr = ifaceAddress;
        setsockopt(tx, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
    }

    port.rx = {rx, udpPort};
    port.tx = {tx, ipMidiBoundPort(tx)};
    return true;
}

} // namespace orvane
