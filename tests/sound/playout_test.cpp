// The receiver's playout: silence before the stream, underruns and overruns,
// the slow shrink of the extra latency, channel mapping, concealment and its
// crossfade, the end of a stream, Opus decoding and the drift estimate.
#include "midi/Bytes.h"
#include "sound/AudioReceiver.h"
#include "sound/AudioSender.h"
#include "sound/SoundPacket.h"
#include "sound_support.h"

#include <gtest/gtest.h>

#include <cmath>

using orvane::AudioReceiver;
using orvane::AudioSender;
using namespace orvane::test;
namespace sound = orvane::sound;

namespace {

std::vector<float> pullBlock(AudioReceiver& rx, int frames = 240, int channels = 1, float fill = 0.0f) {
    std::vector<float> block(static_cast<size_t>(frames * channels), fill);
    rx.pull(block.data(), frames, channels, 1.0f);
    return block;
}

// A sender feeding a receiver through a lossless or lossy path, both on one
// stepped clock; the sender's clock may run `ppm` fast and its device may use
// another block size. Channel 0 of what is fed and of what is played is kept.
struct Link {
    SteppedClock clock;
    AudioReceiver rx;
    AudioSender tx;
    double ppm = 0;
    int feedFrames = 240;
    std::function<bool(uint32_t)> deliver = [](uint32_t) { return true; };
    std::function<float(uint64_t)> signal = [](uint64_t n) {
        return static_cast<float>(0.4 * std::sin(n * 0.0571) + 0.2 * std::sin(n * 0.0123));
    };
    std::vector<float> in, out;
    uint64_t blocks = 0, pulls = 0;
    const uint64_t base;

    explicit Link(uint8_t codec = sound::kPcm, double targetMs = 20) : rx(targetMs, 0, clock.fn()), base(clock.us) {
        tx.codec = codec;
        tx.bitrate = 256000;
    }

    void run(double seconds) {
        const double feedUs = feedFrames * 1e6 / sound::kRate / (1 + ppm * 1e-6);
        const auto until = static_cast<uint64_t>(seconds * 200);
        std::vector<float> block(static_cast<size_t>(2 * feedFrames));
        sound::Packets packets;
        while (pulls < until) {
            const double feedAt = static_cast<double>(blocks) * feedUs;
            const double pullAt = 2500.0 + static_cast<double>(pulls) * 5000.0;
            if (feedAt <= pullAt) {
                clock.us = base + static_cast<uint64_t>(std::llround(feedAt));
                for (int f = 0; f < feedFrames; ++f) {
                    const float v = signal(in.size());
                    block[static_cast<size_t>(2 * f)] = block[static_cast<size_t>(2 * f + 1)] = v;
                    in.push_back(v);
                }
                packets.clear();
                tx.feed(block.data(), feedFrames, 2, packets);
                for (const auto& p : packets)
                    if (deliver(orvane::get32(p.data() + 12))) rx.push(p.data(), p.size());
                ++blocks;
            } else {
                clock.us = base + static_cast<uint64_t>(std::llround(pullAt));
                auto played = pullBlock(rx, 240, 2);
                for (int f = 0; f < 240; ++f) out.push_back(played[static_cast<size_t>(2 * f)]);
                ++pulls;
            }
        }
    }

    // The best normalised correlation of the output with the input delayed by
    // `minDelay` to `maxDelay` frames, over `length` frames from `from`.
    double correlation(size_t from, size_t length, size_t minDelay, size_t maxDelay) const {
        double best = -1;
        for (size_t d = minDelay; d <= maxDelay; ++d) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = from; i < from + length; ++i) {
                xy += out[i] * in[i - d];
                xx += out[i] * out[i];
                yy += in[i - d] * in[i - d];
            }
            best = std::max(best, xy / std::sqrt(xx * yy + 1e-12));
        }
        return best;
    }
};

} // namespace

TEST(AudioPlayout, TheStartPlaysSilenceUntilTheFirstFrameThenTheStreamsSound) {
    Loop loop(20); // L = 960 frames
    loop.start();
    loop.steps(300);
    const float value = sound::getSample(pcmPacket(0, 0, 1, 1, 0.25f).data() + 22);
    for (size_t i = 0; i < 840; ++i) ASSERT_EQ(loop.out[i], 0.0f) << i;
    for (size_t i = 840; i < loop.out.size(); ++i) ASSERT_EQ(loop.out[i], value) << i;
    const auto s = loop.rx.stats();
    EXPECT_EQ(s.concealed, 0u);
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_DOUBLE_EQ(s.bufferMs, 20);
    EXPECT_NEAR(s.levelDb, 10 * std::log10(value * value), 0.5);
}

