// Routes, rules and their checks, describe texts, the filter test and traces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "midi/Route.h"
#include "support/Hex.h"

namespace orvane {
namespace {

using test::bytes;
using Kind = Rule::Kind;

// Only the kind is set; the other fields keep Rule's defaults. Several cases below rest on those
// defaults, such as an empty OSC text or a quantise amount of 0 being refused, so a changed
// default in Rule shows up here.
Rule routeRule(Kind kind) {
    Rule r;
    r.kind = kind;
    return r;
}

Route route(std::string from, std::string to) {
    Route r;
    r.from = std::move(from);
    r.to = std::move(to);
    return r;
}

// Folds checkRoute's two results into one string: an accepted route gives an empty text, a refused
// one gives its sentence. The table can then hold one expected string per case, with "" meaning
// accepted.
std::string refusal(const Route& r) {
    std::string error;
    return checkRoute(r, error) ? std::string() : error;
}

// Besides the limits themselves, this pins which check speaks when a route fails several: a rule's
// own fault comes before the rule count, and the loop check comes before the lane check.
// Reordering the checks in checkRoute changes the sentence a user gets and fails here.
TEST(RouteCheck, AnswersTheFirstFailingCheckInOrder) {
    Rule transposeTooFar = routeRule(Kind::transpose);
    transposeTooFar.amount = 128;

    struct Case {
        const char* name;
        Route route;
        const char* error;
    };
    std::vector<Case> cases;
    // Takes the route by value, so the table keeps its own copy and the caller can go on changing
    // r for the next case. The error stays a bare pointer, which is fine for string literals.
    auto add = [&](const char* name, Route r, const char* error) { cases.push_back({name, std::move(r), error}); };

    Route r = route("peer:1", "peer:2");
    add("a plain route passes", r, "");

    // Each group starts again from a fresh route; otherwise a bad field left over from the group
    // before could answer first.
    r = route("peer:1", "peer:2");
    r.rules.assign(32, routeRule(Kind::passThrough));
    add("32 rules pass", r, "");
    r.rules.push_back(routeRule(Kind::block));
    add("33 valid rules", r, "A route takes at most 32 rules.");
    // Overwrites one of the 33 rules, so the count is still too high. The expected sentence is the
    // transpose one, which shows that rules are checked one by one before they are counted.
    r.rules[20] = transposeTooFar;
    add("33 rules, one invalid: the rule speaks first", r, "Transpose by -127 to +127 semitones.");

    const char* loop = "That route would send MIDI straight back where it came from (a loop).";
    // The two identifiers differ as strings; the loop lies in the same device name behind the
    // midiin and midiout prefixes. Only this direction counts, as the output-to-input case below
    // passes.
    add("a device's input to its own output", route("midiin:Keys", "midiout:Keys"), loop);
    add("an identifier to itself", route("peer:4", "peer:4"), loop);
    add("input and output of different devices", route("midiin:Keys", "midiout:Pads"), "");
    add("an output to the input of the same name", route("midiout:Keys", "midiin:Keys"), "");
    add("device names with colons compare whole", route("midiin:A:B", "midiout:A:B"), loop);
    // An identifier without a colon isn't read as a device with an empty name, so it doesn't match
    // the empty name behind "midiout:".
    add("no colon on one side", route("midiin", "midiout:"), "");

    r = route("peer:1", "peer:2");
    r.lane = "Auto";
    add("lane with a capital", r, "Unknown lane \"Auto\".");
    r.lane = "reliable";
    add("lane reliable", r, "");

    // Priority runs from 0 to 2, with 0 as high and 2 as low, so -1 and 3 are the nearest values
    // outside on either side.
    r = route("peer:1", "peer:2");
    r.priority = -1;
    add("priority -1", r, "Priority is high, normal or low.");
    r.priority = 3;
    add("priority 3", r, "Priority is high, normal or low.");
    r.priority = 2;
    add("priority low", r, "");

    r = route("peer:1", "peer:2");
    r.rateLimit = 100000;
    add("rate limit 100000", r, "");
    r.rateLimit = 100001;
    add("rate limit 100001", r, "A rate limit is at most 100,000 messages a second.");
    r.rateLimit = -1;
    add("rate limit -1", r, "A rate limit is at most 100,000 messages a second.");

    // Two faults at once, the same device on both ends and an unknown lane. The loop sentence has
    // to win.
    r = route("midiin:X", "midiout:X");
    r.lane = "bad";
    add("loop before lane", r, loop);

    for (const Case& c : cases) EXPECT_EQ(refusal(c.route), c.error) << c.name;
}

// Each case starts from a default rule of its kind and changes only the fields it is about. Cases
// sit on both sides of many limits, so an off-by-one in Rule::valid shows up under the name of the
// case.
TEST(RuleCheck, GivesEachKindsOwnSentence) {
    struct Case {
        const char* name;
        Rule rule;
        const char* error;
    };
    std::vector<Case> cases;
    // The callback edits a fresh rule before it is copied into the table, so no case inherits a
    // field from another.
    auto add = [&](const char* name, Kind kind, auto&& set, const char* error) {
        Rule r = routeRule(kind);
        set(r);
        cases.push_back({name, r, error});
    };
    auto none = [](Rule&) {};

    // Values that would be wrong for other kinds are put in on purpose: these five kinds must
    // ignore them. That includes channelMap, whose map entry of 200 is accepted by valid().
    for (Kind k : {Kind::allow, Kind::block, Kind::filter, Kind::channelMap, Kind::passThrough})
        add(
            "kinds without parameters", k,
            [](Rule& r) {
                r.map[0] = 200;
                r.amount = -9;
            },
            "");

    const char* range = "A note range runs from a low note to a higher one (0-127).";
    add(
        "transpose +12 over 0-127", Kind::transpose, [](Rule& r) { r.amount = 12; }, "");
    add(
        "transpose -127", Kind::transpose, [](Rule& r) { r.amount = -127; }, "");
    // Both the amount and the note range are wrong here. The amount's sentence is expected, so the
    // amount is checked before lo and hi.
    add(
        "transpose +128", Kind::transpose,
        [](Rule& r) {
            r.amount = 128;
            r.lo = 60;
            r.hi = 50;
        },
        "Transpose by -127 to +127 semitones.");
    add(
        "transpose 60-50", Kind::transpose,
        [](Rule& r) {
            r.amount = 12;
            r.lo = 60;
            r.hi = 50;
        },
        range);
    // Equal ends are allowed, giving a range of a single note. The input range of ccRemap is
    // stricter and refuses 64 to 64 further down.
    add(
        "note range 60-60", Kind::noteRange,
        [](Rule& r) {
            r.lo = 60;
            r.hi = 60;
        },
        "");
    add(
        "note range -1", Kind::noteRange, [](Rule& r) { r.lo = -1; }, range);
    add(
        "note range 128", Kind::noteRange, [](Rule& r) { r.hi = 128; }, range);

    // The untouched controller fields pass, and describe() words them as "any" and "same". That
    // doesn't open up negative numbers in general, since -2 is refused in the next case.
    add("ccRemap defaults", Kind::ccRemap, none, "");
    add(
        "ccFrom -2", Kind::ccRemap, [](Rule& r) { r.ccFrom = -2; }, "Controller numbers are 0-127.");
    add(
        "ccTo 128", Kind::ccRemap, [](Rule& r) { r.ccTo = 128; }, "Controller numbers are 0-127.");
    add(
        "inLo equal to inHi", Kind::ccRemap, [](Rule& r) { r.inLo = r.inHi = 64; },
        "The input range needs a low value below the high one (0-127).");
    add(
        "inLo -1", Kind::ccRemap, [](Rule& r) { r.inLo = -1; },
        "The input range needs a low value below the high one (0-127).");
    // An output range may run downwards, which turns a controller round. The velocity range below
    // has no such freedom: 100 to 50 is refused there.
    add(
        "output inverted", Kind::ccRemap,
        [](Rule& r) {
            r.outLo = 127;
            r.outHi = 0;
        },
        "");
    add(
        "output 128", Kind::ccRemap, [](Rule& r) { r.outHi = 128; }, "The output range is 0-127.");
    add(
        "output -1", Kind::ccRemap, [](Rule& r) { r.outLo = -1; }, "The output range is 0-127.");

    // Builds the callback for a velocity case. The inner lambda captures by copy because it runs
    // after this one has returned. The range defaults to 1-127 since a fresh Rule has outLo at 0,
    // which the velocity check refuses and which would hide the fault a case is meant to show.
    auto velocity = [](const char* curve, int amount, int outLo = 1, int outHi = 127) {
        return [=](Rule& r) {
            r.curve = curve;
            r.amount = amount;
            r.outLo = outLo;
            r.outHi = outHi;
        };
    };
    // The amount field means different things by curve: for "fixed" it is the velocity itself,
    // 1-127, while for "soft" and "hard" it is a strength of 0-100. So 101 is fine for one and
    // refused for the other.
    add("fixed 0", Kind::velocityCurve, velocity("fixed", 0), "A fixed velocity is 1-127.");
    add("fixed 127", Kind::velocityCurve, velocity("fixed", 127), "");
    add("fixed 128", Kind::velocityCurve, velocity("fixed", 128), "A fixed velocity is 1-127.");
    add("soft 101", Kind::velocityCurve, velocity("soft", 101), "A curve's strength is 0-100.");
    add("hard -1", Kind::velocityCurve, velocity("hard", -1), "A curve's strength is 0-100.");
    add("Soft with a capital", Kind::velocityCurve, velocity("Soft", 10), "Unknown velocity curve \"Soft\".");
    add("velocity range from 0", Kind::velocityCurve, velocity("linear", 0, 0, 127), "The velocity range is 1-127.");
    add("velocity range upside down", Kind::velocityCurve, velocity("linear", 0, 100, 50),
        "The velocity range is 1-127.");

    add(
        "delay 5000", Kind::delay, [](Rule& r) { r.amount = 5000; }, "");
    add(
        "delay 5001", Kind::delay, [](Rule& r) { r.amount = 5001; }, "A delay is 0-5000 ms.");
    add(
        "delay -1", Kind::delay, [](Rule& r) { r.amount = -1; }, "A delay is 0-5000 ms.");

    const char* address = "An OSC address starts with / and has no spaces.";
    add(
        "OSC /fader/1", Kind::toOsc, [](Rule& r) { r.text = "/fader/1"; }, "");
    add("OSC empty", Kind::toOsc, none, address);
    add(
        "OSC without slash", Kind::toOsc, [](Rule& r) { r.text = "fader"; }, address);
    add(
        "OSC with a blank", Kind::toOsc, [](Rule& r) { r.text = "/a b"; }, address);
    // The length limit includes the leading slash: 1 + 199 = 200 bytes pass, and one more is
    // refused. The refusal uses the general address sentence, which doesn't mention length.
    add(
        "OSC 200 bytes", Kind::toOsc, [](Rule& r) { r.text = "/" + std::string(199, 'a'); }, "");
    add(
        "OSC 201 bytes", Kind::toOsc, [](Rule& r) { r.text = "/" + std::string(200, 'a'); }, address);
    // A valid address is set first so that the value range is the only fault. Both NaN and
    // infinity must be refused, so a test for NaN alone wouldn't be enough.
    add(
        "OSC fHi NaN", Kind::toOsc,
        [](Rule& r) {
            r.text = "/x";
            r.fHi = std::nanf("");
        },
        "The OSC value range must be numbers.");
    add(
        "OSC fLo infinite", Kind::toOsc,
        [](Rule& r) {
            r.text = "/x";
            r.fLo = -std::numeric_limits<float>::infinity();
        },
        "The OSC value range must be numbers.");

    const char* quantise = "Quantise to 1-96 clock ticks (24 per beat).";
    add("quantise 0", Kind::quantise, none, quantise);
    add(
        "quantise 96", Kind::quantise, [](Rule& r) { r.amount = 96; }, "");
    add(
        "quantise 97", Kind::quantise, [](Rule& r) { r.amount = 97; }, quantise);

    // The kinds run from 0 to 11, so 12 is the first number past the end and -1 the first below.
    // Both must be refused with a sentence, without the number being used as an index.
    add("a value that is no kind", static_cast<Kind>(12), none, "Unknown rule \"?\".");
    add("a negative kind", static_cast<Kind>(-1), none, "Unknown rule \"?\".");

    for (const Case& c : cases) {
        // The preset text exposes a refusal that forgets to write its sentence. After a success
        // the string isn't looked at, so nothing here promises what valid() leaves in it.
        std::string error = "untouched";
        bool ok = c.rule.valid(error);
        EXPECT_EQ(ok, *c.error == 0) << c.name;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

TEST(RuleNames, OnlyTheTwelveExactNamesAreKinds) {
    // The order matters: the position of a name must equal the number of its enumerator. Inserting
    // a kind in the middle or reordering the enum breaks the comparison with k.
    const char* names[] = {"allow",   "block",         "filter", "channelMap", "passThrough", "transpose",
                           "ccRemap", "velocityCurve", "delay",  "toOsc",      "noteRange",   "quantise"};
    for (int k = 0; k < 12; ++k) {
        Kind kind = Kind::block;
        EXPECT_TRUE(Rule::kindFromName(names[k], kind)) << names[k];
        EXPECT_EQ(static_cast<int>(kind), k);
        EXPECT_EQ(Rule::name(static_cast<Kind>(k)), names[k]);
        EXPECT_TRUE(Rule::implemented(static_cast<Kind>(k)));
    }
    // Lookup is exact about case, spelling and trailing blanks. Even "?" is refused, although
    // name() returns it for unknown kinds, so that text can't be turned back into a kind.
    for (const char* bad : {"quantize", "Allow", "allow ", "", "?"}) {
        Kind kind = Kind::delay;
        EXPECT_FALSE(Rule::kindFromName(bad, kind)) << bad;
        EXPECT_EQ(kind, Kind::delay) << "the kind is written only on success";
    }
    EXPECT_EQ(Rule::name(static_cast<Kind>(12)), "?");
    EXPECT_EQ(Rule::name(static_cast<Kind>(-1)), "?");
    EXPECT_FALSE(Rule::implemented(static_cast<Kind>(12)));
}

TEST(RuleDescribe, UsesTheExactCharacters) {
    struct Case {
        Rule rule;
        const char* text;
    };
    std::vector<Case> cases;
    auto add = [&](Kind kind, auto&& set, const char* text) {
        Rule r = routeRule(kind);
        set(r);
        cases.push_back({r, text});
    };
    auto none = [](Rule&) {};
    add(Kind::allow, none, "allow");
    add(Kind::block, none, "block");
    add(Kind::filter, none, "filter");
    add(Kind::channelMap, none, "channel unchanged");
    // The map counts channels from 0 and the text from 1: map[0] = 1 reads "1→2" and map[2] = 3
    // reads "3→4". Channels that map to themselves are left out, and with none left the text is
    // "channel unchanged".
    add(
        Kind::channelMap,
        [](Rule& r) {
            r.map[0] = 1;
            r.map[2] = 3;
        },
        "channel 1\u21922, 3\u21924");
    add(Kind::passThrough, none, "pass-through");
    add(Kind::transpose, none, "transpose +0");
    add(
        Kind::transpose,
        [](Rule& r) {
            r.amount = -5;
            r.lo = 48;
            r.hi = 72;
        },
        "transpose -5 (C3\u2013C5)");
    // A range that covers all of 0-127 adds nothing, so it is left out of the text even when its
    // ends lie outside, as with -3 and 200.
    add(
        Kind::transpose,
        [](Rule& r) {
            r.amount = 7;
            r.lo = -3;
            r.hi = 200;
        },
        "transpose +7");
    add(Kind::ccRemap, none, "CC any \u2192 same");
    // Once a range differs from the default, both input and output are written, here with the
    // unchanged input 0–127 in front.
    add(
        Kind::ccRemap,
        [](Rule& r) {
            r.ccFrom = 7;
            r.ccTo = 11;
            r.outLo = 127;
            r.outHi = 0;
        },
        "CC 7 \u2192 11 (0\u2013127 \u2192 127\u20130)");
    // For velocity the full range is 1-127, so outLo = 1 leaves the range out of the text. The
    // untouched default of 0 further down does get written, as "(0–127)".
    add(
        Kind::velocityCurve,
        [](Rule& r) {
            r.curve = "fixed";
            r.amount = 100;
            r.outLo = 1;
        },
        "velocity fixed 100");
    add(
        Kind::velocityCurve, [](Rule& r) { r.outLo = 1; }, "velocity linear");
    add(
        Kind::velocityCurve,
        [](Rule& r) {
            r.curve = "soft";
            r.amount = 40;
            r.outLo = 20;
            r.outHi = 100;
        },
        "velocity soft 40 (20\u2013100)");
    add(Kind::velocityCurve, none, "velocity linear (0\u2013127)");
    add(
        Kind::delay, [](Rule& r) { r.amount = 250; }, "delay 250 ms");
    add(
        Kind::toOsc, [](Rule& r) { r.text = "/mix/1"; }, "to OSC /mix/1");
    // Note names come from the number: 36 is 3 × 12, so C in octave 3 - 1 = 2, and 61 is 5 × 12 +
    // 1, so C# in octave 4.
    add(
        Kind::noteRange,
        [](Rule& r) {
            r.lo = 36;
            r.hi = 61;
        },
        "notes C2\u2013C#4");
    // Numbers outside 0-127 have no note name and appear as plain numbers, so a bad rule can still
    // be read.
    add(
        Kind::noteRange,
        [](Rule& r) {
            r.lo = -4;
            r.hi = 500;
        },
        "notes -4\u2013500");
    add(
        Kind::quantise, [](Rule& r) { r.amount = 6; }, "quantise to 6 ticks");
    add(static_cast<Kind>(99), none, "?");
    for (const Case& c : cases) EXPECT_EQ(c.rule.describe(), c.text);
}

TEST(RuleTexts, NoteNamesAndHex) {
    // The octave is the note divided by 12, less one. 60 gives C4, 0 and 11 both fall in octave
    // -1, and 127 = 10 × 12 + 7 gives G9.
    EXPECT_EQ(noteText(60), "C4");
    EXPECT_EQ(noteText(61), "C#4");
    EXPECT_EQ(noteText(0), "C-1");
    EXPECT_EQ(noteText(11), "B-1");
    EXPECT_EQ(noteText(127), "G9");
    EXPECT_EQ(noteText(-1), "-1");

    EXPECT_EQ(hexOf({}), "");
    EXPECT_EQ(hexOf(bytes("90 3C 7f")), "90 3C 7F");
    std::vector<uint8_t> twelve = bytes("F0 01 02 03 04 05 06 07 08 09 0A F7");
    EXPECT_EQ(hexOf(twelve), "F0 01 02 03 04 05 06 07 08 09 0A F7");
    // Twelve bytes are written in full. A thirteenth isn't shown; an ellipsis stands for whatever
    // follows the first twelve.
    twelve.push_back(0xAB);
    EXPECT_EQ(hexOf(twelve), "F0 01 02 03 04 05 06 07 08 09 0A F7 \u2026");
}

// For channel messages the low four bits are the channel and don't affect the type, so 9F counts
// as a note just as 80 does. Start, continue and stop share one bit, a lone F7 counts as SysEx,
// and a data byte or an empty message has no type at all.
TEST(MatchTest, TypeBitsFollowTheFirstByte) {
    struct Case {
        const char* fixture;
        uint32_t bit;
    };
    const Case cases[] = {
        {"80 3C 00", 0x001}, {"9F 3C 40", 0x001},
        {"B0 07 64", 0x002}, {"C3 05", 0x004},
        {"E0 00 40", 0x008}, {"D0 40", 0x010},
        {"A0 3C 40", 0x020}, {"F0 7E F7", 0x040},
        {"F7", 0x040},       {"F8", 0x080},
        {"FA", 0x100},       {"FB", 0x100},
        {"FC", 0x100},       {"FE", 0x200},
        {"F1 00", 0x400},    {"F2 00 00", 0x400},
        {"F6", 0x400},       {"F9", 0x400},
        {"FD", 0x400},       {"FF", 0x800},
        {"3C 40", 0},        {"", 0},
    };
    for (const Case& c : cases) {
        auto m = bytes(c.fixture);
        EXPECT_EQ(Match::typeOf(m.data(), m.size()), c.bit) << c.fixture;
    }
    // The length says 3 but there is no data; the pointer has to be checked before the first byte
    // is read.
    EXPECT_EQ(Match::typeOf(nullptr, 3), 0u);
}

TEST(MatchTest, ChannelMaskConcernsOnlyChannelMessages) {
    // The first mask selects types, the second channels, with bit 0 for channel 1. Status 91
    // carries channel number 1, which is bit 0x0002, so it falls outside the mask 0x0001.
    Match notesOnChannel1{0x001, 0x0001};
    auto on1 = bytes("90 3C 40"), on2 = bytes("91 3C 40"), cc1 = bytes("B0 07 00");
    EXPECT_TRUE(notesOnChannel1.matches(on1.data(), on1.size()));
    EXPECT_FALSE(notesOnChannel1.matches(on2.data(), on2.size()));
    EXPECT_FALSE(notesOnChannel1.matches(cc1.data(), cc1.size()));

    // Clock carries no channel, so an empty channel mask must not stop it.
    Match clockNoChannels{0x080, 0};
    auto f8 = bytes("F8");
    EXPECT_TRUE(clockNoChannels.matches(f8.data(), f8.size()));

    // Even with all bits set, a message that starts with a data byte has type 0 and so shares no
    // bit with the mask.
    Match everything{0xFFFFFFFF, 0xFFFF};
    auto data = bytes("3C 40");
    EXPECT_FALSE(everything.matches(data.data(), data.size()));
    EXPECT_FALSE(everything.matches(nullptr, 0));

    Match nothing{0, 0xFFFF};
    for (const char* f : {"90 3C 40", "F8", "FF"}) {
        auto m = bytes(f);
        EXPECT_FALSE(nothing.matches(m.data(), m.size())) << f;
    }
}

// The clock filter takes F8, FA, FB and FC, but leaves F9, FD and FE alone. The channel mask
// touches only messages that have a channel, so F8 passes it. Bytes that don't begin with a status
// byte are refused even by filters left at their defaults.
TEST(Passes, FiltersInTheGivenOrder) {
    Filters open;
    Filters clock;
    clock.clock = true;
    Filters sense;
    sense.sense = true;
    Filters sysex;
    sysex.sysex = true;
    Filters channel2;
    channel2.channels = 0x0002;
    struct Case {
        // A reference, so the Filters objects above must outlive the table.
        const Filters& filters;
        const char* fixture;
        bool pass;
    };
    const Case cases[] = {
        {open, "90 3C 40", true},  {open, "F8", true},           {open, "", false},
        {open, "3C 40", false},    {clock, "F8", false},         {clock, "FA", false},
        {clock, "FB", false},      {clock, "FC", false},         {clock, "F9", true},
        {clock, "FD", true},       {clock, "FE", true},          {sense, "FE", false},
        {sense, "F8", true},       {sysex, "F0 01 F7", false},   {sysex, "F7", false},
        {clock, "F0 01 F7", true}, {channel2, "91 3C 40", true}, {channel2, "90 3C 40", false},
        {channel2, "F8", true},    {channel2, "3C", false},
    };
    for (const Case& c : cases) {
        auto m = bytes(c.fixture);
        EXPECT_EQ(passes(c.filters, m.data(), m.size()), c.pass) << c.fixture;
    }
    EXPECT_FALSE(passes(open, nullptr, 0));
}

TEST(TraceTest, AddCountsDeliveredWaitingAndDroppedSteps) {
    Trace trace;
    // State 2 occurs three times and is the dropped one; 3 and 4 occur twice each and make up the
    // delivered and waiting counts. States 0 and 1 are kept as steps but counted nowhere, which is
    // why nine steps give only 2 + 2 + 3.
    for (int32_t state : {0, 1, 2, 3, 4, 4, 3, 2, 2}) trace.add("in", "step", bytes("F8"), state);
    EXPECT_EQ(trace.steps.size(), 9u);
    EXPECT_EQ(trace.delivered, 2);
    EXPECT_EQ(trace.waiting, 2);
    EXPECT_EQ(trace.dropped, 3);
    EXPECT_EQ(trace.steps[1].state, 1);
}

} // namespace
} // namespace orvane
