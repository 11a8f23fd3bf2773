// The engine's two threads. The network thread reads every session socket,
// notices a long pause (sleep, or a process held up), and ticks; it is the
// only thread that moves sessions forward in time. The aux thread does the
// slow work that must not delay MIDI: DNS-SD results, local addresses, the
// advertisement and the discovery of lost peers under a new address.
#include "engine/Engine.h"
#include "engine/Outbox.h"
#include "engine/Peer.h"
#include "engine/Stall.h"
#include "host/LocalAddresses.h"
#include "host/Mdns.h"
#include "host/WakeQueue.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

constexpr size_t kReadsPerSocket = 256;     // so that one busy socket cannot starve the tick
constexpr size_t kBatch = 32;               // datagrams read in one call
constexpr size_t kDiscardPerSocket = 65536; // what piled up while suspended; bounded under a flood
constexpr size_t kMaxLinks = 24;
constexpr uint64_t kPassUs = 2000;  // the longest wait of one pass
constexpr uint64_t kEarlyUs = 1000; // wake this long before a timed delivery
constexpr uint64_t kSpinUs = 1200;  // a delivery due this soon is not waited for
constexpr uint64_t kShortestWaitUs = 50;
constexpr uint64_t kWakeGapUs = 3'000'000; // a longer gap between two passes is a wake
constexpr auto kSuspendedStep = std::chrono::milliseconds(5);

constexpr auto kAuxStep = std::chrono::milliseconds(20);
constexpr uint64_t kAuxWorkUs = 499'999;
constexpr uint64_t kAddressReadUs = 10'000'001;
constexpr uint64_t kBrowseRestartUs = 60'000'000;

constexpr uint32_t kLoopbackAddress = 0x0100007F; // 127.0.0.1 as it lies in a socket address

// One socket of the network thread's list: the main sockets carry link -1.
struct Listed {
    int fd = -1;
    int link = -1;
    bool operator==(const Listed&) const = default;
};

// The closest Linux has to a user-interactive class without real-time
// rights: a better nice value for this thread alone. Refused without the
// right to raise it, which is fine.
void raisePriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10); }

// Receive buffers for one batch of datagrams, made once for the thread's life.
struct Inbox {
    Inbox() : buffers(kBatch * kBufferBytes) {
        for (size_t k = 0; k < kBatch; ++k) {
            parts[k] = {buffers.data() + k * kBufferBytes, kBufferBytes};
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
            messages[k].msg_hdr.msg_name = &from[k];
        }
    }
    // Up to `most` datagrams waiting on `fd`; 0 when none (or on failure).
    size_t read(int fd, size_t most) {
        for (size_t k = 0; k < most; ++k) messages[k].msg_hdr.msg_namelen = sizeof from[k];
        const int got = ::recvmmsg(fd, messages, static_cast<unsigned>(most), MSG_DONTWAIT, nullptr);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    const uint8_t* bytes(size_t k) const { return buffers.data() + k * kBufferBytes; }

    static constexpr size_t kBufferBytes = 65536;
    std::vector<uint8_t> buffers;
    iovec parts[kBatch];
    sockaddr_in from[kBatch]{};
    mmsghdr messages[kBatch]{};
};

void discard(int fd, uint8_t* buffer, size_t capacity) {
    for (size_t n = 0; n < kDiscardPerSocket; ++n)
        if (::recv(fd, buffer, capacity, 0) < 0) return;
}

// The same addresses with the same prefixes, in the same order.
bool sameAddresses(const std::vector<LocalAddress>& a, const std::vector<LocalAddress>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].ip != b[i].ip || a[i].prefix != b[i].prefix) return false;
    return true;
}

bool down(const Engine::Peer& peer) { return peer.finished(); }

struct HoldDatagramTime {
    explicit HoldDatagramTime(const Engine* engine) { heldDatagramTime = {engine}; }
    ~HoldDatagramTime() { heldDatagramTime = {}; }
    HoldDatagramTime(const HoldDatagramTime&) = delete;
    HoldDatagramTime& operator=(const HoldDatagramTime&) = delete;
};

} // namespace

