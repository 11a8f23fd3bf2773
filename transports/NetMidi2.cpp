// The Network MIDI 2.0 host's life (start, stop) and the operations other
// threads call; the worker's pass is in NetMidi2Worker.cpp, the list of
// found devices in NetMidi2Found.cpp.
#include "transports/NetMidi2.h"

#include "host/LocalAddresses.h"
#include "host/Mdns.h"
#include "host/WakeQueue.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/epoll.h>
#include <thread>

namespace orvane::nm2 {

namespace {

constexpr size_t kNameBytes = 98; // the longest TXT "UMPEndpointName"
const char* const kDefaultName = "Network MIDI 2.0";

// Registers a socket with the worker's queue; the index is not used (every
// socket is read on every pass).
void watch(int queue, int fd) {
    if (queue < 0 || fd < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;
    ::epoll_ctl(queue, EPOLL_CTL_ADD, fd, &event);
}

} // namespace

// Defined here because the header only declares Udp, and destroying the unique_ptr to it needs the
// complete type.
NetMidi2::Conn::Conn() = default;
NetMidi2::Conn::~Conn() = default;

NetMidi2::NetMidi2(Config settings, MidiFn midi, EndpointFn endpoint)
    : config(std::move(settings)), onMidi(std::move(midi)), onEndpoint(std::move(endpoint)),
      clock(EngineClock::system()) {
    if (config.productId.empty()) config.productId = makeProductId();
    // Sessions are built from this template, so they present the same name and product id as the
    // advertisement. found() relies on the product id to recognise this host.
    config.session.name = config.name;
    config.session.productId = config.productId;
}

NetMidi2::~NetMidi2() { stop(); }

void NetMidi2::setClock(std::shared_ptr<const EngineClock> source) { clock = std::move(source); }

// Monotonic milliseconds, the time base of nextTry, endedAt, idleUntil and the sessions' timers.
// Wall time appears only in establishedAt and in what peers() returns.
uint64_t NetMidi2::nowMs() const { return clock->monotonicUs() / 1000; }

bool NetMidi2::start(std::string& error) {
    if (running.load()) return true;
    bindAddress = config.bind.empty() ? 0 : parseIp(config.bind);
    // Port 0 would be the system's choice, never one a device can be told of;
    // the range stops at 65535 rather than wrap round to the low ports.
    for (int i = 0; i < kPorts && boundPort == 0 && config.port != 0 && config.port + i <= 65535; ++i) {
        // From the default 5673 the tries go up to 5692; from 65530 there are only six, up to
        // 65535. The first port that opens sets boundPort and so ends the loop.
        auto udp = std::make_unique<Udp>();
        // bindAddress is held in network byte order and is turned into host order for open().
        if (!udp->open(static_cast<uint16_t>(config.port + i), false, false, ntohl(bindAddress))) continue;
        boundPort = udp->port;
        socket = std::move(udp);
    }
    if (boundPort == 0) {
        error = "No free UDP port for Network MIDI 2.0 from " + std::to_string(config.port) + ".";
        return false;
    }
    // Refused: the worker then passes without waiting.
    if (openWakeQueue(wakeQueue, wakeEvent)) watch(wakeQueue, static_cast<int>(socket->sock));

    mdns = std::make_unique<Mdns>(L"_midi2._udp.local");
    advertiseErrorText.clear();
    if (config.advertise) {
        std::string name = config.name;
        // Only this copy for the TXT record is cut; the sessions keep the full name.
        cutUtf8(name, kNameBytes);
        mdns->advertise(mdnsInstanceName(config.name), boundPort, primaryAddress(), advertiseErrorText,
                        {{"UMPEndpointName", name}, {"ProductInstanceId", config.productId}});
    }
    if (config.browse) {
        std::string browseError;
        // Neither a failed advertisement nor a failed browse keeps the host from starting. The
        // text is kept for advertiseError(), and an advertising error takes precedence over a
        // browsing one.
        if (!mdns->browse(browseError) && advertiseErrorText.empty()) advertiseErrorText = browseError;
    }
    // stop() leaves this set, and after a restart run() would return at once without the reset.
    stopping = false;
    running = true;
    worker = std::thread([this] { run(); });
    return true;
}

// Ends in stages: goodbyes first, then a short time for the worker to exchange them, then the
// join, and only after that the release of what the worker uses. It must not be called from the
// MIDI or endpoint callback, because those run on the thread that is joined here.
void NetMidi2::stop() {
    if (!running.load()) return;
    {
        std::lock_guard hold(lock);
        for (auto& conn : conns)
            if (conn->session &&
                (conn->session->state == Session::established || conn->session->state == Session::resetting))
                conn->session->close(kByePowerDown, nowMs());
    }
    triggerWake(wakeEvent); // the goodbyes are resent on time
    // Lets the goodbyes go out and their answers come while the worker runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stopping = true;
    triggerWake(wakeEvent);
    if (worker.joinable()) worker.join();
    if (mdns) {
        mdns->stopBrowse();
        mdns->withdraw();
        // found() reads mdns under this lock, so the pointer may only be cleared while it is held.
        std::lock_guard hold(lock);
        mdns.reset();
    }
    {
        std::lock_guard hold(lock);
        for (auto& conn : conns) conn->own.reset();
        conns.clear();
    }
    socket.reset();
    boundPort = 0;
    // These take over the old contents and are destroyed when the function returns, so that
    // sendLock is not held while up to 50000 queued messages are freed.
    std::set<std::string, std::less<>> live;
    std::deque<Outgoing> waiting;
    {
        std::lock_guard hold(sendLock);
        // send() triggers the wake event while it holds sendLock, so the descriptors are closed
        // under the same lock. With liveEndpoints emptied as well, later calls to send() return
        // false.
        closeWakeQueue(wakeQueue, wakeEvent);
        live.swap(liveEndpoints);
        waiting.swap(outbox);
    }
    running = false;
}

// Two connections named "Synth" become "m2:Synth" and "m2:Synth (2)". Ended connections do not
// count, so a device that is connected again after disconnect() can get its former endpoint name
// back, even while the old entry waits to be dropped.
std::string NetMidi2::uniqueEndpoint(const std::string& name) const {
    std::string base = name.empty() ? kDefaultName : name;
    for (char& c : base)
        if (c == '\r' || c == '\n') c = ' ';
    std::string candidate = "m2:" + base;
    for (int n = 2;; ++n) {
        bool taken = false;
        for (const auto& conn : conns)
            if (!conn->ended && conn->endpoint == candidate) taken = true;
        if (!taken) return candidate;
        candidate = "m2:" + base + " (" + std::to_string(n) + ")";
    }
}

// A client connection opens a UDP socket of its own, while an accepted one shares the host socket.
// conn->socket is only a copy of the descriptor; ownership lies with conn->own or with the host.
// If a client's socket cannot be opened the result is null and the list is unchanged.
std::shared_ptr<NetMidi2::Conn> NetMidi2::make(bool client, uint32_t address, uint16_t port, const std::string& name) {
    auto conn = std::make_shared<Conn>();
    conn->id = nextId++;
    conn->client = client;
    conn->address = address;
    conn->port = port;
    conn->name = name;
    conn->endpoint = uniqueEndpoint(name);
    if (client) {
        auto own = std::make_unique<Udp>();
        if (!own->open(0, false, false, ntohl(bindAddress))) return nullptr;
        conn->socket = static_cast<int>(own->sock);
        conn->own = std::move(own);
        watch(wakeQueue, conn->socket);
    } else {
        conn->socket = socket ? static_cast<int>(socket->sock) : -1;
    }
    conns.push_back(conn);
    return conn;
}

int32_t NetMidi2::connect(const std::string& host, uint16_t port, const std::string& name, bool keep,
                          const std::string& pin, const std::string& protocol) {
    // Resolved before any lock: a slow look-up must hold up neither the
    // worker nor the callers that read the state.
    uint32_t address = parseIp(host);
    // Text that gives no address goes to the name look-up, whose result is converted to network
    // byte order. If the address is still 0, connectTo() refuses it.
    if (address == 0) address = htonl(resolveIPv4(host));
    return connectTo(address, host, port, name, keep, pin, protocol);
}

int32_t NetMidi2::connectTo(uint32_t address, const std::string& host, uint16_t port, const std::string& name,
                            bool keep, const std::string& pin, const std::string& protocol) {
    // 0 means failure; real ids start at 1.
    if (port == 0 || address == 0 || !running.load()) return 0;
    std::lock_guard hold(lock);
    const std::string display = name.empty() ? host + ":" + std::to_string(port) : name;
    auto conn = make(true, address, port, display);
    if (!conn) return 0;
    conn->keep = keep;
    conn->pin = pin;
    conn->protocol = protocol;
    // A time already past: the worker's next pass creates the session and sends the invitation, so
    // all that is done here is to list the connection and wake the worker.
    conn->nextTry = 0;
    triggerWake(wakeEvent);
    return conn->id;
}

// Takes the first found device with this name that is not this host itself, and returns 0 when
// there is none. found() takes the lock itself and connect() may look up a name, so no lock is
// held here.
int32_t NetMidi2::connectFound(const std::string& name, bool keep) {
    for (const auto& entry : found())
        if (entry.name == name && !entry.self) return connect(entry.address, entry.port, entry.name, keep, "", "");
    return 0;
}

// Marks the connection as ended instead of erasing it: the session must live on for its goodbye to
// be resent and answered. The worker drops it once more than kDisconnectedMs have passed. A second
// call skips it and so does not restart that time.
void NetMidi2::disconnect(int32_t id) {
    std::lock_guard hold(lock);
    for (auto& conn : conns) {
        if (conn->id != id || conn->ended) continue;
        conn->keep = false;
        const uint64_t now = nowMs();
        if (conn->session) conn->session->close(kByeUser, now);
        conn->ended = true;
        conn->endedAt = now;
    }
    triggerWake(wakeEvent);
}

void NetMidi2::setProtocol(int32_t id, const std::string& protocol) {
    std::lock_guard hold(lock);
    for (auto& conn : conns) {
        if (conn->id != id) continue;
        // Stored as well as applied, because sessionFor() reads it again for the session of each
        // reconnect.
        conn->protocol = protocol;
        if (conn->session) conn->session->setProtocol(protocol);
    }
    triggerWake(wakeEvent);
}

void NetMidi2::setTestLoss(double share) {
    std::lock_guard hold(lock);
    // The template is changed too, so that sessions made later have the same loss.
    config.session.testLoss = share;
    for (auto& conn : conns)
        if (conn->session) conn->session->config.testLoss = share;
    triggerWake(wakeEvent);
}

// Takes only sendLock, never the main lock, so the caller does not wait for a whole pass of the
// worker. The worker takes sendLock while holding the main lock; code here must not take them the
// other way round. True means that the endpoint is live, not that the message was delivered.
bool NetMidi2::send(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    if (length == 0) return false;
    std::lock_guard hold(sendLock);
    if (liveEndpoints.find(endpoint) == liveEndpoints.end()) return false;
    // Only the first message since the worker last took the queue wakes
    // it: the later ones leave with the same pass, and the routing thread
    // is spared a system call per message.
    const bool first = outbox.empty();
    if (outbox.size() < kMaxOutbox) outbox.emplace_back(endpoint, std::vector<uint8_t>(bytes, bytes + length));
    if (first) triggerWake(wakeEvent);
    return true;
}

std::vector<NetMidi2::Peer> NetMidi2::peers() {
    std::lock_guard hold(lock);
    // Turns the sessions' monotonic times into wall time. With nowMs() at 5000 and a wall clock of
    // 1000005000 the offset is 1000000000, so a lastIn of 4200 becomes 1000004200. A time of 0
    // stays 0.
    const int64_t offset = static_cast<int64_t>(clock->wallMs()) - static_cast<int64_t>(nowMs());
    const auto wall = [offset](uint64_t monotonic) {
        return monotonic == 0 ? uint64_t{0} : static_cast<uint64_t>(static_cast<int64_t>(monotonic) + offset);
    };
    std::vector<Peer> rows;
    for (const auto& conn : conns) {
        if (conn->ended) continue;
        Peer row;
        row.id = conn->id;
        row.endpoint = conn->endpoint;
        row.name = conn->name;
        row.address = ipText(conn->address);
        row.port = conn->port;
        row.client = conn->client;
        row.keep = conn->keep;
        row.reconnects = static_cast<int32_t>(conn->reconnects);
        if (const Session* session = conn->session.get()) {
            if (!session->peerName.empty()) row.name = session->peerName;
            row.productId = session->peerProductId;
            row.reason = session->reason;
            row.stats = session->stats;
            // Already wall time, so it is not converted.
            row.establishedAt = conn->establishedAt;
            row.lastIn = wall(session->lastIn);
            row.lastOut = wall(session->lastOut);
            switch (session->state) {
            case Session::waiting:
                row.state = "waiting";
                break;
            case Session::inviting:
            case Session::authenticating:
                row.state = "connecting";
                break;
            case Session::established:
            case Session::resetting:
                row.state = "connected";
                row.protocol = session->protocol() == 2 ? "MIDI 2.0" : "MIDI 1.0";
                break;
            case Session::closing:
                row.state = "closing";
                break;
            default:
                // The worker invites a kept client connection again, so its ended session shows as
                // lost. Otherwise the row is closed, which M2Transport::endpointList() leaves out.
                row.state = conn->client && conn->keep ? "lost" : "closed";
                break;
            }
        } else {
            row.state = conn->client && conn->keep ? "connecting" : "closed";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace orvane::nm2
