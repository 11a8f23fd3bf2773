#pragma once
// Waiting in real time for something another thread or process does.
#include <algorithm>
#include <chrono>
#include <thread>

namespace orvane::test {

// Polls `done` until it holds or `limit` has passed; true when it held.
// Polling starts every millisecond and slows to every `slowest` (20 ms), so
// that a check that is costly (one that starts a process) does not load a
// busy machine; a benchmark that times the wait keeps it at 1 ms.
template <typename Done>
bool waitFor(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
             std::chrono::milliseconds slowest = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, slowest);
    }
    return done();
}

} // namespace orvane::test
