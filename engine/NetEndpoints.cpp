/*
 * Moves MIDI between the engine and UDP sockets. One thread polls the sockets of the ipMIDI ports
 * and OSC endpoints, turns their datagrams into MIDI messages and hands these to the `receive`
 * callback, while `send` goes the other way on its caller's thread. Settings, sockets and counters
 * are shared by both sides and are touched under `lock`, but the poll and the callback run without
 * it. A handle the thread may be polling is not closed by whoever gives it up: it goes onto
 * `closeList` and the thread closes it at the start of a pass.
 */
#include "engine/NetEndpoints.h"
#include "host/LocalAddresses.h"
#include "host/WakeQueue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace orvane {
namespace {

// Timeout of the poll when there is no wake event, and the length of the rest when there is
// nothing to poll at all.
constexpr int kPollMs = 5;
// With the wake event in the poll the thread waits for datagrams, a change of
// its sockets or the stop; this only bounds a wait that nothing ended.
constexpr int kIdlePollMs = 250;
constexpr int kEndpointReadsPerSocket = 256; // per pass, so one busy socket cannot starve the others
// More than a UDP datagram over IPv4 can carry, so recvfrom never cuts one short.
constexpr size_t kLargestDatagram = 65536;
constexpr size_t kBecameBytes = 12; // shown per MIDI message in the recent list

// System clock, not a steady one: these stamps are for showing, and they can jump back when the
// clock is set.
uint64_t wallMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// `ip` is in network byte order, `port` in host order, so callers pass s_addr as it is and the
// port after ntohs.
std::string hostPort(uint32_t ip, uint16_t port) { return ipText(ip) + ":" + std::to_string(port); }

// Arguments as the recent list shows them.
std::string argsText(const std::vector<osc::Arg>& args) {
    std::string text;
    // The longest string piece is 33 bytes (a blank, two quotes and 30 bytes of text); snprintf
    // ends every piece within the array.
    char piece[64];
    for (const osc::Arg& a : args) {
        if (a.type == 'i')
            std::snprintf(piece, sizeof piece, " %d", a.i);
        else if (a.type == 'f')
            std::snprintf(piece, sizeof piece, " %.4g", static_cast<double>(a.f));
        else if (a.type == 's')
            std::snprintf(piece, sizeof piece, " \"%.30s\"", a.s.c_str());
        else
            std::snprintf(piece, sizeof piece, " <blob %zu>", a.s.size());
        text += piece;
    }
    // Each piece brings its own leading blank and the first one is dropped here: an integer 5 and
    // a float 0.5 become "5 0.5". No arguments give an empty text.
    if (!text.empty()) text.erase(0, 1);
    return text;
}

// Writes messages as hex, bytes parted by blanks and messages by commas: a note-on and a clock
// read "90 3C 40, F8". A message of more than kBecameBytes ends in an ellipsis, so a long SysEx
// does not fill the list.
std::string becameText(const std::vector<std::vector<uint8_t>>& midi) {
    std::string text;
    // Just fits a blank, two hex digits and the terminator.
    char piece[4];
    for (size_t m = 0; m < midi.size(); ++m) {
        if (m > 0) text += ", ";
        const auto& bytes = midi[m];
        for (size_t k = 0; k < bytes.size() && k < kBecameBytes; ++k) {
            std::snprintf(piece, sizeof piece, k == 0 ? "%02X" : " %02X", bytes[k]);
            text += piece;
        }
        if (bytes.size() > kBecameBytes) text += " \u2026";
    }
    return text;
}

} // namespace

NetEndpoints::NetEndpoints(Receive receiveCallback, std::string bind)
    : receive(std::move(receiveCallback)), bindAddress(std::move(bind)) {
    // `send` copies groupAddress straight into its destination, so it has to agree with
    // ipmidi.group from the start, defaults included.
    groupAddress = parseIp(ipmidi.group);
}

NetEndpoints::~NetEndpoints() {
    // The thread has to be gone first: stop() also clears `running`, which makes closeLater below
    // close each handle directly instead of queueing it.
    stop();
    std::lock_guard<std::mutex> guard(lock);
    for (auto& port : ipPorts) {
        closeLater(port->rx);
        closeLater(port->tx);
    }
    for (auto& ep : oscEndpoints) closeLater(ep->sock);
    // Handles queued while the thread ran, which it left without another pass to close.
    for (int fd : closeList) ::close(fd);
    closeList.clear();
}

// `running` is written under `lock` because closeLater reads it there,
// from whichever thread changes the settings.
void NetEndpoints::start() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (running) return;
        running = true;
        // May fail and leave -1; run() then polls with the short timeout instead.
        if (wakeEvent < 0) wakeEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    // Cleared before the thread exists, otherwise a start after a stop would find the flag still
    // set and leave its loop at once.
    stopFlag.exchange(false);
    thread = std::thread([this] { run(); });
}

