// The device host: ids, names and limits, the settings it answers itself,
// endpoints, saved settings, the event log, the mappings table, and its
// passes: MIDI to device ports, device output and device actions.
#include "devices/Deck.h"
#include "devices/Panel.h"
#include "midi/Udp.h"
#include "mixer/DeviceHost.h"
#include "support/DawStandIn.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <juce_core/juce_core.h>
#include <set>
#include <thread>

namespace orvane {
namespace {

using test::bytes;
using test::hex;

// Device names may hold characters beyond ASCII, so the text is read as UTF-8. Text that isn't
// JSON gives a void var, whose members compare as empty.
juce::var parsed(const std::string& text) { return juce::JSON::parse(juce::String::fromUTF8(text.c_str())); }

// A device with two targets and surfaces 1 and 3 that notes every message
// as "port:hex" and sends what it is told to.
class Probe : public Device {
public:
    // Settings and MIDI share one list, so a test can check their order as well as their content.
    std::vector<std::string> heard;
    // The port says where a message leaves: 0 is the device's own endpoint, -1 and -2 its first
    // and second target, and a positive number the surface of that number.
    std::vector<std::pair<int, std::vector<uint8_t>>> toSend;
    std::vector<DeviceAction> toAsk;
    std::string x = "1";
    int stops = 0;

