// The transit map and the clock follower that regenerates MIDI clock and
// time code on a steady grid.
#include "midi/ClockFollower.h"
#include "midi/TransitMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using orvane::ClockFollower;
using orvane::TransitMap;

namespace {

// 60,000,000 us / 120 beats / 24 ticks = 20833.3, rounded to a whole number so that tick times are
// exact.
constexpr double kTick = 20833; // us between clock ticks at 120 bpm

// Hands over one message and returns what that message alone brought out, filled-in ones included.
// The arrival is when the message came in; now is when it is handled, which can be later.
std::vector<ClockFollower::Emit> feed(ClockFollower& f, std::vector<uint8_t> msg, uint64_t arrival, uint64_t now,
                                      bool fill = false) {
    std::vector<ClockFollower::Emit> out;
    EXPECT_TRUE(f.onMessage(msg.data(), msg.size(), arrival, now, fill, out));
    return out;
}

// Times start at one second and are worked out from k, so no rounding adds up over many ticks.
uint64_t tickAt(int k) { return 1000000 + static_cast<uint64_t>(std::llround(k * kTick)); }

// A follower that has seen count steady ticks, the last at tickAt(count - 1).
ClockFollower steady(int count, uint64_t delay = 5000) {
    ClockFollower f;
    f.delay = delay;
    for (int k = 0; k < count; ++k) feed(f, {0xF8}, tickAt(k), tickAt(k));
    return f;
}

} // namespace

// --- transit map -------------------------------------------------------------

TEST(TransitMap, FollowsTheFastestTransitAtOnce) {
    TransitMap map;
    // A timestamp tick is 100 us, so 1000 is 100,000 us and the first offset is 4,900,000. For
    // 1010 that gives 5,001,000, although the message came at 5,002,000. The third arrives at
    // 5,001,500 for 102,000 us, which lowers the offset to 4,899,500.
    EXPECT_EQ(map.toLocal(1000, 5000000), 5000000u);
    EXPECT_EQ(map.toLocal(1010, 5002000), 5001000u) << "1 ms slower than the fastest so far";
    EXPECT_EQ(map.toLocal(1020, 5001500), 5001500u) << "faster: the offset drops by 500";
    EXPECT_EQ(map.offset, 4899500);
}

TEST(TransitMap, UnwrapsTimestampsPast32Bits) {
    TransitMap map;
    // From FFFFFFF0 to 10 is 32 ticks across the wrap, and the arrival moves by the matching 3200
    // us. Going from 10 to 08 must count as 8 back, not as almost a whole turn forward, hence 24.
    map.toLocal(0xFFFFFFF0, 1000000000);
    int64_t before = map.peerTicks;
    map.toLocal(0x10, 1000003200);
    EXPECT_EQ(map.peerTicks - before, 32);
    map.toLocal(0x08, 1000003200);
    EXPECT_EQ(map.peerTicks - before, 24) << "a small step back is followed";
}

// The offset may grow by 100 us a second however often it is asked: with
// calls 5 ms apart each call's share is half a microsecond.
TEST(TransitMap, LetsTheOffsetGrowAtItsDriftRateEvenWithCallsCloseTogether) {
    TransitMap map;
    map.toLocal(1000, 5000000); // the fastest transit, then every message 2 ms slower
    const int64_t start = map.offset;
    for (int k = 1; k <= 6000; ++k) {
        // 50 ticks and 5000 us pass with each call, so the clocks run alike and the extra transit
        // stays at 2 ms.
        uint64_t now = 5000000 + 5000ull * k + 2000;
        map.toLocal(static_cast<uint32_t>(1000 + 50 * k), now);
        double seconds = k * 0.005;
        // The growth stops at 2000 because the offset must not pass the transit actually seen.
        double allowed = std::min(100 * seconds, 2000.0);
        ASSERT_LE(map.offset - start, allowed + 1e-6) << k;
        // At most 1 us may be missing, which is the part below a whole microsecond. If each call
        // dropped its half microsecond, the offset would not grow at all.
        ASSERT_GE(map.offset - start, allowed - 1) << k;
    }
    // 2000 us at 100 us a second take 20 s, reached at call 4000; the remaining 2000 calls must
    // not push it further.
    EXPECT_EQ(map.offset - start, 2000) << "caught up with the slower transit after 20 s";
}

// --- clock follower: MIDI clock ----------------------------------------------

