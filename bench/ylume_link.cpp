// The mixer surface's console link: building the X32 address map, handling
// the console's OSC, a full X32 sync against a console on 127.0.0.1 that
// answers at once, one poll of 400 datagrams, and an API fader change to the
// console's datagram.
#include "bench/YLumeBench.h"
#include "midi/Osc.h"
#include "mixer/YLume.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using bench::aim;
using bench::EchoConsole;
using bench::LinkedMixer;
using bench::percentile;
using bench::set;
using bench::threadCpuMs;

// Both clocks are read around restartTarget alone. serve runs after the readings, so the console's
// answers to the new map do not count toward the figures collected here, though they do count
// toward the benchmark library's own time per pass.
void BM_X32AddressMap(benchmark::State& state) {
    LinkedMixer linked;
    auto& [console, mixer] = linked;
    std::vector<double> millis, cpuMillis;
    for (auto _ : state) {
        const double cpu0 = threadCpuMs();
        const auto start = Clock::now();
        mixer.restartTarget(); // the detail parameters, the map and the total set
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpuMillis.push_back(threadCpuMs() - cpu0);
        console.serve();
    }
    // Taken once after the loop, so it gives the size of the map left by the last pass.
    state.counters["keys"] = static_cast<double>(mixer.wanted.size());
    state.counters["p50_ms"] = percentile(millis, 0.50);
    state.counters["max_ms"] = percentile(millis, 1.0);
    // What the figure is about: CPU, which load on the machine does not stretch.
    bench::cpuCounters(state, cpuMillis);
}
BENCHMARK(BM_X32AddressMap)->Iterations(50)->UseRealTime();

// The same after another console's profile: nothing of the last map serves.
void BM_X32AddressMapAfterXAir(benchmark::State& state) {
    LinkedMixer linked;
    auto& [console, mixer] = linked;
    std::vector<double> cpuMillis;
    // Each pass goes to the other profile first, outside the CPU readings, so that the switch back
    // to x32 is a real change. Serving after each switch keeps one profile's datagrams from piling
    // up into the next step.
    for (auto _ : state) {
        set(mixer, "target.profile", "xair");
        console.serve();
        const double cpu0 = threadCpuMs();
        set(mixer, "target.profile", "x32");
        cpuMillis.push_back(threadCpuMs() - cpu0);
        console.serve();
    }
    state.counters["keys"] = static_cast<double>(mixer.wanted.size());
    bench::cpuCounters(state, cpuMillis);
}
BENCHMARK(BM_X32AddressMapAfterXAir)->Iterations(50)->UseRealTime();

// Measures fromConsole alone. The datagrams are encoded before the loop and handed over as bytes,
// so neither encoding nor a socket is part of the figure.
void BM_IncomingOsc(benchmark::State& state) {
    LinkedMixer linked;
    YLume& mixer = linked.mixer;
    mixer.status = "connected"; // values from the desk record touches
    std::vector<std::vector<uint8_t>> datagrams;
    // Five datagrams for each of 32 channels make 160. Channel 7, for example, gives /ch/07 with a
    // fader of 0.07 and its on switch at 1, because 7 is odd.
    for (int ch = 1; ch <= 32; ++ch) {
        char base[16];
        std::snprintf(base, sizeof base, "/ch/%02d", ch);
        datagrams.push_back(osc::encode(std::string(base) + "/mix/fader", {osc::floatArg(0.01f * ch)}));
        datagrams.push_back(osc::encode(std::string(base) + "/mix/on", {osc::intArg(ch % 2)}));
        datagrams.push_back(osc::encode(std::string(base) + "/mix/03/level", {osc::floatArg(0.5f)}));
        datagrams.push_back(osc::encode(std::string(base) + "/eq/2/g", {osc::floatArg(0.4f)}));
        datagrams.push_back(osc::encode(std::string(base) + "/gate/range", {osc::floatArg(0.3f)}));
    }
    size_t n = 0;
    for (auto _ : state) {
        // Goes round the 160 datagrams in order, so pass 160 starts again at the first one.
        const auto& d = datagrams[n++ % datagrams.size()];
        mixer.fromConsole(d.data(), d.size(), 1000);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_IncomingOsc);

// The console outlives the passes while the mixer is built anew in each, so a sync starts with
// nothing known from an earlier one.
void BM_FullX32Sync(benchmark::State& state) {
    EchoConsole console;
    for (auto _ : state) {
        YLume mixer;
        aim(mixer, console);
        const auto start = Clock::now();
        // Comparing the sizes alone would also hold for two empty sets, so the status must have
        // reached connected as well.
        while (mixer.status != "connected" || mixer.synced.size() < mixer.wanted.size()) {
            // Serving comes first so that the console's answers to the last round are on the
            // socket when poll reads it.
            console.serve();
            const uint64_t now = steadyMs();
            mixer.poll(now);
            mixer.tick(now);
            // Gives up the processor between rounds. The sleeps are part of the reported seconds.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // A sync that never completes would loop for ever, so 30 seconds without an end stop
            // the whole program.
            if (Clock::now() - start > std::chrono::seconds(30)) std::abort();
        }
        state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["keys"] = static_cast<double>(mixer.synced.size());
        state.counters["sent"] = static_cast<double>(mixer.sentCount);
    }
}
BENCHMARK(BM_FullX32Sync)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PollOf400Datagrams(benchmark::State& state) {
    LinkedMixer linked;
    auto& [console, mixer] = linked;
    console.serve();
    std::vector<std::vector<uint8_t>> datagrams;
    // Datagram 33 goes to /ch/02/mix/02/level with 0.033. Since 16 divides 32, the addresses
    // repeat after 32 datagrams: 400 of them carry 32 different addresses, each 12 or 13 times
    // with a rising level.
    for (int n = 0; n < 400; ++n) {
        char address[32];
        std::snprintf(address, sizeof address, "/ch/%02d/mix/%02d/level", n % 32 + 1, n % 16 + 1);
        datagrams.push_back(osc::encode(address, {osc::floatArg(0.001f * n)}));
    }
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& d : datagrams) console.udp.sendTo(0x7F000001, mixer.udp.port, d.data(), d.size());
        state.ResumeTiming();
        const uint64_t before = mixer.receivedCount;
        const auto start = Clock::now();
        mixer.poll(steadyMs());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // One poll has to read the whole batch. A datagram lost in the socket or left for the next
        // poll makes the count differ from 400 and voids the result.
        if (mixer.receivedCount - before != 400) state.SkipWithError("not every datagram was read");
    }
    bench::microCounters(state, micros);
}
BENCHMARK(BM_PollOf400Datagrams)->Iterations(200)->UseRealTime();

void BM_ApiFaderToDatagram(benchmark::State& state) {
    LinkedMixer linked;
    auto& [console, mixer] = linked;
    // Takes what linking left on the way. Otherwise the first await in the loop could return for
    // an old datagram and report a time that is too short.
    while (console.await()) {
    }
    // Two values in turn, so that each set changes the fader rather than repeating its last
    // position.
    const std::string values[] = {"0.25", "0.75"};
    std::vector<double> micros;
    size_t n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        set(mixer, "ch:12.fader", values[n++ & 1]);
        if (!console.await()) state.SkipWithError("no datagram");
        // The time runs from before the set until the console has its datagram, so it includes the
        // trip through the loopback socket.
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    bench::microCounters(state, micros);
}
BENCHMARK(BM_ApiFaderToDatagram)->Iterations(5000)->UseRealTime();

} // namespace
} // namespace orvane
