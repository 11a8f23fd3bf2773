#pragma once
// The JSON forms in which the interface sees and sets MIDI bytes, peers,
// traces, traffic samples, peer filters and the ipMIDI and OSC endpoints.
// Free functions: each turns one engine value into one JSON value or reads
// one back; none keeps state, takes a lock or fails. Readers are lenient:
// a missing member takes its default and a member of another type is
// converted; checking the values is left to the engine.
#include "engine/NetEndpoints.h"
#include "engine/PeerInfo.h"
#include "engine/Traffic.h"
#include "midi/Route.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace orvane {

// A byte string as an array of integers 0 to 255.
juce::var bytesJson(const uint8_t* bytes, size_t length);
inline juce::var bytesJson(const std::vector<uint8_t>& bytes) { return bytesJson(bytes.data(), bytes.size()); }
// The low eight bits of each element; a value that is no array gives none.
std::vector<uint8_t> bytesFrom(const juce::var& value);

// One peer with every field, "orvaneInfo" only when its hello parses to an object.
juce::var peerJson(const PeerInfo& peer);
// One traced message; each step's bytes cut to 16.
juce::var traceJson(const Trace& trace);
// Eleven numbers: t, the four rates, the six counts.
juce::var sampleJson(const TrafficSample& sample);

juce::var filtersJson(const Filters& filters);
// Not an object: nothing filtered.
Filters filtersFrom(const juce::var& value);

juce::var ipMidiJson(const IpMidiConfig& settings);
// The base with every member present replaced; "basePort" held to 1..65500.
IpMidiConfig ipMidiFrom(const juce::var& record, const IpMidiConfig& base);
// The settings of a fresh engine, used when "engine.json" names ipMIDI.
IpMidiConfig ipMidiDefaults();

juce::var oscJson(const OscConfig& settings);
// From an empty endpoint; ports held to 0..65535, "sendHost" cut to 255 bytes.
OscConfig oscFrom(const juce::var& record);

} // namespace orvane
