// The sound service's costs: the input hook with 8 PCM sends and the output
// hook with 8 receivers per 240-frame block (with the allocations they
// make), the time from queueing a packet to its system call on the pump
// thread, the system calls that the audio thread makes, and 8 Opus streams
// at 192 kbit/s for 60 s in real time with the queue's drops counted.
#include "bench/BenchSupport.h"
#include "midi/Udp.h"
#include "service/sound/SoundService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 240;
constexpr int kChannels = 2;
constexpr int kStreams = 8;
constexpr auto kPeriod = std::chrono::microseconds(5000);

PeerInfo wiredOrvane(int32_t id) {
    PeerInfo peer;
    peer.id = id;
    peer.name = "Peer " + std::to_string(id);
    peer.address = "192.0.2.1"; // never sent to: the fake engine below sends to 127.0.0.1
    peer.port = 5004;
    peer.orvane = true;
    peer.state = "connected";
    peer.orvaneInfo = R"({"net":"wired"})";
    return peer;
}

// The engine's part: each packet goes out through a real UDP socket to a
// socket of ours on 127.0.0.1, so the pump pays the system call it pays in
// the engine. Optionally notes when each send began.
class LoopbackPeers : public SoundPeers {
public:
    LoopbackPeers() {
        out_.open(0, false, false);
        in_.open(0, false, false);
        int size = 8 << 20;
        setsockopt(static_cast<int>(in_.sock), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        for (int i = 1; i <= kStreams; ++i) list.push_back(wiredOrvane(i));
    }
    std::vector<PeerInfo> peers() override { return list; }
    bool isBridgePort(uint16_t) override { return false; }
    bool sendAudio(int32_t, const std::vector<uint8_t>& packet) override {
        if (onSend) onSend(packet);
        ++sent;
        return out_.sendTo(INADDR_LOOPBACK, in_.port, packet.data(), packet.size());
    }
    // Empties the receiving socket so that it never fills.
    void drain() {
        uint8_t buffer[2048];
        uint32_t ip;
        uint16_t port;
        while (in_.receive(buffer, sizeof buffer, ip, port) >= 0) {
        }
    }

    std::vector<PeerInfo> list;
    std::function<void(const std::vector<uint8_t>&)> onSend;
    std::atomic<uint64_t> sent{0};

private:
    Udp out_, in_;
};

// A send to each of the 8 peers in the given codec.
void addSends(SoundService& sound, const char* codec) {
    std::atomic<bool> dirty{false};
    juce::String error;
    sound.set(juce::JSON::parse(std::string(R"({"codec":")") + codec + R"(","kbps":192})"), error, dirty);
    for (int i = 1; i <= kStreams; ++i)
        sound.set(juce::JSON::parse(R"({"send":{"peer":)" + std::to_string(i) + R"(,"on":true}})"), error, dirty);
}

std::vector<float> toneBlock(int block) {
    std::vector<float> samples(kBlock * kChannels);
    for (int f = 0; f < kBlock; ++f)
        for (int c = 0; c < kChannels; ++c)
            samples[static_cast<size_t>(f * kChannels + c)] =
                0.1f * static_cast<float>(std::sin(0.0576 * (block * kBlock + f) * (c + 1)));
    return samples;
}

// The input hook with 8 PCM sends while the pump thread runs and sends.
void BM_InputHookEightPcmSends(benchmark::State& state) {
    LoopbackPeers peers;
    SoundService sound(peers);
    addSends(sound, "pcm");
    std::atomic<bool> quit{false};
    sound.startPump(quit);
    const std::vector<float> samples = toneBlock(0);
    const auto catchUp = [&] {
        while (sound.queued() > 0) std::this_thread::yield();
        peers.drain();
    };
    for (int i = 0; i < 8; ++i) { // the senders' histories fill, rings and buffers settle
        for (int b = 0; b < 64; ++b) sound.input(samples.data(), kBlock, kChannels);
        catchUp();
    }
    uint64_t blocks = 0, allocs = 0;
    for (auto _ : state) {
        // The pump thread allocates once a second (the peer list): only
        // what the hook itself allocates is counted.
        const uint64_t before = bench::allocations.load();
        sound.input(samples.data(), kBlock, kChannels);
        allocs += bench::allocations.load() - before;
        if (++blocks % 64 == 0) {
            // Real blocks come 5 ms apart: the pump catches up unmeasured.
            state.PauseTiming();
            catchUp();
            state.ResumeTiming();
        }
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    quit = true;
    sound.joinPump();
    state.counters["queueDropped"] = static_cast<double>(sound.queueDropped());
}
BENCHMARK(BM_InputHookEightPcmSends);

// The output hook with 8 playing program receivers and one talkback
// receiver (so the duck is applied); the packets arrive unmeasured.
void BM_OutputHookEightReceivers(benchmark::State& state) {
    LoopbackPeers peers;
    uint64_t us = 1'000'000;
    SoundService sound(peers, [&us] { return us; });
    std::vector<AudioSender> sources(kStreams + 1);
    sources.back().stream = 1;
    sound::Packets packets;
    const std::vector<float> samples = toneBlock(0);
    std::vector<float> out(kBlock * kChannels);
    const auto deliver = [&] {
        for (int i = 0; i <= kStreams; ++i) {
            packets.clear();
            sources[static_cast<size_t>(i)].feed(samples.data(), kBlock, kChannels, packets);
            for (const auto& packet : packets) sound.incoming(i + 1, packet.data(), packet.size());
        }
    };
    for (int i = 0; i < 400; ++i) { // 2 s: the buffers fill to their target and settle
        deliver();
        std::fill(out.begin(), out.end(), 0.0f);
        sound.output(out.data(), kBlock, kChannels);
        us += 5000;
    }
    uint64_t allocs = 0;
    for (auto _ : state) {
        deliver();
        std::fill(out.begin(), out.end(), 0.0f);
        const uint64_t before = bench::allocations.load();
        const auto start = Clock::now();
        sound.output(out.data(), kBlock, kChannels);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        allocs += bench::allocations.load() - before;
        us += 5000;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["ducked"] = sound.ducked ? 1 : 0;
    std::lock_guard lock(sound.mutex);
    state.counters["receivers"] = static_cast<double>(sound.receivers.size() + sound.talkReceivers.size());
}
BENCHMARK(BM_OutputHookEightReceivers)->UseManualTime();

// From queueSound to the start of the pump's sendAudio for that packet, for
// the 16 packets of each 5 ms block of 8 PCM sends, over 10 s.
void BM_PumpQueueToSend(benchmark::State& state) {
    constexpr uint32_t kBlocks = 2000;
    constexpr uint32_t kPerBlock = 2 * kStreams;
    LoopbackPeers peers;
    SoundService sound(peers);
    // Times by the id in a packet's first bytes; no lock between the two
    // threads but the queue's own.
    std::vector<Clock::time_point> queuedAt(kBlocks * kPerBlock), sentAt(kBlocks * kPerBlock);
    peers.onSend = [&](const std::vector<uint8_t>& packet) {
        const auto now = Clock::now();
        uint32_t id;
        std::memcpy(&id, packet.data(), sizeof id);
        if (id < sentAt.size()) sentAt[id] = now;
    };
    std::atomic<bool> quit{false};
    sound.startPump(quit);
    std::vector<uint8_t> packet(1460, 0);
    for (auto _ : state) {
        auto next = Clock::now();
        for (uint32_t block = 0; block < kBlocks; ++block) {
            for (uint32_t p = 0; p < kPerBlock; ++p) {
                const uint32_t id = block * kPerBlock + p;
                std::memcpy(packet.data(), &id, sizeof id);
                queuedAt[id] = Clock::now();
                sound.queueSound(static_cast<int32_t>(p % kStreams) + 1, packet);
            }
            peers.drain();
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
    }
    quit = true;
    sound.joinPump();
    std::vector<double> delaysUs;
    for (size_t i = 0; i < sentAt.size(); ++i)
        if (sentAt[i] != Clock::time_point{})
            delaysUs.push_back(std::chrono::duration<double, std::micro>(sentAt[i] - queuedAt[i]).count());
    std::sort(delaysUs.begin(), delaysUs.end());
    const auto at = [&](double share) {
        return delaysUs.empty() ? 0.0 : delaysUs[static_cast<size_t>(share * static_cast<double>(delaysUs.size() - 1))];
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
    state.counters["packets"] = static_cast<double>(delaysUs.size());
}
BENCHMARK(BM_PumpQueueToSend)->Iterations(1)->Unit(benchmark::kSecond);

// strace's count of each system call of one thread while `seconds` pass:
// name -> calls; empty when strace cannot attach.
std::map<std::string, double> systemCalls(pid_t thread, int seconds) {
    std::map<std::string, double> calls;
    const std::string command =
        "timeout -s INT " + std::to_string(seconds) + " strace -c -q -p " + std::to_string(thread) + " 2>&1 >/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return calls;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        // "% time     seconds  usecs/call     calls    errors syscall"
        double share, secs;
        long perCall, count;
        char name[64];
        if (std::sscanf(line, " %lf %lf %ld %ld %*d %63s", &share, &secs, &perCall, &count, name) == 5 ||
            std::sscanf(line, " %lf %lf %ld %ld %63s", &share, &secs, &perCall, &count, name) == 5)
            if (std::string(name) != "total") calls[name] = static_cast<double>(count);
    }
    ::pclose(p);
    return calls;
}

// A stand-in for the audio device's thread (input and output hook every
// 5 ms, 8 PCM sends through the real pump and a loopback socket, 8 receivers
// fed by a stand-in for the network thread) with strace counting its system
// calls for 5 s. Its own sleep between blocks stands for the device's wait
// and is left out.
void BM_AudioThreadSystemCalls(benchmark::State& state) {
    LoopbackPeers peers;
    SoundService sound(peers);
    addSends(sound, "pcm");
    std::atomic<bool> quit{false};
    sound.startPump(quit);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    std::thread audio([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        const std::vector<float> samples = toneBlock(0);
        std::vector<float> out(kBlock * kChannels);
        auto next = Clock::now();
        while (!stop) {
            sound.input(samples.data(), kBlock, kChannels);
            std::fill(out.begin(), out.end(), 0.0f);
            sound.output(out.data(), kBlock, kChannels);
            ++blocks;
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
    });
    // The peers' packets, on a thread of their own as on the engine's network thread.
    std::thread network([&] {
        std::vector<AudioSender> sources(kStreams);
        sound::Packets packets;
        const std::vector<float> samples = toneBlock(0);
        auto next = Clock::now();
        while (!stop) {
            for (int i = 0; i < kStreams; ++i) {
                packets.clear();
                sources[static_cast<size_t>(i)].feed(samples.data(), kBlock, kChannels, packets);
                for (const auto& packet : packets) sound.incoming(i + 1, packet.data(), packet.size());
            }
            peers.drain();
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
    });
    while (tid == 0) std::this_thread::yield();
    // Receivers made, buffers settled, and the senders' resend histories
    // full (they take room for 800 packets as they first fill them).
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (auto _ : state) {
        const uint64_t first = blocks;
        const std::map<std::string, double> calls = systemCalls(tid, 5);
        const double measured = static_cast<double>(blocks - first);
        if (calls.empty()) state.SkipWithError("strace could not count (not installed, or no ptrace here)");
        double other = 0;
        for (const auto& [name, count] : calls) {
            if (name == "clock_nanosleep" || name == "nanosleep") continue; // the device's wait
            if (name == "futex")
                state.counters["futex_per_block"] = count / measured;
            else
                other += count;
            std::fprintf(stderr, "audio thread: %s %.0f calls in %.0f blocks\n", name.c_str(), count, measured);
        }
        state.counters["other_per_block"] = other / measured;
        state.counters["blocks"] = measured;
    }
    stop = true;
    audio.join();
    network.join();
    quit = true;
    sound.joinPump();
}
BENCHMARK(BM_AudioThreadSystemCalls)->Iterations(1)->Unit(benchmark::kSecond);

// 8 Opus sends at 192 kbit/s fed a block every 5 ms for 60 s, the pump
// sending through the loopback socket: the queue must drop nothing.
void BM_EightOpusStreamsForSixtySeconds(benchmark::State& state) {
    LoopbackPeers peers;
    SoundService sound(peers);
    addSends(sound, "opus");
    std::atomic<bool> quit{false};
    sound.startPump(quit);
    std::atomic<bool> stop{false};
    std::thread drainer([&] {
        while (!stop) {
            peers.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::vector<float>> tone; // one second of a changing tone, so Opus has work
    for (int block = 0; block < 200; ++block) tone.push_back(toneBlock(block));
    double worstUs = 0, totalUs = 0;
    uint64_t blocks = 0;
    for (auto _ : state) {
        auto next = Clock::now();
        for (int block = 0; block < 12000; ++block) {
            const std::vector<float>& samples = tone[static_cast<size_t>(block % 200)];
            const auto start = Clock::now();
            sound.input(samples.data(), kBlock, kChannels);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            worstUs = std::max(worstUs, us);
            totalUs += us;
            ++blocks;
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
    }
    quit = true;
    sound.joinPump();
    stop = true;
    drainer.join();
    state.counters["queueDropped"] = static_cast<double>(sound.queueDropped());
    state.counters["sent"] = static_cast<double>(peers.sent.load());
    state.counters["inputHookMeanUs"] = totalUs / static_cast<double>(blocks);
    state.counters["inputHookWorstUs"] = worstUs;
    std::lock_guard lock(sound.mutex);
    double kbps = 0;
    for (const auto& send : sound.sends) kbps += send.kbps;
    state.counters["kbpsPerSend"] = kbps / kStreams;
}
BENCHMARK(BM_EightOpusStreamsForSixtySeconds)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
