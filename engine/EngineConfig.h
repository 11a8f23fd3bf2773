#pragma once
// The engine's start settings. The engine keeps its own copy: a caller's
// later changes have no effect.
#include "engine/EngineClock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

struct EngineConfig {
    std::string name;         // session name; empty: the computer's name at start
    uint16_t port = 5008;     // control port P; the data port is P + 1
    bool tryMorePorts = true; // when the pair is taken, try up to nine further pairs
    std::string bind;         // dotted IPv4 to bind to; empty: every address
    bool advertise = true;    // DNS-SD advertising
    bool browse = true;       // DNS-SD browsing
    bool virtualPorts = true; // one app-facing port pair per peer
    bool localMidi = true;    // this computer's MIDI devices
    std::wstring portPrefix = L"Orvane \u00B7 ";
    bool acceptInvitations = true; // from senders that are no peer yet
    bool autoReconnect = true;     // lost outgoing sessions marked keep
    bool extensions = true;        // packets between Orvanes and the reliable lane
    std::string info;              // this engine's hello record (JSON text)
    double testLoss = 0;           // share of real-time packets dropped on purpose
    int32_t testSeed = 1;          // random seed when testLoss > 0 at construction
    int32_t feedbackMs = 250;      // least gap between two receiver feedbacks
    int32_t movedRepeatMs = 1000;  // keepalive period towards Orvanes
    int32_t deadAfterMs = 4000;    // keepalive time-out of a new peer
    uint64_t maxPeers = 64;        // invitations from new senders get NO at this many
    std::wstring stateDir;         // "lane.state" and "ports-mac.json"; empty: none
    std::vector<std::string> linkAddresses;
    bool autoLinks = true;
    int32_t pathSilenceMs = 2500; // a main path this long unheard counts as silent
    bool systemNotices = true;
    std::shared_ptr<const EngineClock> clock; // empty: the system's (EngineClock::system)
};

} // namespace orvane
