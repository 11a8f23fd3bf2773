// MIDI into the pads panel: mapped controls press, release and click pads
// of every type and send kind. Whatever arrives, what the pads send is whole
// MIDI and the state view stays JSON.
//
// Input: DeviceMidi.h's, on a fresh panel; the port byte gives -1 to 1 (the
// panel reads only 0). The panel ticks after every message, on a clock that
// moves with it.
#include "devices/Panel.h"
#include "fuzz/DeviceMidi.h"
#include "fuzz/Offline.h"
#include "midi/JsonReader.h"

#include <cstdlib>

namespace {

uint64_t panelNow = 100000;
uint64_t panelClock() { return panelNow; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOffline();
    const DeviceMidiInput input = deviceMidiInput(data, size);
    panelNow = 100000;
    orvane::Panel panel;
    panel.clock = panelClock;
    playDevice(
        panel, input, panelNow, [](uint8_t port) { return static_cast<int>(port % 3) - 1; },
        [](uint8_t port) { return uint64_t{50} + port % 256 * 4; });
    if (orvane::jr::parse(panel.describe()).type != orvane::jr::V::Object) std::abort();
    return 0;
}
