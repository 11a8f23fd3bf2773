#pragma once
// The engine's one source of time. Every engine path reads it, so that tests
// can step it instead of waiting real seconds.
#include <cstdint>
#include <memory>

namespace orvane {

class EngineClock {
public:
    virtual ~EngineClock() = default;
    // Microseconds of a monotonic clock that keeps counting while the computer sleeps.
    virtual uint64_t monotonicUs() const = 0;
    // Milliseconds since 1970 on the wall clock.
    virtual uint64_t wallMs() const = 0;
    // False for a clock that moves only when it is stepped: nothing may spin
    // waiting for it to move by itself.
    virtual bool real() const { return true; }

    // CLOCK_BOOTTIME and the system's wall clock.
    static std::shared_ptr<const EngineClock> system();
};

} // namespace orvane
