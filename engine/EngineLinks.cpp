// Extra links and paths: socket pairs on this computer's further addresses,
// the path announcements (D) between Orvanes, the paths made from them, and
// what happens when this computer's addresses change.
#include "engine/Engine.h"
#include "engine/Extension.h"
#include "engine/Path.h"
#include "engine/Peer.h"
#include "host/LocalAddresses.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

namespace {

// Caps only what rebuildPathsLocked makes for one peer; paths added through addPath are not
// counted.
constexpr size_t kMaxAutomaticPaths = 2;
// Takes the place of a link index when a path uses the main sockets, so it must stay outside the
// valid positions in links.
constexpr int kMainSockets = -1;

bool loopback(uint32_t ip) { return (ntohl(ip) >> 24) == 127; }

// Links open with port 0, which lets the system choose; this reads the choice back, in host order.
// 0 means the socket could not be asked.
uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// Both descriptors end at -1, so a second call does nothing instead of closing a number the system
// has since given to something else.
void closeLink(Engine::Link& link) {
    if (link.controlSocket >= 0) ::close(link.controlSocket);
    if (link.dataSocket >= 0) ::close(link.dataSocket);
    link.controlSocket = link.dataSocket = -1;
}

} // namespace

bool inSubnet(uint32_t ip, uint32_t address, int32_t prefix) {
    if (prefix <= 0) return true;
    const int bits = prefix > 32 ? 32 : prefix;
    // Kept apart because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    return (ntohl(ip) & mask) == (ntohl(address) & mask);
}

// Brings links in line with the settings and this computer's present addresses: closes automatic
// links whose address went away, opens the missing ones, and rebuilds the peers' paths only if
// something changed. It edits links and peerList, so it needs engineLock held.
void Engine::openLinksLocked() {
    struct Wanted {
        uint32_t address;
        bool automatic;
    };
    std::vector<Wanted> wanted;
    // Configured addresses go in first. One that is also found automatically is then opened once,
    // as a configured link, because the second entry meets it already present.
    for (const auto& text : settings.linkAddresses)
        if (const uint32_t address = parseIp(text); address != 0) wanted.push_back({address, false});
    if (settings.autoLinks && settings.bind.empty()) {
        std::vector<uint32_t> own;
        for (const auto& local : addresses)
            if (!loopback(local.ip)) own.push_back(local.ip);
        if (own.size() >= 2)
            for (uint32_t address : own) wanted.push_back({address, true});
    }
    auto isWanted = [&](uint32_t address) {
        for (const auto& w : wanted)
            if (w.address == address) return true;
        return false;
    };

    bool changed = false;
    // The index moves on only when nothing was erased, since erase shifts the next link into place
    // i. Configured links are never closed here.
    for (size_t i = 0; i < links.size();) {
        if (links[i].automatic && !isWanted(links[i].address)) {
            closeLink(links[i]);
            links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
            continue;
        }
        ++i;
    }
    for (const auto& w : wanted) {
        bool present = false;
        for (const auto& link : links) present = present || link.address == w.address;
        if (present) continue;
        // A link that cannot be opened now is tried again at the next change.
        int error = 0;
        const std::string dotted = ipText(w.address);
        const int control = openUdp(dotted, 0, error);
        if (control < 0) continue;
        // A link needs both sockets. If this one fails, the control socket is closed again so that
        // its descriptor does not leak.
        const int data = openUdp(dotted, 0, error);
        if (data < 0) {
            ::close(control);
            continue;
        }
        Link link;
        link.address = w.address;
        // Only a fallback for an address that is not in the local list; the loop below puts in the
        // interface's real prefix when it finds one.
        link.prefix = loopback(w.address) ? 8 : 24;
        for (const auto& local : addresses)
            if (local.ip == w.address) {
                link.prefix = local.prefix;
                break;
            }
        link.controlSocket = control;
        link.dataSocket = data;
        link.controlPort = boundPort(control);
        link.dataPort = boundPort(data);
        link.automatic = w.automatic;
        links.push_back(link);
        changed = true;
    }
    if (!changed) return;
    ++socketChanges;
    wake(); // the network thread reads the new socket list
    for (auto& peer : peerList) {
        // Our paths name links by their place in the list, which just moved.
        if (peer->isOrvane || !peer->aliases.empty()) rebuildPathsLocked(*peer);
        // The peer still holds the ports announced before, while a newly opened link has ports
        // just chosen by the system.
        if (peer->isOrvane && peer->connected()) announcePathsLocked(*peer);
    }
}

