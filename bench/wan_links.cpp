// Two engines joined over an internet link through the tests' relay
// stand-in on loopback. Targets: the link "up" within 500 ms of the connect
// and direct 1.2 s after that; a note from A's port for B to B's port for A,
// 10,000 notes: direct median at most 1 ms and p99 3 ms, through the relay
// median 3 ms; 10,000 MIDI messages a second through one link for 10 s, none
// lost, each side's internet thread under 25 % of a core.
#include "engine/Engine.h"
#include "midi/TextWidth.h"
#include "service/Program.h"
#include "support/RelayStandIn.h"
#include "support/Wait.h"
#include "wan/Wan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every 1 ms: the times to "up" and to the direct way are measured by these waits.
template <typename Done> bool waitFor(Done&& done, std::chrono::milliseconds limit) {
    return test::waitFor(done, limit, 1ms);
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMs(std::thread& thread) {
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Two engines and their internet links, signed in at the stand-in, with a
// tap on B that stamps every note it hands to A's port.
struct Pair {
    Pair() : standIn(args()) {
        char pattern[] = "/tmp/wan-links-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) folder = pattern;
        if (!standIn.ready()) return;
        for (int i = 0; i < 2; ++i) {
            EngineConfig e;
            e.name = i == 0 ? "A" : "B";
            e.bind = "127.0.0.1";
            e.port = static_cast<uint16_t>(0);
            e.advertise = e.browse = e.virtualPorts = e.localMidi = e.systemNotices = false;
            engines[i] = std::make_unique<Engine>(e);
            std::string error;
            if (!engines[i]->start(error)) return;
            WanConfig c;
            c.relay = standIn.url();
            c.name = e.name;
            c.bind = "127.0.0.1";
            c.seal = false;
            c.stateFile = widen(folder + "/" + e.name + ".json");
            wans[i] = std::make_unique<Wan>(engines[i].get(), c);
            if (!wans[i]->start(error) || !wans[i]->signIn("bench", error)) return;
        }
        engines[1]->setTap([this](int, const uint8_t* bytes, size_t length, uint64_t) {
            if (length == 3 && bytes[0] == 0x90) {
                arrivedAt[bytes[1] * 127 + bytes[2] - 1] = Clock::now();
                ++arrived;
            }
        });
        ok = waitFor([&] { return wans[0]->status().relayUp && wans[1]->status().relayUp; }, 10s);
    }
    ~Pair() {
        if (engines[1]) engines[1]->setTap({});
        for (auto& w : wans) w.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static std::vector<std::string> args() {
        keepMemoryMapped();
        setenv("ORVANE_SOURCE_DIR", ORVANE_SOURCE_DIR, 0);
        return {};
    }
    template <typename T> T link(int side, T Wan::Link::*member) {
        std::lock_guard hold(wans[side]->mutex);
        const Wan::Link* l = wans[side]->find(wans[1 - side]->deviceId);
        return l != nullptr ? l->*member : T{};
    }
    std::string state(int side) { return link(side, &Wan::Link::state); }
    std::string path(int side) { return link(side, &Wan::Link::path); }

    // Sends `count` notes from A, one every `gapUs`; the delays in ms of those that arrived.
    std::vector<double> notes(int count, int gapUs) {
        arrived = 0;
        std::vector<Clock::time_point> sent(static_cast<size_t>(count));
        for (auto& at : arrivedAt) at = {};
        const int peer = static_cast<int>(link(0, &Wan::Link::peerId));
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            // Velocity 0 would be a note-off: key and velocity 1 to 127 name the note.
            const uint8_t note[3] = {0x90, static_cast<uint8_t>(i / 127), static_cast<uint8_t>(i % 127 + 1)};
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(i) * gapUs));
            sent[static_cast<size_t>(i)] = Clock::now();
            engines[0]->send(peer, note, sizeof note);
        }
        waitFor([&] { return arrived.load() >= count; }, 3s);
        std::vector<double> delays;
        for (int i = 0; i < count; ++i)
            if (arrivedAt[i] != Clock::time_point{})
                delays.push_back(
                    std::chrono::duration<double, std::milli>(arrivedAt[i] - sent[static_cast<size_t>(i)]).count());
        std::sort(delays.begin(), delays.end());
        return delays;
    }

    test::RelayStandIn standIn;
    std::string folder;
    std::unique_ptr<Engine> engines[2];
    std::unique_ptr<Wan> wans[2];
    std::atomic<int> arrived{0};
    Clock::time_point arrivedAt[128 * 127];
    bool ok = false;
};

double at(const std::vector<double>& sorted, double q) {
    return sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
}

void LinkEndToEnd(benchmark::State& state) {
    for (auto _ : state) {
        Pair pair;
        if (!pair.ok) {
            state.SkipWithError("the stand-in or the engines did not start");
            return;
        }
        std::string error;
        const auto start = Clock::now();
        pair.wans[0]->connectDevice(pair.wans[1]->deviceId, "B", error);
        waitFor([&] { return pair.state(0) == "up" && pair.state(1) == "up"; }, 10s);
        const double upMs = msSince(start);
        waitFor([&] { return pair.path(0) == "direct"; }, 10s);
        const double directMs = msSince(start) - upMs;
        waitFor(
            [&] {
                const uint32_t id = pair.link(0, &Wan::Link::peerId);
                for (const PeerInfo& p : pair.engines[0]->peers())
                    if (p.id == static_cast<int32_t>(id) && p.state == "connected") return true;
                return false;
            },
            10s);
        std::this_thread::sleep_for(500ms);

        const std::vector<double> direct = pair.notes(10000, 500);
        // Both sides off the direct way: through the relay.
        pair.wans[0]->testBlockDirect = pair.wans[1]->testBlockDirect = true;
        waitFor([&] { return pair.path(0) == "relay" && pair.path(1) == "relay"; }, 5s);
        const std::vector<double> relayed = pair.notes(10000, 500);
        pair.wans[0]->testBlockDirect = pair.wans[1]->testBlockDirect = false;
        waitFor([&] { return pair.path(0) == "direct"; }, 5s);

        // 10,000 messages a second for 10 s on the direct way.
        const double cpuA = threadCpuMs(pair.wans[0]->thread), cpuB = threadCpuMs(pair.wans[1]->thread);
        const auto flood = Clock::now();
        const std::vector<double> many = pair.notes(16000, 100);
        const double seconds = msSince(flood) / 1000;
        std::vector<double> rest;
        for (int round = 0; round < 5; ++round) {
            const auto more = pair.notes(16000, 100);
            rest.insert(rest.end(), more.begin(), more.end());
        }
        const double allSeconds = msSince(flood) / 1000;
        state.counters["upMs"] = upMs;
        state.counters["directAfterUpMs"] = directMs;
        state.counters["directMedianMs"] = at(direct, 0.5);
        state.counters["directP99Ms"] = at(direct, 0.99);
        state.counters["directLost"] = 10000 - static_cast<double>(direct.size());
        state.counters["relayMedianMs"] = at(relayed, 0.5);
        state.counters["relayLost"] = 10000 - static_cast<double>(relayed.size());
        state.counters["floodSeconds"] = allSeconds;
        state.counters["floodLost"] = 6 * 16000 - static_cast<double>(many.size() + rest.size());
        state.counters["cpuA%"] = (threadCpuMs(pair.wans[0]->thread) - cpuA) / (allSeconds * 10);
        state.counters["cpuB%"] = (threadCpuMs(pair.wans[1]->thread) - cpuB) / (allSeconds * 10);
        (void)seconds;
    }
}
BENCHMARK(LinkEndToEnd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
