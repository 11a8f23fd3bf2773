// The show's commands as the API thread runs them: "space.show.next" in a
// space of eight members (the seven others away, so that each cue waits in
// the outbox for them; the cues have MIDI and no scene), "space.export" of
// a 500-entry log, "space.scene.save" with 256 routes here, and
// "space.announce" to seven members. The outbox is emptied between two
// iterations, untimed. Latencies report p50 and p99 over the iterations.
#include "bench/Percentile.h"
#include "engine/Engine.h"
#include "spaces/Spaces.h"
#include "tests/engine/engine_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;
using orvane::Spaces;

orvane::EngineConfig quiet() { return orvane::test::quietConfig("Stage Mac"); }

// This Orvane owns the space "show" beside seven operators, with 100 cues
// of three MIDI bytes each and a log of 500 entries.
std::string showOfEight() {
    std::string doc = R"({"person":"Bea","spaces":[{"id":"show","name":"Show","rev":1,"members":[)"
                      R"({"orvane":"Stage Mac","role":"owner"})";
    for (int m = 1; m < 8; ++m) doc += R"(,{"orvane":"Orvane )" + std::to_string(m) + R"(","role":"operator"})";
    doc += R"(],"order":[)";
    for (int c = 0; c < 100; ++c)
        doc += std::string(c ? "," : "") + R"({"name":"Cue )" + std::to_string(c) + R"(","midi":[144,60,100]})";
    doc += R"(],"log":[)";
    for (int l = 0; l < 500; ++l)
        doc += std::string(l ? "," : "") +
               R"({"t":1767268800000,"who":"Bea","kind":"cues","level":"ok",)"
               R"("event":"Cue","detail":"Cue )" +
               std::to_string(l) + R"( \u00b7 Walk-in \u00b7 MIDI 3 bytes, \"quoted\""})";
    return doc + "]}]}";
}

struct Show {
    Show() : engine(quiet()), spaces(engine, nullptr) { spaces.load(showOfEight()); }
    void command(const std::string& request) {
        std::string reply, error;
        if (!spaces.command(request, reply, error)) throw std::runtime_error(error);
        benchmark::DoNotOptimize(reply);
    }
    void emptyOutbox() {
        std::lock_guard hold(spaces.stateLock());
        spaces.outbox.clear();
    }
    orvane::Engine engine;
    Spaces spaces;
};

template <typename Work, typename After> void timedUs(benchmark::State& state, Work&& work, After&& after) {
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        after();
    }
    state.counters["p50_us"] = orvane::bench::percentile(us, 0.5);
    state.counters["p99_us"] = orvane::bench::percentile(us, 0.99);
}

void BM_ShowNextWithSevenOtherMembers(benchmark::State& state) {
    Show show;
    show.command(R"({"cmd":"space.show.start","space":"show"})");
    int32_t sent = 0;
    timedUs(
        state, [&] { show.command(R"({"cmd":"space.show.next","space":"show"})"); },
        [&] {
            show.emptyOutbox();
            if (++sent % 100 == 0) show.command(R"({"cmd":"space.show.start","space":"show"})");
        });
}
BENCHMARK(BM_ShowNextWithSevenOtherMembers)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_ExportOf500Entries(benchmark::State& state) {
    Show show;
    {
        std::lock_guard hold(show.spaces.stateLock());
        state.counters["entries"] = static_cast<double>(show.spaces.find("show")->log.size());
    }
    timedUs(
        state, [&] { show.command(R"({"cmd":"space.export","space":"show"})"); }, [] {});
}
BENCHMARK(BM_ExportOf500Entries)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_SceneSaveWith256Routes(benchmark::State& state) {
    Show show;
    for (int i = 0; i < 256; ++i) {
        orvane::Route route;
        route.from = "midiin:Keys " + std::to_string(i);
        route.to = "midiout:Synth";
        std::string error;
        show.engine.addRoute(route, error);
    }
    show.command(R"({"cmd":"space.scene.save","space":"show"})");
    timedUs(
        state, [&] { show.command(R"({"cmd":"space.scene.save","space":"show","scene":1})"); },
        [&] { show.emptyOutbox(); });
}
BENCHMARK(BM_SceneSaveWith256Routes)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_AnnounceToSevenMembers(benchmark::State& state) {
    Show show;
    timedUs(
        state, [&] { show.command(R"({"cmd":"space.announce","space":"show","text":"Doors open in five minutes"})"); },
        [&] { show.emptyOutbox(); });
}
BENCHMARK(BM_AnnounceToSevenMembers)->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace
