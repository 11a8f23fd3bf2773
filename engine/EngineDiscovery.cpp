// The engine on DNS-SD: advertising its session as "_apple-midi._udp",
// browsing for the others, the list of sessions found, connecting to one by
// name, following this computer's address, and finding lost peers again.
//
// Advertising and browsing talk to the daemon and may block (a re-advertise
// waits up to 1.5 s): none of it happens with the engine lock held.
#include "engine/Engine.h"
#include "engine/Peer.h"

#include <netinet/in.h>

namespace orvane {

namespace {

constexpr uint64_t kBrowseRestartUs = 60'000'000;
constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 as it lies in a socket address
constexpr size_t kDnsLabelMax = 63;        // an instance name is one DNS label

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool inSubnet(uint32_t ip, uint32_t address, int32_t prefix) {
    if (prefix <= 0) return true;
    const int bits = prefix > 32 ? 32 : prefix;
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    return (ntohl(ip) & mask) == (ntohl(address) & mask);
}

// A longer name would be refused by the daemon: it is cut, never in the
// middle of a UTF-8 character.
std::string instanceName(const std::string& name) {
    if (name.size() <= kDnsLabelMax) return name;
    size_t end = kDnsLabelMax;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

} // namespace

void Engine::openDnsSd() {
    auto service = std::make_unique<Mdns>(L"_apple-midi._udp.local");
    if (settings.advertise) {
        primaryAddress = ::orvane::primaryAddress();
        std::string error;
        if (!service->advertise(instanceName(sessionName), sessionPort, primaryAddress, error)) mdnsError = error;
    }
    if (settings.browse) {
        std::string error;
        if (!service->browse(error) && mdnsError.empty()) mdnsError = error;
    }
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    browseStartedUs = nowUs();
    mdns = std::move(service);
}

// The object itself stays until the engine goes: a state view asking
// whether the engine advertises never meets a freed one.
void Engine::closeDnsSd() {
    if (!mdns) return;
    mdns->stopBrowse();
    mdns->withdraw();
}

bool Engine::advertising() const { return mdns && mdns->advertisedOk(); }

void Engine::rescan() {
    Mdns* service = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!settings.browse || !mdns) return;
        service = mdns.get();
        browseStartedUs = nowUs();
    }
    service->restartBrowse();
}

void Engine::takeServices(uint64_t now) {
    Mdns* service = nullptr;
    bool restart = false;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!mdns) return;
        service = mdns.get();
        restart = settings.browse && now - browseStartedUs > kBrowseRestartUs;
        if (restart) browseStartedUs = now;
    }
    if (restart) service->restartBrowse(); // what does not answer again drops out after 5 s
    auto snapshot = service->services();
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    foundServices = std::move(snapshot);
}

void Engine::followAddress() {
    Mdns* service = nullptr;
    uint32_t before = 0, now = 0;
    std::string name;
    uint16_t port = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!mdns || !settings.advertise || addresses.empty() || addresses.front().ip == primaryAddress) return;
        service = mdns.get();
        before = primaryAddress;
        now = primaryAddress = addresses.front().ip;
        name = instanceName(sessionName);
        port = sessionPort;
    }
    std::string error;
    const bool ok = service->advertise(name, port, now, error);
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        if (!ok) mdnsError = error;
    }
    if (before != 0) alert(0, "info", "This computer's address changed to " + ipText(now) + ": advertising again.");
}

std::string Engine::chooseAddress(const Mdns::Service& service, bool& self) {
    self = false;
    if (service.addresses.empty()) return {};
    // A loopback address is this computer's too: a daemon that sees only
    // loopback gives it for the sessions of this computer.
    bool own = false;
    for (uint32_t ip : service.addresses) {
        own = own || (ntohl(ip) >> 24) == 127;
        for (const auto& local : addresses) own = own || local.ip == ip;
    }
    if (own) {
        std::string advertised;
        if (mdns) advertised = mdns->advertisedName();
        self = service.port == sessionPort &&
               (sameText(service.name, sessionName) || (!advertised.empty() && sameText(service.name, advertised)));
        return ipText(kLoopback);
    }
    for (const auto& local : addresses)
        for (uint32_t ip : service.addresses)
            if (inSubnet(ip, local.ip, local.prefix)) return ipText(ip);
    return ipText(service.addresses.front());
}

std::vector<Discovered> Engine::discovered() {
    std::vector<Mdns::Service> services;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        services = foundServices;
    }
    std::vector<Discovered> list;
    list.reserve(services.size());
    // The address choice reads this computer's addresses: under the lock too.
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    for (const auto& service : services) {
        Discovered entry;
        entry.name = service.name;
        entry.host = service.host;
        entry.port = service.port;
        entry.lastSeenMs = service.lastSeenMs;
        for (uint32_t ip : service.addresses) entry.addresses.push_back(ipText(ip));
        entry.address = chooseAddress(service, entry.self);
        const uint32_t ip = parseIp(entry.address);
        for (const auto& peer : peerList)
            if (sameText(peer->name, entry.name) || (ip != 0 && ip == peer->ip && entry.port == peer->port))
                entry.peerId = peer->id;
        list.push_back(std::move(entry));
    }
    return list;
}

int Engine::connectDiscovered(const std::string& name, bool keep, std::string* error) {
    for (const auto& entry : discovered()) {
        if (entry.self || !sameText(entry.name, name) || entry.address.empty()) continue;
        return connect(entry.address, entry.port, entry.name, keep, error);
    }
    return 0;
}

// Lost outgoing peers whose session shows up under another address get it,
// and supervision calls them there at its next tick.
void Engine::discoveryLocked(uint64_t now) {
    (void)now;
    for (auto& peer : peerList) {
        if (!peer->initiator || peer->ip == kLoopback) continue;
        if (peer->session && !peer->finished()) continue;
        for (const auto& service : foundServices) {
            if (service.port == 0 || service.addresses.empty() || !sameText(service.name, peer->name)) continue;
            bool self = false;
            const uint32_t ip = parseIp(chooseAddress(service, self));
            if (self || ip == 0 || (ip == peer->ip && service.port == peer->port)) continue;
            peer->ip = ip;
            peer->port = service.port;
            peer->dataPort = static_cast<uint16_t>(service.port + 1);
            peer->host = ipText(ip);
            peer->retryAt = 0;
        }
    }
}

int32_t Engine::serviceGenerationLocked(const std::string& name) const {
    int32_t generation = 0;
    for (const auto& service : foundServices)
        if (sameText(service.name, name)) generation = service.generation;
    return generation;
}

bool Engine::serviceCameBackLocked(const Peer& peer) const {
    for (const auto& service : foundServices)
        if (sameText(service.name, peer.name) && service.generation != peer.mdnsGeneration) return true;
    return false;
}

} // namespace orvane
