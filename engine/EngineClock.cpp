/*
 * Reads two system clocks through the engine's clock interface; the one shared instance holds no
 * state.
 */
#include "engine/EngineClock.h"

#include <ctime>

namespace orvane {

namespace {

uint64_t readClock(clockid_t id, uint64_t unitNs) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Seconds and nanoseconds are scaled apart: with unitNs 1000, 2 s and 5,999 ns give 2,000,005.
    return static_cast<uint64_t>(ts.tv_sec) * (1'000'000'000u / unitNs) + static_cast<uint64_t>(ts.tv_nsec) / unitNs;
}

class SystemClock final : public EngineClock {
public:
    uint64_t monotonicUs() const override { return readClock(CLOCK_BOOTTIME, 1000); } // counts sleep too
    uint64_t wallMs() const override { return readClock(CLOCK_REALTIME, 1'000'000); }
};

} // namespace

std::shared_ptr<const EngineClock> EngineClock::system() {
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

} // namespace orvane
