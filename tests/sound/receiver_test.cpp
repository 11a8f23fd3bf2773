// The receiver's arrivals: stream identity, positions, sequence bookkeeping,
// feedback, latency growth and the bounds on what a sender can make it hold.
#include "midi/Bytes.h"
#include "midi/Udp.h"
#include "sound/AudioReceiver.h"
#include "sound/SoundPacket.h"
#include "sound_support.h"

#include <gtest/gtest.h>

#include <random>

using orvane::AudioReceiver;
using namespace orvane::test;
namespace sound = orvane::sound;

namespace {

// Feeds hand-made packets to a receiver and checks its statistics, the feedback it wants to send
// and, in a few tests, the sound it plays. Time in nearly all tests is a stepped clock that moves
// only when the test moves it, so limits can be checked to the millisecond: nothing at 49 ms,
// feedback at 50. Packets go in through push(), feedbackNow() reads back the requests due at that
// moment, and stats() shows the counters that result. The order of pushes and clock steps is
// therefore the substance of each test.
struct Receiver {
    // Must stay declared before rx: members are initialised in declaration order, and rx is built
    // from clock.fn().
    SteppedClock clock;
    AudioReceiver rx;
    explicit Receiver(double targetMs = 20) : rx(targetMs, 0, clock.fn()) {}
};

struct Sent {
    // The lowest number still missing, or one past the newest when nothing is: after 5, 6 and 9 it
    // is 7.
    uint32_t ack = 0;
    std::vector<uint32_t> requests;
};

// The feedback due now, read back; nullopt when none is due.
std::optional<Sent> feedbackNow(AudioReceiver& rx) {
    std::vector<uint8_t> out;
    // Asking has an effect: numbers handed out here are not offered again until the repeat
    // interval has passed, so a second call at the same time gives the remaining ones or nothing.
    if (!rx.feedback(out)) return std::nullopt;
    sound::Feedback fb;
    EXPECT_TRUE(sound::readFeedback(out.data(), out.size(), fb));
    // A 22-byte header and four bytes for each requested number: 64 requests make 278 bytes.
    EXPECT_EQ(out.size(), 22u + 4u * fb.count);
    Sent s;
    s.ack = fb.ack;
    for (size_t i = 0; i < fb.count; ++i) s.requests.push_back(fb.request(i));
    return s;
}

// Builds a 22-byte header announcing 480 frames, followed by filler that stands in for Opus data.
// The tests using it push packets and read counters but never pull, so the filler is not played.
std::vector<uint8_t> opusPacket(uint32_t seq, uint32_t position, size_t payload = 60) {
    auto p = sound::header(2, seq, position, 480, 0, sound::kOpus, 0);
    p.resize(p.size() + payload, 0xA5);
    return p;
}

} // namespace

TEST(AudioReceiver, TheFirstPacketPlacesThePlayoutOneLatencyBehindItsEnd) {
    Receiver r;
    push(r.rx, pcmPacket(0, 5000, 120, 2));
    const auto s = r.rx.stats();
    EXPECT_TRUE(s.active);
    EXPECT_FALSE(s.ended);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.codec, sound::kPcm);
    EXPECT_EQ(s.packets, 1u);
    EXPECT_EQ(s.restarts, 0u);
    // The packet ends at 5000 + 120 = 5120, and 20 ms are 960 frames, so play stands at 4160,
    // which is 840 frames before the packet's first sample.
    EXPECT_DOUBLE_EQ(s.bufferMs, 20);
    EXPECT_DOUBLE_EQ(s.targetMs, 20);
    EXPECT_EQ(s.levelDb, -120);
}

