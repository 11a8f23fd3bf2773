#pragma once
// Regenerates MIDI clock (F8) and time-code quarter frames (F1) from a peer
// on a steady grid: each goes through a small phase-locked loop that keeps a
// smoothed period and phase, and can fill in ticks or quarter frames that a
// gap shows to be missing. Start, continue, stop and song position pass at
// the delayed time. No output time is ever earlier than the one before it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// Advances an MTC time by count frames. rateCode 0-3: 24, 25, 29.97 drop-frame, 30.
void mtcAddFrames(int& hours, int& minutes, int& seconds, int& frames, int rateCode, int count);

class ClockFollower {
public:
    struct Loop {
        bool started = false;
        bool locked = false; // a period has been measured
        uint64_t lastArrival = 0;
        uint64_t lastOut = 0; // the last output time computed, before ordering
        double period = 0;
        double correction = 0; // the last output time minus the ideal time
        int count = 0;         // 1 when started, 2 when locked, then one more per locked step
        int outliers = 0;      // consecutive arrivals off by more than a quarter period
    };
    struct Emit {
        uint64_t time = 0; // local us to play at
        std::vector<uint8_t> bytes;
        bool filled = false; // generated, not the message that arrived
    };

    uint64_t delay = 5000; // us; the owner sets it before each message
    double phaseGain = 0.08;
    double periodGain = 0.004;
    uint64_t clockIn = 0, clockOut = 0, clockFilled = 0;
    uint64_t mtcIn = 0, mtcOut = 0, mtcFilled = 0;
    uint64_t resyncs = 0;
    double maxErrorUs = 0; // the largest correction seen on steady single ticks
    Loop clock;
    Loop mtc;
    uint64_t orderUs = 0; // the latest time handed out
    int lastPiece = -1;
    std::array<uint8_t, 8> pieces{};
    uint8_t seen = 0; // bit p: piece p seen since piece 0
    bool timeKnown = false;
    int hours = 0, minutes = 0, seconds = 0, frames = 0, rateCode = 1;

    // True when the message is a timing message handled here: the caller
    // plays what lands in out instead of it.
    bool onMessage(const uint8_t* bytes, size_t length, uint64_t arrival, uint64_t now, bool fill,
                   std::vector<Emit>& out);
    void step(Loop& loop, uint64_t arrival, uint64_t now, bool filling, std::vector<uint64_t>& times);
    void reset();
    uint64_t order(uint64_t t);
    void mtcNextCycle();

private:
    uint8_t pieceValue(int piece) const;
    std::vector<uint64_t> times_; // reused between messages
};

} // namespace orvane