TEST(ClockFollower, SteadyTicksSettleToTheirPeriodAndAJitteredTickMovesTheOutputByThePhaseGain) {
    ClockFollower f;
    f.delay = 50000; // enough for a late tick to be played on the grid, not at once
    std::vector<uint64_t> times;
    for (int k = 0; k < 100; ++k) {
        auto out = feed(f, {0xF8}, tickAt(k), tickAt(k));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FALSE(out[0].filled);
        times.push_back(out[0].time);
    }
    EXPECT_EQ(times[0], tickAt(0) + 50000) << "the first tick plays at its delayed arrival";
    EXPECT_NEAR(f.clock.period, kTick, 1);
    // The first 50 ticks are left out, as the period is still settling there.
    for (size_t k = 50; k < times.size(); ++k) EXPECT_NEAR(static_cast<double>(times[k] - times[k - 1]), kTick, 2);

    const uint64_t last = times.back();
    const double period = f.clock.period;
    auto out = feed(f, {0xF8}, tickAt(100) + 8000, tickAt(100) + 8000);
    ASSERT_EQ(out.size(), 1u);
    // The tick comes 8000 us late, but the output moves by 8 percent of that, 640 us, from where
    // the grid expected it.
    EXPECT_NEAR(static_cast<double>(out[0].time) - (last + period), 0.08 * 8000, 20);
    EXPECT_EQ(f.resyncs, 0u);
    EXPECT_EQ(f.clockIn, 101u);
    EXPECT_EQ(f.clockOut, 101u);
}

TEST(ClockFollower, FillsTicksAGapShowsMissingOnlyWhenAskedTo) {
    // The last tick seen is number 19. The next one arrives at 22, three periods later, so two are
    // missing between them.
    ClockFollower filled = steady(20, 50000);
    auto out = feed(filled, {0xF8}, tickAt(22), tickAt(22), true); // ticks 20 and 21 were lost
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].filled);
    EXPECT_TRUE(out[1].filled);
    EXPECT_FALSE(out[2].filled);
    EXPECT_NEAR(static_cast<double>(out[1].time - out[0].time), kTick, 50);
    EXPECT_NEAR(static_cast<double>(out[2].time - out[1].time), kTick, 50);
    EXPECT_EQ(filled.clockFilled, 2u);

    ClockFollower plain = steady(20);
    // Without the fill flag nothing is added. The follower gives up its grid, counts a resync and
    // starts over from this tick.
    out = feed(plain, {0xF8}, tickAt(24), tickAt(24) + 9000); // five periods of silence: a stop
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(plain.resyncs, 1u);
    EXPECT_FALSE(plain.clock.locked);
    // The delayed arrival would be 5000 us after the tick, but it is handled 9000 us after, so now
    // is the earliest time left.
    EXPECT_EQ(out[0].time, tickAt(24) + 9000) << "played at once: now is past the delayed arrival";
}

TEST(ClockFollower, ThreeOutliersInARowLockToTheNewTempo) {
    ClockFollower f = steady(20);
    // 15000 us lies too far from the settled 20833 to be taken as jitter. The third such gap in a
    // row is accepted as the new tempo, and the period becomes exactly 15000 without a slow
    // approach.
    for (int k = 1; k <= 3; ++k) feed(f, {0xF8}, tickAt(19) + 15000 * k, tickAt(19) + 15000 * k);
    EXPECT_EQ(f.resyncs, 1u);
    EXPECT_EQ(f.clock.period, 15000);
    EXPECT_TRUE(f.clock.locked);
}

TEST(ClockFollower, StartAndContinueCarryTheTempoOnFromTheirOwnTime) {
    ClockFollower f = steady(50);
    const double period = f.clock.period;
    auto stop = feed(f, {0xFC}, tickAt(50), tickAt(50));
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].time, tickAt(50) + 5000);

    const uint64_t startAt = tickAt(50) + 2000000;
    auto start = feed(f, {0xFA}, startAt, startAt);
    ASSERT_EQ(start.size(), 1u);
    // The tick follows the start by one period and must be played one period after it, on the
    // tempo learned before the stop.
    auto tick = feed(f, {0xF8}, startAt + 20833, startAt + 20833);
    ASSERT_EQ(tick.size(), 1u);
    EXPECT_NEAR(static_cast<double>(tick[0].time - start[0].time), period, 50);
    EXPECT_EQ(f.resyncs, 0u) << "two seconds of stop are not a gap to resync from";

    // The song position comes out with its bytes unchanged.
    auto position = feed(f, {0xF2, 0x10, 0x00}, startAt + 30000, startAt + 30000);
    EXPECT_EQ(position[0].bytes, (std::vector<uint8_t>{0xF2, 0x10, 0x00}));
}