TEST(AudioReceiver, ANewTokenChannelCountOrCodecRestartsTheStream) {
    struct Case {
        const char* what;
        std::vector<uint8_t> next;
        uint64_t restarts;
        int channels;
    } cases[] = {
        {"the same stream", pcmPacket(1, 120, 120, 1), 0, 1},
        {"another token (the sending engine restarted)", pcmPacket(0, 0, 120, 1, 0.25f, 0x22222222), 1, 1},
        {"another channel count", pcmPacket(1, 120, 120, 2), 1, 2},
        {"another codec",
         [] {
             auto p = sound::header(1, 1, 120, 480, 0, sound::kOpus, 0);
             p.resize(80, 0);
             orvane::put32(p, 0); // any payload
             p[4] = p[5] = p[6] = p[7] = 0x11;
             return p;
         }(),
         1, 1},
    };
    // Each case gets a new receiver, so the restart count shows the effect of the second packet
    // alone; the first packet of a stream counts no restart.
    for (const auto& c : cases) {
        Receiver r;
        push(r.rx, pcmPacket(0, 0, 120, 1));
        push(r.rx, c.next);
        const auto s = r.rx.stats();
        EXPECT_EQ(s.restarts, c.restarts) << c.what;
        EXPECT_EQ(s.channels, c.channels) << c.what;
        EXPECT_TRUE(s.active) << c.what;
    }
}

TEST(AudioReceiver, PositionsAreExtendedAcrossTheWrapAndAStragglerLandsBeforeIt) {
    Receiver r;
    push(r.rx, pcmPacket(0, 0xFFFFFFFFu - 295, 100, 1, 0.1f)); // 2^32 - 296
    push(r.rx, pcmPacket(4, 200, 100, 1, 0.2f));               // 496 frames later, after the wrap
    push(r.rx, pcmPacket(1, 0xFFFFFFFFu - 195, 100, 1, 0.3f)); // a straggler from before the wrap
    auto s = r.rx.stats();
    EXPECT_EQ(s.restarts, 0u);
    // Going from 0 to 4 skips 1, 2 and 3. The straggler fills in 1; 2 and 3 stay missing.
    EXPECT_EQ(s.lost, 3u);
    EXPECT_EQ(s.recovered, 1u);
    // The first packet put play 960 frames behind its end, and the newest end has since moved on
    // by 496, giving 1456 frames or about 30.3 ms. The straggler does not move the newest end.
    EXPECT_NEAR(s.bufferMs, (960 + 496) / 48.0, 1e-9);

    // Ten blocks of 240 frames reach beyond the 1456 held, so the sound of all three packets is
    // covered.
    std::vector<float> out(2400, 0.0f);
    for (size_t at = 0; at < out.size(); at += 240) {
        r.clock.advanceMs(5);
        r.rx.pull(out.data() + at, 240, 1, 1.0f);
    }
    // Gives the index of the first sample close to the value, or -1 if it never plays; hence the
    // checks for >= 0 before the distances are compared.
    auto first = [&](float value) {
        for (size_t i = 0; i < out.size(); ++i)
            if (std::abs(out[i] - value) < 1e-4) return static_cast<long>(i);
        return -1L;
    };
    ASSERT_GE(first(0.1f), 0);
    ASSERT_GE(first(0.3f), 0);
    // The straggler follows the first packet directly: 396 frames before the
    // packet after the wrap, not 2^32 frames ahead of it.
    EXPECT_NEAR(first(0.3f) - first(0.1f), 100, 2);
    EXPECT_GT(first(0.2f), first(0.3f));
    EXPECT_EQ(r.rx.stats().restarts, 0u);
}

TEST(AudioReceiver, GapsAreAskedForRecoveredOrCountedAsDuplicates) {
    Receiver r;
    for (uint32_t seq : {5u, 6u, 9u}) push(r.rx, pcmPacket(seq, seq * 120, 120));
    auto s = r.rx.stats();
    // Only 7 and 8 count: the stream begins at its first packet, so numbers before 5 are not
    // missing.
    EXPECT_EQ(s.lost, 2u);
    auto fb = feedbackNow(r.rx);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->ack, 7u);
    EXPECT_EQ(fb->requests, (std::vector<uint32_t>{7, 8}));

    push(r.rx, pcmPacket(7, 7 * 120, 120));
    push(r.rx, pcmPacket(9, 9 * 120, 120));
    push(r.rx, pcmPacket(7, 7 * 120, 120));
    s = r.rx.stats();
    EXPECT_EQ(s.recovered, 1u);
    EXPECT_EQ(s.duplicates, 2u);
    // Duplicates are included here: three packets at first, then 7, 9 and 7 again.
    EXPECT_EQ(s.packets, 6u);
    r.clock.advanceMs(50);
    fb = feedbackNow(r.rx);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->ack, 8u);
    EXPECT_EQ(fb->requests, (std::vector<uint32_t>{8}));
}

