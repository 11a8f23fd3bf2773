/*
 * Runs the internet side of the service: one network thread waits on the internet socket, the
 * bridge sockets and a wake event, hands on what arrives and then runs the tick. Calls from other
 * threads change the same link records under the same mutex, which the network thread releases
 * while it waits. The state must be loaded and the socket bound before the thread starts, and the
 * thread must have ended before the sockets are closed.
 */
#include "wan/Wan.h"

#include "engine/Engine.h"
#include "engine/Stall.h"
#include "host/LocalAddresses.h"
#include "host/WakeQueue.h"
#include "midi/Udp.h"
#include "wan/RelayDatagram.h"
#include "wan/WanLinkPath.h"
#include "wan/WanText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

constexpr size_t kDatagram = 2048; // the most of one datagram that is read
constexpr int kBatch = 64;         // datagrams read from one socket per pass
constexpr int kWaitMs = 5;         // the longest wait of one pass
constexpr int kIdleWaitMs = 250;   // with nothing for the tick: signed out, no link
constexpr int kReceiveBuffer = 4194304;
constexpr int kSendBuffer = 262144;
constexpr uint8_t kLinkMagic[3] = {'Q', 'L', 1};
constexpr size_t kLinkHeader = 12;

uint64_t bootNs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Resetting the number to -1 makes a second call harmless; otherwise it could close an unrelated
// descriptor that had since been given the same number.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

// The kernel caps the buffers at its own limits: what it gives is taken.
int Wan::openSocket(uint32_t ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    return fd;
}

Wan::Link::~Link() = default;

Wan::Wan(Engine* engine_, WanConfig config_) : engine(engine_), config(std::move(config_)), startNs(bootNs()) {}

// stop() returns early when the service is not running, so the refresher is joined here too:
// destroying a std::thread that is still joinable ends the process.
Wan::~Wan() {
    stop();
    if (refresher.joinable()) refresher.join();
}

uint64_t Wan::nowUs() const { return (bootNs() - startNs) / 1000u; }

// Fills links and paths together, so each record made here has its datagram path under the same
// key. An existing link is returned as it is, with no wake.
Wan::Link& Wan::getLink(const std::string& device) {
    auto& slot = links[device];
    if (!slot) {
        slot = std::make_unique<Link>();
        slot->device = device;
        paths[device] = std::make_unique<WanLinkPath>(*this, device);
        wakeThread(); // the tick looks after it from now
    }
    return *slot;
}

void Wan::wakeThread() { triggerWake(wakeEvent); }

// Signed out with no link, the tick has nothing to send or check.
bool Wan::idleLocked() const { return ticket.empty() && links.empty() && !dirty && testTamper != 3; }

Wan::Link* Wan::find(const std::string& device) {
    const auto found = links.find(device);
    return found == links.end() ? nullptr : found->second.get();
}

// Each failure returns before running is set, so a later call can try again. An id or key pair
// that was loaded or made earlier is kept, because other devices know this one by them; only what
// is missing is made, and dirty then marks the file for writing.
bool Wan::start(std::string& reason) {
    if (running) return true;
    if (!loadState(reason)) return false;

    std::lock_guard hold(mutex);
    if (deviceId.empty()) {
        // Twelve random bytes give 24 hexadecimal digits, so the id is 25 characters long with its
        // leading "t".
        uint8_t id[12];
        if (!wancrypto::random(id, sizeof id)) {
            reason = "This computer's internet key could not be made.";
            return false;
        }
        deviceId = 't';
        deviceId += hexOf(id, sizeof id);
        dirty = true;
    }
    if (zero(keys.publicKey)) {
        if (!wancrypto::x25519Generate(keys)) {
            reason = "This computer's internet key could not be made.";
            return false;
        }
        dirty = true;
    }

    sock = openSocket(parseIp(config.bind), config.port);
    if (sock < 0) {
        reason = "The internet socket could not be opened.";
        return false;
    }
    // With port 0 the kernel picks a free port, so the real one is read back from the bound
    // socket.
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &size);
    localPort = ntohs(bound.sin_port);

    if (!ticket.empty()) relayIp = relayAddress();
    for (auto& [device, link] : links)
        if (link->wanted) link->state = "waiting";
    saveStateLocked();

    // Both flags and the wake event must be set before the thread starts: run() tests stopping
    // before its first pass and puts the wake event into its waiting set only once.
    stopping = false;
    running = true;
    if (wakeEvent < 0) wakeEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread = std::thread(&Wan::run, this);
    return true;
}

