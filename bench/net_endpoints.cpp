// The network endpoints' receive thread: four OSC endpoints on 127.0.0.1
// fed by one sender; every datagram must come out of the receive callback.
#include "engine/NetEndpoints.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kEndpoints = 4;

struct Rig {
    std::atomic<uint64_t> delivered{0};
    orvane::NetEndpoints net{[this](const std::string&, const uint8_t*, size_t) { delivered.fetch_add(1); },
                             "127.0.0.1"};
    std::vector<sockaddr_in> targets;
    int sender = -1;
    bool ok = true;

    Rig() {
        for (int k = 0; k < kEndpoints; ++k) {
            orvane::OscConfig c;
            c.id = "bench" + std::to_string(k);
            c.listenPort = static_cast<uint16_t>(41200 + k);
            std::string error;
            ok = ok && net.setOsc(c, error);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(c.listenPort);
            targets.push_back(to);
        }
        sender = socket(AF_INET, SOCK_DGRAM, 0);
        const int big = 4 << 20;
        setsockopt(sender, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big);
        net.start();
    }
    ~Rig() {
        net.stop();
        close(sender);
    }

    // Sends `count` datagrams spread over the endpoints at `rate` a second
    // (0: as fast as possible); returns how many left the socket.
    uint64_t blast(uint64_t count, uint64_t rate, const std::vector<uint8_t>& wire) {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        uint64_t sent = 0;
        for (uint64_t k = 0; k < count; ++k) {
            if (rate != 0) {
                const auto due = start + std::chrono::nanoseconds(k * 1000000000ull / rate);
                while (clock::now() < due) {
                }
            }
            const auto& to = targets[k % kEndpoints];
            if (sendto(sender, wire.data(), wire.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                ++sent;
        }
        return sent;
    }
};

void receive(benchmark::State& state, uint64_t rate) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("could not open the OSC endpoints (ports 41200-41203)");
        return;
    }
    orvane::osc::Arg a;
    a.type = 'i';
    a.i = 64;
    const auto wire = orvane::osc::encode("/midi/note/1/60", {a});
    const uint64_t perIteration = static_cast<uint64_t>(state.range(0));
    uint64_t sent = 0;
    for (auto _ : state) {
        const uint64_t before = rig.delivered.load();
        const uint64_t now = rig.blast(perIteration, rate, wire);
        sent += now;
        // Wait until the thread has handed on everything, or stops moving.
        uint64_t last = 0;
        auto quiet = std::chrono::steady_clock::now();
        while (rig.delivered.load() - before < now) {
            const uint64_t got = rig.delivered.load();
            if (got != last) {
                last = got;
                quiet = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quiet > std::chrono::milliseconds(200)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(rig.delivered.load()));
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["drops"] = static_cast<double>(sent - rig.delivered.load());
}

// Paced at 50,000 and 100,000 datagrams a second: items/s is the rate
// reached and "drops" must stay 0.
void BM_ReceivePaced50k(benchmark::State& state) { receive(state, 50000); }
BENCHMARK(BM_ReceivePaced50k)->Arg(50000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReceivePaced100k(benchmark::State& state) { receive(state, 100000); }
BENCHMARK(BM_ReceivePaced100k)->Arg(100000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Unpaced: what one receive thread drains when the sender does not wait.
void BM_ReceiveBurst(benchmark::State& state) { receive(state, 0); }
BENCHMARK(BM_ReceiveBurst)->Arg(20000)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
