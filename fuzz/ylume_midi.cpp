// MIDI into the mixer surface on every endpoint it has: mapped controls and
// a Mackie Control surface on its own port, a "cc" console on its target,
// Mackie and plain-CC surfaces on ports 1 to 4. Whatever arrives, every strip
// value stays in its range, a teaching surface keeps at most 16 numbers, what
// it sends out is whole MIDI and its state view stays JSON.
//
// Input: DeviceMidi.h's, on a fresh surface; the port byte gives -2 to 5.
// The surface ticks after every message, on a clock that moves with it.
#include "fuzz/DeviceMidi.h"
#include "fuzz/Offline.h"
#include "midi/JsonReader.h"
#include "mixer/YLume.h"

#include <cstdlib>

namespace {

uint64_t mixerNow = 100000;
uint64_t mixerClock() { return mixerNow; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOffline();
    const DeviceMidiInput input = deviceMidiInput(data, size);
    mixerNow = 100000;
    orvane::YLume mixer;
    mixer.clock = mixerClock;
    playDevice(
        mixer, input, mixerNow, [](uint8_t port) { return static_cast<int>(port % 8) - 2; },
        [](uint8_t port) { return uint64_t{7} + port % 64; });
    for (const auto& layer : mixer.strips)
        for (const auto& s : layer) {
            if (!(s.fader >= 0 && s.fader <= 1 && s.pan >= 0 && s.pan <= 1)) std::abort();
            for (float send : s.sends)
                if (!(send >= 0 && send <= 1)) std::abort();
        }
    for (const auto& slot : mixer.slots)
        if (slot.taught.size() > 16) std::abort();
    if (orvane::jr::parse(mixer.describe()).type != orvane::jr::V::Object) std::abort();
    return 0;
}