// The order matters. Byes go out while the keys and the socket still exist, then the thread is
// ended, and only then are the descriptors it waits on closed. A call while not running does
// nothing.
void Wan::stop() {
    if (!running) return;
    {
        std::lock_guard hold(mutex);
        for (auto& [device, link] : links)
            if (link->keysReady) sendBye(*link, "The other computer's Orvane stopped.");
        saveStateLocked();
    }
    // Set before the wake: a thread woken first could still read false and go back into its wait.
    // The lock is not held across the joins, since the network thread needs it to finish its pass.
    stopping = true;
    wakeThread();
    if (thread.joinable()) thread.join();
    if (refresher.joinable()) refresher.join();
    std::lock_guard hold(mutex);
    for (auto& [device, link] : links) closeBridge(*link);
    closeFd(sock);
    closeFd(wakeEvent);
    running = false;
}

// The limit of 64 keeps one busy socket from holding up the others and the tick. Whatever is left
// keeps the socket readable, so the next wait returns at once. An error, an empty queue or a
// datagram of no bytes ends the batch, and a datagram longer than the buffer is cut to the
// buffer's size.
template <typename Take> void Wan::drain(int fd, std::vector<uint8_t>& buffer, Take&& take) {
    for (int i = 0; i < kBatch; ++i) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 1) return;
        take(buffer.data(), static_cast<size_t>(got), from.sin_addr.s_addr, ntohs(from.sin_port));
    }
}

// Each pass has three parts: copy the open bridge sockets under the lock and bring the waiting set
// in line with them, wait without the lock, then take the lock again to read what is ready and run
// the tick.
void Wan::run() {
    pthread_setname_np(pthread_self(), "orvane-wan");
    std::vector<uint8_t> buffer(kDatagram);
    // epoll has no descriptor limit, so every open bridge socket is waited on.
    const int waiter = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = sock;
    epoll_ctl(waiter, EPOLL_CTL_ADD, sock, &event);
    if (wakeEvent >= 0) {
        event.data.fd = wakeEvent;
        epoll_ctl(waiter, EPOLL_CTL_ADD, wakeEvent, &event);
    }
    int waitMs = kWaitMs;

    struct Bridge {
        int fd;
        std::string device;
        int channel;
    };
    std::vector<Bridge> bridges, before;
    std::vector<epoll_event> ready;
    while (!stopping) {
        stall::beat(stall::internet);
        // The previous list moves to before, to be compared with the new one further down;
        // swapping also lets the two vectors reuse their storage.
        before.swap(bridges);
        bridges.clear();
        {
            // The lock is held only for this copy. Holding it through the wait would block every
            // caller of status() or connectDevice() for as long as the wait lasts.
            std::lock_guard hold(mutex);
            for (const auto& [device, link] : links)
                for (int channel = 0; channel < 2; ++channel)
                    if (link->bridgeFd[channel] >= 0) bridges.push_back({link->bridgeFd[channel], device, channel});
        }
        // A socket closed since the last pass left the set by itself, and its
        // number may already stand for a new one: modify, else add.
        for (const Bridge& bridge : bridges) {
            event.data.fd = bridge.fd;
            if (epoll_ctl(waiter, EPOLL_CTL_MOD, bridge.fd, &event) != 0 && errno == ENOENT)
                epoll_ctl(waiter, EPOLL_CTL_ADD, bridge.fd, &event);
        }
        // Compared by descriptor number and not by device: if 9 belonged to one link and now
        // belongs to another, removing it would silence the new socket. Removing a number that has
        // already left the set just fails, and the result is ignored.
        for (const Bridge& old : before) {
            bool kept = false;
            for (const Bridge& bridge : bridges) kept = kept || bridge.fd == old.fd;
            if (!kept) epoll_ctl(waiter, EPOLL_CTL_DEL, old.fd, nullptr);
        }

        // Room for each bridge socket plus the internet socket and the wake event, so one wait can
        // report them all.
        ready.resize(bridges.size() + 2);
        int count = 0;
        if (waiter >= 0)
            count = epoll_wait(waiter, ready.data(), static_cast<int>(ready.size()), waitMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs)); // no waiting set: the ticks still run

        std::lock_guard hold(mutex);
        const auto isReady = [&](int fd) {
            for (int i = 0; i < count; ++i)
                if (ready[static_cast<size_t>(i)].data.fd == fd) return true;
            return false;
        };
        // An interrupted or failed wait gives -1: nothing is read in that pass, but the tick below
        // still runs.
        if (count > 0) {
            if (wakeEvent >= 0 && isReady(wakeEvent)) {
                // Reading sets the event's counter back to zero. Left unread, it would stay ready
                // and every later wait would return at once.
                uint64_t taken = 0;
                [[maybe_unused]] auto got = read(wakeEvent, &taken, sizeof taken);
            }
            if (isReady(sock))
                drain(sock, buffer, [this](const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
                    onSocket(bytes, length, ip, port);
                });
            for (const Bridge& bridge : bridges) {
                if (!isReady(bridge.fd)) continue;
                // The list was copied before the wait, when the lock was let go, and a datagram
                // handled just above may also have changed the link. So it is looked up afresh and
                // must still own this descriptor.
                Link* link = find(bridge.device);
                if (link == nullptr || link->bridgeFd[bridge.channel] != bridge.fd) continue; // closed meanwhile
                drain(bridge.fd, buffer, [&](const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
                    onBridge(*link, bridge.channel, bytes, length, ip, port);
                });
            }
        }
        // Runs in every pass, with or without traffic, since timed work depends on it.
        tickLocked(nowUs());
        // Anything that gives the tick work from another thread wakes it.
        waitMs = wakeEvent >= 0 && idleLocked() ? kIdleWaitMs : kWaitMs;
    }
    if (waiter >= 0) close(waiter);
}

