#pragma once
// The engine's plain network MIDI endpoints: ipMIDI ports (raw MIDI in UDP
// multicast) and OSC endpoints (OSC over UDP, mapped to and from MIDI). One
// receive thread serves every socket; received MIDI leaves through the
// `receive` callback under "ipmidi:<n>" and "osc:<id>", and MIDI for an
// endpoint comes in through `send`.
#include "engine/OscMap.h"
#include "midi/MidiStream.h"
#include "midi/Osc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {

struct Rule;

struct IpMidiConfig {
    bool on = false;
    std::vector<int32_t> ports{1}; // 1-20
    std::string iface;             // IPv4 address of the interface; empty: the system's choice
    bool loopback = true;          // hear our own multicast
    int32_t ttl = 1;               // used clamped to 1-32
    std::string group = "225.0.0.37";
    uint16_t basePort = 21928; // port n is basePort + n - 1
};

struct NetEndpointStatus {
    struct Recent {
        uint64_t t = 0; // wall ms
        std::string address;
        std::string args;
        std::string became;
    };

    std::string id;   // "ipmidi:<n>" or "osc:<id>"
    std::string kind; // "ipMidi" or "osc"
    std::string name;
    std::string state; // "live" or "failed"
    std::string error;
    uint64_t msgsIn = 0;
    uint64_t msgsOut = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint64_t unmapped = 0;
    uint64_t ownEcho = 0;
    uint64_t lastIn = 0;  // wall ms, 0 never
    uint64_t lastOut = 0; // wall ms, 0 never
    std::string lastFrom;
    std::vector<Recent> recent; // OSC only, newest first, at most kMaxRecent
};

// One bound, non-blocking IPv4 UDP socket (address in network byte order);
// -1 with `error` filled on failure.
int udpSocket(uint32_t address, uint16_t port, bool reuse, std::string& error);

// IPv4 address (network byte order) of a host text, through resolveIPv4;
// 0 when there is none. May wait for the name look-up: never call it with a
// lock held.
uint32_t resolve(const std::string& host);

class NetEndpoints {
public:
    using Receive = std::function<void(const std::string& endpoint, const uint8_t* bytes, size_t length)>;

    static constexpr size_t kMaxRecent = 16;
    static constexpr size_t kMaxOscMap = 512;
    static constexpr size_t kMaxSenders = 64; // ipMIDI framers kept per port

    NetEndpoints(Receive receive, std::string bindAddress);
    ~NetEndpoints();
    NetEndpoints(const NetEndpoints&) = delete;
    NetEndpoints& operator=(const NetEndpoints&) = delete;

    void start();
    void stop();

    // One MIDI message to "ipmidi:<n>" or "osc:<id>". `rule` is the route's
    // last toOsc rule or none; `text`, when given, gets an account of where
    // the message went or why not.
    bool send(const std::string& endpoint, const uint8_t* data, size_t length, const Rule* rule = nullptr,
              std::string* text = nullptr);

    std::vector<NetEndpointStatus> status();
    std::vector<std::pair<std::string, std::string>> endpoints(); // (identifier, name)
    IpMidiConfig ipMidi();
    std::vector<OscConfig> oscList();
    void setLocalAddresses(std::vector<uint32_t> addresses); // network byte order

    bool setIpMidi(IpMidiConfig settings, std::string& error);

    // Adds the endpoint or replaces the one with the same id. The first form
    // resolves `sendHost` itself before it locks anything; a caller that holds
    // a lock of its own resolves first (orvane::resolve) and uses the second.
    bool setOsc(OscConfig settings, std::string& error);
    bool setOsc(OscConfig settings, uint32_t target, std::string& error);
    bool removeOsc(const std::string& id);

    // OSC <-> MIDI translations; pure functions of the settings.
    static bool oscToMidi(const OscConfig& config, const osc::Message& message, std::vector<std::vector<uint8_t>>& out);
    static bool midiToOsc(const OscConfig& config, const uint8_t* data, size_t length, const Rule* rule,
                          osc::Message& out);
    static bool addressMatches(const std::string& pattern, const std::string& address);

private:
    struct Sock {
        int fd = -1;
        uint16_t port = 0;
    };

    struct IpPort {
        int32_t number = 0;
        Sock rx; // bound to the group's UDP port, joined to the group
        Sock tx; // multicast options; its port tells our own echo
        NetEndpointStatus status;
        std::map<uint64_t, MidiStream> streams; // sender address * 65536 + port
    };

    struct OscEp {
        OscConfig config;
        Sock sock;
        uint32_t target = 0; // sendHost resolved
        uint32_t lastIp = 0;
        uint16_t lastPort = 0;
        NetEndpointStatus status;
    };

    using Delivery = std::pair<std::string, std::vector<uint8_t>>;

    bool openIpPort(IpPort& port, std::string& error);
    bool openOsc(OscEp& endpoint, uint32_t target, std::string& error);
    bool ownEcho(uint32_t address, uint16_t port) const;
    void closeLater(Sock& sock);
    void run();
    void onIpMidi(IpPort& port, const uint8_t* data, size_t length, uint32_t ip, uint16_t srcPort, uint64_t now,
                  std::vector<Delivery>& deliveries);
    void onOsc(OscEp& endpoint, const uint8_t* data, size_t length, uint32_t ip, uint16_t srcPort, uint64_t now,
               std::vector<Delivery>& deliveries);

    Receive receive;
    std::string bindAddress;
    std::mutex lock; // guards every field below
    IpMidiConfig ipmidi;
    uint32_t groupAddress = 0;
    uint32_t ifaceAddress = 0;
    std::vector<std::unique_ptr<IpPort>> ipPorts;
    std::vector<std::unique_ptr<OscEp>> oscEndpoints;
    std::vector<uint32_t> localAddresses;
    std::vector<int> closeList;
    int32_t nextOscNumber = 1;
    std::thread thread;
    std::atomic<bool> stopFlag{false};
    bool running = false;
    int wakeEvent = -1; // ends the thread's wait: a socket list change, or the stop
    void wakeThread();
};

} // namespace orvane
