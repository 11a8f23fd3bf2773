// The DAW controller: its settings, what it reads from a DAW under Mackie
// Control and HUI, what its control roles send byte for byte, the automatic
// fader touch and the shuttle, its state view and mapping answers.
#include "devices/Daw.h"
#include "support/DawStandIn.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace orvane {
namespace {

using test::bytes;
using test::hex;
using Strings = std::vector<std::string>;

// The time the device reads, in milliseconds. It sits outside the fixture because the plain
// function below has no object to reach it through. A test that only raises it shows the device a
// later time without a tick.
uint64_t steppedNow = 100000;
uint64_t stepped() { return steppedNow; }

// Drives one device without real time or ports: set and midi put settings and messages in, tickAt
// moves the clock and runs the timed work, and fired and state read what came out. The constructor
// puts the clock back, so a test doesn't start at the time an earlier one reached. Port -1 is the
// main unit, -2 the extender and 0 the device's own port for mapped controls.
struct DawTest : ::testing::Test {
    Daw daw;
    DawTest() {
        steppedNow = 100000;
        daw.id = "daw-1";
        daw.name = "DAW controller";
        daw.clock = stepped;
    }
    void set(const std::string& key, const std::string& value) {
        // ASSERT leaves only this helper, not the test that called it, so after a refused value
        // the test runs on.
        std::string error;
        ASSERT_TRUE(daw.set(key, value, error)) << key << " = " << value << ": " << error;
    }
    std::string refused(const std::string& key, const std::string& value) {
        std::string error;
        EXPECT_FALSE(daw.set(key, value, error)) << key << " = " << value;
        return error;
    }
    juce::var state() { return juce::JSON::parse(juce::String::fromUTF8(daw.describe().c_str())); }
    juce::var strip(int n) { return state()["strip"][n - 1]; }
    // What the device queued since the last call, as "port:hex".
    Strings fired() {
        Strings out;
        for (const auto& [port, message] : daw.outbox) out.push_back(std::to_string(port) + ":" + hex(message));
        daw.outbox.clear();
        return out;
    }
    Strings sent(const std::string& key, const std::string& value) {
        fired();
        set(key, value);
        return fired();
    }
    void midi(int port, const std::string& fixture) {
        const std::vector<uint8_t> message = bytes(fixture);
        daw.midiIn(port, message.data(), message.size());
    }
    void tickAt(uint64_t now) {
        steppedNow = now;
        daw.tick(now);
    }
};

TEST_F(DawTest, ANewDeviceIsAnEightStripMackieControlUnit) {
    const juce::var s = state();
    EXPECT_EQ(s["kind"].toString(), "daw");
    EXPECT_EQ(s["protocol"].toString(), "mackie");
    EXPECT_EQ(static_cast<int>(s["strips"]), 8);
    EXPECT_EQ(s["daw"].toString(), "");
    EXPECT_FALSE(static_cast<bool>(s["online"]));
    EXPECT_EQ(static_cast<int>(s["heardMsAgo"]), -1);
    EXPECT_EQ(static_cast<int>(s["bank"]), 0);
    EXPECT_EQ(s["timecode"].toString(), "");
    EXPECT_EQ(s["jog"]["mode"].toString(), "jog");
    EXPECT_EQ(s["buttons"].getDynamicObject()->getProperties().size(), 23);
    EXPECT_FALSE(s["buttons"].hasProperty("transport.rtz"));
    ASSERT_EQ(s["strip"].size(), 8);
    EXPECT_EQ(s["strip"][7]["name"].toString(), "");
    EXPECT_FALSE(s["strip"][0].hasProperty("ghost"));
    ASSERT_EQ(s["markers"].size(), 8);
    EXPECT_EQ(s["markers"][7]["name"].toString(), "M8");
    EXPECT_EQ(daw.targets(), 1);

    const auto config = daw.config();
    ASSERT_EQ(config.size(), 11u);
    EXPECT_EQ(config[0], (std::pair<std::string, std::string>{"protocol", "mackie"}));
    EXPECT_EQ(config[1], (std::pair<std::string, std::string>{"strips", "8"}));
    EXPECT_EQ(config[2], (std::pair<std::string, std::string>{"daw", ""}));
    EXPECT_EQ(config[3], (std::pair<std::string, std::string>{"marker:1.name", "M1"}));
    EXPECT_EQ(config[10], (std::pair<std::string, std::string>{"marker:8.name", "M8"}));

    set("protocol", "hui");
    EXPECT_EQ(state()["buttons"].getDynamicObject()->getProperties().size(), 19);
    EXPECT_TRUE(state()["buttons"].hasProperty("transport.rtz"));
}

TEST_F(DawTest, RefusedSettingsSayWhyAndChangeNothing) {
    const std::string strip = "A strip is strip:<1-8>.fader / touch / mute / solo / arm / select / vpush / vpot.";
    const std::string marker = "A marker is marker:<1-8>[.name].";
    const struct {
        const char *key, *value;
        std::string error;
    } cases[] = {
        {"protocol", "HUI", "Protocol is mackie or hui."},
        {"strips", "12", "8 or 16 strips."},
        {"strips", "eight", "8 or 16 strips."},
        {"volume", "1", "Unknown role."},
        {"jog.mode", "Scrub", "Jog mode is jog, shuttle or scrub."},
        {"transport.foo", "1", "No such button."},
        {"nav.", "1", "No such button."},
        {"transport.rtz", "1", "Not on Mackie Control."},
        {"strip:9.fader", "1", strip},
        {"strip:0.fader", "1", strip},
        {"strip:3", "1", strip},
        {"strip:three.mute", "1", strip},
        {"strip:-1.mute", "1", strip},
        {"strip:+3.fader", "1", strip},
        {"strip:1.pan", "1", "Unknown strip role."},
        {"strip:1.", "1", "Unknown strip role."},
        {"marker:9", "1", marker},
        {"marker:0.name", "x", marker},
        {"marker:3x", "1", marker},
        {"marker:+3", "1", marker},
        {"marker:+3.name", "x", marker},
        {"marker", "1", marker},
        {"markers", "1", marker},
    };
    set("strip:2.name", "Bass");
    // The description is compared after all the refusals, while the clock stands still so that its
    // times can't differ. The name set above gives it something beyond the defaults to lose.
    const std::string before = daw.describe();
    for (const auto& c : cases) EXPECT_EQ(refused(c.key, c.value), c.error) << c.key << " = " << c.value;
    EXPECT_EQ(daw.describe(), before);
    EXPECT_TRUE(fired().empty());

    set("protocol", "hui");
    // HUI refuses the press of a marker role but takes its release, so the zeros further down pass
    // without a message. marker.add is refused even for a release.
    EXPECT_EQ(refused("transport.click", "1"), "Not on HUI.");
    EXPECT_EQ(refused("strip:2.vpush", "1"), "Not on HUI.");
    EXPECT_EQ(refused("marker.add", "0"), "HUI has no marker button.");
    EXPECT_EQ(refused("marker.next", "1"), "Markers are Mackie Control only.");
    EXPECT_EQ(refused("marker:2", "1"), "Markers are Mackie Control only.");
    EXPECT_TRUE(fired().empty());
    set("marker.next", "0");
    set("marker:2", "0");
    set("marker:2.name", "Verse");
    EXPECT_EQ(state()["markers"][1]["name"].toString(), "Verse");
    EXPECT_TRUE(fired().empty());
}

TEST_F(DawTest, SettingsHoldTheirValuesAndTextsAreCutAtWholeCharacters) {
    set("strips", "16");
    EXPECT_EQ(daw.targets(), 2);
    EXPECT_EQ(state()["strip"].size(), 16);
    for (const auto& [value, bank] : std::vector<std::pair<std::string, int>>{{"-3", 0}, {"abc", 0}, {" 24x", 24}}) {
        set("bank", value);
        EXPECT_EQ(daw.bank, bank) << value;
    }
    // Every text ends in a character of two bytes that the limit would split.
    const std::string e = "\xC3\xA9";
    set("daw", std::string(63, 'd') + e + "tail");
    // The limit is 64 bytes, not characters: 63 letters and the two bytes of the last character
    // make 65, and a cut at 64 would leave half of it, so the text ends at 63. Strip names stop at
    // 16 bytes and marker names at 24 by the same rule.
    EXPECT_EQ(daw.daw, std::string(63, 'd'));
    set("daw", std::string(100, 'd'));
    EXPECT_EQ(daw.daw.size(), 64u);
    set("strip:2.name", std::string(15, 's') + e);
    EXPECT_EQ(daw.strip[1].name, std::string(15, 's'));
    set("strip:2.name", std::string(20, 's'));
    EXPECT_EQ(daw.strip[1].name.size(), 16u);
    set("marker:2.name", std::string(23, 'm') + e);
    EXPECT_EQ(daw.markers[1], std::string(23, 'm'));
    set("marker:2.name", std::string(30, 'm'));
    EXPECT_EQ(daw.markers[1].size(), 24u);

    daw.online = true;
    set("protocol", "hui");
    // A change of protocol takes the device offline but keeps the other settings, so strips is
    // still 16.
    EXPECT_FALSE(daw.online);
    EXPECT_EQ(daw.config()[0].second, "hui");
    EXPECT_EQ(daw.config()[1].second, "16");
}

TEST_F(DawTest, MackieControlHandshakeAnswersOnTheUnitThatAsked) {
    // Query 00 is answered by 01 with the serial and a challenge, and reply 02 by 03; here the
    // device goes online at the reply, not at the query. Request 13 gets 14 with the text V1.00.
    // The fifth byte is 14 for the main unit and 15 for the extender.
    const std::string reply = "F0 00 00 66 14 01 " + hex(bytes("'QZORVN1'"));
    midi(-1, "F0 00 00 66 14 00 F7");
    Strings first = fired();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].substr(0, 3 + reply.size()), "-1:" + reply);
    const std::vector<uint8_t> answer = bytes(first[0].substr(3));
    // Six bytes of header and command, seven of serial, four of challenge and the closing F7 make
    // 18, which puts the challenge at 13 to 16. Its bytes must stay below 80 hex, because a set
    // top bit marks a status byte, not data.
    ASSERT_EQ(answer.size(), 18u);
    for (size_t i = 13; i < 17; ++i) EXPECT_LT(answer[i], 0x80);
    midi(-1, "F0 00 00 66 14 00 F7");
    EXPECT_EQ(fired(), first); // the same challenge every time

    midi(-2, "F0 00 00 66 15 00 F7");
    const Strings extender = fired();
    ASSERT_EQ(extender.size(), 1u);
    EXPECT_EQ(extender[0].substr(0, 18), "-2:F0 00 00 66 15 ");
    EXPECT_FALSE(static_cast<bool>(state()["online"]));

    midi(-1, "F0 00 00 66 14 02 'QZORVN1' 01 02 03 04 F7");
    EXPECT_EQ(fired(), Strings{"-1:F0 00 00 66 14 03 " + hex(bytes("'QZORVN1'")) + " F7"});
    EXPECT_TRUE(static_cast<bool>(state()["online"]));
    midi(-1, "F0 00 00 66 14 13 00 F7");
    EXPECT_EQ(fired(), Strings{"-1:F0 00 00 66 14 14 56 31 2E 30 30 F7"});
    EXPECT_EQ(daw.sent, 5u);
    EXPECT_EQ(daw.heard, 5u);
}