// Does nothing when no thread was started. Must not be called from the `receive` callback, which
// runs on the very thread that is joined here.
void NetEndpoints::stop() {
    if (!thread.joinable()) return;
    stopFlag.exchange(true);
    wakeThread();
    // Joined without holding `lock`: the thread takes it twice in a pass, so holding it here would
    // leave both waiting for each other.
    thread.join();
    std::lock_guard<std::mutex> guard(lock);
    running = false;
    // Closed after the join, when no poll can be using it any more.
    if (wakeEvent >= 0) ::close(wakeEvent);
    wakeEvent = -1;
}

void NetEndpoints::wakeThread() { triggerWake(wakeEvent); }

// Gives up a socket; the caller holds `lock`, which guards both `running` and closeList. The Sock
// is emptied at once, so later sends and passes skip it even while the handle itself is still
// open.
void NetEndpoints::closeLater(Sock& sock) {
    if (sock.fd == -1) return;
    // While the thread runs it may be polling this handle: it closes it
    // itself at the start of its next pass.
    if (running) {
        closeList.push_back(sock.fd);
        wakeThread();
    } else
        ::close(sock.fd);
    sock.fd = -1;
}

// Tells our own multicast coming back; the caller holds `lock`. Both the source port and the
// source address must be ours, since another computer may well send from the same port number.
bool NetEndpoints::ownEcho(uint32_t address, uint16_t port) const {
    const bool ourPort = std::any_of(ipPorts.begin(), ipPorts.end(),
                                     [&](const auto& p) { return p->tx.fd != -1 && p->tx.port == port; });
    if (!ourPort) return false;
    // The address is in network byte order, so its first byte in memory is the first octet on any
    // machine; 127 there is the loopback network.
    if (reinterpret_cast<const uint8_t*>(&address)[0] == 127) return true;
    if (address == ifaceAddress) return true;
    return std::find(localAddresses.begin(), localAddresses.end(), address) != localAddresses.end();
}

// Runs on the caller's thread and holds `lock` through the sendto, so the socket cannot be given
// up halfway. The prefix of `endpoint` picks the branch; an unknown prefix or an empty message
// returns false without an account in `text`.
bool NetEndpoints::send(const std::string& endpoint, const uint8_t* data, size_t length, const Rule* rule,
                        std::string* text) {
    if (length == 0) return false;
    std::lock_guard<std::mutex> guard(lock);

    if (endpoint.rfind("ipmidi:", 0) == 0) {
        // atoi's reading, saturated where atoi would overflow.
        const long parsed = std::strtol(endpoint.c_str() + 7, nullptr, 10);
        const int number = static_cast<int>(std::clamp<long>(parsed, INT32_MIN, INT32_MAX));
        auto it = std::find_if(ipPorts.begin(), ipPorts.end(), [&](const auto& p) { return p->number == number; });
        if (it == ipPorts.end()) {
            if (text) *text = "ipMIDI port " + std::to_string(number) + " is not open";
            return false;
        }
        IpPort& port = **it;
        if (port.tx.fd == -1) return false;
        // A copy, because the closing F7 may have to be added and `data` belongs to the caller.
        std::vector<uint8_t> bytes(data, data + length);
        // Receivers wait for the F7 of a SysEx that we may have been handed without one.
        if (bytes[0] == 0xF0 && bytes.back() != 0xF7) bytes.push_back(0xF7);
        // With the default base of 21928, port 1 sends to 21928 and port 3 to 21930.
        const auto udpPort = static_cast<uint16_t>(ipmidi.basePort + number - 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = groupAddress;
        to.sin_port = htons(udpPort);
        const ssize_t sent = ::sendto(port.tx.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Anything but the full length counts as failure and leaves the outgoing counters as they
        // were.
        if (sent != static_cast<ssize_t>(bytes.size())) {
            if (text) *text = "ipMIDI send failed";
            return false;
        }
        port.status.msgsOut++;
        port.status.bytesOut += bytes.size();
        port.status.lastOut = wallMs();
        if (text)
            *text = "ipMIDI multicast " + ipmidi.group + ":" + std::to_string(udpPort) + " (" +
                    std::to_string(bytes.size()) + " bytes)";
        return true;
    }

    if (endpoint.rfind("osc:", 0) == 0) {
        const std::string id = endpoint.substr(4);
        auto it =
            std::find_if(oscEndpoints.begin(), oscEndpoints.end(), [&](const auto& ep) { return ep->config.id == id; });
        if (it == oscEndpoints.end()) {
            if (text) *text = "no OSC endpoint " + id;
            return false;
        }
        OscEp& ep = **it;
        // A resolved target wins and uses the configured port. Without one the answer goes to
        // wherever the last datagram came from; before any has arrived both values are 0 and the
        // send is refused below.
        const uint32_t ip = ep.target != 0 ? ep.target : ep.lastIp;
        const uint16_t port = ep.target != 0 ? ep.config.sendPort : ep.lastPort;
        if (ep.sock.fd == -1 || ip == 0 || port == 0) {
            if (text) *text = "OSC: nowhere to send yet";
            return false;
        }
        osc::Message message;
        if (!midiToOsc(ep.config, data, length, rule, message)) {
            // The same counter also takes incoming OSC that could not be mapped.
            ep.status.unmapped++;
            if (text) *text = "OSC: no address for this message";
            return false;
        }
        const auto wire = osc::encode(message.address, message.args);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ip;
        to.sin_port = htons(port);
        const ssize_t sent = ::sendto(ep.sock.fd, wire.data(), wire.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const bool whole = sent == static_cast<ssize_t>(wire.size());
        if (whole) {
            ep.status.msgsOut++;
            ep.status.bytesOut += wire.size();
            ep.status.lastOut = wallMs();
        }
        if (text) {
            std::string account = "OSC " + message.address;
            char piece[64];
            for (const osc::Arg& a : message.args) {
                if (a.type == 'i')
                    std::snprintf(piece, sizeof piece, " %d", a.i);
                else if (a.type == 'f')
                    std::snprintf(piece, sizeof piece, " %.4g", static_cast<double>(a.f));
                else
                    std::snprintf(piece, sizeof piece, " <%zu bytes>", a.s.size());
                account += piece;
            }
            account += " to " + hostPort(ip, port);
            if (!whole) account += " (failed)";
            *text = std::move(account);
        }
        return whole;
    }
    return false;
}

// Copies made under `lock`, ipMIDI ports first and then OSC endpoints, so the caller can read them
// while the thread keeps counting.
std::vector<NetEndpointStatus> NetEndpoints::status() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<NetEndpointStatus> rows;
    rows.reserve(ipPorts.size() + oscEndpoints.size());
    for (const auto& port : ipPorts) rows.push_back(port->status);
    for (const auto& ep : oscEndpoints) rows.push_back(ep->status);
    return rows;
}

std::vector<std::pair<std::string, std::string>> NetEndpoints::endpoints() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& port : ipPorts) list.emplace_back(port->status.id, port->status.name);
    for (const auto& ep : oscEndpoints) list.emplace_back(ep->status.id, ep->status.name);
    return list;
}