    const char* kind() const override { return "probe"; }
    // Any role but x is refused with a text, which lets tests see how the host passes on a
    // device's own error.
    bool set(const std::string& key, const std::string& value, std::string& error) override {
        if (key != "x") {
            error = "Unknown role.";
            return false;
        }
        heard.push_back("set " + value);
        x = value;
        return true;
    }
    std::string describe() override { return R"({"probe":true})"; }
    std::vector<std::pair<std::string, std::string>> config() override { return {{"x", x}}; }
    void midiIn(int port, const uint8_t* b, size_t length) override {
        heard.push_back(std::to_string(port) + ":" + hex(b, length));
    }
    std::vector<int> surfaces() override { return {1, 3}; }
    int targets() override { return 2; }
    // What a test queued moves to the lists the host collects from, and the test's lists are
    // emptied, so each entry goes out once however many passes follow.
    void tick(uint64_t) override {
        outbox.insert(outbox.end(), toSend.begin(), toSend.end());
        toSend.clear();
        actions.insert(actions.end(), toAsk.begin(), toAsk.end());
        toAsk.clear();
    }
    void poll(uint64_t) override {}
    void sockets(std::vector<unsigned long>&) override {}
    void stop() override { ++stops; }
};

struct HostTest : ::testing::Test {
    DeviceHost host;
    std::vector<std::string> out; // "endpoint hex" of every message the host sent
    HostTest() {
        host.output = [this](const std::string& endpoint, const uint8_t* b, size_t length) {
            out.push_back(endpoint + " " + hex(b, length));
        };
    }
    // Success and failure come back as one string, the new id or "error: " and the reason, so a
    // single comparison covers both.
    std::string add(const std::string& kind, const std::string& id = {}, const std::string& name = {}) {
        std::string error;
        const std::string made = host.add(kind, id, name, error);
        return made.empty() ? "error: " + error : made;
    }
    // The host takes ownership; the raw pointer is for looking inside and holds only as long as
    // the device exists.
    Probe* probe(const std::string& id) {
        auto made = std::make_unique<Probe>();
        Probe* raw = made.get();
        std::string error;
        EXPECT_EQ(host.add(std::move(made), id, "Probe", error), id) << error;
        return raw;
    }
    std::string set(const std::string& id, const std::string& key, const std::string& value) {
        std::string error;
        return host.set(id, key, value, error) ? "ok" : error;
    }
    // The host merely queues the message here. The device gets it in the next pass.
    void midi(const std::string& endpoint, const std::string& fixture) {
        const std::vector<uint8_t> message = bytes(fixture);
        host.midiIn(endpoint, message.data(), message.size());
    }
    juce::var events(uint64_t after = 0) { return parsed(host.events(after)); }
};

TEST_F(HostTest, DevicesGetIdsNamesAndALimit) {
    EXPECT_EQ(add("panel"), "panel-1");
    EXPECT_EQ(add("panel"), "panel-2");
    EXPECT_TRUE(host.remove("panel-1"));
    EXPECT_FALSE(host.remove("panel-1"));
    // The lowest free number is used again: panel-1 was removed, so the third panel gets that id
    // and not panel-3.
    EXPECT_EQ(add("panel"), "panel-1");
    EXPECT_EQ(add("panel", "a b"), "error: A device id is letters, digits and dashes.");
    EXPECT_EQ(add("panel", "caf\xC3\xA9"), "error: A device id is letters, digits and dashes.");
    EXPECT_EQ(add("panel", "Side_B-2"), "Side_B-2");
    EXPECT_EQ(add("panel", "panel-2"), "error: There is already a device \"panel-2\".");
    EXPECT_EQ(add("lamp"), "error: Unknown device kind \"lamp\".");
    EXPECT_EQ(add("Panel"), "error: Unknown device kind \"Panel\".");
    // Four successful adds and one removal make five. Refused adds and the second removal of
    // panel-1 don't count.
    EXPECT_EQ(host.changes.load(), 5u);

    // Names: the kind's own by default, at most 64 bytes, never half a character.
    const std::string long70(70, 'n');
    EXPECT_EQ(add("panel", "named", long70), "named");
    // Index 3 follows the order of adding: panel-2, the second panel-1, Side_B-2, then this one.
    EXPECT_EQ(parsed(host.list())[3]["name"].toString().toStdString(), long70.substr(0, 64));
    // 63 letters and a two-byte character make 65 bytes. A cut at 64 would split the character, so
    // it is dropped whole and 63 bytes remain.
    EXPECT_EQ(set("named", "name", std::string(63, 'n') + "\xC3\xA9"), "ok");
    EXPECT_EQ(parsed(host.list())[3]["name"].toString().toStdString(), std::string(63, 'n'));
    EXPECT_EQ(parsed(host.list())[0]["name"].toString(), "Panel");
    EXPECT_EQ(host.describe("nobody"), "");
    EXPECT_EQ(set("nobody", "name", "x"), "No device \"nobody\".");

    // Four devices exist already, so 28 of these 40 adds succeed and the other 12 meet the limit.
    for (int i = 0; i < 40; ++i) add("panel");
    EXPECT_EQ(parsed(host.list()).size(), 32);
    // Both calls have more than one thing wrong, which fixes the order of the checks: the kind
    // first, then the limit, then the id.
    EXPECT_EQ(add("panel", "a b"), "error: 32 devices is the limit.");
    EXPECT_EQ(add("toaster", "a b"), "error: Unknown device kind \"toaster\".");
}

TEST_F(HostTest, EndpointsListEveryTargetAndSurface) {
    probe("p");
    add("panel", "", "Pads");
    const auto endpoints = host.endpoints();
    std::vector<std::string> seen;
    // The order matters too: for each device its own endpoint, then its targets, then its
    // surfaces. Surfaces keep their own numbers, so 1 and 3 become s1 and s3, while the first
    // target carries no number.
    for (const auto& e : endpoints) seen.push_back(e.name + "|" + e.label + (e.target ? "|target" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "dev:p|Probe",
                        "dev:p/target|Probe \xC2\xB7 MIDI target|target",
                        "dev:p/target2|Probe \xC2\xB7 MIDI target 2|target",
                        "dev:p/s1|Probe \xC2\xB7 controller 1",
                        "dev:p/s3|Probe \xC2\xB7 controller 3",
                        "dev:panel-1|Pads",
                        "dev:panel-1/target|Pads \xC2\xB7 MIDI target|target",
                    }));
}

TEST_F(HostTest, TheMappingSettingsAreTheHostsOwn) {
    add("panel");
    const uint64_t before = host.changes.load();
    EXPECT_EQ(set("panel-1", "learn", "pad:1"), "ok");
    // The bar separates the fields of a mapping, so a role that held one could not be read back
    // from the saved line.
    EXPECT_EQ(set("panel-1", "learn", "pad:1|x"), "A role to learn can't hold \"|\".");
    EXPECT_EQ(host.changes.load(), before); // learning is not saved
    EXPECT_EQ(set("panel-1", "learn", ""), "ok");
    EXPECT_EQ(set("panel-1", "map.add", "cc 1 7"), "A mapping is \"cc 1 7|ch:1.fader|absolute\".");
    // Mode words are compared with their case, so "Absolute" is refused.
    EXPECT_EQ(set("panel-1", "map.add", "cc 1 7|pad:1|Absolute"), "Mode is absolute, toggle, momentary or relative.");
    EXPECT_EQ(set("panel-1", "map.add", "cc 1 7|pad:1"), "ok");
    EXPECT_EQ(set("panel-1", "map.add", "cc 1 7|pad:2|toggle"), "ok"); // replaces the mapping on that control
    EXPECT_EQ(set("panel-1", "map.add", "note 1 60|pad:2|momentary|nofb"), "ok");
    // Removing something that isn't mapped still answers ok, and it counts as a change in the
    // total below.
    EXPECT_EQ(set("panel-1", "map.remove", "nothing"), "ok");
    EXPECT_EQ(set("panel-1", "map.feedback", "note 1 60|false"), "ok"); // only "0" turns it off
    EXPECT_EQ(set("panel-1", "map.feedback", "note 1 60"), "map.feedback is \"cc 1 7|0\".");
    EXPECT_EQ(set("panel-1", "map.feedback", "note 1 61|0"), "No mapping on note 1 61.");
    EXPECT_EQ(set("panel-1", "map.mode", "note 1 60"), "map.mode is \"note 1 60|toggle\".");
    // "bad" can't be read as a control, so the reply explains the form. "pb 1" further down is a
    // proper control without a mapping and gets a different reply.
    EXPECT_EQ(set("panel-1", "map.mode", "bad|toggle"), "map.mode is \"note 1 60|toggle\".");
    EXPECT_EQ(set("panel-1", "map.mode", "note 1 60|flip"), "Mode is absolute, toggle, momentary or relative.");
    EXPECT_EQ(set("panel-1", "map.mode", "pb 1|toggle"), "No mapping on pb 1.");
    EXPECT_EQ(set("panel-1", "map.mode", "note 1 60|toggle"), "ok");
    // The six are three map.add, the map.remove that found nothing, map.feedback and map.mode.
    // Refused settings and learning add none.
    EXPECT_EQ(host.changes.load(), before + 6);

    const auto saved = host.saved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].kind, "panel");
    const auto& settings = saved[0].settings;
    ASSERT_GE(settings.size(), 2u);
    // Mappings come after the device's own settings. The first add on cc 1 7 is gone, replaced by
    // the second, and the note's mapping has lost its nofb and carries its new mode.
    EXPECT_EQ(settings[settings.size() - 2], (std::pair<std::string, std::string>{"map.add", "cc 1 7|pad:2|toggle"}));
    EXPECT_EQ(settings.back(), (std::pair<std::string, std::string>{"map.add", "note 1 60|pad:2|toggle"}));

    // Given a role instead of a control, the removal takes each mapping on that role, here both of
    // them.
    EXPECT_EQ(set("panel-1", "map.remove", "pad:2"), "ok");
    EXPECT_EQ(parsed(host.describe("panel-1"))["control"]["mappings"].size(), 0);
}

