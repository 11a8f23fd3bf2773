#pragma once
// The steps of a route's rule chain, the message-type mask they match with,
// the per-peer filter record, and the short texts that show them to the user.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Which messages an allow, block or quantise rule concerns.
struct Match {
    uint32_t types = 0xFFF;     // message-type bits, see typeOf
    uint16_t channels = 0xFFFF; // bit n = MIDI channel n+1

    // The type bit of a message from its first byte; 0 for an empty message
    // or one that starts with a data byte.
    static uint32_t typeOf(const uint8_t* bytes, size_t length);

    // Channel messages must also be on one of `channels`; system messages
    // ignore the channel mask. A data byte first never matches.
    bool matches(const uint8_t* bytes, size_t length) const;
};

// What a peer's connection (or a filter rule) lets through.
struct Filters {
    bool clock = false;         // drops F8, FA, FB, FC
    bool sense = false;         // drops FE
    bool sysex = false;         // drops F0, F7
    uint16_t channels = 0xFFFF; // bit n lets channel n+1 through
};

// The filter test on a peer's traffic: empty messages and messages that
// start with a data byte never pass.
bool passes(const Filters& filters, const uint8_t* bytes, size_t length);

struct Rule {
    enum class Kind : int32_t {
        allow = 0,
        block = 1,
        filter = 2,
        channelMap = 3,
        passThrough = 4,
        transpose = 5,
        ccRemap = 6,
        velocityCurve = 7,
        delay = 8,
        toOsc = 9,
        noteRange = 10,
        quantise = 11,
    };

    Kind kind = Kind::passThrough;
    Match match;
    Filters filter; // written as "clock", "sense", "sysex", "filterChannels"
    std::array<uint8_t, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    int32_t amount = 0; // semitones, strength or fixed velocity, ms, or clock ticks by kind
    int32_t lo = 0, hi = 127;
    int32_t ccFrom = -1, ccTo = -1;
    int32_t inLo = 0, inHi = 127;
    int32_t outLo = 0, outHi = 127;
    std::string curve = "linear";
    std::string text; // OSC address
    float fLo = 0.0f, fHi = 1.0f;

    // "?" for a value that is not one of the twelve kinds.
    static std::string name(Kind kind);
    // Exact, case-sensitive; `kind` is written only on success.
    static bool kindFromName(std::string_view name, Kind& kind);
    static bool implemented(Kind kind);

    // On false `error` holds the first failed check's sentence.
    bool valid(std::string& error) const;
    std::string describe() const;
};

// "C4" for 60, "C-1" for 0, "G9" for 127; other numbers in plain decimal.
std::string noteText(int32_t note);

// "90 3C 64": at most 12 bytes, then " …" when there are more.
std::string hexOf(const std::vector<uint8_t>& bytes);

} // namespace orvane
