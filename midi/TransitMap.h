#pragma once
// Turns a peer's RTP timestamps (100 us units on its clock) into local
// microseconds. It follows the fastest transit seen at once and lets the
// estimate grow only slowly, so messages keep the peer's spacing rather than
// the network's.
#include <cstdint>

namespace orvane {

class TransitMap {
public:
    double driftPerSecond = 100.0; // us the offset may grow per second of local time
    bool started = false;
    int64_t peerTicks = 0; // the peer's timestamp unwrapped past 32 bits
    uint32_t lastTicks = 0;
    int64_t offset = 0; // us: local time minus peer time
    uint64_t lastNow = 0;
    // The part of a microsecond of growth not yet added: calls closer together
    // than 10 ms would otherwise never let the offset grow at all.
    double driftCarry = 0.0;

    uint64_t toLocal(uint32_t peerTimestamp, uint64_t now);
};

} // namespace orvane
