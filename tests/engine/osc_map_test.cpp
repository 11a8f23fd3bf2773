#include "engine/NetEndpoints.h"
#include "midi/Rule.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using orvane::NetEndpoints;
using orvane::OscConfig;
using orvane::OscMapEntry;
using orvane::osc::Arg;
using orvane::osc::Message;
using orvane::test::bytes;
using orvane::test::hex;

namespace {

Arg i(int32_t v) { return orvane::osc::intArg(v); }
Arg f(float v) { return orvane::osc::floatArg(v); }
Arg blob(const char* fixture) {
    auto b = bytes(fixture);
    Arg a;
    a.type = 'b';
    a.s.assign(b.begin(), b.end());
    return a;
}
Arg text(const char* s) {
    Arg a;
    a.type = 's';
    a.s = s;
    return a;
}

// The MIDI an OSC message becomes, messages joined by " | "; nullopt when
// the settings do not cover it.
std::optional<std::string> toMidi(const OscConfig& config, const std::string& address, std::vector<Arg> args) {
    Message m{address, std::move(args)};
    std::vector<std::vector<uint8_t>> out;
    if (!NetEndpoints::oscToMidi(config, m, out)) {
        EXPECT_TRUE(out.empty());
        return std::nullopt;
    }
    std::string text;
    for (const auto& msg : out) text += (text.empty() ? "" : " | ") + hex(msg);
    return text;
}

OscMapEntry oscEntry(const char* address, const char* kind, int32_t ch = 1, int32_t num = 0, float lo = 0.0f,
                     float hi = 1.0f, const char* way = "both") {
    OscMapEntry e;
    e.address = address;
    e.kind = kind;
    e.ch = ch;
    e.num = num;
    e.lo = lo;
    e.hi = hi;
    e.way = way;
    return e;
}

OscConfig withMap(std::vector<OscMapEntry> map, bool generic = true) {
    OscConfig c;
    c.map = std::move(map);
    c.generic = generic;
    return c;
}

// The OSC message a MIDI message becomes, as "address arg arg"; nullopt when
// nothing covers it.
std::optional<std::string> toOsc(const OscConfig& config, const char* midi, const orvane::Rule* rule = nullptr) {
    auto data = bytes(midi);
    Message m{"/stale", {i(99)}};
    if (!NetEndpoints::midiToOsc(config, data.data(), data.size(), rule, m)) return std::nullopt;
    std::string out = m.address;
    for (const Arg& a : m.args) {
        out += ' ';
        out += a.type;
        if (a.type == 'i')
            out += std::to_string(a.i);
        else if (a.type == 'f')
            out += std::to_string(a.f);
        else
            out += "[" + hex(reinterpret_cast<const uint8_t*>(a.s.data()), a.s.size()) + "]";
    }
    return out;
}

} // namespace

