#pragma once
// The engine: it opens the session port pair, makes peers from invitations
// and from connect, runs their AppleMIDI sessions and carries MIDI between
// peers and every other endpoint through the route table, with the recovery
// journal, redundant copies and the reliable lane.
//
// Where the operations live:
//   EngineStart      construction, start and stop, the session sockets
//   EngineThreads    the network thread and the aux thread, discovery
//   EngineTick       the tick and session supervision
//   EngineControl    the control port: session and extension packets
//   EngineReceive    the data port: RTP-MIDI, lane and sound in, playout
//   EngineSend       sockets, paths and the peer send path
//   EnginePeers      peers: make, find, connect, end, report
//   EngineSettings   per-peer settings
//   EngineRouting    routing in and out, routes, network endpoints
//   EngineTrace      budgets, traces and route tests
//   EngineEndpoints  the endpoint list and the transports
//   EngineHost       virtual ports, local MIDI, DNS-SD, system notices
//   EngineLinks      extra links and paths
//   EngineRemote     remote devices and remote device calls, sound out
//   EngineWake       sleep, wake, address changes and their test hooks
//   EngineTraffic    traffic statistics
//   EngineLog        alerts, the message log and the callbacks
// The RTP-MIDI streams themselves are midi/RtpReceiver and midi/RtpSender.
//
// Locks: the engine lock (recursive) guards peers, routes, links and the
// transports; operations named ...Locked expect it held. The alert-and-log
// mutex guards only the waiting alerts and log entries and is taken after the
// engine lock, never before it. The delay mutex guards the test delay queue.
// The remote-call mutex guards the waiting remote device calls; it may be
// taken under the engine lock, and nothing takes the engine lock while
// holding it. The worker mutex guards the request workers; the handler lock
// is held (shared) only while a worker runs the device-request handler.
#include "engine/Alert.h"
#include "engine/DatagramTime.h"
#include "engine/EngineConfig.h"
#include "engine/PeerInfo.h"
#include "engine/Traffic.h"
#include "engine/Transport.h"
#include "host/WorkerHealth.h"
#include "midi/Route.h"
#include "midi/Router.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {

namespace apple {
struct Packet;
}
namespace mac {
class SystemNotices;
}
namespace test {
class EngineAccess;
}
class LocalMidi;
class NetEndpoints;
class Outbox;
class Path;
class VirtualPorts;
class Mdns;
struct IpMidiConfig;
struct LaneNotice;
struct RtpHeader;
struct LatencySample;
struct LocalAddress;
struct LocalMidiDevice;
struct MdnsService;
struct NetEndpointStatus;
struct OscConfig;

// Process-wide counts of every engine UDP send.
struct SendCounters {
    std::atomic<uint64_t> noBufs{0};
    std::atomic<uint64_t> wouldBlock{0};
    std::atomic<uint64_t> other{0};
    std::atomic<uint64_t> sent{0};
};
extern SendCounters macSendErrors;

// One UDP socket bound to bind:port (every address when bind is empty),
// non-blocking, 4 MiB receive and 1 MiB send buffer, no address reuse.
// -1 with `error` set to the system's error number on failure.
int openUdp(const std::string& bind, uint16_t port, int& error);

// "peer:" and the id.
std::string peerEp(int id);

