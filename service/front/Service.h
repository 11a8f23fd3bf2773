#pragma once
// The engine front's one object: built by the program's start-up, filled in
// its fixed order, served by the API threads and the main loop, and stopped
// in the reverse order of dependence when "quit" comes. It owns every
// top-level object of the engine; the subsystems hold references to each
// other that the start-up hands out.
#include "engine/Engine.h"
#include "host/Ndi.h"
#include "mixer/DeviceHost.h"
#include "mixer/ProfileStore.h"
#include "service/account/Account.h"
#include "service/account/Neighbours.h"
#include "service/api/ApiServer.h"
#include "service/api/ApiSocket.h"
#include "service/front/History.h"
#include "service/front/Options.h"
#include "service/records/RouteRecords.h"
#include "service/sound/SoundService.h"
#include "service/update/UpdateList.h"
#include "sound/Audio.h"
#include "spaces/Spaces.h"
#include "transports/Wireless.h"
#include "wan/Wan.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
    // The socket's claim goes after all of them: an engine started while
    // this one stops waits for its lock, and then finds the rest gone.
    api::SocketClaim claim;
    std::wstring pipe = L"engine";
    std::string dataDir;
    EngineConfig config; // the front's copy of the engine's start settings
    Options options;
    bool test = false;
    std::string hello; // this engine's hello record for other Orvanes
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Wan> wan;              // empty when the internet links did not start
    std::atomic<Wan*> wanRunning{nullptr}; // the links once started, for threads that run before them
    DeviceHost host;
    // The store and the error lines of its folder, replaced whole by a
    // reload while API threads may read them: both under `profilesMutex`.
    std::mutex profilesMutex;
    ProfileStore profiles;
    std::vector<std::string> profileErrors;
    std::unique_ptr<wireless::Wireless> wireless;
    std::unique_ptr<Spaces> spaces;
    // Sound to and from other Orvanes; the sound engine calls into it, so it
    // goes after the sound engine.
    EngineSoundPeers soundPeers{engine, wanRunning};
    SoundService sound{soundPeers};
    Audio audio;
    // The sound input from NDI in place of a device, and the NDI output of
    // the sound input (after the sound engine: the receiver feeds it).
    std::mutex ndiInputMutex; // guards ndiSource and ndiReceiver
    std::string ndiSource;    // "ndi:" and the source's name; empty: a device
    std::unique_ptr<Ndi::Receiver> ndiReceiver;
    std::mutex ndiSendMutex; // guards ndiSend, ndiName and ndiSender
    bool ndiSend = false;
    std::string ndiName = "Orvane";
    std::unique_ptr<Ndi::Sender> ndiSender;
    uint64_t lastSpacesChanges = 0;
    // "spaces.json": set when it could be neither read nor moved aside, so
    // that it is not written over; while writes fail, the next try is due
    // at this monotonic time.
    bool keepSpacesFile = false;
    bool spacesWriteFailing = false;
    uint64_t spacesRetryMs = 0;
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

    // The service lock: guards the presets and the last preset; held while
    // "engine.json" is read at start-up and while it is built and written.
    std::recursive_mutex mutex;
    juce::var presets = juce::var(juce::Array<juce::var>()); // preset objects, in the order first saved
    std::string lastPreset;

    // The interface's face settings: one object it stores here and reads back.
    std::mutex faceMutex;
    juce::var face = juce::var(new juce::DynamicObject());

    // Kept in "engine.json" for the parts that use them.
    std::string sessionNameSet; // the "settings" command's name for the next start
    std::atomic<bool> allowManage{true};
    // The updater's state; the mutex is held only to copy or assign.
    std::mutex updateMutex; // guards updateUrl and the update state below
    std::string updateUrl = front::kUpdateList;
    std::string updateState = "idle";
    std::string updateError;
    std::string updateSigner;
    update::Info updateLatest;
    int64_t updateCheckedAt = 0;
    std::string pretendVersion; // test mode: compared in place of the engine's version
    std::atomic<bool> updateBusy{false};
    juce::var wirelessSaved; // "wireless" of the first read, for the wireless front
    WanConfig wanSettings;   // the internet links' settings, completed at their start
    juce::var keptWan;       // "wan" as read, written back while the links do not run
    // Set when "engine.json" could be neither read nor moved aside: it is then
    // not written over.
    bool keepSettings = false;

    Account account;

    // Devices other Orvanes propose, waiting for the user to accept or
    // decline them; not saved, gone when the engine stops.
    struct Proposal {
        int id = 0;
        int peer = 0;
        std::string peerName, kind, model, profile, name, output;
        int port = 0;
        uint64_t at = 0; // wall-clock ms
    };
    static constexpr size_t kMostProposals = 20;
    static constexpr size_t kProposalTextBytes = 64;
    std::mutex proposalsMutex; // guards proposals and nextProposal
    std::vector<Proposal> proposals;
    int nextProposal = 1;
    // The answer to another Orvane's device request (list, describe, set,
    // propose, remote management), as one line of JSON.
    std::string deviceRequest(int peer, bool allowed, const std::string& request);
    static juce::var proposalJson(const Proposal& proposal);
    // Remote management by the user's own other Orvanes: decides whether the
    // asker may manage this engine, runs the command, returns the answer line.
    std::string remoteCommand(int peer, const juce::var& request);
    std::mutex ownDevicesMutex;       // guards ownDevices and ownDevicesAt
    std::set<std::string> ownDevices; // the account's own devices, as the relay listed them last
    uint64_t ownDevicesAt = 0;        // wall-clock ms of that list's request, 0: never
    std::atomic<bool> burstRunning{false};
    // The last 60 lines of "engine-log.txt" joined with line feeds, read
    // from the file's end.
    static std::string logTail(const std::string& file, size_t lines);
    // The test burst's message number n: F0 7D 4A, n in four 7-bit groups, F7.
    static std::array<uint8_t, 8> burstMessage(uint32_t n);
    // Mixing consoles on this computer's networks that answer the X32
    // "/xinfo" query within waitMs (only 127.0.0.1 in test mode).
    juce::var scanDesks(int waitMs);

    // The command dispatcher: one call per request, on any API thread.
    juce::var handle(const juce::var& request, juce::String& error);
    // True while service mode in a space refuses changes to routes, devices
    // and mappings; reason is then the space's text.
    bool blocked(std::string& reason);

    // Appends a line to "engine-log.txt" in the data folder.
    void logLine(const std::string& text);
    // Writes "engine.json" (whole, through "engine.json.tmp"); clears the
    // settings-changed flag even when the write fails.
    void save();
    // The whole "engine.json" document as the next save writes it.
    juce::var settingsDocument();
    // The two reads of "engine.json" during start-up: the first before the
    // engine exists, the second once it runs (under the service lock). A
    // file that is there but cannot be read as an object is kept aside
    // under another name, with an alert, before anything could overwrite it.
    void firstRead();
    void secondRead();
    // The "settings" command's new session name, written into "engine.json"
    // at once like every other save (temporary file, rename, service lock).
    void writeSessionName(const std::string& name);
    std::string settingsFile() const;
    // "engine.json" as an object; false when it is missing or unreadable (an
    // unreadable one is moved aside first, with an alert).
    bool readSettingsFile(juce::var& document);
    std::string profileDir() const;
    // A notice of the front's own in the alert history (and "engine-log.txt").
    void frontAlert(const std::string& level, const std::string& text);

    // Known peers (the peers this engine connects to by itself) and routes
    // with their peer ends named, as "engine.json" and presets keep them.
    juce::var knownJson(const PeerInfo& peer);
    // Connects (number 0) or takes the existing peer, then applies the
    // record's settings; the peer's number, 0 when it could not connect.
    int32_t applyKnown(const juce::var& record, std::string& error, int32_t number);
    void applyReliability(int32_t number, const juce::var& record);
    Route routeByName(const Route& route, const PeerNames& names);
    bool addRouteByName(const juce::var& record, const PeerIds& ids);
    PeerNames namesNow();
    PeerIds idsNow();
    // The user's own routes, named: neither automatic nor a remote peer's,
    // both ends nameable.
    juce::var namedRoutes();
    // Saved connections of "engine.json" that could not be made at start,
    // each as the file held it: its host a name not found yet (dialled once
    // it is found) or shorthand (never dialled). Every save writes them back
    // until the engine keeps a connection of the same name; the routes to
    // them wait with them. Under `mutex`.
    struct KeptKnown {
        juce::var record;
        bool dial = false;
    };
    std::vector<KeptKnown> keptKnown;
    juce::Array<juce::var> keptRoutes;
    // Forgets the kept connections whose name a kept engine peer now has,
    // and adds the kept routes that no longer name a kept connection.
    void settleKept();
    // Whether either end of a stored route names a kept connection.
    bool namesKeptKnown(const juce::var& route);
    // Looks up the hosts of the saved connections that wait (here and in the
    // wireless front) with no lock held, then makes those that were found.
    // Runs on the main loop's worker.
    void dialWaiting();
    // A hosted device as "engine.json" keeps it, and made again from that
    // record (a device or setting the host refuses is dropped).
    static juce::var deviceJson(const DeviceHost::Saved& device);
    void addDevice(const juce::var& record);

    // Presets (all with the service lock held by the caller).
    juce::var presetList();
    int presetIndex(const std::string& name);
    juce::var snapshot(const std::string& name);
    juce::var loadPreset(const juce::var& preset);
    // Makes the spaces and reads "spaces.json" into them; an unreadable
    // file is kept aside first, with an alert.
    void makeSpaces();
    // Writes "spaces.json" and notes the change count it wrote; a failed
    // write raises one warning for a run of failures and is tried again at
    // most once a second.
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
    // Gives every internet-link bridge peer first seen connected its copies.
    void noteBridgePeers(const std::vector<PeerInfo>& peers);
    // Takes the engine's waiting log entries and alerts into the histories.
    void takeReports();
    // The traffic tap: a message the engine routes to a peer's app-facing
    // port.
    void tap(int32_t peer, const uint8_t* bytes, size_t length);

    // Whether a pass at nowMs writes "engine.json": a change waiting and more
    // than 500 ms since the last save, or more than 10 s in any case.
    static bool saveDue(bool changed, uint64_t nowMs, uint64_t lastSaveMs);

    // The sound input (a device, or "ndi:" and an NDI source) and output,
    // and whether the sound engine runs.
    void applyAudio(const std::string& input, const std::string& output, bool enabled);
    void applyNdiSend(bool on, const std::string& name);
    // The NDI source when one is the input, else the chosen input device.
    std::string audioInputNow();
    // The sound engine's hooks into the sound service and the engine's
    // sound datagrams to it.
    void hookSound();
    // "audio.set", for the API and for remote management.
    juce::var audioSet(const juce::var& request, juce::String& error);
    // The whole "audio.set" request read before any step runs: false, with a
    // sentence naming the key, for a wrong value or a device that isn't there.
    bool audioChecked(const juce::var& request, juce::String& error);
    bool soundDeviceKnown(const std::string& id, bool output, const std::string& now);
    // The "ndi" member of the sound record.
    juce::var ndiJson();

    // Keeping the relay sign-in in step with the account, once per run of the
    // main loop's relay step (on its worker).
    enum class RelayStep { nothing, signIn, signOut };
    static RelayStep relayStep(bool relaySignedIn, bool heldBefore, bool holdsNow, uint64_t ticketExpires,
                               int64_t nowS);
    void keepRelayInStep();

    // The state record: everything the interface shows, built afresh.
    juce::var stateJson();
    // The "wan." commands (only while the internet links run), their record
    // and a place in it.
    juce::var handleWan(const juce::String& name, const juce::var& request, juce::String& error);
    juce::var wanJson();
    static juce::var geoJson(const WanGeo& geo);
    // One link of the internet-link record.
    static juce::var linkJson(const WanLinkInfo& link);
    // The update status record.
    juce::var updateJson();
    // Sets the update state and its reason together.
    void setUpd(const std::string& state, const std::string& error);
    // Fetches and reads the update list now.
    bool checkForUpdate(std::string& error);
    // Starts the update worker; with verifyOnly it ends at "verified".
    bool startUpdate(bool verifyOnly, std::string& error);
    // The key updates must be signed with: the build's, or in test mode the
    // test key of the environment.
    std::string updateKey() const;
    // Waits for the update worker, which ends its transfer at the quit flag.
    void joinUpdater();

