// The engine program through its local API: round trips, many clients,
// start-up to the first answer, quit to exit, and one idle main-loop pass.
#include "bench/Percentile.h"
#include "service/api/ApiSocket.h"
#include "service/front/Service.h"
#include "tests/service/engine_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using orvane::bench::percentile;
using orvane::test::EngineProcess;
using Clock = std::chrono::steady_clock;

// The bench program lies in <build>/bench; the engine in <build>/bin.
void findEngine() {
    // A build folder set by the caller wins over the one worked out from this program's own place.
    if (std::getenv("ORVANE_BUILD_DIR") != nullptr) return;
    // Two steps up from the executable: /b/bench/api gives /b/bench, then /b.
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    setenv("ORVANE_BUILD_DIR", build.c_str(), 1);
}

// A private folder for one engine, holding its socket and data, removed with everything in it on
// destruction. Declare it before the engine, so that the engine object is destroyed first.
struct Home {
    Home() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/orvane-bench-XXXXXX";
        path = mkdtemp(name);
    }
    ~Home() { std::filesystem::remove_all(path); }
    std::string socket() const { return path + "/engine.sock"; }
    std::string path;
};

std::unique_ptr<EngineProcess> startEngine(const Home& home) {
    findEngine();
    return std::make_unique<EngineProcess>(
        std::vector<std::string>{"--pipe", home.socket(), "--data", home.path + "/data", "--no-m2"}, home.path);
}

// The call's outcome is not checked; the wait for the exit follows in either case.
void quitEngine(EngineProcess& engine, const Home& home) {
    std::string reply, error;
    orvane::api::call(home.socket(), R"({"cmd":"quit"})", reply, 3000, error);
    engine.waitExit(5000);
}

// One iteration makes all 10000 round trips over a single connection, so connecting is not
// measured and the percentiles come from single pings, while the time the library prints is for
// the whole batch.
void BM_PingRoundTrip(benchmark::State& state) {
    Home home;
    auto engine = startEngine(home);
    if (!engine->waitReady(home.socket())) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::string error;
    const int fd = orvane::api::connectSocket(home.socket(), error);
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        // Room is made up front so that the vector does not grow between samples.
        micros.reserve(10000);
        std::string reply;
        for (int i = 0; i < 10000; ++i) {
            const auto sent = Clock::now();
            orvane::api::writeFrame(fd, R"({"cmd":"ping"})", 2000);
            orvane::api::readFrame(fd, reply, 2000);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
    }
    close(fd);
    state.counters["p50_us"] = percentile(micros, 0.50);
    // percentile indexes the sorted samples: 0.99 of 10000 picks index 9900, and 1.0 is held to
    // the last index, 9999.
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
    quitEngine(*engine, home);
}
BENCHMARK(BM_PingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each of the 50 threads has its own connection and sends its next ping only after the last reply,
// so the engine faces at most 50 requests at once.
void BM_FiftyClientsTwoHundredPingsEach(benchmark::State& state) {
    Home home;
    auto engine = startEngine(home);
    if (!engine->waitReady(home.socket())) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::atomic<int> answered{0};
    for (auto _ : state) {
        // Reset for each iteration, so the counter reports the last one only: 50 x 200 = 10000
        // when every ping was answered.
        answered = 0;
        std::vector<std::thread> clients;
        for (int c = 0; c < 50; ++c)
            clients.emplace_back([&] {
                std::string error, reply;
                const int fd = orvane::api::connectSocket(home.socket(), error);
                // A failed write skips the read, and the rfind at position 0 tests that the reply
                // starts with the ok field.
                for (int i = 0; i < 200; ++i)
                    if (orvane::api::writeFrame(fd, R"({"cmd":"ping"})", 5000) &&
                        orvane::api::readFrame(fd, reply, 5000) && reply.rfind("{\"ok\": true", 0) == 0)
                        ++answered;
                close(fd);
            });
        for (auto& t : clients) t.join();
    }
    state.counters["answered"] = answered.load();
    quitEngine(*engine, home);
}
// The work is done in other threads and in the engine's process, so wall time is used, not this
// thread's CPU time.
BENCHMARK(BM_FiftyClientsTwoHundredPingsEach)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToFirstAnswerAndQuitToExit(benchmark::State& state) {
    std::vector<double> startMs, quitMs;
    for (auto _ : state) {
        Home home;
        // The clock starts once the folder exists, so the sample covers launching the process up
        // to its readiness, without the folder's creation.
        const auto started = Clock::now();
        auto engine = startEngine(home);
        if (!engine->waitReady(home.socket())) {
            state.SkipWithError("the engine did not start");
            return;
        }
        startMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        // The quit sample spans both the call and the wait for the process to exit.
        const auto asked = Clock::now();
        quitEngine(*engine, home);
        quitMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    // With ten samples, 0.5 picks index 5, the sixth smallest, and 1.0 the largest.
    state.counters["start_p50_ms"] = percentile(startMs, 0.5);
    state.counters["start_max_ms"] = percentile(startMs, 1.0);
    state.counters["quit_p50_ms"] = percentile(quitMs, 0.5);
    state.counters["quit_max_ms"] = percentile(quitMs, 1.0);
}
BENCHMARK(BM_StartToFirstAnswerAndQuitToExit)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleMainLoopPass(benchmark::State& state) {
    orvane::Service service;
    // An engine that runs but has nothing to report: the pass still asks it
    // for its log and alerts.
    orvane::EngineConfig config;
    config.port = 47000;
    config.advertise = config.browse = config.virtualPorts = config.localMidi = false;
    service.engine = std::make_unique<orvane::Engine>(config);
    std::string error;
    if (!service.engine->start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Time is simulated from here: each pass is told that 50 ms have gone by, however fast the
    // loop runs, so 1000 passes cover 50 seconds of the service's clock.
    uint64_t now = orvane::monotonicMs();
    for (auto _ : state) {
        service.pass(now);
        now += 50;
    }
}
BENCHMARK(BM_IdleMainLoopPass);

} // namespace
