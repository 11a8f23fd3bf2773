// The pads panel: its settings, the pad state machine, what pads send, its
// state view and saved settings, and mapped MIDI input.
#include "devices/AddressBook.h"
#include "devices/Panel.h"
#include "midi/Osc.h"
#include "midi/Udp.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>
#include <thread>

namespace orvane {
namespace {

using test::bytes;
using test::hex;

// Drives one Panel through its text settings, a key and a value at a time, and reads the results
// back from its state JSON, its config list and two queues: outbox for MIDI and actions for other
// devices. Pressing a pad is a setting too: "pad:N" set to 1 presses, 0 releases and an empty text
// clicks. OSC goes out through a real socket instead of a queue, so that test listens on a local
// UDP port. The panel's clock reads this counter, which moves only when a test adds to it and
// isn't put back between tests.
uint64_t panelNow = 1000;
uint64_t panelStepped() { return panelNow; }

struct PanelTest : ::testing::Test {
    Panel panel;
    PanelTest() {
        panel.id = "panel-1";
        panel.name = "Pads";
        panel.clock = panelStepped;
    }
    // ASSERT_TRUE returns from this helper alone, so after a refused setting the test is marked as
    // failed but goes on with its next line.
    void set(const std::string& key, const std::string& value) {
        std::string error;
        ASSERT_TRUE(panel.set(key, value, error)) << key << " = " << value << ": " << error;
    }
    // Hands back the error text even when the setting was wrongly accepted, so the caller's
    // comparison still runs.
    std::string refused(const std::string& key, const std::string& value) {
        std::string error;
        EXPECT_FALSE(panel.set(key, value, error)) << key << " = " << value;
        return error;
    }
    // Parses a new snapshot on each call; a var kept from an earlier call doesn't follow later
    // presses or clock steps.
    juce::var state() { return juce::JSON::parse(juce::String::fromUTF8(panel.describe().c_str())); }
    // Pads count from 1 as in the setting keys, while the JSON array counts from 0. n must lie
    // inside the present grid, because hidden pads aren't in the array.
    juce::var pad(int n) { return state()["pads"][n - 1]; }
    // What the pads queued since the last call: MIDI as "port:hex", actions as "device|role|value".
    std::vector<std::string> fired() {
        std::vector<std::string> out;
        // MIDI is listed ahead of actions whatever order they were queued in, so a result says
        // nothing about the order between the two.
        for (const auto& [port, message] : panel.outbox) out.push_back(std::to_string(port) + ":" + hex(message));
        for (const auto& a : panel.actions) out.push_back(a.device + "|" + a.role + "|" + a.value);
        // Emptying both queues is what makes the next call show only newer sends; some tests call
        // this just to discard what is waiting.
        panel.outbox.clear();
        panel.actions.clear();
        return out;
    }
    // Port 0 stands for the panel's own endpoint, the one that mappings listen to.
    void midi(const std::string& fixture) {
        const std::vector<uint8_t> message = bytes(fixture);
        panel.midiIn(0, message.data(), message.size());
    }
};

TEST_F(PanelTest, ANewPanelIsFourByTwoButtons) {
    const juce::var s = state();
    EXPECT_EQ(s["kind"].toString(), "panel");
    EXPECT_EQ(static_cast<int>(s["cols"]), 4);
    EXPECT_EQ(static_cast<int>(s["rows"]), 2);
    ASSERT_EQ(s["pads"].size(), 8);
    EXPECT_EQ(s["pads"][6]["label"].toString(), "Pad 7");
    EXPECT_EQ(s["pads"][6]["type"].toString(), "button");
    EXPECT_EQ(s["control"]["last"].toString(), "");
    EXPECT_EQ(static_cast<int>(s["control"]["in"]), 0);
    const auto config = panel.config();
    // One grid entry, then label, type and send for each pad: 1 + 8 * 3 = 25. A lit pad adds a
    // state entry, which the hidden pads test looks for.
    ASSERT_EQ(config.size(), 1u + 8 * 3);
    EXPECT_EQ(config[0], (std::pair<std::string, std::string>{"grid", "4x2"}));
    EXPECT_EQ(config[1], (std::pair<std::string, std::string>{"pad:1.label", "Pad 1"}));
    EXPECT_EQ(config[2], (std::pair<std::string, std::string>{"pad:1.type", "button"}));
    EXPECT_EQ(config[3], (std::pair<std::string, std::string>{"pad:1.send", ""}));
}

TEST_F(PanelTest, SettingsAreCheckedWithTheirMessages) {
    const std::string grid = "The grid is <columns>x<rows>, 1x1 to 8x8.";
    // "4 x 2" fails because of the blank before the x. The accepted text below it shows that
    // blanks ahead of either number and text after the second one are passed over.
    for (const char* bad : {"0x4", "9x1", "4", "4 x 2", "x2"}) EXPECT_EQ(refused("grid", bad), grid) << bad;
    set("grid", " 4x 2 and more");
    // The range in the message follows the grid: 4x2 gives 1-8, and after a change to 2x2 the same
    // message says 1-4.
    EXPECT_EQ(refused("pad:9.label", "x"), "A pad is pad:<1-8>.");
    EXPECT_EQ(refused("pad:0", "1"), "A pad is pad:<1-8>.");
    EXPECT_EQ(refused("pad:x.type", "toggle"), "A pad is pad:<1-8>.");
    // A sign is refused even when the number behind it would be in range, with or without a blank
    // ahead of it.
    for (const char* signed_ : {"pad:+3.label", "pad:+3", "pad: +3.label", "pad:-3.label"})
        EXPECT_EQ(refused(signed_, "x"), "A pad is pad:<1-8>.") << signed_;
    EXPECT_EQ(refused("pad:1.type", "Toggle"), "A pad is toggle, button, pad, talk, announce or label.");
    EXPECT_EQ(refused("pad:1.", "x"), "A pad is pad:<n>.label / type / send / color / group / state.");
    EXPECT_EQ(refused("pad:1.size", "x"), "A pad is pad:<n>.label / type / send / color / group / state.");
    EXPECT_EQ(refused("volume", "1"), "Unknown role.");
    EXPECT_EQ(refused("pad:1.send", "Note 1 60"), "A pad sends note / cc / pc / osc / msc / orvane / announce / talk.");
    set("grid", "3x3");
    set("pad:9.label", "Nine");
    set("pad:1.color", "99");
    set("pad:2.color", "-3");
    set("pad:3.group", "12");
    // Color and group are clamped where a pad number would be refused: 99 becomes 15, -3 becomes 0
    // and group 12 becomes 8.
    EXPECT_EQ(static_cast<int>(pad(1)["color"]), 15);
    EXPECT_EQ(static_cast<int>(pad(2)["color"]), 0);
    EXPECT_EQ(static_cast<int>(pad(3)["group"]), 8);
    EXPECT_EQ(pad(9)["label"].toString(), "Nine");
}

TEST_F(PanelTest, TextsAreCutAtWholeCharacters) {
    const std::string label = std::string(31, 'a') + "\xC3\xA9"; // 33 bytes, the last character split at 32
    set("pad:1.label", label);
    // A plain cut at 32 bytes would leave a lone C3, which isn't valid UTF-8, so the whole
    // character goes and 31 bytes stay.
    EXPECT_EQ(panel.pads[0].label, std::string(31, 'a'));
    const std::string send = "announce " + std::string(190, 'b') + "\xE2\x82\xAC"; // 202 bytes
    set("pad:2.send", send);
    // "announce " is 9 bytes, so 9 + 190 = 199 come before the three-byte character that crosses
    // the limit.
    EXPECT_EQ(panel.pads[1].text, send.substr(0, 199));
    // The parsed send still has all 193 bytes of its text, since it is read from the setting
    // before the cut.
    EXPECT_EQ(panel.pads[1].send.text, std::string(190, 'b') + "\xE2\x82\xAC");
}

TEST_F(PanelTest, HiddenPadsKeepEverythingAndEmptyLabelsComeBackAtTheNextGrid) {
    set("grid", "8x8");
    set("pad:40.label", "Forty");
    set("pad:40.type", "toggle");
    set("pad:40.send", "note 1 40");
    set("pad:40", "1");
    set("grid", "2x2");
    EXPECT_EQ(state()["pads"].size(), 4);
    // A pad outside the grid can't be pressed or changed, though its settings are kept.
    EXPECT_EQ(refused("pad:40", "1"), "A pad is pad:<1-4>.");
    set("pad:2.label", "");
    // While the label is empty the mapping list falls back to a lower-case name; the next grid
    // setting then stores the default "Pad 2".
    EXPECT_EQ(panel.mappable()[1], (std::pair<std::string, std::string>{"pad:2", "pad 2"}));
    set("grid", "8x8");
    EXPECT_EQ(pad(2)["label"].toString(), "Pad 2");
    EXPECT_EQ(pad(40)["label"].toString(), "Forty");
    EXPECT_EQ(pad(40)["send"].toString(), "note 1 40");
    EXPECT_TRUE(static_cast<bool>(pad(40)["on"]));
    const auto config = panel.config();
    // The lit state is part of the saved settings, so it has to survive the time the pad was
    // hidden.
    EXPECT_NE(std::find(config.begin(), config.end(), std::pair<std::string, std::string>{"pad:40.state", "1"}),
              config.end());
}

TEST_F(PanelTest, PadTypesReactToPressesAndReleases) {
    set("pad:2.send", "note 1 60");
    set("pad:2", "1");
    // Channel 1 gives status 90, note 60 is 3C, and a velocity that isn't given is 127, or 7F.
    // Port -1 marks what pads send, as opposed to feedback on port 0.
    EXPECT_EQ(fired(), std::vector<std::string>{"-1:90 3C 7F"});
    EXPECT_TRUE(static_cast<bool>(pad(2)["on"]));
    set("pad:2", "0");
    EXPECT_EQ(fired(), std::vector<std::string>{"-1:80 3C 00"});
    set("pad:2", "");
    EXPECT_EQ(fired(), (std::vector<std::string>{"-1:90 3C 7F", "-1:80 3C 00"}));
    // Only presses count: the "1" and the click make two, and the releases add nothing.
    EXPECT_EQ(static_cast<int>(pad(2)["count"]), 2);
    // Messages are counted here, not presses: one on, one off, then both from the click.
    EXPECT_EQ(panel.sent, 4u);

    set("pad:3.type", "toggle");
    set("pad:3.send", "cc 2 7 100 20");
    set("pad:3", "127");
    set("pad:3", "1");
    // Any nonzero value is a press, and each press of a toggle flips it without a release between.
    // The first sends the on value 100 (64 hex), the second the off value 20 (14 hex).
    EXPECT_EQ(fired(), (std::vector<std::string>{"-1:B1 07 64", "-1:B1 07 14"}));
    set("pad:3", "1");
    set("pad:3.type", "toggle"); // the same type still clears the lit state
    // The third press had lit the pad, so it is setting the type again that puts it out.
    EXPECT_FALSE(static_cast<bool>(pad(3)["on"]));
    set("pad:1.state", "1");
    set("pad:1.state", "yes");
    // Only the last value matters: "1" lights the pad, and "yes" then puts it out instead of being
    // ignored.
    EXPECT_FALSE(static_cast<bool>(pad(1)["on"]));

    set("pad:4.type", "label");
    set("pad:4.send", "note 1 1");
    set("pad:4", "");
    EXPECT_EQ(static_cast<int>(pad(4)["count"]), 0);

    // The third press of pad 3 left its controller message in the queue; without this call it
    // would show up in the announce comparison.
    fired();
    set("pad:5.type", "announce");
    set("pad:5.send", "announce  Doors in 5 min");
    set("pad:5", "1");
    set("pad:5", "0");
    // The extra blank after the word is dropped, and the release adds no second action.
    EXPECT_EQ(fired(), std::vector<std::string>{"|announce|Doors in 5 min"});
    // The light outlasts the release and ends by the clock: 600 later the pad reads as off, with
    // no further setting.
    EXPECT_TRUE(static_cast<bool>(pad(5)["on"]));
    panelNow += 600;
    EXPECT_FALSE(static_cast<bool>(pad(5)["on"]));

    set("pad:6.type", "talk");
    set("pad:6.send", "talk FOH");
    set("pad:6", "1");
    set("pad:6", "0");
    // Talk needs both edges, so the release is sent as well, with 1 or 0 after the name.
    EXPECT_EQ(fired(), (std::vector<std::string>{"|talk|FOH 1", "|talk|FOH 0"}));
}

TEST_F(PanelTest, PadsOfAGroupLightOneAtATime) {
    for (const char* n : {"1", "2"}) {
        set(std::string("pad:") + n + ".type", "pad");
        set(std::string("pad:") + n + ".group", "1");
        set(std::string("pad:") + n + ".send", "note 1 36");
    }
    set("pad:1", "");
    EXPECT_TRUE(static_cast<bool>(pad(1)["on"]));
    EXPECT_EQ(fired(), (std::vector<std::string>{"-1:90 24 7F", "-1:80 24 00"})); // a note pad sends both at once
    set("pad:2", "1");
    set("pad:2", "0");
    // Lighting pad 2 puts pad 1 out because they share group 1; pad 2 then stays lit after its own
    // release.
    EXPECT_FALSE(static_cast<bool>(pad(1)["on"]));
    EXPECT_TRUE(static_cast<bool>(pad(2)["on"]));
}

TEST_F(PanelTest, SendTextsFireWhatTheySay) {
    // Numbers in the texts count from 1 where MIDI counts from 0: channel 16 gives 9F and program
    // 128 gives 7F. A fixed orvane value has no release on a button, but a toggle sends 0 when it
    // goes off.
    const struct {
        const char* type;
        const char* text;
        std::vector<std::string> press, release;
    } cases[] = {
        {"button", "note 16 60 1", {"-1:9F 3C 01"}, {"-1:8F 3C 00"}},
        {"button", "pc 1 128", {"-1:C0 7F"}, {}},
        {"button", "cc 2 7", {"-1:B1 07 7F"}, {"-1:B1 07 00"}},
        {"button", "msc 1 go 5 1", {"-1:F0 7F 01 02 01 01 35 00 31 F7"}, {}},
        {"button", "orvane deck-1 go", {"deck-1|go|1"}, {"deck-1|go|0"}},
        {"button", "orvane deck-1 go 5", {"deck-1|go|5"}, {}},
        {"toggle", "orvane deck-1 go 5", {"deck-1|go|5"}, {"deck-1|go|0"}},
        {"button", "talk", {"|talk|all 1"}, {"|talk|all 0"}},
        {"button", "   ", {}, {}},
    };
    // All rows reuse pad 1. Setting the type clears the light left by the row before, and fired()
    // empties the queue between press and release.
    for (const auto& c : cases) {
        set("pad:1.type", c.type);
        set("pad:1.send", c.text);
        set("pad:1", "1");
        EXPECT_EQ(fired(), c.press) << c.text;
        set("pad:1", c.type == std::string("toggle") ? "1" : "0");
        // A toggle goes off on its second press, so for that type the step above sends "1" again
        // instead of "0".
        EXPECT_EQ(fired(), c.release) << c.text;
    }
}

TEST(PadSend, BadTextsGetTheGrammarsMessage) {
    const std::string osc = "osc <host>:<port> /address [args]";
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"note 1 60 0", "A velocity is 1-127."},
        {"note 0 60", "note <channel 1-16> <number 0-127>"},
        {"note 1 6x", "note <channel 1-16> <number 0-127>"},
        {"cc 1", "cc <channel 1-16> <number 0-127>"},
        {"pc 1 0", "pc <channel 1-16> <program 1-128>"},
        {"cc 2 7 200", "CC values are 0-127."},
        {"cc 2 7 1 -1", "CC values are 0-127."},
        {"osc 10.0.0.5 /go", osc},
        {"osc 10.0.0.5:0 /go", osc},
        {"osc 10.0.0.5:70000 /go", osc},
        {"osc 10.0.0.5:9000 go", osc},
        {"osc 10.0.0.5:9000", osc},
        {"osc :9000 /go", osc},
        {"msc 128 go", "msc <device id 0-127> <command> [cue] [list]"},
        {"msc 1 go 1.2.3", "An MSC cue number is digits with one dot at most (12.5)."},
        {"msc 1 jump", "MSC is go / stop / resume / load / go_off / all_off / reset / set <control> <value> / fire "
                       "<macro>, then a cue."},
        {"orvane deck-1", "orvane <device> <role> [value]"},
        {"talk   ", "talk needs who."},
        {"announce", "announce needs its text."},
        {"  talk", "talk needs who."},
        {"Note 1 60", "A pad sends note / cc / pc / osc / msc / orvane / announce / talk."},
    };
    for (const auto& c : cases) {
        Send send;
        std::string error;
        EXPECT_FALSE(parseSend(c.text, send, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    Send send;
    std::string error;
    // The port is read up to the first character that isn't a digit, so 9000x gives 9000, whereas
    // a note number such as 6x is refused.
    ASSERT_TRUE(parseSend("osc host.example:9000x /x 1 2.5 hello -7 1e3 +2", send, error));
    EXPECT_EQ(send.host, "host.example");
    EXPECT_EQ(send.port, 9000);
    std::string types;
    for (const auto& arg : send.args) types += arg.type;
    // A dot or an exponent makes a float, a sign alone doesn't: 1e3 is f, while -7 and +2 are i.
    EXPECT_EQ(types, "ifsifi");
    // Only an OSC text has a host; a text of another kind gives an empty one.
    EXPECT_EQ(sendHost("osc a.b:1 /x"), "a.b");
    EXPECT_EQ(sendHost("note 1 2"), "");
}

// A local UDP port that the panel's OSC sends go to.
struct PanelCatcher {
    Udp socket;
    // Port 0 lets the system choose a free port, so tests don't collide; the chosen number is read
    // back from socket.port.
    PanelCatcher() { socket.open(0, false, false); }
    std::vector<osc::Message> take() {
        std::vector<osc::Message> out;
        uint8_t buffer[1500];
        // Stops at the first datagram that decodes, or after 200 waits of 5 ms. An empty result
        // therefore means about a second of silence.
        for (int tries = 0; tries < 200 && out.empty(); ++tries) {
            uint32_t ip = 0;
            uint16_t port = 0;
            const int got = socket.receive(buffer, sizeof buffer, ip, port);
            if (got > 0)
                osc::decode(buffer, static_cast<size_t>(got), out, 0);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }
};

TEST_F(PanelTest, OscPadsSendToTheirHostAndSayWhenTheyCannot) {
    PanelCatcher catcher;
    const std::string to = "127.0.0.1:" + std::to_string(catcher.socket.port);
    set("pad:1.send", "osc " + to + " /go");
    set("pad:1", "1");
    auto got = catcher.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].address, "/go");
    ASSERT_EQ(got[0].args.size(), 1u);
    // An OSC text without arguments carries the pad's own state, 1 on press and 0 on release.
    EXPECT_EQ(got[0].args[0].i, 1);
    set("pad:1", "0");
    got = catcher.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args[0].i, 0);
    EXPECT_EQ(panel.sent, 2u);

    set("pad:2.send", "osc " + to + " /x 1 2.5 hello");
    set("pad:2", "1");
    set("pad:2", "0"); // a button with arguments sends nothing on release
    got = catcher.take();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].args.size(), 3u);
    EXPECT_EQ(got[0].args[1].f, 2.5f);
    EXPECT_EQ(got[0].args[2].s, "hello");
    EXPECT_TRUE(catcher.take().empty());

    // Without the host's address book a name is never looked up here.
    set("pad:3.send", "osc nowhere.invalid:9000 /go");
    set("pad:3", "1");
    EXPECT_EQ(state()["error"].toString(), "Can't find nowhere.invalid.");
    // The send that failed isn't counted: two from pad 1 and one from pad 2. The next send that
    // works also clears the error.
    EXPECT_EQ(panel.sent, 3u);
    set("pad:1", "1");
    EXPECT_EQ(state()["error"].toString(), "");
    panel.stop();
    EXPECT_EQ(panel.osc.sock, -1);
}

