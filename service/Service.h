#pragma once
// The engine front's one object: built by the program's start-up, filled in
// its fixed order, served by the API threads and the main loop, and stopped
// in the reverse order of dependence when "quit" comes. It owns every
// top-level object of the engine; the subsystems hold references to each
// other that the start-up hands out.
#include "service/ApiServer.h"
#include "service/ApiSocket.h"
#include "service/Neighbours.h"
#include "service/Options.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Start settings, filled by the start-up.
    std::wstring pipe = L"engine";
    std::string dataDir;
    Options options;
    bool test = false;
    std::string sessionName;
    std::string hello; // this engine's hello record for other Orvanes

    front::DeviceHost host;
    front::ProfileStore profiles;
    std::vector<std::string> profileErrors;
    std::unique_ptr<front::Wireless> wireless;
    std::unique_ptr<front::Spaces> spaces;
    front::Audio audio;
    std::unique_ptr<front::Wan> wan;
    uint64_t lastSpacesChanges = 0;
    uint64_t lastHostChanges = 0;

    std::atomic<bool> quit{false};
    const uint64_t startedAt; // wall-clock ms
    std::atomic<bool> dirty{false};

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
// Wall-clock milliseconds since 1970.
uint64_t wallMs();

} // namespace orvane
