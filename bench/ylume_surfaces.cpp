// The mixer surface's control surfaces: an output pass over five surfaces
// when nothing changed, a full redraw of one Mackie Control surface, the
// Mackie Control input, and a surface's fader from the MIDI system through
// an engine's route and the device host's thread into the mixer.
#include "bench/YLumeBench.h"
#include "host/LocalMidi.h"
#include "mixer/DeviceHost.h"
#include "mixer/YLume.h"
#include "platform/midi/FakeMidi.h"
#include "tests/engine/engine_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace orvane {
namespace {

using bench::set;

// An X32 with named channels, slot 0 and four surfaces of both families.
void fiveSurfaces(YLume& mixer) {
    set(mixer, "target.profile", "x32");
    // Colors run through 0 to 15: channel 15 gets 15, channel 16 gets 0 and channel 17 gets 1.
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

// Measures the cost of finding out that there is nothing to send. The forced pass before the loop
// brings the surfaces up to date, and its messages are cleared away so that they do not count as
// output of the loop.
void BM_OutputPassOverFiveSurfacesWithNothingChanged(benchmark::State& state) {
    YLume mixer;
    fiveSurfaces(mixer);
    mixer.surfaceOutput(true);
    mixer.outbox.clear();
    for (auto _ : state) {
        mixer.surfaceOutput(false);
        benchmark::DoNotOptimize(mixer.outbox.size());
    }
    // The loop leaves the outbox alone, so a single message from one of its passes is still there
    // to be seen here.
    if (!mixer.outbox.empty()) state.SkipWithError("an unchanged mixer sent MIDI");
}
BENCHMARK(BM_OutputPassOverFiveSurfacesWithNothingChanged);

void BM_FullRedrawOfOneMackieSurface(benchmark::State& state) {
    YLume mixer;
    set(mixer, "target.profile", "x32");
    bench::nameChannels(mixer, 8, "Input ");
    size_t messages = 0;
    for (auto _ : state) {
        // Resetting the feedback and emptying the outbox before each forced pass makes every pass
        // a full one and keeps the message count to that pass.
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
    // The mask works because there are exactly eight messages. A list of another length needs a
    // modulo or a new mask.
    size_t n = 0;
    for (auto _ : state) {
        mixer.fromMackie(0, messages[n & 7], 3);
        ++n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_MackieInput);

// Sends a pitch bend from the fake MIDI system and spins until the mixer's first strip holds the
// matching value. Everything between the two runs on other threads, so the time includes their
// wake-ups.
void BM_SurfaceFaderReachesTheMixer(benchmark::State& state) {
    // Static, because the library may call this function more than once in a run, and the fake
    // system should be made and installed just once.
    static auto system = [] {
        auto made = std::make_shared<midisys::FakeMidi>();
        midisys::install(made);
        made->capture(false);
        return made;
    }();
    EngineConfig config = test::quietConfig("Bench");
    config.localMidi = true;
    Engine engine(config);
    std::string error;
    if (!engine.start(error)) return state.SkipWithError(error.c_str());
    DeviceHost host;
    engine.setDevices([&](const std::string& endpoint, const uint8_t* b, size_t n) { host.midiIn(endpoint, b, n); },
                      [&] {
                          std::vector<EndpointInfo> list;
                          for (const auto& e : host.endpoints()) list.push_back({e.name, "device", e.label, 0, true});
                          return list;
                      });
    // Set before the host starts, so that its thread has somewhere to send from its first pass on.
    host.output = [&](const std::string& endpoint, const uint8_t* b, size_t n) {
        engine.fromVirtualDevice(endpoint, b, n);
    };
    host.start();
    const midisys::Ref surface = system->addSource("Bench X-Touch");
    host.add("ylume", "desk", "Desk", error);
    host.set("desk", "surface:1.model", "behringer-xtouch", error);
    Route route;
    route.from = "midiin:Bench X-Touch";
    route.to = "dev:desk/s1";
    engine.addRoute(route, error);
    const auto open = [&] {
        for (const auto& d : engine.localDevices())
            if (d.id == "in:Bench X-Touch" && d.state == "open") return true;
        return false;
    };
    // The input opens in the background, so this moves the fake system on and rescans until it is
    // there, for at most 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !open(); ++i) {
        system->advance(1000);
        engine.rescanDevices();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!open()) return state.SkipWithError("the surface's input did not open");
    // The cast holds because desk was added above with the type ylume.
    auto& mixer = static_cast<YLume&>(*host.find("desk"));
    const auto fader = [&] {
        // The host's thread writes the strip while this one reads it, so the read takes the
        // mixer's lock.
        std::lock_guard hold(mixer.mutex);
        return mixer.strips[0][0].fader;
    };
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        // Alternates between 1000 and 9000, so the awaited value always differs from the last one
        // and the wait cannot end early.
        const int value = 1000 + (n++ % 2) * 8000;
        // The wait compares floats exactly, so this must give the very value the mixer stores for
        // the same 14 bits, scaled by 16383.
        const float want = static_cast<float>(value) / 16383.0f;
        const auto start = std::chrono::steady_clock::now();
        // Pitch bend carries the low seven bits first: 1000 goes out as 104 and 7, since 7 * 128 +
        // 104 = 1000, and 9000 as 40 and 70.
        system->emit(surface, {{0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)}});
        while (fader() != want) std::this_thread::yield();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["p50_us"] = bench::percentile(micros, 0.50);
    state.counters["p99_us"] = bench::percentile(micros, 0.99);
    // Host and engine hold lambdas that refer to each other, so both are stopped while both
    // objects still exist.
    host.stop();
    engine.stop();
}
BENCHMARK(BM_SurfaceFaderReachesTheMixer)->Iterations(2000)->UseRealTime();

} // namespace
} // namespace orvane