TEST_F(DawTest, MackieControlReportsLandWhereTheyBelong) {
    set("strips", "16");
    midi(-1, "F0 00 00 66 14 12 6C 41 42 43 44 45 F7"); // offset 108: "ABCD", "E" is past the end
    EXPECT_EQ(daw.lcd[0].substr(104), "    ABCD");
    // A unit's display is kept as 112 characters, with seven to a strip in the upper line. Offset
    // 7 on the extender is therefore its second strip, strip 10, and the blanks around the name
    // are trimmed.
    midi(-2, "F0 00 00 66 15 12 07 '  Kick ' F7");
    midi(-1, "F0 00 00 66 14 12 00 07 'Vox' F7"); // a control byte shows as a blank
    EXPECT_EQ(daw.lcd[0].substr(0, 4), " Vox");
    set("strip:1.name", "Lead");
    set("strip:3.name", "Own");
    EXPECT_EQ(strip(10)["name"].toString(), "Kick");
    // Text from the DAW's display goes before a name set by hand; strip 3 has none there and shows
    // its own.
    EXPECT_EQ(strip(1)["name"].toString(), "Vox");
    EXPECT_EQ(strip(3)["name"].toString(), "Own");

    const struct {
        int port;
        const char* message;
        int strip;
        float position;
    } faders[] = {
        {-1, "E0 7F 7F", 1, 1.0f}, {-1, "E0 00 40", 1, 8192 / 16383.0f},  {-1, "E1 00 40", 2, 8192 / 16383.0f},
        {-2, "E0 7F 7F", 9, 1.0f}, {-2, "E1 00 20", 10, 4096 / 16383.0f},
    };
    // A position comes as two seven-bit halves, the low one first: 00 40 is 64 * 128 = 8192 of
    // 16383. With no touch on the fader, the shown value and the DAW's own both follow.
    for (const auto& f : faders) {
        midi(f.port, f.message);
        EXPECT_FLOAT_EQ(daw.strip[f.strip - 1].value, f.position) << f.message;
        EXPECT_FLOAT_EQ(daw.strip[f.strip - 1].dawValue, f.position) << f.message;
    }
    midi(-1, "E8 00 10");
    EXPECT_FLOAT_EQ(daw.strip[0].value, 8192 / 16383.0f);

    midi(-1, "90 10 7F"); // mute of strip 1
    // The note is a base for the button plus the strip's place in its unit: mutes start at 10 hex
    // and selects at 18, so 1A is the extender's third strip, 8 + 3 = 11.
    midi(-2, "90 1A 7F"); // select of strip 11
    midi(-1, "90 5E 01");
    midi(-2, "90 5D 7F"); // button lamps are the main unit's only
    EXPECT_TRUE(daw.strip[0].mute);
    EXPECT_TRUE(daw.strip[10].select);
    EXPECT_TRUE(static_cast<bool>(state()["buttons"]["transport.play"]));
    EXPECT_FALSE(static_cast<bool>(state()["buttons"]["transport.stop"]));
    midi(-1, "90 5E 00");
    EXPECT_FALSE(static_cast<bool>(state()["buttons"]["transport.play"]));

    // Timecode controllers run backwards, from 49 hex for the leftmost of ten digits to 40 for the
    // rightmost. In the value, 40 hex is the dot, so 70 is 30, the character 0, with its dot set.
    midi(-1, "B0 49 01"); // "A" at position 0
    midi(-1, "B0 40 70"); // "0" and its dot at position 9
    midi(-2, "B0 48 02"); // not the extender's
    midi(-1, "B0 32 15"); // the ring of strip 3
    midi(-1, "D0 2C");    // meter of strip 3 at 12
    EXPECT_EQ(daw.timecode, "A        0");
    EXPECT_TRUE(daw.dots[9]);
    EXPECT_EQ(static_cast<int>(strip(3)["ring"]), 0x15);
    EXPECT_EQ(static_cast<double>(strip(3)["meter"]), 1.0);
}

