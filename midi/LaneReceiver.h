#pragma once
// The receiving side of a peer's reliable lane: releases messages in
// sequence-number order, exactly once, holds early ones, and answers every
// data datagram with an acknowledgement. The owner records each release in
// the lane state file around handing it on.
#include "midi/LaneDatagram.h"

#include <cstdint>
#include <map>
#include <vector>

namespace orvane {

class LaneStore;

class LaneReceiver {
public:
    struct Held {
        std::vector<uint8_t> bytes;
        uint64_t deadline = 0; // local us; 0 = none
    };
    struct Out {
        uint32_t seq = 0;
        std::vector<uint8_t> bytes;
    };

    // Numbers further ahead of the next expected one are ignored: they bound
    // what a peer can make us hold.
    static constexpr uint32_t kMaxAhead = 4095;

    uint64_t delivered = 0;
    uint64_t duplicates = 0; // duplicates and stale copies
    uint64_t skipped = 0;    // numbers the sender gave up (its base moved past them)
    uint64_t late = 0;       // dropped at their deadline
    uint64_t resumed = 0;    // lanes resumed from a stored position
    uint64_t uncertain = 0;  // deliveries in doubt after a restart
    bool known = false;
    uint32_t lane = 0;
    uint32_t expected = 0; // the next sequence number to release
    std::map<uint32_t, Held> held;
    LaneStore* store = nullptr;
    std::vector<uint32_t> lateSeqs;      // for the owner to report and clear
    std::vector<uint32_t> uncertainSeqs; // for the owner to report and clear
    uint64_t rejected = 0;               // data datagrams that did not parse (counted by the owner)

    // transit: the expected one-way time in us.
    void onData(const lane::Data& data, std::vector<Out>& outs, lane::Ack& ack, uint32_t ourToken, uint64_t now,
                uint64_t transit);
    // Without time: nothing is ever late; only the released bytes are appended.
    void onData(const lane::Data& data, std::vector<std::vector<uint8_t>>& out, lane::Ack& ack, uint32_t ourToken);
};

} // namespace orvane
