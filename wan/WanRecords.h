#pragma once
// The internet links' plain records: their start settings, a place, and the
// status snapshot the engine front shows.
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// The maker's relay service, a setting of the build (QZ_RELAY_SERVICE).
extern const char* const kRelayService;

// The internet links' settings, filled by the engine front.
struct WanConfig {
    std::string relay = kRelayService;    // base URL of the relay's web API
    std::string relayHost;                // host of the relay's datagrams; empty: the host of relay
    std::wstring stateFile;               // "wan.json"; empty: nothing is loaded or saved
    std::string name;                     // this device's name as other Orvanes see it
    std::string bind;                     // local IPv4 address of the internet socket; empty: any
    uint16_t port = 0;                    // local port of the internet socket; 0: any
    std::string engineHost = "127.0.0.1"; // where the bridge sockets bind, the only sender they take
    bool forceRelay = false;              // every link through the relay, never the direct way
    bool seal = true;                     // the secrets in "wan.json" go through the sealed store
    uint32_t keepaliveMs = 1000;
    uint32_t deadMs = 6000;
    uint32_t retryMs = 3000;
    uint32_t resendMs = 500;
    uint32_t probeMs = 250;
    uint32_t directAliveMs = 1000;
    uint32_t fallbackMs = 450;
};

// A place, as the relay reports it or as the user chose it.
struct WanGeo {
    std::string city;
    std::string cc; // country code
    double lat = 0;
    double lon = 0;
    bool valid = false;  // a place is known
    bool chosen = false; // the user chose it
};

// One device as the relay lists it.
struct WanDevice {
    std::string id;
    std::string name;
    bool online = false;
    bool thisDevice = false; // the entry is this computer
    uint64_t lastSeen = 0;   // as the relay gives it
    std::string fingerprint; // safety code of its key; empty without a 32-byte key
    std::string accountName; // the owning account, for a device shared through an invitation
    std::string link;        // id of the sharing, empty for the account's own devices
    WanGeo geo;
};

// One link in the status snapshot.
struct WanLinkInfo {
    std::string device;
    std::string name;
    std::string state;
    std::string path; // "direct" or "relay" while up, else "none"
    std::string reason;
    std::string direct;      // "a.b.c.d:port" when a direct address is confirmed
    std::string fingerprint; // safety code of the pinned key
    bool wanted = false;
    bool pinned = false;
    bool viaInvite = false;
    double rtt = -1;
    double rttDirect = -1;
    double rttRelay = -1;
    uint64_t packetsIn = 0, packetsOut = 0, bytesIn = 0, bytesOut = 0, rejected = 0, replays = 0, handshakes = 0,
             switches = 0, punchesOut = 0, punchesIn = 0, directPings = 0, directPongs = 0, directDataIn = 0,
             bothWays = 0;
    std::string candidates;
    uint16_t bridgePort = 0;
    uint32_t peerId = 0;
    uint64_t upSince = 0; // wall-clock ms
    WanGeo geo;
};

// The whole internet-link state at one moment.
struct WanStatus {
    bool signedIn = false;
    bool relayUp = false;
    std::string accountId;
    std::string account;
    std::string device;
    std::string deviceName;
    std::string fingerprint;
    std::string publicAddress;
    std::string error;
    std::string relay;
    uint32_t relayBoot = 0;
    uint64_t ticketExpires = 0;
    uint64_t relayRestarts = 0;
    uint64_t sendWouldBlock = 0;
    uint64_t sendErrors = 0;
    bool forceRelay = false;
    WanGeo selfGeo;
    std::string place;
    WanGeo placeGeo;
    std::vector<WanLinkInfo> links;
};

} // namespace orvane
