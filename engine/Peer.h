#pragma once
// The engine's record of one remote session partner, Orvane or not. The
// engine's peer list owns it through shared pointers; every field is read and
// written under the engine lock.
#include "engine/Engine.h"
#include "engine/Path.h"
#include "engine/PeerInfo.h"
#include "midi/ClockFollower.h"
#include "midi/LaneReceiver.h"
#include "midi/LaneSender.h"
#include "midi/RtpReceiver.h"
#include "midi/RtpSender.h"
#include "midi/Rule.h"
#include "midi/Session.h"
#include "midi/TransitMap.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

struct Engine::Peer {
    struct Extra {
        int32_t id = 0;
        std::unique_ptr<Path> path;
        bool dualOnly = false; // learned from the peer's announcement: used only with dualPath
    };
    struct Alias {
        uint32_t ip = 0;
        uint16_t port = 0;
        uint16_t dataPort = 0;
    };
    struct Copy {
        uint64_t due = 0;
        std::vector<uint8_t> bytes;
    };
    struct Play {
        uint64_t at = 0;
        std::vector<uint8_t> bytes;
    };
    struct Req {
        uint32_t id = 0;
        std::vector<uint8_t> packet;
        int32_t tries = 0; // 99: answered
        uint64_t nextAt = 0;
        std::string key; // "in:" or "out:" and a device name for a select
        bool on = false;
    };

    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Notes a datagram from ip:port on the path it came by.
    void heardFrom(uint32_t ip, uint16_t port, uint64_t now);
    // The datagram's source is one of this peer's addresses.
    bool owns(uint32_t ip, uint16_t port) const;
    bool connected() const;
    bool finished() const; // no session, or refused, noAnswer, lost or ended
    // An outgoing session that is down and kept: the supervision tries it again.
    bool awaitsReconnect() const { return finished() && initiator && keep && !heldClosed; }
    bool inUse(const Extra& extra) const { return dualPath || !extra.dualOnly; }
    // The peer's totals: its RTP-MIDI stream and its sound packets.
    uint64_t packetsIn() const { return rtpIn.packets + soundPacketsIn; }
    uint64_t packetsOut() const { return rtpOut.packets + soundPacketsOut; }
    uint64_t bytesIn() const { return rtpIn.bytes + soundBytesIn; }
    uint64_t bytesOut() const { return rtpOut.bytes + soundBytesOut; }

    // Identity, main path and settings
    int32_t id = 0;
    std::string endpoint;     // "peer:" and the id, as the routes name it
    std::string portEndpoint; // "port:" and the id: its app-facing port
    std::unique_ptr<Session> session;
    bool initiator = false;
    std::string name;
    std::string host;
    uint32_t ip = 0; // network byte order
    uint16_t port = 0;
    uint16_t dataPort = 0;
    std::vector<Extra> extras;
    int32_t nextExtraId = 1;
    std::vector<Alias> aliases;
    uint64_t mainHeardAt = 0;
    uint64_t mainPacketsIn = 0;
    uint64_t mainPacketsOut = 0;
    bool dualPath = false;
    bool keep = false;
    Filters filters;
    int32_t redundancy = 1;
    uint64_t copyGapUs = 1000;
    bool reliablePcSysex = true;

    // Orvane extensions
    bool isOrvane = false;
    bool laneOn = false;
    int32_t orvaneVersion = 1;
    int32_t helloSent = 0;
    OrvaneHello orvaneInfo; // read when it arrives
    int32_t infoSent = 0;
    uint64_t nextInfoAt = 0;
    bool infoAnswered = false;
    uint64_t nextHelloAt = 0;
    uint64_t nextKeepaliveAt = 0;
    int32_t movedLeft = 0; // keepalives still to carry a moved announcement
    uint64_t heardAt = 0;

    // Reliable lane
    std::unique_ptr<LaneSender> laneOut;
    LaneReceiver laneIn;
    bool laneBound = false;
    uint64_t laneLate = 0;
    uint64_t laneUncertain = 0;

    // Receive timing and playout
    int32_t jitterMs = 0;
    bool jitterAll = false;
    bool clockRegen = false;
    TransitMap transit;
    ClockFollower clock;
    std::deque<Play> play;
    uint64_t lastPlayAt = 0;
    uint64_t jitterPlayed = 0;
    uint64_t jitterLate = 0;
    uint64_t jitterDepth = 0;
    double jitterSpreadUs = 0;

    // Time-outs and end state
    int32_t deadAfterMs = 4000;
    int32_t holdS = 0;
    bool asleep = false;
    bool endedThere = false;
    bool gaveUp = false;
    bool retryNow = false;
    uint64_t asleepSince = 0;
    std::string endedBy;

    // The RTP-MIDI stream each way
    RtpSender rtpOut;
    RtpReceiver rtpIn;
    std::vector<Copy> copies;
    uint64_t lastFeedbackAt = 0;

    // Counters; the two streams keep their own. Packets and bytes here are
    // the sound packets, which share the peer's totals with the streams.
    uint64_t messagesIn = 0, messagesOut = 0;
    uint64_t soundPacketsIn = 0, soundPacketsOut = 0, soundBytesIn = 0, soundBytesOut = 0;
    uint64_t droppedForTest = 0, filteredIn = 0, filteredOut = 0;
    uint64_t copiesSent = 0, reconnects = 0;

    // Times, port and remote devices
    uint64_t startedAt = 0;
    uint64_t connectedAt = 0;
    uint64_t lastIn = 0;
    uint64_t lastOut = 0;
    int32_t portId = 0;
    bool allowRemote = false;
    bool theyAllowUs = false;
    uint64_t remoteListAt = 0;
    std::vector<PeerInfo::RemoteDevice> remoteDevices;
    std::map<std::string, std::string> remoteSelections;
    std::map<std::string, bool> selectWanted;
    std::vector<Req> reqs;

    // Supervision
    int32_t seenState = 0;
    uint64_t retryAt = 0;
    uint64_t downSince = 0;
    int32_t tries = 0;
    int32_t mdnsGeneration = 0;
    bool heldClosed = false;
    bool wasUp = false;
    std::string endReason;
};

} // namespace orvane