TEST_F(DawTest, HuiAnswersPingsAndReadsLampsFadersAndMeters) {
    set("protocol", "hui");
    set("strips", "16");
    // HUI's sign of life is a ping, note 0 with velocity 0, which is answered with velocity 7F and
    // puts the device online. Another velocity or note does neither.
    midi(-2, "90 00 00");
    EXPECT_EQ(fired(), Strings{"-2:90 00 7F"});
    EXPECT_TRUE(daw.online);
    daw.online = false;
    midi(-1, "90 00 01");
    midi(-1, "90 3C 00");
    EXPECT_TRUE(fired().empty());
    EXPECT_FALSE(daw.online);

    // A HUI lamp takes two messages: 0C picks the zone, then 2C gives the port in its low digit,
    // with 40 added for on. Zone 0E, port 4 is play. A port with no zone before it has nowhere to
    // go and is dropped.
    midi(-1, "B0 2C 44"); // no zone yet
    EXPECT_FALSE(daw.lamps["transport.play"]);
    midi(-1, "B0 0C 0E");
    midi(-1, "B0 2C 44");
    EXPECT_TRUE(daw.lamps["transport.play"]);
    midi(-1, "B0 2C 04");
    EXPECT_FALSE(daw.lamps["transport.play"]);
    midi(-2, "B0 0C 0E");
    midi(-2, "B0 2C 44");
    EXPECT_FALSE(daw.lamps["transport.play"]);
    midi(-2, "B0 0C 02"); // zone 2 of the extender is strip 11
    midi(-2, "B0 2C 42");
    midi(-2, "B0 2C 47");
    EXPECT_TRUE(daw.strip[10].mute);
    EXPECT_TRUE(daw.strip[10].arm);

    // The high half comes on 03 and the low half on 23, giving 64 * 128 = 8192. The high half is
    // remembered, so the lone low half 10 further down makes 8192 + 16 = 8208. During a touch that
    // reaches dawValue only, and the fader stays where the user holds it.
    midi(-1, "B0 03 40");
    midi(-1, "B0 23 00");
    EXPECT_FLOAT_EQ(daw.strip[3].value, 8192 / 16383.0f);
    set("strip:4.touch", "1");
    midi(-1, "B0 23 10");
    EXPECT_FLOAT_EQ(daw.strip[3].value, 8192 / 16383.0f);
    EXPECT_FLOAT_EQ(daw.strip[3].dawValue, 8208 / 16383.0f);
    midi(-2, "B0 15 33");
    EXPECT_EQ(daw.strip[13].ring, 0x33);

    // The higher level holds for 50 ms.
    midi(-1, "A0 02 0C");
    midi(-1, "A0 03 0C");
    steppedNow += 20;
    midi(-1, "A0 02 05");
    EXPECT_EQ(daw.strip[2].meter, 12);
    steppedNow += 40;
    // This comes 60 ms after strip 4's high level, so the lower one is taken. A higher level needs
    // no wait, and 0F, above the top of the scale, is stored as 12.
    midi(-1, "A0 03 05");
    EXPECT_EQ(daw.strip[3].meter, 5);
    midi(-1, "A0 03 0F");
    EXPECT_EQ(daw.strip[3].meter, 12);

    midi(-2, "F0 00 00 66 05 00 10 03 'Gt' 01 20 F7"); // strip 12: "Gt", a blank, a blank
    EXPECT_EQ(strip(12)["name"].toString(), "Gt");
    // Timecode digits, last first; bit 4 sets the dot.
    midi(-1, "F0 00 00 66 05 00 11 01 02 13 04 05 06 07 0A F7");
    // The digits fill ten places from the right, and 0A shows as a blank. The third byte, 13, is a
    // 3 with its dot, so the state puts the point after the 3 and drops the leading blanks.
    EXPECT_EQ(daw.timecode, "   7654321");
    EXPECT_EQ(state()["timecode"].toString(), "76543.21");
}

