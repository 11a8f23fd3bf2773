// Network sound on the audio and network threads: one stereo block of 240
// frames through the sender (PCM and Opus), one packet into the receiver,
// one block out of it (PCM, and Opus with and without a decode in the
// block), the feedback packet, and the pull that starts a concealment run.
// Each also counts the allocations it made once the stream ran.
#include "bench/BenchSupport.h"
#include "midi/Bytes.h"
#include "sound/AudioReceiver.h"
#include "sound/AudioSender.h"
#include "sound/SoundPacket.h"

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <chrono>
#include <cmath>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

double microseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// A sender and a receiver on one stepped clock, fed with music-like sound.
struct Stream {
    uint64_t nowUs = 1'000'000;
    AudioSender tx;
    AudioReceiver rx;
    std::vector<float> block = std::vector<float>(480);
    std::vector<float> out = std::vector<float>(480);
    sound::Packets packets;
    uint64_t blocks = 0;
    int skipEvery = 0; // 0: every packet arrives

    explicit Stream(uint8_t codec) : rx(20, 0, [this] { return nowUs; }) {
        tx.codec = codec;
        tx.bitrate = 192000;
        tx.copies = 1;
        tx.copyStride = 2;
    }
    Stream(const Stream&) = delete;

    void fill() {
        for (int f = 0; f < 240; ++f) {
            const double t = static_cast<double>(blocks * 240 + static_cast<uint64_t>(f)) / 48000;
            const auto v =
                static_cast<float>(0.3 * std::sin(2 * M_PI * 220.3 * t) + 0.2 * std::sin(2 * M_PI * 331.7 * t));
            block[static_cast<size_t>(2 * f)] = v;
            block[static_cast<size_t>(2 * f + 1)] = 0.7f * v;
        }
        ++blocks;
    }
    void feed() {
        packets.clear();
        tx.feed(block.data(), 240, 2, packets);
    }
    void deliver() {
        for (const auto& p : packets) {
            const uint32_t seq = get32(p.data() + 12);
            if (skipEvery > 0 && seq % static_cast<uint32_t>(skipEvery) == 7) continue;
            rx.push(p.data(), p.size());
        }
    }
    void pull() {
        std::fill(out.begin(), out.end(), 0.0f);
        rx.pull(out.data(), 240, 2, 1.0f);
    }
    void step() {
        nowUs += 5000;
        fill();
        feed();
        deliver();
        pull();
    }
    void warm(int seconds) {
        for (int i = 0; i < seconds * 200; ++i) step();
    }
};

void allocationsPer(benchmark::State& state, uint64_t before, double calls) {
    state.counters["allocs/call"] = static_cast<double>(bench::allocations.load() - before) / calls;
}

void FeedStereoBlock(benchmark::State& state) {
    Stream s(static_cast<uint8_t>(state.range(0)));
    s.warm(10);
    const uint64_t before = bench::allocations.load();
    double calls = 0;
    for (auto _ : state) {
        s.fill();
        s.packets.clear();
        auto t0 = Clock::now();
        s.tx.feed(s.block.data(), 240, 2, s.packets);
        auto t1 = Clock::now();
        state.SetIterationTime(microseconds(t0, t1) / 1e6);
        ++calls;
    }
    allocationsPer(state, before, calls);
}
BENCHMARK(FeedStereoBlock)->Arg(sound::kPcm)->Arg(sound::kOpus)->ArgNames({"codec"})->UseManualTime();

// libopus alone with the sender's settings, one 480-frame packet: the
// codec's own share of an Opus feed (a feed of 240 frames encodes every other time).
void OpusEncodeAlone(benchmark::State& state) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(192000));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(8));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(5));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
    Stream s(sound::kOpus);
    std::vector<float> pcm(960);
    std::vector<uint8_t> packet(sound::kMaxOpusBytes);
    for (auto _ : state) {
        s.fill();
        std::copy(s.block.begin(), s.block.end(), pcm.begin());
        s.fill();
        std::copy(s.block.begin(), s.block.end(), pcm.begin() + 480);
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(opus_encode_float(encoder, pcm.data(), 480, packet.data(), 1400));
        auto t1 = Clock::now();
        state.SetIterationTime(microseconds(t0, t1) / 1e6);
    }
    opus_encoder_destroy(encoder);
}
BENCHMARK(OpusEncodeAlone)->UseManualTime();

