#pragma once
// Show-control codecs that the lighting deck and the pads panel share: MIDI
// Show Control commands (SysEx both ways and the one-line text users type),
// cue numbers, hh:mm:ss:ff timecodes with drop-frame arithmetic, and the
// MIDI Time Code reader. Free functions and small values: no I/O, no clock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::show {

// One MSC command.
struct Msc {
    int device = 127; // 0-127; 127 is all-call
    int format = 1;   // command format (1: lighting, general)
    int command = 0;  // 1 GO ... 11 GO_OFF; 0 none
    std::string cue;  // Q_number, such as "12.5"; empty: none
    std::string list; // Q_list
    std::string path; // Q_path
    int control = 0;  // SET: generic control 0-16383
    int value = 0;    // SET: value 0-16383
    int macro = 0;    // FIRE: macro 0-127
};

enum MscCommand {
    kGo = 1,
    kStop = 2,
    kResume = 3,
    kTimedGo = 4,
    kLoad = 5,
    kSet = 6,
    kFire = 7,
    kAllOff = 8,
    kRestore = 9,
    kReset = 10,
    kGoOff = 11,
};

// True when the bytes are one MSC SysEx; fills `out` from it.
bool mscDecode(const uint8_t* bytes, size_t length, Msc& out);
// The whole SysEx, F0 to F7.
std::vector<uint8_t> mscEncode(const Msc& msc);
// The text form ('go 5 1', 'set 1 2', 'fire 3'); false with a sentence.
bool mscParse(int device, const std::string& text, Msc& out, std::string& error);
// The command number a word names; 0 for none. Case matters.
int mscCommand(const std::string& word);
// The word of a command number ("go" ... "go_off"); empty for any other.
std::string mscName(int command);
// A cue, list or path number: 1-16 digits with at most one inner dot.
bool mscNumber(const std::string& text);

// A time of day in frames. Rate codes as in MTC: 0 = 24 fps, 1 = 25,
// 2 = 29.97 drop frame, 3 = 30.
struct Timecode {
    int hh = 0;
    int mm = 0;
    int ss = 0;
    int ff = 0;
    int rate = 1;

    // Four numbers with one character of any kind between them. False and
    // `out` untouched when a field is out of range; with frames at or above
    // the rate's, `out` is written and the result is false.
    static bool parse(const std::string& text, Timecode& out, int rate);
    int64_t frames() const;
    Timecode& fromFrames(int64_t count, int rate);
};

// Frames per second for the arithmetic: 24, 25, or 30 for both 30 codes.
int framesPerSecond(int rate);

// The state of one MTC input.
struct MtcReader {
    Timecode time;
    bool valid = false;  // a time was read at least once
    uint64_t lastMs = 0; // when the last MTC message came
    int pieces[8] = {};  // the last nibble of each quarter-frame piece
    int seen = 0;        // bit n: piece n arrived in the current run
    int lastPiece = -1;

    // True when the message gives a new `time`.
    bool feed(const uint8_t* bytes, size_t length, uint64_t nowMs);
};

} // namespace orvane::show