// Sends the whole list, not a difference, because the receiver replaces what it had. Links beyond
// kMaxPathEntries are left out, and with no links an empty list still goes out.
void Engine::announcePathsLocked(Peer& peer) {
    std::vector<PathEntry> entries;
    for (const auto& link : links) {
        if (entries.size() == kMaxPathEntries) break;
        entries.push_back({link.address, link.controlPort, link.dataPort});
    }
    orvaneAll(peer, pathsPacket(sessionToken, entries));
}

void Engine::onPathsAnnounced(Peer& peer, const uint8_t* bytes, size_t length) {
    std::vector<PathEntry> entries;
    if (!parsePaths(bytes, length, entries)) return; // malformed: ignored whole
    // Cleared only after the packet has parsed, so a malformed one leaves the earlier aliases and
    // paths in use. Entries with a zero address or port are skipped one by one.
    peer.aliases.clear();
    for (const auto& entry : entries)
        if (entry.ip != 0 && entry.port != 0 && entry.dataPort != 0)
            peer.aliases.push_back({entry.ip, entry.port, entry.dataPort});
    rebuildPathsLocked(peer);
}

// The automatic paths from the peer's aliases: over the first unused link
// whose network holds the alias, else over the main sockets; then over every
// link still unused whose network holds the peer's main address. At most two.
void Engine::rebuildPathsLocked(Peer& peer) {
    // Paths made below are marked dualOnly and are replaced; addPath does not mark its own, so
    // they stay. A rebuilt path gets a new id, and an id kept from before no longer finds it.
    std::erase_if(peer.extras, [](const Peer::Extra& extra) { return extra.dualOnly; });
    size_t automatic = 0;
    std::vector<int> used;
    auto isUsed = [&](int k) { return std::find(used.begin(), used.end(), k) != used.end(); };
    // Does nothing once the cap is reached. Marking k as used keeps a link from carrying two
    // automatic paths; the main sockets have no such limit, as isUsed is asked only about links.
    auto make = [&](int k, uint32_t ip, uint16_t port, uint16_t dataPort) {
        if (automatic >= kMaxAutomaticPaths) return;
        Peer::Extra extra;
        extra.id = peer.nextExtraId++;
        extra.dualOnly = true;
        extra.path = makeUdpPath(
            [this](int link, int channel, uint32_t to, uint16_t toPort, std::vector<uint8_t> datagram) {
                sendLink(link, channel, to, toPort, datagram);
            },
            k, ip, port, dataPort, k == kMainSockets ? std::string() : ipText(links[static_cast<size_t>(k)].address));
        peer.extras.push_back(std::move(extra));
        ++automatic;
        used.push_back(k);
    };
    for (const auto& alias : peer.aliases) {
        int over = kMainSockets;
        for (size_t k = 0; k < links.size() && over == kMainSockets; ++k)
            if (!isUsed(static_cast<int>(k)) && inSubnet(alias.ip, links[k].address, links[k].prefix))
                over = static_cast<int>(k);
        // Over the main sockets, an alias equal to the peer's main address would only repeat the
        // direct path. Over a separate link it is a second way and is kept.
        if (over != kMainSockets || alias.ip != peer.ip) make(over, alias.ip, alias.port, alias.dataPort);
    }
    for (size_t k = 0; k < links.size(); ++k)
        if (!isUsed(static_cast<int>(k)) && inSubnet(peer.ip, links[k].address, links[k].prefix))
            make(static_cast<int>(k), peer.ip, peer.port, peer.dataPort);
}

