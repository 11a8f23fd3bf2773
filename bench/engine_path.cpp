// The whole forwarding path in one run: probe A sends one-message RTP-MIDI
// packets into an engine, which routes them to probe B; then a minimal relay
// carries the same datagrams from A to B with recvfrom and sendto. Every
// figure is taken for both in the same run: messages that arrived, in order
// or not, CPU per forwarded message (the engine's threads against the
// relay's), heap allocations per forwarded message in the engine phase, and
// the latency from A's send to B's receive at 1,000 messages a second.
//
// A second floor, the batching relay, reads and sends 32 datagrams a call
// and raises its priority as the engine's network thread does. What a system
// call costs differs widely from one machine to the next, and the minimal
// relay makes two or three of them per message where the engine makes a few
// per batch, so the ratio to the minimal relay moves with the machine; the
// ratio to the batching relay compares the work of forwarding alone.
#include "bench/BenchSupport.h"
#include "tests/engine/engine_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace orvane;
using namespace orvane::test;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSsrcA = 0xA0A0A0A0, kSsrcB = 0xB0B0B0B0;
constexpr size_t kBatch = 32;       // datagrams per sendmmsg or recvmmsg
constexpr size_t kPacket = 16;      // RTP header and one pitch bend
constexpr uint32_t kIndex = 0x3FFF; // the message number rides in the bend's 14 bits

sockaddr_in local(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = kLocal;
    return a;
}

// CPU nanoseconds of this process's threads whose names begin with `prefix`.
uint64_t threadCpuNs(const char* prefix) {
    uint64_t total = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        std::ifstream schedstat(dir + "/schedstat");
        uint64_t ns = 0;
        schedstat >> ns;
        total += ns;
    }
    ::closedir(tasks);
    return total;
}

uint64_t ownCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Sends `count` packets numbered from `first` at `rate` a second, in batches
// when the rate is high, noting when each left (when `sentAt` is given).
void sendStream(const Socket& from, uint16_t to, uint64_t rate, uint64_t count, Clock::time_point* sentAt,
                uint64_t first = 0) {
    const sockaddr_in address = local(to);
    const size_t batch = rate >= 10000 ? kBatch : 1;
    const auto period = std::chrono::nanoseconds(1'000'000'000ull * batch / rate);
    uint8_t packets[kBatch][kPacket];
    iovec parts[kBatch];
    mmsghdr messages[kBatch]{};
    for (size_t k = 0; k < kBatch; ++k) {
        parts[k] = {packets[k], kPacket};
        messages[k].msg_hdr.msg_iov = &parts[k];
        messages[k].msg_hdr.msg_iovlen = 1;
        messages[k].msg_hdr.msg_name = const_cast<sockaddr_in*>(&address);
        messages[k].msg_hdr.msg_namelen = sizeof address;
    }
    auto due = Clock::now();
    for (uint64_t i = 0; i < count; i += batch) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(batch, count - i));
        for (size_t k = 0; k < n; ++k) {
            const uint64_t number = first + i + k;
            const uint32_t time = static_cast<uint32_t>(number * 10);
            uint8_t* p = packets[k];
            p[0] = 0x80; // version 2
            p[1] = 97;   // payload type
            p[2] = static_cast<uint8_t>(number >> 8);
            p[3] = static_cast<uint8_t>(number);
            for (int b = 0; b < 4; ++b) p[4 + b] = static_cast<uint8_t>(time >> (24 - 8 * b));
            for (int b = 0; b < 4; ++b) p[8 + b] = static_cast<uint8_t>(kSsrcA >> (24 - 8 * b));
            p[12] = 0x03; // three command bytes, no journal
            p[13] = 0xE0;
            p[14] = static_cast<uint8_t>(number & 0x7F);
            p[15] = static_cast<uint8_t>((number >> 7) & 0x7F);
        }
        if (sentAt != nullptr)
            for (size_t k = 0; k < n; ++k) sentAt[i + k] = Clock::now();
        for (size_t done = 0; done < n;) {
            const int sent = ::sendmmsg(from.fd, messages + done, static_cast<unsigned>(n - done), 0);
            if (sent <= 0) break;
            done += static_cast<size_t>(sent);
        }
        due += period;
        if (due > Clock::now()) std::this_thread::sleep_until(due);
    }
}

