// The device host's hot paths: a mapped pad press from routed MIDI to the
// note it sends (through the running host thread), MIDI queued while a
// device is busy, a press beside a pad aimed at a name that does not
// resolve, an idle pass over 32 devices, and the state of a full 8 x 8 panel.
// The DAW controller's: the handshake reply and a mapped control's message
// after the MIDI comes in, its state with 16 strips, and how late its fader
// touch is let go and its shuttle steps come, beside the host's pass.
#include "bench/Percentile.h"
#include "devices/Daw.h"
#include "devices/Panel.h"
#include "mixer/DeviceHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

// Plays each of `messages` in turn into every endpoint of `into` per round,
// with the host thread running as in the engine, and times each round until
// a message leaves through `answering`.
void timeAnswers(benchmark::State& state, DeviceHost& host, const std::vector<std::string>& into,
                 const std::vector<std::vector<uint8_t>>& messages, const std::string& answering) {
    std::mutex lock;
    std::condition_variable answered;
    int answers = 0;
    host.output = [&](const std::string& endpoint, const uint8_t*, size_t) {
        if (endpoint != answering) return;
        std::lock_guard hold(lock);
        ++answers;
        answered.notify_all();
    };
    host.start();
    std::vector<double> micros;
    size_t round = 0;
    for (auto _ : state) {
        std::unique_lock hold(lock);
        const int before = answers;
        hold.unlock();
        const std::vector<uint8_t>& message = messages[round++ % messages.size()];
        const auto start = Clock::now();
        for (const std::string& endpoint : into) host.midiIn(endpoint, message.data(), message.size());
        hold.lock();
        answered.wait(hold, [&] { return answers > before; });
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    host.stop();
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
}

// A mapped note-on, then its note-off, and so on, into each panel of `into`
// until `answering` sends its note.
void timePresses(benchmark::State& state, DeviceHost& host, const std::vector<std::string>& into,
                 const std::string& answering) {
    std::vector<std::string> endpoints;
    for (const std::string& id : into) endpoints.push_back("dev:" + id);
    timeAnswers(state, host, endpoints, {{0x90, 36, 100}, {0x80, 36, 0}}, "dev:" + answering + "/target");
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

// A DAW's device query on the main unit's port to the surface's answer.
void BM_DawHandshakeReply(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("daw", "", "", error);
    const std::string target = "dev:" + id + "/target";
    timeAnswers(state, host, {target}, {{0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}}, target);
}
BENCHMARK(BM_DawHandshakeReply)->Iterations(5000)->UseRealTime();

// A control mapped to play, from its MIDI on the device's endpoint to the
// button's message leaving towards the DAW.
void BM_DawMappedControlToItsMessage(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("daw", "", "", error);
    set(host, id, "map.add", "note 1 36|transport.play|momentary|nofb");
    timeAnswers(state, host, {"dev:" + id}, {{0x90, 36, 100}, {0x80, 36, 0}}, "dev:" + id + "/target");
}
BENCHMARK(BM_DawMappedControlToItsMessage)->Iterations(5000)->UseRealTime();

void BM_DescribeADawWith16Strips(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("daw", "", "", error);
    set(host, id, "strips", "16");
    set(host, id, "daw", "Ardour");
    const std::shared_ptr<Device> device = host.find(id);
    auto& daw = static_cast<Daw&>(*device);
    for (int n = 1; n <= 16; ++n) {
        set(host, id, "strip:" + std::to_string(n) + ".name", "Strip " + std::to_string(n));
        set(host, id, "map.add", "cc 1 " + std::to_string(n) + "|strip:" + std::to_string(n) + ".fader");
        auto& s = daw.strip[n - 1];
        s.dawValue = 0.25f;
        s.meter = 9;
        s.meterMs = steadyMs();
        s.ring = 0x15;
    }
    daw.lcd[0] = std::string(112, 'x');
    daw.timecode = "  01234567";
    for (auto _ : state) benchmark::DoNotOptimize(host.describe(id));
}
BENCHMARK(BM_DescribeADawWith16Strips);

// Moves a fader from the API side and waits for its touch to be let go: how
// long after its 300 ms the release leaves the running host.
void BM_DawTouchReleaseLag(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("daw", "", "", error);
    std::mutex lock;
    std::condition_variable released;
    Clock::time_point at{};
    host.output = [&](const std::string&, const uint8_t* bytes, size_t length) {
        if (length == 3 && bytes[0] == 0x90 && bytes[1] == 0x68 && bytes[2] == 0) {
            std::lock_guard hold(lock);
            at = Clock::now();
            released.notify_all();
        }
    };
    host.start();
    std::vector<double> lateMs;
    for (auto _ : state) {
        std::unique_lock hold(lock);
        at = {};
        hold.unlock();
        const auto moved = Clock::now();
        set(host, id, "strip:1.fader", "0.5");
        hold.lock();
        released.wait(hold, [&] { return at != Clock::time_point{}; });
        lateMs.push_back(std::chrono::duration<double, std::milli>(at - moved).count() - 300.0);
    }
    host.stop();
    state.counters["late_p50_ms"] = percentile(lateMs, 0.50);
    state.counters["late_p99_ms"] = percentile(lateMs, 0.99);
    state.counters["late_max_ms"] = percentile(lateMs, 1.0);
    state.counters["pass_ms"] = DeviceHost::kPassMs;
}
BENCHMARK(BM_DawTouchReleaseLag)->Iterations(40)->UseRealTime();

// The shuttle at full speed for three seconds: how far each gap between two
// jog steps leaving the running host is from 50 ms.
void BM_DawShuttleStepSpacing(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    const std::string id = host.add("daw", "", "", error);
    std::mutex lock;
    std::vector<Clock::time_point> steps;
    int turned = 0; // jog steps in all: a late pass sends two in one message
    host.output = [&](const std::string&, const uint8_t* bytes, size_t length) {
        if (length == 3 && bytes[0] == 0xB0 && bytes[1] == 0x3C) {
            std::lock_guard hold(lock);
            steps.push_back(Clock::now());
            turned += bytes[2] < 0x40 ? bytes[2] : 0;
        }
    };
    host.start();
    for (auto _ : state) {
        set(host, id, "jog.mode", "shuttle");
        set(host, id, "shuttle", "1");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        set(host, id, "jog.mode", "jog");
    }
    host.stop();
    std::vector<double> offMs;
    for (size_t i = 1; i < steps.size(); ++i)
        offMs.push_back(std::fabs(std::chrono::duration<double, std::milli>(steps[i] - steps[i - 1]).count() - 50.0));
    state.counters["messages"] = static_cast<double>(steps.size());
    state.counters["steps"] = turned;
    state.counters["off_p50_ms"] = percentile(offMs, 0.50);
    state.counters["off_p99_ms"] = percentile(offMs, 0.99);
    state.counters["off_max_ms"] = percentile(offMs, 1.0);
    state.counters["pass_ms"] = DeviceHost::kPassMs;
}
BENCHMARK(BM_DawShuttleStepSpacing)->Iterations(1)->UseRealTime();

} // namespace
} // namespace orvane