TEST(AudioPlayout, AnUnderrunGrowsTheLatencyAndPlaysFromOneLatencyBehindTheHead) {
    struct Case {
        double rttMs, growthMs;
    } cases[] = {{0, 5}, {40, 20}, {400, 200}};
    for (const auto& c : cases) {
        SteppedClock clock;
        AudioReceiver rx(20, 0, clock.fn());
        rx.setRtt(c.rttMs);
        push(rx, pcmPacket(0, 0, 120)); // 960 frames to play
        for (int i = 0; i < 3; ++i, clock.advanceMs(5)) pullBlock(rx);
        pullBlock(rx, 40); // about 200 frames left
        EXPECT_EQ(rx.stats().underruns, 0u);
        pullBlock(rx);
        const auto s = rx.stats();
        EXPECT_EQ(s.underruns, 1u);
        // The stretch played again after the jump back is concealed, which grows once more.
        EXPECT_DOUBLE_EQ(s.boostMs, 2 * c.growthMs) << c.rttMs;
        EXPECT_DOUBLE_EQ(s.bufferMs, 20 + c.growthMs - 5) << c.rttMs; // the latency then, less the block
    }

    SteppedClock clock; // growth stops at 300 ms, or at twice the round trip
    AudioReceiver rx(20, 0, clock.fn());
    push(rx, pcmPacket(0, 0, 120));
    for (int i = 0; i < 100; ++i) {
        clock.advanceMs(5);
        pullBlock(rx, 24000);
    }
    EXPECT_DOUBLE_EQ(rx.stats().boostMs, 300);
}

TEST(AudioPlayout, AnOverrunJumpsToOneLatencyBehindTheHead) {
    SteppedClock clock;
    AudioReceiver rx(20, 0, clock.fn());
    push(rx, pcmPacket(0, 0, 120));
    pullBlock(rx);
    for (uint32_t seq = 1; seq <= 120; ++seq) push(rx, pcmPacket(seq, seq * 120, 120)); // 300 ms at once
    clock.advanceMs(5);
    pullBlock(rx);
    const auto s = rx.stats();
    EXPECT_EQ(s.overruns, 1u);
    EXPECT_NEAR(s.bufferMs, 15, 0.01);
    EXPECT_EQ(s.restarts, 0u);
}

TEST(AudioPlayout, ABufferFarBelowItsTargetForOverTwoSecondsRestartsAtTheTarget) {
    Loop loop(20);
    loop.start();
    loop.steps(100);
    loop.rx.setTarget(600); // 28800 frames wanted, about 960 held
    loop.steps(401);        // the first of these notes the low buffer; 2 s later it is still low
    EXPECT_EQ(loop.rx.stats().restarts, 0u);
    loop.steps(1); // more than 2 s
    const auto s = loop.rx.stats();
    EXPECT_EQ(s.restarts, 1u);
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_DOUBLE_EQ(s.bufferMs, 600);
}

TEST(AudioPlayout, SoundJumpedOverByAnOverrunNeverPlaysInPlaceOfALaterLoss) {
    Loop loop(20);
    loop.start();
    loop.steps(10);
    // A burst of 300 ms of other sound overruns the buffer; the playout jumps
    // over most of it. Two seconds later, where that sound's slots come round
    // again, a packet is lost.
    const uint32_t burstAt = loop.position;
    for (int i = 0; i < 120; ++i, ++loop.seq, loop.position += 120)
        push(loop.rx, pcmPacket(loop.seq, loop.position, 120, 1, 0.5f));
    loop.signal = [](uint64_t) { return 0.75f; };
    const uint32_t lost = burstAt + 5000 + AudioReceiver::kRing;
    loop.deliver = [&](uint32_t seq) {
        const uint32_t at = burstAt + 14400 + (seq - 121 - 10) * 120;
        return !(at <= lost && lost < at + 120);
    };
    loop.steps(500);
    const auto s = loop.rx.stats();
    EXPECT_EQ(s.overruns, 1u);
    EXPECT_GT(s.concealed, 0u);
    size_t steady = 0;
    while (steady < loop.out.size() && std::abs(loop.out[steady] - 0.75f) > 1e-4) ++steady;
    ASSERT_LT(steady, loop.out.size());
    for (size_t i = steady; i < loop.out.size(); ++i) ASSERT_GT(loop.out[i], 0.7f) << i;
}

