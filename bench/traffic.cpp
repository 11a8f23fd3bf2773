// Traffic statistics: the once-a-second sample pass over many endpoints with
// a full history, and the exports of that history.
#include "engine/Traffic.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

using orvane::Traffic;
using orvane::TrafficCounters;

// Start of a made-up clock in milliseconds. The passes move it by 1000 each, so the history has
// the same times on every run and no pass waits for real seconds.
constexpr uint64_t kT0 = 1'700'000'000'000;

std::map<std::string, TrafficCounters> endpoints(int count) {
    std::map<std::string, TrafficCounters> input;
    for (int i = 0; i < count; ++i) {
        TrafficCounters& c = input["peer:" + std::to_string(i + 1)];
        c.kind = "rtpPeer";
        c.name = "Stage rack " + std::to_string(i + 1);
    }
    return input;
}

// Busy endpoints: every counter moves each second.
void advance(std::map<std::string, TrafficCounters>& input) {
    // These are running totals, so each simulated second adds to them rather than replacing them:
    // after three calls msgsIn has grown by 1200.
    for (auto& [key, c] : input) {
        c.msgsIn += 400;
        c.msgsOut += 380;
        c.bytesIn += 1600;
        c.bytesOut += 1500;
        c.packets += 200;
        c.lost += 1;
        c.recovered += 1;
    }
}

// Fills every series to the kept length (10 minutes).
Traffic filled(std::map<std::string, TrafficCounters>& input, uint64_t& now) {
    Traffic traffic;
    // Both ends count: with 10 minutes kept, i runs from 0 to 600, which makes 601 samples
    // spanning 600 seconds. Both input and now are references and stay advanced, so a caller's
    // next sample follows one second after the last, without a gap.
    for (int i = 0; i <= traffic.keepMinutes * 60; ++i) {
        advance(input);
        traffic.sample(now, input);
        now += 1000;
    }
    return traffic;
}

void BM_SamplePass(benchmark::State& state) {
    auto input = endpoints(static_cast<int>(state.range(0)));
    uint64_t now = kT0;
    Traffic traffic = filled(input, now);
    for (auto _ : state) {
        state.PauseTiming();
        advance(input);
        state.ResumeTiming();
        traffic.sample(now, input);
        // Emptied on each pass so that alerts cannot pile up over the iterations; this clearing is
        // inside the timed part.
        traffic.alerts.clear();
        now += 1000;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SamplePass)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Export(benchmark::State& state) {
    auto input = endpoints(static_cast<int>(state.range(0)));
    uint64_t now = kT0;
    Traffic traffic = filled(input, now);
    // The second argument picks the format: {1000, 0} exports 1000 endpoints as CSV, {1000, 1} as
    // JSON.
    bool json = state.range(1) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json ? traffic.json() : traffic.csv();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Export)->Args({64, 1})->Args({64, 0})->Args({1000, 1})->Args({1000, 0})->Unit(benchmark::kMillisecond);

void BM_Current(benchmark::State& state) {
    auto input = endpoints(1000);
    uint64_t now = kT0;
    Traffic traffic = filled(input, now);
    for (auto _ : state) benchmark::DoNotOptimize(traffic.current());
}
BENCHMARK(BM_Current)->Unit(benchmark::kMicrosecond);

} // namespace
