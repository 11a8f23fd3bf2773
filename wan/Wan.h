#pragma once
// The internet-link service: links this Orvane to others over the internet
// through the maker's relay. It owns the internet socket, one record per
// remote device it has heard of, the bridge sockets through which the engine
// talks to a linked Orvane as to a local peer, the state file "wan.json" and
// one network thread. One object per engine process, built by the engine
// front once the engine runs.
#include "wan/DatagramPath.h"
#include "wan/LinkKeys.h"
#include "wan/NoiseXX.h"
#include "wan/WanRecords.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class Engine;
class WanLinkPath;

class Wan {
public:
    // One remote device. Never removed while the service exists: operations
    // reset its fields, so a reference stays valid.
    struct Link {
        struct Cand {
            uint32_t ip = 0; // network byte order
            uint16_t port = 0;
        };
        struct Ping {
            uint64_t sentUs = 0;
            bool direct = false;
        };

        std::string device;
        std::string name;
        bool wanted = false;    // the user wants it connected
        bool viaInvite = false; // reached through an invitation
        std::string state = "idle";
        std::string reason; // why it is not up
        std::array<uint8_t, 8> linkId{};
        bool hasLinkId = false;
        bool initiator = false;    // this side starts the handshake
        std::vector<Cand> cands;   // direct address candidates
        wancrypto::Key relayKey{}; // the remote's key as the relay names it
        wancrypto::Key pin{};      // the remote's key as remembered
        bool hasRelayKey = false;
        bool pinned = false;
        std::string check; // key check from an invitation code
        std::unique_ptr<wancrypto::NoiseXX> noise;
        uint32_t hsKeyId = 0;
        uint32_t doneKeyId = 0;
        std::vector<uint8_t> hsMsg; // last handshake message sent, for resends
        uint64_t hsNextUs = 0;
        uint32_t hsTries = 0;
        bool keysReady = false;
        bool confirmed = false;
        bool hasOldKeys = false;
        wancrypto::Key txKey{}, rxKey{}, oldRxKey{};
        uint32_t keyId = 0, oldKeyId = 0;
        uint64_t txCounter = 0;
        uint64_t oldUntilUs = 0;
        wancrypto::ReplayWindow replay, oldReplay;
        uint32_t directIp = 0; // network byte order; 0 for none
        uint16_t directPort = 0;
        uint64_t lastDirectInUs = 0, lastRelayPongUs = 0, lastInUs = 0;
        uint64_t nextPingUs = 0, nextProbeUs = 0, nextConnectUs = 0, nextPunchUs = 0;
        uint32_t punches = 0;
        double rttDirect = -1, rttRelay = -1; // ms, -1 unknown
        uint32_t probeSeq = 0;
        std::map<uint32_t, Ping> pings;
        std::string path = "none";
        std::array<int, 2> bridgeFd{-1, -1}; // at the bridge port and the one above
        uint16_t bridgePort = 0;
        uint32_t peerId = 0; // the engine peer at the bridge
        std::function<void(uint8_t channel, const uint8_t* bytes, size_t length)> receiver;
        uint64_t packetsIn = 0, packetsOut = 0, bytesIn = 0, bytesOut = 0, rejected = 0, replays = 0, handshakes = 0,
                 switches = 0, upSince = 0, punchesOut = 0, punchesIn = 0, directPings = 0, directPongs = 0,
                 directDataIn = 0, bothWays = 0;
        std::vector<std::vector<uint8_t>> sent; // sealed datagrams kept for a tamper test

        ~Link();
    };

    Wan(Engine* engine, WanConfig config);
    ~Wan();
    Wan(const Wan&) = delete;
    Wan& operator=(const Wan&) = delete;

    // Reads "wan.json", makes this device's id and key pair when missing,
    // opens the internet socket and starts the network thread. False with
    // the reason for the user; nothing then runs.
    bool start(std::string& reason);
    // Saves "wan.json", ends the network thread and closes every socket.
    void stop();

    // Microseconds since the service was built, on a clock that keeps
    // counting while the computer sleeps.
    uint64_t nowUs() const;

    // The snapshot the engine front shows.
    WanStatus status();
    // Sets or clears "every link through the relay"; nothing is saved (the
    // front keeps the setting).
    void setForceRelay(bool on);
    // True when some link's bridge port pair holds this port.
    bool isBridgePort(uint16_t port);
    // The user wants the device linked: connect requests start at once, and
    // an up link joins the engine. False with the reason for the user.
    bool connectDevice(const std::string& device, const std::string& name, std::string& error);
    // Ends the link on both sides and at the relay, and its engine peer; the
    // pin stays. An empty reason says this device's name disconnected.
    // False when no link with that device is known.
    bool disconnect(const std::string& device, const std::string& reason);
    // The datagram channel of that device's link, or null.
    DatagramPath* path(const std::string& device);

