#pragma once
// Waiting in real time for something another thread or process does.
#include <chrono>
#include <thread>

namespace orvane::test {

// Polls `done` every millisecond until it holds or `limit` has passed; true
// when it held.
template <typename Done> bool waitFor(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace orvane::test