TEST_F(HostTest, TheMappingsTableShowsSharedControlsAndConflicts) {
    EXPECT_EQ(host.mappings(), "[]");
    add("panel");
    add("panel");
    set("panel-1", "map.add", "cc 1 7|pad:1");
    set("panel-1", "map.add", "cc 1 8|pad:1|toggle|nofb");
    set("panel-2", "map.add", "cc 1 7|pad:2");
    set("panel-2", "map.add", "cc 1 9|pad:3");
    const juce::var rows = parsed(host.mappings());
    ASSERT_EQ(rows.size(), 4);
    // The whole row is compared as text, which also fixes the names and order of its fields. cc 1
    // 7 is shared because panel-2 maps it too, and pad:1 is in conflict because cc 1 8 drives it
    // as well.
    EXPECT_EQ(juce::JSON::toString(rows[0], true).toStdString(),
              R"({"device": "panel-1", "deviceName": "Panel", "kind": "panel", "control": "cc 1 7", "role": "pad:1", )"
              R"("now": "pad:1", "mode": "absolute", "feedback": true, "conflict": true, "shared": true})");
    EXPECT_FALSE(static_cast<bool>(rows[1]["feedback"]));
    EXPECT_FALSE(static_cast<bool>(rows[1]["shared"]));
    EXPECT_TRUE(static_cast<bool>(rows[2]["shared"]));
    // Sharing a control with another device is not a conflict in itself: pad:2 on panel-2 has just
    // this one control.
    EXPECT_FALSE(static_cast<bool>(rows[2]["conflict"]));
    EXPECT_FALSE(static_cast<bool>(rows[3]["shared"]));

    EXPECT_EQ(host.mappable("nobody"), "[]");
    set("panel-1", "pad:2.label", "Go \"now\"");
    // A fresh panel offers eight roles. The label holds quotation marks, so it comes back intact
    // only if the host escapes it in its JSON.
    const juce::var roles = parsed(host.mappable("panel-1"));
    ASSERT_EQ(roles.size(), 8);
    EXPECT_EQ(juce::JSON::toString(roles[1], true), "[\"pad:2\", \"Go \\\"now\\\"\"]");
}

