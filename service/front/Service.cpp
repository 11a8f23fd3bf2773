#include "service/front/Service.h"

#include "engine/Stall.h"
#include "host/WholeFile.h"
#include "midi/Utf8.h"
#include "service/front/EngineLog.h"

#include <ctime>
#include <pthread.h>
#include <thread>

namespace orvane {

namespace {

// The pause between seeing "quit" and stopping anything: the quit reply and
// the last replies of other clients go out meanwhile.
constexpr std::chrono::milliseconds kStopPause{200};
// Longest quiet time before the settings are written anyway, and the least
// time between two writes when they change.
constexpr uint64_t kSaveAnywayMs = 10000;
constexpr uint64_t kSaveChangedMs = 500;
constexpr uint64_t kPeerLookMs = 1000;
constexpr uint64_t kRelayCheckMs = 60000;
// How often the hosts of saved connections not made yet are looked up.
constexpr uint64_t kDialWaitingMs = 5000;
// A relay ticket that runs out sooner than this is renewed.
constexpr int64_t kTicketMarginS = 3600;
// Least time between two tries of a "spaces.json" that failed to be written.
constexpr uint64_t kSpacesRetryMs = 1000;

} // namespace

uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

Service::Service() : startedAt(Engine::wallMs()) {}

Service::~Service() {
    // A worker still running (when the main loop never ran) ends at the flag.
    quit = true;
    account.halt();
    joinUpdater();
    joinWorkers();
}

void Service::logLine(const std::string& text) { appendLogLine(dataDir + "/engine-log.txt", text); }

void Service::makeSpaces() {
    spaces = std::make_unique<Spaces>(*engine, &host);
    const std::string file = dataDir + "/spaces.json";
    std::string text;
    const FileRead read = readWhole(file, text);
    if (read == FileRead::missing || (read == FileRead::read && spaces->load(text))) return;
    // The next save would put empty spaces over whatever the user made: the
    // file goes aside first, and the user hears of it.
    const std::string aside = keepAside(file);
    if (aside.empty()) {
        keepSpacesFile = true;
        frontAlert("problem", "\"spaces.json\" could not be read and could not be moved aside, so the spaces are "
                              "not saved until it is moved or mended.");
        return;
    }
    frontAlert("problem", "\"spaces.json\" could not be read; it was kept as \"" + aside.substr(aside.rfind('/') + 1) +
                              "\" and the spaces started empty.");
}

void Service::saveSpaces() {
    if (!spaces || keepSpacesFile) return;
    lastSpacesChanges = spaces->changeCount();
    if (writeWhole(dataDir + "/spaces.json", cleanUtf8(spaces->save()))) {
        spacesWriteFailing = false;
        return;
    }
    if (spacesWriteFailing) return;
    spacesWriteFailing = true;
    frontAlert("warning", "\"spaces.json\" could not be written in the data folder; the spaces are kept here and "
                          "saved as soon as it can be written again.");
}

size_t Service::loadProfiles() {
    // Built and tried outside the lock: a "profiles" request meanwhile gets the old store.
    ProfileStore fresh;
    std::vector<std::string> errors;
    const int loaded = fresh.loadFolder(profileDir(), errors);
    std::lock_guard hold(profilesMutex);
    profiles = std::move(fresh);
    profileErrors = std::move(errors);
    return static_cast<size_t>(loaded);
}

bool Service::saveDue(bool changed, uint64_t nowMs, uint64_t lastSaveMs) {
    const uint64_t since = nowMs - lastSaveMs;
    return (changed && since > kSaveChangedMs) || since > kSaveAnywayMs;
}

void Service::takeReports() {
    if (!engine) return;
    // Taken outside the history lock: the engine's own lock is never held
    // together with ours.
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    engine->takeLog(log, dropped);
    std::vector<Alert> alerts = engine->takeAlerts();
    std::lock_guard lock(historyMutex);
    logLost += dropped;
    for (auto& entry : log) logHistory.add(entry);
    for (auto& alert : alerts) alertHistory.add(std::move(alert));
}

void Service::tap(int32_t peer, const uint8_t* bytes, size_t length) {
    std::lock_guard lock(tapMutex);
    if (tapOn && tapped.size() < kTapCapture) tapped.emplace_back(peer, std::vector<uint8_t>(bytes, bytes + length));
    if (!tapOut) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(length * 2 + 1);
    for (size_t i = 0; i < length; ++i) {
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 0x0F];
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), tapOut.get());
    std::fflush(tapOut.get());
}

Service::RelayStep Service::relayStep(bool relaySignedIn, bool heldBefore, bool holdsNow, uint64_t ticketExpires,
                                      int64_t nowS) {
    if (relaySignedIn) {
        if (heldBefore && !holdsNow) return RelayStep::signOut;
        if (holdsNow && static_cast<int64_t>(std::min<uint64_t>(ticketExpires, INT64_MAX)) < nowS + kTicketMarginS)
            return RelayStep::signIn;
        return RelayStep::nothing;
    }
    return holdsNow ? RelayStep::signIn : RelayStep::nothing;
}

