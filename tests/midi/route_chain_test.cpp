// What each rule of a route's chain does to one message.
#include <gtest/gtest.h>

#include "midi/Router.h"
#include "support/Hex.h"

namespace orvane {
namespace {

using test::bytes;
using test::hex;
using Kind = Rule::Kind;

// The other fields keep their defaults, and the tests lean on them: a remap without ccFrom takes
// any controller, and one without ccTo leaves the number alone.
Rule rule(Kind kind) {
    Rule r;
    r.kind = kind;
    return r;
}

// The chain's result on one message: the bytes it left, or "dropped (reason)"
// taken from the trace.
struct Outcome {
    bool passed = false;
    std::vector<uint8_t> message;
    int32_t delay = 0;
    int32_t quantise = 0;
    Trace trace;
};

// The label passed to apply is the start of each step's where text; the chain adds the rule's
// number, counted from 1.
Outcome run(const std::vector<Rule>& rules, const std::string& fixture) {
    Outcome o;
    o.message = bytes(fixture);
    o.passed = Router::apply(rules, o.message, &o.delay, &o.quantise, &o.trace, "route #1 a \u2192 b");
    return o;
}

// Untraced runs must agree with traced ones.
std::vector<uint8_t> runQuiet(const std::vector<Rule>& rules, const std::string& fixture, bool* passed = nullptr) {
    // Null pointers switch off the trace and both timing outputs, which must not alter the message
    // or the verdict.
    std::vector<uint8_t> m = bytes(fixture);
    bool ok = Router::apply(rules, m, nullptr, nullptr, nullptr, "");
    if (passed != nullptr) *passed = ok;
    return m;
}

TEST(RuleChain, WithoutRulesPassesEveryNonEmptyMessage) {
    for (const char* f : {"90 3C 40", "F8", "3C", "F0 01 02 F7"}) {
        Outcome o = run({}, f);
        EXPECT_TRUE(o.passed) << f;
        EXPECT_EQ(o.message, bytes(f));
        EXPECT_TRUE(o.trace.steps.empty());
    }
    // The empty message is refused before the first rule runs, so even a pass-through rule leaves
    // no step in the trace.
    Outcome empty = run({rule(Kind::passThrough)}, "");
    EXPECT_FALSE(empty.passed);
    EXPECT_TRUE(empty.trace.steps.empty());
}

TEST(RuleChain, DropsWithTheReasonOfEachKind) {
    Rule allowNotes = rule(Kind::allow);
    // types is a set of bits, one per message type: 0x001 covers notes, 0x002 controllers and
    // 0x080 the clock. In channels, bit 0 is channel 1.
    allowNotes.match.types = 0x001;
    Rule allowChannel1Notes = allowNotes;
    allowChannel1Notes.match.channels = 0x0001;
    Rule blockClock = rule(Kind::block);
    // This bit takes in F8 but not the start message FA. The filter rule draws the line elsewhere:
    // its clock switch also drops the stop message FC.
    blockClock.match.types = 0x080;
    Rule filterAll = rule(Kind::filter);
    filterAll.filter = Filters{true, true, true, 0x0001};
    Rule transpose12 = rule(Kind::transpose);
    // 0x78 is 120, and 120 + 12 = 132 lies above 127. The note is dropped, not clamped or moved by
    // an octave.
    transpose12.amount = 12;
    Rule range = rule(Kind::noteRange);
    // Both ends are inclusive: 0x30 is 48 and passes, while 49 and 35 are dropped. Messages
    // without a note, such as controllers, are left alone.
    range.lo = 36;
    range.hi = 48;

    struct Case {
        Rule rule;
        const char* fixture;
        const char* what; // empty: passes unchanged
    };
    const Case cases[] = {
        {allowNotes, "B0 07 64", "allow: dropped (not in the allowed messages)"},
        {allowNotes, "90 3C 40", ""},
        {allowNotes, "3C 40", "allow: dropped (not in the allowed messages)"},
        {allowChannel1Notes, "91 3C 40", "allow: dropped (not in the allowed messages)"},
        {blockClock, "F8", "block: dropped (blocked)"},
        {blockClock, "FA", ""},
        {filterAll, "F0 01 F7", "filter: dropped (SysEx filtered)"},
        {filterAll, "F7", "filter: dropped (SysEx filtered)"},
        {filterAll, "FC", "filter: dropped (clock filtered)"},
        {filterAll, "FE", "filter: dropped (active sensing filtered)"},
        {filterAll, "91 3C 40", "filter: dropped (channel filtered)"},
        {filterAll, "90 3C 40", ""},
        {filterAll, "F9", ""},
        {filterAll, "3C 40", ""}, // a data byte is not the filter rule's business
        {transpose12, "90 78 40", "transpose +12: dropped (transposed out of the note range)"},
        {range, "90 30 40", ""},
        {range, "90 31 40", "notes C2\u2013C3: dropped (outside the note range)"},
        {range, "80 23 00", "notes C2\u2013C3: dropped (outside the note range)"},
        {range, "B0 07 64", ""},
    };
    for (const Case& c : cases) {
        Outcome o = run({c.rule}, c.fixture);
        bool dropped = *c.what != 0;
        EXPECT_EQ(o.passed, !dropped) << c.fixture;
        ASSERT_EQ(o.trace.steps.size(), 1u) << c.fixture;
        const TraceStep& step = o.trace.steps[0];
        EXPECT_EQ(step.where, "route #1 a \u2192 b \u00B7 rule 1");
        EXPECT_EQ(step.bytes, bytes(c.fixture)) << "a dropping step carries the message from before the rule";
        if (dropped) {
            EXPECT_EQ(step.what, c.what);
            EXPECT_EQ(step.state, TraceStep::dropped);
        } else {
            EXPECT_EQ(step.state, TraceStep::info) << c.fixture;
        }
        bool quietPassed = false;
        runQuiet({c.rule}, c.fixture, &quietPassed);
        EXPECT_EQ(quietPassed, o.passed) << c.fixture;
    }
}

TEST(RuleChain, RewritesMessages) {
    Rule map17 = rule(Kind::channelMap);
    map17.map[0] = 17; // low four bits: channel 2
    Rule up12 = rule(Kind::transpose);
    up12.amount = 12;
    Rule up12below61 = up12;
    // For transpose, lo and hi choose which notes to move, not which may pass: 0x46 is 70, above
    // the limit, and goes through unchanged.
    up12below61.hi = 60;
    Rule anyTo11 = rule(Kind::ccRemap);
    anyTo11.ccTo = 11;
    Rule only7 = rule(Kind::ccRemap);
    only7.ccFrom = 7;
    only7.ccTo = 1;
    Rule inverted = rule(Kind::ccRemap);
    // Swapped output ends turn the value around, as 127 minus the input: 0x40 is 64 and becomes
    // 63, or 3F.
    inverted.outLo = 127;
    inverted.outHi = 0;
    Rule halfUp = rule(Kind::ccRemap); // 0-2 onto 0-5: 1 maps to 2.5, which rounds away from zero
    // Inputs above inHi are held at it first, so 7F counts as 2 and gives 5.
    halfUp.inLo = 0;
    halfUp.inHi = 2;
    halfUp.outLo = 0;
    halfUp.outHi = 5;
    Rule narrowIn = rule(Kind::ccRemap);
    // A value below inLo counts as inLo, so 5 maps to the bottom of the output range. The output
    // range is left at its default of 0 to 127.
    narrowIn.inLo = 10;
    narrowIn.inHi = 20;

    struct Case {
        Rule rule;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {map17, "90 3C 40", "91 3C 40"},
        {map17, "F8", "F8"},
        {map17, "C0 05", "C1 05"},
        {up12, "90 3C 40", "90 48 40"},
        {up12, "A0 3C 10", "A0 48 10"}, // poly pressure notes move too
        {up12, "90 3C", "90 3C"},       // too short to be a note message
        {up12below61, "90 46 40", "90 46 40"},
        {up12below61, "80 3C 00", "80 48 00"},
        {anyTo11, "B0 07 64", "B0 0B 64"},
        {anyTo11, "B0 40 7F", "B0 0B 7F"},
        {only7, "B0 0A 64", "B0 0A 64"},
        {only7, "B0 07 64", "B0 01 64"},
        {inverted, "B0 07 00", "B0 07 7F"},
        {inverted, "B0 07 7F", "B0 07 00"},
        {inverted, "B0 07 40", "B0 07 3F"},
        {inverted, "B0 07", "B0 07"},
        {halfUp, "B0 07 01", "B0 07 03"},
        {halfUp, "B0 07 02", "B0 07 05"},
        {halfUp, "B0 07 7F", "B0 07 05"},
        {narrowIn, "B0 07 05", "B0 07 00"},
        {narrowIn, "B0 07 0F", "B0 07 40"}, // 127 x 5/10 = 63.5, away from zero
        {narrowIn, "90 07 0F", "90 07 0F"},
    };
    for (const Case& c : cases) {
        Outcome o = run({c.rule}, c.in);
        EXPECT_TRUE(o.passed) << c.in;
        EXPECT_EQ(hex(o.message), hex(bytes(c.out))) << c.rule.describe() << " on " << c.in;
        EXPECT_EQ(hex(runQuiet({c.rule}, c.in)), hex(bytes(c.out)));
    }
}

TEST(RuleChain, VelocityCurvesReshapeNoteOnsOnly) {
    // outLo is 1 so that a struck note cannot come out with velocity 0, which would turn it into a
    // note off. For hard the exponent is 1 + amount / 50, so 100 gives 3 and 0 gives a straight
    // line; soft uses the inverse. For fixed, the amount is the velocity itself.
    auto curve = [](const char* name, int amount) {
        Rule r = rule(Kind::velocityCurve);
        r.curve = name;
        r.amount = amount;
        r.outLo = 1;
        return r;
    };
    Rule narrow = curve("linear", 0);
    // Velocity 1 becomes 20 + 80 x 1/127 = 20.63 and rounds to 21; 127 reaches the top, 100.
    narrow.outLo = 20;
    narrow.outHi = 100;
    struct Case {
        Rule rule;
        const char* in;
        uint8_t velocity;
    };
    const Case cases[] = {
        {curve("hard", 100), "90 3C 40", 17},  // 1 + 126 x (64/127)^3 = 17.12
        {curve("soft", 100), "90 3C 40", 101}, // 1 + 126 x (64/127)^(1/3) = 101.27
        {curve("linear", 0), "90 3C 40", 64},  // 1 + 126 x 64/127 = 64.496
        {curve("soft", 0), "90 3C 40", 64},    // strength 0 is linear
        {curve("hard", 0), "90 3C 01", 2},     // 1 + 126/127 = 1.99
        {curve("fixed", 100), "90 3C 01", 100},
        {curve("fixed", 100), "90 3C 00", 0}, // a note on with velocity 0 is a note off
        {curve("fixed", 100), "80 3C 40", 64},
        {curve("fixed", 100), "A0 3C 40", 64},
        {narrow, "90 3C 7F", 100},
        {narrow, "90 3C 01", 21},
    };
    for (const Case& c : cases) {
        Outcome o = run({c.rule}, c.in);
        ASSERT_EQ(o.message.size(), 3u);
        EXPECT_EQ(o.message[2], c.velocity) << c.rule.describe() << " on " << c.in;
    }
    // A note on without its velocity byte passes untouched, so the curve has to check the length
    // before it writes the third byte.
    Outcome shortNote = run({curve("fixed", 100)}, "90 3C");
    EXPECT_EQ(shortNote.message, bytes("90 3C"));
}

TEST(RuleChain, TimingRulesReportTheirAmounts) {
    Rule d100 = rule(Kind::delay);
    d100.amount = 100;
    Rule d250 = d100;
    d250.amount = 250;
    Rule q6 = rule(Kind::quantise);
    q6.amount = 6;
    Rule q12 = q6;
    q12.amount = 12;
    Rule q24notes = q6;
    q24notes.amount = 24;
    q24notes.match.types = 0x001;
    Rule blockAll = rule(Kind::block);

    Outcome delays = run({d100, d250}, "90 3C 40");
    EXPECT_TRUE(delays.passed);
    // Delays add up along the chain, 100 + 250, while quantise keeps the largest amount, whichever
    // order the rules come in.
    EXPECT_EQ(delays.delay, 350);
    EXPECT_EQ(delays.trace.steps[1].what, "delay 250 ms: passes");

    Outcome droppedFirst = run({d100, blockAll, d250}, "90 3C 40");
    EXPECT_FALSE(droppedFirst.passed);
    // The delay met before the drop has already been written. A caller must look at the returned
    // verdict first and not take a nonzero delay as a sign that there is something to send.
    EXPECT_EQ(droppedFirst.delay, 100) << "a delay after a dropping rule adds nothing";
    EXPECT_EQ(droppedFirst.trace.steps.size(), 2u);

    Outcome quantised = run({q12, q6}, "90 3C 40");
    EXPECT_EQ(quantised.quantise, 12);
    // The match decides whether a timing rule counts: a controller is no note, so the amount stays
    // 0 although the message passes.
    Outcome notForCc = run({q24notes}, "B0 07 40");
    EXPECT_EQ(notForCc.quantise, 0);
    Outcome forNotes = run({q6, q24notes}, "90 3C 40");
    EXPECT_EQ(forNotes.quantise, 24);

    // Without somewhere to write, timing rules do nothing.
    std::vector<uint8_t> m = bytes("90 3C 40");
    EXPECT_TRUE(Router::apply({d100, q6}, m, nullptr, nullptr, nullptr, ""));
}

TEST(RuleChain, TraceShowsEachRuleWithBeforeAndAfter) {
    Rule up = rule(Kind::transpose);
    up.amount = 2;
    Rule map = rule(Kind::channelMap);
    map.map[0] = 3;
    Rule allowCc = rule(Kind::allow);
    allowCc.match.types = 0x002;
    // Each rule works on what the one before it left, so the channel map already sees note 3E. The
    // delay at the end is never reached, because the allow rule admits controllers alone and drops
    // the note.
    Outcome o = run({up, rule(Kind::passThrough), map, allowCc, rule(Kind::delay)}, "90 3C 40");
    EXPECT_FALSE(o.passed);
    ASSERT_EQ(o.trace.steps.size(), 4u) << "rules after a drop do not run";
    const auto& s = o.trace.steps;
    EXPECT_EQ(s[0].what, "transpose +2: 90 3C 40 \u2192 90 3E 40");
    EXPECT_EQ(s[0].state, TraceStep::changed);
    EXPECT_EQ(s[0].bytes, bytes("90 3E 40"));
    EXPECT_EQ(s[1].what, "pass-through: passes");
    EXPECT_EQ(s[1].where, "route #1 a \u2192 b \u00B7 rule 2");
    EXPECT_EQ(s[2].what, "channel 1\u21924: 90 3E 40 \u2192 93 3E 40");
    EXPECT_EQ(s[3].what, "allow: dropped (not in the allowed messages)");
    // The dropping step shows the message as rewritten by the earlier rules, not as it entered the
    // chain.
    EXPECT_EQ(s[3].bytes, bytes("93 3E 40"));
    EXPECT_EQ(o.trace.dropped, 1);
}

TEST(RuleChain, UncheckedRulesStayDefined) {
    // The route table checks rules before it takes them; the chain itself
    // must still not misbehave on values no check would let through.
    Rule flatInput = rule(Kind::ccRemap);
    // The input range has no width, so scaling by it would divide by zero. The expected result is
    // the low output end, even for a value above the range.
    flatInput.inLo = flatInput.inHi = 64;
    Rule wildCurve = rule(Kind::velocityCurve);
    wildCurve.curve = "soft";
    // 1 + 2 x -50/100 is 0, and soft inverts it. Only the bounds are checked, since what matters
    // is that a non-finite exponent still yields a valid velocity.
    wildCurve.amount = -50; // exponent 1/0
    wildCurve.outLo = 1;
    Rule hugeDelay = rule(Kind::delay);
    // Two of these would overflow a signed 32-bit sum, which is undefined in C++. The total has to
    // stop at the largest value instead.
    hugeDelay.amount = 2147483647;
    // No enumerator has this number. The rule does nothing to the message and describes itself as
    // a question mark.
    Rule noKind = rule(static_cast<Kind>(40));
    Rule hugeTranspose = rule(Kind::transpose);
    // Adding this to note 60 in 32 bits would overflow and might wrap to a negative number; the
    // note must count as out of range and be dropped.
    hugeTranspose.amount = 2147483647;

    Outcome cc = run({flatInput}, "B0 07 7F");
    EXPECT_EQ(cc.message, bytes("B0 07 00"));
    Outcome vel = run({wildCurve}, "90 3C 40");
    EXPECT_GE(vel.message[2], 1);
    EXPECT_LE(vel.message[2], 127);
    Outcome delays = run({hugeDelay, hugeDelay}, "F8");
    EXPECT_EQ(delays.delay, 2147483647);
    Outcome unknown = run({noKind}, "F8");
    EXPECT_TRUE(unknown.passed);
    EXPECT_EQ(unknown.trace.steps[0].what, "?: passes");
    EXPECT_FALSE(run({hugeTranspose}, "90 3C 40").passed);
}

} // namespace
} // namespace orvane