TEST_F(HostTest, TheEventLogKeepsTheNewest) {
    for (int i = 1; i <= 201; ++i) host.event("panel-1", "talk", std::to_string(i));
    const juce::var all = events();
    EXPECT_EQ(static_cast<int>(all["seq"]), 201);
    // Of 201 events the first fifty have been dropped, leaving 51 to 201. The numbering goes on
    // regardless, so a reader can tell that it missed some.
    ASSERT_EQ(all["events"].size(), 151);
    EXPECT_EQ(static_cast<int>(all["events"][0]["seq"]), 51);
    EXPECT_EQ(all["events"][150]["arg"].toString(), "201");
    // The argument is the last number already seen: after 199 come 200 and 201, and after 201
    // nothing.
    EXPECT_EQ(events(199)["events"].size(), 2);
    EXPECT_EQ(events(201)["events"].size(), 0);
}

TEST_F(HostTest, APassHandsMidiToDevicePortsAndSendsWhatTheyQueue) {
    Probe* p = probe("p");
    probe("p2");
    // Five of these endpoints lead to p: its own, both targets, s1 and s4. Surface 4 is delivered
    // although surfaces() lists just 1 and 3. The numbers 0, 5 and 12, the unknown suffix, the
    // unknown devices and the plain port are dropped without an error.
    for (const char* endpoint : {"dev:p", "dev:p/target", "dev:p/target2", "dev:p/s1", "dev:p/s4", "dev:p/s0",
                                 "dev:p/s5", "dev:p/s12", "dev:p/other", "dev:px", "dev:gone", "port:1"})
        midi(endpoint, "90 3C 40");
    // An empty message and one of 4097 bytes are both dropped before they reach the device.
    host.midiIn("dev:p", nullptr, 0);
    const std::vector<uint8_t> huge(4097, 0xF0);
    host.midiIn("dev:p", huge.data(), huge.size());
    // -7 names a target the device doesn't have. The message isn't lost but goes to the first
    // target, as the expected "C0 02" shows.
    p->toSend = {{0, {0x90, 1, 2}}, {-1, {0xB0, 1, 2}}, {-2, {0xC0, 1}}, {-7, {0xC0, 2}}, {3, {0xF8}}};
    host.pass();
    EXPECT_EQ(p->heard,
              (std::vector<std::string>{"0:90 3C 40", "-1:90 3C 40", "-2:90 3C 40", "1:90 3C 40", "4:90 3C 40"}));
    EXPECT_EQ(out, (std::vector<std::string>{"dev:p 90 01 02", "dev:p/target B0 01 02", "dev:p/target2 C0 01",
                                             "dev:p/target C0 02", "dev:p/s3 F8"}));
    EXPECT_TRUE(p->outbox.empty());
    host.pass(); // the queue was taken whole
    EXPECT_EQ(p->heard.size(), 5u);
}

