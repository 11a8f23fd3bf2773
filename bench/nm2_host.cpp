// The Network MIDI 2.0 host inside a started engine, against devices that
// are sessions on plain loopback sockets driven by the benchmark's thread:
// latency from one device through a route to another, a long run of
// traffic both ways, the cost of the engine's send, and what idle
// sessions cost the worker.
#include "tests/engine/engine_support.h"
#include "transports/M2Transport.h"

#include "bench/Percentile.h"
#include "midi/Udp.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

using nm2::NetMidi2;
using nm2::Session;
using test::freePair;
using test::quietConfig;

constexpr uint32_t kLoopback = 0x7F000001;

uint64_t nowUs() { return steadyUs(); }

// One device: a client session on a socket of its own.
struct Device {
    Udp udp;
    uint16_t target = 0;
    std::unique_ptr<Session> session;
    uint64_t received = 0;
    uint64_t lastAt = 0;  // µs of the latest MIDI received
    size_t lastBytes = 0; // of the latest datagram sent

    Device(const std::string& name, uint16_t hostPort) : target(hostPort) {
        udp.open(0, false, false, kLoopback);
        Session::Config config;
        config.name = name;
        config.productId = "ZJ-BENCH" + name;
        session = std::make_unique<Session>(
            true, config,
            [this](const std::vector<uint8_t>& d) {
                lastBytes = d.size();
                udp.sendTo(kLoopback, target, d.data(), d.size());
            },
            [this](const uint8_t*, size_t) {
                ++received;
                lastAt = nowUs();
            });
    }
    void step() {
        uint8_t buffer[2048];
        uint32_t ip = 0;
        uint16_t port = 0;
        int32_t n;
        const uint64_t now = steadyMs();
        while ((n = udp.receive(buffer, sizeof buffer, ip, port)) > 0)
            session->receivePacket(buffer, static_cast<size_t>(n), now);
        session->tick(now);
    }
    void send(const uint8_t* bytes, size_t length) {
        session->sendMidi(bytes, length);
        session->flush(steadyMs());
    }
};

// An engine with its Network MIDI 2.0 transport, and devices invited into it.
struct Stage {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<M2Transport> transport;
    std::vector<std::unique_ptr<Device>> devices;
    bool ok = false;

    explicit Stage(size_t count) {
        engine = std::make_unique<Engine>(quietConfig("Stage"));
        std::string error;
        if (!engine->start(error)) return;
        NetMidi2::Config config;
        config.name = "Stage";
        config.port = freePair();
        config.bind = "127.0.0.1";
        config.advertise = config.browse = false;
        config.maxSessions = 64;
        transport = std::make_unique<M2Transport>(*engine, config);
        if (!transport->host().start(error)) return;
        for (size_t i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<Device>("Dev" + std::to_string(i), transport->host().port()));
            devices.back()->session->start(steadyMs());
        }
        ok = until([&] {
            for (const auto& d : devices)
                if (d->session->state != Session::established) return false;
            return true;
        });
    }
    ~Stage() {
        transport.reset();
        engine.reset();
    }
    template <typename Done> bool until(Done&& done, int seconds = 10) {
        const uint64_t end = nowUs() + static_cast<uint64_t>(seconds) * 1'000'000;
        while (nowUs() < end) {
            for (auto& d : devices) d->step();
            if (done()) return true;
        }
        return false;
    }
    bool route(size_t from, size_t to) {
        Route r;
        r.from = "m2:Dev" + std::to_string(from);
        r.to = "m2:Dev" + std::to_string(to);
        std::string error;
        return engine->addRoute(r, error) &&
               test::waitFor([&] { return transport->host().send(r.to, reinterpret_cast<const uint8_t*>("\xF8"), 1); });
    }
};

// The floor of the same two hops: a datagram of the same size from a
// sender to a relay thread that waits for it and passes it on to a receiver
// polled without a pause, one message a packet.
struct BareRelay {
    Udp from, relay, to;
    std::thread thread;
    std::atomic<bool> stopping{false};

