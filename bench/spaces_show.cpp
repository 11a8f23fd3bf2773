// The spaces thread's own work: an idle tick with 20 spaces, the link
// watch over 64 peers, and scenes: recall of 500 route items without a
// device host, capture with 256 routes. Latencies report p50 and p99.
#include "engine/Engine.h"
#include "spaces/Spaces.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using orvane::Spaces;

orvane::EngineConfig quiet() {
    orvane::EngineConfig config;
    config.name = "Stage Mac";
    config.bind = "127.0.0.1";
    config.advertise = config.browse = config.virtualPorts = config.localMidi = config.systemNotices = false;
    config.autoLinks = false;
    return config;
}

void percentiles(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[static_cast<size_t>(0.99 * static_cast<double>(us.size() - 1))];
}

template <typename Work> void timedUs(benchmark::State& state, Work&& work) {
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    percentiles(state, us);
}

// 20 spaces of 20 member Orvanes each, with a schedule and announcements
// that are not due.
std::string twentySpaces(int members) {
    std::string doc = R"({"person":"Bea","spaces":[)";
    for (int s = 0; s < 20; ++s) {
        if (s) doc += ',';
        doc += R"({"id":"s)" + std::to_string(s) + R"(","name":"Show","scheduler":"Stage Mac","members":[)";
        doc += R"({"orvane":"Stage Mac","role":"owner"})";
        for (int m = 0; m < members; ++m)
            doc += R"(,{"orvane":"Orvane )" + std::to_string(m) + R"(","role":"operator"})";
        doc += R"(],"schedule":[{"id":1,"days":127,"minute":1500,"action":"connect"},{"id":2,"at":0,"action":"x"}],)";
        doc += R"("sentAnn":[{"id":"1","text":"Later","when":"at","at":0}]})";
    }
    return doc + "]}";
}

void BM_IdleTickWith20Spaces(benchmark::State& state) {
    orvane::Engine engine(quiet());
    Spaces spaces(engine, nullptr);
    spaces.load(twentySpaces(19));
    timedUs(state, [&] { spaces.tickNow(); });
}
BENCHMARK(BM_IdleTickWith20Spaces)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_LinkWatchWith64Peers(benchmark::State& state) {
    orvane::Engine engine(quiet());
    Spaces spaces(engine, nullptr);
    std::string error;
    if (!engine.start(error)) state.SkipWithError(error.c_str());
    // Sessions that never answer: the peer list is full, nobody is up.
    for (int i = 0; i < 64; ++i)
        engine.connect("127.0.0.1", static_cast<uint16_t>(9 + 2 * i), "Orvane " + std::to_string(i), false, &error);
    spaces.load(twentySpaces(64));
    timedUs(state, [&] {
        std::lock_guard hold(spaces.stateLock());
        spaces.peersChanged(orvane::Engine::wallMs());
    });
    engine.stop();
}
BENCHMARK(BM_LinkWatchWith64Peers)->Iterations(5000)->Unit(benchmark::kMicrosecond);

std::vector<orvane::SceneItem> routeItems(int count, int amount) {
    std::vector<orvane::SceneItem> part;
    for (int i = 0; i < count; ++i)
        part.push_back({"route:midiin:Keys " + std::to_string(i) + ">midiout:Synth",
                        "1|auto|transpose:4095:65535:000:65535:0123456789abcdef:" + std::to_string(amount)});
    return part;
}

void BM_RecallOf500ItemsWithoutADeviceHost(benchmark::State& state) {
    orvane::Engine engine(quiet());
    Spaces spaces(engine, nullptr);
    // Two parts that differ in every route: each recall rebuilds all 500.
    const auto up = routeItems(500, 12), down = routeItems(500, -12);
    bool flip = false;
    int32_t changes = 0, safe = 0;
    timedUs(state, [&] {
        std::lock_guard hold(spaces.stateLock());
        spaces.recall((flip = !flip) ? up : down, {}, changes, safe);
    });
    state.counters["changes"] = changes;
}
BENCHMARK(BM_RecallOf500ItemsWithoutADeviceHost)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_CaptureWith256Routes(benchmark::State& state) {
    orvane::Engine engine(quiet());
    Spaces spaces(engine, nullptr);
    int32_t changes = 0, safe = 0;
    spaces.recall(routeItems(256, 7), {}, changes, safe);
    timedUs(state, [&] {
        std::lock_guard hold(spaces.stateLock());
        benchmark::DoNotOptimize(spaces.capture());
    });
}
BENCHMARK(BM_CaptureWith256Routes)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
