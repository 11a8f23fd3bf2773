/*
 * Plain value types that carry the state of peers, their paths and discovered sessions out of the
 * engine. They have no methods and take no lock. Several defaults repeat those of Engine::Peer, so
 * a change to one side needs a look at the other.
 */
#pragma once
// Report rows of the engine's peers, as the engine front shows them.
#include "engine/OrvaneHello.h"
#include "midi/Rule.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

struct PathInfo {
    // Extra paths are numbered from 1 in Engine::Peer, so 0 stays free for the main path.
    int32_t id = 0; // 0: the main path
    std::string kind;
    std::string describe;
    bool up = false;
    bool session = false; // session packets go this way now
    uint64_t packetsIn = 0;
    uint64_t packetsOut = 0;
    uint64_t lastHeard = 0; // wall ms, 0 = never
};

// None of the fields declared here points back to Engine::Peer, whose own fields may be read only
// under the engine lock.
struct PeerInfo {
    // Engine::Peer stores its device list in this same type, so a change here also changes the
    // engine's record.
    struct RemoteDevice {
        bool input = false; // an input of that computer
        std::string name;
        std::string state;
    };

    int32_t id = 0;
    std::string name;
    std::string address;
    std::string host;
    uint16_t port = 0;
    bool initiator = false;
    bool keep = false;
    bool orvane = false;
    OrvaneHello orvaneInfo;

    std::string state;
    std::string reason;

    // The figures below start at 0, which could pass for a measurement; this flag tells the two
    // apart.
    bool hasLatency = false;
    double rtt = 0, rttMean = 0, rttMin = 0, jitter = 0, rtpJitter = 0;
    int32_t syncs = 0;

    uint64_t packetsIn = 0, packetsOut = 0, messagesIn = 0, messagesOut = 0, bytesIn = 0, bytesOut = 0;
    uint64_t lost = 0, outOfOrder = 0, duplicates = 0, recoveries = 0, repaired = 0, panics = 0;
    uint64_t droppedForTest = 0, guardPackets = 0, filteredIn = 0, filteredOut = 0, probationDrops = 0;
    uint64_t copiesSent = 0, reconnects = 0;
    uint64_t laneSent = 0, laneResent = 0, laneAcked = 0, laneDelivered = 0, laneDuplicates = 0;
    uint64_t laneExpired = 0, laneSkipped = 0, lanePending = 0;

    double lossPct = 0;
    int32_t notesHeld = 0;
    int32_t redundancy = 1;
    // Milliseconds here, microseconds in Engine::Peer: its default copyGapUs of 1000 equals this
    // 1.
    int32_t copyGapMs = 1;
    bool reliablePcSysex = true;

    uint64_t connectedAt = 0, startedAt = 0, lastIn = 0, lastOut = 0;
    uint32_t ssrc = 0;

    // Name and error are wide strings while the state is narrow, so joining them needs a
    // conversion.
    std::wstring portName;
    std::string portState = "none";
    std::wstring portError;

    Filters filters;
    bool dualPath = false;
    std::vector<PathInfo> pathList;
    int32_t paths = 0;

    int32_t jitterMs = 0;
    bool jitterAll = false;
    bool clockRegen = false;
    int32_t deadAfterMs = 4000;
    int32_t holdS = 0;
    bool asleep = false;
    std::string endedBy;

    uint64_t jitterPlayed = 0, jitterLate = 0, jitterDepth = 0;
    // Engine::Peer holds the spread in microseconds, so 2500 there corresponds to 2.5 here.
    double jitterSpreadMs = 0;
    bool clockLocked = false, mtcLocked = false;
    double clockBpm = 0, clockErrorUs = 0;
    uint64_t clockTicksIn = 0, clockTicksOut = 0, clockFilled = 0, mtcIn = 0, mtcFilled = 0;
    uint64_t laneLate = 0, laneUncertain = 0, laneRestored = 0, laneResumed = 0;

    bool allowRemote = false;
    bool theyAllowUs = false;
    uint64_t remoteListAt = 0;
    std::vector<RemoteDevice> remoteDevices;
    // Engine::Peer keeps the selections in a map with unique keys; a vector of pairs does not
    // enforce that by itself.
    std::vector<std::pair<std::string, std::string>> remoteSelections;
};

// One AppleMIDI session found on the network.
struct Discovered {
    std::string name;
    std::string host;
    std::string address; // dotted IPv4 to use; empty when the service has none
    std::vector<std::string> addresses;
    uint16_t port = 0;
    bool self = false;
    int32_t peerId = 0;
    uint64_t lastSeenMs = 0;
};

} // namespace orvane
