// The spaces thread's own work: an idle tick with 20 spaces, the link
// watch over 64 peers, and scenes: recall of 500 route items without a
// device host, capture with 256 routes. Between two engines on 127.0.0.1:
// cues from the owner to the member's confirmation in the owner's view (the
// member is the engine program), and the link watch flushing 1,000 queued
// texts to a member that is back. Latencies report p50 and p99; "load1" is
// the machine's load average when the benchmark began.
#include "engine/Engine.h"
#include "service/api/ApiSocket.h"
#include "spaces/Spaces.h"
#include "tests/engine/engine_support.h"
#include "tests/service/engine_process.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;
using orvane::Spaces;

orvane::EngineConfig quiet() { return orvane::test::quietConfig("Stage Mac"); }

void percentiles(benchmark::State& state, std::vector<double>& values, const std::string& unit = "us") {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters["p50_" + unit] = values[values.size() / 2];
    state.counters["p99_" + unit] = values[static_cast<size_t>(0.99 * static_cast<double>(values.size() - 1))];
}

void loadAverage(benchmark::State& state) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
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

// One space: this Orvane ("Stage Mac") owns it, "Booth" operates, two cues.
std::string pairOfMembers(const std::string& person) {
    return R"({"person":")" + person + R"(","spaces":[{"id":"show","name":"Show","rev":1,"members":[
        {"orvane":"Stage Mac","role":"owner","person":"Bea"},{"orvane":"Booth","role":"operator","person":"Bo"}],
        "order":[{"name":"Intro"},{"name":"Walk-in"}]}]})";
}

bool connected(orvane::Engine& engine, const std::string& name) {
    for (const auto& p : engine.peers())
        if (p.name == name && p.orvane && p.state == "connected") return true;
    return false;
}

// What moving the show on to a cue does here: run it, then send it to the
// members with the show's five-minute deadline.
void goTo(Spaces& spaces, int32_t index) {
    std::lock_guard hold(spaces.stateLock());
    orvane::Space& space = *spaces.find("show");
    spaces.runCue(space, index, "Bea");
    spaces.op(space, "\"op\":\"cue\",\"index\":" + std::to_string(index),
              static_cast<int64_t>(orvane::Engine::wallMs()) + 300000, "cue " + std::to_string(index + 1));
    ++spaces.changes;
}

bool confirmed(Spaces& spaces, int32_t index) {
    std::lock_guard hold(spaces.stateLock());
    const auto& acks = spaces.find("show")->acks;
    const auto ack = acks.find("Booth");
    return ack != acks.end() && ack->second == index;
}

// The owner here, the member the engine program with its own data folder,
// session port and socket; both spaces threads tick every 10 ms.
void BM_CueToConfirmationBetweenTwoEngines(benchmark::State& state) {
    loadAverage(state);
    if (std::getenv("ORVANE_BUILD_DIR") == nullptr)
        setenv("ORVANE_BUILD_DIR", std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().c_str(),
               1);
    orvane::test::TempFolder home;
    const std::string data = home / "data", socket = home / "booth.sock";
    mkdir(data.c_str(), 0700);
    std::ofstream(data + "/spaces.json") << pairOfMembers("Bo");
    const uint16_t port = orvane::test::freePair();
    orvane::test::EngineProcess booth({"--pipe", socket, "--data", data, "--port", std::to_string(port), "--bind",
                                       "127.0.0.1", "--name", "Booth", "--no-ports", "--no-m2"},
                                      home.path());
    if (!booth.waitReady(socket)) return state.SkipWithError("The member's engine did not start.");

    orvane::Engine engine(orvane::test::quietConfig("Stage Mac"));
    std::string error;
    if (!engine.start(error)) return state.SkipWithError(error.c_str());
    Spaces spaces(engine, nullptr);
    spaces.load(pairOfMembers("Bea"));
    spaces.start();
    engine.connect("127.0.0.1", port, "Booth", true, &error);
    // The first cue waits in the outbox until the link watch sees the member.
    goTo(spaces, 1);
    if (!orvane::test::waitFor([&] { return confirmed(spaces, 1); }, std::chrono::milliseconds(20000)))
        return state.SkipWithError("The member never confirmed a cue.");

    std::vector<double> ms;
    int32_t index = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        goTo(spaces, index);
        while (!confirmed(spaces, index)) {
            if (Clock::now() - start > std::chrono::seconds(5)) return state.SkipWithError("A cue went unconfirmed.");
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        index = 1 - index;
    }
    percentiles(state, ms, "ms");
    spaces.stop();
    engine.stop();
    std::string reply;
    orvane::api::call(socket, R"({"cmd":"quit"})", reply, 3000, error);
    booth.waitExit(5000);
}
BENCHMARK(BM_CueToConfirmationBetweenTwoEngines)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each round: the member's session ends, the watch sees it go, 1,000 texts
// queue for it; a new session comes and the next watch flushes them.
// "handOver" is that watch pass, "arrived" runs on until the member's lane
// has delivered the last text.
void BM_FlushOf1000QueuedTextsAtAReconnection(benchmark::State& state) {
    loadAverage(state);
    orvane::Engine owner(orvane::test::quietConfig("Stage Mac")), member(orvane::test::quietConfig("Booth"));
    std::string error;
    if (!owner.start(error) || !member.start(error)) return state.SkipWithError(error.c_str());
    Spaces spaces(owner, nullptr), booth(member, nullptr);
    spaces.load(pairOfMembers("Bea"));

    std::vector<double> handOver, arrived;
    for (auto _ : state) {
        for (const auto& p : owner.peers()) owner.disconnect(p.id, true);
        if (!orvane::test::waitFor([&] { return !connected(member, "Stage Mac"); }, std::chrono::milliseconds(5000)))
            return state.SkipWithError("The member kept its session.");
        {
            std::lock_guard hold(spaces.stateLock());
            spaces.peersChanged(orvane::Engine::wallMs());
            for (int i = 0; i < 1000; ++i)
                spaces.sendTo("Booth",
                              R"({"t":"op","space":"show","by":"Bea","op":"ack","index":)" + std::to_string(i) + "}", 0,
                              "cue confirmation");
        }
        booth.takeInbox();
        owner.connect("127.0.0.1", member.controlPort(), "Booth", false, &error);
        if (!orvane::test::waitFor([&] { return connected(owner, "Booth"); }, std::chrono::milliseconds(5000)))
            return state.SkipWithError("The member did not come back.");

        const auto start = Clock::now();
        {
            std::lock_guard hold(spaces.stateLock());
            spaces.peersChanged(orvane::Engine::wallMs());
        }
        const auto handed = Clock::now();
        size_t texts = 0; // the 1,000 and the definition sent after them
        while ((texts += booth.takeInbox().size()) < 1001) {
            if (Clock::now() - start > std::chrono::seconds(10)) return state.SkipWithError("Texts went missing.");
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const auto done = Clock::now();
        handOver.push_back(std::chrono::duration<double, std::milli>(handed - start).count());
        arrived.push_back(std::chrono::duration<double, std::milli>(done - start).count());
        state.SetIterationTime(std::chrono::duration<double>(done - start).count());
        if (spaces.outboxSize() != 0) return state.SkipWithError("Texts stayed in the outbox.");
    }
    percentiles(state, handOver, "handOver_ms");
    percentiles(state, arrived, "arrived_ms");
    owner.stop();
    member.stop();
}
BENCHMARK(BM_FlushOf1000QueuedTextsAtAReconnection)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
