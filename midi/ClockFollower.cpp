/*
 * Evens out the arrival times of MIDI clock ticks and MIDI time code quarter frames. onMessage()
 * takes each message with its arrival time and appends it to a list with the time to play it, a
 * fixed delay later. Clock and time code each have a Loop, in which step() predicts the next time
 * from a running period and corrects it by part of the error. On request, messages lost in a gap
 * are filled in. Both streams pass through order(), so their play times share one sequence that
 * doesn't run backwards.
 */
#include "midi/ClockFollower.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

constexpr double kMaxFill = 96;      // ticks filled in at most for one gap
constexpr double kMinJumpUs = 10000; // an error this large is a jump, not jitter
constexpr double kMinPeriodUs = 100;
constexpr int kSteadyCount = 49; // steps before the error counts as steady

int64_t later(int64_t a, int64_t b) { return a > b ? a : b; }

} // namespace

// Counts one frame at a time, so that each minute crossed gets its drop-frame check. With rate
// code 2, one frame after 00:00:59:29 is 00:01:00:02, while after 00:09:59:29 it is 00:10:00:00.
void mtcAddFrames(int& hours, int& minutes, int& seconds, int& frames, int rateCode, int count) {
    static constexpr int kRates[4] = {24, 25, 30, 30};
    int code = std::clamp(rateCode, 0, 3);
    for (int i = 0; i < count; ++i) {
        if (++frames >= kRates[code]) {
            frames = 0;
            if (++seconds > 59) {
                seconds = 0;
                if (++minutes > 59) {
                    minutes = 0;
                    hours = (hours + 1) % 24;
                }
            }
        }
        // Drop-frame time code skips frames 0 and 1 of every minute but each tenth.
        if (code == 2 && frames == 0 && seconds == 0 && minutes % 10 != 0) frames = 2;
    }
}

// Raises a time to the latest one given out so far, whichever stream that came from.
uint64_t ClockFollower::order(uint64_t t) {
    orderUs = std::max(orderUs, t);
    return orderUs;
}

// Forgets the timing and the time code position but leaves the running counters and maxErrorUs.
// The old pieces may stay, since `seen` and timeKnown no longer vouch for them.
void ClockFollower::reset() {
    clock = Loop{};
    mtc = Loop{};
    orderUs = 0;
    lastPiece = -1;
    seen = 0;
    timeKnown = false;
}

// The eight pieces of one cycle span two frames.
void ClockFollower::mtcNextCycle() {
    if (timeKnown) mtcAddFrames(hours, minutes, seconds, frames, rateCode, 2);
}

uint8_t ClockFollower::pieceValue(int piece) const {
    // Even pieces carry a field's low nibble, odd ones its high bits; the last
    // one also carries the rate.
    const int field = std::array<int, 4>{frames, seconds, minutes, hours}[static_cast<size_t>(piece / 2) & 3];
    int value = piece % 2 == 0 ? field : field >> 4;
    // The rate sits above the single high bit of the hours: hour 17 with rate code 3 gives 1 + 6 =
    // 7.
    if (piece == 7) value += 2 * rateCode;
    return static_cast<uint8_t>(value & 0xF);
}

