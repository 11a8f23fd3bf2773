// Console datagrams into the OSC input of an X32 mixer surface: no input may
// crash it, every strip value stays in its range, and its state view stays
// valid JSON. The device is made once (its address map is large) and keeps
// what earlier inputs left, as a console link does.
#include "midi/JsonReader.h"
#include "mixer/YLume.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

orvane::YLume& mixer() {
    static orvane::YLume* device = [] {
        auto* d = new orvane::YLume;
        std::string error;
        // Port 1 on this machine: the probe goes nowhere, and nothing here ticks.
        if (!d->set("target.profile", "x32", error) || !d->set("target.port", "1", error) ||
            !d->set("target.host", "127.0.0.1", error))
            std::abort();
        return d;
    }();
    return *device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint64_t runs = 0;
    orvane::YLume& m = mixer();
    m.fromConsole(data, size, ++runs);
    for (const auto& layer : m.strips)
        for (const auto& s : layer)
            if (!(s.fader >= 0 && s.fader <= 1 && s.pan >= 0 && s.pan <= 1 && std::isfinite(s.meter) && s.meter >= -90))
                std::abort();
    for (const auto& leaf : m.leaves)
        if (!std::isfinite(leaf.value)) std::abort();
    if (runs % 256 == 0 && orvane::jr::parse(m.describe()).type == orvane::jr::V::Null) std::abort();
    return 0;
}
