// The mixer surface's console link: building the X32 address map, handling
// the console's OSC, a full X32 sync against a console on 127.0.0.1 that
// answers at once, one poll of 400 datagrams, and an API fader change to the
// console's datagram.
#include "bench/Percentile.h"
#include "midi/Osc.h"
#include "midi/Udp.h"
#include "mixer/YLume.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <poll.h>
#include <thread>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using bench::percentile;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void set(YLume& mixer, const std::string& key, const std::string& value) {
    std::string error;
    if (!mixer.set(key, value, error)) std::abort();
}

// A console that answers "/info" and every query at once.
struct EchoConsole {
    Udp udp;
    EchoConsole() {
        if (!udp.open(0, false, false)) std::abort();
    }
    void serve() {
        uint8_t buffer[4096];
        uint32_t ip = 0;
        uint16_t port = 0;
        int32_t got;
        std::vector<osc::Message> messages;
        while ((got = udp.receive(buffer, sizeof buffer, ip, port)) >= 0) {
            messages.clear();
            if (!osc::decode(buffer, static_cast<size_t>(got), messages, 0)) continue;
            for (const auto& m : messages) {
                if (!m.args.empty() || m.address == "/xremote") continue;
                const auto reply = m.address == "/info"
                                       ? osc::encode("/info", {osc::textArg("V2.07"), osc::textArg("osc-server"),
                                                               osc::textArg("X32"), osc::textArg("4.06")})
                                       : osc::encode(m.address, {osc::floatArg(0.5f)});
                udp.sendTo(ip, port, reply.data(), reply.size());
            }
        }
    }
    // Waits for one datagram; false after a second.
    bool await() {
        pollfd p{static_cast<int>(udp.sock), POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        uint8_t buffer[4096];
        uint32_t ip = 0;
        uint16_t port = 0;
        return udp.receive(buffer, sizeof buffer, ip, port) > 0;
    }
};

void aim(YLume& mixer, const EchoConsole& console) {
    set(mixer, "target.profile", "x32");
    set(mixer, "target.port", std::to_string(console.udp.port));
    set(mixer, "target.host", "127.0.0.1");
}

void BM_X32AddressMap(benchmark::State& state) {
    EchoConsole console;
    YLume mixer;
    aim(mixer, console);
    std::vector<double> millis, cpuMillis;
    for (auto _ : state) {
        const double cpu0 = threadCpuMs();
        const auto start = Clock::now();
        mixer.restartTarget(); // the detail parameters, the map and the total set
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpuMillis.push_back(threadCpuMs() - cpu0);
        console.serve();
    }
    state.counters["keys"] = static_cast<double>(mixer.wanted.size());
    state.counters["p50_ms"] = percentile(millis, 0.50);
    state.counters["max_ms"] = percentile(millis, 1.0);
    // What the figure is about: CPU, which load on the machine does not stretch.
    state.counters["cpu_p50_ms"] = percentile(cpuMillis, 0.50);
    state.counters["cpu_max_ms"] = percentile(cpuMillis, 1.0);
}
BENCHMARK(BM_X32AddressMap)->Iterations(50)->UseRealTime();

// The same after another console's profile: nothing of the last map serves.
void BM_X32AddressMapAfterXAir(benchmark::State& state) {
    EchoConsole console;
    YLume mixer;
    aim(mixer, console);
    std::vector<double> cpuMillis;
    for (auto _ : state) {
        set(mixer, "target.profile", "xair");
        console.serve();
        const double cpu0 = threadCpuMs();
        set(mixer, "target.profile", "x32");
        cpuMillis.push_back(threadCpuMs() - cpu0);
        console.serve();
    }
    state.counters["keys"] = static_cast<double>(mixer.wanted.size());
    state.counters["cpu_p50_ms"] = percentile(cpuMillis, 0.50);
    state.counters["cpu_max_ms"] = percentile(cpuMillis, 1.0);
}
BENCHMARK(BM_X32AddressMapAfterXAir)->Iterations(50)->UseRealTime();

void BM_IncomingOsc(benchmark::State& state) {
    EchoConsole console;
    YLume mixer;
    aim(mixer, console);
    mixer.status = "connected"; // values from the desk record touches
    std::vector<std::vector<uint8_t>> datagrams;
    for (int ch = 1; ch <= 32; ++ch) {
        char base[16];
        std::snprintf(base, sizeof base, "/ch/%02d", ch);
        datagrams.push_back(osc::encode(std::string(base) + "/mix/fader", {osc::floatArg(0.01f * ch)}));
        datagrams.push_back(osc::encode(std::string(base) + "/mix/on", {osc::intArg(ch % 2)}));
        datagrams.push_back(osc::encode(std::string(base) + "/mix/03/level", {osc::floatArg(0.5f)}));
        datagrams.push_back(osc::encode(std::string(base) + "/eq/2/g", {osc::floatArg(0.4f)}));
        datagrams.push_back(osc::encode(std::string(base) + "/gate/range", {osc::floatArg(0.3f)}));
    }
    size_t n = 0;
    for (auto _ : state) {
        const auto& d = datagrams[n++ % datagrams.size()];
        mixer.fromConsole(d.data(), d.size(), 1000);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_IncomingOsc);

void BM_FullX32Sync(benchmark::State& state) {
    EchoConsole console;
    for (auto _ : state) {
        YLume mixer;
        aim(mixer, console);
        const auto start = Clock::now();
        while (mixer.status != "connected" || mixer.synced.size() < mixer.wanted.size()) {
            console.serve();
            const uint64_t now = steadyMs();
            mixer.poll(now);
            mixer.tick(now);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (Clock::now() - start > std::chrono::seconds(30)) std::abort();
        }
        state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["keys"] = static_cast<double>(mixer.synced.size());
        state.counters["sent"] = static_cast<double>(mixer.sentCount);
    }
}
BENCHMARK(BM_FullX32Sync)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PollOf400Datagrams(benchmark::State& state) {
    EchoConsole console;
    YLume mixer;
    aim(mixer, console);
    console.serve();
    std::vector<std::vector<uint8_t>> datagrams;
    for (int n = 0; n < 400; ++n) {
        char address[32];
        std::snprintf(address, sizeof address, "/ch/%02d/mix/%02d/level", n % 32 + 1, n % 16 + 1);
        datagrams.push_back(osc::encode(address, {osc::floatArg(0.001f * n)}));
    }
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& d : datagrams) console.udp.sendTo(0x7F000001, mixer.udp.port, d.data(), d.size());
        state.ResumeTiming();
        const uint64_t before = mixer.receivedCount;
        const auto start = Clock::now();
        mixer.poll(steadyMs());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (mixer.receivedCount - before != 400) state.SkipWithError("not every datagram was read");
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p95_us"] = percentile(micros, 0.95);
}
BENCHMARK(BM_PollOf400Datagrams)->Iterations(200)->UseRealTime();

void BM_ApiFaderToDatagram(benchmark::State& state) {
    EchoConsole console;
    YLume mixer;
    aim(mixer, console);
    while (console.await()) {
    }
    const std::string values[] = {"0.25", "0.75"};
    std::vector<double> micros;
    size_t n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        set(mixer, "ch:12.fader", values[n++ & 1]);
        if (!console.await()) state.SkipWithError("no datagram");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p95_us"] = percentile(micros, 0.95);
}
BENCHMARK(BM_ApiFaderToDatagram)->Iterations(5000)->UseRealTime();

} // namespace
} // namespace orvane
