// MIDI into the pads panel: mapped controls press, release and click pads
// of every type and send kind. Whatever arrives, what the pads send is whole
// MIDI and the state view stays JSON.
//
// Input: DeviceMidi.h's, on a fresh panel; the port byte gives -1 to 1 (the
// panel reads only 0). The panel ticks after every message, on a clock that
// moves with it.
#include "devices/Panel.h"
#include "fuzz/DeviceMidi.h"
#include "fuzz/HarmlessSettings.h"
#include "fuzz/Offline.h"
#include "fuzz/WholeMidi.h"
#include "midi/JsonReader.h"

#include <cstdlib>
#include <string>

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
    std::string error;
    for (const auto& [key, value] : input.settings)
        if (!hostMappingLine(panel, key, value) && harmlessDeviceSetting(key, value)) panel.set(key, value, error);
    eachDeviceMessage(input, [&](uint8_t port, const uint8_t* bytes, size_t length) {
        panel.midiIn(static_cast<int>(port % 3) - 1, bytes, length);
        panelNow += 50 + port % 256 * 4;
        panel.tick(panelNow);
        for (const auto& [to, message] : panel.outbox)
            if (!wholeMidi(message)) std::abort();
        panel.outbox.clear();
        panel.actions.clear();
    });
    if (orvane::jr::parse(panel.describe()).type != orvane::jr::V::Object) std::abort();
    return 0;
}
