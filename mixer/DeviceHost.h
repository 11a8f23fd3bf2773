#pragma once
// The engine's hosted devices: made, named, configured, saved and run here.
// One thread runs every device in short passes: it hands each the MIDI that
// was routed to its endpoints, lets it read its sockets and run its timers,
// sends what it queued into the engine and applies the actions it left for
// other devices.
//
// Locks: `devicesMutex` guards the list, `queueMutex` the waiting MIDI,
// `eventsMutex` the event log, and each device has its own mutex. A device's
// lock is taken only after the list's has been let go, except in `stop`,
// which holds the list's while it stops each device; nothing holds a device
// lock while taking the list's.
#include "devices/AddressBook.h"
#include "devices/Device.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {

class DeviceHost {
public:
    static constexpr size_t kMostDevices = 32;
    static constexpr size_t kNameBytes = 64;
    static constexpr size_t kMostMessageBytes = 4096;
    static constexpr size_t kMostWaiting = 20000; // messages queued between two passes
    static constexpr size_t kMostEvents = 200;
    static constexpr size_t kEventsDropped = 50;     // oldest dropped at once when over
    static constexpr int kPassMs = 5;                // longest wait of one pass
    static constexpr uint64_t kIdleWaitUs = 250'000; // the wait with no device
    // A wait for a device's due time ends this far into its millisecond, so
    // the pass's clock has reached it; and never waits less (a device that
    // stays due can't spin the thread).
    static constexpr uint64_t kDueSlackUs = 100;
    // How long a setting that names a host waits for its look-up before the
    // device takes it (an unanswered name is found later in the background).
    static constexpr int kLookUpWaitMs = 1500;

    using Output = std::function<void(const std::string& endpoint, const uint8_t* bytes, size_t length)>;
    using Listener = std::function<void(const std::string& device, const std::string& verb, const std::string& arg)>;
    // The device endpoints whose MIDI some route now takes somewhere live.
    using Reachable = std::function<std::set<std::string>()>;

    struct Saved {
        std::string id, kind, name;
        std::vector<std::pair<std::string, std::string>> settings; // config, then one "map.add" per mapping
    };
    struct Endpoint {
        std::string name;  // "dev:" and the id, with "/target", "/target2" or "/s" and a number
        std::string label; // for the user
        bool target = false;
    };
    struct Event {
        uint64_t seq = 0;
        uint64_t timeMs = 0;
        std::string device, verb, arg;
    };

    // Device MIDI into the engine; set before `start`. Called on the host
    // thread without any host or device lock.
    Output output;
    // Raised by every operation that changes what would be saved.
    std::atomic<uint64_t> changes{0};
    // Told of every event-only device action (talk, announce).
    Listener listener;
    // Asked every `kReachMs` on the host thread without any host or device
    // lock; a device endpoint that has come to reach somewhere is told to its
    // device (`outputOpened`), so a surface's picture isn't lost before its
    // route. Set before `start`.
    Reachable reachable;
    static constexpr uint64_t kReachMs = 250;

    // Names in settings are looked up through `resolve` (resolveIPv4 when empty).
    explicit DeviceHost(AddressBook::Resolver resolve = {});
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // The new device's id, or empty with `error` set.
    std::string add(const std::string& kind, const std::string& id, const std::string& name, std::string& error);
    // Adds a device made elsewhere (a kind of its own in tests), under the
    // same rules; an empty name gives the kind word.
    std::string add(std::unique_ptr<Device> device, const std::string& id, const std::string& name, std::string& error);
    bool remove(const std::string& id);
    bool set(const std::string& id, const std::string& key, const std::string& value, std::string& error);
    // The device's own JSON; empty for an unknown id.
    std::string describe(const std::string& id);
    // [{"id","kind","name"}, ...] in creation order.
    std::string list();
    std::vector<Saved> saved();
    std::vector<Endpoint> endpoints();
    std::shared_ptr<Device> find(const std::string& id);
    // {"seq": newest, "events": [...]} of the events after `after`.
    std::string events(uint64_t after);
    // Every mapping of every device, with "shared" and "conflict".
    std::string mappings();
    // [[role, label], ...] a device offers for mapping; "[]" for an unknown id.
    std::string mappable(const std::string& id);

    void start();
    // Ends the thread, then stops every device (they stay in the list).
    void stop();
    // Queues one MIDI message for a device endpoint; never waits for a device.
    void midiIn(const std::string& endpoint, const uint8_t* bytes, size_t length);
    void event(const std::string& device, const std::string& verb, const std::string& arg);

    // Whether this host makes devices of that kind.
    static bool knownKind(const std::string& kind);

    // One pass of the thread's work after its wait (for tests and the thread).
    void pass();

private:
    struct Kind {
        const char* word;
        std::unique_ptr<Device> (*make)();
        const char* defaultName;
        // The host name a setting brings, to be looked up before the
        // device's lock is taken; empty when it brings none.
        std::string (*hostIn)(const std::string& key, const std::string& value);
    };
    static const Kind* kindOf(const std::string& word);
    // The device list as it is now; its devices are then visited one lock
    // at a time without the list's lock.
    std::vector<std::shared_ptr<Device>> snapshot();
    // The mapping settings every device shares, answered here.
    bool setShared(Device& device, const std::string& key, const std::string& value, std::string& error, bool& handled);
    void run();
    // Waits until a device socket is readable, MIDI is queued or a pass's time is up.
    void wait(const std::vector<std::shared_ptr<Device>>& devices);
    void wake();

    AddressBook addresses; // outlives the devices, which point at it
    std::mutex devicesMutex;
    std::vector<std::shared_ptr<Device>> devices;
    std::mutex queueMutex;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> queue;
    std::thread thread;
    std::atomic<bool> quit{false};
    std::mutex eventsMutex;
    std::vector<Event> eventLog;
    uint64_t eventSeq = 0;
    bool started = false;
    int wakeFd = -1;               // readable while MIDI waits for the thread
    uint64_t reachMs = 0;          // when `reachable` was last asked
    std::set<std::string> reached; // device endpoints that reached somewhere then
};

} // namespace orvane
