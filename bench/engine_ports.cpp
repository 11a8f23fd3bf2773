// The engine's side of the app-facing ports on the in-process MIDI system:
// a message from a transport endpoint routed out of its port to the music
// programs, and a message a music program writes into the port routed to the
// endpoint. Each through the log, the route table and the port.
#include "tests/engine/engine_support.h"

#include "bench/BenchSupport.h"
#include "host/MidiClient.h"
#include "platform/midi/FakeMidi.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

using namespace orvane;

midisys::FakeMidi& fake() {
    static std::shared_ptr<midisys::FakeMidi> system = [] {
        auto made = std::make_shared<midisys::FakeMidi>();
        midisys::install(made);
        made->capture(false);
        return made;
    }();
    return *system;
}

struct Sink : Transport {
    std::string prefix() const override { return "b"; }
    bool send(const std::string&, const uint8_t*, size_t) override { return true; }
    std::vector<EndpointInfo> endpointList() override { return {}; }
};

// An engine with one transport endpoint and its open port.
struct Bench {
    Bench() {
        fake();
        EngineConfig config = test::quietConfig("Bench", 27400);
        config.virtualPorts = true;
        engine = std::make_unique<Engine>(std::move(config));
        std::string error;
        engine->start(error);
        engine->addTransport(&sink);
        engine->transportEndpoint("b:X", "", true, false);
        test::waitFor([&] {
            for (const auto& e : engine->endpoints())
                if (e.id == "tport:b:X") return e.live;
            return false;
        });
    }
    ~Bench() {
        engine->removeTransport(&sink);
        engine.reset();
    }
    Sink sink;
    std::unique_ptr<Engine> engine;
};

void counters(benchmark::State& state, uint64_t before) {
    state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(bench::allocations.load() - before) /
                                                      static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void BM_transportToAppPort(benchmark::State& state) {
    Bench bench;
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    bench.engine->fromTransport("b:X", note, sizeof note); // warm up
    const uint64_t sentBefore = fake().receivedCount();
    uint64_t before = bench::allocations.load();
    int n = 0;
    for (auto _ : state) {
        bench.engine->fromTransport("b:X", note, sizeof note);
        if (++n % 4096 == 0) {
            state.PauseTiming();
            bench.engine->takeLog(log, dropped);
            state.ResumeTiming();
        }
    }
    counters(state, before);
    state.counters["delivered"] = static_cast<double>(fake().receivedCount() - sentBefore);
}
BENCHMARK(BM_transportToAppPort);

// The in-process system's write makes one packet list per call: one of the
// allocations counted here is the harness's own.
void BM_appPortToTransport(benchmark::State& state) {
    Bench bench;
    const midisys::Ref port = fake().ownDestination("Orvane \u00B7 X");
    const std::vector<std::vector<uint8_t>> note = {{0x90, 0x3C, 0x40}};
    fake().write(port, note); // warm up
    uint64_t before = bench::allocations.load();
    for (auto _ : state) fake().write(port, note);
    counters(state, before);
}
BENCHMARK(BM_appPortToTransport);

} // namespace