    // With the lock held: the link of that device, made when missing.
    Link& getLink(const std::string& device);
    // With the lock held: the link of that device, or null.
    Link* find(const std::string& device);

    // The relay web API. Every call blocks its caller while it waits for the
    // relay and holds the internet-link lock only to copy what goes into a
    // request and to keep what the answer brings.
    //
    // One request: the relay's URL with the path appended, JSON headers and,
    // when authorised, the ticket. False only when no answer came (or an
    // authorised call while signed out); the status is judged by replyOk.
    bool http(const std::string& method, const std::string& path, const std::string& body, bool authorised,
              std::string& reply, int& status, std::string& error);
    // This device's place as the relay is told it: "hidden", a chosen city,
    // or null. With the lock held.
    std::string placeJson() const;
    // Makes this device known under the account of the access token, keeps
    // the relay ticket and registers at once.
    bool signIn(const std::string& token, std::string& error);
    // Ends every link at the relay and forgets the ticket and the account.
    void signOut();
    // "auto", "hidden" or "city" with a place; kept even while signed out,
    // then sent with the next sign-in.
    bool setPlace(const std::string& mode, const WanGeo& place, std::string& error);
    // The account's own devices and those shared with it through invitations.
    bool devices(std::vector<WanDevice>& mine, std::vector<WanDevice>& shared, std::string& error);

    // Invitations: a code of the relay's part, "-" and this device's key
    // check; redeeming one makes a wanted link; ending a sharing.
    bool createInvite(std::string& code, uint64_t& expires, std::string& error);
    bool acceptInvite(const std::string& typed, std::string& device, std::string& error);
    bool removeShared(const std::string& linkId, std::string& error);

    // Relay datagrams, with the lock held. `now` is the service's clock; the
    // forms without it read the clock.
    void sendRelay(uint8_t type, const std::vector<uint8_t>& payload);
    void sendReg();
    void sendReg(uint64_t now);
    // Registers while signed in: every second until the relay acknowledges,
    // then every regEveryMs; notices a silent relay and an expired ticket.
    void registerLocked(uint64_t now);

    // The network thread.
    void run();
    // One datagram of the internet socket, with its sender (address in
    // network byte order, port in host order). With the lock held.
    void onSocket(const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);
    // One datagram from the relay's address and port.
    void onRelay(const uint8_t* bytes, size_t length);
    void onRelay(const uint8_t* bytes, size_t length, uint64_t now);
    // Link packets, with the lock held. A route names the ways a packet
    // goes: 0 automatic, 1 relay, 2 every candidate, 3 relay and every
    // candidate, 4 the direct address, 5 relay and the direct address. The
    // direct part is left out while the direct way is not allowed.
    bool directAllowed() const { return !config.forceRelay && !testBlockDirect; }
    // One datagram from the internet socket to that address (network byte
    // order); failures are only counted.
    void sendDirect(uint32_t ip, uint16_t port, const std::vector<uint8_t>& packet);
    void sendLinkPacket(Link& link, const std::vector<uint8_t>& packet, int route);
    // Seals a plain message under the link's keys and sends it: to ip:port
    // only (the direct way) when ip is not 0, else by the route. False when
    // the link has no keys or sealing fails.
    bool sealAndSend(Link& link, const std::vector<uint8_t>& plain, int route, uint32_t ip, uint16_t port);
    bool sealAndSend(Link& link, const uint8_t* plain, size_t length, int route, uint32_t ip, uint16_t port);
    // With the lock held: starts the link's handshake as its initiator.
    void startHandshake(Link& link, uint64_t now);
    // A link packet, directly from ip:port or (viaRelay, sender 0) out of a
    // relay datagram.
    void onLinkPacket(const uint8_t* bytes, size_t length, bool viaRelay, uint32_t ip, uint16_t port);
    void onLinkPacket(const uint8_t* bytes, size_t length, bool viaRelay, uint32_t ip, uint16_t port, uint64_t now);
    // Whether the remote's static key may be taken; a refusal is kept on the link.
    bool checkKey(Link& link, const wancrypto::Key& remote);
    void handshakeDone(Link& link, uint64_t now);
    void linkUp(Link& link, uint64_t now);
    void onPlain(Link& link, const uint8_t* plain, size_t length, bool viaRelay, uint32_t ip, uint16_t port,
                 uint64_t now);
    // A datagram message to the link's receiver, else through the bridge to the engine.
    void deliver(Link& link, uint8_t channel, const uint8_t* bytes, size_t length);