// Stores the choice and announces the links again; it does not rebuild this side's paths.
void Engine::setDualPath(int peerId, bool on) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    if (!peer) return;
    peer->dualPath = on;
    if (peer->isOrvane && peer->connected()) announcePathsLocked(*peer);
}

// Takes ownership of the path. The returned id is what fromPath and removePath look for; 0 means
// an unknown peer or a null path.
int Engine::addPath(int peerId, std::unique_ptr<Path> path) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(peerId);
    if (!peer || !path) return 0;
    Peer::Extra extra;
    extra.id = peer->nextExtraId++;
    extra.path = std::move(path);
    peer->extras.push_back(std::move(extra));
    return peer->extras.back().id;
}

void Engine::removePath(int peerId, int pathId) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (auto peer = byId(peerId))
        std::erase_if(peer->extras, [&](const Peer::Extra& extra) { return extra.id == pathId; });
}

// Passes a datagram from an extra path to the same handlers as the main sockets, under the peer's
// main address, so they see a sender they know. The arrival is credited to the path with this id.
void Engine::fromPath(int peerId, int pathId, bool data, const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return;
    uint32_t ip = 0;
    uint16_t port = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        auto peer = byId(peerId);
        if (!peer) return;
        const uint64_t now = nowUs();
        for (auto& extra : peer->extras) {
            if (extra.id != pathId) continue;
            extra.path->heardAt = now;
            ++extra.path->packetsIn;
        }
        // Copied while the lock is held, because the peer may change or be removed once it is
        // released.
        ip = peer->ip;
        port = data ? peer->dataPort : peer->port;
    }
    // Handled as from the main address, without the lock: the data side
    // calls the audio handler unlocked.
    if (data)
        onData(bytes, length, ip, port);
    else
        onControl(bytes, length, ip, port);
}

bool Engine::setLinkDown(const std::string& address, bool down) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const uint32_t parsed = parseIp(address);
    // The primary address as the engine last read it (the primary interface's come first).
    const uint32_t primary = addresses.empty() ? ::orvane::primaryAddress() : addresses.front().ip;
    // With a bind address the text itself is compared, so it must be spelled as in the settings.
    // Otherwise the parsed number decides, and text that parses to 0 never means the main link.
    const bool main = settings.bind.empty() ? parsed != 0 && parsed == primary : address == settings.bind;
    if (main) {
        mainLinkDown = down;
        return true;
    }
    for (auto& link : links) {
        if (parsed == 0 || link.address != parsed) continue;
        link.down = down;
        return true;
    }
    return false;
}

// Opens both new sockets before closing the old ones, so a failure leaves the engine on the
// sockets it had.
bool Engine::rebindForTest(const std::string& bind, std::string& error) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    const uint16_t port = sessionPort;
    int code = 0;
    const int control = openUdp(bind, port, code);
    if (control < 0) {
        error = "control socket: " + std::to_string(code);
        return false;
    }
    const int data = openUdp(bind, static_cast<uint16_t>(port + 1), code);
    if (data < 0) {
        ::close(control);
        error = "data socket: " + std::to_string(code);
        return false;
    }
    if (controlSocket >= 0) ::close(controlSocket);
    if (dataSocket >= 0) ::close(dataSocket);
    controlSocket = control;
    dataSocket = data;
    settings.bind = bind;
    ++socketChanges;
    // Set before wakeAux, so the aux thread finds it on waking; wake is for the network thread,
    // which has to pick up the new sockets.
    networkChanged = true;
    wake();
    wakeAux();
    return true;
}

uint64_t Engine::networkChanges() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return addressChanges;
}

} // namespace orvane