TEST_F(HostTest, ASurfaceGetsItsWholePictureAgainWhenItsOutputComesToLeadSomewhere) {
    std::set<std::string> reach;
    // The function reads reach by reference, so assigning to the set later on changes the host's
    // answer without setting the function again.
    host.reachable = [&] { return reach; };
    ASSERT_EQ(add("ylume", "mix"), "mix");
    ASSERT_EQ(set("mix", "surface:1.model", "behringer-xtouch"), "ok");
    const auto sentTo = [&](const std::string& endpoint) {
        std::vector<std::string> to;
        // The blank after the endpoint keeps "dev:mix" from also matching the lines of
        // "dev:mix/s1".
        for (const auto& line : out)
            if (line.rfind(endpoint + " ", 0) == 0) to.push_back(line);
        return to;
    };
    // The host runs on real time here, so the gap between passes has to be slept. Clearing out
    // afterwards leaves just what the one pass sends.
    const auto passAfter = [&](uint64_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        out.clear();
        host.pass();
    };
    passAfter(0);
    const std::vector<std::string> picture = sentTo("dev:mix/s1");
    // Later passes are compared with this picture, so it has to be a full one. A handful of
    // messages could be ordinary changes.
    ASSERT_GT(picture.size(), 20u);
    passAfter(30);
    EXPECT_TRUE(sentTo("dev:mix/s1").empty()) << "only changes after the picture";

    // A route from the surface to a live port: the picture again, to that surface only.
    reach = {"dev:mix/s1"};
    // The wait goes past kReachMs, so this pass asks anew what can be reached and notices that the
    // surface's endpoint has joined the set.
    passAfter(DeviceHost::kReachMs + 30);
    EXPECT_EQ(sentTo("dev:mix/s1"), picture);
    EXPECT_TRUE(sentTo("dev:mix").empty());
    passAfter(DeviceHost::kReachMs + 30);
    EXPECT_TRUE(sentTo("dev:mix/s1").empty()) << "once per opening";
}

TEST_F(HostTest, ADawControllerShakesHandsOnBothTargetsAndComesBackFromItsSettings) {
    EXPECT_EQ(add("daw"), "daw-1");
    const auto names = [&] {
        std::vector<std::string> seen;
        for (const auto& e : host.endpoints()) seen.push_back(e.name + "|" + e.label);
        return seen;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"dev:daw-1|DAW controller",
                                                 "dev:daw-1/target|DAW controller \xC2\xB7 MIDI target"}));
    // Sixteen strips need a second unit, and the endpoint list grows by target2 at once, without a
    // pass in between.
    EXPECT_EQ(set("daw-1", "strips", "16"), "ok");
    EXPECT_EQ(names().back(), "dev:daw-1/target2|DAW controller \xC2\xB7 MIDI target 2");

    // A DAW with a main unit and an extender, each on its own port.
    test::DawStandIn main(false, 0x14), extender(false, 0x15);
    const auto play = [&](const std::string& endpoint, const std::vector<uint8_t>& m) {
        host.midiIn(endpoint, m.data(), m.size());
    };
    play("dev:daw-1/target", main.hello());
    play("dev:daw-1/target2", extender.hello());
    // Replies are queued while the output is being walked and reach the device in the next pass,
    // so the handshake needs several rounds; three are enough.
    for (int round = 0; round < 3; ++round) {
        host.pass();
        // Taking the list and leaving an empty one behind means no message is answered twice, and
        // out is empty again when the rounds are over.
        for (const std::string& line : std::exchange(out, {})) {
            const size_t blank = line.find(' ');
            const std::string endpoint = line.substr(0, blank);
            test::DawStandIn& peer = endpoint == "dev:daw-1/target" ? main : extender;
            // Output on another endpoint would have been given to the extender by the line above,
            // so it ends the test here.
            ASSERT_TRUE(endpoint == "dev:daw-1/target" || endpoint == "dev:daw-1/target2") << line;
            for (const auto& reply : peer.hear(bytes(line.substr(blank + 1)))) play(endpoint, reply);
        }
    }
    EXPECT_TRUE(main.connected);
    EXPECT_TRUE(extender.connected);
    EXPECT_EQ(extender.serial, "QZORVN1");
    EXPECT_TRUE(static_cast<bool>(parsed(host.describe("daw-1"))["online"]));

    // A mapped control on the device's own endpoint presses play on the main unit.
    EXPECT_EQ(set("daw-1", "map.add", "note 1 36|transport.play|momentary|nofb"), "ok");
    // 0x24 is 36, the note just mapped. The press leaves on the first target alone, though both
    // units are connected.
    midi("dev:daw-1", "90 24 40");
    host.pass();
    EXPECT_EQ(out, std::vector<std::string>{"dev:daw-1/target 90 5E 7F"});

    EXPECT_EQ(set("daw-1", "protocol", "hui"), "ok");
    EXPECT_EQ(set("daw-1", "marker:3.name", "Bridge"), "ok");
    EXPECT_EQ(set("daw-1", "daw", "Pro Tools"), "ok");
    const auto saved = host.saved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].settings.size(), 12u); // its own 11, then the mapping
    // A second host stands for the next start of the program: it gets the same kind, id and name,
    // then each saved pair through the ordinary set, in the saved order.
    DeviceHost again;
    std::string error;
    ASSERT_EQ(again.add(saved[0].kind, saved[0].id, saved[0].name, error), "daw-1");
    for (const auto& [key, value] : saved[0].settings) EXPECT_TRUE(again.set("daw-1", key, value, error)) << key;
    const juce::var back = parsed(again.describe("daw-1"));
    EXPECT_EQ(back["protocol"].toString(), "hui");
    EXPECT_EQ(static_cast<int>(back["strips"]), 16);
    EXPECT_EQ(back["daw"].toString(), "Pro Tools");
    // Marker roles count from 1 and the array from 0, so marker:3 is entry 2.
    EXPECT_EQ(back["markers"][2]["name"].toString(), "Bridge");
    EXPECT_EQ(back["control"]["mappings"][0]["role"].toString(), "transport.play");
    // The settings carry no connection state: a restored device is offline until a DAW greets it
    // again.
    EXPECT_FALSE(static_cast<bool>(back["online"]));
}