void Service::keepRelayInStep() {
    Wan* links = wan.get();
    if (links == nullptr) return;
    const WanStatus status = links->status();
    const bool holds = account.holdsSession();
    switch (relayStep(status.signedIn, relayHeld, holds, status.ticketExpires,
                      static_cast<int64_t>(Engine::wallMs() / 1000))) {
    case RelayStep::signOut:
        links->signOut();
        break;
    case RelayStep::signIn: {
        // Failures are not reported: the next run tries again.
        std::string token, error;
        if (account.ensureAccess(token, error)) links->signIn(token, error);
        break;
    }
    case RelayStep::nothing:
        break;
    }
    relayHeld = holds;
}

void Service::pass(uint64_t nowMs) {
    takeReports();
    // The relay step makes web requests that can take many seconds: it runs
    // on a worker of its own, one at a time, so that this loop goes on.
    if (wan && !relayBusy.load() && (!relayChecked || nowMs - lastRelayMs > kRelayCheckMs)) {
        relayChecked = true;
        lastRelayMs = nowMs;
        if (relayThread.joinable()) relayThread.join();
        relayBusy = true;
        relayThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "relay-sign-in");
            keepRelayInStep();
            relayBusy = false;
        });
    }
    // Look-ups may take seconds too: on a worker of their own.
    if (!dialBusy.load() && nowMs - lastDialMs >= kDialWaitingMs) {
        lastDialMs = nowMs;
        if (dialDue()) {
            if (dialThread.joinable()) dialThread.join();
            dialBusy = true;
            dialThread = std::thread([this] {
                pthread_setname_np(pthread_self(), "saved-dial");
                dialWaiting();
                dialBusy = false;
            });
        }
    }
    if (engine && (!peersLooked || nowMs - lastPeerLookMs > kPeerLookMs)) {
        peersLooked = true;
        lastPeerLookMs = nowMs;
        const auto peers = engine->peers();
        sound.sendRule(peers);
        noteBridgePeers(peers);
    }
    const uint64_t hostChanges = host.changes.load();
    if (hostChanges != lastHostChanges) {
        lastHostChanges = hostChanges;
        dirty = true;
    }
    if (saveDue(dirty.load(), nowMs, lastSaveMs)) {
        save();
        lastSaveMs = nowMs;
    }
    if (spaces && (spacesWriteFailing ? nowMs >= spacesRetryMs : spaces->changeCount() != lastSpacesChanges)) {
        saveSpaces();
        if (spacesWriteFailing) spacesRetryMs = nowMs + kSpacesRetryMs;
    }
}

void Service::noteBridgePeers(const std::vector<PeerInfo>& peers) {
    if (!wan) return;
    for (const auto& peer : peers) {
        if (peer.state != "connected" || peer.address != wanSettings.engineHost || !wan->isBridgePort(peer.port) ||
            !bridgePeers.insert(peer.id).second)
            continue;
        // A link over the internet loses more than the local network: send each packet three times.
        if (peer.redundancy == 1) engine->setRedundancy(peer.id, 3, 20);
    }
}

bool Service::dialDue() {
    {
        std::lock_guard hold(mutex);
        for (const KeptKnown& kept : keptKnown)
            if (kept.dial) return true;
    }
    if (!wireless) return false;
    std::lock_guard hold(wireless->lock);
    return !wireless->waitingHostsLocked().empty();
}

bool Service::run() {
    // The start has just looked every saved host up.
    lastSaveMs = lastDialMs = monotonicMs();
    while (!quit.load()) {
        std::this_thread::sleep_for(kPassPeriod);
        pass(monotonicMs());
    }
    // Also when a signal or a worker set the flag.
    if (server) server->stopListening();
    std::this_thread::sleep_for(kStopPause);
    const bool drained = !server || server->drain(kRequestDrain);
    stopAll(drained);
    const bool ended = !server || server->finish(kRequestDrain);
    return drained && ended;
}

void Service::joinWorkers() {
    if (relayThread.joinable()) relayThread.join();
    if (dialThread.joinable()) dialThread.join();
    std::lock_guard lock(workersMutex);
    if (restartThread.joinable()) restartThread.join();
    if (burstThread.joinable()) burstThread.join(); // it ends at the quit flag
}

void Service::stopAll(bool drained) {
    stall::stop();
    // A request to the account service in progress ends now.
    account.halt();
    joinUpdater(); // it has seen the quit flag
    joinWorkers();
    if (spaces) spaces->stop();
    saveSpaces();
    save();
    // A command still running might be inside the wireless front.
    if (drained) wireless.reset();
    if (wan) wan->stop();
    account.stop();
    host.stop();
    audio.configure({}, {}, false);
    sound.joinPump(); // it has seen the quit flag
    if (engine) engine->stop();
    if (server) server->joinAcceptor();
}

} // namespace orvane