constinit thread_local DatagramTime heldDatagramTime;

uint64_t Engine::readNowUs() const {
    DatagramTime& held = heldDatagramTime;
    if (held.engine != this) return clock->monotonicUs() - clockStartUs;
    if (!held.haveUs) {
        held.us = clock->monotonicUs() - clockStartUs;
        held.haveUs = true;
    }
    return held.us;
}

uint64_t Engine::readWallNowMs() const {
    DatagramTime& held = heldDatagramTime;
    if (held.engine != this) return clock->wallMs();
    if (!held.haveWall) {
        held.wallMs = clock->wallMs();
        held.haveWall = true;
    }
    return held.wallMs;
}

void Engine::onLink(int link, bool data, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port) {
    if (data)
        dataIn(link, bytes, length, ip, port);
    else
        controlIn(link, bytes, length, ip, port);
}

void Engine::holdSends(bool on) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    outbox->hold(on);
}

bool Engine::linkUpLocked(int link) const {
    if (link == kAnyLink) return true;
    return link < 0 ? !mainLinkDown : static_cast<size_t>(link) < links.size() && !links[link].down;
}

void Engine::run() {
    ::pthread_setname_np(::pthread_self(), "orvane-network");
    raisePriority();
    std::vector<uint8_t> buffer(65536);
    Inbox inbox;
    std::vector<Listed> listed, registered;
    uint64_t listedChanges = 0, registeredChanges = 0;
    std::vector<char> readable;
    bool wasSuspended = false;
    uint64_t idleUntil = 0; // nothing for the tick to do before this time
    while (!stopRequested) {
        stall::beat(stall::network);
        if (suspended) {
            wasSuspended = true;
            std::this_thread::sleep_for(kSuspendedStep); // resumed by the library after a signal
            continue;
        }

        uint64_t due = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(engineLock);
            listed.clear();
            if (controlSocket >= 0 && dataSocket >= 0) {
                listed.push_back({controlSocket, -1});
                listed.push_back({dataSocket, -1});
            }
            for (size_t i = 0; i < links.size() && i < kMaxLinks; ++i) {
                listed.push_back({links[i].controlSocket, static_cast<int>(i)});
                listed.push_back({links[i].dataSocket, static_cast<int>(i)});
            }
            due = nextDueUs;
            listedChanges = socketChanges;
        }
        // A socket closed and another opened in its place may carry the same
        // number: the count of socket changes tells them apart.
        if (listed != registered || listedChanges != registeredChanges) {
            if (wakeQueue >= 0)
                for (const auto& s : registered)
                    if (s.fd >= 0) ::epoll_ctl(wakeQueue, EPOLL_CTL_DEL, s.fd, nullptr);
            for (size_t i = 0; i < listed.size(); ++i) {
                const int fd = listed[i].fd;
                if (fd < 0) continue;
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                if (wakeQueue < 0) continue;
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u64 = i; // its place in the list
                ::epoll_ctl(wakeQueue, EPOLL_CTL_ADD, fd, &event);
            }
            registered = listed;
            registeredChanges = listedChanges;
        }
        if (wasSuspended) {
            // What arrived while the engine was suspended is stale.
            for (const auto& s : listed)
                if (s.fd >= 0) discard(s.fd, buffer.data(), buffer.size());
            wasSuspended = false;
        }

        // Without a wait, every socket is read; after one, those it found waiting.
        readable.assign(listed.size(), 1);
        const uint64_t before = nowUs();
        // With nothing due sooner the wait lasts until the tick's next timer;
        // anything that gives the tick work meanwhile ends it (wakeIfIdle).
        uint64_t until = std::max(before + kPassUs, idleUntil);
        if (due != 0) until = std::min(until, due > kEarlyUs ? due - kEarlyUs : 0);
        // A stepped clock stands still while the thread waits: the pass waits its whole length.
        if (!clock->real()) until = before + kPassUs;
        if ((due == 0 || due > before + kSpinUs || !clock->real()) && until > before + kShortestWaitUs) {
            if (wakeQueue >= 0) {
                std::fill(readable.begin(), readable.end(), 0);
                waitQueue(wakeQueue, wakeEvent, until - before, readable);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(std::min(until - before, kPassUs)));
            }
        }
        idleWait = false;

        for (size_t i = 0; i < listed.size(); ++i) {
            const Listed& s = listed[i];
            if (s.fd < 0 || !readable[i]) continue;
            const bool data = i % 2 == 1;
            for (size_t n = 0; n < kReadsPerSocket;) {
                const size_t most = std::min(kBatch, kReadsPerSocket - n), got = inbox.read(s.fd, most);
                if (got == 0) break;
                // What the batch sends leaves together once the batch is through,
                // and what it logs is queued together.
                holdSends(true);
                stageLog(true);
                // Suspended during the pass: the rest is dropped unanswered,
                // as what arrives while suspended is.
                for (size_t k = 0; k < got && !suspended; ++k) {
                    const HoldDatagramTime time(this);
                    onLink(s.link, data, inbox.bytes(k), inbox.messages[k].msg_len, inbox.from[k].sin_addr.s_addr,
                           ntohs(inbox.from[k].sin_port));
                }
                holdSends(false);
                stageLog(false);
                n += got;
                if (got < most || suspended) break; // the socket is empty
            }
        }

        const uint64_t now = nowUs();
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        // Set under this lock: a suspended engine neither receives nor supervises.
        if (suspended) continue;
        const bool woke = wokeUp.exchange(false);
        if (woke || elapsedUs(now, lastPassUs) > kWakeGapUs) wakeLocked(now);
        lastPassUs = now;
        tickLocked(now);
        ++passCount;
        // Taken under the lock, so that a change made after it finds the
        // flag set and ends the wait.
        idleUntil = clock->real() && wakeQueue >= 0 ? idleUntilLocked(now) : 0;
        idleWait = idleUntil > now + kPassUs;
    }
    if (wakeQueue >= 0)
        for (const auto& s : registered)
            if (s.fd >= 0) ::epoll_ctl(wakeQueue, EPOLL_CTL_DEL, s.fd, nullptr);
}