TEST(OscGlob, StarsStayWithinOnePartAndBracketsAreLiteral) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"/fader/*", "/fader/1", true},
        {"/fader/*", "/fader/", true},
        {"/fader/*", "/fader/1/x", false},
        {"/ch/?"
         "?/mix",
         "/ch/01/mix", true}, // split: "??/" would read as a trigraph
        {"/ch/?"
         "?/mix",
         "/ch/1/mix", false},
        {"/ch/?", "/ch/", false},
        {"/a?b", "/a/b", false},
        {"/a[1]", "/a[1]", true},
        {"/a[1]", "/a1", false},
        {"/{a,b}", "/a", false},
        {"/{a,b}", "/{a,b}", true},
        {"/*/*/mix", "/ch/01/mix", true},
        {"/x*y*z", "/xaaybbz", true},
        {"/x*y*z", "/xaaybb", false},
        {"/*", "/", true},
        {"*", "/a", false},
        {"/a", "/a/", false},
        {"/a/", "/a", false},
        {"", "", true},
        {"/exact", "/exact", true},
        {"/exact", "/exac", false},
    };
    for (const Case& c : cases) EXPECT_EQ(orvane::glob(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(OscToMidi, GenericSchemeTurnsAddressesIntoMidi) {
    const OscConfig generic;
    struct Case {
        const char* address;
        std::vector<Arg> args;
        std::optional<std::string> midi;
    } cases[] = {
        {"/midi/cc/1/7", {f(0.5f)}, "B0 07 40"},
        {"/midi/cc/1/7", {i(200)}, "B0 07 7F"},
        {"/midi/cc/16/7", {i(-5)}, "BF 07 00"},
        {"/midi/note/10/64", {}, "99 40 7F"},
        {"/midi/note/1/60", {i(0)}, "80 3C 00"},
        {"/midi/note/1/60", {i(64)}, "90 3C 40"},
        {"/midi/note", {}, "90 3C 7F"},
        {"/midi/noteoff/2/61", {i(99)}, "81 3D 00"},
        {"/midi/poly/1/60", {i(10)}, "A0 3C 0A"},
        {"/midi/pc/6/10", {}, "C5 0A"},
        {"/midi/pc/6/10", {i(3)}, "C5 03"},
        {"/midi/pressure/1", {f(1.0f)}, "D0 7F"},
        {"/midi/pb/1", {f(0.0f)}, "E0 00 40"},
        {"/midi/pb/1", {f(-1.0f)}, "E0 00 00"},
        {"/midi/pb/1", {f(1.0f)}, "E0 7F 7F"},
        {"/midi/pb/1", {i(8191)}, "E0 7F 7F"},
        {"/midi/pb/1", {i(-9000)}, "E0 00 00"},
        {"/midi/pb/1", {i(-8192)}, "E0 00 00"},
        {"/midi/pb/1", {}, "E0 00 40"},
        {"/midi/start", {}, "FA"},
        {"/midi/stop", {i(0)}, "FC"},
        {"/midi/continue", {}, "FB"},
        {"/midi/clock", {}, "F8"},
        {"/midi/cc/17/1", {}, std::nullopt},
        {"/midi/cc/0/1", {}, std::nullopt},
        {"/midi/cc/x/1", {}, std::nullopt},
        {"/midi/cc//7", {i(1)}, "B0 07 01"},
        {"/midi/cc/1/999", {i(1)}, "B0 7F 01"},
        {"/midi/cc/99999999999999999999/1", {}, std::nullopt},
        {"/midi/sysex/1", {}, std::nullopt},
        {"/midi/", {}, std::nullopt},
        {"/midi", {}, std::nullopt},
        {"/other/cc/1/7", {}, std::nullopt},
        {"/midi/cc/1/7", {text("loud")}, "B0 07 7F"},     // no value: top
        {"/midi/cc/1/7", {f(std::nanf(""))}, "B0 07 00"}, // a NaN is the bottom, never a crash
    };
    for (const Case& c : cases) EXPECT_EQ(toMidi(generic, c.address, c.args), c.midi) << c.address;

    OscConfig off;
    off.generic = false;
    EXPECT_EQ(toMidi(off, "/midi/cc/1/7", {f(0.5f)}), std::nullopt);
}

TEST(OscToMidi, GenericRawFramesTheGatheredBytes) {
    const OscConfig generic;
    EXPECT_EQ(toMidi(generic, "/midi/raw", {blob("F0 01 02")}), "F0 01 02 F7");
    EXPECT_EQ(toMidi(generic, "/midi/raw", {blob("F0 01 02 F7")}), "F0 01 02 F7");
    EXPECT_EQ(toMidi(generic, "/midi/raw", {i(0x90), i(0x3C), i(0x40)}), "90 3C 40");
    EXPECT_EQ(toMidi(generic, "/midi/raw", {i(0x190), f(2.0f), i(0x3C), blob("40")}), "90 3C 40");
    EXPECT_EQ(toMidi(generic, "/midi/raw", {blob("90 3C 40 F8")}), "90 3C 40 | F8");
    EXPECT_EQ(toMidi(generic, "/midi/raw", {i(0x3C)}), std::nullopt);
    EXPECT_EQ(toMidi(generic, "/midi/raw", {}), std::nullopt);
    EXPECT_EQ(toMidi(generic, "/midi/raw", {blob("90 3C")}), std::nullopt); // half a message
}

TEST(OscToMidi, MapEntriesScaleValuesIntoTheirRange) {
    const auto cc = withMap({oscEntry("/vol", "cc", 2, 7)});
    struct Case {
        OscConfig config;
        std::vector<Arg> args;
        std::string midi;
    } cases[] = {
        {cc, {f(0.5f)}, "B1 07 40"},
        {cc, {f(2.0f)}, "B1 07 7F"},
        {cc, {f(-1.0f)}, "B1 07 00"},
        {cc, {i(1)}, "B1 07 7F"}, // integers are scaled too
        {cc, {}, "B1 07 7F"},
        {withMap({oscEntry("/vol", "cc", 1, 7, 10.0f, 20.0f)}), {f(15.0f)}, "B0 07 40"},
        {withMap({oscEntry("/vol", "cc", 1, 7, 1.0f, 0.0f)}), {f(0.0f)}, "B0 07 7F"}, // inverted range
        {withMap({oscEntry("/vol", "cc", 1, 7, 5.0f, 5.0f)}), {f(5.5f)}, "B0 07 7F"}, // lo = hi: a step
        {withMap({oscEntry("/vol", "cc", 1, 7, 5.0f, 5.0f)}), {f(5.0f)}, "B0 07 00"},
        {withMap({oscEntry("/n", "note", 1, 60)}), {f(0.0f)}, "80 3C 00"},
        {withMap({oscEntry("/n", "note", 1, 60)}), {f(0.001f)}, "80 3C 00"},
        {withMap({oscEntry("/n", "note", 1, 60)}), {f(0.01f)}, "90 3C 01"},
        {withMap({oscEntry("/n", "note", 1, 60)}), {}, "90 3C 7F"},
        {withMap({oscEntry("/p", "pc", 1, 5, 0.0f, 0.0f)}), {f(0.5f)}, "C0 7F"},
        {withMap({oscEntry("/p", "pc", 1, 5, 0.0f, 0.0f)}), {f(0.0f)}, "C0 00"},
        {withMap({oscEntry("/p", "pc", 1, 5, 0.0f, 0.0f)}), {i(12)}, "C0 0C"},
        {withMap({oscEntry("/p", "pc", 1, 5)}), {}, "C0 05"},
        {withMap({oscEntry("/p", "pressure", 3)}), {f(1.0f)}, "D2 7F"},
        {withMap({oscEntry("/b", "pb", 1)}), {f(0.5f)}, "E0 00 40"},
        {withMap({oscEntry("/b", "pb", 1)}), {}, "E0 00 40"},
        {withMap({oscEntry("/b", "pb", 1, 0, -1.0f, 1.0f)}), {f(1.0f)}, "E0 7F 7F"},
        {withMap({oscEntry("/go", "start")}), {i(1)}, "FA"},
        {withMap({oscEntry("/go", "start")}), {}, "FA"},
        {withMap({oscEntry("/go", "stop")}), {f(0.6f)}, "FC"},
        {withMap({oscEntry("/go", "continue")}), {f(0.9f)}, "FB"},
        {withMap({oscEntry("/x", "cc", 99, 500)}), {f(1.0f)}, "BF 7F 7F"}, // clamped again
        {withMap({oscEntry("/x", "cc", 1, 7)}), {f(std::nanf(""))}, "B0 07 00"},
    };
    for (const Case& c : cases) {
        const auto& e = c.config.map[0];
        EXPECT_EQ(toMidi(c.config, e.address, c.args), c.midi) << e.kind << " " << e.address;
    }
}

TEST(OscToMidi, ButtonReleaseIsUnderstoodButGivesNothing) {
    EXPECT_EQ(toMidi(withMap({oscEntry("/go", "start")}), "/go", {i(0)}), "");
    EXPECT_EQ(toMidi(withMap({oscEntry("/go", "stop")}), "/go", {f(0.5f)}), "");
}

TEST(OscToMidi, FirstMatchingEntryDecidesAlone) {
    // The first entry matches and cannot produce MIDI (an unchecked kind):
    // neither the second entry nor the generic scheme gets a say.
    auto config = withMap({oscEntry("/midi/cc/*/7", "poly"), oscEntry("/midi/cc/1/7", "cc", 5, 5)});
    EXPECT_EQ(toMidi(config, "/midi/cc/1/7", {f(1.0f)}), std::nullopt);

    config = withMap({oscEntry("/fader/*", "cc", 1, 1), oscEntry("/fader/2", "cc", 1, 2)});
    EXPECT_EQ(toMidi(config, "/fader/2", {f(1.0f)}), "B0 01 7F");

    // A way-"out" entry is never used for received messages.
    config = withMap({oscEntry("/fader/2", "cc", 1, 1, 0.0f, 1.0f, "out"), oscEntry("/fader/2", "cc", 1, 2)});
    EXPECT_EQ(toMidi(config, "/fader/2", {f(1.0f)}), "B0 02 7F");

    // Nothing matches and the address is not generic.
    EXPECT_EQ(toMidi(config, "/fader/3", {f(1.0f)}), std::nullopt);
}

TEST(MidiToOsc, GenericSchemeNamesKindChannelAndNumber) {
    const OscConfig generic;
    struct Case {
        const char* midi;
        const char* osc;
    } cases[] = {
        {"B0 07 40", "/midi/cc/1/7 i64"},
        {"E0 00 40", "/midi/pb/1 i0"},
        {"E0 00 00", "/midi/pb/1 i-8192"},
        {"E0 7F 7F", "/midi/pb/1 i8191"},
        {"E0", "/midi/pb/1 i0"},
        {"80 3C 40", "/midi/note/1/60 i0"},
        {"90 3C 40", "/midi/note/1/60 i64"},
        {"9F 3C", "/midi/note/16/60 i0"},
        {"A1 3C 11", "/midi/poly/2/60 i17"},
        {"C5 0A", "/midi/pc/6 i10"},
        {"D0 33", "/midi/pressure/1 i51"},
        {"F8", "/midi/clock"},
        {"FA", "/midi/start"},
        {"FB", "/midi/continue"},
        {"FC", "/midi/stop"},
        {"F0 7E 7F F7", "/midi/raw b[F0 7E 7F F7]"},
        {"FE", "/midi/raw b[FE]"},
        {"3C", "/midi/raw b[3C]"},
    };
    for (const Case& c : cases) EXPECT_EQ(toOsc(generic, c.midi), c.osc) << c.midi;

    OscConfig off;
    off.generic = false;
    EXPECT_EQ(toOsc(off, "B0 07 40"), std::nullopt);
    Message untouched{"/keep", {}};
    EXPECT_FALSE(NetEndpoints::midiToOsc(generic, nullptr, 0, nullptr, untouched));
    EXPECT_EQ(untouched.address, "/keep");
}

TEST(MidiToOsc, MapEntriesNameTheirAddressAndScaleTheValue) {
    auto config = withMap({oscEntry("/vol/*", "cc", 1, 7), oscEntry("/vol", "cc", 1, 7, 0.0f, 10.0f),
                           oscEntry("/in-only", "start", 1, 0, 0.0f, 1.0f, "in"),
                           oscEntry("/go", "start", 1, 0, 0.0f, 2.0f), oscEntry("/prog", "pc", 3),
                           oscEntry("/bend", "pb", 1, 0, -1.0f, 1.0f), oscEntry("/n60", "note", 1, 60)});
    struct Case {
        const char* midi;
        const char* osc;
    } cases[] = {
        {"B0 07 7F", "/vol f10.000000"},   // the pattern entry before it only receives
        {"B0 08 7F", "/midi/cc/1/8 i127"}, // other controller: generic
        {"B1 07 7F", "/midi/cc/2/7 i127"}, // other channel: generic
        {"FA", "/go f2.000000"},           // way "in" skipped; a system message sends hi
        {"C2 05", "/prog i5"},
        {"C0 05", "/midi/pc/1 i5"},
        {"E0 7F 7F", "/bend f1.000000"},
        {"E0 00 00", "/bend f-1.000000"},
        {"90 3C 7F", "/n60 f1.000000"},
        {"80 3C 7F", "/n60 f0.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(toOsc(config, c.midi), c.osc) << c.midi;
}

TEST(MidiToOsc, ToOscRuleNamesTheAddressAndScalesItsRange) {
    orvane::Rule rule;
    rule.kind = orvane::Rule::Kind::toOsc;
    rule.text = "/ch/{ch}/{type}/{num}";
    rule.fLo = 0.0f;
    rule.fHi = 1.0f;
    // The rule wins over a map entry and the generic scheme alike.
    const auto config = withMap({oscEntry("/n60", "note", 2, 60)});
    EXPECT_EQ(toOsc(config, "91 3C 7F", &rule), "/ch/2/note/60 f1.000000");
    EXPECT_EQ(toOsc(config, "FA", &rule), "/ch/0/start/0");
    EXPECT_EQ(toOsc(config, "F0 01 F7", &rule), "/ch/0/raw/0");

    rule.text = "/bend/{ch}/{ch}";
    rule.fLo = -1.0f;
    rule.fHi = 1.0f;
    EXPECT_EQ(toOsc(config, "E3 7F 7F", &rule), "/bend/4/4 f1.000000");
    EXPECT_EQ(toOsc(config, "E3 00 00", &rule), "/bend/4/4 f-1.000000");
    rule.text = "/pc{num}";
    EXPECT_EQ(toOsc(config, "C0 7F", &rule), "/pc127 f1.000000");

    // A rule of another kind is no toOsc rule: the map answers.
    rule.kind = orvane::Rule::Kind::passThrough;
    EXPECT_EQ(toOsc(config, "91 3C 7F", &rule), "/n60 f1.000000");
}
