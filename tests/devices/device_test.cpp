// The device base: control and mapping texts, bank-relative roles, the
// mappings view, learning, mapped input and feedback.
#include "devices/Device.h"
#include "midi/Json.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::bytes;
using test::hex;

// A device whose roles hold plain values; "@" roles move with `base`.
class Knobs : public Device {
public:
    // A role missing here has no readable value: mappedValue returns false for it and leaves the
    // caller's float untouched.
    std::map<std::string, float> values;
    int base = 0;

    const char* kind() const override { return "knobs"; }
    bool set(const std::string&, const std::string&, std::string&) override { return true; }
    // writeControl adds its members inside the object that open starts and leaves it open, so the
    // two closing braces added by hand end "control" and the outer object. Without either one the
    // text would not be whole JSON.
    std::string describe() override {
        Json json{"{", true};
        json.key("control").open('{');
        writeControl(json);
        json.text += "}}";
        return json.text;
    }
    std::vector<std::pair<std::string, std::string>> config() override { return {}; }
    void midiIn(int, const uint8_t*, size_t) override {}
    void tick(uint64_t) override {}
    void poll(uint64_t) override {}
    void sockets(std::vector<unsigned long>&) override {}
    bool mappedValue(const std::string& role, float& value) override {
        const auto found = values.find(role);
        if (found == values.end()) return false;
        value = found->second;
        return true;
    }
    int bankBase(const std::string&) override { return base; }

    // Adds the mapping straight to the list, with none of the replacing that learning does, so a
    // test can set up two mappings for one role. A failed ASSERT_TRUE returns from this helper
    // alone: the calling test goes on without the mapping.
    void map(const std::string& text) {
        Mapping m;
        std::string error;
        ASSERT_TRUE(Mapping::parse(text, m, error)) << text << ": " << error;
        mappings.push_back(m);
    }
    // Feeds one message; "role=value" when it is to be applied, "taken" or
    // "-" when not (taken or not).
    std::string feed(const std::string& fixture) {
        const std::vector<uint8_t> message = bytes(fixture);
        std::string role;
        // No expected result holds 99, so a learnOrMap that returned true without setting the
        // value would show up as "role=99".
        float value = 99;
        // Starts as true so that "-" can appear only when learnOrMap itself writes false.
        bool taken = true;
        if (learnOrMap(message.data(), message.size(), role, value, taken)) {
            char text[32];
            // %g drops needless decimals, which lets the tables say "go=1" and "mute=-1" rather
            // than spell out six places.
            std::snprintf(text, sizeof text, "%g", value);
            return role + "=" + text;
        }
        return taken ? "taken" : "-";
    }
    // Gives the queued messages in order as "port:bytes" and empties the outbox, so the next call
    // shows just what was sent in between.
    std::vector<std::string> drained() {
        std::vector<std::string> out;
        for (const auto& [port, message] : outbox) out.push_back(std::to_string(port) + ":" + hex(message));
        outbox.clear();
        return out;
    }
};

// Channels run from 1 to 16 and numbers from 0 to 127, so 0, 17, 128 and -1 are refused. Pitch
// bend has no number: "pb 3 99" drops the 99. Other kinds need one, which is why "pc 1" fails.
// Leading blanks, leading zeros and trailing words are accepted but do not survive in the text
// written back.
TEST(MidiControl, TextsReadAndWriteBack) {
    const struct {
        const char* text;
        const char* back; // empty: refused
    } cases[] = {
        {"cc 1 7", "cc 1 7"},
        {"note 16 60", "note 16 60"},
        {"pb 3 99", "pb 3"},
        {"pb 3", "pb 3"},
        {"pc 2 0", "pc 2 0"},
        {"cc 01 007", "cc 1 7"},
        {"  cc\t1 7 x", "cc 1 7"},
        {"pc 1", ""},
        {"cc 0 7", ""},
        {"cc 17 7", ""},
        {"cc 1 128", ""},
        {"cc 1 -1", ""},
        {"CC 1 7", ""},
        {"knob 1 7", ""},
        {"", ""},
        {"cc", ""},
        {"cc x 7", ""},
        {"ccccccccccccccccc 1 7", ""},
    };
    for (const auto& c : cases) {
        MidiControl control;
        const bool read = MidiControl::parse(c.text, control);
        EXPECT_EQ(read, *c.back != 0) << c.text;
        if (read) {
            EXPECT_EQ(control.text(), c.back) << c.text;
        }
    }
    // A control that was never set writes an empty text, which parse refuses, so this state does
    // not survive a round trip.
    EXPECT_EQ(MidiControl{}.text(), "");
}