    BareRelay() {
        from.open(0, false, false, kLoopback);
        relay.open(0, false, false, kLoopback);
        to.open(0, false, false, kLoopback);
        thread = std::thread([this] {
            uint8_t buffer[2048];
            uint32_t ip = 0;
            uint16_t port = 0;
            pollfd p{static_cast<int>(relay.sock), POLLIN, 0};
            while (!stopping.load()) {
                if (::poll(&p, 1, 100) <= 0) continue;
                int32_t n;
                while ((n = relay.receive(buffer, sizeof buffer, ip, port)) > 0)
                    relay.sendTo(kLoopback, to.port, buffer, static_cast<size_t>(n));
            }
        });
    }
    ~BareRelay() {
        stopping = true;
        thread.join();
    }
    // µs from the send to the receiver's read; -1 when nothing came within 2 s.
    double once(const uint8_t* bytes, size_t length) {
        uint8_t buffer[2048];
        uint32_t ip = 0;
        uint16_t port = 0;
        const uint64_t sent = nowUs();
        from.sendTo(kLoopback, relay.port, bytes, length);
        while (to.receive(buffer, sizeof buffer, ip, port) < 0)
            if (nowUs() > sent + 2'000'000) return -1;
        return static_cast<double>(nowUs() - sent);
    }
};

