#pragma once
// How a MIDI worker thread is doing: the step it is busy with and for how
// long. A step of the MIDI system that runs longer than 6000 ms counts as
// stuck. The worker marks each step; any thread may read the health.
#include <cstdint>
#include <mutex>
#include <utility>

namespace orvane {

template <typename Text> struct WorkerHealth {
    bool stuck = false; // the current step has run more than 6000 ms
    uint64_t busyMs = 0;
    Text busyWith;
};

// Times are the MIDI system's milliseconds (mac::midi::nowMs).
template <typename Text> class BusyMark {
public:
    void busy(Text text, uint64_t nowMs) {
        std::lock_guard lock(lock_);
        since_ = nowMs;
        with_ = std::move(text);
    }
    void done() {
        std::lock_guard lock(lock_);
        since_ = 0;
        with_ = Text();
    }
    WorkerHealth<Text> health(uint64_t nowMs) const {
        constexpr uint64_t kStuckMs = 6000;
        std::lock_guard lock(lock_);
        if (since_ == 0) return {};
        WorkerHealth<Text> h;
        h.busyMs = nowMs > since_ ? nowMs - since_ : 0;
        h.busyWith = with_;
        h.stuck = h.busyMs > kStuckMs;
        return h;
    }

private:
    mutable std::mutex lock_;
    uint64_t since_ = 0; // 0: not busy
    Text with_;
};

} // namespace orvane
