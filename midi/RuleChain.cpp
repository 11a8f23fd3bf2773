// The rule chain: what each rule kind does to one message.
#include <algorithm>
#include <cmath>
#include <limits>

#include "midi/Router.h"

namespace orvane {

namespace {

// Reads m[0] unchecked, so callers must pass a non-empty message; Router::apply returns early on
// an empty one.
bool isChannelMessage(const std::vector<uint8_t>& m) { return m[0] >= 0x80 && m[0] <= 0xEF; }

// Note off, note on and poly pressure carry a note number in their second byte.
bool isNoteMessage(const std::vector<uint8_t>& m) {
    uint8_t high = m[0] & 0xF0;
    // The size check lets callers read and write m[1] and m[2] of a message cut short without
    // running past its end.
    return m.size() >= 3 && (high == 0x80 || high == 0x90 || high == 0xA0);
}

// Round half away from zero, then clamp; a value that is not a number
// (only an unchecked rule can make one) becomes the low end.
uint8_t toByte(double value, int lo, int hi) {
    if (std::isnan(value)) return static_cast<uint8_t>(lo);
    // Clamping is done on the double, before the cast, because converting an out-of-range double
    // to a byte is undefined.
    double r = std::round(value);
    if (r < lo) r = lo;
    if (r > hi) r = hi;
    return static_cast<uint8_t>(r);
}

// Sums of unchecked amounts must not overflow.
int32_t addClamped(int32_t a, int32_t b) {
    // The sum is taken in 64 bits, where two 32-bit values cannot overflow, and only then cut back
    // to 32.
    int64_t sum = static_cast<int64_t>(a) + b;
    sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(sum);
}

// Maps the input range linearly onto the output range. With input 20-100 and output 0-127, value
// 60 is halfway, 63.5, and rounds to 64; values below 20 count as 20. An outLo above outHi makes
// the result fall as the input rises.
uint8_t remapValue(const Rule& rule, uint8_t value) {
    double lo = rule.inLo;
    double hi = rule.inHi;
    // min and max stay defined when an unchecked rule has inLo above inHi, which std::clamp would
    // not.
    double v = std::min(std::max(static_cast<double>(value), lo), hi);
    double span = hi - lo;
    // A zero span would divide by zero, so the whole input then maps to outLo.
    double x = span == 0 ? 0.0 : (v - lo) / span;
    return toByte(rule.outLo + (static_cast<double>(rule.outHi) - rule.outLo) * x, 0, 127);
}

// Scales velocity to 0-1, bends it with a power and spreads it over outLo-outHi. At strength 50, s
// is 1, so soft takes the square root and hard the square: with output 1-127, velocity 64 becomes
// 90 or 33. Strength 0 leaves both curves straight.
uint8_t curveVelocity(const Rule& rule, uint8_t velocity) {
    if (rule.curve == "fixed") return static_cast<uint8_t>(std::clamp(rule.amount, 1, 127));
    double x = velocity / 127.0;
    double s = rule.amount / 50.0;
    if (rule.curve == "soft")
        x = std::pow(x, 1.0 / (1.0 + s));
    else if (rule.curve == "hard")
        x = std::pow(x, 1.0 + s);
    // The floor of 1 keeps a quiet note on from turning into a note off.
    return toByte(rule.outLo + (static_cast<double>(rule.outHi) - rule.outLo) * x, 1, 127);
}

// Runs one rule on a non-empty message; answers the drop reason, or null
// when the message goes on.
const char* runRule(const Rule& rule, std::vector<uint8_t>& m, int32_t* delay, int32_t* quantise) {
    using Kind = Rule::Kind;
    // Copied before the switch because channelMap overwrites m[0].
    const uint8_t status = m[0];
    switch (rule.kind) {
    case Kind::allow:
        return rule.match.matches(m.data(), m.size()) ? nullptr : "not in the allowed messages";
    case Kind::block:
        return rule.match.matches(m.data(), m.size()) ? "blocked" : nullptr;
    case Kind::filter: {
        const Filters& f = rule.filter;
        if ((status == 0xF0 || status == 0xF7) && f.sysex) return "SysEx filtered";
        if ((status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC) && f.clock) return "clock filtered";
        if (status == 0xFE && f.sense) return "active sensing filtered";
        // The channel mask applies to channel messages only; the low nibble of a system message is
        // no channel.
        if (isChannelMessage(m) && (f.channels >> (status & 0x0F) & 1) == 0) return "channel filtered";
        return nullptr;
    }
    case Kind::channelMap:
        // Masking the mapped value to four bits keeps an unchecked map entry from altering the
        // message type in the high nibble.
        if (isChannelMessage(m)) m[0] = static_cast<uint8_t>((status & 0xF0) | (rule.map[status & 0x0F] & 0x0F));
        return nullptr;
    case Kind::transpose:
        // Notes outside lo-hi go on untransposed; they are not dropped.
        if (isNoteMessage(m) && m[1] >= rule.lo && m[1] <= rule.hi) {
            // Computed in 64 bits and tested before the cast: note 120 with +12 gives 132 and is
            // dropped, not wrapped or held at 127.
            int64_t note = static_cast<int64_t>(m[1]) + rule.amount;
            if (note < 0 || note > 127) return "transposed out of the note range";
            m[1] = static_cast<uint8_t>(note);
        }
        return nullptr;
    case Kind::ccRemap:
        if ((status & 0xF0) != 0xB0 || m.size() < 3) return nullptr;
        // A negative ccFrom accepts any controller. A controller that does not match keeps its
        // value as well as its number.
        if (rule.ccFrom >= 0 && m[1] != rule.ccFrom) return nullptr;
        if (rule.ccTo >= 0) m[1] = static_cast<uint8_t>(rule.ccTo & 0x7F);
        m[2] = remapValue(rule, m[2]);
        return nullptr;
    case Kind::velocityCurve:
        // Velocity 0 is a note off in disguise and must stay 0, or the note would never be
        // released.
        if ((status & 0xF0) == 0x90 && m.size() >= 3 && m[2] > 0) m[2] = curveVelocity(rule, m[2]);
        return nullptr;
    case Kind::delay:
        // Several delay rules in one chain add up. A null pointer means the caller does not want
        // the figure.
        if (delay != nullptr) *delay = addClamped(*delay, rule.amount);
        return nullptr;
    case Kind::noteRange:
        if (isNoteMessage(m) && (m[1] < rule.lo || m[1] > rule.hi)) return "outside the note range";
        return nullptr;
    case Kind::quantise:
        // Several quantise rules do not add up; the largest grid wins, so 6 and 24 ticks give 24.
        if (quantise != nullptr && rule.match.matches(m.data(), m.size())) *quantise = std::max(*quantise, rule.amount);
        return nullptr;
    case Kind::passThrough:
    case Kind::toOsc:
        return nullptr; // the OSC endpoint reads a toOsc rule when it sends
    }
    return nullptr; // not a kind: does nothing
}

} // namespace

// Rules run in order on the same buffer, so each sees what the earlier ones made of the message
// and the order matters. When a rule drops the message the rest are skipped, but changes already
// made to message, delay and quantise remain.
bool Router::apply(const std::vector<Rule>& rules, std::vector<uint8_t>& message, int32_t* delay, int32_t* quantise,
                   Trace* trace, const std::string& where) {
    if (message.empty()) return false;
    std::vector<uint8_t> before;
    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule& rule = rules[i];
        // The copy is needed only to show the change, so without a trace no message is copied.
        if (trace != nullptr) before = message;
        const char* reason = runRule(rule, message, delay, quantise);
        if (trace != nullptr) {
            std::string place = where + " \u00B7 rule " + std::to_string(i + 1);
            std::string text = rule.describe();
            if (reason != nullptr) {
                trace->add(std::move(place), text + ": dropped (" + reason + ")", before, TraceStep::dropped);
            } else if (message != before) {
                trace->add(std::move(place), text + ": " + hexOf(before) + " \u2192 " + hexOf(message), message,
                           TraceStep::changed);
            } else {
                trace->add(std::move(place), text + ": passes", message, TraceStep::info);
            }
        }
        // Left until after the trace step, so the dropping rule is recorded too.
        if (reason != nullptr) return false;
    }
    return true;
}

} // namespace orvane
