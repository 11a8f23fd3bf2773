// The Network MIDI 2.0 host's worker: the only code that reads the host's
// sockets and drives its sessions in time. Each pass hands queued MIDI to
// the sessions, reads what arrived, answers or accepts unknown devices,
// invites, ticks, reports endpoints that came up or went down, drops ended
// connections, publishes the endpoints that can take MIDI, and delivers
// received MIDI and the reports outside every lock.
#include "host/WakeQueue.h"
#include "midi/Udp.h"
#include "transports/NetMidi2.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

namespace orvane::nm2 {

namespace {

constexpr uint64_t kWaitUs = 2000;       // the longest wait of a pass with work
constexpr uint64_t kLongestIdleMs = 250; // with none: until the next timer, at most this

// A session being reset still counts as up, so a reset neither reports the endpoint down nor takes
// it out of liveEndpoints.
bool isUp(const Session& session) {
    return session.state == Session::established || session.state == Session::resetting;
}

// The address is in network byte order, the port in host order. The call does not block when the
// socket's buffer is full; the datagram is then lost like any other lost UDP datagram.
void sendDatagram(int fd, uint32_t address, uint16_t port, const uint8_t* bytes, size_t length) {
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    (void)::sendto(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// An endpoint change noted under the lock and passed to onEndpoint after its release.
struct Report {
    std::string endpoint;
    std::string name;
    bool up = false;
};

} // namespace

// The send callback holds copies of the socket and the peer's address, but the MIDI callback
// refers to conn and incoming, which must outlive the session. That holds because conn owns the
// session and is itself held by a shared_ptr, so it stays in place when the list grows.
void sessionFor(NetMidi2::Conn& conn, const Session::Config& templ,
                std::vector<std::pair<std::string, std::vector<uint8_t>>>& incoming) {
    Session::Config settings = templ;
    // An accepted connection keeps the template's pin, which fromStranger() sets to the one asked
    // of inviting devices.
    if (conn.client) settings.pin = conn.pin;
    if (!conn.protocol.empty()) settings.protocol = conn.protocol;
    const int fd = conn.socket;
    const uint32_t address = conn.address;
    const uint16_t port = conn.port;
    auto session = std::make_unique<Session>(
        conn.client, std::move(settings),
        [fd, address, port](const std::vector<uint8_t>& datagram) {
            sendDatagram(fd, address, port, datagram.data(), datagram.size());
        },
        [&incoming, &conn](const uint8_t* bytes, size_t length) {
            incoming.emplace_back(conn.endpoint, std::vector<uint8_t>(bytes, bytes + length));
        });
    // The previous session is destroyed on return, when the new one is already in place.
    std::swap(conn.session, session);
}

void NetMidi2::run() {
    pthread_setname_np(pthread_self(), "nm2 worker");
    std::vector<uint8_t> buffer(kReceiveBytes);
    std::vector<char> readable;
    while (!stopping.load()) {
        pass(buffer, readable);
        passes.fetch_add(1, std::memory_order_relaxed);
    }
}

// A connection without a session counts as not up.
size_t NetMidi2::acceptedNotUp() const {
    size_t count = 0;
    for (const auto& conn : conns)
        if (!conn->ended && !conn->client && !(conn->session && isUp(*conn->session))) ++count;
    return count;
}

// Replies from the host socket without any session, for senders that have none.
void NetMidi2::answer(const Command& command, uint32_t address, uint16_t port) {
    std::vector<uint8_t> datagram;
    begin(datagram);
    append(datagram, command);
    sendDatagram(static_cast<int>(socket->sock), address, port, datagram.data(), datagram.size());
}

// Handles a datagram that matches no accepted connection with a running session. An invitation
// creates a connection; anything else gets at most a reply that needs no session. Datagrams that
// do not parse are dropped without an answer.
void NetMidi2::fromStranger(const uint8_t* bytes, size_t length, uint32_t address, uint16_t port, uint64_t now) {
    if (length < 8) return;
    std::vector<Command> commands;
    if (!parse(bytes, length, commands)) return;
    const Command* invited = nullptr;
    bool anyInvitation = false;
    for (const auto& command : commands) {
        if (command.code != invitation) continue;
        anyInvitation = true;
        // An invitation without payload is accepted as well; the name is then empty and
        // uniqueEndpoint() falls back to the default one.
        if (!command.payload.empty()) invited = &command;
    }
    if (anyInvitation) {
        // Client connections that are up count towards the limit too. With maxSessions at 16, 14
        // connections up and 2 accepted ones still pending refuse the next invitation.
        size_t up = 0;
        for (const auto& conn : conns)
            if (!conn->ended && conn->session && isUp(*conn->session)) ++up;
        // Accepted connections whose session is not up count too, so that
        // invitations from many source ports cannot grow the list.
        if (!config.accept || up + acceptedNotUp() >= config.maxSessions) {
            answer(makeBye(kByeTooMany, ""), address, port);
            return;
        }
        std::string name;
        if (invited) {
            // The name's length in words comes from the sender, so it is limited to the payload
            // received: a stated 4 words with only 3 present reads 3.
            const size_t words = std::min<size_t>(invited->specific >> 8, invited->payload.size());
            name = wordsText(invited->payload.data(), words);
        }
        auto conn = make(false, address, port, name);
        if (!conn) return;
        Session::Config settings = config.session;
        settings.pin = config.pin;
        sessionFor(*conn, settings, incoming);
        // The new session gets the very datagram that created it, and so handles the invitation
        // itself.
        conn->session->receivePacket(bytes, length, now);
        return;
    }
    for (const auto& command : commands) {
        switch (command.code) {
        case ping:
            answer(makeSimple(pingReply, 0, std::vector<uint32_t>(command.payload)), address, port);
            break;
        case bye:
            answer(makeSimple(byeReply, 0, {}), address, port);
            break;
        case retransmitRequest:
        case umpData:
            answer(makeBye(kByeNoSession, ""), address, port);
            break;
        default:
            break;
        }
    }
}

// The main lock is held from taking the outbox until liveEndpoints is published, with sendLock
// nested inside for two short swaps. The callbacks run after both are released, so a slow receiver
// does not block the public operations.
void NetMidi2::pass(std::vector<uint8_t>& buffer, std::vector<char>& readable) {
    if (wakeQueue >= 0) {
        // Until the sessions' next timer when nothing is due sooner: MIDI to
        // send, a datagram and every public operation end the wait.
        uint64_t waitUs = kWaitUs;
        // A stepped test clock does not advance during a real wait, so only a real clock may
        // lengthen it. With idleUntil 250 ms ahead the wait is 250000 µs; with 1 ms it stays at
        // 2000.
        if (idleUntil != 0 && clock->real()) {
            const uint64_t now = nowMs();
            if (idleUntil > now) waitUs = std::max(waitUs, (idleUntil - now) * 1000);
        }
        readable.assign(1, 0);
        waitQueue(wakeQueue, wakeEvent, waitUs, readable);
    } else {
        // Without a queue the sockets are still non-blocking: pace the passes.
        std::this_thread::sleep_for(std::chrono::microseconds(kWaitUs));
    }
    std::vector<Report> reports;
    std::vector<Outgoing> delivered;
    {
        std::unique_lock hold(lock);
        // Read once the lock is held: an endedAt set by disconnect() can then not be later than
        // now, which would make the unsigned age below wrap round.
        const uint64_t now = nowMs();

        std::deque<Outgoing> taken;
        {
            std::lock_guard guard(sendLock);
            // Emptying the outbox also makes the next send() the first again, and so wakes the
            // worker.
            taken.swap(outbox);
        }
        for (const auto& [endpoint, bytes] : taken)
            for (const auto& conn : conns)
                if (!conn->ended && conn->session && conn->endpoint == endpoint)
                    conn->session->sendMidi(bytes.data(), bytes.size());

        // The host socket; at most kReadsPerSocket datagrams, the rest wait for the next pass.
        uint32_t from = 0;
        uint16_t fromPort = 0;
        for (size_t i = 0; socket && i < kReadsPerSocket; ++i) {
            const int32_t got = socket->receive(buffer.data(), buffer.size(), from, fromPort);
            if (got <= 0) break;
            const uint32_t address = htonl(from);
            Conn* known = nullptr;
            // A connection whose session has ended does not match, so a device that invites again
            // from the same address and port goes to fromStranger().
            for (const auto& conn : conns)
                if (!conn->client && !conn->ended && conn->address == address && conn->port == fromPort &&
                    conn->session && conn->session->state != Session::ended)
                    known = conn.get();
            if (known)
                known->session->receivePacket(buffer.data(), static_cast<size_t>(got), now);
            else
                fromStranger(buffer.data(), static_cast<size_t>(got), address, fromPort, now);
        }

        // Client sockets take only their device's datagrams.
        for (const auto& conn : conns) {
            // Connections marked as ended are still read, so that the answer to their goodbye
            // reaches the session.
            if (!conn->client || !conn->own) continue;
            for (size_t i = 0; i < kReadsPerSocket; ++i) {
                const int32_t got = conn->own->receive(buffer.data(), buffer.size(), from, fromPort);
                if (got <= 0) break;
                if (htonl(from) == conn->address && fromPort == conn->port && conn->session)
                    conn->session->receivePacket(buffer.data(), static_cast<size_t>(got), now);
            }
        }

        for (const auto& conn : conns) {
            if (conn->client && !conn->ended) {
                const bool first = !conn->session && now >= conn->nextTry;
                // Only a kept connection is invited again; one that is not kept gets a single
                // session.
                const bool again =
                    conn->session && conn->session->state == Session::ended && conn->keep && now >= conn->nextTry;
                if (first || again) {
                    if (again) ++conn->reconnects;
                    sessionFor(*conn, config.session, incoming);
                    conn->session->start(now);
                    // Counted from the start of the attempt: one begun at 10000 that fails at
                    // 10200 is repeated at 13000, while a session that ran longer than 3 s is
                    // invited again without further delay.
                    conn->nextTry = now + kRetryMs;
                }
            }
            if (conn->session) {
                conn->session->tick(now);
                const bool up = isUp(*conn->session);
                if (up != conn->up) {
                    conn->up = up;
                    if (up) conn->establishedAt = clock->wallMs();
                    reports.push_back(
                        {conn->endpoint, conn->session->peerName.empty() ? conn->name : conn->session->peerName, up});
                }
                if (conn->session->state == Session::ended) {
                    // Keeps the time at which the end was first seen; 0 means not ended. A new
                    // session on a kept connection clears it below.
                    if (conn->endedAt == 0) conn->endedAt = now;
                } else if (!conn->ended) {
                    conn->endedAt = 0;
                }
            }
        }

        for (const auto& conn : conns) {
            if (conn->endedAt == 0) continue;
            const uint64_t age = now - conn->endedAt;
            // Two kinds go: those ended by disconnect(), and accepted ones whose session ended by
            // itself. A client connection that nobody disconnected stays listed.
            const bool remove =
                (conn->ended && age > kDisconnectedMs) || (!conn->ended && !conn->client && age > kAcceptedEndedMs);
            if (!remove) continue;
            // An accepted connection that goes by itself is reported down once
            // more, so that the transport sees its endpoint gone for good.
            if (conn->up || !conn->ended) {
                conn->up = false;
                reports.push_back({conn->endpoint, conn->name, false});
            }
            conn->own.reset();
            conn->socket = -1;
            // peers() skips ended connections, so when the report is delivered
            // M2Transport::carries() no longer finds the endpoint.
            conn->ended = true;
            conn->session.reset();
        }
        // Erased after the loop, which would otherwise change the list it walks. A connection that
        // was disconnected before it had a session goes here at once.
        std::erase_if(conns, [](const std::shared_ptr<Conn>& conn) { return conn->ended && !conn->session; });

        // Finds the earliest moment at which the next pass has something to do. The conditions
        // below mirror the ones above for inviting and removing; a timer missing here could be
        // served up to 250 ms late.
        idleUntil = now + kLongestIdleMs;
        const auto by = [&](uint64_t at) { idleUntil = std::min(idleUntil, std::max(at, now)); };
        for (const auto& conn : conns) {
            if (conn->client && !conn->ended &&
                (!conn->session || (conn->session->state == Session::ended && conn->keep)))
                by(conn->nextTry);
            if (conn->session) by(conn->session->nextTickAt(now));
            // The age test is strict, hence the added 1: a connection disconnected at 5000 is
            // removed from 8001 on.
            if (conn->endedAt != 0 && (conn->ended || !conn->client))
                by(conn->endedAt + (conn->ended ? kDisconnectedMs : kAcceptedEndedMs) + 1);
        }

        std::set<std::string, std::less<>> live;
        for (const auto& conn : conns)
            if (!conn->ended && conn->session && isUp(*conn->session)) live.insert(conn->endpoint);
        delivered.swap(incoming);
        {
            std::lock_guard guard(sendLock);
            // Built beforehand, so that send() is held up only for the swap.
            liveEndpoints.swap(live);
        }
    }
    // Reports go before MIDI, so that the engine hears of a new endpoint before the first bytes
    // from it.
    for (const auto& report : reports)
        if (onEndpoint) onEndpoint(report.endpoint, report.name, report.up);
    for (const auto& [endpoint, bytes] : delivered)
        if (onMidi) onMidi(endpoint, bytes.data(), bytes.size());
}

} // namespace orvane::nm2