TEST(AudioReceiver, FeedbackAsksForAtMost64AndNotAgainBeforeHalfTheRoundTrip) {
    struct Case {
        double rttMs;
        int intervalMs; // max(rtt / 2, 3), whole ms
    } cases[] = {{0, 3}, {7, 3}, {20, 10}};
    for (const auto& c : cases) {
        Receiver r(200);
        r.rx.setRtt(c.rttMs);
        push(r.rx, pcmPacket(0, 0, 120));
        push(r.rx, pcmPacket(101, 101 * 120, 120)); // 1..100 missing
        EXPECT_EQ(r.rx.stats().lost, 100u);

        auto fb = feedbackNow(r.rx);
        ASSERT_TRUE(fb);
        ASSERT_EQ(fb->requests.size(), 64u);
        EXPECT_EQ(fb->requests.front(), 1u);
        EXPECT_EQ(fb->requests.back(), 64u);
        // The acknowledgement stays at the first missing number, however many later ones are
        // requested.
        EXPECT_EQ(fb->ack, 1u);
        fb = feedbackNow(r.rx); // the rest, never asked yet
        ASSERT_TRUE(fb);
        EXPECT_EQ(fb->requests.front(), 65u);
        EXPECT_EQ(fb->requests.size(), 36u);

        // Stops one millisecond short of the interval, then steps onto it: with a 20 ms round trip
        // nothing is due at 9 ms and the requests repeat at 10.
        r.clock.advanceMs(c.intervalMs - 1);
        EXPECT_FALSE(feedbackNow(r.rx)) << c.rttMs;
        r.clock.advanceMs(1);
        fb = feedbackNow(r.rx);
        ASSERT_TRUE(fb) << c.rttMs;
        EXPECT_EQ(fb->requests.size(), 64u);
        // Counts requested numbers, not feedback datagrams: 64 + 36 + 64. All 100 are due again in
        // the last round, but only 64 fit.
        EXPECT_EQ(r.rx.stats().nacks, 164u);
    }
}

TEST(AudioReceiver, WithNothingMissingFeedbackGoesOutEvery50MsUntilTheStreamEnds) {
    Receiver r;
    push(r.rx, pcmPacket(0, 0, 120));
    push(r.rx, pcmPacket(1, 120, 120));
    auto fb = feedbackNow(r.rx);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->ack, 2u);
    EXPECT_TRUE(fb->requests.empty());
    r.clock.advanceMs(49);
    EXPECT_FALSE(feedbackNow(r.rx));
    r.clock.advanceMs(1);
    EXPECT_TRUE(feedbackNow(r.rx));

    push(r.rx, sound::header(1, 2, 240, 0, sound::kEndFlag, sound::kPcm, 0));
    // Twice the usual 50 ms, so it is the end of the stream that keeps feedback back, not the
    // interval.
    r.clock.advanceMs(100);
    EXPECT_FALSE(feedbackNow(r.rx));
    auto s = r.rx.stats();
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.active);

    push(r.rx, pcmPacket(2, 240, 120)); // the stream goes on
    s = r.rx.stats();
    EXPECT_FALSE(s.ended);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.restarts, 0u);
    EXPECT_TRUE(feedbackNow(r.rx));
}