TEST(AudioPlayout, ThirtySecondsOfCleanPlayoutLowerTheExtraLatencyByOneMs) {
    Loop loop(20);
    loop.start();
    loop.clock.advanceMs(100); // a pause raises the extra latency to 140 ms
    loop.send(1);
    EXPECT_DOUBLE_EQ(loop.rx.stats().boostMs, 140);
    loop.steps(5999);
    EXPECT_DOUBLE_EQ(loop.rx.stats().boostMs, 140);
    loop.steps(1); // 1,440,000 frames
    const auto s = loop.rx.stats();
    EXPECT_DOUBLE_EQ(s.boostMs, 139);
    EXPECT_EQ(s.underruns + s.overruns + s.restarts, 0u);
}

TEST(AudioPlayout, StreamChannelsMapOntoTheOutputChannels) {
    struct Case {
        int stream, output;
        std::vector<float> expected; // last frame of the block; 7 was there before
    } cases[] = {
        {1, 1, {7.2f}},
        {1, 2, {7.2f, 7.2f}},             // mono on both
        {4, 2, {7.2f, 7.4f}},             // the first two
        {2, 4, {7.2f, 7.4f, 7.0f, 7.0f}}, // the rest untouched
        {8, 3, {7.2f, 7.4f, 7.6f}},
    };
    for (const auto& c : cases) {
        SteppedClock clock;
        AudioReceiver rx(5, 0, clock.fn());
        for (uint32_t seq = 0; seq < 10; ++seq)
            push(rx,
                 pcmPacket(seq, seq * 50, 50, c.stream, [](int, int ch) { return 0.1f * static_cast<float>(ch + 1); }));
        std::vector<float> block(static_cast<size_t>(240 * c.output), 7.0f);
        rx.pull(block.data(), 240, c.output, 2.0f); // gain 2
        for (int j = 0; j < c.output; ++j)
            EXPECT_NEAR(block[static_cast<size_t>(239 * c.output + j)], c.expected[static_cast<size_t>(j)], 1e-5)
                << c.stream << " into " << c.output << ", channel " << j;
    }
}

TEST(AudioPlayout, ConcealmentRepeatsThePeriodFadesToSilenceAndCrossfadesBack) {
    Loop loop(100); // room for the packets after the gap to be there in time
    const uint64_t gapAt = 1000 + 40 * 120, gapEnd = gapAt + 2400; // 20 packets lost
    loop.signal = [&](uint64_t p) {
        return p < gapAt ? static_cast<float>(0.5 * std::sin(2 * M_PI * static_cast<double>(p) / 240)) : 0.25f;
    };
    loop.deliver = [](uint32_t seq) { return seq < 40 || seq >= 60; };
    loop.duplicateLost = true;
    loop.start();
    loop.steps(80);
    const auto s = loop.rx.stats();
    EXPECT_EQ(s.unrecovered, 20u);
    EXPECT_EQ(s.concealed, 2400u);
    EXPECT_EQ(s.stalls, 0u);

    const size_t gap = static_cast<size_t>(gapAt + 4800 - (1000 + 120)); // where the gap is played
    // The period found is the sine's own: the sound goes on where it was.
    for (size_t i = gap; i < gap + 240; ++i) ASSERT_NEAR(loop.out[i], loop.out[i - 240], 0.02) << i - gap;
    double loud = 0;
    for (size_t i = gap; i < gap + 900; ++i) loud = std::max(loud, std::abs(static_cast<double>(loop.out[i])));
    EXPECT_GT(loud, 0.45);
    // Silent after 1920 frames (40 ms) of concealment.
    const size_t quietFrom = gap + 1920 + 20, quietTo = gap + (gapEnd - gapAt) - 20;
    for (size_t i = quietFrom; i < quietTo; ++i) ASSERT_EQ(loop.out[i], 0.0f) << i - gap;
    // The first real frame starts a 48-frame crossfade fully on the (silent)
    // repetition, rising to the real sound.
    size_t t1 = quietTo;
    while (loop.out[t1] < 0.2499f) ++t1;
    size_t t0 = t1;
    while (loop.out[t0 - 1] > 0.0f && loop.out[t0 - 1] < loop.out[t0]) --t0;
    EXPECT_EQ(loop.out[t0 - 1], 0.0f);
    EXPECT_LT(loop.out[t0], 0.25f / 40);
    EXPECT_GE(t1 - t0, 45u);
    EXPECT_LE(t1 - t0, 48u);
}

