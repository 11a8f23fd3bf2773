// The spaces at show size: frames written and received, the lane-control
// callback per frame, the spaces' reader, and with 20 full spaces (20
// members, 10 scenes of 200 items, 500 log entries and 50 announcements
// each) the state view, the save with its write, the load and the guards.
// Latencies report p50 and p99 over the iterations.
#include "spaces/Spaces.h"
#include "midi/JsonReader.h"
#include "service/Program.h"
#include "service/front/Service.h"
#include "spaces/SpaceReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using orvane::Space;
using orvane::Spaces;

std::string randomText(size_t length) {
    std::mt19937 draw(7);
    std::string text(length, '\0');
    for (auto& c : text) c = static_cast<char>(draw());
    return text;
}

void percentiles(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[static_cast<size_t>(0.99 * static_cast<double>(us.size() - 1))];
}

void nothingBetween() {}

// Each iteration's work timed on its own, in microseconds; `after` runs
// between two iterations, untimed.
template <typename Work, typename After = void (*)()>
void timedUs(benchmark::State& state, Work&& work, After&& after = nothingBetween) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        after();
    }
    percentiles(state, us);
}

orvane::EngineConfig quiet() {
    orvane::EngineConfig config;
    config.name = "Stage Mac";
    config.advertise = config.browse = config.virtualPorts = config.localMidi = config.systemNotices = false;
    return config;
}

// One full space: this Orvane and 19 others, scenes with this Orvane's part
// and four others, the log and the announcements at their limits.
Space fullSpace(int n) {
    Space s;
    s.id = "tour-" + std::to_string(10000000 + n);
    s.name = "Tour " + std::to_string(n);
    s.kind = "tour";
    s.rev = 1'700'000'000'000;
    s.by = "Stage Mac";
    s.sites = {"Stage", "FOH", "Monitor world"};
    for (int m = 0; m < 20; ++m)
        s.members.push_back({m == 0 ? "Stage Mac" : "Orvane " + std::to_string(m), "Person " + std::to_string(m),
                             "Stage", m < 2 ? orvane::roleOwner : orvane::roleOperator});
    for (int d = 0; d < 20; ++d) s.devices.push_back("Orvane " + std::to_string(d) + "/desk");
    s.shared = {"desk", "pads", "lights"};
    const std::string value(170, 'v');
    for (int c = 0; c < 10; ++c) {
        orvane::Scene scene;
        scene.id = c + 1;
        scene.name = "Scene " + std::to_string(c + 1);
        scene.safe = {"filter:"};
        for (int i = 0; i < 200; ++i) {
            const std::string owner = i < 120 ? "Stage Mac" : "Orvane " + std::to_string(1 + i % 4);
            const std::string key = i % 3 == 0   ? "route:" + std::to_string(i)
                                    : i % 3 == 1 ? "filter:" + std::to_string(i)
                                                 : "dev:desk/ch:" + std::to_string(i) + ".fader";
            scene.parts[owner].push_back({key, value});
        }
        s.scenes.push_back(std::move(scene));
        s.order.push_back({"Cue " + std::to_string(c + 1), c + 1, {0xC0, static_cast<uint8_t>(c)}, ""});
    }
    for (int l = 0; l < 500; ++l)
        s.log.push_back({static_cast<uint64_t>(1'700'000'000'000 + l), "Person 3", "cues", "ok", "Cue ran",
                         "Cue " + std::to_string(l % 10) + " \xC2\xB7 scene recalled \xC2\xB7 MIDI 2 bytes"});
    for (int a = 0; a < 50; ++a) {
        orvane::Announcement ann;
        ann.id = "Stage Mac#" + std::to_string(a + 1) + "@123";
        ann.space = s.id;
        ann.text = "Doors open in five minutes, places please";
        ann.when = "now";
        ann.to = {"Orvane 1", "Orvane 2"};
        ann.sent = true;
        ann.reached = {"Orvane 1", "Orvane 2"};
        ann.seen = {"Orvane 1"};
        s.sentAnn.push_back(std::move(ann));
    }
    return s;
}

struct Full {
    Full() : engine(quiet()), spaces(engine, nullptr) {
        std::lock_guard hold(spaces.stateLock());
        for (int n = 0; n < 20; ++n) spaces.list.push_back(fullSpace(n));
        for (int o = 0; o < 10; ++o)
            spaces.outbox.push_back({"Orvane " + std::to_string(o), std::string(1000, 'x'), 0, 0, "space definition"});
        spaces.refreshGate();
    }
    orvane::Engine engine;
    Spaces spaces;
};