void Engine::auxRun() {
    ::pthread_setname_np(::pthread_self(), "orvane-aux");
    uint64_t addressesReadAt = 0; // the start read them; the next read comes 10 s into the engine clock
    while (!stopRequested) {
        stall::beat(stall::aux);
        {
            // The 20 ms step, stretched to the next work when nothing asks
            // for it sooner: a network change or the stop ends the wait.
            uint64_t waitUs = std::chrono::duration_cast<std::chrono::microseconds>(kAuxStep).count();
            if (clock->real()) {
                std::lock_guard<std::recursive_mutex> hold(engineLock);
                const uint64_t next = lastAuxAt + kAuxWorkUs + 1, now = nowUs();
                waitUs = std::max(waitUs, next > now ? next - now : 0);
            }
            std::unique_lock<std::mutex> hold(auxLock);
            auxWake.wait_for(hold, std::chrono::microseconds(waitUs),
                             [this] { return stopRequested.load() || networkChanged.load(); });
        }
        if (stopRequested) break;
        uint64_t now = nowUs();
        const bool changed = networkChanged.exchange(false);
        if (!changed && now - lastAuxAt <= kAuxWorkUs) continue;
        lastAuxAt = now;

        // The DNS-SD object lives from start to stop, longer than this thread.
        Mdns* dns = mdns.get();
        std::vector<Mdns::Service> snapshot;
        if (dns != nullptr) {
            bool restart = false;
            {
                std::lock_guard<std::recursive_mutex> hold(engineLock);
                restart = settings.browse && (browseRestartDue || elapsedUs(now, browseStartedUs) > kBrowseRestartUs);
                browseRestartDue = false;
                if (restart) browseStartedUs = now;
            }
            if (restart) dns->restartBrowse();
            snapshot = dns->services();
        }
        std::vector<LocalAddress> fresh;
        const bool read = changed || now - addressesReadAt >= kAddressReadUs;
        if (read) {
            fresh = localAddresses();
            addressesReadAt = now;
        }

        uint32_t advertise = 0;
        bool addressMoved = false;
        std::string name;
        uint16_t port = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(engineLock);
            now = nowUs();
            if (dns != nullptr) foundServices = std::move(snapshot);
            bool moved = false;
            if (read && !fresh.empty()) { // no address at all keeps the last list
                moved = !sameAddresses(fresh, addresses);
                addresses = std::move(fresh);
            }
            // Also without a notice: the system notices may be off.
            if (changed || moved) addressChangedLocked(now);
            if (dns != nullptr && settings.advertise && !addresses.empty() && addresses.front().ip != advertisedIp) {
                addressMoved = advertisedIp != 0;
                advertisedIp = advertise = addresses.front().ip;
                name = instanceName();
                port = sessionPort;
            }
            discoveryLocked(now);
        }
        if (advertise == 0) continue;
        // Advertising may wait 1.5 s for the old name to go: never under the engine lock.
        std::string error;
        const bool ok = dns->advertise(name, port, advertise, error);
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!ok) mdnsError = error;
        if (addressMoved)
            alert(0, "info", "This computer's address changed to " + ipText(advertise) + ": advertising again.");
    }
}