TEST_F(DawTest, BadInputChangesNothingButWhatWasHeard) {
    set("strips", "16");
    const struct {
        int protocol;
        int port;
        const char* message;
        bool heard, online;
    } cases[] = {
        {Daw::kMackie, 3, "90 5E 7F", false, false},
        {Daw::kMackie, 1, "F0 00 00 66 14 00 F7", false, false},
        {Daw::kMackie, -1, "", false, false},
        {Daw::kMackie, -1, "F0 00 00 66 05 00 F7", true, false},      // HUI's model
        {Daw::kMackie, -1, "F0 00 00 66 14 00", true, false},         // no end
        {Daw::kMackie, -1, "F0 00 66 14 00 F7", true, false},         // too short
        {Daw::kMackie, -1, "F0 00 00 66 14 12 F7", true, false},      // a display message without its offset
        {Daw::kMackie, -1, "F0 00 00 66 14 12 70 41 F7", true, true}, // offset 112
        {Daw::kMackie, -1, "F0 00 00 66 14 92 00 41 F7", true, false},
        {Daw::kMackie, -1, "F0 00 00 66 14 80 00 F7", true, false},
        {Daw::kMackie, -1, "D0 0D", true, false}, // meter level 13
        {Daw::kMackie, -1, "D0 8C", true, false},
        {Daw::kMackie, -1, "E0 7F", true, false},
        {Daw::kMackie, -1, "42 10 7F", true, false},
        {Daw::kHui, -1, "F0 00 00 66 14 00 F7", true, false},
        {Daw::kHui, -1, "F0 00 00 66 05 01 10 00 'abcd' F7", true, false},
        {Daw::kHui, -1, "F0 00 00 66 05 00 10 08 'abcd' F7", true, true},               // strip 9 of a unit
        {Daw::kHui, -2, "F0 00 00 66 05 00 11 01 02 03 04 05 06 07 08 F7", true, true}, // timecode is the main unit's
        {Daw::kHui, -1, "A0 08 0C", true, false},
        {Daw::kHui, -1, "B0 2C", true, false},
    };
    // A message that isn't empty counts as heard when it comes on a DAW port, but puts the device
    // online only when it fits the protocol. A display write at offset 112 has no room left, yet
    // it is well formed and still shows that a DAW is there.
    for (const auto& c : cases) {
        daw.protocol = c.protocol;
        daw.online = false;
        const uint64_t heard = daw.heard, heardMs = daw.heardMs;
        steppedNow += 10;
        // Taken after the clock has moved, since the description holds the time since the last
        // message. heard, heardMs and online may rightly change and are put back below; all else
        // must be equal.
        const std::string before = daw.describe();
        midi(c.port, c.message);
        EXPECT_EQ(daw.heard - heard, c.heard ? 1u : 0u) << c.message;
        EXPECT_EQ(daw.online, c.online) << c.message;
        daw.heard = heard;
        daw.heardMs = heardMs;
        daw.online = false;
        EXPECT_EQ(daw.describe(), before) << c.message;
        EXPECT_TRUE(fired().empty()) << c.message;
    }
    // Display bytes that are not printable show as blanks, and writing stops at the end.
    daw.protocol = Daw::kMackie;
    midi(-1, "F0 00 00 66 14 12 6C 'WXYZ' F7");
    midi(-1, "F0 00 00 66 14 12 6E 80 FF 41 F7");
    EXPECT_EQ(daw.lcd[0].substr(108), "WX  ");
}