private:
    void stopAll(bool drained);
    // The remote-management workers (restart, test burst) and the relay
    // step's worker; the orderly stop waits for them.
    void testBurst(int peer, uint32_t seconds, uint32_t rate);
    void joinWorkers();
    std::mutex workersMutex; // guards the two threads below
    std::thread restartThread, burstThread;
    std::atomic<bool> restarting{false};
    std::thread relayThread; // touched by the main thread only
    std::atomic<bool> relayBusy{false};
    // The worker that dials saved connections once their host is found.
    bool dialDue();
    std::thread dialThread; // touched by the main thread only
    std::atomic<bool> dialBusy{false};
    uint64_t lastDialMs = 0;
    bool relayChecked = false; // the first pass runs the relay step at once
    uint64_t lastRelayMs = 0;
    bool relayHeld = false; // the account held a session at the relay step's last run
    void updateWorker(bool verifyOnly);
    // Ends an update that failed: state, log line, busy flag.
    void updateFailed(const std::string& error);
    // The update worker; joined by the orderly stop.
    std::mutex updateThreadMutex;
    std::thread updateThread;

    uint64_t lastSaveMs = 0;
    bool peersLooked = false; // the first pass looks at the peers at once (sound sends, bridge peers)
    uint64_t lastPeerLookMs = 0;
    std::set<int32_t> bridgePeers; // internet-link bridge peers already seen; only ever added to

    // Last, so that it goes first: no connection thread outlives the
    // objects its requests use.
    std::unique_ptr<api::ApiServer> server;
};

// Monotonic milliseconds (they keep counting while the computer sleeps).
uint64_t monotonicMs();

} // namespace orvane
