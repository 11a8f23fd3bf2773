#pragma once
// The two report streams the engine front takes in batches: alerts for the
// user and the MIDI message log.
#include <array>
#include <cstdint>
#include <string>

namespace orvane {

struct Alert {
    uint64_t t = 0;    // wall-clock ms
    int32_t peer = 0;  // 0: the engine itself
    std::string level; // "info", "warning" or "problem"
    std::string text;
};

// Log kinds.
enum LogKind : uint8_t {
    kLogPeer = 0,      // from or to a peer in real time
    kLogFiltered = 1,  // blocked by a peer's filters
    kLogGenerated = 2, // made on a peer's behalf: journal repair, silencing
    kLogLane = 3,      // the reliable lane
    kLogDevice = 4,    // this computer's MIDI devices
    kLogHosted = 5,    // hosted devices ("dev:")
    kLogNet = 6,       // OSC and ipMIDI endpoints
    kLogBle = 7,       // Bluetooth MIDI transport endpoints
    kLogTransport = 8, // any other transport
};

struct LogEntry {
    uint64_t t = 0;  // wall-clock ms
    uint64_t us = 0; // engine microseconds
    int32_t peer = 0;
    uint8_t out = 0; // 1: left the engine
    uint8_t kind = 0;
    int16_t device = -1;             // index into the engine's device names, -1 for none
    uint32_t size = 0;               // whole message length
    std::array<uint8_t, 12> bytes{}; // its first bytes, the rest zero
};

} // namespace orvane