TEST_F(HostTest, TheWaitingQueueHasALimit) {
    Probe* p = probe("p");
    // No pass runs while these are queued, so they all wait at once. 20,001 are kept and the last
    // is dropped; the host neither blocks nor discards older ones.
    for (int i = 0; i < 20002; ++i) midi("dev:p", "F8");
    host.pass();
    EXPECT_EQ(p->heard.size(), 20001u);
}

TEST_F(HostTest, ActionsSetOtherDevicesOrBecomeEvents) {
    Probe* p = probe("p");
    Probe* q = probe("q");
    std::vector<std::string> told;
    host.listener = [&](const std::string& d, const std::string& verb, const std::string& arg) {
        told.push_back(d + " " + verb + " " + arg);
    };
    // One action for each outcome: without a device it becomes an event, at p itself it is
    // refused, at q it succeeds once and fails once, and the last names a device that doesn't
    // exist.
    p->toAsk = {{"", "talk", "FOH 1"}, {"p", "x", "1"}, {"q", "x", "2"}, {"q", "y", "3"}, {"nobody", "x", "4"}};
    const uint64_t before = host.changes.load();
    host.pass();
    EXPECT_EQ(q->heard, std::vector<std::string>{"set 2"});
    // Just the one setting that q accepted counts as a change to be saved.
    EXPECT_EQ(host.changes.load(), before + 1);
    // The listener hears the event but none of the errors; those go to the log alone.
    EXPECT_EQ(told, std::vector<std::string>{"p talk FOH 1"});
    const juce::var log = events()["events"];
    // The talk event and three errors. The setting that worked leaves no entry.
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0]["verb"].toString(), "talk");
    EXPECT_EQ(log[0]["arg"].toString(), "FOH 1");
    EXPECT_EQ(log[1]["verb"].toString(), "error");
    EXPECT_EQ(log[1]["arg"].toString(), "p x: a pad can't drive its own panel");
    EXPECT_EQ(log[2]["arg"].toString(), "q y: Unknown role.");
    EXPECT_EQ(log[3]["arg"].toString(), "nobody x: No device \"nobody\".");
    // The entry names the device that asked, not the one it was aimed at, so a wrong pad can be
    // found.
    EXPECT_EQ(log[3]["device"].toString(), "p");
}