TEST_F(DawTest, ButtonsPressAndReleaseInEitherProtocol) {
    const struct {
        int protocol;
        const char *key, *value;
        Strings out;
    } cases[] = {
        {Daw::kMackie, "transport.play", "1", {"-1:90 5E 7F"}},
        {Daw::kMackie, "transport.play", "0", {"-1:90 5E 00"}},
        {Daw::kMackie, "transport.play", "", {"-1:90 5E 7F", "-1:90 5E 00"}},
        {Daw::kMackie, "transport.play", "2", {"-1:90 5E 7F", "-1:90 5E 00"}},
        {Daw::kMackie, "nav.zoom", "1", {"-1:90 64 7F"}},
        {Daw::kHui, "transport.play", "2", {"-1:B0 0F 0E", "-1:B0 2F 44", "-1:B0 0F 0E", "-1:B0 2F 04"}},
        {Daw::kHui, "transport.rtz", "1", {"-1:B0 0F 0F", "-1:B0 2F 40"}},
        {Daw::kHui, "nav.bank-", "0", {"-1:B0 0F 0A", "-1:B0 2F 01"}},
    };
    // Value 1 presses, 0 lets go, and 2 or an empty value does both. On HUI each of these is a
    // pair: 0F picks the zone and 2F gives the port, plus 40 hex for a press, so play is zone 0E
    // with 44, then zone 0E with 04.
    for (const auto& c : cases) {
        daw.protocol = c.protocol;
        EXPECT_EQ(sent(c.key, c.value), c.out) << c.key << " " << c.value;
    }

    daw.protocol = Daw::kMackie;
    const struct {
        const char *key, *value;
        int bank;
    } banks[] = {
        {"nav.bank+", "1", 8},    {"nav.bank-", "1", 0}, {"nav.bank-", "1", 0},
        {"nav.bank+", "0", 0},    {"nav.bank+", "", 8},  {"nav.channel+", "", 9},
        {"nav.channel-", "1", 8}, {"nav.bank-", "1", 0}, {"nav.channel-", "1", 0},
    };
    // The device counts the bank itself: a bank button moves it by the number of strips, a channel
    // button by one, and it stops at 0. A release alone moves nothing, and a press with its
    // release counts once.
    for (const auto& b : banks) {
        set(b.key, b.value);
        EXPECT_EQ(daw.bank, b.bank) << b.key << " " << b.value;
    }
    set("strips", "16");
    set("nav.bank+", "1");
    EXPECT_EQ(daw.bank, 16);
}

TEST_F(DawTest, AMovedFaderIsTouchedFirstAndLetGo300MsAfterItsLastMove) {
    daw.tick(steppedNow);
    // 0.5 * 16383 is 8191.5 and rounds to 8192, sent as 00 40. The touch note is 68 hex plus the
    // strip's place, 6A for strip 3, and goes out before the move. Positions outside 0 to 1 are
    // held to the nearer end.
    EXPECT_EQ(sent("strip:3.fader", "0.5"), (Strings{"-1:90 6A 7F", "-1:E2 00 40"}));
    EXPECT_EQ(sent("strip:3.fader", "1.7"), Strings{"-1:E2 7F 7F"}); // the touch is on already
    EXPECT_EQ(sent("strip:3.fader", "-1"), Strings{"-1:E2 00 00"});
    const uint64_t moved = steppedNow;
    tickAt(moved + 299);
    EXPECT_TRUE(fired().empty());
    tickAt(moved + 300);
    EXPECT_EQ(fired(), Strings{"-1:90 6A 00"});
    tickAt(moved + 400);
    EXPECT_TRUE(fired().empty());

    // A held fader keeps its touch until the user lets go; letting go within
    // 300 ms of a move keeps it until those are over.
    set("strip:1.touch", "1");
    EXPECT_EQ(fired(), Strings{"-1:90 68 7F"});
    tickAt(steppedNow + 1000);
    EXPECT_TRUE(fired().empty());
    set("strip:1.touch", "0");
    EXPECT_EQ(fired(), Strings{"-1:90 68 00"});
    set("strip:1.fader", "0.25");
    fired();
    const uint64_t again = steppedNow;
    set("strip:1.touch", "1");
    // The user's touch falls inside the one the move began, so neither its start nor its end sends
    // a note. The tick 300 ms after the move lets go once for both.
    tickAt(again + 100);
    set("strip:1.touch", "0");
    EXPECT_TRUE(fired().empty());
    tickAt(again + 300);
    EXPECT_EQ(fired(), Strings{"-1:90 68 00"});

    daw.protocol = Daw::kHui;
    set("strips", "16");
    // Strip 10 is the extender's second, hence zone 01 on port -2, where port 0 of the zone is the
    // touch. The position goes high half first, the reverse of Mackie Control.
    EXPECT_EQ(sent("strip:10.fader", "1"), (Strings{"-2:B0 0F 01", "-2:B0 2F 40", "-2:B0 01 7F", "-2:B0 21 7F"}));
    tickAt(steppedNow + 300);
    EXPECT_EQ(fired(), (Strings{"-2:B0 0F 01", "-2:B0 2F 00"}));
}

