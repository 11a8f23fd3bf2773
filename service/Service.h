#pragma once
// The engine front's one object: built by the program's start-up, filled in
// its fixed order, served by the API threads and the main loop, and stopped
// in the reverse order of dependence when "quit" comes. It owns every
// top-level object of the engine; the subsystems hold references to each
// other that the start-up hands out.
#include "engine/Engine.h"
#include "service/ApiServer.h"
#include "service/ApiSocket.h"
#include "service/History.h"
#include "service/Neighbours.h"
#include "service/Options.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {

class Service {
public:
    // A request still in a command this long after stopping began is left
    // behind (the process then ends without tearing down what it may use).
    static constexpr std::chrono::milliseconds kRequestDrain{2000};
    // The main loop's period.
    static constexpr std::chrono::milliseconds kPassPeriod{50};
    static constexpr size_t kLogHistory = 5000;
    static constexpr size_t kAlertHistory = 300;
    // Captured tap messages stop here; the tap file still gets every one.
    static constexpr size_t kTapCapture = 2'000'000;

    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Members in the order of dependence: what is declared later goes
    // first when the front is destroyed, so that every object goes after
    // those that refer to it (the engine last, the API threads first).
    std::wstring pipe = L"engine";
    std::string dataDir;
    EngineConfig config; // the front's copy of the engine's start settings
    Options options;
    bool test = false;
    std::string hello; // this engine's hello record for other Orvanes
    std::unique_ptr<Engine> engine;
    std::unique_ptr<front::Wan> wan;
    front::DeviceHost host;
    front::ProfileStore profiles;
    std::vector<std::string> profileErrors;
    std::unique_ptr<front::Wireless> wireless;
    std::unique_ptr<front::Spaces> spaces;
    front::Audio audio;
    uint64_t lastSpacesChanges = 0;
    uint64_t lastHostChanges = 0;

    std::atomic<bool> quit{false};
    const uint64_t startedAt; // wall-clock ms
    std::atomic<bool> dirty{false};

    // The engine's message log and alerts as the interface reads them.
    std::mutex historyMutex; // guards the two histories and logLost
    NumberedHistory<LogEntry> logHistory{kLogHistory};
    NumberedHistory<Alert> alertHistory{kAlertHistory};
    uint64_t logLost = 0; // entries the engine dropped before we took them

    // The traffic tap of test mode.
    std::mutex tapMutex; // guards tapOn, tapped and the tap file's writes
    bool tapOn = false;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> tapped;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> tapOut{nullptr, &std::fclose};

    std::recursive_mutex mutex; // the service lock
    front::Account account;

    api::SocketClaim claim;

    // The command dispatcher: one call per request, on any API thread.
    juce::var handle(const juce::var& request, juce::String& error);
    // True while service mode in a space refuses changes to routes, devices
    // and mappings; reason is then the space's text.
    bool blocked(std::string& reason);

    // Appends a line to "engine-log.txt" in the data folder.
    void logLine(const std::string& text);
    // Writes "engine.json"; clears the settings-changed flag even when the
    // write fails.
    void save();
    // Writes "spaces.json" and notes the change count it wrote.
    void saveSpaces();
    // A fresh profile store with the built-in definitions, then the data
    // folder's "profiles"; returns how many came from the folder.
    size_t loadProfiles();

    // Starts the API accept thread on the claimed socket.
    void listen();
    // The main loop until the quit flag, then the orderly stop. False when a
    // request was still running after the stop: the caller must then end
    // the process without destroying this object.
    bool run();
    // One pass of the main loop at monotonic time nowMs (without its sleep).
    void pass(uint64_t nowMs);
    // Takes the engine's waiting log entries and alerts into the histories.
    void takeReports();
    // The traffic tap: a message the engine routes to a peer's app-facing
    // port.
    void tap(int32_t peer, const uint8_t* bytes, size_t length);

    // Whether a pass at nowMs writes "engine.json": a change waiting and more
    // than 500 ms since the last save, or more than 10 s in any case.
    static bool saveDue(bool changed, uint64_t nowMs, uint64_t lastSaveMs);

private:
    juce::var stateJson();
    void stopAll(bool drained);

    uint64_t lastSaveMs = 0;

    // Last, so that it goes first: no connection thread outlives the
    // objects its requests use.
    std::unique_ptr<api::ApiServer> server;
};

// Monotonic milliseconds (they keep counting while the computer sleeps).
uint64_t monotonicMs();

} // namespace orvane