// Device → route → device at 1,000 notes a second; both devices are polled
// without a pause, so the figure is the two loopback hops plus the engine.
// Blocks of the bare relay's floor at the same rate alternate with it, so
// that both see the same load.
void DeviceRouteDevice(benchmark::State& state) {
    Stage stage(2);
    if (!stage.ok || !stage.route(0, 1)) {
        state.SkipWithError("the devices did not come up");
        return;
    }
    Device& left = *stage.devices[0];
    Device& right = *stage.devices[1];
    BareRelay bare;
    std::vector<double> us, floorUs;
    uint64_t lost = 0;
    size_t noteBytes = 1;
    for (auto _ : state) {
        for (int block = 0; block < 30; ++block) {
            for (int i = 0; i < 100; ++i) {
                const uint8_t note[] = {0x90, static_cast<uint8_t>(i % 128), 100};
                const uint64_t before = right.received;
                const uint64_t sent = nowUs();
                left.send(note, sizeof note);
                noteBytes = left.lastBytes;
                stage.until([&] { return right.received > before; }, 2);
                if (right.received > before)
                    us.push_back(static_cast<double>(right.lastAt - sent));
                else
                    ++lost;
                // 1,000 a second
                while (nowUs() < sent + 1000) stage.until([] { return true; });
            }
            // The same number at the same rate, datagrams the size of the device's.
            std::vector<uint8_t> datagram(noteBytes, 0);
            for (int i = 0; i < 100; ++i) {
                const uint64_t sent = nowUs();
                const double took = bare.once(datagram.data(), datagram.size());
                if (took >= 0) floorUs.push_back(took);
                while (nowUs() < sent + 1000) stage.until([] { return true; });
            }
        }
    }
    const double p50 = bench::percentile(us, 0.5), p99 = bench::percentile(us, 0.99);
    const double floor50 = bench::percentile(floorUs, 0.5), floor99 = bench::percentile(floorUs, 0.99);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["bare_p50_us"] = floor50;
    state.counters["bare_p99_us"] = floor99;
    state.counters["p50_ratio"] = floor50 > 0 ? p50 / floor50 : 0;
    state.counters["p99_ratio"] = floor99 > 0 ? p99 / floor99 : 0;
    state.counters["bytes"] = static_cast<double>(noteBytes);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(DeviceRouteDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

// Plain loopback UDP, the same two hops without the engine, for comparison.
void LoopbackTwoHops(benchmark::State& state) {
    Udp a, b;
    a.open(0, false, false, kLoopback);
    b.open(0, false, false, kLoopback);
    uint8_t buffer[64];
    uint32_t ip;
    uint16_t port;
    std::vector<double> us;
    for (auto _ : state) {
        const uint64_t sent = nowUs();
        a.sendTo(kLoopback, b.port, buffer, 20);
        while (b.receive(buffer, sizeof buffer, ip, port) < 0) {
        }
        b.sendTo(kLoopback, a.port, buffer, 20);
        while (a.receive(buffer, sizeof buffer, ip, port) < 0) {
        }
        us.push_back(static_cast<double>(nowUs() - sent));
    }
    state.counters["p50_us"] = bench::percentile(us, 0.5);
    state.counters["p99_us"] = bench::percentile(us, 0.99);
}
BENCHMARK(LoopbackTwoHops)->Iterations(3000);

// 20,000 messages a second each way for 10 s, through two routes.
void TwentyThousandBothWays(benchmark::State& state) {
    Stage stage(2);
    if (!stage.ok || !stage.route(0, 1) || !stage.route(1, 0)) {
        state.SkipWithError("the devices did not come up");
        return;
    }
    Device& left = *stage.devices[0];
    Device& right = *stage.devices[1];
    uint64_t sent = 0;
    for (auto _ : state) {
        const uint64_t start = nowUs();
        for (uint64_t ms = 0; ms < 10'000; ++ms) {
            for (int i = 0; i < 20; ++i) {
                const uint8_t note[] = {0x90, static_cast<uint8_t>(i), static_cast<uint8_t>(1 + ms % 127)};
                left.session->sendMidi(note, sizeof note);
                right.session->sendMidi(note, sizeof note);
            }
            sent += 20;
            left.session->flush(steadyMs());
            right.session->flush(steadyMs());
            while (nowUs() < start + (ms + 1) * 1000) {
                left.step();
                right.step();
            }
        }
        stage.until([&] { return left.received >= sent && right.received >= sent; }, 2);
    }
    state.counters["sent_each_way"] = static_cast<double>(sent);
    state.counters["lost_to_right"] = static_cast<double>(sent - std::min(sent, right.received));
    state.counters["lost_to_left"] = static_cast<double>(sent - std::min(sent, left.received));
    state.counters["gaps"] = static_cast<double>(left.session->stats.gaps + right.session->stats.gaps);
    for (const auto& row : stage.transport->host().peers())
        state.counters["host_gaps_" + row.endpoint.substr(3)] = static_cast<double>(row.stats.gaps + row.stats.lost);
}
BENCHMARK(TwentyThousandBothWays)->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine's side of sending: what the routing thread spends in send.
void HostSend(benchmark::State& state) {
    Stage stage(1);
    if (!stage.ok) {
        state.SkipWithError("the device did not come up");
        return;
    }
    NetMidi2& host = stage.transport->host();
    const uint8_t note[] = {0x90, 60, 100};
    std::vector<double> ns;
    ns.reserve(200000);
    size_t n = 0;
    for (auto _ : state) {
        const auto before = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(host.send("m2:Dev0", note, sizeof note));
        ns.push_back(static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count()));
        // Keep the device reading so that its socket does not overflow.
        if (++n % 64 == 0) stage.devices[0]->step();
    }
    state.counters["median_ns"] = bench::percentile(ns, 0.5);
    state.counters["p99_ns"] = bench::percentile(ns, 0.99);
}
BENCHMARK(HostSend)->Iterations(100000);

// CPU nanoseconds the thread of that name has used.
uint64_t threadCpuNs(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    uint64_t total = 0;
    if (!dir) return 0;
    while (dirent* entry = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string got;
        std::getline(comm, got);
        if (got != name) continue;
        std::ifstream stat(task + "/schedstat");
        uint64_t ns = 0;
        stat >> ns;
        total += ns;
    }
    closedir(dir);
    return total;
}

// Connected sessions (16, and none for comparison) with nothing to carry: the worker's pass and its
// share of one core. The devices answer pings every 10 ms.
void IdleSessions(benchmark::State& state) {
    Stage stage(static_cast<size_t>(state.range(0)));
    if (!stage.ok) {
        state.SkipWithError("the devices did not come up");
        return;
    }
    NetMidi2& host = stage.transport->host();
    for (auto _ : state) {
        const uint64_t cpu0 = threadCpuNs("nm2 worker");
        const uint64_t passes0 = host.passCount();
        const uint64_t start = nowUs();
        while (nowUs() < start + 3'000'000) {
            for (auto& d : stage.devices) d->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double cpu = static_cast<double>(threadCpuNs("nm2 worker") - cpu0);
        const double passes = static_cast<double>(host.passCount() - passes0);
        const double wall = static_cast<double>(nowUs() - start) * 1000.0;
        state.counters["pass_us"] = cpu / passes / 1000.0;
        state.counters["core_percent"] = 100.0 * cpu / wall;
        state.counters["passes_per_s"] = passes / (wall / 1e9);
    }
    // The same 2 ms wait with nothing else, on this computer: what a pass
    // costs before it does any work.
    const int queue = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event events[16];
    const timespec wait{0, 2'000'000};
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    for (int i = 0; i < 500; ++i) ::epoll_pwait2(queue, events, 16, &wait, nullptr);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    ::close(queue);
    state.counters["bare_wait_us"] =
        (static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) * 1e9 + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec)) /
        500 / 1000.0;
}
BENCHMARK(IdleSessions)->Arg(0)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
