// The front's records at show size, in process: the state record built and
// written as its reply, adding a route to a full table, and the save of
// "engine.json". Times are per request; p95 over the iterations is reported.
#include "midi/JsonText.h"
#include "service/Program.h"
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"
#include "tests/support/EngineAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using orvane::test::internals;

struct Folder {
    Folder() {
        char name[] = "/tmp/orvane-bench-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

// A front with a running engine on a free port pair, in a private folder.
struct Front {
    Front() {
        orvane::keepMemoryMapped(); // as the engine program does
        service.dataDir = folder.path;
        static std::mt19937 draw(std::random_device{}());
        orvane::EngineConfig config;
        config.port = static_cast<uint16_t>(30000 + 2 * (draw() % 10000));
        config.advertise = config.browse = config.virtualPorts = config.localMidi = false;
        config.name = "Bench";
        service.engine = std::make_unique<orvane::Engine>(config);
        std::string error;
        started = service.engine->start(error);
    }
    ~Front() {
        if (service.engine) service.engine->stop();
    }
    std::string ask(const std::string& request) {
        return orvane::api::answer([this](const juce::var& r, juce::String& e) { return service.handle(r, e); },
                                   request);
    }
    // Peers that are being invited (to ports where nobody answers).
    void peers(int count) {
        for (int i = 0; i < count; ++i)
            service.engine->connect("127.0.0.1", static_cast<uint16_t>(9000 + 2 * i), "Peer " + std::to_string(i), true,
                                    nullptr);
    }
    // Routes of four rules each, from local inputs to the peers.
    void routes(int count, int peers) {
        for (int i = 0; i < count; ++i) {
            const int peer = 1 + i % std::max(1, peers);
            ask(R"({"cmd":"addRoute","route":{"from":"midiin:Keys )" + std::to_string(i) + R"(","to":"peer:)" +
                std::to_string(peer) +
                R"(","rules":[{"kind":"allow","types":3},{"kind":"transpose","amount":12},
                   {"kind":"velocityCurve","curve":"soft","amount":40},{"kind":"channelMap","map":[1,0]}]}})");
        }
    }
    Folder folder;
    orvane::Service service;
    bool started = false;
};

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[static_cast<size_t>(0.95 * static_cast<double>(ms.size() - 1))];
}

template <typename Work> void timed(benchmark::State& state, Work&& work) {
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    report(state, ms);
}

void BM_StateWith64PeersAnd256Routes(benchmark::State& state) {
    Front front;
    if (!front.started) return state.SkipWithError("the engine did not start");
    front.peers(64);
    front.routes(256, 64);
    size_t bytes = 0;
    timed(state, [&] { bytes = front.ask(R"({"cmd":"state"})").size(); });
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateWith64PeersAnd256Routes)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_StateIdle(benchmark::State& state) {
    Front front;
    if (!front.started) return state.SkipWithError("the engine did not start");
    timed(state, [&] { benchmark::DoNotOptimize(front.ask(R"({"cmd":"state"})")); });
}
BENCHMARK(BM_StateIdle)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_AddRouteWith1000Present(benchmark::State& state) {
    Front front;
    if (!front.started) return state.SkipWithError("the engine did not start");
    front.peers(8);
    front.routes(1000, 8);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string reply = front.ask(
            R"({"cmd":"addRoute","route":{"from":"midiin:Pads","to":"peer:3","rules":[{"kind":"transpose","amount":-5}]}})");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        const juce::var parsed = juce::JSON::parse(juce::String(reply));
        front.service.engine->removeRoute(static_cast<int>(parsed["result"]["id"]));
        state.ResumeTiming();
    }
    report(state, ms);
}
BENCHMARK(BM_AddRouteWith1000Present)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_SaveWith256RoutesAnd100Presets(benchmark::State& state) {
    Front front;
    if (!front.started) return state.SkipWithError("the engine did not start");
    // A hundred presets of a smaller show each (4 peers, 16 routes), then
    // the show itself.
    front.peers(4);
    front.routes(16, 4);
    for (int i = 0; i < 100; ++i) front.ask(R"({"cmd":"preset.save","name":"Show )" + std::to_string(i) + "\"}");
    front.peers(64);
    front.routes(240, 64);
    timed(state, [&] { front.service.save(); });
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(front.service.settingsFile()));
}
BENCHMARK(BM_SaveWith256RoutesAnd100Presets)->Unit(benchmark::kMillisecond)->Iterations(100);

// The same save while another thread keeps taking the engine lock, as the
// network thread does: how long that thread waits shows how little of the
// save runs under the engine lock.
void BM_EngineLockWaitDuringSave(benchmark::State& state) {
    Front front;
    if (!front.started) return state.SkipWithError("the engine did not start");
    front.peers(4);
    front.routes(16, 4);
    for (int i = 0; i < 100; ++i) front.ask(R"({"cmd":"preset.save","name":"Show )" + std::to_string(i) + "\"}");
    front.peers(64);
    front.routes(240, 64);
    std::atomic<bool> done{false};
    std::vector<double> waits;
    std::thread other([&] {
        while (!done) {
            const auto start = Clock::now();
            { std::lock_guard<std::recursive_mutex> hold(internals(*front.service.engine).lock()); }
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    timed(state, [&] { front.service.save(); });
    done = true;
    other.join();
    std::sort(waits.begin(), waits.end());
    state.counters["lock_wait_max_ms"] = waits.empty() ? 0.0 : waits.back();
    state.counters["lock_wait_p99_ms"] =
        waits.empty() ? 0.0 : waits[static_cast<size_t>(0.99 * static_cast<double>(waits.size() - 1))];
}
BENCHMARK(BM_EngineLockWaitDuringSave)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
