#pragma once
// One pair of virtual MIDI endpoints per peer for the music programs on this
// computer: a source they read and a destination they write into. All MIDI
// system work (making, removing, naming, identifiers) runs one job after the
// other on a worker thread; the engine's threads only queue jobs.
#include "host/MidiClient.h"
#include "host/WorkerHealth.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class VirtualPorts {
public:
    // Port states.
    static constexpr int kMaking = 0;
    static constexpr int kOpen = 1;
    static constexpr int kFailed = 2;
    static constexpr int kClosing = 3;
    static constexpr int kClosed = 4; // also for an unknown id

    // Unique identifiers of a pair's endpoints; 0 is none.
    struct Uids {
        int32_t uidIn = 0;  // the destination (what programs write into)
        int32_t uidOut = 0; // the source (what programs read)
        bool operator==(const Uids&) const = default;
    };

    struct Info {
        int id = 0;
        std::wstring name; // as finally used
        int state = kClosed;
        std::wstring status; // empty unless the port failed
    };

    using Health = WorkerHealth<std::wstring>;

    // Gets what music programs write into the port, one whole message at a
    // time, on the MIDI system's receive thread; must not block.
    using Receive = std::function<void(const uint8_t* bytes, size_t length)>;

    struct Core;

    struct Port {
        Core* owner = nullptr;
        int id = 0;
        std::wstring name; // requested until made, then the name used
        Receive receive;   // never changed after open
        std::mutex lock;   // guards source, destination, uids
        midisys::Ref source = 0;
        midisys::Ref destination = 0;
        Uids uids;
        // The destination's read procedure holds only a weak reference to
        // the port, so it never touches a port that is gone.
        mac::midi::Framing framing; // the read procedure's alone
        std::atomic<int> state{kMaking};
        std::wstring status;
    };

    VirtualPorts();
    ~VirtualPorts();
    VirtualPorts(const VirtualPorts&) = delete;
    VirtualPorts& operator=(const VirtualPorts&) = delete;

    // Gets the process's MIDI client: backend name ("ALSA", "JACK", ...) and
    // true; or "none", the reason, and false.
    bool load(std::wstring& backend, std::wstring& error);
    // The identifier file ("ports-mac.json" in the state folder), read now.
    void setUidFile(const std::string& path);

    int open(const std::wstring& name, Receive receive);
    void close(int id);
    void lost(int id);
    bool send(int id, const uint8_t* bytes, size_t length);

    std::vector<Info> info();
    Info info(int id);
    Health health() const;
    bool idle(uint64_t ms);
    std::shared_ptr<Port> find(int id);
    Uids uids(int id);

private:
    std::shared_ptr<Core> core_;
};

} // namespace orvane
