// MIDI 1.0 to UMP and back, one message at a time, as a Network MIDI 2.0
// session converts every message it sends and receives. Reports the
// allocations made per message (none expected once the buffers are warm).
#include "transports/Ump.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace ump = orvane::ump;

namespace {

// A mix of what a keyboard and a controller send.
const std::vector<std::vector<uint8_t>>& messages() {
    static const std::vector<std::vector<uint8_t>> mix = {
        {0x90, 0x3C, 0x64},
        {0x80, 0x3C, 0x40},
        {0xB0, 0x07, 0x64},
        {0xE0, 0x00, 0x40},
        {0xD0, 0x30},
        {0xC0, 0x05},
        {0xF8},
        {0x90, 0x40, 0x00},
    };
    return mix;
}

void FromMidi1(benchmark::State& state) {
    ump::FromMidi1 from;
    from.protocol = static_cast<uint8_t>(state.range(0));
    const auto& mix = messages();
    std::vector<uint32_t> out;
    out.reserve(64);
    size_t i = 0;
    const uint64_t before = orvane::bench::allocations.load();
    for (auto _ : state) {
        out.clear();
        const auto& m = mix[i++ & 7];
        from.convert(m.data(), m.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/msg"] =
        static_cast<double>(orvane::bench::allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(FromMidi1)->Arg(1)->Arg(2)->ArgName("protocol");

void ToMidi1(benchmark::State& state) {
    ump::FromMidi1 from;
    from.protocol = static_cast<uint8_t>(state.range(0));
    std::vector<uint32_t> words;
    std::vector<size_t> starts;
    for (const auto& m : messages()) {
        starts.push_back(words.size());
        from.convert(m.data(), m.size(), words);
    }
    starts.push_back(words.size());
    ump::ToMidi1 to;
    uint64_t bytes = 0;
    size_t i = 0;
    const uint64_t before = orvane::bench::allocations.load();
    for (auto _ : state) {
        const size_t k = i++ & 7;
        to.convert(words.data() + starts[k], starts[k + 1] - starts[k],
                   [&](uint8_t, const uint8_t*, size_t n) { bytes += n; });
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/msg"] =
        static_cast<double>(orvane::bench::allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(ToMidi1)->Arg(1)->Arg(2)->ArgName("protocol");

} // namespace
