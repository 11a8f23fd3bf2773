// The mixer surface's control surfaces: an output pass over five surfaces
// when nothing changed, a full redraw of one Mackie Control surface, and the
// Mackie Control input.
#include "mixer/YLume.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace orvane {
namespace {

void set(YLume& mixer, const std::string& key, const std::string& value) {
    std::string error;
    if (!mixer.set(key, value, error)) std::abort();
}

// An X32 with named channels, slot 0 and four surfaces of both families.
void fiveSurfaces(YLume& mixer) {
    set(mixer, "target.profile", "x32");
    for (int i = 1; i <= 32; ++i) {
        const std::string ch = "ch:" + std::to_string(i);
        set(mixer, ch + ".name", "Input " + std::to_string(i));
        set(mixer, ch + ".fader", "0.6");
        set(mixer, ch + ".color", std::to_string(i % 16));
    }
    set(mixer, "surface:1.model", "behringer-xtouch");
    set(mixer, "surface:1.map", "btn.cycle=86;btn.stop=93;btn.play=94");
    set(mixer, "surface:2.model", "behringer-xtouch-ext");
    set(mixer, "surface:2.offset", "8");
    set(mixer, "surface:3.model", "mackie-mcu-xt");
    set(mixer, "surface:3.offset", "16");
    set(mixer, "surface:4.model", "generic-cc-surface");
    set(mixer, "surface:4.map", "fader=0-7;knob=16-23;solo=32-39;mute=48-55;rec=64-71;select=24-31;btn.cycle=86");
}

void BM_OutputPassOverFiveSurfacesWithNothingChanged(benchmark::State& state) {
    YLume mixer;
    fiveSurfaces(mixer);
    mixer.surfaceOutput(true);
    mixer.outbox.clear();
    for (auto _ : state) {
        mixer.surfaceOutput(false);
        benchmark::DoNotOptimize(mixer.outbox.size());
    }
    if (!mixer.outbox.empty()) state.SkipWithError("an unchanged mixer sent MIDI");
}
BENCHMARK(BM_OutputPassOverFiveSurfacesWithNothingChanged);

void BM_FullRedrawOfOneMackieSurface(benchmark::State& state) {
    YLume mixer;
    set(mixer, "target.profile", "x32");
    for (int i = 1; i <= 8; ++i) set(mixer, "ch:" + std::to_string(i) + ".name", "Input " + std::to_string(i));
    size_t messages = 0;
    for (auto _ : state) {
        mixer.resetFeedback();
        mixer.outbox.clear();
        mixer.surfaceOutput(true);
        messages = mixer.outbox.size();
    }
    state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_FullRedrawOfOneMackieSurface);

void BM_MackieInput(benchmark::State& state) {
    YLume mixer;
    set(mixer, "target.profile", "x32");
    // Faders, V-pots, touches and a mute press: what a surface sends most.
    const uint8_t messages[][3] = {{0xE0, 0x10, 0x40}, {0xE3, 0x7F, 0x20}, {0xB0, 0x12, 0x01}, {0xB0, 0x15, 0x41},
                                   {0x90, 0x68, 0x7F}, {0x90, 0x68, 0x00}, {0xE8, 0x00, 0x50}, {0x90, 0x12, 0x7F}};
    size_t n = 0;
    for (auto _ : state) {
        mixer.fromMackie(0, messages[n & 7], 3);
        ++n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_MackieInput);

} // namespace
} // namespace orvane
