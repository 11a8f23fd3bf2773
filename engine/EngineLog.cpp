// Alerts for the user and the MIDI message log, and the callbacks the engine
// front and the tests install.
#include "engine/Engine.h"
#include "engine/Peer.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {
constexpr size_t kAlertsKept = 500;
constexpr size_t kLogKept = 20000;

// The engine whose network thread this is, while it works through a batch.
thread_local const Engine* logStagingEngine = nullptr;

// One entry, filled where it is kept.
void fill(LogEntry& entry, uint64_t t, uint64_t us, int peer, bool out, uint8_t kind, const uint8_t* bytes,
          size_t length, int16_t device) {
    entry.t = t;
    entry.us = us;
    entry.peer = peer;
    entry.out = out ? 1 : 0;
    entry.kind = kind;
    entry.device = device;
    // Keeps the full length although only what fits the entry's buffer is copied, so a size above
    // the buffer's tells a reader that the message was cut.
    entry.size = static_cast<uint32_t>(length);
    if (bytes != nullptr) std::memcpy(entry.bytes.data(), bytes, std::min(length, entry.bytes.size()));
}
} // namespace

// When the queue is over its limit the oldest alert goes, whereas the log refuses the newest entry
// and counts it. The queue has its own mutex, so callers may hold engineLock or not.
void Engine::alert(int peer, const char* level, const std::string& text) {
    Alert entry{wallNowMs(), peer, level, text};
    std::lock_guard<std::mutex> hold(logMutex);
    if (alertQueue.size() > kAlertsKept) alertQueue.erase(alertQueue.begin());
    alertQueue.push_back(std::move(entry));
}

std::vector<Alert> Engine::takeAlerts() {
    std::vector<Alert> out;
    std::lock_guard<std::mutex> hold(logMutex);
    out.swap(alertQueue);
    return out;
}

void Engine::log(int peer, bool out, uint8_t kind, const uint8_t* bytes, size_t length, int16_t device) {
    const uint64_t t = wallNowMs(), us = nowUs();
    // True only on the thread that called stageLog(true) for this engine, which is why logStaged
    // can be filled without logMutex.
    if (logStagingEngine == this) { // no copy and no lock
        fill(logStaged.emplace_back(), t, us, peer, out, kind, bytes, length, device);
        return;
    }
    queueLog(t, us, peer, out, kind, bytes, length, device);
}

// The entry is filled before the lock is taken, so the lock covers just the append. With kLogKept
// entries waiting, a new one only raises logDropped.
void Engine::queueLog(uint64_t t, uint64_t us, int peer, bool out, uint8_t kind, const uint8_t* bytes, size_t length,
                      int16_t device) {
    LogEntry entry;
    fill(entry, t, us, peer, out, kind, bytes, length, device);
    std::lock_guard<std::mutex> hold(logMutex);
    if (logQueue.size() < kLogKept)
        logQueue.push_back(entry);
    else
        ++logDropped;
}

// On opens a batch for the calling thread; off moves the batch to logQueue under a single lock.
// Both calls must come from the same thread, as the marker is thread_local. With 19990 entries
// queued and 30 staged, 10 are kept and 20 counted as dropped.
void Engine::stageLog(bool on) {
    logStagingEngine = on ? this : nullptr;
    if (on || logStaged.empty()) return;
    std::lock_guard<std::mutex> hold(logMutex);
    for (const LogEntry& entry : logStaged) {
        if (logQueue.size() < kLogKept)
            logQueue.push_back(entry);
        else
            ++logDropped;
    }
    logStaged.clear(); // keeps its storage for the next batch
}

// Entries and drop count leave under one lock, so the count covers the time since the previous
// call. Whatever the caller's vector held is discarded.
void Engine::takeLog(std::vector<LogEntry>& entries, uint64_t& dropped) {
    std::lock_guard<std::mutex> hold(logMutex);
    entries.swap(logQueue);
    logQueue.clear(); // the caller's old storage serves the next batch
    dropped = logDropped;
    logDropped = 0;
}

void Engine::raiseLaneNotices(int peer, std::vector<LaneNotice>& notices) {
    for (const auto& notice : notices) alert(peer, notice.level.c_str(), notice.text);
    // Emptied so that the next call does not raise the same notices again.
    notices.clear();
}

void Engine::setTap(Tap callback) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    tap = std::move(callback);
}

void Engine::setLaneControl(LaneControl callback) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    laneControl = std::move(callback);
}

void Engine::setAudioHandler(AudioHandler handler) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    audioHandler = std::move(handler);
}

void Engine::setDevices(DeviceSend send, DeviceList list) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    deviceSend = std::move(send);
    deviceList = std::move(list);
}

void Engine::setTestLoss(double share) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    // A share, not a percentage: 0.25 stays as it is, while 25 becomes 1.0.
    settings.testLoss = std::clamp(share, 0.0, 1.0);
}

void Engine::setTestDelay(uint64_t delayMs, uint64_t jitterMs) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    testDelayUs = delayMs * 1000;
    testJitterUs = jitterMs * 1000;
}

void Engine::setMainLinkDown(bool down) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    mainLinkDown = down;
}

} // namespace orvane