void PushOnePcmPacket(benchmark::State& state) {
    Stream s(sound::kPcm);
    s.tx.copies = 0; // only new packets, none a duplicate
    s.warm(10);
    const uint64_t before = bench::allocations.load();
    double calls = 0;
    for (auto _ : state) {
        s.nowUs += 5000;
        s.fill();
        s.feed();
        auto t0 = Clock::now();
        for (const auto& p : s.packets) s.rx.push(p.data(), p.size());
        auto t1 = Clock::now();
        state.SetIterationTime(microseconds(t0, t1) / 1e6 / static_cast<double>(s.packets.size()));
        calls += static_cast<double>(s.packets.size());
        s.pull();
    }
    allocationsPer(state, before, calls);
}
BENCHMARK(PushOnePcmPacket)->UseManualTime();

// Pulls of one block; for Opus, the blocks in which a packet is decoded are
// also timed apart.
void PullStereoBlock(benchmark::State& state) {
    Stream s(static_cast<uint8_t>(state.range(0)));
    s.warm(10);
    const uint64_t before = bench::allocations.load();
    double calls = 0, decodeUs = 0, decodes = 0;
    for (auto _ : state) {
        s.nowUs += 5000;
        s.fill();
        s.feed();
        s.deliver();
        const uint32_t decodeSeq = s.rx.stats().decodeSeq;
        std::fill(s.out.begin(), s.out.end(), 0.0f);
        auto t0 = Clock::now();
        s.rx.pull(s.out.data(), 240, 2, 1.0f);
        auto t1 = Clock::now();
        state.SetIterationTime(microseconds(t0, t1) / 1e6);
        if (s.rx.stats().decodeSeq != decodeSeq) {
            decodeUs += microseconds(t0, t1);
            ++decodes;
        }
        ++calls;
    }
    allocationsPer(state, before, calls);
    if (decodes > 0) state.counters["decodeBlock_us"] = decodeUs / decodes;
}
BENCHMARK(PullStereoBlock)->Arg(sound::kPcm)->Arg(sound::kOpus)->ArgNames({"codec"})->UseManualTime();

// The feedback due every few milliseconds, with 1 packet in 50 missing.
void Feedback(benchmark::State& state) {
    Stream s(sound::kPcm);
    s.tx.copies = 0;
    s.skipEvery = 50;
    s.warm(10);
    std::vector<uint8_t> reply;
    reply.reserve(22 + 4 * sound::kMaxRequests);
    const uint64_t before = bench::allocations.load();
    double calls = 0;
    for (auto _ : state) {
        s.step();
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(s.rx.feedback(reply));
        auto t1 = Clock::now();
        state.SetIterationTime(microseconds(t0, t1) / 1e6);
        ++calls;
    }
    allocationsPer(state, before, calls);
}
BENCHMARK(Feedback)->UseManualTime();

// A pull in which a concealment run starts (the period search runs there),
// against the other pulls of the same lossy stream.
void ConcealmentStart(benchmark::State& state) {
    Stream s(sound::kPcm);
    s.tx.copies = 0;
    s.skipEvery = 40;
    s.warm(10);
    double startUs = 0, starts = 0, worst = 0;
    for (auto _ : state) {
        s.nowUs += 5000;
        s.fill();
        s.feed();
        s.deliver();
        const uint64_t concealed = s.rx.stats().concealed;
        std::fill(s.out.begin(), s.out.end(), 0.0f);
        auto t0 = Clock::now();
        s.rx.pull(s.out.data(), 240, 2, 1.0f);
        auto t1 = Clock::now();
        state.SetIterationTime(microseconds(t0, t1) / 1e6);
        if (s.rx.stats().concealed != concealed) {
            startUs += microseconds(t0, t1);
            worst = std::max(worst, microseconds(t0, t1));
            ++starts;
        }
    }
    if (starts > 0) {
        state.counters["concealStart_us"] = startUs / starts;
        state.counters["concealStartMax_us"] = worst;
    }
}
BENCHMARK(ConcealmentStart)->UseManualTime();

} // namespace
