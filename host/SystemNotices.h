#pragma once
// Sleep, wake and network-change notices, and a few facts about this computer.
//
// Sleep and wake come from logind on the system bus; network changes from the
// kernel's rtnetlink, filtered and settled by PrimaryWatch so that the engine
// hears only real changes of the primary IPv4 interface or its address.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

struct passwd;

namespace orvane::mac {

// Event codes handed to the power callback.
inline constexpr uint64_t kWillSleep = 4;
inline constexpr uint64_t kHasPoweredOn = 18;

// The settling and filtering of network notices, apart from the system calls.
class PrimaryWatch {
public:
    struct Net {
        std::string name;    // primary IPv4 interface, empty when there is none
        std::string address; // its first IPv4 address, empty when unknown
        bool operator==(const Net&) const = default;
    };

    // Takes `net` as the current state.
    void start(const Net& current);
    // Notes which of the changed keys matter (the global IPv4 key, or the
    // current primary interface's IPv4 key).
    void onKeys(const std::vector<std::string>& keys, uint64_t nowMs);
    // True when a real change was taken once 1000 ms passed since the latest
    // relevant notice. Tunnels, access points and the like never count.
    bool poll(uint64_t nowMs, const std::function<Net()>& read);

    Net net;
    bool pending = false;
    uint64_t changedAtMs = 0;
};

// Runs a thread that turns the system's notices into two callbacks, both
// called on that thread: power (kWillSleep before sleep, which waits for the
// callback to return; kHasPoweredOn after wake) and address change.
class SystemNotices {
public:
    SystemNotices(std::function<void(uint64_t)> power, std::function<void()> addressChanged);
    ~SystemNotices(); // after it returns no callback runs
    SystemNotices(const SystemNotices&) = delete;
    SystemNotices& operator=(const SystemNotices&) = delete;

    bool powerOk() const;   // sleep notices could be subscribed (system bus and logind)
    bool addressOk() const; // network notices could be subscribed

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// This computer's name: the static host name, else the host name cut before
// its first dot; may be empty.
std::string computerName();

} // namespace orvane::mac

namespace macsvc {

// The user's full name (the account's GECOS field up to its first comma),
// else the login name, else "Linux user".
juce::String userName();
std::string userNameFrom(const passwd* account);
// The interface of the IPv4 default route; empty when there is none.
std::string primaryInterface();
// Whether the primary interface is Wi-Fi; false without one.
bool primaryIsWifi();

} // namespace macsvc