IpMidiConfig NetEndpoints::ipMidi() {
    std::lock_guard<std::mutex> guard(lock);
    return ipmidi;
}

std::vector<OscConfig> NetEndpoints::oscList() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<OscConfig> list;
    for (const auto& ep : oscEndpoints) list.push_back(ep->config);
    return list;
}

void NetEndpoints::setLocalAddresses(std::vector<uint32_t> addresses) {
    std::lock_guard<std::mutex> guard(lock);
    localAddresses = std::move(addresses);
}

// Each pass builds the poll list under `lock`, waits without it, reads the ready sockets under it
// again and then delivers with it released. Settings can therefore change during the wait.
void NetEndpoints::run() {
    ::pthread_setname_np(::pthread_self(), "orvane-netends");
    std::vector<uint8_t> buffer(kLargestDatagram);
    std::vector<pollfd> polled;
    std::vector<Delivery> deliveries;
    while (!stopFlag.load()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // No poll is under way at this point, and the list built next no longer holds these
            // handles.
            for (int fd : closeList) ::close(fd);
            closeList.clear();
            polled.clear();
            if (wakeEvent >= 0) polled.push_back({wakeEvent, POLLRDNORM, 0});
            for (const auto& port : ipPorts)
                if (port->rx.fd != -1) polled.push_back({port->rx.fd, POLLRDNORM, 0});
            for (const auto& ep : oscEndpoints)
                if (ep->sock.fd != -1) polled.push_back({ep->sock.fd, POLLRDNORM, 0});
        }
        // Only reached with neither a wake event nor an open socket; the rest keeps the loop from
        // spinning.
        if (polled.empty()) {
            timespec rest{0, kPollMs * 1000000L};
            // A signal ends nanosleep early and leaves the remaining time in `rest`, so the loop
            // sleeps just that remainder.
            while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
            }
            continue;
        }
        // A timeout and an error are treated alike: a new pass begins, which looks at stopFlag
        // again and rebuilds the list.
        if (::poll(polled.data(), polled.size(), wakeEvent >= 0 ? kIdlePollMs : kPollMs) <= 0) continue;
        if (wakeEvent >= 0 && polled.front().revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] auto got = ::read(wakeEvent, &count, sizeof count);
        }

        deliveries.clear();
        {
            std::lock_guard<std::mutex> guard(lock);
            for (const pollfd& p : polled) {
                // POLLERR goes on to the read as well, because recvfrom fetches and clears a
                // pending socket error; left in place it would end every following poll at once.
                if ((p.revents & (POLLRDNORM | POLLHUP | POLLERR)) == 0) continue;
                // The poll list holds bare handles and the settings may have changed during the
                // wait, so the owner is looked up afresh instead of keeping a pointer across it.
                IpPort* port = nullptr;
                OscEp* ep = nullptr;
                for (auto& candidate : ipPorts)
                    if (candidate->rx.fd == p.fd) port = candidate.get();
                for (auto& candidate : oscEndpoints)
                    if (candidate->sock.fd == p.fd) ep = candidate.get();
                if (port == nullptr && ep == nullptr) continue; // given up since the poll
                for (int k = 0; k < kEndpointReadsPerSocket; ++k) {
                    sockaddr_in from{};
                    socklen_t fromLength = sizeof from;
                    const ssize_t n = ::recvfrom(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
                    // Nothing left to read, an error or an empty datagram ends this socket's turn;
                    // whatever is still queued is read in a later pass.
                    if (n < 1) break;
                    const uint32_t ip = from.sin_addr.s_addr;
                    const uint16_t srcPort = ntohs(from.sin_port);
                    const uint64_t now = wallMs();
                    if (port != nullptr)
                        onIpMidi(*port, buffer.data(), static_cast<size_t>(n), ip, srcPort, now, deliveries);
                    else
                        onOsc(*ep, buffer.data(), static_cast<size_t>(n), ip, srcPort, now, deliveries);
                }
            }
        }
        // `lock` is released by now, so the callback may call send() or status() on this object;
        // the mutex is not recursive and would block otherwise.
        if (receive)
            for (const Delivery& d : deliveries) receive(d.first, d.second.data(), d.second.size());
    }
}