TEST_F(DawTest, VPotsJogAndStripButtonsFollowEachProtocolsConventions) {
    const struct {
        int protocol;
        const char *key, *value;
        Strings out;
    } cases[] = {
        {Daw::kMackie, "strip:1.vpot", "-20", {"-1:B0 10 4F"}},
        {Daw::kMackie, "strip:1.vpot", "3", {"-1:B0 10 03"}},
        {Daw::kMackie, "strip:8.vpot", "-1", {"-1:B0 17 41"}},
        {Daw::kMackie, "strip:1.vpot", "0", {}},
        {Daw::kHui, "strip:1.vpot", "-20", {"-1:B0 40 0F"}},
        {Daw::kHui, "strip:1.vpot", "3", {"-1:B0 40 43"}},
        {Daw::kHui, "strip:1.vpot", "x", {}},
        {Daw::kMackie, "jog", "100", {"-1:B0 3C 3F"}},
        {Daw::kMackie, "jog", "-1", {"-1:B0 3C 41"}},
        {Daw::kMackie, "jog", "0", {}},
        {Daw::kHui, "jog", "1", {"-1:B0 0D 41"}},
        {Daw::kHui, "jog", "-2", {"-1:B0 0D 02"}},
        {Daw::kHui, "jog", "-100", {"-1:B0 0D 3F"}},
        {Daw::kMackie, "strip:2.mute", "2", {"-1:90 11 7F", "-1:90 11 00"}},
        {Daw::kMackie, "strip:2.arm", "1", {"-1:90 01 7F"}},
        {Daw::kMackie, "strip:2.vpush", "0", {"-1:90 21 00"}},
        {Daw::kMackie, "strip:8.select", "1", {"-1:90 1F 7F"}},
        {Daw::kHui, "strip:2.solo", "1", {"-1:B0 0F 01", "-1:B0 2F 43"}},
        {Daw::kHui, "strip:2.arm", "0", {"-1:B0 0F 01", "-1:B0 2F 07"}},
        {Daw::kHui, "strip:3.select", "", {"-1:B0 0F 02", "-1:B0 2F 41", "-1:B0 0F 02", "-1:B0 2F 01"}},
    };
    // A turn is a size with a direction bit, 40 hex, that means left on Mackie Control and right
    // on HUI. V-Pot turns stop at 15 and the jog at 63, so a V-Pot's -20 becomes 4F or 0F and a
    // jog of 100 becomes 3F. A turn of 0, or text that isn't a number, sends nothing.
    for (const auto& c : cases) {
        daw.protocol = c.protocol;
        EXPECT_EQ(sent(c.key, c.value), c.out) << c.protocol << " " << c.key << " " << c.value;
    }
    set("strips", "16");
    daw.protocol = Daw::kMackie;
    EXPECT_EQ(sent("strip:16.mute", "1"), Strings{"-2:90 17 7F"});
}

TEST_F(DawTest, JogModesFollowTheScrubLampAndTheShuttleStepsEvery50Ms) {
    // The scrub button toggles, so it is pressed only when the lamp the DAW reports differs from
    // the mode wanted. The device's own last request doesn't count: scrub asked for right after
    // jog sends nothing while the lamp is still lit.
    EXPECT_EQ(sent("jog.mode", "scrub"), (Strings{"-1:90 65 7F", "-1:90 65 00"}));
    midi(-1, "90 65 7F"); // the DAW lights scrub
    EXPECT_TRUE(sent("jog.mode", "scrub").empty());
    EXPECT_EQ(sent("jog.mode", "jog"), (Strings{"-1:90 65 7F", "-1:90 65 00"}));
    EXPECT_EQ(sent("scrub", "1"), Strings{});
    EXPECT_TRUE(daw.scrub);
    midi(-1, "90 65 00");
    EXPECT_EQ(sent("scrub", "1"), (Strings{"-1:90 65 7F", "-1:90 65 00"}));

    daw.protocol = Daw::kHui;
    EXPECT_EQ(sent("jog.mode", "scrub"), (Strings{"-1:B0 0F 0D", "-1:B0 2F 45", "-1:B0 0F 0D", "-1:B0 2F 05"}));

    const struct {
        const char* speed;
        uint64_t every;
        const char* step;
    } speeds[] = {{"1", 50, "-1:B0 0D 41"}, {"-0.25", 200, "-1:B0 0D 01"}, {"0.5", 100, "-1:B0 0D 41"}};
    for (const auto& s : speeds) {
        tickAt(steppedNow);
        set("jog.mode", "shuttle");
        set("shuttle", s.speed);
        fired();
        const uint64_t start = steppedNow;
        std::vector<uint64_t> steps;
        // The speed sets the distance between single steps, 50 ms divided by its size, so 0.25
        // steps every 200 ms; the sign picks the direction. Moving the clock by 10 ms shows the
        // time of each step.
        for (uint64_t t = start + 10; t <= start + 4 * s.every; t += 10) {
            tickAt(t);
            for (const auto& message : fired()) {
                EXPECT_EQ(message, s.step) << s.speed;
                steps.push_back(t - start);
            }
        }
        EXPECT_EQ(steps, (std::vector<uint64_t>{s.every, 2 * s.every, 3 * s.every, 4 * s.every})) << s.speed;
        set("jog.mode", "jog");
        // Leaving shuttle mode clears the speed, or the next 500 ms would go on sending steps.
        EXPECT_EQ(daw.shuttle, 0);
        tickAt(steppedNow + 500);
        EXPECT_TRUE(fired().empty());
    }
}

TEST_F(DawTest, MarkersStepOnMackieControlOnly) {
    // Note 54, the marker button, is held round the press of 5C or 5B, which makes those two step
    // between markers.
    const Strings forward = {"-1:90 54 7F", "-1:90 5C 7F", "-1:90 5C 00", "-1:90 54 00"};
    const Strings back = {"-1:90 54 7F", "-1:90 5B 7F", "-1:90 5B 00", "-1:90 54 00"};
    // The device counts which marker it is at. A step back at 0 is still sent, but the count
    // stays. A jump sends the difference, so 1 to 3 goes forward twice, and a jump to the present
    // marker sends nothing.
    EXPECT_EQ(sent("marker.prev", "1"), back);
    EXPECT_EQ(daw.marker, 0);
    EXPECT_EQ(sent("marker.next", "1"), forward);
    EXPECT_EQ(daw.marker, 1);
    Strings twice = forward;
    twice.insert(twice.end(), forward.begin(), forward.end());
    EXPECT_EQ(sent("marker:3", "1"), twice);
    EXPECT_EQ(daw.marker, 3);
    EXPECT_EQ(sent("marker:2", "1"), back);
    EXPECT_TRUE(sent("marker:2", "1").empty());
    EXPECT_TRUE(sent("marker:5", "0").empty());
    EXPECT_TRUE(sent("marker.add", "0").empty());
    EXPECT_EQ(sent("marker.add", "1"), (Strings{"-1:90 54 7F", "-1:90 54 00"}));
    EXPECT_EQ(static_cast<int>(state()["marker"]), 2);
}