TEST(AudioReceiver, AStreamReadsAsInactiveASecondAfterItsLastPacket) {
    Receiver r;
    push(r.rx, pcmPacket(0, 0, 120));
    // The limit is exclusive: at 999 ms the stream is active, at exactly 1000 it is not.
    r.clock.advanceMs(999);
    EXPECT_TRUE(r.rx.stats().active);
    r.clock.advanceMs(1);
    EXPECT_FALSE(r.rx.stats().active);
}

TEST(AudioReceiver, TimeComesFromTheSteadyClockUnlessATestGivesOne) {
    AudioReceiver rx(20, 0);
    // Read before the push, so the packet's time must lie between this reading and the one taken
    // at the end.
    const uint64_t before = orvane::steadyMs();
    push(rx, pcmPacket(0, 0, 120));
    const auto s = rx.stats();
    EXPECT_GE(s.lastPacketMs, before);
    EXPECT_LE(s.lastPacketMs, orvane::steadyMs());
    EXPECT_TRUE(s.active);
}

TEST(AudioReceiver, APauseInArrivalsRaisesTheExtraLatency) {
    struct Case {
        // Above 40 ms the expected boost is 1.2 times the gap plus 20 ms: 41 gives 69.2 and 100
        // gives 140. A gap of 999 would give 1218.8, so there the cap decides.
        double gapMs, rttMs, boostMs;
    } cases[] = {
        {40, 0, 0},      {41, 0, 69.2}, {100, 0, 140}, {999, 0, 300}, // capped at 300 ms
        {999, 250, 500},                                              // or at twice the round trip when that is more
        {1000, 0, 0},                                                 // a second or more is a new start, not a pause
    };
    for (const auto& c : cases) {
        Receiver r;
        r.rx.setRtt(c.rttMs);
        push(r.rx, pcmPacket(0, 0, 120));
        r.clock.advanceMs(c.gapMs);
        push(r.rx, pcmPacket(1, 120, 120));
        const auto s = r.rx.stats();
        EXPECT_NEAR(s.boostMs, c.boostMs, 1e-9) << c.gapMs << " " << c.rttMs;
        EXPECT_NEAR(s.targetMs, 20 + c.boostMs, 1e-9);
        EXPECT_EQ(s.stalls, c.boostMs > 0 ? 1u : 0u) << c.gapMs;
    }
}

TEST(AudioReceiver, SteadyLossRaisesTheFloorOfTheExtraLatency) {
    struct Case {
        const char* what;
        std::function<bool(uint32_t)> lose;
        double boostMs;
    } cases[] = {
        {"2 %", [](uint32_t seq) { return seq % 50 == 7; }, 0},
        {"5 %", [](uint32_t seq) { return seq % 20 == 7; }, 20},
        {"12 %", [](uint32_t seq) { return seq % 25 >= 22; }, 40},
    };
    for (const auto& c : cases) {
        Receiver r;
        for (uint32_t seq = 0; seq < 120; ++seq) { // 300 ms of packets, 2.5 ms apart
            // A lost packet still takes its 2.5 ms. Even three lost in a row leave only 10 ms
            // between arrivals, far below the 40 ms beyond which a pause is counted, so any boost
            // here comes from loss alone.
            if (!c.lose(seq)) push(r.rx, pcmPacket(seq, seq * 120, 120));
            r.clock.advanceMs(2.5);
        }
        EXPECT_EQ(r.rx.stats().boostMs, c.boostMs) << c.what;
    }
}