TEST(ClockFollower, OtherMessagesAndShortOnesAreNotItsToHandle) {
    ClockFollower f;
    std::vector<ClockFollower::Emit> out;
    // F2 needs two data bytes and F1 one, so the short forms are refused like the empty message. A
    // false return with nothing put out leaves the message to the caller.
    const std::vector<std::vector<uint8_t>> others = {{}, {0xF2, 0x10}, {0xF1}, {0x90, 60, 100}, {0xFE}, {0xF0, 0xF7}};
    for (const auto& msg : others) EXPECT_FALSE(f.onMessage(msg.data(), msg.size(), 1000, 1000, false, out));
    EXPECT_TRUE(out.empty());
}

TEST(ClockFollower, OutputTimesNeverGoBackwards) {
    ClockFollower f;
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> kind(0, 5), jitter(-30000, 30000), delayUs(0, 60000);
    // F8 is listed twice, so that clock ticks come up about twice as often as each other kind.
    const std::vector<std::vector<uint8_t>> messages = {{0xF8}, {0xF8}, {0xF1, 0x21}, {0xFA}, {0xFC}, {0xF2, 1, 2}};
    uint64_t previous = 0;
    for (int i = 0; i < 5000; ++i) {
        // The delay changes with each message. A sudden drop from 60 ms to 0 would pull an output
        // time before the last one if the follower did not hold it back.
        f.delay = static_cast<uint64_t>(delayUs(rng));
        // Jitter of 30 ms on steps of 10 ms lets arrivals overtake each other. The first sums can
        // be negative, but adding the one-second start brings the time back above zero.
        uint64_t arrival = 1000000 + static_cast<uint64_t>(i * 10000 + jitter(rng));
        auto out = feed(f, messages[static_cast<size_t>(kind(rng))], arrival, arrival + 1000, i % 3 == 0);
        for (const auto& e : out) {
            ASSERT_GE(e.time, previous) << "message " << i;
            previous = e.time;
        }
    }
}

// A clock with 2 ms of jitter in its arrival times comes out even.
TEST(ClockFollower, RegeneratedClockFromAJitteryInputIsSteadyAfterLock) {
    ClockFollower f;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> jitter(-2000, 2000);
    std::vector<double> in, out;
    for (int k = 0; k < 3000; ++k) {
        // Adding 2000 shifts the jitter to the range 0 to 4000, so the value is not negative when
        // it is converted to unsigned.
        uint64_t arrival = tickAt(k) + static_cast<uint64_t>(std::llround(jitter(rng) + 2000));
        auto emits = feed(f, {0xF8}, arrival, arrival);
        for (const auto& e : emits) out.push_back(static_cast<double>(e.time));
        in.push_back(static_cast<double>(arrival));
    }
    // Standard deviation of the gaps between neighbouring times. The first 200 times are skipped,
    // so the phase before the follower has settled does not count.
    auto spacingDeviation = [](const std::vector<double>& times, size_t from) {
        std::vector<double> gaps;
        for (size_t i = from + 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
        double mean = 0, sq = 0;
        for (double g : gaps) mean += g;
        mean /= static_cast<double>(gaps.size());
        for (double g : gaps) sq += (g - mean) * (g - mean);
        return std::sqrt(sq / static_cast<double>(gaps.size()));
    };
    ASSERT_EQ(out.size(), in.size()) << "no ticks added or lost";
    // The input must really be uneven, or the next check would prove nothing. An even spread of
    // 2000 us either way gives gaps a deviation of about 1630 us.
    EXPECT_GT(spacingDeviation(in, 200), 1000);
    EXPECT_LT(spacingDeviation(out, 200), 500);
    EXPECT_EQ(f.resyncs, 0u);
}

// --- clock follower: time code -----------------------------------------------

TEST(ClockFollower, QuarterFramesAssembleTheTimeAndPieceZeroAdvancesIt) {
    ClockFollower f;
    // 01:02:03:04 at 25 frames: pieces 0-7 with their values.
    const uint8_t pieces[] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
    uint64_t t = 1000000;
    for (uint8_t piece : pieces) {
        t += 10000;
        auto out = feed(f, {0xF1, piece}, t, t);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0xF1, piece}));
        // The time becomes known with piece 7, when all eight have been seen.
        EXPECT_EQ(f.timeKnown, piece == 0x72);
    }
    // The high digit of a data byte is the piece number, the low digit its value. In piece 7,
    // 0x72, the value 2 holds the hours' high bit, 0, and above it the rate code 1 for 25 frames.
    EXPECT_EQ((std::vector<int>{f.hours, f.minutes, f.seconds, f.frames, f.rateCode}),
              (std::vector<int>{1, 2, 3, 4, 1}));
    // Eight quarter frames last two frames, so the next piece 0 moves the time from frame 4 to
    // frame 6.
    feed(f, {0xF1, 0x06}, t + 10000, t + 10000);
    EXPECT_EQ((std::vector<int>{f.hours, f.minutes, f.seconds, f.frames}), (std::vector<int>{1, 2, 3, 6}));
    EXPECT_EQ(f.mtcIn, 9u);
}

