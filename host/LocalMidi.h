#pragma once
// The computer's own MIDI devices: every source and destination the MIDI
// system lists (hardware, other programs' ports, and this engine's own
// virtual ports, which it recognises and leaves alone). Each side gets a
// stable identifier from its display name ("in:X", "in:X #2", "out:X"); the
// sides that routes want are opened and kept open across unplugging. A work
// thread does all listing, opening and closing; a send thread does the
// sending; what arrives is framed on the MIDI system's receive thread.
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
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// One row of this computer's MIDI devices.
struct LocalMidiDevice {
    std::string id;
    std::string name;
    bool input = false;
    bool ours = false;
    bool present = false;
    bool wanted = false;
    std::string state;
    std::string error;
    uint64_t messages = 0;
    uint64_t lastMs = 0;
    uint64_t echoDropped = 0;
    uint32_t opens = 0;
    uint32_t closes = 0;
    int index = 0;
};

class LocalMidi {
public:
    struct Core;

    // One side of a device, kept for as long as the object lives.
    struct Dev {
        std::string id;   // "in:" or "out:" and the name
        std::string name; // display name, with " #" and a number for a repeat
        bool input = false;
        bool ours = false;    // one of this engine's own virtual ports
        bool present = false; // listed by the last scan
        int index = 0;        // position in the system's list at the last scan
        midisys::Ref endpoint = 0;
        std::atomic<bool> open{false};
        std::string state = "closed";
        std::string error;
        std::atomic<uint64_t> messages{0}; // received (input) or queued (output)
        std::atomic<uint64_t> lastMs{0};
        std::atomic<uint64_t> echoDropped{0};
        uint64_t retryAt = 0;      // not opened again before this time
        uint64_t presentSince = 0; // 0 while absent
        uint32_t opens = 0;
        uint32_t closes = 0;
        mac::midi::Framing framing;      // the input procedure's alone while connected
        std::atomic<bool> stopped{true}; // received packets are ignored
        std::mutex outputLock;           // endpoint and open of an output, against the send thread
        std::mutex echoLock;
        std::deque<std::pair<uint32_t, uint64_t>> echoes; // (echo value, time), oldest first; outputs
        std::string echoSide;                             // the output side an input's echoes are looked for in
        Core* owner = nullptr;
    };

    using Device = LocalMidiDevice;

    using Health = WorkerHealth<std::string>;

    // Called with the input side's identifier for each message passed on, on
    // the MIDI system's receive thread; must not block.
    using Input = std::function<void(const std::string& id, const uint8_t* bytes, size_t length)>;

    LocalMidi(const std::wstring& prefix, Input input);
    ~LocalMidi();
    LocalMidi(const LocalMidi&) = delete;
    LocalMidi& operator=(const LocalMidi&) = delete;

    void setWanted(const std::set<std::string>& ids);
    void rescan();
    std::vector<Device> devices();
    std::shared_ptr<Dev> find(const std::string& id);
    // Queues one message for an open output side.
    bool send(const std::string& id, const uint8_t* bytes, size_t length);
    Health health() const;
    bool idle(uint64_t ms);
    void testHide(const std::string& id, bool on);
    void testForceBusy(const std::string& id, bool on);

    // 32-bit FNV-1a of the bytes, XORed with the length.
    static uint32_t echoValue(const uint8_t* bytes, size_t length);

private:
    std::shared_ptr<Core> core_;
};

} // namespace orvane
