// Sleep and wake: telling the other Orvanes before this computer sleeps,
// checking every connection after it woke (or after the engine was held up),
// the address change, and the test hooks that suspend, resume or crash the
// engine.
#include "engine/Engine.h"
#include "engine/EngineParts.h"
#include "engine/Extension.h"
#include "engine/Peer.h"

#include <unistd.h>

namespace orvane {

namespace {
constexpr unsigned long kWillSleep = 4;
constexpr unsigned long kPoweredOn = 18;
} // namespace

void Engine::wakeLocked(uint64_t now) {
    ++wakes;
    alert(0, "info", "The computer woke up (or the engine was paused): checking every connection.");
    for (size_t i = 0; i < peerList.size(); ++i) {
        auto peer = peerList[i];
        if (peer->connected()) {
            // Time stood still for the sessions too: nobody is late yet.
            peer->heardAt = now;
            peer->session->lastHeard = now;
            peer->session->lastSyncAnswer = now;
            peer->session->syncNow(now);
            flushSession(*peer);
            if (peer->isOrvane) {
                orvaneAll(*peer, orvanePacket('U', sessionToken));
                orvaneAll(*peer, orvanePacket('K', sessionToken));
            }
        } else if (peer->awaitsReconnect()) {
            peer->retryAt = now;
            peer->tries = 0;
        }
    }
    // The aux thread restarts the browse: it talks to the daemon, which the
    // network thread must never wait for.
    if (mdns && settings.browse) browseRestartDue = true;
}

void Engine::sleepNoticeLocked() {
    const auto notice = orvanePacket('Z', sessionToken);
    for (size_t i = 0; i < peerList.size(); ++i) {
        auto peer = peerList[i];
        if (peer->isOrvane && peer->connected()) orvaneAll(*peer, notice);
    }
}

void Engine::onPowerEvent(unsigned long code) {
    if (code == kWillSleep) {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        sleepNoticeLocked(); // the engine runs on until the computer really sleeps
        wakeIfIdle();
    } else if (code == kPoweredOn) {
        wokeUp = true;
        wake();
    }
}

void Engine::suspend(bool notify) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    if (notify) sleepNoticeLocked();
    suspended = true;
}

void Engine::resume() {
    suspended = false;
    wokeUp = true;
    wake();
}

void Engine::crashForTest() {
    stopRequested = true;
    wake();
    wakeAux();
    if (parts->networkThread.joinable()) parts->networkThread.join();
    if (parts->auxThread.joinable()) parts->auxThread.join();
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    crashed = true;
    for (int* fd : {&controlSocket, &dataSocket}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    for (auto& link : links) {
        if (link.controlSocket >= 0) ::close(link.controlSocket);
        if (link.dataSocket >= 0) ::close(link.dataSocket);
    }
    links.clear();
    parts->laneStore.close(); // what was written stays, unacknowledged messages included
}

void Engine::addressChangedLocked(uint64_t now) {
    ++addressChanges;
    openLinksLocked();
    for (size_t i = 0; i < peerList.size(); ++i) {
        auto peer = peerList[i];
        if (!peer->isOrvane || !peer->connected()) continue;
        peer->movedLeft = 3; // one with each of the next three keepalives
        peer->nextKeepaliveAt = now;
        peer->session->syncNow(now);
        flushSession(*peer);
    }
    wakeIfIdle(); // the moved announcements go with the next keepalives, now
    alert(0, "info", "This computer's network changed: telling the other Orvanes where it is now.");
}

uint64_t Engine::wakeCount() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return wakes;
}

} // namespace orvane