TEST(AudioReceiver, ARunOfLatePacketsReanchorsOnlyAtTheTwentiethAndAfter499Ms) {
    Receiver r;
    const uint32_t start = 100000;
    push(r.rx, pcmPacket(0, start, 120));
    // Play stands 840 frames before the first packet: these all end before it.
    uint32_t seq = 1;
    // Each late packet takes a fresh number but the same old position, so it is late by position
    // and not a repeated number.
    auto late = [&] { push(r.rx, pcmPacket(seq++, start - 5000, 120)); };
    for (int i = 0; i < 19; ++i, r.clock.advanceMs(10)) late();
    EXPECT_EQ(r.rx.stats().late, 19u);
    push(r.rx, pcmPacket(1, start + 120, 120)); // in time: the run starts again

    // The run is timed from here: the first late packet of the new run arrives at 0 ms.
    const uint64_t runStart = r.clock.us;
    auto at = [&](uint64_t ms) { r.clock.us = runStart + ms * 1000; };
    for (uint64_t ms = 0; ms <= 490; ms += 10) { // 50 late packets over 490 ms
        at(ms);
        late();
    }
    at(499);
    late();
    auto s = r.rx.stats();
    // 50 packets up to 490 ms and one at 499. The number of late packets alone does not cause a
    // restart while the run is shorter than 500 ms.
    EXPECT_EQ(s.late, 19u + 51u);
    EXPECT_EQ(s.restarts, 0u);
    at(500);
    late();
    s = r.rx.stats();
    // The packet that triggers the restart is not itself counted as late.
    EXPECT_EQ(s.late, 70u);
    EXPECT_EQ(s.restarts, 1u);
    EXPECT_DOUBLE_EQ(s.bufferMs, 20); // the playout follows the newest packet
    // seq already stands one past the packet that restarted the stream, so this one continues it
    // in both number and position.
    push(r.rx, pcmPacket(seq, start - 5000 + 120, 120));
    s = r.rx.stats();
    EXPECT_EQ(s.late, 70u);
    EXPECT_EQ(s.lost, 0u);
}

TEST(AudioReceiver, DatagramsThatAreNotValidSoundAreDroppedWithoutCounting) {
    // Takes the packet by value, so every edit starts from an undamaged copy.
    auto with = [](std::vector<uint8_t> p, size_t at, uint8_t value) {
        p[at] = value;
        return p;
    };
    const auto good = pcmPacket(1, 120, 120, 2);
    auto opus480 = sound::header(2, 1, 120, 480, 0, sound::kOpus, 0);
    // Some entries are cut short, others have one byte changed. Byte 21 is the low half of the
    // frame count: 480 is 0x01E0, and 0xDF there makes 0x01DF, which is 479.
    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + 21),
        with(good, 0, 0xFE),
        with(good, 11, 3),
        with(good, 11, sound::kFeedback),
        with(good, 10, 0),
        with(good, 10, 9),
        std::vector<uint8_t>(good.begin(), good.end() - 1),
        with(opusPacket(1, 120), 10, 3),
        with(opusPacket(1, 120), 21, 0xDF), // 479 frames
        opus480,                            // 22 bytes with 480 frames
    };
    // The bad datagrams go in twice: first they must not start a stream, then they must not
    // disturb a running one.
    Receiver r;
    for (const auto& b : bad) r.rx.push(b.data(), b.size()); // before any stream
    EXPECT_FALSE(r.rx.stats().active);
    EXPECT_EQ(r.rx.stats().packets, 0u);

    push(r.rx, pcmPacket(0, 0, 120, 2));
    for (const auto& b : bad) r.rx.push(b.data(), b.size());
    const auto s = r.rx.stats();
    EXPECT_EQ(s.packets, 1u);
    EXPECT_EQ(s.restarts, 0u);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.late + s.lost + s.duplicates, 0u);
}

