/*
 * A single running estimate, the offset between the two clocks, is added to every unwrapped peer
 * timestamp to get local time. The first call sets it so that the result equals now, and each
 * later call builds on the timestamp and time of the one before, so one map serves one peer clock.
 */
#include "midi/TransitMap.h"

#include <cmath>

namespace orvane {

namespace {
constexpr int64_t kUsPerTick = 100;
}

uint64_t TransitMap::toLocal(uint32_t ts, uint64_t now) {
    if (!started) {
        started = true;
        peerTicks = lastTicks = ts;
        offset = static_cast<int64_t>(now) - static_cast<int64_t>(ts) * kUsPerTick;
        lastNow = now;
        driftCarry = 0.0;
        return now;
    }
    // The signed difference carries the count over the 32-bit wrap: from 0xFFFFFFFF to 5 adds 6,
    // while a late, older timestamp steps back.
    peerTicks += static_cast<int32_t>(ts - lastTicks);
    lastTicks = ts;
    double elapsed = now > lastNow ? static_cast<double>(now - lastNow) / 1e6 : 0.0;
    if (now > lastNow) lastNow = now;

    double growth = elapsed * driftPerSecond + driftCarry;
    double whole = std::floor(growth);
    int64_t grown = offset + static_cast<int64_t>(whole);
    // This is the offset at which the result would be exactly now. The smaller of it and the grown
    // one is kept, so a result above zero never lies after now.
    int64_t measured = static_cast<int64_t>(now) - peerTicks * kUsPerTick;
    if (measured < grown) {
        offset = measured; // a faster transit: follow it at once, and drift from here
        driftCarry = 0.0;
    } else {
        offset = grown;
        // At 100 us per second, calls 4 ms apart grow 0.4 each: the carry goes 0.4, 0.8, and the
        // third call adds one whole microsecond.
        driftCarry = growth - whole;
    }
    int64_t local = peerTicks * kUsPerTick + offset;
    return local > 0 ? static_cast<uint64_t>(local) : 0;
}

} // namespace orvane