    // The bridge port pair through which the engine sees the link as a peer.
    void openBridge(Link& link);
    void closeBridge(Link& link);
    // One datagram the engine sent to the link's bridge socket of that channel.
    void onBridge(Link& link, int channel, const uint8_t* bytes, size_t length, uint32_t ip, uint16_t port);

    // The service's clock, called once per pass with the lock held.
    void tickLocked(uint64_t nowUs);
    // With the lock held: an "info" alert of the engine itself.
    void alertLocked(const std::string& text);

    // "wan.json". The save runs with the lock held. The load reads the file
    // without it and takes it to copy the values in; false (with the reason
    // for the user) when the start must not go on because a secret in the
    // file cannot be read now, or the file cannot be kept before a new one
    // would replace it.
    void saveStateLocked();
    bool loadState(std::string& reason);

    // Members in declaration order; `mutex` guards all but the atomic ones.
    Engine* engine;
    WanConfig config;
    std::recursive_mutex mutex;
    std::map<std::string, std::unique_ptr<Link>> links;
    std::map<std::string, std::unique_ptr<WanLinkPath>> paths;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::thread thread;
    int sock = -1;
    uint16_t localPort = 0;
    std::string deviceId; // "t" and 24 lowercase hexadecimal digits
    std::string accountId;
    std::string accountName;
    std::string ticket; // not empty exactly while signed in
    std::string error;  // the last problem shown in the status
    wancrypto::KeyPair keys;
    std::vector<uint8_t> ticketKey; // valid only when 32 bytes long
    uint64_t ticketExpires = 0;     // wall-clock seconds, 0 for none
    uint32_t relayIp = 0;           // network byte order
    uint16_t relayPort = 0;
    int regEveryMs = 15000;
    bool relayUp = false;
    uint64_t lastRegSentUs = 0, lastRelayHeardUs = 0, regSeq = 0, relayRestarts = 0;
    uint32_t relayBoot = 0;
    std::string publicAddress;
    std::map<std::string, WanGeo> geos;
    WanGeo selfGeo;
    WanGeo placeGeo;
    std::string placeMode = "auto";
    uint64_t lastRefreshUs = 0;
    std::atomic<bool> refreshing{false};
    std::thread refresher;
    std::atomic<bool> testBlockDirect{false};
    std::atomic<uint64_t> sendErrors[2] = {0, 0}; // sends that would block, other failures
    std::atomic<int> testTamper{0};
    uint64_t startNs;
    bool dirty = false; // "wan.json" must be written
    int wakeEvent = -1; // ends the network thread's idle wait
    void wakeThread();
    bool idleLocked() const;

    // A non-blocking UDP socket bound to the address (network byte order)
    // and port; -1 when it cannot be made or bound.
    static int openSocket(uint32_t ip, uint16_t port);

private:
    // Where relay datagrams go: the relay's datagram host as an address in
    // network byte order, 0 when it cannot be found.
    uint32_t relayAddress() const;
    // What each received relay datagram does.
    void onAck(const uint8_t* payload, size_t length, uint64_t now);
    void onOffer(const uint8_t* payload, size_t length, uint64_t now);
    void onEnded(const uint8_t* payload, size_t length);
    void onNotice(const uint8_t* payload, size_t length);

    // The ends of a link, with the lock held: the other side's bye, and the
    // engine peer and bridge let go.
    void endLink(Link& link, const std::string& state, const std::string& reason);
    void sendBye(Link& link, const std::string& text);
    void sendPing(Link& link, bool direct, int route, uint32_t ip, uint16_t port, uint64_t now);
    // The prologue both sides of a link's handshake hash first.
    std::vector<uint8_t> prologueOf(const Link& link) const;
    // The engine's session control port, 0 without an engine.
    uint16_t engineControlPort() const;

    std::vector<uint8_t> relayOut, relayPayload;                 // reused by sendRelay and sendReg
    std::vector<uint8_t> linkOut, forwardOut, plainIn, plainOut; // reused by the link packets

    // Reads up to 64 waiting datagrams from a socket into `buffer`, handing
    // each to `take` with its sender.
    template <typename Take> static void drain(int fd, std::vector<uint8_t>& buffer, Take&& take);
};

// The bridge port pair's lower port at try k from the random start r: even,
// from 41000 to 58998.
uint16_t bridgePortFor(uint16_t r, int k);

} // namespace orvane
