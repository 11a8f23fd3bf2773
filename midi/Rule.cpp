/*
 * Decides which MIDI messages a mask or filter covers, checks a rule's settings before use, and
 * turns rules, notes and bytes into short texts. Matching reduces a message to one type bit from
 * its first byte, then tests the channel mask for channel messages only. A rule's kind selects
 * which of its shared number fields count, so the checks and the descriptions both branch on it.
 * Nothing here keeps state between calls, and no message is changed.
 */
#include "midi/Rule.h"

#include <cmath>

namespace orvane {

namespace {

// Indexed by the number of Rule::Kind, so the order must follow the enum. A name out of place
// would make kindFromName return a different kind.
constexpr const char* kKindNames[] = {"allow",   "block",         "filter", "channelMap", "passThrough", "transpose",
                                      "ccRemap", "velocityCurve", "delay",  "toOsc",      "noteRange",   "quantise"};
// Bounds every index into kKindNames; it has to grow together with the table and the enum.
constexpr int32_t kKindCount = 12;

constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool within(int32_t value, int32_t lo, int32_t hi) { return value >= lo && value <= hi; }

// curveVelocity compares against these same spellings and treats any other text as linear, so a
// new curve needs a change in both places.
bool isCurve(const std::string& curve) {
    return curve == "linear" || curve == "soft" || curve == "hard" || curve == "fixed";
}

std::string num(int32_t value) { return std::to_string(value); }

} // namespace

// Note on and note off share one bit, so a mask cannot separate them. Channel messages are sorted
// by their high nibble, because the low nibble is the channel: 0x93 becomes 0x90 and gives 0x001.
uint32_t Match::typeOf(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0 || bytes[0] < 0x80) return 0;
    uint8_t status = bytes[0];
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
        return 0x001;
    case 0xB0:
        return 0x002;
    case 0xC0:
        return 0x004;
    case 0xE0:
        return 0x008;
    case 0xD0:
        return 0x010;
    case 0xA0:
        return 0x020;
    default:
        break;
    }
    // Only 0xF0 and above gets here. The low nibble is now part of the message type, so the whole
    // byte is compared.
    switch (status) {
    case 0xF0:
    case 0xF7:
        return 0x040;
    case 0xF8:
        return 0x080;
    case 0xFA:
    case 0xFB:
    case 0xFC:
        return 0x100;
    case 0xFE:
        return 0x200;
    case 0xFF:
        return 0x800;
    default:
        return 0x400; // F1-F6, F9, FD
    }
}

bool Match::matches(const uint8_t* bytes, size_t length) const {
    uint32_t type = typeOf(bytes, length);
    // The zero type of a null, empty or data-first message ends the test here, before bytes[0] is
    // read below.
    if ((type & types) == 0) return false;
    // The low nibble picks the mask bit: with channels 0x0001, status 0x90 passes and 0x91 does
    // not.
    if (bytes[0] < 0xF0) return (channels >> (bytes[0] & 0x0F) & 1) != 0;
    return true;
}

// The three flags name what is dropped, while a set channel bit names what is kept. System
// messages that no flag covers, such as F2 or FF, pass.
bool passes(const Filters& filters, const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return false;
    uint8_t status = bytes[0];
    // F7 is tested with F0 so that a SysEx segment starting with F7 is dropped along with its
    // beginning.
    if (status == 0xF0 || status == 0xF7) return !filters.sysex;
    if (status >= 0xF1) {
        bool clock = status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC;
        if (clock) return !filters.clock;
        return !(status == 0xFE && filters.sense);
    }
    if (status < 0x80) return false;
    return (filters.channels >> (status & 0x0F) & 1) != 0;
}

std::string Rule::name(Kind kind) {
    auto k = static_cast<int32_t>(kind);
    // The range check comes before the table lookup, since an enum can hold a number outside its
    // named values.
    return k >= 0 && k < kKindCount ? kKindNames[k] : "?";
}

bool Rule::kindFromName(std::string_view name, Kind& kind) {
    for (int32_t k = 0; k < kKindCount; ++k) {
        if (name == kKindNames[k]) {
            kind = static_cast<Kind>(k);
            return true;
        }
    }
    return false;
}

bool Rule::implemented(Kind kind) {
    auto k = static_cast<int32_t>(kind);
    return k >= 0 && k < kKindCount;
}

