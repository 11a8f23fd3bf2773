// The route table under load: routing throughput with heap allocations
// counted, and a flood into a rate-limited route with its memory watched.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "midi/Router.h"

namespace {

// Counting allocator: every operator new of the process goes through here.
std::atomic<uint64_t> gNews{0};
// Signed, because callers take differences, and these go below zero when more is freed than was
// allocated since the first reading.
std::atomic<int64_t> gLiveBytes{0};

void* countedAlloc(size_t size) {
    // operator new must give a non-null pointer even for size 0, while malloc(0) may return null,
    // which the next line would take for a failure.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    gNews.fetch_add(1, std::memory_order_relaxed);
    // Counts the block's usable size, not the size asked for, so that countedFree, which knows
    // only the pointer, subtracts the same number. Relaxed order is enough, since the counters
    // guard no other data.
    gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void countedFree(void* p) {
    // Deleting null is legal and was never counted.
    if (p == nullptr) return;
    // The size must be read before free(), after which the pointer may no longer be used.
    gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

// Replacements of the global operators must stand outside any namespace, and new and delete must
// be replaced together, since countedFree hands its pointer to free().
void* operator new(size_t size) { return countedAlloc(size); }
void* operator new[](size_t size) { return countedAlloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // The nothrow form reports failure as null; an exception leaving a noexcept function would end
    // the program.
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
// The size passed in is not needed, as countedFree measures the block itself.
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

namespace {

using orvane::Route;
using orvane::Router;
using orvane::Rule;

Rule makeRule(Rule::Kind kind, int32_t amount = 0) {
    Rule r;
    r.kind = kind;
    r.amount = amount;
    return r;
}

// 64 routes, 4 of them from the source under test, each with 3 rules.
void BM_RouteInput(benchmark::State& state) {
    Router router;
    std::string error;
    int routeNo = 0;
    for (int i = 0; i < 64; ++i) {
        Route r;
        // i = 0, 16, 32 and 48 get the source under test. The others run from "peer:101" to
        // "peer:163" and so never equal "peer:7".
        r.from = i % 16 == 0 ? "peer:7" : "peer:" + std::to_string(100 + i);
        r.to = "peer:" + std::to_string(200 + i);
        Rule map = makeRule(Rule::Kind::channelMap);
        // For the four routes under test i % 16 is 0, so entry 0 stays 0 for them.
        map.map[0] = static_cast<uint8_t>(i % 16);
        Rule curve = makeRule(Rule::Kind::velocityCurve, 30);
        curve.curve = "soft";
        curve.outLo = 1;
        r.rules = {map, makeRule(Rule::Kind::transpose, 2), curve};
        if (!router.add(r, error)) state.SkipWithError(error.c_str());
        ++routeNo;
    }
    const std::string source = "peer:7";
    uint64_t deliveredBytes = 0;
    // Only adds up sizes, so delivery brings no allocations of its own into the count.
    const Router::Deliver deliver = [&deliveredBytes](const Route&, const std::string&, const std::vector<uint8_t>& m) {
        deliveredBytes += m.size();
    };
    const uint8_t note[3] = {0x90, 0x3C, 0x64};
    uint64_t now = 1;
    // Warm up: the counts entries and the message buffer are made once.
    router.input(source, note, sizeof note, deliver, now, nullptr);

    uint64_t passed = 0;
    // Read after the setup and the warm-up call, so their allocations stay out of the result.
    const uint64_t newsBefore = gNews.load();
    for (auto _ : state) {
        now += 1; // one message a millisecond keeps the timing paths honest
        passed += static_cast<uint64_t>(router.input(source, note, sizeof note, deliver, now, nullptr));
    }
    // Taken before the counters are filled in below, because adding entries to that map allocates
    // too.
    const uint64_t news = gNews.load() - newsBefore;
    benchmark::DoNotOptimize(deliveredBytes);
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_input"] =
        benchmark::Counter(static_cast<double>(news) / static_cast<double>(state.iterations()));
    // Comes to 4 when each route from "peer:7" lets the note through.
    state.counters["routes_passed_per_input"] =
        benchmark::Counter(static_cast<double>(passed) / static_cast<double>(state.iterations()));
    state.counters["routes"] = routeNo;
}
BENCHMARK(BM_RouteInput);

// A million messages into a route limited to 10 a second: notes queue (at
// most 2048), controllers and pitch bend thin to one value per key.
void BM_FloodIntoRateLimit(benchmark::State& state) {
    for (auto _ : state) {
        Router router;
        std::string error;
        Route r;
        r.from = "peer:1";
        r.to = "peer:2";
        r.rateLimit = 10;
        if (!router.add(r, error)) state.SkipWithError(error.c_str());
        uint64_t released = 0;
        const Router::Deliver deliver = [&released](const Route&, const std::string&, const std::vector<uint8_t>&) {
            ++released;
        };
        // The baseline is read once the route is in place, so the heap figures show growth during
        // the flood alone.
        const int64_t liveAtStart = gLiveBytes.load();
        int64_t livePeak = 0;
        size_t waitingPeak = 0;
        uint64_t now = 1;
        uint8_t m[3];
        for (uint32_t i = 0; i < 1000000; ++i) {
            uint32_t kind = i % 4;
            // Four messages in a row share a channel, and all 16 channels come round every 64
            // messages.
            uint8_t channel = static_cast<uint8_t>(i / 4 % 16);
            if (kind == 0) { // note on, queued in order
                m[0] = 0x90 | channel, m[1] = static_cast<uint8_t>(i % 128), m[2] = 100;
            } else if (kind == 3) { // pitch bend, one key per channel
                m[0] = 0xE0 | channel, m[1] = 0, m[2] = static_cast<uint8_t>(i % 128);
            } else { // controllers, one key per channel and number
                // The controller number moves on every 64 messages, so all 16 * 128 keys have been
                // used after 8192. For example, i = 70 is kind 2 on channel 1, controller 1, value
                // 70.
                m[0] = 0xB0 | channel, m[1] = static_cast<uint8_t>(i / 64 % 128), m[2] = static_cast<uint8_t>(i % 128);
            }
            router.input("peer:1", m, sizeof m, deliver, now, nullptr);
            // A million messages at 100 a millisecond make 10 simulated seconds, in which a limit
            // of 10 a second leaves room for about 100 releases.
            if (i % 100 == 99) { // 100 messages a millisecond
                ++now;
                router.due(now, deliver);
                // Both peaks are sampled after due() has released what it can, once per simulated
                // millisecond.
                waitingPeak = std::max(waitingPeak, router.waiting());
                livePeak = std::max(livePeak, gLiveBytes.load() - liveAtStart);
            }
        }
        const Router::Held& held = router.held[router.routes[0].id];
        // The overflow and thinned counts are read from the router's own entry, not from the local
        // r.
        const Route& route = router.routes[0];
        state.counters["queued_end"] = static_cast<double>(held.queue.size());
        state.counters["thin_keys_end"] = static_cast<double>(held.latest.size());
        state.counters["waiting_peak"] = static_cast<double>(waitingPeak);
        // The most that may wait: 2048 notes, 2048 controller keys and 16 pitch bend keys, 4112 in
        // all, reported for comparison with waiting_peak.
        state.counters["bound_2048_plus_keys"] = static_cast<double>(2048 + 16 * 128 + 16);
        state.counters["released"] = static_cast<double>(released);
        state.counters["overflow"] = static_cast<double>(route.overflow);
        state.counters["thinned"] = static_cast<double>(route.thinned);
        state.counters["heap_peak_kb"] = static_cast<double>(livePeak) / 1024.0;
        // Read while the router still exists, so it includes what the router goes on holding after
        // the flood.
        state.counters["heap_end_kb"] = static_cast<double>(gLiveBytes.load() - liveAtStart) / 1024.0;
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
// One iteration is already a million messages, so the library is kept from choosing a higher
// count.
BENCHMARK(BM_FloodIntoRateLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
