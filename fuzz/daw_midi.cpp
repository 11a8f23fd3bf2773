// MIDI from a DAW (both target ports) and from mapped controls (the device's
// own port) into the DAW controller, under Mackie Control and HUI: whatever
// arrives, the displays keep their size, levels and positions their ranges,
// and the state view stays JSON.
#include "devices/Daw.h"
#include "midi/JsonReader.h"

#include <algorithm>
#include <cstdlib>

namespace {

uint64_t fuzzNow = 100000;
uint64_t fuzzClock() { return fuzzNow; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First byte: protocol (bit 0), 16 strips (bit 1), mappings (bit 2).
    // Then messages: a port byte (-2, -1, 0, 1 or 3), a length byte, the bytes.
    if (size < 1) return 0;
    fuzzNow = 100000;
    orvane::Daw daw;
    daw.clock = fuzzClock;
    std::string error;
    daw.set("protocol", (data[0] & 1) != 0 ? "hui" : "mackie", error);
    daw.set("strips", (data[0] & 2) != 0 ? "16" : "8", error);
    if ((data[0] & 4) != 0) {
        daw.mappings.push_back({{orvane::MidiControl::cc, 0, 1}, "jog", "relative", true});
        daw.mappings.push_back({{orvane::MidiControl::cc, 0, 2}, "strip:2.fader", "absolute", true});
        daw.mappings.push_back({{orvane::MidiControl::note, 0, 3}, "strip:1.mute", "toggle", true});
        daw.mappings.push_back({{orvane::MidiControl::cc, 0, 4}, "shuttle", "absolute", true});
        daw.mappings.push_back({{orvane::MidiControl::pb, 0, 0}, "strip:16.fader", "absolute", true});
    }
    constexpr int kPorts[] = {-2, -1, 0, 1, 3};
    size_t at = 1;
    while (at + 2 <= size) {
        const int port = kPorts[data[at] % 5];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        daw.midiIn(port, data + at + 2, length);
        at += 2 + length;
        fuzzNow += data[at - 1] % 64;
        daw.tick(fuzzNow);
        daw.outbox.clear();
    }
    for (const auto& lcd : daw.lcd)
        if (lcd.size() != orvane::Daw::kLcdChars) std::abort();
    if (daw.timecode.size() != 10) std::abort();
    for (const auto& s : daw.strip)
        if (s.meter < 0 || s.meter > 12 || s.value < 0 || s.value > 1 || s.dawValue > 1) std::abort();
    if (daw.shuttle < -1 || daw.shuttle > 1) std::abort();
    if (orvane::jr::parse(daw.describe()).type != orvane::jr::V::Object) std::abort();
    return 0;
}
