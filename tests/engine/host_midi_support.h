#pragma once
// Engines with their virtual ports and local MIDI devices on the in-process
// MIDI system, which every engine of one test program shares.
#include "engine_support.h"
#include "host/local_midi_fixture.h"

#include <memory>
#include <string>

namespace orvane::test {

inline EngineConfig midiConfig(const std::string& name, bool virtualPorts = true, bool localMidi = false) {
    EngineConfig config = quietConfig(name);
    config.virtualPorts = virtualPorts;
    config.localMidi = localMidi;
    return config;
}

inline bool connected(Engine& engine, int id) { return peerInfo(engine, id).state == "connected"; }

// Takes every alert waiting, as "level: text".
inline std::vector<std::string> alertTexts(Engine& engine) {
    std::vector<std::string> out;
    for (const auto& alert : engine.takeAlerts()) out.push_back(alert.level + ": " + alert.text);
    return out;
}

} // namespace orvane::test
