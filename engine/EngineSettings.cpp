// Per-peer settings, set by the engine front from its API and from the known
// peers of its settings file. Each finds the peer under the engine lock,
// clamps the value and stores it; sending, receiving and supervision read it
// at the next message or tick.
#include "engine/Engine.h"
#include "engine/Peer.h"

#include <algorithm>

namespace orvane {

namespace {
constexpr int kJitterMaxMs = 200;
constexpr int kDeadAfterMinMs = 1500;
constexpr int kDeadAfterMaxMs = 120000;
constexpr int kHoldMaxS = 604800; // a week
constexpr int kCopyGapMaxMs = 100;
} // namespace

void Engine::setJitter(int id, int ms, bool all) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer) return;
    peer->jitterMs = std::clamp(ms, 0, kJitterMaxMs);
    peer->jitterAll = all;
}

void Engine::setClockRegen(int id, bool on) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer) return;
    peer->clockRegen = on;
    peer->clock.reset(); // either way the follower starts from nothing
}

void Engine::setTimeouts(int id, int deadAfterMs, int holdS) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer) return;
    if (deadAfterMs > 0) peer->deadAfterMs = std::clamp(deadAfterMs, kDeadAfterMinMs, kDeadAfterMaxMs);
    if (holdS >= 0) peer->holdS = std::min(holdS, kHoldMaxS);
    wakeIfIdle();
}

void Engine::setKeep(int id, bool keep) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer) return;
    peer->keep = keep;
    if (keep) peer->heldClosed = false;
    wakeIfIdle();
}

bool Engine::setFilters(int id, const Filters& filters, std::string*) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (auto peer = byId(id)) peer->filters = filters;
    return true;
}

void Engine::setRedundancy(int id, int copies, int gapMs) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    auto peer = byId(id);
    if (!peer) return;
    peer->redundancy = std::clamp(copies, 1, 3);
    if (gapMs > 0) peer->copyGapUs = static_cast<uint64_t>(std::min(gapMs, kCopyGapMaxMs)) * 1000;
}

void Engine::setReliablePcSysex(int id, bool on) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (auto peer = byId(id)) peer->reliablePcSysex = on;
}

EngineConfig Engine::config() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return settings;
}

void Engine::setAutoReconnect(bool on) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    settings.autoReconnect = on;
    wakeIfIdle();
}

} // namespace orvane
