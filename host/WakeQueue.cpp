/*
 * Lets a thread sleep in epoll until a registered descriptor is ready, the time is up or another
 * thread writes to the eventfd. openWakeQueue registers only the eventfd; waitQueue sets flags in
 * readable and leaves clearing them to the caller.
 */
#include "host/WakeQueue.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvane {

bool openWakeQueue(int& queue, int& event) {
    queue = ::epoll_create1(EPOLL_CLOEXEC);
    event = -1;
    if (queue < 0) return false;
    event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event entry{};
    entry.events = EPOLLIN;
    entry.data.u64 = kWakeTag;
    if (event < 0 || ::epoll_ctl(queue, EPOLL_CTL_ADD, event, &entry) != 0) {
        closeWakeQueue(queue, event);
        return false;
    }
    return true;
}

void closeWakeQueue(int& queue, int& event) {
    if (event >= 0) ::close(event);
    if (queue >= 0) ::close(queue);
    queue = event = -1;
}

void triggerWake(int event) {
    if (event < 0) return;
    const uint64_t one = 1;
    // A write can fail when the counter is full, but then a wake is already pending.
    [[maybe_unused]] auto written = ::write(event, &one, sizeof one);
}

void waitQueue(int queue, int event, uint64_t waitUs, std::vector<char>& readable) {
    epoll_event events[16];
    timespec timeout{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
    static bool fineTimeout = true;
    int n = -1;
    if (fineTimeout) {
        n = ::epoll_pwait2(queue, events, 16, &timeout, nullptr);
        // The kernel lacks this call, so this and later waits use whole milliseconds.
        if (n < 0 && errno == ENOSYS) fineTimeout = false;
    }
    // Rounded up, 1 µs becomes 1 ms; rounding down would give 0 and a busy loop.
    if (!fineTimeout) n = ::epoll_wait(queue, events, 16, static_cast<int>((waitUs + 999) / 1000));
    if (n < 0 || n == 16) {
        std::fill(readable.begin(), readable.end(), 1);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeTag) {
            // Reading resets the counter; otherwise the next wait would return at once.
            uint64_t count = 0;
            [[maybe_unused]] auto got = ::read(event, &count, sizeof count);
        } else if (events[i].data.u64 < readable.size()) {
            readable[events[i].data.u64] = 1;
        }
    }
}

} // namespace orvane
