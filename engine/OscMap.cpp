/*
 * Translates OSC messages to MIDI bytes and back, and matches addresses against patterns. Incoming
 * OSC is tried against the configured map first and then, if allowed, against the generic
 * "/midi/..." addresses. Outgoing MIDI asks the route's toOsc rule first, then the map, then the
 * generic form. In either direction the first map entry that fits decides alone. Nothing is kept
 * between calls: results depend on the arguments only.
 */
#include "engine/OscMap.h"
#include "engine/NetEndpoints.h"
#include "midi/MidiStream.h"

#include "midi/Rule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orvane {
namespace {

using osc::floatArg;
using osc::intArg;

// One "/"-free stretch of a pattern against one of the text; "*" and "?"
// never meet a "/" here. Greedy with one back-track point, so a run of
// stars costs about the product of the two lengths, never an explosion.
bool globSegment(const char* p, const char* pe, const char* t, const char* te) {
    const char* star = nullptr;
    const char* mark = nullptr;
    while (t < te) {
        if (p < pe && *p == '*') {
            star = p++;
            mark = t;
        } else if (p < pe && (*p == '?' || *p == *t)) {
            ++p;
            ++t;
        } else if (star != nullptr) {
            // The last star takes one more character and matching resumes behind it. For "a*c"
            // against "abcc" the star first holds nothing, then "b", then "bc", after which the
            // last "c" ends both texts.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pe && *p == '*') ++p;
    return p == pe;
}

// NaN counts as the bottom of the range: bad input must give a defined byte.
double unit(double ratio) { return std::isnan(ratio) ? 0.0 : std::clamp(ratio, 0.0, 1.0); }

// Ties go away from zero, so 63.5 becomes 64. Callers keep the value within the range of int32_t.
int32_t roundHalfAway(double value) { return static_cast<int32_t>(std::round(value)); }

// Leading decimal number of a text as atoi reads it; strtol saturates where
// atoi would overflow.
long leadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// `v` is filled for integers too, so range scaling needs no second case; `isInt` is for the places
// where an integer is taken as it stands.
struct Value {
    bool has = false;
    bool isInt = false;
    float v = 0.0f;
    int32_t i = 0;
};

// Looks at the first argument alone. No argument, or one that is neither float nor integer, leaves
// `has` false even if a number follows.
Value firstValue(const osc::Message& message) {
    Value value;
    if (message.args.empty()) return value;
    const osc::Arg& a = message.args[0];
    if (a.type == 'f') {
        value.has = true;
        value.v = a.f;
    } else if (a.type == 'i') {
        value.has = true;
        value.isInt = true;
        value.i = a.i;
        value.v = static_cast<float>(a.i);
    }
    return value;
}

// Keeps just the low 8 bits of each number, so callers must bring data bytes into 0-127
// themselves.
std::vector<uint8_t> msg(std::initializer_list<int32_t> bytes) {
    std::vector<uint8_t> out;
    for (int32_t b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// A message without a value counts as a full press: 127, or the centre 8192 for a bend. A program
// change then takes the entry's number.
bool fromMapEntry(const OscMapEntry& entry, const Value& value, std::vector<std::vector<uint8_t>>& out) {
    // Kept in range here as well, since the function takes any settings: channel 20 would make
    // 0xB0 + 19 = 0xC3, a program change.
    const int32_t ch = std::clamp(entry.ch, 1, 16) - 1;
    const int32_t num = std::clamp(entry.num, 0, 127);
    const float lo = entry.lo;
    const float hi = entry.hi;
    // Maps lo..hi onto 0..top. With 0..1 and top 127, 0.5 gives 63.5 and so 64. A reversed range
    // works too, the signs cancelling: with 1..0, 0.25 gives 0.75 and so 95.
    auto scaled = [&](int32_t top) {
        // An empty range would divide by zero, so it acts as a switch at that value.
        if (lo == hi) return value.v > lo ? top : 0;
        return roundHalfAway(unit(static_cast<double>(value.v - lo) / static_cast<double>(hi - lo)) * top);
    };
    const std::string& kind = entry.kind;
    if (kind == "cc") {
        out.push_back(msg({0xB0 + ch, num, value.has ? scaled(127) : 127}));
    } else if (kind == "note") {
        const int32_t x = value.has ? scaled(127) : 127;
        // Whatever rounds to 0 goes out as a real note-off, not as a note-on of velocity 0.
        out.push_back(x >= 1 ? msg({0x90 + ch, num, x}) : msg({0x80 + ch, num, 0}));
    } else if (kind == "pc") {
        int32_t p = num;
        // An integer is the program number itself; a float is scaled over the entry's range.
        if (value.has) p = value.isInt ? std::clamp(value.i, 0, 127) : scaled(127);
        out.push_back(msg({0xC0 + ch, p}));
    } else if (kind == "pressure") {
        out.push_back(msg({0xD0 + ch, value.has ? scaled(127) : 127}));
    } else if (kind == "pb") {
        const int32_t x = value.has ? scaled(16383) : 8192;
        // Low seven bits first: the centre 8192 goes out as 00 40.
        out.push_back(msg({0xE0 + ch, x & 0x7F, x >> 7}));
    } else if (kind == "start" || kind == "stop" || kind == "continue") {
        // A value at or below the middle of the range is the button let go.
        if (value.has && !(value.v > (lo + hi) / 2)) return true;
        out.push_back(msg({kind == "start" ? 0xFA : kind == "stop" ? 0xFC : 0xFB}));
    } else {
        return false;
    }
    return true;
}

// Joins integers, one byte each, and blobs into one run of bytes; other arguments are skipped.
// `out` must come in empty, because the SysEx case below tells from it whether the stream found a
// message.
bool fromGenericRaw(const osc::Message& message, std::vector<std::vector<uint8_t>>& out) {
    std::vector<uint8_t> bytes;
    for (const osc::Arg& a : message.args) {
        if (a.type == 'i')
            bytes.push_back(static_cast<uint8_t>(a.i));
        else if (a.type == 'b')
            bytes.insert(bytes.end(), a.s.begin(), a.s.end());
    }
    // A fresh stream has no earlier status to fall back on, so the bytes must begin with one.
    if (bytes.empty() || bytes[0] < 0x80) return false;
    MidiStream stream;
    stream.feed(bytes.data(), bytes.size(), [&](const uint8_t* p, size_t n) { out.emplace_back(p, p + n); });
    // A SysEx the stream gave nothing for, such as one without its end, is passed on whole: F0 7D
    // 01 becomes F0 7D 01 F7.
    if (bytes[0] == 0xF0 && out.empty()) {
        if (bytes.back() != 0xF7) bytes.push_back(0xF7);
        out.push_back(std::move(bytes));
    }
    return !out.empty();
}

// Reads "/midi/<kind>/<channel>/<number>", where channel and number may be left out. False means
// the address is not of this form or its parts cannot be used.
bool fromGeneric(const osc::Message& message, const Value& value, std::vector<std::vector<uint8_t>>& out) {
    const std::string& address = message.address;
    if (address.rfind("/midi/", 0) != 0) return false;
    std::vector<std::string> parts;
    size_t from = 1;
    // "/midi/cc/2/7" splits into "midi", "cc", "2" and "7"; the search starts behind the leading
    // slash.
    for (;;) {
        const size_t slash = address.find('/', from);
        parts.push_back(address.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    // Exists in every case: the prefix checked above holds a second slash, so there are at least
    // two parts, the second perhaps empty.
    const std::string& kind = parts[1];

    int32_t ch = 0;
    // No channel means channel 1. One outside 1-16 is refused, and so is a part without leading
    // digits, which reads as 0.
    if (parts.size() > 2 && !parts[2].empty()) {
        const long n = leadingNumber(parts[2]);
        if (n < 1 || n > 16) return false;
        ch = static_cast<int32_t>(n) - 1;
    }
    // Unlike the channel, a number out of range is pulled into 0-127 and not refused.
    auto number = [&](int32_t fallback) {
        if (parts.size() < 4 || parts[3].empty()) return fallback;
        return static_cast<int32_t>(std::clamp(leadingNumber(parts[3]), 0L, 127L));
    };
    // The type of the argument matters: integer 1 stays 1, while float 1.0 is the top of 0..1 and
    // gives 127.
    int32_t x = 127;
    if (value.has) x = value.isInt ? std::clamp(value.i, 0, 127) : roundHalfAway(unit(value.v) * 127);

    if (kind == "cc") {
        out.push_back(msg({0xB0 + ch, number(0), x}));
    } else if (kind == "note") {
        const int32_t n = number(60);
        out.push_back(x != 0 ? msg({0x90 + ch, n, x}) : msg({0x80 + ch, n, 0}));
    } else if (kind == "noteoff") {
        out.push_back(msg({0x80 + ch, number(60), 0}));
    } else if (kind == "poly") {
        out.push_back(msg({0xA0 + ch, number(60), x}));
    } else if (kind == "pc") {
        // The argument wins over the address; "/midi/pc/1/5" without one sends program 5.
        out.push_back(msg({0xC0 + ch, value.has ? x : number(0)}));
    } else if (kind == "pressure") {
        out.push_back(msg({0xD0 + ch, x}));
    } else if (kind == "pb") {
        int32_t b = 8192;
        if (value.has && value.isInt) {
            // An integer is the signed distance from the centre: -8192 gives 0 and 8191 gives
            // 16383. The sum is made in 64 bits because a large value plus 8192 would overflow 32.
            b = static_cast<int32_t>(std::clamp(static_cast<int64_t>(value.i) + 8192, int64_t{0}, int64_t{16383}));
        } else if (value.has) {
            // A float runs from -1 to 1: 0.0 gives 8191.5, rounded to the centre 8192, and 1.0
            // gives 16383.
            const double bend = (static_cast<double>(value.v) + 1.0) * 8191.5;
            b = std::isnan(bend) ? 0 : static_cast<int32_t>(std::clamp(std::round(bend), 0.0, 16383.0));
        }
        out.push_back(msg({0xE0 + ch, b & 0x7F, b >> 7}));
    } else if (kind == "start") {
        out.push_back(msg({0xFA}));
    } else if (kind == "stop") {
        out.push_back(msg({0xFC}));
    } else if (kind == "continue") {
        out.push_back(msg({0xFB}));
    } else if (kind == "clock") {
        out.push_back(msg({0xF8}));
    } else if (kind == "raw") {
        return fromGenericRaw(message, out);
    } else {
        return false;
    }
    return true;
}

// Goes on behind the inserted text, so a replacement that contains `what` is not replaced again.
// `what` must not be empty, or the search would never end.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

bool glob(const char* pattern, const char* text) {
    // Neither "*" nor "?" matches "/", so the n-th "/" of the text can only
    // meet the n-th "/" of the pattern: match stretch by stretch.
    for (;;) {
        const char* pe = std::strchr(pattern, '/');
        const char* te = std::strchr(text, '/');
        if (pe == nullptr) pe = pattern + std::strlen(pattern);
        if (te == nullptr) te = text + std::strlen(text);
        if (!globSegment(pattern, pe, text, te)) return false;
        if (*pe == 0 || *te == 0) return *pe == 0 && *te == 0;
        pattern = pe + 1;
        text = te + 1;
    }
}

// These words are compared with the kinds of the map and become part of generic addresses, so they
// must stay the ones fromGeneric reads. Note-on and note-off share one word; a status without a
// word of its own is "raw".
const char* midiKindWord(uint8_t status) {
    if (status >= 0x80 && status <= 0xEF) {
        switch (status & 0xF0) {
        case 0x80:
        case 0x90:
            return "note";
        case 0xA0:
            return "poly";
        case 0xB0:
            return "cc";
        case 0xC0:
            return "pc";
        case 0xD0:
            return "pressure";
        default:
            return "pb";
        }
    }
    switch (status) {
    case 0xF8:
        return "clock";
    case 0xFA:
        return "start";
    case 0xFB:
        return "continue";
    case 0xFC:
        return "stop";
    default:
        return "raw";
    }
}

bool NetEndpoints::addressMatches(const std::string& pattern, const std::string& address) {
    return glob(pattern.c_str(), address.c_str());
}

// Appends to `out`. An entry that matches but yields nothing still ends the search, and the
// generic form is not tried.
bool NetEndpoints::oscToMidi(const OscConfig& config, const osc::Message& message,
                             std::vector<std::vector<uint8_t>>& out) {
    const Value value = firstValue(message);
    for (const OscMapEntry& entry : config.map) {
        if (entry.way == "out" || !glob(entry.address.c_str(), message.address.c_str())) continue;
        return fromMapEntry(entry, value, out); // the first match decides alone
    }
    if (!config.generic) return false;
    return fromGeneric(message, value, out);
}

// Expects one message beginning with its status byte. Returns false when neither rule, map nor
// generic form gives an address.
bool NetEndpoints::midiToOsc(const OscConfig& config, const uint8_t* data, size_t length, const Rule* rule,
                             osc::Message& out) {
    if (length == 0) return false;
    const uint8_t s = data[0];
    const std::string kind = midiKindWord(s);
    const bool channelMessage = s >= 0x80 && s <= 0xEF;
    const int32_t channel = channelMessage ? (s & 0x0F) + 1 : 0;
    int32_t number = 0;
    int32_t value = 0;
    // The top of the range `value` belongs to; the two must change together, as they are divided
    // below.
    int32_t max = 127;
    if (channelMessage) {
        const uint8_t hiBits = s & 0xF0;
        const int32_t d1 = length >= 2 ? data[1] : 0;
        const int32_t d2 = length >= 3 ? data[2] : 0;
        if (hiBits <= 0xB0) {
            number = d1;
            value = hiBits == 0x80 ? 0 : d2; // a note-off always says 0
        } else if (hiBits == 0xC0) {
            // Set in both: the map sends the number, while a rule and the generic form use the
            // value.
            number = value = d1;
        } else if (hiBits == 0xD0) {
            value = d1;
        } else {
            max = 16383;
            // The low seven bits come first: 00 40 gives 64 * 128 + 0 = 8192. A bend cut short
            // counts as the centre.
            value = length >= 3 ? d2 * 128 + d1 : 8192;
        }
    }
    out.address.clear();
    out.args.clear();

    // Wins over the map and works even with the generic form switched off. With a range of 0..1, a
    // controller at 64 sends 64 / 127, about 0.504; system messages go without an argument.
    if (rule != nullptr && rule->kind == Rule::Kind::toOsc) {
        std::string address = rule->text;
        replaceAll(address, "{ch}", std::to_string(channel));
        replaceAll(address, "{num}", std::to_string(number));
        replaceAll(address, "{type}", kind);
        out.address = std::move(address);
        if (channelMessage)
            out.args.push_back(floatArg(rule->fLo + (rule->fHi - rule->fLo) * (static_cast<float>(value) / max)));
        return true;
    }

    for (const OscMapEntry& entry : config.map) {
        if (entry.way == "in" || entry.kind != kind) continue;
        // Controllers and notes must agree in channel and number, the kinds on the next line in
        // channel only; start, stop and continue have neither.
        if ((kind == "cc" || kind == "note") && (entry.ch != channel || entry.num != number)) continue;
        if ((kind == "pc" || kind == "pb" || kind == "pressure") && entry.ch != channel) continue;
        if (entry.address.find_first_of("*?") != std::string::npos) continue; // patterns only receive
        out.address = entry.address;
        // A program goes out as a plain integer, other channel messages scaled onto lo..hi. Start,
        // stop and continue send `hi`, which fromMapEntry takes as a press when it lies above
        // `lo`.
        if (kind == "pc")
            out.args.push_back(intArg(number));
        else if (channelMessage)
            out.args.push_back(floatArg(entry.lo + (entry.hi - entry.lo) * (static_cast<float>(value) / max)));
        else
            out.args.push_back(floatArg(entry.hi));
        return true;
    }

    if (!config.generic) return false;
    if (channelMessage) {
        // The bytes B0 07 40 become "/midi/cc/1/7" with the integer 64.
        out.address = "/midi/" + kind + "/" + std::to_string(channel);
        if (kind == "cc" || kind == "note" || kind == "poly") out.address += "/" + std::to_string(number);
        // A bend is sent as its distance from the centre, just as fromGeneric reads an integer
        // back.
        out.args.push_back(intArg(kind == "pb" ? value - 8192 : value));
    } else if (kind == "raw") {
        out.address = "/midi/raw";
        osc::Arg blob;
        blob.type = 'b';
        blob.s.assign(reinterpret_cast<const char*>(data), length);
        out.args.push_back(std::move(blob));
    } else {
        out.address = "/midi/" + kind;
    }
    return true;
}

} // namespace orvane