TEST_F(HostTest, APanelPressesAnotherPanelsPad) {
    add("panel");
    add("panel");
    set("panel-1", "pad:1.send", "orvane panel-2 pad:3");
    set("panel-2", "pad:3.send", "note 1 64");
    set("panel-1", "pad:2.send", "orvane panel-1 pad:1");
    // Taken after the three sends are stored, so that a press can be compared with a count that
    // already includes them.
    const uint64_t settings = host.changes.load();
    set("panel-1", "pad:1", "1");
    EXPECT_EQ(host.changes.load(), settings); // a press is not saved
    set("panel-1", "pad:1", "0");
    set("panel-1", "pad:2", "1");
    host.pass();
    EXPECT_TRUE(out.empty()); // the other panel sends at its turn of the next pass
    host.pass();
    // Note 64 is 0x40. The press and the release of panel-1's pad both travel across, as a note on
    // and a note off.
    EXPECT_EQ(out, (std::vector<std::string>{"dev:panel-2/target 90 40 7F", "dev:panel-2/target 80 40 00"}));
    // The release doesn't count as a second press. pads[2] is pad 3, as the array counts from 0.
    EXPECT_EQ(static_cast<int>(parsed(host.describe("panel-2"))["pads"][2]["count"]), 1);
    const juce::var log = events()["events"];
    ASSERT_EQ(log.size(), 1);
    // Pad 2 aimed at pad 1 of its own panel. The refusal stops a chain of pads from running in a
    // circle inside one panel, and it also kept panel-2 from being pressed twice.
    EXPECT_EQ(log[0]["arg"].toString(), "panel-1 pad:1: a pad can't drive its own panel");
}