// The relay is recognised by exact address and port and is tested first, so its datagrams never
// reach the direct branch. From any other sender only a datagram with at least the 12 header bytes
// and the three magic bytes goes on, and only while the direct way is allowed; the rest is dropped
// without an answer. The length test comes first so that no byte beyond the datagram is compared.
void Wan::onSocket(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    if (ip == relayIp && port == relayPort) {
        onRelay(bytes, length);
        return;
    }
    if (length >= kLinkHeader && bytes[0] == kLinkMagic[0] && bytes[1] == kLinkMagic[1] && bytes[2] == kLinkMagic[2] &&
        !config.forceRelay && !testBlockDirect)
        onLinkPacket(bytes, length, false, ip, port);
}

void Wan::alertLocked(const std::string& text) {
    if (engine != nullptr) engine->alert(0, "info", text);
}

// A configured datagram host wins over the host in the relay's URL. A numeric address is used
// directly and saves a name lookup. The lookup's result is swapped to network byte order to match
// what onSocket compares; 0 stays 0 either way.
uint32_t Wan::relayAddress() const {
    const std::string host = config.relayHost.empty() ? hostOf(config.relay) : config.relayHost;
    if (const uint32_t ip = parseIp(host); ip != 0) return ip;
    return htonl(resolveIPv4(host));
}

// Everything is copied under one hold of the lock, so the values in a snapshot belong to the same
// moment and the caller can use them without it.
WanStatus Wan::status() {
    std::lock_guard hold(mutex);
    WanStatus s;
    s.signedIn = !ticket.empty();
    s.relayUp = relayUp;
    s.accountId = accountId;
    s.account = accountName;
    s.device = deviceId;
    s.deviceName = config.name;
    s.fingerprint = wancrypto::fingerprint(keys.publicKey.data());
    s.publicAddress = publicAddress;
    s.error = error;
    s.relay = config.relay;
    s.relayBoot = relayBoot;
    s.ticketExpires = ticketExpires;
    s.relayRestarts = relayRestarts;
    s.sendWouldBlock = sendErrors[0];
    s.sendErrors = sendErrors[1];
    s.forceRelay = config.forceRelay;
    s.selfGeo = selfGeo;
    s.place = placeMode;
    s.placeGeo = placeGeo;
    for (const auto& [device, link] : links) {
        // Link records stay for as long as the service exists, so those neither wanted, active nor
        // keyed are left out of the list.
        if (!link->wanted && link->state == "idle" && !link->keysReady) continue;
        WanLinkInfo info;
        info.device = device;
        info.name = link->name;
        info.state = link->state;
        // A link that is not up shows "none" whatever route it last used. The rtt further down
        // follows this shown value: with 12 ms direct and 40 ms by relay, path "relay" gives 40,
        // and "none" gives -1.
        info.path = link->state == "up" ? link->path : "none";
        info.reason = link->reason;
        if (link->directIp != 0) info.direct = ipText(link->directIp) + ":" + std::to_string(link->directPort);
        if (link->pinned) info.fingerprint = wancrypto::fingerprint(link->pin.data());
        info.wanted = link->wanted;
        info.pinned = link->pinned;
        info.viaInvite = link->viaInvite;
        info.rtt = info.path == "direct" ? link->rttDirect : info.path == "relay" ? link->rttRelay : -1;
        info.rttDirect = link->rttDirect;
        info.rttRelay = link->rttRelay;
        info.packetsIn = link->packetsIn;
        info.packetsOut = link->packetsOut;
        info.bytesIn = link->bytesIn;
        info.bytesOut = link->bytesOut;
        info.rejected = link->rejected;
        info.replays = link->replays;
        info.handshakes = link->handshakes;
        info.switches = link->switches;
        info.punchesOut = link->punchesOut;
        info.punchesIn = link->punchesIn;
        info.directPings = link->directPings;
        info.directPongs = link->directPongs;
        info.directDataIn = link->directDataIn;
        info.bothWays = link->bothWays;
        for (const auto& cand : link->cands) {
            if (!info.candidates.empty()) info.candidates += ' ';
            info.candidates += ipText(cand.ip) + ":" + std::to_string(cand.port);
        }
        info.bridgePort = link->bridgePort;
        info.peerId = link->peerId;
        info.upSince = link->upSince;
        if (const auto geo = geos.find(device); geo != geos.end()) info.geo = geo->second;
        s.links.push_back(std::move(info));
    }
    return s;
}

