#pragma once
// This computer's Network MIDI 2.0 host: one UDP socket that devices invite,
// the "_midi2._udp" advertisement and browsing, the connections to devices
// with their sessions, and the worker thread that does all network work.
// It knows nothing of the engine: received MIDI and endpoint changes leave
// it through two callbacks, called on the worker with no lock held.
#include "engine/EngineClock.h"
#include "transports/Nm2Session.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {
class Mdns;
class Udp;
} // namespace orvane

namespace orvane::nm2 {

class NetMidi2 {
public:
    struct Config {
        std::string name;      // instance and UMP endpoint name
        std::string productId; // made when empty
        uint16_t port = 5673;  // first port tried
        std::string bind;      // dotted IPv4; empty: any address
        bool advertise = true;
        bool browse = true;
        bool accept = true; // invitations from other devices
        std::string pin;    // asked of devices that invite us; empty: none
        uint64_t maxSessions = 16;
        Session::Config session; // template of every session
    };

    struct Conn {
        int32_t id = 0;
        bool client = false;
        bool keep = false;
        bool up = false;
        bool ended = false;
        uint32_t address = 0; // network byte order
        uint16_t port = 0;
        int socket = -1;
        std::unique_ptr<Udp> own; // a client's own socket
        std::string endpoint;
        std::string name;
        std::string pin;
        std::string protocol;
        std::unique_ptr<Session> session;
        uint64_t nextTry = 0;
        uint64_t endedAt = 0;
        uint64_t establishedAt = 0; // wall clock
        uint32_t reconnects = 0;
        Conn();
        ~Conn();
    };

    struct Peer {
        int32_t id = 0;
        std::string endpoint;
        std::string name;
        std::string address;
        std::string productId;
        std::string state;
        std::string reason;
        std::string protocol;
        uint16_t port = 0;
        bool client = false;
        bool keep = false;
        Session::Stats stats;
        uint64_t establishedAt = 0;
        uint64_t lastIn = 0;
        uint64_t lastOut = 0;
        int32_t reconnects = 0;
    };

    struct Found {
        std::string name;
        std::string instance;
        std::string host;
        std::string address;
        std::string productId;
        uint16_t port = 0;
        bool self = false;
        int32_t peerId = 0;
    };

    using MidiFn = std::function<void(const std::string& endpoint, const uint8_t* bytes, size_t length)>;
    using EndpointFn = std::function<void(const std::string& endpoint, const std::string& name, bool up)>;

    static constexpr int kPorts = 20;              // ports tried from the first
    static constexpr size_t kMaxOutbox = 50000;    // waiting messages beyond these are dropped
    static constexpr size_t kReadsPerSocket = 256; // datagrams read from one socket in one pass
    static constexpr size_t kReceiveBytes = 2048;  // longer datagrams are cut
    static constexpr uint64_t kRetryMs = 3000;     // between two invitations of a kept connection
    static constexpr uint64_t kDisconnectedMs = 3000;
    static constexpr uint64_t kAcceptedEndedMs = 10000;

    NetMidi2(Config config, MidiFn onMidi, EndpointFn onEndpoint);
    ~NetMidi2();
    NetMidi2(const NetMidi2&) = delete;
    NetMidi2& operator=(const NetMidi2&) = delete;

    bool start(std::string& error);
    void stop();

    int32_t connect(const std::string& host, uint16_t port, const std::string& name, bool keep, const std::string& pin,
                    const std::string& protocol);
    // connect with the host text already looked up (network byte order).
    int32_t connectTo(uint32_t address, const std::string& host, uint16_t port, const std::string& name, bool keep,
                      const std::string& pin, const std::string& protocol);
    int32_t connectFound(const std::string& name, bool keep);
    void disconnect(int32_t id);
    void setProtocol(int32_t id, const std::string& protocol);
    void setTestLoss(double share);

    // MIDI 1.0 bytes for one endpoint; any thread.
    bool send(const std::string& endpoint, const uint8_t* bytes, size_t length);

    std::vector<Peer> peers();
    std::vector<Found> found();
    std::string advertiseError() const { return advertiseErrorText; }
    const std::string& productId() const { return config.productId; }
    uint16_t port() const { return boundPort; }
    bool isRunning() const { return running.load(); }
    uint64_t passCount() const { return passes.load(); } // the worker's passes so far

    // Internal; the caller holds `lock`.
    std::string uniqueEndpoint(const std::string& name) const;
    std::shared_ptr<Conn> make(bool client, uint32_t address, uint16_t port, const std::string& name);

    void run();

    // Tests: a clock that moves when stepped, set before start.
    void setClock(std::shared_ptr<const EngineClock> source);

private:
    using Outgoing = std::pair<std::string, std::vector<uint8_t>>;

    void pass(std::vector<uint8_t>& buffer, std::vector<char>& readable);
    void fromStranger(const uint8_t* bytes, size_t length, uint32_t address, uint16_t port, uint64_t now);
    void answer(const Command& command, uint32_t address, uint16_t port);
    size_t acceptedNotUp() const;
    uint64_t nowMs() const;

    Config config;
    MidiFn onMidi;
    EndpointFn onEndpoint;
    std::shared_ptr<const EngineClock> clock;

    mutable std::recursive_mutex lock;
    std::vector<std::shared_ptr<Conn>> conns;
    int32_t nextId = 1;
    std::unique_ptr<Udp> socket; // the host socket
    uint16_t boundPort = 0;
    uint32_t bindAddress = 0; // network byte order; 0: any
    std::unique_ptr<Mdns> mdns;
    std::string advertiseErrorText;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> passes{0};
    uint64_t idleUntil = 0; // ms: the worker has nothing to do before it; its own
    std::vector<Outgoing> incoming;

    std::mutex sendLock;
    std::deque<Outgoing> outbox;
    std::set<std::string, std::less<>> liveEndpoints;
    int wakeQueue = -1; // epoll
    int wakeEvent = -1; // eventfd

    friend void sessionFor(Conn& conn, const Session::Config& templ, std::vector<Outgoing>& incoming);
};

// Makes the connection's session (replacing the previous one) with callbacks
// that send on the connection's socket and queue received MIDI on `incoming`.
void sessionFor(NetMidi2::Conn& conn, const Session::Config& templ,
                std::vector<std::pair<std::string, std::vector<uint8_t>>>& incoming);

} // namespace orvane::nm2
