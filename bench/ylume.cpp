// The mixer surface's hot paths: the state view of a full X32 model, one
// strip value set through the device's settings, and the saved settings of
// a 128-channel virtual mixer.
#include "mixer/YLume.h"
#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

using bench::percentile;

void set(YLume& mixer, const std::string& key, const std::string& value) {
    std::string error;
    if (!mixer.set(key, value, error)) std::abort();
}

void BM_StateViewOfAnX32(benchmark::State& state) {
    YLume mixer;
    set(mixer, "target.profile", "x32");
    for (int i = 1; i <= 32; ++i) set(mixer, "ch:" + std::to_string(i) + ".name", "Channel " + std::to_string(i));
    std::vector<double> micros;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string view = mixer.describe();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        bytes = view.size();
        benchmark::DoNotOptimize(view.data());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p95_us"] = percentile(micros, 0.95);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateViewOfAnX32)->Iterations(5000)->UseRealTime();

void BM_SetAStripValue(benchmark::State& state) {
    YLume mixer;
    std::string error;
    const std::string keys[] = {"ch:12.fader", "bus:3.on", "ch:7.send:2", "main.pan"};
    const std::string values[] = {"0.25", "0.75"};
    size_t n = 0;
    for (auto _ : state) {
        if (!mixer.set(keys[n & 3], values[(n >> 2) & 1], error)) std::abort();
        ++n;
    }
}
BENCHMARK(BM_SetAStripValue);

void BM_ConfigOfA128ChannelMixer(benchmark::State& state) {
    YLume mixer;
    set(mixer, "size.ch", "128");
    for (int i = 1; i <= 128; ++i) set(mixer, "ch:" + std::to_string(i) + ".name", "In " + std::to_string(i));
    size_t pairs = 0;
    for (auto _ : state) {
        const auto config = mixer.config();
        pairs = config.size();
        benchmark::DoNotOptimize(config.data());
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_ConfigOfA128ChannelMixer);

} // namespace
} // namespace orvane