TEST(AudioPlayout, AfterTheEndPacketTheBufferPlaysOutAndThenNothingIsAdded) {
    Loop loop(20);
    loop.start();
    loop.steps(10);
    push(loop.rx, sound::header(1, loop.seq, loop.position, 0, sound::kEndFlag, sound::kPcm, 0));
    std::vector<float> tail;
    for (int i = 0; i < 20; ++i) {
        loop.clock.advanceMs(5);
        auto block = pullBlock(loop.rx);
        tail.insert(tail.end(), block.begin(), block.end());
    }
    const auto s = loop.rx.stats();
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_TRUE(s.ended);
    EXPECT_GT(tail[900], 0.2f);                                                // still the buffered sound
    for (size_t i = 1200; i < tail.size(); ++i) EXPECT_EQ(tail[i], 0.0f) << i; // then nothing
}

TEST(AudioPlayout, WithoutPacketsForASecondNothingIsAddedAndThePositionHolds) {
    Loop loop(20);
    loop.start();
    loop.steps(10);
    loop.clock.advanceMs(1001);
    const double before = loop.rx.stats().bufferMs;
    EXPECT_EQ(pullBlock(loop.rx, 240, 1), std::vector<float>(240, 0.0f));
    EXPECT_DOUBLE_EQ(loop.rx.stats().bufferMs, before);
    loop.send(2); // the sender is back: the held sound plays on
    loop.steps(5);
    for (size_t i = loop.out.size() - 1200; i < loop.out.size(); ++i) ASSERT_GT(loop.out[i], 0.2f) << i;
    const auto s = loop.rx.stats();
    EXPECT_EQ(s.underruns + s.restarts + s.stalls, 0u);
}

TEST(AudioPlayout, OpusPlaysTheSendersSoundAndConcealsALostPacket) {
    Link link(sound::kOpus, 20);
    link.deliver = [](uint32_t seq) { return seq != 500; };
    link.run(6);
    const auto s = link.rx.stats();
    EXPECT_EQ(s.codec, sound::kOpus);
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_EQ(s.unrecovered, 1u);
    EXPECT_GE(s.concealed, 480u);
    EXPECT_LE(s.pending, 2u);
    EXPECT_GE(s.decodedAheadMs, 0);
    EXPECT_LE(s.decodedAheadMs, 16);
    // About 20 ms of buffer and 2.5 ms of codec delay, over 100 ms windows
    // once the rate trim has settled, before the loss changes the latency.
    EXPECT_GT(link.correlation(3 * 48000, 4800, 500, 2500), 0.99);
    EXPECT_GT(link.correlation(4 * 48000, 4800, 500, 2500), 0.99);
}

TEST(AudioPlayout, TheDriftEstimateFindsTheSendersClockRate) {
    // The estimate follows the stream position at the receiver's pulls; when
    // the sender's device blocks differ from them (256 frames against 240),
    // that position is not locked to the pulls' phase.
    for (double ppm : {100.0, -100.0, 0.0}) {
        Link link;
        link.feedFrames = 256;
        link.ppm = ppm;
        link.run(30);
        const auto s = link.rx.stats();
        EXPECT_NEAR(s.driftPpm, ppm, 5);
        // Held at the latency: just after a pull of 5 ms, less up to one sender block.
        EXPECT_DOUBLE_EQ(s.targetMs, 20);
        EXPECT_GT(s.bufferMs, 20 - 5 - 256 / 48.0) << ppm;
        EXPECT_LT(s.bufferMs, 20.5) << ppm;
        EXPECT_EQ(s.underruns + s.overruns + s.restarts, 0u) << ppm;
    }
}