// Only the fields that the kind uses are checked, so leftovers in the others do no harm. On
// success `error` is left as it was.
bool Rule::valid(std::string& error) const {
    auto fail = [&error](std::string text) {
        error = std::move(text);
        return false;
    };
    switch (kind) {
    case Kind::allow:
    case Kind::block:
    case Kind::filter:
    case Kind::channelMap:
    case Kind::passThrough:
        return true;
    case Kind::transpose:
        if (!within(amount, -127, 127)) return fail("Transpose by -127 to +127 semitones.");
        // Transpose acts only on notes from lo to hi, so it needs the same range check as
        // noteRange.
        [[fallthrough]];
    case Kind::noteRange:
        if (!within(lo, 0, 127) || !within(hi, 0, 127) || lo > hi)
            return fail("A note range runs from a low note to a higher one (0-127).");
        return true;
    case Kind::ccRemap:
        // -1 is allowed on both sides: any controller for ccFrom, an unchanged number for ccTo.
        if (!within(ccFrom, -1, 127) || !within(ccTo, -1, 127)) return fail("Controller numbers are 0-127.");
        // Equal ends are refused too, because remapValue divides by the distance between them.
        if (!within(inLo, 0, 127) || !within(inHi, 0, 127) || inLo >= inHi)
            return fail("The input range needs a low value below the high one (0-127).");
        // No order is required here: an output from 127 down to 0 is a valid way to invert a
        // controller.
        if (!within(outLo, 0, 127) || !within(outHi, 0, 127)) return fail("The output range is 0-127.");
        return true;
    case Kind::velocityCurve:
        if (!isCurve(curve)) return fail("Unknown velocity curve \"" + curve + "\".");
        // amount is the velocity itself for a fixed curve but a strength for the others, hence the
        // two ranges.
        if (curve == "fixed") {
            if (!within(amount, 1, 127)) return fail("A fixed velocity is 1-127.");
        } else if (!within(amount, 0, 100)) {
            return fail("A curve's strength is 0-100.");
        }
        // The low end is 1 because a note on with velocity 0 means note off.
        if (outLo < 1 || outHi > 127 || outLo > outHi) return fail("The velocity range is 1-127.");
        return true;
    case Kind::delay:
        if (!within(amount, 0, 5000)) return fail("A delay is 0-5000 ms.");
        return true;
    case Kind::toOsc:
        if (text.empty() || text[0] != '/' || text.size() > 200 || text.find(' ') != std::string::npos)
            return fail("An OSC address starts with / and has no spaces.");
        if (!std::isfinite(fLo) || !std::isfinite(fHi)) return fail("The OSC value range must be numbers.");
        return true;
    case Kind::quantise:
        if (!within(amount, 1, 96)) return fail("Quantise to 1-96 clock ticks (24 per beat).");
        return true;
    }
    // A value outside the twelve kinds can only come from code, never from a
    // record; refuse it rather than run a step nobody can describe.
    return fail("Unknown rule \"" + name(kind) + "\".");
}

std::string Rule::describe() const {
    switch (kind) {
    case Kind::allow:
    case Kind::block:
    case Kind::filter:
        return name(kind);
    case Kind::channelMap: {
        std::string pairs;
        for (int n = 0; n < 16; ++n) {
            // Only channels that move are listed, counted from 1: map[0] = 9 shows as 1 to 10.
            if (map[n] == n) continue;
            if (!pairs.empty()) pairs += ", ";
            pairs += num(n + 1) + "\u2192" + num(map[n] + 1);
        }
        return "channel " + (pairs.empty() ? std::string("unchanged") : pairs);
    }
    case Kind::passThrough:
        return "pass-through";
    case Kind::transpose: {
        // to_string writes a minus sign but no plus, so the plus is added here, for 0 as well.
        std::string s = "transpose " + std::string(amount >= 0 ? "+" : "") + num(amount);
        // The range is left out when it covers every note and so restricts nothing.
        if (!(lo <= 0 && hi >= 127)) s += " (" + noteText(lo) + "\u2013" + noteText(hi) + ")";
        return s;
    }
    case Kind::ccRemap: {
        std::string s = "CC " + (ccFrom < 0 ? std::string("any") : num(ccFrom)) + " \u2192 " +
                        (ccTo < 0 ? std::string("same") : num(ccTo));
        if (!(inLo == 0 && inHi == 127 && outLo == 0 && outHi == 127))
            s += " (" + num(inLo) + "\u2013" + num(inHi) + " \u2192 " + num(outLo) + "\u2013" + num(outHi) + ")";
        return s;
    }
    case Kind::velocityCurve: {
        std::string s = "velocity ";
        if (curve == "fixed")
            s += "fixed " + num(amount);
        else if (curve == "linear")
            s += "linear";
        else
            s += curve + " " + num(amount);
        if (!(outLo == 1 && outHi == 127)) s += " (" + num(outLo) + "\u2013" + num(outHi) + ")";
        return s;
    }
    case Kind::delay:
        return "delay " + num(amount) + " ms";
    case Kind::toOsc:
        return "to OSC " + text;
    case Kind::noteRange:
        return "notes " + noteText(lo) + "\u2013" + noteText(hi);
    case Kind::quantise:
        return "quantise to " + num(amount) + " ticks";
    }
    return "?";
}

std::string noteText(int32_t note) {
    // Only notes have names; anything else (an unchecked rule's range) shows as the number.
    if (!within(note, 0, 127)) return num(note);
    // Integer division gives the octave and the remainder the name: 61 is 5 * 12 + 1, so C# and 5
    // - 1 = 4, "C#4".
    return std::string(kNoteNames[note % 12]) + num(note / 12 - 1);
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    size_t shown = bytes.size() < 12 ? bytes.size() : 12;
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) s += ' ';
        // High nibble first, so 0x3C becomes "3C".
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 0x0F];
    }
    if (bytes.size() > 12) s += " \u2026";
    return s;
}

} // namespace orvane