TEST_F(PanelTest, MappedControlsPressPads) {
    set("pad:2.send", "note 1 60");
    // The channel is the one on the wire, counted from 0, so this control matches status 90 with
    // note 36, or 24 hex.
    panel.mappings.push_back({{MidiControl::note, 0, 36}, "pad:2", "momentary", true});
    panel.mappings.push_back({{MidiControl::cc, 0, 1}, "pad:3", "toggle", true});
    panel.mappings.push_back({{MidiControl::cc, 0, 2}, "pad:9", "absolute", true});
    midi("90 24 40");
    EXPECT_EQ(fired(), std::vector<std::string>{"-1:90 3C 7F"});
    midi("80 24 00");
    EXPECT_EQ(fired(), std::vector<std::string>{"-1:80 3C 00"});
    set("pad:3.send", "cc 1 9");
    midi("B0 01 7F"); // toggle mode clicks
    EXPECT_EQ(fired(), (std::vector<std::string>{"-1:B0 09 7F", "-1:B0 09 00"}));
    midi("B0 02 7F"); // no such pad
    const uint8_t other[] = {0x90, 0x24, 0x40};
    panel.midiIn(-1, other, 3); // only the panel's own endpoint is read
    EXPECT_TRUE(fired().empty());
    // The four messages on port 0 count, including the one whose pad doesn't exist; the one on
    // port -1 doesn't.
    EXPECT_EQ(panel.heardCount, 4u);
    // Feedback shows the lit pads on the panel's own endpoint.
    set("pad:2", "1");
    // Drops the note that the press itself queued, leaving only feedback for the check.
    fired();
    panel.tick(0);
    // Feedback follows the order of the mappings: lit pad 2 gives 7F, dark pad 3 gives 00, and the
    // mapping to the absent pad 9 gives nothing.
    EXPECT_EQ(fired(), (std::vector<std::string>{"0:90 24 7F", "0:B0 01 00"}));
}

} // namespace
} // namespace orvane
