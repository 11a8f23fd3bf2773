// The device host's hot paths: a mapped pad press from routed MIDI to the
// note it sends (through the running host thread), MIDI queued while a
// device is busy, a press beside a pad aimed at a name that does not
// resolve, an idle pass over 32 devices, and the state of a full 8 x 8 panel.
#include "bench/Percentile.h"
#include "devices/Panel.h"
#include "mixer/DeviceHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <sys/resource.h>
#include <thread>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

using bench::percentile;

// Times this thread lost the CPU: taken by the scheduler, or given up
// while it waited (for a lock, say).
struct Switches {
    long taken = 0, given = 0;
};
Switches switches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nivcsw, usage.ru_nvcsw};
}

void set(DeviceHost& host, const std::string& id, const std::string& key, const std::string& value) {
    std::string error;
    host.set(id, key, value, error);
}

// Plays a mapped note-on, then its note-off, and so on into each of the
// `into` devices per round, with the host thread running as in the engine,
// and times each round until `answering` sends its note.
void timePresses(benchmark::State& state, DeviceHost& host, const std::vector<std::string>& into,
                 const std::string& answering) {
    std::mutex lock;
    std::condition_variable answered;
    int answers = 0;
    const std::string target = "dev:" + answering + "/target";
    host.output = [&](const std::string& endpoint, const uint8_t*, size_t) {
        if (endpoint != target) return;
        std::lock_guard hold(lock);
        ++answers;
        answered.notify_all();
    };
    host.start();
    std::vector<double> micros;
    const uint8_t press[3] = {0x90, 36, 100}, release[3] = {0x80, 36, 0};
    bool down = false;
    for (auto _ : state) {
        std::unique_lock hold(lock);
        const int before = answers;
        hold.unlock();
        const auto start = Clock::now();
        for (const std::string& id : into) host.midiIn("dev:" + id, down ? release : press, 3);
        hold.lock();
        answered.wait(hold, [&] { return answers > before; });
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        down = !down;
    }
    host.stop();
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
}

// Routed MIDI for a mapped pad to the pad's note leaving the host.
void BM_MappedPressToItsNote(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("panel", "", "", error);
    set(host, id, "pad:1.send", "note 1 60");
    set(host, id, "map.add", "note 1 36|pad:1|momentary|nofb");
    timePresses(state, host, {id}, id);
}
BENCHMARK(BM_MappedPressToItsNote)->Iterations(5000)->UseRealTime();

// Queueing MIDI at 100,000 messages a second while another thread keeps a
// device's lock most of the time: the longest single midiIn.
void BM_QueueWhileADeviceIsBusy(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("panel", "", "", error);
    const std::shared_ptr<Device> device = host.find(id);
    host.start();
    std::atomic<bool> done{false};
    std::thread holder([&] {
        while (!done) {
            std::lock_guard hold(device->mutex);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    double longest = 0;
    int64_t calls = 0, overMs = 0, preempted = 0, waited = 0;
    const uint8_t message[3] = {0xB0, 7, 64};
    const std::string endpoint = "dev:" + id;
    for (auto _ : state) {
        auto next = Clock::now();
        for (int i = 0; i < 10000; ++i) { // 100 ms at 100,000 a second
            const Switches before = switches();
            const auto start = Clock::now();
            host.midiIn(endpoint, message, 3);
            const double took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            longest = std::max(longest, took);
            ++calls;
            if (took > 1000) {
                ++overMs;
                const Switches after = switches();
                preempted += after.taken > before.taken ? 1 : 0;
                waited += after.given > before.given ? 1 : 0;
            }
            next += std::chrono::microseconds(10);
            while (Clock::now() < next) {
            }
        }
    }
    done = true;
    holder.join();
    host.stop();
    state.counters["longest_us"] = longest;
    // A preempted benchmark thread shows as a long call too: count them.
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["over_1ms"] = static_cast<double>(overMs);
    // Of those, the calls during which the scheduler took the CPU away, and
    // those during which the thread waited.
    state.counters["over_1ms_preempted"] = static_cast<double>(preempted);
    state.counters["over_1ms_waited"] = static_cast<double>(waited);
}
BENCHMARK(BM_QueueWhileADeviceIsBusy)->Iterations(10)->UseRealTime();

// One panel's pad fires at a name whose look-up hangs, while another panel
// answers a mapped press: how long the other panel's note takes.
void BM_PressBesideAPadAimedAtADeadName(benchmark::State& state) {
    // Every look-up takes a second and finds nothing, like a resolver that
    // does not answer.
    DeviceHost host([](const std::string&) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return uint32_t{0};
    });
    std::string error;
    const std::string stuck = host.add("panel", "", "", error);
    const std::string other = host.add("panel", "", "", error);
    set(host, stuck, "pad:1.send", "osc nowhere.invalid:9000 /go");
    set(host, stuck, "map.add", "note 1 36|pad:1|momentary|nofb");
    set(host, other, "pad:1.send", "note 1 60");
    set(host, other, "map.add", "note 1 36|pad:1|momentary|nofb");
    timePresses(state, host, {stuck, other}, other);
    state.counters["pass_us"] = DeviceHost::kPassMs * 1000.0;
}
BENCHMARK(BM_PressBesideAPadAimedAtADeadName)->Iterations(5000)->UseRealTime();

void BM_IdlePassOf32Devices(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    for (int i = 0; i < 32; ++i) host.add("panel", "", "", error);
    for (auto _ : state) host.pass();
}
BENCHMARK(BM_IdlePassOf32Devices);

void BM_DescribeAFull8x8Panel(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("panel", "", "", error);
    set(host, id, "grid", "8x8");
    for (int n = 1; n <= 64; ++n) {
        const std::string pad = "pad:" + std::to_string(n);
        set(host, id, pad + ".label", "Cue " + std::to_string(n) + " \xE2\x80\x94 house lights");
        set(host, id, pad + ".send", "osc 127.0.0.1:9000 /cue/" + std::to_string(n) + " 1 2.5 go");
        set(host, id, "map.add", "note 1 " + std::to_string(n) + "|" + pad);
    }
    for (auto _ : state) benchmark::DoNotOptimize(host.describe(id));
}
BENCHMARK(BM_DescribeAFull8x8Panel);

} // namespace
} // namespace orvane