TEST(ClockFollower, MissingQuarterFramesAreFilledFromTheCurrentTime) {
    ClockFollower f;
    f.delay = 50000;
    const uint8_t pieces[] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72, 0x06};
    uint64_t t = 1000000;
    // Each quarter frame is played as it arrives, t us from the start.
    auto quarter = [&](uint8_t data, uint64_t after, bool fill = false) {
        t += after;
        return feed(f, {0xF1, data}, t, t, fill);
    };
    // Nine pieces 10 ms apart, enough to lock the follower to that period.
    for (uint8_t piece : pieces) quarter(piece, 10000); // now 01:02:03:06, piece 0 last
    ASSERT_TRUE(f.mtc.locked);

    // Piece 3 comes 30 ms after piece 0, three periods. Pieces 1 and 2 are built from the known
    // time: 0x10 for the frames' high digit, 0, and 0x23 for the seconds' low digit, 3.
    auto out = quarter(0x30, 30000, true); // pieces 1 and 2 were lost
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0xF1, 0x10}));
    EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{0xF1, 0x23}));
    EXPECT_EQ(out[2].bytes, (std::vector<uint8_t>{0xF1, 0x30}));
    EXPECT_TRUE(out[0].filled && out[1].filled && !out[2].filled);
    EXPECT_NEAR(static_cast<double>(out[1].time - out[0].time), 10000, 100);
    EXPECT_EQ(f.mtcFilled, 2u);

    quarter(0x42, 10000);
    quarter(0x50, 10000);
    // 40 ms after piece 5 are four periods, so three pieces are missing. The filled piece 0 must
    // advance the time as a received one does, from frame 6 to 8, and carry the new value as 0x08.
    out = quarter(0x10, 40000, true); // 6, 7 and the next 0 lost: the time moves on
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0xF1, 0x61}));
    EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{0xF1, 0x72})) << "hours' high bit and the rate";
    EXPECT_EQ(out[2].bytes, (std::vector<uint8_t>{0xF1, 0x08}));
    EXPECT_EQ((std::vector<int>{f.hours, f.minutes, f.seconds, f.frames}), (std::vector<int>{1, 2, 3, 8}));
}

TEST(ClockFollower, TimeCodeFramesCountAtEachRateWithDropFrameSkips) {
    struct Case {
        int rate;
        std::vector<int> from;
        int count;
        std::vector<int> to;
    } cases[] = {
        {2, {0, 0, 59, 29}, 1, {0, 1, 0, 2}},   // drop-frame skips frames 0 and 1
        {2, {0, 9, 59, 29}, 1, {0, 10, 0, 0}},  // but not in every tenth minute
        {2, {0, 1, 0, 2}, 28, {0, 1, 1, 0}},    // a second of a dropping minute has 30 frames
        {3, {0, 0, 59, 29}, 1, {0, 1, 0, 0}},   // 30 frames, no drop
        {0, {0, 0, 0, 23}, 1, {0, 0, 1, 0}},    // 24 frames
        {1, {0, 0, 0, 24}, 2, {0, 0, 1, 1}},    // 25 frames
        {3, {23, 59, 59, 29}, 1, {0, 0, 0, 0}}, // the day wraps
        {1, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},     // nothing to add
        {1, {1, 2, 3, 4}, -3, {1, 2, 3, 4}},    //
        {9, {0, 0, 0, 29}, 1, {0, 0, 1, 0}},    // an unknown rate counts as 30
    };
    for (const auto& c : cases) {
        // mtcAddFrames changes the time in place, so it works on copies. In the first case, one
        // frame after 0:00:59:29 is 0:01:00:02, as frames 0 and 1 of that minute do not exist.
        int h = c.from[0], m = c.from[1], s = c.from[2], fr = c.from[3];
        orvane::mtcAddFrames(h, m, s, fr, c.rate, c.count);
        EXPECT_EQ((std::vector<int>{h, m, s, fr}), c.to) << "rate " << c.rate << " count " << c.count;
    }
}