TEST_F(DawTest, TheStateViewShowsTimecodeGhostFadersFallingMetersAndADawThatWentAway) {
    daw.timecode = "  1234567 ";
    daw.dots[3] = daw.dots[9] = true;
    // The dot at place 3 follows the 2, while the one at place 9 sits on a blank and isn't shown.
    EXPECT_EQ(state()["timecode"].toString(), "12.34567 ");

    // 19 hex * 128 + 4D hex is 3200 + 77 = 3277, about 0.2. During the touch the user's 0.8 is
    // shown and the DAW's position becomes the ghost. As the DAW reports nothing new, the end of
    // the touch takes the fader back to 0.2.
    midi(-1, "E0 4D 19"); // the DAW has strip 1 at 3277/16383
    set("strip:1.fader", "0.8");
    EXPECT_DOUBLE_EQ(static_cast<double>(strip(1)["fader"]), 0.8);
    EXPECT_NEAR(static_cast<double>(strip(1)["ghost"]), 0.2, 0.0001);
    EXPECT_TRUE(static_cast<bool>(strip(1)["touched"]));
    tickAt(steppedNow + 300);
    EXPECT_NEAR(static_cast<double>(strip(1)["fader"]), 0.2, 0.0001);
    EXPECT_FALSE(strip(1).hasProperty("ghost"));
    EXPECT_FALSE(static_cast<bool>(strip(1)["touched"]));

    midi(-1, "D0 3C");
    const struct {
        uint64_t after;
        double shown;
    } meters[] = {{0, 1.0}, {299, 1.0}, {300, 11 / 12.0}, {3599, 1 / 12.0}, {3600, 0}, {9000, 0}};
    // The fall is worked out when the state is read, with no tick in between: one of twelve levels
    // for each full 300 ms. At 3599 ms eleven have gone and one is left; from 3600 the meter stays
    // at 0.
    const uint64_t start = steppedNow;
    for (const auto& m : meters) {
        steppedNow = start + m.after;
        EXPECT_NEAR(static_cast<double>(strip(4)["meter"]), m.shown, 1e-6) << m.after;
    }

    midi(-1, "F0 00 00 66 14 02 'QZORVN1' 01 02 03 04 F7");
    EXPECT_TRUE(static_cast<bool>(state()["online"]));
    steppedNow += 5999;
    EXPECT_TRUE(static_cast<bool>(state()["online"]));
    // Silence alone takes the DAW offline, again without a tick. The two checks place the limit
    // above 5999 ms and at 7000 or less.
    steppedNow += 1001;
    EXPECT_FALSE(static_cast<bool>(state()["online"]));
    EXPECT_EQ(static_cast<int>(state()["heardMsAgo"]), 7000);
    EXPECT_EQ(static_cast<int>(state()["heard"]), 3);
}

TEST_F(DawTest, MappableRolesAndTheirValues) {
    auto roles = daw.mappable();
    // 23 buttons, the jog and six roles for each of eight strips make 72; HUI with 16 strips has
    // 19 + 1 + 96 = 116. Strip 3 therefore starts at 24 + 2 * 6 = 36.
    ASSERT_EQ(roles.size(), 72u);
    EXPECT_EQ(roles[0], (std::pair<std::string, std::string>{"transport.play", "play"}));
    EXPECT_EQ(roles[14], (std::pair<std::string, std::string>{"nav.bank-", "bank-"}));
    EXPECT_EQ(roles[23], (std::pair<std::string, std::string>{"jog", "jog wheel"}));
    EXPECT_EQ(roles[24 + 12], (std::pair<std::string, std::string>{"strip:3.fader", "strip 3 fader"}));
    EXPECT_EQ(roles.back(), (std::pair<std::string, std::string>{"strip:8.vpot", "strip 8 vpot"}));
    set("protocol", "hui");
    set("strips", "16");
    EXPECT_EQ(daw.mappable().size(), 116u);
    set("protocol", "mackie");
    set("strips", "8");

    midi(-1, "90 08 7F"); // solo of strip 1
    daw.strip[1].value = 0.4f;
    const struct {
        const char* role;
        bool answered;
        float value;
    } cases[] = {
        {"transport.play", true, 0},
        {"nav.nothing", true, 0},
        {"strip:1.solo", true, 1},
        {"strip:1.mute", true, 0},
        {"strip:2.fader", true, 0.4f},
        {"strip:9.fader", false, 0},
        {"strip:1.vpot", false, 0},
        {"strip:1.touch", false, 0},
        {"jog", false, 0},
        {"marker:1", false, 0},
        {"", false, 0},
        {"strip:1", false, 0},
    };
    for (const auto& c : cases) {
        // None of the expected values is -7, so it shows that an unanswered role leaves the
        // caller's variable alone. An unknown nav button is answered as dark, but a strip beyond
        // the eight isn't answered, nor are vpot, touch and jog.
        float value = -7;
        EXPECT_EQ(daw.mappedValue(c.role, value), c.answered) << c.role;
        EXPECT_FLOAT_EQ(value, c.answered ? c.value : -7) << c.role;
    }
}

