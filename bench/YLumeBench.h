#pragma once
// What the mixer surface's benchmarks set up alike: settings that must take,
// named channels, a console on 127.0.0.1 that answers at once with a mixer
// aimed at it, and the spreads they report.
#include "bench/Percentile.h"
#include "midi/Osc.h"
#include "midi/Udp.h"
#include "mixer/YLume.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>
#include <vector>

namespace orvane::bench {

inline void set(YLume& mixer, const std::string& key, const std::string& value) {
    std::string error;
    if (!mixer.set(key, value, error)) std::abort();
}

// Channels 1 to `count` named `prefix` and their number.
inline void nameChannels(YLume& mixer, int count, const std::string& prefix) {
    for (int i = 1; i <= count; ++i) set(mixer, "ch:" + std::to_string(i) + ".name", prefix + std::to_string(i));
}

inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The median and 95th percentile of a run's microsecond samples.
inline void microCounters(benchmark::State& state, const std::vector<double>& micros) {
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p95_us"] = percentile(micros, 0.95);
}

// The median and largest of a run's CPU milliseconds: what load on the
// machine does not stretch.
inline void cpuCounters(benchmark::State& state, const std::vector<double>& cpuMillis) {
    state.counters["cpu_p50_ms"] = percentile(cpuMillis, 0.50);
    state.counters["cpu_max_ms"] = percentile(cpuMillis, 1.0);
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

// The mixer on the X32 profile, aimed at the console.
inline void aim(YLume& mixer, const EchoConsole& console) {
    set(mixer, "target.profile", "x32");
    set(mixer, "target.port", std::to_string(console.udp.port));
    set(mixer, "target.host", "127.0.0.1");
}

// A console and a mixer aimed at it.
struct LinkedMixer {
    EchoConsole console;
    YLume mixer;
    LinkedMixer() { aim(mixer, console); }
};

} // namespace orvane::bench
