// The mixer surface's hot paths: the state view of a full X32 model, one
// strip value set through the device's settings, and the saved settings of
// a 128-channel virtual mixer.
#include "mixer/YLume.h"
#include "bench/YLumeBench.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

using bench::nameChannels;
using bench::set;

// Times each view by itself and hands all 5,000 samples to microCounters, where the library alone
// would report just an average. The size of the last view is shown beside them, so a slower run
// can be told from a larger view.
void BM_StateViewOfAnX32(benchmark::State& state) {
    YLume mixer;
    set(mixer, "target.profile", "x32");
    nameChannels(mixer, 32, "Channel ");
    std::vector<double> micros;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string view = mixer.describe();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        bytes = view.size();
        benchmark::DoNotOptimize(view.data());
    }
    bench::microCounters(state, micros);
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
        // The key changes with each pass and the value after every four: passes 0 to 3 write 0.25
        // to the four keys, 4 to 7 write 0.75, and 8 starts over. From pass 4 on, a set therefore
        // always changes what the key held. A refused set aborts, so that failures are never timed
        // as work.
        if (!mixer.set(keys[n & 3], values[(n >> 2) & 1], error)) std::abort();
        ++n;
    }
}
BENCHMARK(BM_SetAStripValue);

void BM_ConfigOfA128ChannelMixer(benchmark::State& state) {
    YLume mixer;
    set(mixer, "size.ch", "128");
    nameChannels(mixer, 128, "In ");
    size_t pairs = 0;
    for (auto _ : state) {
        // The list is built and destroyed within the pass, so both count in the time.
        const auto config = mixer.config();
        pairs = config.size();
        benchmark::DoNotOptimize(config.data());
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_ConfigOfA128ChannelMixer);

} // namespace
} // namespace orvane