TEST_F(DawTest, MappedControlsOnItsOwnPortCallItsRoles) {
    daw.mappings.push_back({{MidiControl::cc, 0, 1}, "transport.play", "absolute", false});
    daw.mappings.push_back({{MidiControl::cc, 0, 2}, "strip:2.fader", "absolute", false});
    daw.mappings.push_back({{MidiControl::cc, 0, 3}, "jog", "relative", false});
    daw.mappings.push_back({{MidiControl::note, 0, 36}, "strip:1.mute", "toggle", true});
    daw.mappings.push_back({{MidiControl::cc, 0, 4}, "strip:1.vpot", "relative", false});
    daw.mappings.push_back({{MidiControl::cc, 0, 5}, "shuttle", "absolute", false});
    const struct {
        const char* control;
        Strings out;
    } cases[] = {
        {"B0 01 59", {"-1:90 5E 7F"}},                // 0.7: pressed
        {"B0 01 00", {"-1:90 5E 00"}},                // released
        {"B0 02 20", {"-1:90 69 7F", "-1:E1 20 20"}}, // 32/127 as a fader position
        {"B0 03 03", {"-1:B0 3C 03"}},                // three steps right
        {"B0 03 42", {"-1:B0 3C 42"}},                // two steps left, never a toggle
        {"B0 04 41", {"-1:B0 10 41"}},                // one step left on the V-Pot
        {"90 24 7F", {"-1:90 10 7F"}},                // a toggle with the lamp dark presses
        {"B0 02 20", {"-1:E1 20 20"}},
    };
    // The fader row comes out even: 32/127 * 16383 = 4128 = 32 * 128 + 32, so both halves are 20
    // hex. The clock stands still through the rows, so the second move finds its touch still on
    // and sends no new one. In a relative control 40 hex means left, so 42 is two steps left.
    for (const auto& c : cases) {
        midi(0, c.control);
        EXPECT_EQ(fired(), c.out) << c.control;
    }
    // The shuttle starts counting when it is set, even before any tick.
    midi(0, "B0 05 40");
    EXPECT_NEAR(daw.shuttle, 64 / 127.0f, 0.00001);
    // 64/127 is about half speed, a step every 99 ms, so 40 ms bring none.
    daw.tick(steppedNow + 40);
    EXPECT_EQ(fired(), Strings{"0:90 24 00"}); // no jog step, and the mute lamp's feedback
    midi(0, "B0 05 00");
    midi(-1, "90 10 7F"); // the DAW lights mute: the toggle now lets go
    midi(0, "90 24 7F");
    EXPECT_EQ(fired(), Strings{"-1:90 10 00"});
    // Eight rows, two shuttle values and the second toggle make 11; the lamp message on port -1
    // counts in heard instead.
    EXPECT_EQ(daw.heardCount, 11u);
    EXPECT_EQ(daw.heard, 1u); // mapped controls are not the DAW

    // The lit mute lamp goes back to the mapped control.
    daw.tick(steppedNow + 40);
    EXPECT_EQ(fired(), Strings{"0:90 24 7F"});
}

// The device through a DAW stand-in, which reads every message in the
// protocol's own words.
TEST(DawWithAStandIn, HandshakesAndTurnsReadTheSameAtTheFarEnd) {
    for (const bool hui : {false, true}) {
        SCOPED_TRACE(hui ? "HUI" : "Mackie Control");
        Daw daw;
        test::DawStandIn peer(hui);
        std::string error;
        ASSERT_TRUE(daw.set("protocol", hui ? "hui" : "mackie", error));
        const auto deliver = [&](const std::vector<uint8_t>& m) {
            daw.midiIn(Device::kTargetPort, m.data(), m.size());
        };
        const auto answer = [&] {
            // Replies are gathered first and delivered after the queue is cleared: delivering
            // makes the device queue more, which would disturb the loop over outbox or be lost in
            // the clear.
            std::vector<std::vector<uint8_t>> replies;
            for (const auto& [port, m] : daw.outbox) {
                EXPECT_EQ(port, Device::kTargetPort);
                for (auto& r : peer.hear(m)) replies.push_back(r);
            }
            daw.outbox.clear();
            for (const auto& r : replies) deliver(r);
        };
        deliver(peer.hello());
        answer();
        answer();
        EXPECT_TRUE(peer.connected);
        EXPECT_TRUE(daw.online);
        if (!hui) {
            EXPECT_EQ(peer.serial, "QZORVN1");
            deliver(peer.versionRequest());
            answer();
            EXPECT_EQ(peer.version, "V1.00");
        }
        for (const auto& m : peer.fader(2, 0.5)) deliver(m);
        for (const auto& m : peer.lamp(hui ? 14 : 94, 4, true)) deliver(m);
        deliver(peer.meter(2, 9));
        EXPECT_FLOAT_EQ(daw.strip[2].dawValue, 8192 / 16383.0f);
        EXPECT_TRUE(daw.lamps["transport.play"]);
        EXPECT_EQ(daw.strip[2].meter, 9);

        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"strip:3.vpot", "-4"}, {"strip:3.vpot", "15"}, {"jog", "-9"}, {"jog", "2"}, {"strip:3.fader", "0.5"}})
            ASSERT_TRUE(daw.set(key, value, error)) << key;
        // Clears the words of the handshake; the turns set above are still in the device's queue
        // and arrive in the order they were set.
        peer.heard.clear();
        answer();
        EXPECT_EQ(peer.heard,
                  (Strings{"vpot 3 -4", "vpot 3 15", "jog -9", "jog 2", "touch 3 on", "fader 3 8192/16383"}));
    }
}

} // namespace
} // namespace orvane