// Microseconds from `then` to `now`, 0 when `then` is later: a time stamp
// taken on another thread may be a little ahead of the tick's own time.
inline uint64_t elapsedUs(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// `ip` lies in the network of `address` with `prefix` leading bits (both in
// network byte order; a prefix below 1 holds every address, above 32 is 32).
bool inSubnet(uint32_t ip, uint32_t address, int32_t prefix);

// Session names match whatever the letter case.
bool sameName(const std::string& a, const std::string& b);

class Engine {
public:
    struct Peer; // engine/Peer.h
    // An extra link: a socket pair on one more local address, on ports the
    // system picks.
    struct Link {
        uint32_t address = 0; // network byte order
        int32_t prefix = 0;   // of the address's network, for the subnet test
        int controlSocket = -1;
        int dataSocket = -1;
        uint16_t controlPort = 0;
        uint16_t dataPort = 0;
        bool down = false;      // test hook: nothing in or out
        bool automatic = false; // opened on a local address by itself; closed when it goes
    };

    using Tap = std::function<void(int peer, const uint8_t* bytes, size_t length, uint64_t us)>;
    using LaneControl = std::function<void(int peer, const std::string& name, const std::vector<uint8_t>& message)>;
    using AudioHandler = std::function<void(int peer, const uint8_t* bytes, size_t length)>;
    using DeviceSend = std::function<void(const std::string& endpoint, const uint8_t* bytes, size_t length)>;
    using DeviceList = std::function<std::vector<EndpointInfo>()>;
    // (peer id, the peer may use this computer's devices, request) -> answer;
    // called on a request worker, at most 8 at once, with no engine lock held.
    using DeviceRequestHandler = std::function<std::string(int peer, bool allowed, const std::string& request)>;

    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Lifecycle
    bool start(std::string& error);
    void stop();
    bool running() const { return isRunning; }
    // Engine microseconds: since the engine was made, on its clock. While the
    // network thread handles one received datagram, both clocks are read once
    // for everything that datagram does.
    uint64_t nowUs() const {
        const DatagramTime& held = heldDatagramTime;
        return held.engine == this && held.haveUs ? held.us : readNowUs();
    }
    // The wall clock as the engine's clock tells it.
    uint64_t wallNowMs() const {
        const DatagramTime& held = heldDatagramTime;
        return held.engine == this && held.haveWall ? held.wallMs : readWallNowMs();
    }
    // This computer's wall clock in milliseconds since 1970.
    static uint64_t wallMs();
    uint16_t controlPort() const { return sessionPort; }
    uint32_t token() const { return sessionToken; }
    const std::string& name() const { return sessionName; }
    EngineConfig config();          // a copy, as it stands now
    void setAutoReconnect(bool on); // takes effect at the next supervision pass
    std::string primaryIp() const;
    bool advertising() const;

    // Peers and sessions
    int connect(const std::string& host, uint16_t port, const std::string& name, bool keep, std::string* error);
    int connectDiscovered(const std::string& name, bool keep, std::string* error);
    std::vector<Discovered> discovered();
    void disconnect(int id, bool forget);
    void kill(int id, const std::string& reason);
    std::vector<PeerInfo> peers();
    bool hasPeer(int id); // known by that id, connected or not
    std::vector<LatencySample> latencyHistory(int id, uint64_t sinceWallMs);
    std::vector<LocalAddress> localNetwork();

    // Datagrams in (network thread, extra links, test injection)
    void onControl(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);
    void onData(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);
    void inject(bool data, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);

    // MIDI in from outside a peer's traffic
    bool send(int peerId, const uint8_t* bytes, size_t length); // as from the peer's app-facing port
    int sendReliable(int peerId, const uint8_t* bytes, size_t length, uint64_t deadlineMs);
    void fromDevice(const std::string& side, const uint8_t* bytes, size_t length);
    void fromVirtualDevice(const std::string& endpoint, const uint8_t* bytes, size_t length);
    void fromNetEndpoint(const std::string& endpoint, const uint8_t* bytes, size_t length);
    void fromTransport(const std::string& endpoint, const uint8_t* bytes, size_t length);

    // Routes
    std::vector<Route> routes();
    bool addRoute(const Route& route, std::string& error, int32_t* id = nullptr);
    bool updateRoute(int32_t id, const Route& route, std::string& error);
    bool removeRoute(int32_t id);
    void follow(const std::string& source, const Match& match, int count);
    std::vector<Trace> traces(uint64_t afterId);
    std::string deviceName(int index);

    // Network endpoints
    bool setIpMidi(const IpMidiConfig& settings, std::string& error);
    IpMidiConfig ipMidi();
    bool setOsc(const OscConfig& settings, std::string& error, std::string* id = nullptr);
    bool removeOsc(const std::string& id);
    std::vector<OscConfig> oscList();
    std::vector<NetEndpointStatus> netStatus();

    // Transports
    void addTransport(Transport* transport);
    void removeTransport(Transport* transport);
    void transportEndpoint(const std::string& endpoint, const std::string& display, bool up, bool gone);

    // Host MIDI: every routable endpoint, this computer's MIDI devices and
    // the health of the MIDI system behind the virtual ports.
    struct MidiHealth {
        std::wstring backend;              // "ALSA", "JACK", "in-process" or "none"; empty when virtual ports are off
        std::wstring error;                // why there is no backend
        WorkerHealth<std::wstring> ports;  // the virtual ports' worker
        WorkerHealth<std::string> devices; // the local devices' worker
    };
    std::vector<EndpointInfo> endpoints();
    std::vector<LocalMidiDevice> localDevices();
    void rescanDevices();
    MidiHealth midiHealth();

    // Alerts and the message log (any thread)
    void alert(int peer, const char* level, const std::string& text);
    std::vector<Alert> takeAlerts();
    void log(int peer, bool out, uint8_t kind, const uint8_t* bytes, size_t length, int16_t device);
    void takeLog(std::vector<LogEntry>& entries, uint64_t& dropped);

    // Callbacks and test hooks
    void setTap(Tap tap);
    void setLaneControl(LaneControl callback);
    void setAudioHandler(AudioHandler handler);
    void setDevices(DeviceSend send, DeviceList list);
    void setTestLoss(double share);
    void setTestDelay(uint64_t delayMs, uint64_t jitterMs);
    void setMainLinkDown(bool down);

    // Extra links and paths
    void setDualPath(int peerId, bool on);
    int addPath(int peerId, std::unique_ptr<Path> path); // the path's id, 0 when not taken
    void removePath(int peerId, int pathId);
    void fromPath(int peerId, int pathId, bool data, const uint8_t* bytes, size_t length);
    bool setLinkDown(const std::string& address, bool down); // test hook
    bool rebindForTest(const std::string& bind, std::string& error);
    uint64_t networkChanges();    // this computer's address changes seen since start
    uint64_t wakeCount();         // wakes the recovery counted since start
    std::string advertiseError(); // the last advertise's or browse's error text, "" when fine

    // Remote devices between Orvanes and remote device calls
    // Replacing the handler waits until no worker is inside the old one.
    void setDeviceRequestHandler(DeviceRequestHandler handler);
    void setAllowRemote(int peerId, bool allow);
    void requestRemoteDevices(int peerId);
    void selectRemote(int peerId, bool input, const std::string& name, bool on);
    // Blocks until the peer's answer is in (true) or the time-out has passed.
    bool remoteDeviceCall(int peerId, const std::string& request, std::string& answer, int timeoutMs);
    bool sendAudio(int peerId, std::vector<uint8_t> packet);

    // Route budgets, traces and tests
    void setBudget(const std::string& destination, uint32_t perSecond);
    std::map<std::string, uint32_t> budgets();
    Trace traceMessage(const std::string& source, const uint8_t* bytes, size_t length, bool send);
    bool testRoute(int32_t id, const uint8_t* bytes, size_t length, bool send, Trace& trace, std::string& error);
    size_t routerWaiting();
    uint64_t clockTicks();

    // The network thread's work, for tests that drive the engine by hand.
    void tick();
    void wake(); // ends the network thread's wait at once
    // Ends the network thread's wait when it sleeps past its ordinary pass:
    // call it after a change that gives the tick work.
    void wakeIfIdle();
    void wakeAux(); // ends the aux thread's wait: a network change or the stop

    // Sleep, wake and the threads' test hooks
    void onPowerEvent(unsigned long code); // 4: about to sleep, 18: powered on
    void suspend(bool notify);             // idles the network thread; notify: tell the Orvanes first
    void resume();                         // and check every connection on the next pass
    void crashForTest();                   // ends the work as a killed process would: no goodbyes
    void rescan();                         // restarts the DNS-SD browse at once

    // Per-peer settings (an unknown id changes nothing)
    void setJitter(int id, int ms, bool all);
    void setClockRegen(int id, bool on);
    void setTimeouts(int id, int deadAfterMs, int holdS);
    void setKeep(int id, bool keep);
    bool setFilters(int id, const Filters& filters, std::string* error = nullptr);
    void setRedundancy(int id, int copies, int gapMs);
    void setReliablePcSysex(int id, bool on);

    // Traffic statistics
    std::vector<Traffic::Row> trafficNow();
    std::vector<TrafficSample> trafficHistory(const std::string& key, uint64_t since);
    void setTrafficKeep(int minutes);
    int trafficKeep();
    std::string trafficExport(bool json);

private:
    // The clocks read, or this thread's datagram times taken on first use.
    uint64_t readNowUs() const;
    uint64_t readWallNowMs() const;
    friend class test::EngineAccess; // the tests' way in

    // These run with the engine lock held.
    std::recursive_mutex& lock() { return engineLock; }
    std::shared_ptr<Peer> byId(int id);
    std::shared_ptr<Peer> newPeer(bool initiator);
    void forgetLocked(const std::shared_ptr<Peer>& peer);
    void bindLaneLocked(Peer& peer);
    void tickLocked(uint64_t now);
    uint64_t idleUntilLocked(uint64_t now) const;
    void routerTickLocked(uint64_t now);
    void superviseLocked(Peer& peer, uint64_t now);
    void playoutLocked(Peer& peer, uint64_t now);
    void onRtp(Peer& peer, const uint8_t* bytes, size_t length);
    void onRtp(Peer& peer, const uint8_t* bytes, size_t length, const RtpHeader& header);
    void onLaneData(Peer& peer, const uint8_t* bytes, size_t length, uint64_t now);
    void deliverTimed(Peer& peer, const uint8_t* bytes, size_t length, uint32_t rtpTime, bool fill);
    void fromNetwork(Peer& peer, const uint8_t* bytes, size_t length, uint8_t kind);
    void fromPort(Peer& peer, const uint8_t* bytes, size_t length);
    void routeInLocked(const std::string& endpoint, const uint8_t* bytes, size_t length, uint8_t kind);
    void routeOut(const Route& route, const std::string& destination, const std::vector<uint8_t>& bytes);
    void toPeerLocked(Peer& peer, const std::vector<uint8_t>& bytes, const std::string& lane);
    void sendMidiLocked(Peer& peer, const uint8_t* bytes, size_t length);
    // One message or SysEx segment in one RTP-MIDI packet; none for a guard packet.
    void sendPacketLocked(Peer& peer, const uint8_t* message, size_t length, bool guard);
    void sendTo(int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes);
    void sendRaw(int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes);
    void sendLink(int link, int channel, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes);
    void sendWire(Peer& peer, int channel, uint16_t port, const std::vector<uint8_t>& bytes, bool droppable);
    int sessionPath(const Peer& peer, uint64_t now) const;
    void sendSession(Peer& peer, int channel, const std::vector<uint8_t>& bytes);
    void orvaneAll(Peer& peer, const std::vector<uint8_t>& bytes);
    void flushSession(Peer& peer);
    void sendOrvaneRequest(Peer& peer, char kind, const std::vector<uint8_t>& payload, const std::string& key = {},
                           bool on = false);
    void answerRequest(int peerId, uint32_t requestId, const std::string& answer);
    int16_t devIndexLocked(const std::string& name);
    void updateWantedLocked();
    void autoRoutesLocked(const std::string& a, const std::string& b);
    void ensurePort(Peer& peer);
    void closePort(Peer& peer);
    void openLinksLocked();
    void announcePathsLocked(Peer& peer);
    void onPathsAnnounced(Peer& peer, const uint8_t* bytes, size_t length);
    void wakeLocked(uint64_t now);
    void discoveryLocked(uint64_t now);
    void addressChangedLocked(uint64_t now);
    // The dotted address to use for a found service; `self` when it is this engine.
    std::string chooseAddress(const MdnsService& service, bool& self);

    // The rest of the engine's own work
    struct Parts; // the threads, the random source, the lane store, remote calls: engine/EngineParts.h
    struct StreamSink;
    // A datagram read from the main sockets (link -1) or an extra link's.
    void onLink(int link, bool data, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);
    static constexpr int kAnyLink = -2; // a datagram handed in, not read from a link
    void dataIn(int link, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);
    void controlIn(int link, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);
    bool linkUpLocked(int link) const; // -1: the main sockets
    void holdSends(bool on);           // the outbox: letting go sends what it held
    void run();
    void auxRun();
    void sleepNoticeLocked();
    void sampleTrafficLocked(uint64_t now);
    int32_t serviceGeneration(const std::string& name) const;
    void silence(Peer& peer, bool intoPort);
    void extensionLocked(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port, uint64_t now);
    void invitationLocked(const apple::Packet& packet, uint32_t ip, uint16_t port, uint64_t now);
    void onOrvaneControl(Peer& peer, const uint8_t* bytes, size_t length);
    void sessionState(Peer& peer, uint64_t now);
    void liveSession(Peer& peer, uint64_t now);
    void laneLocked(Peer& peer, uint64_t now);
    uint32_t draw();
    double uniform();
    bool tracing() const { return currentTrace != nullptr; }
    std::string peerPlace(const Peer& peer) const;
    void sendCounted(int fd, uint32_t ip, uint16_t port, const uint8_t* bytes, size_t length);
    bool virtualPortSend(int portId, const uint8_t* bytes, size_t length);
    bool localMidiSend(const std::string& id, const uint8_t* bytes, size_t length);
    void openHostServices();
    void closeHostServices();
    void openMidi();
    void closeMidi();
    void portReportLocked(const Peer& peer, PeerInfo& row);
    void fromTransportPort(const std::string& endpoint, const uint8_t* bytes, size_t length);
    std::function<void(const uint8_t*, size_t)> gatedLocked(std::function<void(Engine&, const uint8_t*, size_t)> into);
    void raiseLaneNotices(int peer, std::vector<LaneNotice>& notices);
    void rebuildPathsLocked(Peer& peer);
    void openNotices();
    void closeNotices();
    void openDnsSd();
    void closeDnsSd();
    std::string instanceName() const; // the session name as DNS-SD advertises it

    // Remote devices and remote calls
    void answerLocked(Peer& peer, char kind, uint32_t requestId, const std::vector<uint8_t>& payload);
    void deviceListAsked(Peer& peer, uint32_t requestId);
    void selectAsked(Peer& peer, const uint8_t* bytes, size_t length);
    void remoteCallAsked(Peer& peer, const uint8_t* bytes, size_t length);
    void chunkArrived(Peer& peer, const uint8_t* bytes, size_t length);
    void runRequest(int peerId, uint32_t requestId, bool allowed, const std::string& request);
    void openRequests();
    void closeRequests(); // refuses new requests and waits for the running workers
    // Traces
    // Routes a followed message with a trace of its own; false when it is not followed.
    bool followedLocked(const std::string& endpoint, const uint8_t* bytes, size_t length);
    Trace newTraceLocked();
    void keepTraceLocked(const Trace& trace);

    EngineConfig settings;
    std::unique_ptr<Parts> parts;
    std::recursive_mutex engineLock;
    std::vector<std::shared_ptr<Peer>> peerList;
    Router router;
    Router::Deliver deliverOut; // every route table delivery: routeOut
    std::unique_ptr<Outbox> outbox;
    std::vector<uint8_t> feedbackPacket; // kept, so that feedback allocates nothing
    int32_t nextPeerId = 1;
    std::vector<Link> links;
    bool mainLinkDown = false;
    uint64_t socketChanges = 0; // grows when a session or link socket is closed or opened while running
    std::vector<Transport*> transports;
    struct TransportPort {
        std::string display;
        int32_t portId = 0; // its app-facing port, 0 when none
    };
    std::map<std::string, TransportPort> transportPorts;

    uint32_t sessionToken = 0;
    uint32_t laneSalt = 0;

    int controlSocket = -1;
    int dataSocket = -1;
    std::atomic<uint16_t> sessionPort{0};
    std::atomic<bool> isRunning{false};
    std::atomic<bool> stopRequested{false};
    std::shared_ptr<const EngineClock> clock;
    uint64_t clockStartUs = 0;
    uint64_t lastPassUs = 0;
    std::atomic<uint64_t> passCount{0};
    std::atomic<bool> suspended{false};
    std::atomic<bool> networkChanged{false};
    std::atomic<bool> wokeUp{false};
    bool crashed = false;

    uint64_t testDelayUs = 0;
    uint64_t testJitterUs = 0;
    uint64_t nextDueUs = 0;
    uint64_t lastTrafficAt = 0;
    // Set under the engine lock when the network thread is about to wait past
    // its ordinary pass because nothing is due sooner; taken by wakeIfIdle.
    std::atomic<bool> idleWait{false};
    // The aux thread's wait, cut short by a network change or the stop.
    std::mutex auxLock;
    std::condition_variable auxWake;

    // The threads (the flags above are theirs too)
    uint64_t lastAuxAt = 0;
    uint64_t wakes = 0;
    uint64_t addressChanges = 0;
    uint32_t advertisedIp = 0;
    uint64_t browseStartedUs = 0;
    bool browseRestartDue = false; // for the aux thread: browsing talks to the daemon, never under the lock
    std::unique_ptr<Mdns> mdns;    // from start until the engine goes
    std::vector<MdnsService> foundServices;
    Traffic traffic;

    int wakeQueue = -1; // epoll
    int wakeEvent = -1; // eventfd, the user event
    std::string sessionName;
    uint32_t primaryAddress = 0;
    std::vector<LocalAddress> addresses;
    std::string mdnsError;
    std::unique_ptr<mac::SystemNotices> notices;
    std::wstring portBackend = L"none";
    std::wstring portError;
    // Shared, so a report can use them outside the engine lock while stop
    // lets go of them. Their receive functions reach the engine through the
    // gate, which stop closes before it lets go.
    std::shared_ptr<VirtualPorts> ports;
    std::shared_ptr<LocalMidi> midiDevices;
    struct MidiGate;
    std::shared_ptr<MidiGate> midiGate;
    std::vector<std::string> deviceNames;

    std::mutex logMutex;
    std::vector<Alert> alertQueue;
    std::vector<LogEntry> logQueue;
    uint64_t logDropped = 0;
    // The network thread's entries for one batch of received datagrams, queued
    // together when the batch is through: one hold of logMutex, not two a message.
    std::vector<LogEntry> logStaged;
    void stageLog(bool on);
    void queueLog(uint64_t t, uint64_t us, int peer, bool out, uint8_t kind, const uint8_t* bytes, size_t length,
                  int16_t device);

    Tap tap;
    LaneControl laneControl;
    AudioHandler audioHandler;
    DeviceSend deviceSend;
    DeviceList deviceList;
    uint32_t nextRequestId = 1;

    DeviceRequestHandler deviceRequestHandler;
    std::unique_ptr<NetEndpoints> netEndpoints;

    Trace* currentTrace = nullptr;
    uint64_t nextTraceId = 1;
    std::string followSource;
    Match followMatch;
    int32_t followCount = 0;
};

} // namespace orvane