// Called by run() with `lock` held. Every sender, told apart by address and port, has its own
// MidiStream, so bytes of two senders never meet in one parser.
void NetEndpoints::onIpMidi(IpPort& port, const uint8_t* data, size_t length, uint32_t ip, uint16_t srcPort,
                            uint64_t now, std::vector<Delivery>& deliveries) {
    if (ownEcho(ip, srcPort)) {
        port.status.ownEcho++;
        return;
    }
    // The address fills the bits above the 16 of the port, so no two senders share a key: address
    // value 2 with port 3 gives 131075.
    const uint64_t key = static_cast<uint64_t>(ip) * 65536 + srcPort;
    // A flood of senders (or spoofed ports) must not grow the map for ever.
    if (port.streams.size() > kMaxSenders && port.streams.find(key) == port.streams.end()) port.streams.clear();
    port.status.bytesIn += length;
    port.status.lastIn = now;
    port.status.lastFrom = hostPort(ip, srcPort);
    // The first datagram of a sender creates its stream here. The bytes are copied because the
    // receive buffer is used again for the next datagram.
    port.streams[key].feed(data, length, [&](const uint8_t* bytes, size_t n) {
        port.status.msgsIn++;
        deliveries.emplace_back(port.status.id, std::vector<uint8_t>(bytes, bytes + n));
    });
}

// Called by run() with `lock` held. One datagram may decode to several messages; each is mapped,
// counted and listed on its own.
void NetEndpoints::onOsc(OscEp& ep, const uint8_t* data, size_t length, uint32_t ip, uint16_t srcPort, uint64_t now,
                         std::vector<Delivery>& deliveries) {
    ep.status.bytesIn += length;
    ep.status.lastIn = now;
    // Noted before decoding, so any datagram sets where `send` answers when there is no fixed
    // target.
    ep.lastIp = ip;
    ep.lastPort = srcPort;
    ep.status.lastFrom = hostPort(ip, srcPort);

    std::vector<osc::Message> messages;
    if (!osc::decode(data, length, messages, 0)) {
        ep.status.unmapped++;
        return;
    }
    std::vector<std::vector<uint8_t>> midi;
    for (const osc::Message& message : messages) {
        ep.status.msgsIn++;
        midi.clear();
        // Can be true with no MIDI made, as when a mapped start button is let go; the message then
        // counts as mapped and its entry shows an empty result.
        const bool mapped = oscToMidi(ep.config, message, midi);
        if (!mapped) ep.status.unmapped++;
        for (auto& m : midi) deliveries.emplace_back(ep.status.id, m);

        NetEndpointStatus::Recent recent;
        recent.t = now;
        recent.address = message.address;
        recent.args = argsText(message.args);
        recent.became = mapped ? becameText(midi) : "not mapped";
        auto& list = ep.status.recent;
        // Newest first: inserted at the front, and the oldest entry falls off the end once there
        // are more than kMaxRecent.
        list.insert(list.begin(), std::move(recent));
        if (list.size() > kMaxRecent) list.pop_back();
    }
}

} // namespace orvane