// The engine program keeps freed memory on its heap (keepMemoryMapped); so
// does this one, or every large text would pay its page faults again.
const bool heapKept = [] {
    orvane::keepMemoryMapped();
    return true;
}();

void BM_Frames(benchmark::State& state) {
    const std::string text = randomText(1'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(Spaces::frames(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Frames)->Unit(benchmark::kMicrosecond);

void BM_Receiver(benchmark::State& state) {
    const std::string text = randomText(1'000'000);
    const auto frames = Spaces::frames(text);
    orvane::FrameReceiver receiver;
    for (auto _ : state) {
        for (const auto& frame : frames) receiver.receive(3, "FOH", frame.data(), frame.size());
        benchmark::DoNotOptimize(receiver.take());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Receiver)->Unit(benchmark::kMicrosecond);

// The engine's network thread calls this once per lane message: full frames
// of 16-frame texts from one peer, the inbox taken now and then as the
// spaces' thread does.
void BM_LaneControlCallback(benchmark::State& state) {
    orvane::Engine engine(quiet());
    Spaces spaces(engine, nullptr);
    const auto frames = Spaces::frames(randomText(16'000));
    size_t i = 0;
    timedUs(
        state, [&] { spaces.receiveFrame(7, "FOH", frames[i % frames.size()]); },
        // The spaces' thread takes the inbox between frames, outside the callback.
        [&] {
            if (++i % 160 == 0) benchmark::DoNotOptimize(spaces.takeInbox());
        });
}
BENCHMARK(BM_LaneControlCallback)->Iterations(200000)->Unit(benchmark::kMicrosecond);

void BM_SpaceReader(benchmark::State& state) {
    Full full;
    const std::string text = full.spaces.save();
    for (auto _ : state) benchmark::DoNotOptimize(orvane::sj::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SpaceReader)->Unit(benchmark::kMillisecond);

// The project's other reader on the same text, for comparison.
void BM_JrReader(benchmark::State& state) {
    Full full;
    const std::string text = full.spaces.save();
    for (auto _ : state) benchmark::DoNotOptimize(orvane::jr::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JrReader)->Unit(benchmark::kMillisecond);

void BM_StateViewOf20FullSpaces(benchmark::State& state) {
    Full full;
    size_t bytes = 0;
    for (auto _ : state) bytes = full.spaces.json().size();
    state.counters["view_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateViewOf20FullSpaces)->Unit(benchmark::kMillisecond);

// As the front saves: the document, repaired, written whole and moved.
void BM_SaveAndWriteOf20FullSpaces(benchmark::State& state) {
    char name[] = "/tmp/orvane-bench-XXXXXX";
    const std::string folder = mkdtemp(name);
    orvane::Service service;
    service.dataDir = folder;
    service.engine = std::make_unique<orvane::Engine>(quiet());
    service.makeSpaces();
    {
        Full full;
        service.spaces->load(full.spaces.save());
    }
    for (auto _ : state) service.saveSpaces();
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(folder + "/spaces.json"));
    service.spaces.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveAndWriteOf20FullSpaces)->Unit(benchmark::kMillisecond);

void BM_LoadOf20FullSpaces(benchmark::State& state) {
    Full full;
    const std::string text = full.spaces.save();
    orvane::Engine engine(quiet());
    Spaces spaces(engine, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(spaces.load(text));
}
BENCHMARK(BM_LoadOf20FullSpaces)->Unit(benchmark::kMillisecond);

// A request that no space covers walks every space of the snapshot.
void BM_GateWith20FullSpaces(benchmark::State& state) {
    Full full;
    std::string why;
    timedUs(state, [&] { benchmark::DoNotOptimize(full.spaces.gate("Stranger", "console", orvane::needSetUp, why)); });
}
BENCHMARK(BM_GateWith20FullSpaces)->Iterations(200000)->Unit(benchmark::kMicrosecond);

void BM_ChangesBlockedWith20FullSpaces(benchmark::State& state) {
    Full full;
    std::string why;
    timedUs(state, [&] { benchmark::DoNotOptimize(full.spaces.changesBlocked(why)); });
}
BENCHMARK(BM_ChangesBlockedWith20FullSpaces)->Iterations(200000)->Unit(benchmark::kMicrosecond);

void BM_RefreshGateWith20FullSpaces(benchmark::State& state) {
    Full full;
    std::lock_guard hold(full.spaces.stateLock());
    timedUs(state, [&] { full.spaces.refreshGate(); });
}
BENCHMARK(BM_RefreshGateWith20FullSpaces)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace
