#pragma once
// Sleep and wake notices from logind's PrepareForSleep signal on the system
// bus. While it runs it holds a "delay" inhibitor lock, so the computer waits
// (up to logind's own limit) until the notice before sleep has been handled.
#include <functional>

struct DBusConnection;

namespace orvane::platform {

class SleepNotices {
public:
    // Connects to the system bus. Without a bus or without logind nothing is
    // subscribed and ok() is false; that is not an error.
    SleepNotices();
    ~SleepNotices();
    SleepNotices(const SleepNotices&) = delete;
    SleepNotices& operator=(const SleepNotices&) = delete;

    bool ok() const { return connection_ != nullptr; }
    // The bus socket to wait on; -1 when not ok.
    int fd() const;
    // Handles every waiting message: `notice(true)` before sleep, after which
    // the delay lock is let go; `notice(false)` after wake, when a new delay
    // lock has been taken.
    void dispatch(const std::function<void(bool goingToSleep)>& notice);

private:
    void takeDelayLock();
    void releaseDelayLock();

    DBusConnection* connection_ = nullptr;
    int delayLock_ = -1;
};

} // namespace orvane::platform
