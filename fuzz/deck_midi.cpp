// MIDI into the lighting deck: MIDI Time Code, MIDI Show Control and mapped
// controls. Whatever arrives, the stack stays on one of its cues, every
// playback level stays in its range, nothing goes out as Art-Net or sACN,
// what it sends back is whole MIDI and its state view stays JSON.
//
// Input: DeviceMidi.h's, on a fresh deck (the deck ignores the port byte).
// The deck ticks after every message, on a clock that moves with it.
#include "devices/Deck.h"
#include "fuzz/DeviceMidi.h"
#include "fuzz/Offline.h"
#include "midi/JsonReader.h"

#include <cstdlib>

namespace {

uint64_t deckNow = 100000;
uint64_t deckClock() { return deckNow; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOffline();
    const DeviceMidiInput input = deviceMidiInput(data, size);
    deckNow = 100000;
    orvane::Deck deck;
    deck.clock = deckClock;
    playDevice(
        deck, input, deckNow, [](uint8_t port) { return static_cast<int>(port % 4) - 2; },
        [](uint8_t port) { return uint64_t{3} + port % 64; });
    if (deck.current < 0 || deck.current > static_cast<int>(deck.cues.size())) std::abort();
    if (deck.loaded < 0 || deck.loaded > static_cast<int>(deck.cues.size())) std::abort();
    for (const auto& playback : deck.playbacks)
        if (!(playback.level >= 0 && playback.level <= 1)) std::abort();
    if (deck.artnetPackets != 0 || deck.sacnPackets != 0) std::abort();
    if (orvane::jr::parse(deck.describe()).type != orvane::jr::V::Object) std::abort();
    return 0;
}