TEST_F(HostTest, ANameInASendIsLookedUpBeforeThePadFires) {
    Udp catcher;
    // Port 0 lets the system choose a free port, which the send is then aimed at, so tests running
    // side by side don't collide.
    ASSERT_TRUE(catcher.open(0, false, false));
    add("panel");
    // "localhost" comes from the hosts file: no query leaves the machine.
    EXPECT_EQ(set("panel-1", "pad:1.send", "osc localhost:" + std::to_string(catcher.port) + " /go"), "ok");
    EXPECT_EQ(set("panel-1", "pad:1", "1"), "ok");
    // An empty error after the press shows that the address was known by then. Setting the send
    // had already looked the name up.
    EXPECT_EQ(parsed(host.describe("panel-1"))["error"].toString(), "");
    uint8_t buffer[64];
    uint32_t ip = 0;
    uint16_t port = 0;
    int got = -1;
    // The datagram may take a moment even on this machine, so the socket is asked for up to about
    // a second.
    for (int i = 0; i < 200 && got < 0; ++i) {
        got = catcher.receive(buffer, sizeof buffer, ip, port);
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(got, 0);
}

// A look-up that hangs until the test lets it answer 127.0.0.1. Shared, as
// the host's look-up may outlive the test.
struct HangingResolver {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    AddressBook::Resolver resolver() const {
        // The lambda holds its own share of the gate, so a look-up still waiting after the test
        // has returned finds the mutex and the condition alive.
        return [gate = gate](const std::string&) {
            std::unique_lock hold(gate->mutex);
            // The flag is checked before waiting as well as after each wake-up, so look-ups that
            // begin once the gate is open return at once.
            gate->opened.wait(hold, [&] { return gate->open; });
            return 0x7F000001u;
        };
    }
    void open() {
        // Set under the mutex, the flag can't change between a waiter's check and its sleep, where
        // the notification would be missed.
        std::lock_guard hold(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    }
};

TEST(HostLookUps, APadAimedAtAHangingNameSaysSoAtOnceAndSendsOnceItIsFound) {
    HangingResolver hanging;
    DeviceHost host(hanging.resolver());
    Udp catcher;
    ASSERT_TRUE(catcher.open(0, false, false));
    std::string error;
    const std::string id = host.add("panel", "", "", error);
    // The setting waits a while for the look-up, then takes the send anyway.
    ASSERT_TRUE(host.set(id, "pad:1.send", "osc stuck.example:" + std::to_string(catcher.port) + " /go", error));
    // A press while the look-up hangs fails at once instead of waiting for it.
    ASSERT_TRUE(host.set(id, "pad:1", "1", error));
    EXPECT_EQ(parsed(host.describe(id))["error"].toString(), "Can't find stuck.example.");
    // From here the look-up can finish, but on its own thread and in its own time.
    hanging.open();
    uint8_t buffer[64];
    uint32_t ip = 0;
    uint16_t port = 0;
    int got = -1;
    for (int i = 0; i < 400 && got < 0; ++i) {
        // The press is repeated in each round, since one made before the address has come in fails
        // like the first and sends nothing.
        host.set(id, "pad:1", "1", error);
        got = catcher.receive(buffer, sizeof buffer, ip, port);
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(got, 0);
    // A press that succeeds clears the error left by the earlier ones.
    EXPECT_EQ(parsed(host.describe(id))["error"].toString(), "");
}

TEST(HostLookUps, ADeckNamedAtAHangingHostRefusesItAndSendsThereOnceItIsFound) {
    HangingResolver hanging;
    DeviceHost host(hanging.resolver());
    Udp catcher;
    ASSERT_TRUE(catcher.open(0, false, false));
    std::string error;
    const std::string id = host.add("deck", "", "", error);
    {
        // Replies are not wanted here, and 6454 may be taken on this machine.
        const auto device = host.find(id);
        // The fields belong to the device and are changed under its mutex. The block ends the lock
        // before the host is called again.
        std::lock_guard hold(device->mutex);
        static_cast<Deck&>(*device).artnetListenPort = 0;
        static_cast<Deck&>(*device).pollAddr = 0x7F000001;
    }
    // The setting is refused while the name is unknown, yet the name is kept, as describe shows.
    // That is what lets the deck send there later without being told again.
    EXPECT_FALSE(host.set(id, "artnet.host", "stuck.example", error));
    EXPECT_EQ(error, "Not an address.");
    EXPECT_EQ(parsed(host.describe(id))["artnet"]["host"].toString(), "stuck.example");
    ASSERT_TRUE(host.set(id, "artnet.port", std::to_string(catcher.port), error));
    ASSERT_TRUE(host.set(id, "artnet.on", "1", error));
    hanging.open();
    // The look-up result is taken up by the running host, so from here the deck sends without
    // further calls from the test.
    host.start();
    uint8_t buffer[600];
    uint32_t ip = 0;
    uint16_t port = 0;
    int got = -1;
    // Datagrams of another length are passed over until one of 530 bytes arrives, and the test
    // sleeps only when nothing is waiting.
    for (int i = 0; i < 400 && got != 530; ++i) {
        got = catcher.receive(buffer, sizeof buffer, ip, port);
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, 530);
    host.stop();
}

TEST_F(HostTest, StoppingStopsEveryDeviceOnceTheThreadEnds) {
    Probe* p = probe("p");
    host.stop(); // never started: nothing happens
    EXPECT_EQ(p->stops, 0);
    std::mutex lock;
    std::condition_variable arrived;
    // From start on this runs on the host's thread, so out is guarded by a lock shared with the
    // waiting test.
    host.output = [&](const std::string& endpoint, const uint8_t* b, size_t length) {
        std::lock_guard hold(lock);
        out.push_back(endpoint + " " + hex(b, length));
        arrived.notify_all();
    };
    host.start();
    // A second start changes nothing: the single stop below ends the host, and the device is
    // stopped once.
    host.start();
    {
        // tick empties toSend on the host's thread, so the test holds the device's mutex while it
        // fills the list.
        std::lock_guard device(p->mutex);
        p->toSend = {{0, {0xFA}}};
    }
    std::unique_lock hold(lock);
    // The check of out covers a message that came before the wait began. Ten seconds is a limit
    // for a failing run, not a delay.
    EXPECT_TRUE(arrived.wait_for(hold, std::chrono::seconds(10), [&] { return !out.empty(); }));
    // The output function takes this lock. Were it still held, the host's thread could wait on it
    // for ever and stop would never return.
    hold.unlock();
    host.stop();
    EXPECT_EQ(p->stops, 1);
    // This share keeps the probe alive past its removal, so p->stops can still be read. Removing a
    // device stops it once more, which makes two.
    const auto kept = host.find("p");
    EXPECT_TRUE(host.remove("p"));
    EXPECT_EQ(p->stops, 2);
}

} // namespace
} // namespace orvane
