#pragma once
// The RTP-MIDI recovery journal (RFC 6295): the record that rides behind the
// command section of every outgoing packet, its byte form, and the MIDI time
// code arithmetic that the journal code shares.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// A time code position in the byte order of the full-frame SysEx message.
struct MtcTime {
    uint8_t hours = 0; // bits 0-4 hour, bits 5-6 rate code (24, 25, 30 drop, 30)
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;
    bool operator==(const MtcTime&) const = default;
};

struct JCtlLog {
    uint8_t number = 0;
    uint8_t value = 0; // 7-bit value, or the 6-bit count when alt
    bool alt = false;
    bool count = false; // alt form: true = command count, false = toggle count
    bool s = true;
    bool operator==(const JCtlLog&) const = default;
};

// The largest count a button field holds (14 bits).
constexpr int kMaxButtons = 16383;

struct JParamLog {
    bool s = true;
    bool nrpn = false;
    uint8_t msb = 0;
    uint8_t lsb = 0;
    bool hasMsb = false;
    bool hasLsb = false;
    bool hasButtons = false;
    uint8_t msbValue = 0;
    uint8_t lsbValue = 0;
    int32_t buttons = 0; // net increments minus decrements
    bool operator==(const JParamLog&) const = default;
};

struct JNoteLog {
    uint8_t note = 0;
    uint8_t velocity = 0;
    bool y = false; // the note should still sound
    bool s = true;
    bool operator==(const JNoteLog&) const = default;
};

struct JPolyLog {
    uint8_t note = 0;
    uint8_t pressure = 0;
    bool x = false; // a sound-off, notes-off or mode controller came after it
    bool s = true;
    bool operator==(const JPolyLog&) const = default;
};

struct ChannelJournal {
    uint8_t channel = 0;
    bool s = true;
    bool h = false;
    bool hasP = false;
    bool pS = true;
    uint8_t program = 0;
    bool b = true;
    uint8_t bankMsb = 0;
    bool x = false;
    uint8_t bankLsb = 0;
    bool cS = true;
    std::vector<JCtlLog> controls; // chapter C is present exactly when this is not empty
    bool hasM = false;
    bool mS = true;
    bool pending = false;
    bool pendingNrpn = false;
    bool selected = false;
    uint8_t pendingMsb = 0;
    std::vector<JParamLog> params;
    bool hasW = false;
    bool wS = true;
    uint8_t wheelFirst = 0;
    uint8_t wheelSecond = 0;
    bool hasN = false;
    bool nB = true;
    std::vector<JNoteLog> notes;
    std::bitset<128> offBits;
    bool hasT = false;
    bool tS = true;
    uint8_t pressure = 0;
    bool hasA = false;
    bool aS = true;
    std::vector<JPolyLog> polys;
    bool operator==(const ChannelJournal&) const = default;
};

struct Journal {
    bool s = true;
    bool h = false;
    uint16_t checkpoint = 0;
    bool hasSystem = false;
    bool systemS = true;
    bool hasD = false;
    bool dS = true;
    bool hasReset = false;
    bool hasTune = false;
    bool hasSong = false;
    uint8_t resetCount = 0;
    uint8_t tuneCount = 0;
    uint8_t song = 0;
    bool hasV = false;
    bool vS = true;
    uint8_t senseCount = 0;
    bool hasQ = false;
    bool qS = true;
    bool running = false;
    bool downbeat = false;
    bool hasClock = false;
    uint32_t clock = 0; // MIDI clocks, 19 bits
    bool hasF = false;
    bool fS = true;
    bool quarterFrames = false;
    bool backward = false;
    MtcTime time;
    std::vector<ChannelJournal> channels;
    bool operator==(const Journal&) const = default;
};

// Appends the journal behind the command section already in `out`. A channel
// journal that would outgrow its 10-bit length keeps only the newest
// parameter entries of chapter M that fit; at most 16 channel journals go out.
void writeJournal(const Journal& journal, std::vector<uint8_t>& out);

// Clears `out` and parses one journal. False when it is malformed; `out` then
// holds a partial parse that must not be used.
bool readJournal(const uint8_t* data, size_t length, Journal& out);

// Frames per second of a rate code; both 30 fps codes count 30 frames.
int mtcFps(uint8_t rateCode);

// `t` moved by `frames` (negative allowed), wrapping within one day.
MtcTime mtcAdd(MtcTime t, int frames);

// The position that eight quarter-frame data nibbles give (byte i = piece i).
MtcTime mtcFromNibbles(const uint8_t* nibbles);

// Puts a time code position together from quarter frames: the eight pieces
// in order, 0 to 7, give one position.
struct MtcQuarters {
    std::array<uint8_t, 8> nibbles{};
    int32_t lastPiece = -1;
    int32_t pieceRun = 0; // pieces in order so far

    // Takes the data byte of one quarter frame (F1 dd); true when it completed
    // a position, which is then in `time`.
    bool take(uint8_t data, MtcTime& time);
    // A full frame came: the next position needs eight pieces again.
    void startOver() {
        lastPiece = -1;
        pieceRun = 0;
    }
};

// True for exactly the 10-byte full-frame message F0 7F dd 01 01 hh mm ss ff F7.
bool isMtcFullFrame(const uint8_t* data, size_t length);

} // namespace orvane