// Works out when to play an arrival and, when filling, the lost ones before it. The loop first has
// no arrival, then one arrival but no period, and is locked once it has a period. At least one
// time is appended on each path, the last one for the arrival itself; onMessage() relies on that.
void ClockFollower::step(Loop& loop, uint64_t arrival, uint64_t now, bool filling, std::vector<uint64_t>& times) {
    const int64_t nowUs = static_cast<int64_t>(now);
    const int64_t target = static_cast<int64_t>(arrival + delay);
    // The cast to signed makes an arrival earlier than the last one a negative gap instead of a
    // huge one.
    const int64_t diff = static_cast<int64_t>(arrival - loop.lastArrival);
    // Plays this arrival at its delayed time and measures from it.
    auto restart = [&] {
        times.push_back(static_cast<uint64_t>(later(target, nowUs)));
        loop.lastOut = static_cast<uint64_t>(target);
        loop.lastArrival = arrival;
        loop.correction = 0;
    };

    if (!loop.started) {
        loop.started = true;
        loop.locked = false;
        loop.count = 1;
        restart();
        return;
    }
    if (!loop.locked) {
        // A filling step can't set the period, because its gap may cover several messages.
        if (!filling && diff > 0) {
            loop.period = static_cast<double>(diff);
            loop.locked = true;
            loop.count = 2;
            loop.outliers = 0;
        }
        restart();
        return;
    }

    int n = 1;
    if (filling) {
        // With a period of 20000, a gap of 60000 gives n = 3: two lost ticks and the one that
        // arrived. Up to 1.5 periods the gap counts as jitter.
        if (diff > 1.5 * loop.period) n = static_cast<int>(std::lround(std::clamp(diff / loop.period, 1.0, kMaxFill)));
    } else {
        // One odd gap doesn't change the tempo. Three in a row, each off by more than a quarter of
        // the period, do: the latest gap becomes the new period.
        if (std::fabs(static_cast<double>(diff) - loop.period) > 0.25 * loop.period) {
            if (++loop.outliers >= 3) {
                ++resyncs;
                loop.outliers = 0;
                if (diff > 0) {
                    loop.period = static_cast<double>(diff);
                    loop.count = 2;
                } else {
                    // Arrivals going backwards give no period to lock to.
                    loop.locked = false;
                    loop.count = 1;
                }
                restart();
                return;
            }
        } else {
            loop.outliers = 0;
        }
        if (diff > 4 * loop.period) { // a gap, such as a stop
            ++resyncs;
            loop.locked = false;
            loop.count = 1;
            restart();
            return;
        }
    }

    const double limit = std::max(kMinJumpUs, 2.5 * loop.period);
    for (int i = 1; i <= n; ++i) {
        // Spreads the n messages evenly over the gap; for i = n this is the arrival plus the
        // delay.
        int64_t t = std::llround(static_cast<double>(i) * static_cast<double>(diff) / n) +
                    static_cast<int64_t>(loop.lastArrival + delay);
        double u = static_cast<double>(loop.lastOut) + loop.period;
        // The error between the time wanted and the loop's prediction. A part of it, phaseGain,
        // moves this output, and another, periodGain, adjusts the period.
        double e = static_cast<double>(t) - u;
        if (std::fabs(e) > limit) {
            ++resyncs;
            if (diff > 0) loop.period = static_cast<double>(diff) / n;
            times.push_back(static_cast<uint64_t>(later(t, nowUs)));
            loop.lastOut = static_cast<uint64_t>(later(t, 0));
            loop.correction = 0;
        } else {
            int64_t out = std::llround(u + phaseGain * e);
            loop.period = std::max(kMinPeriodUs, loop.period + periodGain * e);
            // Keeps the loop's own time, not the one raised to `now`, so a late call doesn't shift
            // the predictions that follow.
            loop.lastOut = static_cast<uint64_t>(later(out, 0));
            int64_t played = later(out, nowUs);
            times.push_back(static_cast<uint64_t>(played));
            loop.correction = static_cast<double>(played - t);
            if (n == 1 && loop.count >= kSteadyCount) maxErrorUs = std::max(maxErrorUs, std::fabs(loop.correction));
        }
    }
    loop.lastArrival = arrival;
    if (loop.count < std::numeric_limits<int>::max()) ++loop.count;
}