// The fields are control, role, mode and feedback. A missing or empty mode becomes absolute, a
// fourth field other than "nofb" is dropped, and a fifth is ignored. A bad control, a missing role
// and an empty role share the usage message, while a bad mode, matched by exact case, has its own.
TEST(Mapping, TextsReadWithTheirDefaultsAndMessages) {
    const std::string usage = "A mapping is \"cc 1 7|ch:1.fader|absolute\".";
    const std::string modes = "Mode is absolute, toggle, momentary or relative.";
    const struct {
        const char* text;
        const char* saved; // empty: refused with `error`
        std::string error;
    } cases[] = {
        {"cc 1 7|ch:1.fader", "cc 1 7|ch:1.fader|absolute", ""},
        {"note 1 60|go||nofb", "note 1 60|go|absolute|nofb", ""},
        {"note 1 60|go|toggle|off", "note 1 60|go|toggle", ""},
        {"pb 2|jog|relative|nofb|more", "pb 2|jog|relative|nofb", ""},
        {"cc 1 7", "", usage},
        {"cc 1 7||absolute", "", usage},
        {"cc 1 200|go", "", usage},
        {"cc 1 7|go|Toggle", "", modes},
    };
    for (const auto& c : cases) {
        Mapping m;
        std::string error;
        const bool read = Mapping::parse(c.text, m, error);
        EXPECT_EQ(read, *c.saved != 0) << c.text;
        if (read) {
            EXPECT_EQ(m.saved(), c.saved);
            // The saved text must read back to itself: "note 1 60|go||nofb" is saved with
            // "absolute" filled in, and reading that form changes nothing more.
            Mapping again;
            ASSERT_TRUE(Mapping::parse(m.saved(), again, error));
            EXPECT_EQ(again.saved(), m.saved());
        } else {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(Device, BankRelativeRolesResolveAtTheirFirstAtSign) {
    Knobs knobs;
    // The number after the at sign is added to the base and the sign disappears: 8 + 3 gives
    // "strip:11.fader".
    knobs.base = 8;
    EXPECT_EQ(knobs.resolveRole("strip:@3.fader"), "strip:11.fader");
    EXPECT_EQ(knobs.resolveRole("go"), "go");
    EXPECT_EQ(knobs.resolveRole("a@b@3"), "a@b@3"); // the first at sign has no digit
    // With base 0 the digits pass through unchanged, and both digits of "12" are read as one
    // number.
    knobs.base = 0;
    EXPECT_EQ(knobs.resolveRole("ch:@12"), "ch:12");
}

TEST(Device, TheMappingsViewMarksConflictsAndResolvedRoles) {
    Knobs knobs;
    // With base 2, "ch:@1.fader" resolves to "ch:3.fader" and so collides with the second mapping,
    // although the two written roles differ. The conflict is listed once, under the resolved role.
    knobs.base = 2;
    knobs.map("cc 1 7|ch:@1.fader");
    knobs.map("cc 1 8|ch:3.fader|absolute|nofb");
    knobs.map("note 1 60|go|momentary");
    EXPECT_EQ(knobs.conflicts(), std::vector<std::string>{"ch:3.fader"});
    // "now" appears where resolving changed the role, "feedback" where it is off and "conflict"
    // where there is one, so the plain third mapping has none of them.
    EXPECT_EQ(knobs.mappingsJson(),
              R"([{"control":"cc 1 7","role":"ch:@1.fader","mode":"absolute","now":"ch:3.fader","conflict":true},)"
              R"({"control":"cc 1 8","role":"ch:3.fader","mode":"absolute","feedback":false,"conflict":true},)"
              R"({"control":"note 1 60","role":"go","mode":"momentary"}])");
    Knobs quiet;
    EXPECT_EQ(quiet.describe(), R"({"control":{"learn":"","last":"","in":0,"out":0,"mappings":[]}})");
}

// Both inputs matter: "pad:3" learns absolute from a controller but momentary from a note or
// program change, and a fader role learns absolute from pitch bend but toggle from a note. Among
// notes the role decides, as "mute" toggles while "go" and "solo" are momentary.
TEST(Device, LearningPicksTheModeFromTheControlAndTheRole) {
    const struct {
        const char* role;
        const char* message;
        const char* mode;
    } cases[] = {
        {"go", "90 3C 40", "momentary"},
        {"mute", "90 3C 40", "toggle"},
        {"ch:1.flash", "90 3C 40", "momentary"},
        {"solo", "90 3C 40", "momentary"},
        {"jog", "B0 10 01", "relative"},
        {"ch:1.vpot", "B0 10 00", "relative"}, // a controller is learned even at 0
        {"pad:3", "B0 10 7F", "absolute"},
        {"pad:3", "90 3C 40", "momentary"},
        {"pad:3", "C0 05", "momentary"},
        {"strip:1.fader", "90 3C 40", "toggle"},
        {"talk.a.latch", "B0 10 7F", "momentary"},
        {"ch:1.fader", "E0 00 40", "absolute"},
    };
    for (const auto& c : cases) {
        // A new device for each case keeps an earlier mapping from being replaced or counted.
        Knobs knobs;
        knobs.learn = c.role;
        EXPECT_EQ(knobs.feed(c.message), "taken") << c.role;
        ASSERT_EQ(knobs.mappings.size(), 1u) << c.role;
        EXPECT_EQ(knobs.mappings[0].mode, c.mode) << c.role << " " << c.message;
        // Learning ends after one control, so the next message is treated as ordinary input.
        EXPECT_TRUE(knobs.learn.empty());
    }
}

// A learned mapping replaces those that share its control or its role. Here note 60 takes the
// place of "mute" and the new "go" takes the place of "cc 1 7", so three mappings become two, with
// the new one last.
TEST(Device, LearningWaitsForAPressAndMovesControlsAndRoles) {
    Knobs knobs;
    knobs.map("note 1 60|mute|toggle");
    knobs.map("cc 1 7|go");
    knobs.map("cc 1 9|stop");
    knobs.learn = "go";
    // A note-off and a note-on with velocity 0 both count as releases; they are taken, yet
    // learning stays armed.
    EXPECT_EQ(knobs.feed("80 3D 00"), "taken");
    EXPECT_EQ(knobs.feed("90 3D 00"), "taken");
    EXPECT_EQ(knobs.learn, "go"); // releases are not learned
    // Releases still count as heard, even though nothing was learned from them.
    EXPECT_EQ(knobs.heardCount, 2u);
    EXPECT_EQ(knobs.feed("90 3C 7F"), "taken"); // the control of "mute", learned as "go"
    ASSERT_EQ(knobs.mappings.size(), 2u);
    EXPECT_EQ(knobs.mappings[0].saved(), "cc 1 9|stop|absolute");
    EXPECT_EQ(knobs.mappings[1].saved(), "note 1 60|go|momentary");
    EXPECT_EQ(knobs.lastHeard, "note 1 60");
}

// A toggle gives -1 on a press and nothing on release, while a momentary gives 1 and then 0. For
// relative controls 01 is a step up and 41 a step down; 00 and 40 carry no step, so they are taken
// without a value. Unmapped, cut-short and status-less messages are not taken.
TEST(Device, MappedInputFollowsTheMappingsMode) {
    Knobs knobs;
    knobs.map("note 1 60|mute|toggle");
    knobs.map("cc 1 1|solo|toggle");
    knobs.map("note 1 61|go|momentary");
    knobs.map("cc 2 10|jog|relative");
    knobs.map("cc 2 11|ch:1.fader|relative");
    knobs.map("pb 1|ch:2.fader");
    knobs.map("pc 1 5|scene");
    // A relative fader yields a new position rather than a step: one step down from 0.005 stops at
    // 0 instead of going negative. "jog" has no stored value and yields the bare step.
    knobs.values["ch:1.fader"] = 0.005f;
    const struct {
        const char* message;
        const char* result;
    } cases[] = {
        {"90 3C 40", "mute=-1"},
        {"80 3C 00", "taken"},
        {"B0 01 01", "solo=-1"},
        {"B0 01 00", "taken"},
        {"91 3C 40", "-"},
        {"90 3D 40", "go=1"},
        {"90 3D 00", "go=0"},
        {"B1 0A 40", "taken"},
        {"B1 0A 00", "taken"},
        {"B1 0A 01", "jog=1"},
        {"B1 0A 41", "jog=-1"},
        {"B1 0B 41", "ch:1.fader=0"},
        {"E0 7F 7F", "ch:2.fader=1"},
        {"E0 00 00", "ch:2.fader=0"},
        {"C0 05", "scene=1"},
        {"C0 06", "-"},
        {"B0 07", "-"},
        {"F8", "-"},
        {"3C 40 00", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(knobs.feed(c.message), c.result) << c.message;
}

TEST(Device, FeedbackGoesOutOnceUntilTheValueOrTheMappingChanges) {
    Knobs knobs;
    knobs.map("cc 1 7|ch:1.fader");
    knobs.map("note 2 60|mute");
    knobs.map("pb 3|ch:2.fader");
    knobs.map("pc 1 1|scene");
    knobs.map("cc 1 8|jog|relative");
    knobs.map("cc 1 9|ch:3.fader|absolute|nofb");
    knobs.values = {{"ch:1.fader", 0.5f}, {"mute", 0.5f}, {"ch:2.fader", 2.0f},
                    {"scene", 1.0f},      {"jog", 1.0f},  {"ch:3.fader", 1.0f}};
    // Six mappings give three messages: program change, relative and "nofb" mappings send nothing.
    // 0.5 becomes 40 hex, as 63.5 rounds up to 64; 2.0 is held at full scale, 7F 7F. A note is on
    // above one half, so 0.5 sends 00 and 0.51 later sends 7F.
    knobs.mappedFeedback(0);
    EXPECT_EQ(knobs.drained(), (std::vector<std::string>{"0:B0 07 40", "0:91 3C 00", "0:E2 7F 7F"}));
    knobs.mappedFeedback(0);
    EXPECT_TRUE(knobs.drained().empty());
    knobs.values["mute"] = 0.51f;
    // The argument is the port queued with the message, and -1 passes through unchanged.
    knobs.mappedFeedback(-1);
    EXPECT_EQ(knobs.drained(), std::vector<std::string>{"-1:91 3C 7F"});
    // Counts messages rather than passes: three from the first, none from the second and one from
    // the third.
    EXPECT_EQ(knobs.feedbackCount, 4u);
    // The host forgets the control's cache when a mapping is added on it.
    knobs.feedbackCache.erase("cc 1 7");
    knobs.mappedFeedback(0);
    EXPECT_EQ(knobs.drained(), std::vector<std::string>{"0:B0 07 40"});
}

} // namespace
} // namespace orvane
