#pragma once
// The engine's own operations for tests, benchmarks and fuzz targets that
// drive it from inside: its lock, its peers, a tick at a given time, and the
// steps that the network and aux threads take.
#include "engine/Engine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

class EngineAccess {
public:
    explicit EngineAccess(Engine& engine) : e(engine) {}

    std::recursive_mutex& lock() { return e.lock(); }
    // A session token of the caller's choosing, set before any peer is made,
    // so that datagrams naming this engine mean the same in every run.
    void setToken(uint32_t token) { e.sessionToken = token; }
    uint64_t networkPasses() const { return e.passCount; }

    // With the engine lock held:
    std::shared_ptr<Engine::Peer> newPeer(bool initiator) { return e.newPeer(initiator); }
    std::shared_ptr<Engine::Peer> byId(int id) { return e.byId(id); }
    void forgetLocked(const std::shared_ptr<Engine::Peer>& peer) { e.forgetLocked(peer); }
    void tickLocked(uint64_t now) { e.tickLocked(now); }
    uint64_t idleUntilLocked(uint64_t now) const { return e.idleUntilLocked(now); }
    void onRtp(Engine::Peer& peer, const uint8_t* bytes, size_t length) { e.onRtp(peer, bytes, length); }
    void sendTo(int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes) {
        e.sendTo(channel, ip, port, bytes);
    }
    void sendLink(int link, int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes) {
        e.sendLink(link, channel, ip, port, bytes);
    }
    int sessionPath(const Engine::Peer& peer, uint64_t now) const { return e.sessionPath(peer, now); }
    void sendOrvaneRequest(Engine::Peer& peer, char kind, const std::vector<uint8_t>& payload,
                           const std::string& key = {}, bool on = false) {
        e.sendOrvaneRequest(peer, kind, payload, key, on);
    }
    void openLinksLocked() { e.openLinksLocked(); }
    void onPathsAnnounced(Engine::Peer& peer, const uint8_t* bytes, size_t length) {
        e.onPathsAnnounced(peer, bytes, length);
    }
    void wakeLocked(uint64_t now) { e.wakeLocked(now); }
    void discoveryLocked(uint64_t now) { e.discoveryLocked(now); }
    void addressChangedLocked(uint64_t now) { e.addressChangedLocked(now); }
    std::string chooseAddress(const MdnsService& service, bool& self) { return e.chooseAddress(service, self); }

private:
    Engine& e;
};

inline EngineAccess internals(Engine& engine) { return EngineAccess(engine); }

} // namespace orvane::test
