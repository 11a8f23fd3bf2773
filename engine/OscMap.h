#pragma once
// Settings of one OSC endpoint and its address map, and the OSC address
// pattern matcher. The translations themselves are NetEndpoints::oscToMidi
// and NetEndpoints::midiToOsc.
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// One entry of an address map. For received messages `address` is a pattern.
struct OscMapEntry {
    std::string address;
    std::string kind = "cc";  // cc, note, pc, pb, pressure, start, stop, continue
    int32_t ch = 1;           // 1-16
    int32_t num = 0;          // 0-127
    float lo = 0.0f;          // OSC value of the lowest MIDI value
    float hi = 1.0f;          // OSC value of the highest MIDI value
    std::string way = "both"; // in, out or both
};

struct OscConfig {
    std::string id; // endpoint identifier is "osc:" + id
    std::string name;
    uint16_t listenPort = 0; // 0: the system chooses
    std::string sendHost;    // empty: answer whoever sent last
    uint16_t sendPort = 0;
    bool generic = true;          // the /midi/<kind>/<channel>/<number> scheme
    std::vector<OscMapEntry> map; // at most 512
};

// OSC address pattern matching: "*" is any run without "/", "?" one
// character other than "/", every other character stands for itself
// (brackets and braces too).
bool glob(const char* pattern, const char* text);

// The MIDI kind word of a message's first byte ("note", "cc", ... or "raw").
const char* midiKindWord(uint8_t status);

} // namespace orvane