void Engine::discoveryLocked(uint64_t) {
    for (auto& p : peerList) {
        Peer& peer = *p;
        if (!peer.initiator || !down(peer) || peer.ip == kLoopbackAddress) continue;
        for (const auto& service : foundServices) {
            if (!sameName(service.name, peer.name) || service.port == 0 || service.addresses.empty()) continue;
            bool self = false;
            const std::string address = chooseAddress(service, self);
            const uint32_t ip = parseIp(address);
            if (self || ip == 0 || (ip == peer.ip && service.port == peer.port)) continue;
            peer.ip = ip;
            peer.port = service.port;
            peer.dataPort = static_cast<uint16_t>(service.port + 1);
            peer.host = address;
            peer.retryAt = 0; // supervision calls it at its next tick
            wakeIfIdle();
        }
    }
}

std::string Engine::chooseAddress(const Mdns::Service& service, bool& self) {
    self = false;
    if (service.addresses.empty()) return {};
    // A loopback address is this computer's too: a daemon that sees only
    // loopback gives it for the sessions of this computer.
    bool own = false;
    for (uint32_t theirs : service.addresses) {
        own = own || (ntohl(theirs) >> 24) == 127;
        for (const auto& mine : addresses) own = own || mine.ip == theirs;
    }
    if (own) {
        // After a name conflict the daemon may have advertised this engine
        // under another name.
        const std::string advertised = mdns ? mdns->advertisedName() : std::string();
        self = service.port == sessionPort &&
               (sameName(service.name, sessionName) || (!advertised.empty() && sameName(service.name, advertised)));
        return "127.0.0.1";
    }
    if (addresses.empty()) return ipText(service.addresses.front());
    for (const auto& mine : addresses)
        for (uint32_t theirs : service.addresses)
            if (inSubnet(theirs, mine.ip, mine.prefix)) return ipText(theirs);
    return ipText(service.addresses.front());
}

// On the caller's thread, outside the engine lock: restarting the browse
// talks to the daemon.
void Engine::rescan() {
    Mdns* dns = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!settings.browse || !mdns) return;
        dns = mdns.get();
        browseStartedUs = nowUs();
    }
    dns->restartBrowse();
}

int32_t Engine::serviceGeneration(const std::string& name) const {
    int32_t generation = 0;
    for (const auto& service : foundServices)
        if (sameName(service.name, name)) generation = service.generation;
    return generation;
}

} // namespace orvane