// Returns true for the clock, transport and time code messages it takes over. On false nothing was
// appended, and the message is left to the caller.
bool ClockFollower::onMessage(const uint8_t* bytes, size_t length, uint64_t arrival, uint64_t now, bool fill,
                              std::vector<Emit>& out) {
    if (bytes == nullptr || length == 0) return false;
    const uint8_t status = bytes[0];

    if (status == 0xF8) {
        ++clockIn;
        times_.clear();
        step(clock, arrival, now, fill, times_);
        for (size_t i = 0; i < times_.size(); ++i) {
            bool filled = i + 1 < times_.size();
            out.push_back(Emit{order(times_[i]), {0xF8}, filled});
            ++clockOut;
            if (filled) ++clockFilled;
        }
        return true;
    }

    if (status == 0xFA || status == 0xFB || status == 0xFC || (status == 0xF2 && length >= 3)) {
        // Transport messages get the same delay as the ticks, or a start would overtake ticks that
        // arrived before it.
        order(std::max(arrival + delay, now));
        out.push_back(Emit{orderUs, std::vector<uint8_t>(bytes, bytes + length), false});
        if (status == 0xFA || status == 0xFB) {
            if (clock.period > 0) {
                // Start and continue keep the tempo: the loop goes on from here.
                clock.started = true;
                clock.locked = true;
                // The next tick is expected one period after the start. Otherwise the pause before
                // it would be measured as a gap.
                clock.lastOut = orderUs;
                clock.lastArrival = arrival;
            } else {
                clock = Loop{};
            }
        }
        return true;
    }

    if (status != 0xF1 || length < 2) return false;

    ++mtcIn;
    const uint8_t data = bytes[1];
    const int piece = (data >> 4) & 7;
    const uint8_t value = data & 0xF;

    std::vector<uint8_t> generated;
    bool wrapped = false;
    if (fill && lastPiece != -1 && timeKnown && mtc.locked) {
        // The pieces run from 0 to 7 in a circle: after 5, a 1 means (1 - 5 - 1 + 16) % 8 = 3
        // missing, namely 6, 7 and 0. Losses of whole cycles can't be seen here.
        int missing = (piece - lastPiece - 1 + 16) % 8;
        for (int k = 1; k <= missing; ++k) {
            int p = (lastPiece + k) % 8;
            if (p == 0) {
                // The time must move on before pieceValue() reads it, since piece 0 begins the
                // next cycle.
                mtcAddFrames(hours, minutes, seconds, frames, rateCode, 2);
                wrapped = true;
            }
            uint8_t v = pieceValue(p);
            pieces[p] = v;
            seen = p == 0 ? 1 : static_cast<uint8_t>(seen | 1 << p);
            generated.push_back(static_cast<uint8_t>(p * 16 + v));
        }
    }

    if (piece != 0 || wrapped) {
        pieces[piece] = value;
        seen = piece == 0 ? 1 : static_cast<uint8_t>(seen | 1 << piece);
        // The time is read once all eight pieces since piece 0 are there, received or filled in.
        // The masks keep just the bits that belong to each field.
        if (seen == 0xFF && piece == 7) {
            frames = pieces[0] + 16 * (pieces[1] & 1);
            seconds = pieces[2] + 16 * (pieces[3] & 3);
            minutes = pieces[4] + 16 * (pieces[5] & 3);
            hours = pieces[6] + 16 * (pieces[7] & 1);
            rateCode = (pieces[7] >> 1) & 3;
            timeKnown = true;
        }
    } else {
        // Moves the known time to the new cycle, so that pieces lost from it can be filled in
        // before the cycle is complete.
        if (timeKnown) mtcAddFrames(hours, minutes, seconds, frames, rateCode, 2);
        pieces[0] = value;
        seen = 1;
    }

    // Saved first, because step() overwrites lastOut.
    const uint64_t prev = mtc.lastOut;
    times_.clear();
    step(mtc, arrival, now, !generated.empty(), times_);
    const uint64_t last = times_.back();
    const size_t g = generated.size();
    const uint64_t span = last > prev ? last - prev : 0;
    for (size_t i = 0; i < g; ++i) {
        // step() estimates the number lost from the gap, which may differ from the count by piece
        // numbers. Then the filled ones are spread evenly: 3 of them between 1000 and 5000 go at
        // 2000, 3000 and 4000.
        uint64_t t = times_.size() == g + 1 ? times_[i] : prev + span * (i + 1) / (g + 1);
        out.push_back(Emit{order(t), {0xF1, generated[i]}, true});
        ++mtcOut;
        ++mtcFilled;
    }
    out.push_back(Emit{order(last), {0xF1, data}, false});
    ++mtcOut;
    lastPiece = piece;
    return true;
}

} // namespace orvane
