#pragma once
// An engine clock that moves only when a test steps it. The wall clock moves
// with it, from a fixed start.
#include "engine/EngineClock.h"

#include <atomic>
#include <cstdint>

namespace orvane::test {

class SteppedClock final : public EngineClock {
public:
    uint64_t monotonicUs() const override { return us.load(); }
    uint64_t wallMs() const override { return kWallStartMs + us.load() / 1000; }
    bool real() const override { return false; }
    void advance(uint64_t step) { us += step; }

private:
    static constexpr uint64_t kWallStartMs = 1'700'000'000'000; // November 2023
    std::atomic<uint64_t> us{1'000'000'000};
};

} // namespace orvane::test