TEST(AudioReceiver, APacketFarAheadStopsFillingTheMissingListAndItsGapIsGivenUp) {
    Receiver r;
    push(r.rx, pcmPacket(0, 100000, 120));
    // 2^31 - 1 numbers skipped: the list fills to its bound and no further.
    push(r.rx, pcmPacket(0x80000000u, 100120, 120));
    // The counter takes the whole gap, although the list of missing numbers holds only kMaxMissing
    // of them; the unrecovered count below covers just the listed ones.
    EXPECT_EQ(r.rx.stats().lost, 0x7FFFFFFFu);
    // Those numbers would start before the stream did: they are given up at once...
    auto fb = feedbackNow(r.rx);
    ASSERT_TRUE(fb);
    EXPECT_TRUE(fb->requests.empty());
    EXPECT_EQ(fb->ack, 0x80000001u);
    EXPECT_EQ(r.rx.stats().unrecovered, AudioReceiver::kMaxMissing);
    // ...so the list has room again for the next real gap.
    push(r.rx, pcmPacket(0x80000001u, 100240, 120));
    push(r.rx, pcmPacket(0x80000003u, 100480, 120));
    // Shorter than the 3 ms repeat interval: a number never requested before does not have to wait
    // for it.
    r.clock.advanceMs(1);
    fb = feedbackNow(r.rx);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->requests, (std::vector<uint32_t>{0x80000002u}));
}

TEST(AudioReceiver, OpusPacketsWaitOnlySoFarAheadOfTheDecoder) {
    Receiver r;
    push(r.rx, opusPacket(1000, 48000));
    EXPECT_EQ(r.rx.stats().decodeSeq, 1000u);
    // The window is 2000 numbers from the decoder's position: 2999 is kept, while 3000 below is
    // refused and leaves the pending count at 2.
    push(r.rx, opusPacket(1000 + 1999, 48480));
    EXPECT_EQ(r.rx.stats().pending, 2u);
    push(r.rx, opusPacket(1000 + 2000, 48480));
    EXPECT_EQ(r.rx.stats().pending, 2u);
    EXPECT_EQ(r.rx.stats().pendingFirst, 1000u);

    // Distinct numbers anywhere, and near the decoder, where most are kept.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) push(r.rx, opusPacket(static_cast<uint32_t>(random()), 48480));
    // The sum wraps, giving numbers from 2000 below zero up to 5999. 20,000 draws over 8000
    // numbers hit each 2.5 times on average, so roughly 92 % of the 2000 numbers in the window
    // turn up, comfortably above 1500.
    for (int i = 0; i < 20000; ++i) push(r.rx, opusPacket(1000 - 3000 + random() % 8000, 48480));
    const auto s = r.rx.stats();
    EXPECT_LE(s.pending, AudioReceiver::kMaxOpusAhead);
    EXPECT_GT(s.pending, 1500u);
    EXPECT_EQ(s.restarts, 0u);
}

TEST(AudioReceiver, TheLatencyStaysWithinWhatTheRingCanHold) {
    Loop loop(2000);
    EXPECT_DOUBLE_EQ(loop.rx.stats().targetMs, AudioReceiver::kMaxLatencyMs);
    loop.signal = [](uint64_t p) { return static_cast<float>(0.5 * std::sin(p * 0.0123)); };
    loop.start();
    loop.steps(400); // 2 s
    // 1700 ms are 81,600 frames, and the first packet's 120 frames already count towards them, so
    // its sound starts after 81,480 frames of silence.
    const size_t silence = 81600 - 120;
    ASSERT_GT(loop.out.size(), silence + 10000);
    for (size_t i = 0; i < silence; i += 97) ASSERT_EQ(loop.out[i], 0.0f) << i;
    for (size_t i = silence; i < loop.out.size(); i += 89)
        ASSERT_NEAR(loop.out[i], loop.signal(1000 + (i - silence)), 1e-6) << i;
    EXPECT_EQ(loop.rx.stats().concealed, 0u);

    Receiver r(1600);
    r.rx.setRtt(1000);
    push(r.rx, pcmPacket(0, 0, 120));
    r.clock.advanceMs(900); // a pause that would ask for 1100 ms more
    push(r.rx, pcmPacket(1, 120, 120));
    // The pause asks for 1.2 * 900 + 20 = 1100 ms, which twice the round trip, 2000 ms, would
    // allow. The total may not exceed 1700, however, so a target of 1600 leaves room for only 100.
    EXPECT_DOUBLE_EQ(r.rx.stats().boostMs, 100);
    EXPECT_DOUBLE_EQ(r.rx.stats().targetMs, 1700);
}