// Reads every packet that reaches `socket` until stopped: how many, how many
// out of order by their number, and when each arrived.
struct Receiver {
    Receiver(const Socket& s, Clock::time_point* arrivals, uint64_t room, uint64_t first = 0)
        : socket(s), at(arrivals), capacity(room), expected(static_cast<uint32_t>(first & kIndex)) {
        thread = std::thread([this] { run(); });
        // A thread that starts late would count its start in the first arrivals.
        while (!running) std::this_thread::yield();
    }
    ~Receiver() { stop(); }
    void stop() {
        done = true;
        if (thread.joinable()) thread.join();
    }
    void run() {
        uint8_t buffers[kBatch][256];
        iovec parts[kBatch];
        mmsghdr messages[kBatch]{};
        for (size_t k = 0; k < kBatch; ++k) {
            parts[k] = {buffers[k], sizeof buffers[k]};
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        running = true;
        while (!done) {
            pollfd p{socket.fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int n = ::recvmmsg(socket.fd, messages, kBatch, MSG_DONTWAIT, nullptr);
            const auto now = Clock::now();
            for (int k = 0; k < n; ++k) {
                const uint8_t* b = buffers[k];
                const size_t length = messages[k].msg_len;
                if (length < 16 || (b[0] & 0xC0) != 0x80) continue;
                const size_t list = (b[12] & 0x80) ? 14 : 13;
                if (length < list + 3 || b[list] != 0xE0) continue; // not ours: the journal-only guard packets
                const uint32_t index = b[list + 1] | static_cast<uint32_t>(b[list + 2]) << 7;
                if (index != (expected & kIndex)) ++outOfOrder;
                expected = index + 1;
                const uint64_t got = received.load(std::memory_order_relaxed);
                if (got < capacity && at != nullptr) at[got] = now;
                received.store(got + 1, std::memory_order_relaxed);
            }
        }
    }

    const Socket& socket;
    Clock::time_point* at;
    uint64_t capacity;
    uint32_t expected;
    std::atomic<uint64_t> received{0};
    uint64_t outOfOrder = 0;
    std::atomic<bool> running{false}, done{false};
    std::thread thread;
};

// The minimal relay: recvfrom and sendto, one datagram at a time. Batching,
// it takes and sends up to kBatch datagrams a call (recvmmsg, sendmmsg) at the
// engine network thread's raised priority (refused without the right, as there).
struct Relay {
    Relay(uint16_t to, bool batching) : target(local(to)) {
        thread = std::thread([this, batching] {
            ::pthread_setname_np(::pthread_self(), "relay");
            if (batching) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
            const uint64_t before = ownCpuNs();
            running = true;
            if (batching)
                forwardBatches();
            else
                forwardOneByOne();
            cpuNs = ownCpuNs() - before;
        });
        while (!running) std::this_thread::yield();
    }
    ~Relay() { stop(); }
    void stop() {
        done = true;
        if (thread.joinable()) thread.join();
    }
    bool wait() const {
        pollfd p{in.fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }
    void forwardOneByOne() {
        uint8_t buffer[2048];
        while (!done) {
            if (!wait()) continue;
            for (;;) {
                const ssize_t n = ::recvfrom(in.fd, buffer, sizeof buffer, MSG_DONTWAIT, nullptr, nullptr);
                if (n < 0) break;
                ::sendto(in.fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&target),
                         sizeof target);
            }
        }
    }
    void forwardBatches() {
        uint8_t buffers[kBatch][2048];
        iovec parts[kBatch];
        mmsghdr received[kBatch]{}, sent[kBatch]{};
        for (size_t k = 0; k < kBatch; ++k) {
            parts[k] = {buffers[k], sizeof buffers[k]};
            received[k].msg_hdr.msg_iov = &parts[k];
            received[k].msg_hdr.msg_iovlen = 1;
            sent[k].msg_hdr.msg_iov = &parts[k];
            sent[k].msg_hdr.msg_iovlen = 1;
            sent[k].msg_hdr.msg_name = &target;
            sent[k].msg_hdr.msg_namelen = sizeof target;
        }
        while (!done) {
            if (!wait()) continue;
            for (;;) {
                for (size_t k = 0; k < kBatch; ++k) parts[k].iov_len = sizeof buffers[k];
                const int n = ::recvmmsg(in.fd, received, kBatch, MSG_DONTWAIT, nullptr);
                if (n <= 0) break;
                for (int k = 0; k < n; ++k) parts[k].iov_len = received[k].msg_len;
                for (int forwarded = 0; forwarded < n;) {
                    const int count = ::sendmmsg(in.fd, sent + forwarded, static_cast<unsigned>(n - forwarded), 0);
                    if (count <= 0) break;
                    forwarded += count;
                }
                if (n < static_cast<int>(kBatch)) break; // the queue is empty
            }
        }
    }
    Socket in;
    sockaddr_in target;
    std::atomic<bool> running{false}, done{false};
    uint64_t cpuNs = 0;
    std::thread thread;
};

// An engine with probes A and B connected by invitation, and a route from A
// to B in real time. A's packets reach the engine's data port; B hears the
// engine's and answers with receiver feedback, as a peer does.
struct Path {
    Path() : engine(config()) {
        std::string error;
        if (!engine.start(error)) return;
        ok = join(a, kSsrcA, "A") && join(b, kSsrcB, "B");
        Route route;
        route.from = peerEp(1);
        route.to = peerEp(2);
        route.lane = "realtime";
        ok = ok && engine.addRoute(route, error);
        logs = std::thread([this] {
            std::vector<LogEntry> taken;
            uint64_t dropped = 0;
            while (!done) { // as the engine front does, every 50 ms
                engine.takeLog(taken, dropped);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~Path() {
        done = true;
        if (logs.joinable()) logs.join();
        engine.stop();
    }
    static EngineConfig config() { return quietConfig("Path"); }
    bool join(FakePeer& peer, uint32_t ssrc, const char* name) {
        peer.ssrc = ssrc;
        const uint16_t port = engine.controlPort();
        for (Socket* s : {&peer.control, &peer.data}) {
            s->sendTo(s == &peer.control ? port : port + 1, applePacket(apple::Cmd::IN, ssrc, ssrc, name));
            if (s->receiveIf([](const std::vector<uint8_t>& d) { return d.size() > 4 && d[2] == 'O'; }).empty())
                return false;
        }
        return waitFor([&] {
            for (const auto& row : engine.peers())
                if (row.ssrc == ssrc && row.state == "connected") return true;
            return false;
        });
    }
    // Receiver feedback from B for everything so far.
    void feedback() {
        uint8_t rs[12] = {0xFF, 0xFF, 'R', 'S'};
        for (int i = 0; i < 4; ++i) rs[4 + i] = static_cast<uint8_t>(kSsrcB >> (24 - 8 * i));
        rs[8] = rs[9] = 0xFF; // the engine takes it as "the newest it sent"
        const sockaddr_in to = local(engine.controlPort());
        ::sendto(b.control.fd, rs, sizeof rs, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    Engine engine;
    FakePeer a{freePair()};
    FakePeer b{freePair()};
    bool ok = false;
    std::atomic<bool> done{false};
    std::thread logs;
};

struct Outcome {
    uint64_t received = 0, outOfOrder = 0;
    uint64_t cpuNs = 0;
    uint64_t allocations = 0, counted = 0; // heap allocations over `counted` forwarded messages
    double allocationsPerMessage() const {
        return counted == 0 ? 0 : static_cast<double>(allocations) / static_cast<double>(counted);
    }
    void add(const Outcome& o) {
        received += o.received;
        outOfOrder += o.outOfOrder;
        cpuNs += o.cpuNs;
        allocations += o.allocations;
        counted += o.counted;
    }
};

// Runs `count` messages numbered from `first` at `rate` through the engine;
// feedback from B every 20 ms.
Outcome throughEngine(Path& path, uint64_t rate, uint64_t count, Clock::time_point* sentAt,
                      Clock::time_point* arrivedAt, uint64_t first = 0) {
    Receiver b(path.b.data, arrivedAt, count, first);
    std::atomic<bool> sending{true};
    std::thread feedback([&] {
        while (sending) {
            path.feedback();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const uint64_t cpuBefore = threadCpuNs("orvane-");
    // Allocations are counted from the second second on, when every buffer has its size.
    uint64_t allocationsFrom = 0, receivedFrom = 0;
    std::thread counter([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        receivedFrom = b.received;
        allocationsFrom = bench::allocations;
    });
    sendStream(path.a.data, static_cast<uint16_t>(path.engine.controlPort() + 1), rate, count, sentAt, first);
    const uint64_t allocationsTo = bench::allocations, receivedTo = b.received;
    counter.join();
    waitFor([&] { return b.received >= count; }, std::chrono::milliseconds(2000));
    sending = false;
    feedback.join();
    b.stop();
    Outcome out;
    out.cpuNs = threadCpuNs("orvane-") - cpuBefore;
    out.received = b.received;
    out.outOfOrder = b.outOfOrder;
    if (receivedTo > receivedFrom) {
        out.allocations = allocationsTo - allocationsFrom;
        out.counted = receivedTo - receivedFrom;
    }
    return out;
}

Outcome throughRelay(const Path& path, uint64_t rate, uint64_t count, Clock::time_point* sentAt,
                     Clock::time_point* arrivedAt, uint64_t first = 0, bool batching = false) {
    Socket out;
    Relay relay(out.port, batching);
    Receiver b(out, arrivedAt, count, first);
    sendStream(path.a.data, relay.in.port, rate, count, sentAt, first);
    waitFor([&] { return b.received >= count; }, std::chrono::milliseconds(2000));
    relay.stop();
    b.stop();
    Outcome o;
    o.cpuNs = relay.cpuNs;
    o.received = b.received;
    o.outOfOrder = b.outOfOrder;
    return o;
}

// One-message packets at a rate for 10 s (the arguments), through the engine
// and through the relay in turns of 2 s each, so that a change in the
// machine's load weighs on both alike: at 100,000 a second, where the relay
// loses nothing and CPU per message compares work rather than overload, and
// at 200,000, past what either carries on a loaded machine.
void BM_wholePathFlood(benchmark::State& state) {
    const uint64_t rate = static_cast<uint64_t>(state.range(0)), count = rate * static_cast<uint64_t>(state.range(1));
    Path path;
    if (!path.ok) {
        state.SkipWithError("the probes did not connect");
        return;
    }
    constexpr uint64_t kTurns = 5;
    Outcome engine, relay, batching;
    for (auto _ : state) {
        const uint64_t each = count / kTurns;
        for (uint64_t turn = 0; turn < kTurns; ++turn) {
            // The numbers run on from turn to turn, as one stream does.
            engine.add(throughEngine(path, rate, each, nullptr, nullptr, turn * each));
            relay.add(throughRelay(path, rate, each, nullptr, nullptr, turn * each));
            batching.add(throughRelay(path, rate, each, nullptr, nullptr, turn * each, true));
        }
    }
    const auto rows = path.engine.peers();
    const uint64_t lostAtInput = rows.empty() ? 0 : rows[0].lost;
    const double engineNs =
        static_cast<double>(engine.cpuNs) / static_cast<double>(std::max<uint64_t>(engine.received, 1));
    const double relayNs =
        static_cast<double>(relay.cpuNs) / static_cast<double>(std::max<uint64_t>(relay.received, 1));
    const double batchingNs =
        static_cast<double>(batching.cpuNs) / static_cast<double>(std::max<uint64_t>(batching.received, 1));
    state.counters["sent"] = static_cast<double>(count);
    state.counters["engine_received"] = static_cast<double>(engine.received);
    state.counters["engine_out_of_order"] = static_cast<double>(engine.outOfOrder);
    state.counters["engine_lost_at_input"] = static_cast<double>(lostAtInput);
    state.counters["relay_received"] = static_cast<double>(relay.received);
    state.counters["engine_cpu_ns_per_msg"] = engineNs;
    state.counters["relay_cpu_ns_per_msg"] = relayNs;
    state.counters["cpu_ratio"] = relayNs > 0 ? engineNs / relayNs : 0;
    state.counters["batching_relay_received"] = static_cast<double>(batching.received);
    state.counters["batching_relay_cpu_ns_per_msg"] = batchingNs;
    state.counters["cpu_ratio_to_batching"] = batchingNs > 0 ? engineNs / batchingNs : 0;
    state.counters["allocs_per_msg"] = engine.allocationsPerMessage();
    std::printf("whole path at %llu/s for %llu messages: engine %llu received (%llu out of order, %llu lost at its "
                "input), relay %llu, batching relay %llu; CPU per message engine %.0f ns, relay %.0f ns (ratio %.2f), "
                "batching relay %.0f ns (ratio %.2f); heap allocations per message %.4f\n",
                static_cast<unsigned long long>(rate), static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(engine.received), static_cast<unsigned long long>(engine.outOfOrder),
                static_cast<unsigned long long>(lostAtInput), static_cast<unsigned long long>(relay.received),
                static_cast<unsigned long long>(batching.received), engineNs, relayNs,
                relayNs > 0 ? engineNs / relayNs : 0, batchingNs, batchingNs > 0 ? engineNs / batchingNs : 0,
                engine.allocationsPerMessage());
}
BENCHMARK(BM_wholePathFlood)
    ->Args({100000, 10})
    ->Args({200000, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps every core busy at the default priority while it lives, as a
// program beside the engine that takes all it gets.
struct BusyCores {
    BusyCores() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads.emplace_back([this] {
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        done = true;
        for (auto& t : threads) t.join();
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
};

// 1,000 messages a second for 5 s each way, in turns of half a second so that
// a change in the machine's load weighs on all alike: the latency from A's
// send to B's receive through the engine and through both relays; with the
// argument 1, while every core is kept busy (where the network thread's
// raised priority shows).
void BM_wholePathLatency(benchmark::State& state) {
    constexpr uint64_t kRate = 1000, kCount = 5000, kTurns = 10, kEach = kCount / kTurns;
    Path path;
    if (!path.ok) {
        state.SkipWithError("the probes did not connect");
        return;
    }
    std::optional<BusyCores> busy;
    if (state.range(0) == 1) busy.emplace();
    std::vector<Clock::time_point> sent(kEach), arrived(kEach);
    std::vector<double> engineUs, relayUs, batchingUs;
    auto keep = [&](const Outcome& o, std::vector<double>& us) {
        for (uint64_t i = 0; i < std::min(o.received, kEach); ++i)
            us.push_back(std::chrono::duration<double, std::micro>(arrived[i] - sent[i]).count());
    };
    uint64_t engineReceived = 0, relayReceived = 0;
    for (auto _ : state)
        for (uint64_t turn = 0; turn < kTurns; ++turn) {
            const Outcome e = throughEngine(path, kRate, kEach, sent.data(), arrived.data(), turn * kEach);
            keep(e, engineUs);
            engineReceived += e.received;
            const Outcome r = throughRelay(path, kRate, kEach, sent.data(), arrived.data(), turn * kEach);
            keep(r, relayUs);
            relayReceived += r.received;
            keep(throughRelay(path, kRate, kEach, sent.data(), arrived.data(), turn * kEach, true), batchingUs);
        }
    auto percentiles = [](std::vector<double>& us) {
        std::sort(us.begin(), us.end());
        return std::pair{us.empty() ? 0 : us[us.size() / 2], us.empty() ? 0 : us[us.size() * 99 / 100]};
    };
    const auto engine = percentiles(engineUs), relay = percentiles(relayUs), batching = percentiles(batchingUs);
    state.counters["engine_received"] = static_cast<double>(engineReceived);
    state.counters["relay_received"] = static_cast<double>(relayReceived);
    state.counters["engine_p50_us"] = engine.first;
    state.counters["engine_p99_us"] = engine.second;
    state.counters["relay_p50_us"] = relay.first;
    state.counters["relay_p99_us"] = relay.second;
    state.counters["batching_relay_p50_us"] = batching.first;
    state.counters["batching_relay_p99_us"] = batching.second;
    busy.reset();
    std::printf("latency at 1000/s%s: engine p50 %.1f us, p99 %.1f us; relay p50 %.1f us, p99 %.1f us; batching relay "
                "p50 %.1f us, p99 %.1f us\n",
                state.range(0) == 1 ? " with every core busy" : "", engine.first, engine.second, relay.first,
                relay.second, batching.first, batching.second);
}
BENCHMARK(BM_wholePathLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