// Takes effect with the next packet, because the flag is read for each datagram; links that are up
// are not restarted.
void Wan::setForceRelay(bool on) {
    std::lock_guard hold(mutex);
    config.forceRelay = on;
}

// Only records the wish and leaves the connecting to the network thread. All refusals come before
// getLink, so a refused call makes no record.
bool Wan::connectDevice(const std::string& device, const std::string& name, std::string& error) {
    std::lock_guard hold(mutex);
    if (ticket.empty()) {
        error = "Sign in with your QZ account first.";
        return false;
    }
    // A link without a device id could never be reached nor removed.
    if (device.empty()) {
        error = "Name the device to connect to.";
        return false;
    }
    if (device == deviceId) {
        error = "That is this computer.";
        return false;
    }
    Link& link = getLink(device);
    // An empty name keeps the one already known.
    if (!name.empty()) link.name = name;
    link.wanted = true;
    // Zero lies before any clock reading, so a delay left from an earlier attempt does not hold
    // this one back.
    link.nextConnectUs = 0;
    // A link that is up or in its handshake keeps its state, so asking again does not disturb it.
    if (link.state != "up" && link.state != "handshake") {
        link.state = "waiting";
        link.reason.clear();
    }
    // An up link can be without an engine peer. It gets one at its bridge port, and only when it
    // has none, so repeated calls do not add a second. A failed connect leaves peerId at 0, which
    // lets a later call try again.
    if (link.state == "up" && engine != nullptr && link.peerId == 0 && link.bridgePort != 0) {
        const int id = engine->connect(config.engineHost, link.bridgePort, link.name, true, nullptr);
        link.peerId = id > 0 ? static_cast<uint32_t>(id) : 0;
    }
    saveStateLocked();
    return true;
}

// The other side is told before endLink lets the link go, since the bye has to be sealed with the
// link's keys. False means the device has no record; a link that is already closed still gives
// true.
bool Wan::disconnect(const std::string& device, const std::string& reason) {
    std::lock_guard hold(mutex);
    Link* link = find(device);
    if (link == nullptr) return false;
    // A given reason comes first, then this device's name: "Studio" gives "Studio disconnected."
    const std::string text = !reason.empty()        ? reason
                             : !config.name.empty() ? config.name + " disconnected."
                                                    : "The other side disconnected.";
    if (link->keysReady) sendBye(*link, text);
    // The relay is told separately, with the eight id bytes followed by the text, so the link ends
    // there even when there were no keys for a bye.
    if (link->hasLinkId) {
        std::vector<uint8_t> payload(link->linkId.begin(), link->linkId.end());
        relay::putStr8(payload, text);
        sendRelay(relay::kEndLink, payload);
    }
    endLink(*link, "closed", "");
    saveStateLocked();
    return true;
}

// Only looks up: the path is made by getLink, so a device without a link record gives null.
DatagramPath* Wan::path(const std::string& device) {
    std::lock_guard hold(mutex);
    const auto found = paths.find(device);
    return found == paths.end() ? nullptr : found->second.get();
}

// A link at 41000 claims 41000 and 41001. Links without a bridge hold 0 and are skipped, or ports
// 0 and 1 would count as theirs.
bool Wan::isBridgePort(uint16_t port) {
    std::lock_guard hold(mutex);
    for (const auto& [device, link] : links)
        if (link->bridgePort != 0 && (link->bridgePort == port || link->bridgePort + 1 == port)) return true;
    return false;
}

} // namespace orvane
