#pragma once
// The sending side of a reliable lane: numbers messages, sends them again
// until the peer acknowledges them, and drops those whose deadline passes.
// It owns no socket and reads no clock: the owner passes the time and sends
// the datagrams it hands back.
#include "midi/LaneDatagram.h"
#include "midi/LaneNotice.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace orvane {

class LaneStore;

class LaneSender {
public:
    struct Item {
        uint32_t seq = 0;
        std::vector<uint8_t> bytes;
        uint64_t deadline = 0; // local us; 0 = none
        uint64_t nextSend = 0; // local us when it is due; 0 = at once
        int sends = 0;
        bool acked = false; // reported received by the selective bitmap
    };

    uint64_t sent = 0;     // first transmissions
    uint64_t resent = 0;   // retransmissions
    uint64_t acked = 0;    // removed by acknowledgement
    uint64_t expired = 0;  // dropped at their deadline
    uint64_t restored = 0; // restored from the lane state file
    uint64_t window = 256; // the most messages looked at per due call
    uint32_t lane = 0;
    uint32_t next = 0; // the next sequence number to give
    std::deque<Item> items;
    double rttMs = 2.0;
    std::vector<uint32_t> expiredSeqs; // for the owner to report and clear
    LaneStore* store = nullptr;
    int64_t wallOffsetUs = 0;        // wall-clock us minus local us, fixed at attach
    uint64_t dropped = 0;            // refused: a message no lane datagram can carry
    uint64_t rejected = 0;           // acknowledgements that did not parse (counted by the owner)
    std::vector<LaneNotice> notices; // for the owner to raise and clear

    // Queues one message; false when it was refused (it cannot travel in one
    // lane datagram, or it does not begin with a status byte): then it is
    // counted in dropped and a warning waits in notices.
    bool push(std::vector<uint8_t> bytes, uint64_t now, uint64_t deadline);
    // Binds the sender to its stored state under an endpoint name; returns
    // the number of messages restored.
    uint64_t attach(LaneStore* store, const std::string& name, uint64_t now, uint64_t wallMs);
    void forgetAll();
    uint64_t rto(int sends) const;
    void due(uint64_t now, bool allowed, uint32_t token, std::vector<std::vector<uint8_t>>& out, bool withDeadline,
             std::vector<bool>* firstFlags);
    // The earliest time at which due drops or, when sending is allowed,
    // sends something; ~0 when nothing waits for time.
    uint64_t nextDueAt(bool allowed) const;
    void onAck(const lane::Ack& ack, uint64_t now);
    // Makes every queued message due at once (the peer is back).
    void relink();

private:
    bool refuse(const std::vector<uint8_t>& bytes, uint64_t deadline);
    void record(const Item& item);
};

} // namespace orvane
