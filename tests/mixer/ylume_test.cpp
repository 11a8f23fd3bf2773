// The mixer surface as a virtual mixer: its model, roles and values, its
// settings and saved settings, desk-wide values, changes and follow, actions,
// MIDI input and state view.
#include "midi/JsonReader.h"
#include "midi/Osc.h"
#include "mixer/YLume.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <juce_core/juce_core.h>

namespace orvane {
namespace {

using Key = YLume::Key;
using Source = YLume::Source;
using test::bytes;

// Milliseconds read by the mixer's clock. Tests only move it forward and it is not reset between
// them, so holds are written as steppedNow + 3000 and never as a fixed time. A test that set it
// back could leave a hold open in one that runs later.
uint64_t steppedNow = 100000;
uint64_t stepped() { return steppedNow; }

// GoogleTest builds a new fixture for each test, so tests share no mixer; only the stepped clock
// outlives them. Tests drive the mixer through text settings, actions, MIDI bytes or direct
// change() calls, then read back the JSON state or the public fields.
struct YLumeTest : ::testing::Test {
    YLume mixer;
    YLumeTest() {
        mixer.id = "ylume-1";
        mixer.name = "Y-Lume";
        mixer.clock = stepped;
    }
    // A failed ASSERT here leaves only this helper, not the test that called it, so the test runs
    // on with the old value and later checks may fail as a consequence. Look at the first failure,
    // which names the key, the value and the mixer's message.
    void set(const std::string& key, const std::string& value) {
        std::string error;
        ASSERT_TRUE(mixer.set(key, value, error)) << key << " = " << value << ": " << error;
    }
    std::string refused(const std::string& key, const std::string& value) {
        std::string error;
        EXPECT_FALSE(mixer.set(key, value, error)) << key << " = " << value;
        return error;
    }
    // Parses what describe() writes, so the tests see the same text a reader of the state would.
    // The UTF-8 conversion matters for strip names with letters beyond ASCII, which a plain char
    // pointer conversion would not decode.
    juce::var state() {
        const juce::var parsed = juce::JSON::parse(juce::String::fromUTF8(mixer.describe().c_str()));
        EXPECT_TRUE(parsed.isObject());
        return parsed;
    }
    // Reads through parseRole and current, so the result is the controller's view of the value,
    // not the stored one: "mute" comes back as the reverse of "on", and a stepped value such as an
    // EQ type comes back as 0 to 1.
    float value(const std::string& role) {
        Key key;
        EXPECT_TRUE(mixer.parseRole(role, key)) << role;
        return mixer.current(key);
    }
    // Returns the stored strip itself, bypassing the scaling of current(). Strip numbers start at
    // 1 and the vectors at 0, hence the minus 1. The name must be that of an existing strip, and
    // the reference must not be kept across a size or profile change, which can move the strips.
    const YLume::Strip& strip(const std::string& name) {
        Key key;
        EXPECT_TRUE(mixer.parseStrip(name, key)) << name;
        return mixer.strips[key.kind][static_cast<size_t>(key.index - 1)];
    }
    // Feeds one raw message, written as hex, into a port. In these tests port 0 is the mixer's own
    // endpoint, ports such as 1 and 3 belong to surfaces, and kTargetPort carries what the desk
    // sends.
    void midi(int port, const std::string& fixture) {
        const std::vector<uint8_t> message = bytes(fixture);
        mixer.midiIn(port, message.data(), message.size());
    }
    // The result tells whether the name was understood, not whether anything moved: a release, or
    // a step at the end of the range, still returns true. The default source is a controller, so
    // an action that changes something normally leaves a touch to check.
    bool action(const std::string& name, float v, Source source = Source::Controller) {
        return mixer.applyAction(name, v, source);
    }
};

// JUCE keeps properties in the order they were added, so comparing this list pins the order of the
// JSON keys as well as their presence. The argument must hold an object, since getDynamicObject
// gives null for other values.
std::vector<std::string> names(const juce::var& object) {
    std::vector<std::string> out;
    for (const auto& p : object.getDynamicObject()->getProperties()) out.push_back(p.name.toString().toStdString());
    return out;
}

TEST_F(YLumeTest, ANewDeviceDescribesItselfAsAVirtualMixer) {
    const juce::var s = state();
    EXPECT_EQ(names(s),
              (std::vector<std::string>{"id", "kind", "name", "target", "law", "sizes", "sends", "control", "selected",
                                        "strips", "sof", "touch", "detail", "scenes", "globals", "routing"}));
    // The whole object is compared as one line of text, so an added, dropped, renamed or reordered
    // property fails here. lastInAgoMs is -1 while nothing has arrived, which keeps it apart from
    // 0, a message that came just now.
    EXPECT_EQ(juce::JSON::toString(s["target"], true).toStdString(),
              R"({"profile": "none", "host": "", "port": 0, "midich": 1, "status": "off", "detail": "", "model": "", )"
              R"("synced": 0, "total": 0, "pagesLoading": false, "sent": 0, "received": 0, "lastInAgoMs": -1, )"
              R"("missing": []})");
    EXPECT_EQ(s["kind"].toString(), "ylume");
    EXPECT_EQ(s["law"].toString(), "none");
    // This order is also the numbering of kinds used in Key, in sizes and in layer: ch is 0, aux
    // 1, fx 2, bus 3, mtx 4, dca 5, main 6 and mono 7. Tests below use those numbers directly, so
    // reordering the kinds breaks them.
    EXPECT_EQ(juce::JSON::toString(s["sizes"], true).toStdString(),
              R"({"ch": 16, "aux": 0, "fx": 0, "bus": 4, "mtx": 0, "dca": 4, "main": 1, "mono": 0})");
    // The number of sends follows the number of buses, here four, and so the send array of each
    // channel below has four entries.
    EXPECT_EQ(static_cast<int>(s["sends"]), 4);
    EXPECT_EQ(names(s["control"]), (std::vector<std::string>{"mackie", "layer", "knobs", "bank", "follow", "shift",
                                                             "learn", "last", "in", "out", "mappings", "surfaces"}));
    EXPECT_TRUE(static_cast<bool>(s["control"]["mackie"]));
    EXPECT_TRUE(static_cast<bool>(s["control"]["follow"]));
    EXPECT_FALSE(static_cast<bool>(s["control"]["shift"]));
    EXPECT_EQ(s["control"]["layer"].toString(), "ch");
    EXPECT_EQ(s["control"]["knobs"].toString(), "pan");
    EXPECT_EQ(s["control"]["surfaces"].size(), 0);
    EXPECT_EQ(s["selected"].toString(), "ch:1");
    EXPECT_EQ(static_cast<int>(s["sof"]), 0);
    EXPECT_EQ(juce::JSON::toString(s["touch"], true).toStdString(),
              R"({"seq": 0, "what": "", "strip": "", "from": ""})");
    EXPECT_EQ(s["scenes"].size(), 0);
    EXPECT_EQ(s["routing"].size(), 0);
    EXPECT_EQ(names(s["globals"]), (std::vector<std::string>{"talk.a", "talk.b", "mon.level", "mon.dim", "mon.mono",
                                                             "solo.any", "tape.state", "usb", "sel.desk", "scene.cur",
                                                             "mg.1", "mg.2", "mg.3", "mg.4", "mg.5", "mg.6"}));
    EXPECT_DOUBLE_EQ(static_cast<double>(s["globals"]["mon.level"]), 0.75);
    EXPECT_DOUBLE_EQ(static_cast<double>(s["globals"]["talk.a"]), 0);

    const juce::var strips = s["strips"];
    EXPECT_EQ(names(strips), (std::vector<std::string>{"ch", "aux", "fx", "bus", "mtx", "dca", "main", "mono"}));
    EXPECT_EQ(strips["ch"].size(), 16);
    EXPECT_EQ(strips["bus"].size(), 4);
    EXPECT_EQ(strips["dca"].size(), 4);
    EXPECT_EQ(strips["main"].size(), 1);
    EXPECT_EQ(strips["mono"].size(), 0);
    // There is no "db" property because the law is "none"; it appears once a profile with a fader
    // law is chosen. "on" starts true while the fader starts at 0, so a new strip is silent but
    // not muted.
    EXPECT_EQ(juce::JSON::toString(strips["ch"][0], true).toStdString(),
              R"({"n": 1, "name": "", "fader": 0, "on": true, "pan": 0.5, "meter": -90, "color": 0, "solo": false, )"
              R"("dcas": 0, "mgs": 0, "send": [0, 0, 0, 0]})");
    EXPECT_FALSE(strips["bus"][0].hasProperty("send"));

    const juce::var d = s["detail"];
    EXPECT_EQ(names(d),
              (std::vector<std::string>{"strip",   "bands",  "eqOn",  "eq",     "hpOn",  "hpf",      "hpHz",  "gateOn",
                                        "gateThr", "gateDb", "dynOn", "dynThr", "dynDb", "dynRatio", "ratio", "dynAtt",
                                        "attMs",   "dynRel", "relMs", "dynMg",  "mgDb",  "x"}));
    EXPECT_EQ(static_cast<int>(d["bands"]), 4);
    EXPECT_NEAR(static_cast<double>(d["hpHz"]), 49.13, 0.01);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["gateDb"]), -80);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["dynDb"]), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["ratio"]), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["attMs"]), 9.6);
    EXPECT_NEAR(static_cast<double>(d["relMs"]), 141.4, 0.05);
    ASSERT_EQ(d["eq"].size(), 4);
    // The columns are the band's type, then frequency, gain and Q as positions from 0 to 1, then
    // the same three in Hz, dB and Q. Frequency is spaced logarithmically from 20 to 20000 Hz, so
    // position 0.5 is the square root of 20 * 20000, about 632.5 Hz.
    const double band[7] = {2, 0.5, 0.5, 0.5, 632.5, 0, 1.73};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(static_cast<double>(d["eq"][3][i]), band[i], 0.05) << i;
}

TEST_F(YLumeTest, TheFaderLawBothWaysAtItsEdges) {
    // Position, the level a strip shows under the X32 and the Y-Lume laws,
    // and the level a dB console driver is given.
    const struct {
        // The x32 column consists of straight pieces: 480f - 90 up to 0.0625, 160f - 70 up to
        // 0.25, 80f - 50 up to 0.5 and 40f - 30 above. For 0.1 that is 16 - 70 = -54. The ylume
        // column differs only at the bottom, where its points lie on 320f - 90, giving -58 at 0.1,
        // and it meets the other at 0.25.
        float fader;
        double x32, ylume;
        // At position 0 the driver gets -1000 where the display shows -90, so a closed fader is
        // sent as far below any audible level. Above 0 it follows the x32 column.
        float driver;
    } kPositions[] = {
        {0, -90, -90, -1000},   {0.03125f, -75, -80, -75}, {0.0625f, -60, -70, -60}, {0.1f, -54, -58, -54},
        {0.25f, -30, -30, -30}, {0.375f, -20, -20, -20},   {0.5f, -10, -10, -10},    {0.625f, -5, -5, -5},
        {0.75f, 0, 0, 0},       {0.875f, 5, 5, 5},         {1, 10, 10, 10},
    };
    // The profile comes first because it selects the law, and without a law the strip has no "db"
    // to read. The same fader positions then run through both laws.
    for (const char* profile : {"x32", "ylume"}) {
        set("target.profile", profile);
        for (const auto& p : kPositions) {
            set("ch:1.fader", std::to_string(p.fader));
            const double shown = static_cast<double>(state()["strips"]["ch"][0]["db"]);
            EXPECT_NEAR(shown, std::string(profile) == "x32" ? p.x32 : p.ylume, 1e-4) << profile << " " << p.fader;
        }
    }
    // Positions above 1 are held at the top of the law. Without that, the last straight piece
    // would give 40 * 1.5 - 30 = 30 dB.
    EXPECT_DOUBLE_EQ(YLume::ylumeDb(1.5), 10);
    for (const auto& p : kPositions) {
        EXPECT_NEAR(YLume::faderDb(p.fader), p.driver, 1e-4) << p.fader;
        // Converting to dB and back must return the same position, or a fader echoed by a dB
        // console would creep with each round trip. This includes 0, which travels as -1000.
        EXPECT_NEAR(YLume::faderPosition(YLume::faderDb(p.fader)), p.fader, 1e-6) << p.fader;
    }
    // What a dB console reports, back to a position.
    const struct {
        // Levels at or below -90 all close the fader and levels above 10 are held at 1. The values
        // just past a limit or joint check the pieces: -89.99 gives 0.01 / 480 = 0.0000208, and
        // -9.99 gives 20.01 / 40 = 0.50025.
        float db, fader;
    } kLevels[] = {{-1000, 0},     {-95, 0},     {-90, 0},    {-89.99f, 0.0000208f},
                   {-60, 0.0625f}, {-30, 0.25f}, {-10, 0.5f}, {-9.99f, 0.50025f},
                   {0, 0.75f},     {10, 1},      {15, 1}};
    for (const auto& l : kLevels) EXPECT_NEAR(YLume::faderPosition(l.db), l.fader, 1e-6) << l.db;
}

TEST_F(YLumeTest, TheDetailViewAndTheRackShowTheSelectedStripInUnits) {
    set("target.profile", "x32");
    set("target.host", "127.0.0.1"); // the address map, and with it the detail parameters
    set("select", "bus:2");
    // Band 6 is pushed to the ends of its ranges and band 1 gets the lowest gain, so the unit
    // conversions are checked at their limits. The type and the ratio are given as step numbers,
    // the other values as positions from 0 to 1.
    for (const auto& [role, value] : std::vector<std::pair<std::string, std::string>>{{"bus:2.eq:6.type", "5"},
                                                                                      {"bus:2.eq:6.f", "1"},
                                                                                      {"bus:2.eq:6.g", "1"},
                                                                                      {"bus:2.eq:6.q", "0"},
                                                                                      {"bus:2.eq:1.g", "0"},
                                                                                      {"bus:2.dyn.thr", "0.5"},
                                                                                      {"bus:2.dyn.ratio", "11"},
                                                                                      {"bus:2.dyn.attack", "1"},
                                                                                      {"bus:2.dyn.release", "1"},
                                                                                      {"bus:2.dyn.gain", "1"}})
        set(role, value);
    // Detail parameters show once the console has reported them.
    const auto reported = [&](const std::string& id, float value) {
        // Writes the parameter's storage directly instead of sending a console message. Both
        // fields are needed: a leaf whose known flag is false stays out of the state whatever its
        // value. at() throws if the id is not in the map, so a renamed parameter stops the test at
        // once.
        YLume::Leaf& leaf = mixer.leaves.at(static_cast<size_t>(mixer.leafIndex.at(id)));
        leaf.value = value;
        leaf.known = true;
    };
    reported("bus:2.dyn/mix", 0.5f);
    reported("rack:3.source/r", 17);

    juce::var d = state()["detail"];
    EXPECT_EQ(names(d),
              (std::vector<std::string>{"strip", "bands", "eqOn", "eq", "dynOn", "dynThr", "dynDb", "dynRatio", "ratio",
                                        "dynAtt", "attMs", "dynRel", "relMs", "dynMg", "mgDb", "x"}));
    EXPECT_EQ(d["strip"].toString(), "bus:2");
    ASSERT_EQ(d["eq"].size(), 6);
    const double top[7] = {5, 1, 1, 0, 20000, 15, 10};
    const double bottom[7] = {2, 0.5, 0, 0.5, 632.46, -15, 1.732};
    for (int i = 0; i < 7; ++i) {
        // The tolerance grows with the expected value because the results are single precision:
        // 0.2 for 20000 Hz, but only 0.000001 where 0 is expected.
        EXPECT_NEAR(static_cast<double>(d["eq"][5][i]), top[i], top[i] * 1e-5 + 1e-6) << i;
        EXPECT_NEAR(static_cast<double>(d["eq"][0][i]), bottom[i], 0.01) << i;
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(d["dynDb"]), -30);
    EXPECT_EQ(static_cast<int>(d["dynRatio"]), 11);
    // The ratio is kept as a step number and shown through a table, so it does not grow evenly:
    // step 5, the starting value, reads 3, and step 11, the last, reads 100.
    EXPECT_NEAR(static_cast<double>(d["ratio"]), 100, 1e-4);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["attMs"]), 120);
    EXPECT_NEAR(static_cast<double>(d["relMs"]), 4000, 1e-3);
    EXPECT_DOUBLE_EQ(static_cast<double>(d["mgDb"]), 24);
    // Each entry pairs the raw value with its text. Only the one parameter marked as known
    // appears, although the bus has more in its map.
    EXPECT_EQ(juce::JSON::toString(d["x"], true).toStdString(), R"({"dyn/mix": [0.5, "50.0 %"]})");

    const juce::var rack = state()["rack"];
    // The eight rack slots are listed even when nothing is known about them; such a slot carries
    // only its number. Numbers start at 1, so slot 3 is element 2, and its raw 17 is shown by
    // name.
    ASSERT_EQ(rack.size(), 8);
    EXPECT_EQ(juce::JSON::toString(rack[0], true).toStdString(), R"({"n": 1})");
    EXPECT_EQ(juce::JSON::toString(rack[2], true).toStdString(), R"({"n": 3, "source/r": [17, "M/C"]})");

    // A DCA has no processing: no bands, no dynamics.
    set("select", "dca:1");
    d = state()["detail"];
    EXPECT_EQ(names(d), (std::vector<std::string>{"strip", "bands", "eqOn", "eq", "x"}));
    EXPECT_EQ(static_cast<int>(d["bands"]), 0);
    EXPECT_EQ(d["eq"].size(), 0);
}

TEST_F(YLumeTest, ANewDeviceSavesSeventySevenPairsThatRebuildIt) {
    const auto config = mixer.config();
    // The count is 6 settings, 16 channels with fader, on and pan (48), 4 buses with the same
    // three (12), 4 DCAs with fader and on (8) and the main strip with three: 6 + 48 + 12 + 8 + 3
    // = 77. Empty names, colour 0 and default sizes are left out, so a new default that is saved
    // changes this number.
    ASSERT_EQ(config.size(), 77u);
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(std::vector<P>(config.begin(), config.begin() + 9), (std::vector<P>{{"target.profile", "none"},
                                                                                  {"target.host", ""},
                                                                                  {"target.port", "0"},
                                                                                  {"control.mackie", "1"},
                                                                                  {"control.follow", "1"},
                                                                                  {"control.layer", "ch"},
                                                                                  {"ch:1.fader", "0.000000"},
                                                                                  {"ch:1.on", "1"},
                                                                                  {"ch:1.pan", "0.500000"}}));
    // 6 + 48 + 12 = 66 is the first DCA. The second follows two places later, not three, because a
    // DCA has no pan.
    EXPECT_EQ(config[6 + 16 * 3 + 4 * 3], (P{"dca:1.fader", "0.000000"}));
    EXPECT_EQ(config[6 + 16 * 3 + 4 * 3 + 2], (P{"dca:2.fader", "0.000000"}));
    EXPECT_EQ(config.back(), (P{"main.pan", "0.500000"}));

    set("size.ch", "20");
    set("size.bus", "6");
    set("ch:20.fader", "0.75");
    set("ch:20.on", "0");
    set("ch:20.color", "3");
    set("ch:20.pan", "0.25");
    set("ch:20.name", "Kick");
    YLume again;
    std::string error;
    // The pairs are replayed in their saved order, which must put sizes before strips: a new
    // device has 16 channels and would refuse "ch:20.fader" until "size.ch" has been set. The
    // assertion stops at the first refused pair.
    for (const auto& [key, v] : mixer.config()) ASSERT_TRUE(again.set(key, v, error)) << key << ": " << error;
    EXPECT_EQ(again.config(), mixer.config());
    EXPECT_EQ(again.sizes[0], 20);
    EXPECT_EQ(again.strips[0][19].name, "Kick");
    EXPECT_FLOAT_EQ(again.strips[0][19].fader, 0.75f);
    EXPECT_FALSE(again.strips[0][19].on);
    EXPECT_EQ(again.strips[0][19].color, 3);
}

TEST_F(YLumeTest, RefusalsComeInTheOrderOfTheSettings) {
    struct Case {
        const char* profile;
        const char* key;
        const char* value;
        const char* message;
    };
    // Numbers of eleven digits exceed 32 bits and must be refused, not wrapped into range.
    // 4294967297 is 2^32 + 1, which cut to 32 bits would become surface 1. The texts are compared
    // exactly, so rewording a message means changing this table too.
    const Case cases[] = {
        {"none", "target.profile", "X32", "Unknown desk profile \"X32\"."},
        {"none", "target.profile", "ucnet", "Unknown desk profile \"ucnet\"."},
        {"none", "target.midich", "0", "A MIDI channel is 1-16."},
        {"none", "target.midich", "17", "A MIDI channel is 1-16."},
        {"none", "target.midich", "99999999999", "A MIDI channel is 1-16."},
        {"none", "target.port", "70000", "A port is 1-65535."},
        {"none", "target.port", "-1", "A port is 1-65535."},
        {"none", "target.port", "99999999999", "A port is 1-65535."},
        {"none", "size.main", "1", "Size of ch, aux, fx, bus, mtx or dca."},
        {"none", "size.", "1", "Size of ch, aux, fx, bus, mtx or dca."},
        {"none", "size.ch", "129", "Too many."},
        {"none", "size.aux", "65", "Too many."},
        {"none", "size.bus", "-1", "Too many."},
        {"none", "size.ch", "99999999999", "Too many."},
        {"x32", "size.ch", "200", "Too many."}, // the range is checked before the profile
        {"x32", "size.ch", "16", "This profile has the desk's own sizes."},
        {"xair", "size.dca", "2", "This profile has the desk's own sizes."},
        {"ylume", "size.bus", "2", "This profile has the desk's own sizes."},
        {"none", "control.layer", "main", "Layer is ch, aux, fx, bus, mtx or dca."},
        {"none", "control.layer", "Out", "Layer is ch, aux, fx, bus, mtx or dca."},
        {"none", "select", "ch:17", "Select a strip like ch:3."},
        {"none", "select", "mono", "Select a strip like ch:3."},
        {"none", "select", "ch:99999999999", "Select a strip like ch:3."},
        {"none", "route:x", "1", "No such routing point on this desk."},
        {"x32", "route:/config/routing/IN/1-8", "1", "No such routing point on this desk."},
        {"none", "ch:1.fader", "x", "A number please."},
        {"none", "ch:1.fader", "nan", "A number please."},
        {"none", "ch:1.fader", "inf", "A number please."},
        {"none", "ch:1.fader", "1e999", "A number please."},
        {"none", "ch:1.fader", "", "A number please."},
        {"none", "bank+", "x", "A number please."},
        {"none", "jog:sel.fader", "-inf", "A number please."},
        {"none", "nothing", "1", "Unknown role \"nothing\"."},
        {"none", "ch:99999999999.fader", "1", "Unknown role \"ch:99999999999.fader\"."},
        {"none", "ch:1", "1", "Unknown role \"ch:1\"."},
        {"none", "ch:1.", "1", "Unknown role \"ch:1.\"."},
        {"none", "ch:\xC3\xA9.fader", "1", "Unknown role \"ch:\xC3\xA9.fader\"."},
        {"none", "sof:9", "1", "Unknown role \"sof:9\"."},
        {"none", "scene:99999999999", "x", "A number please."},
        {"none", "ch:1.x:preamp/trim", "1", "No such setting on this desk (preamp/trim)."},
        {"none", "surface:5.model", "behringer-xtouch", "Surfaces are surface:1-4."},
        {"none", "surface:0.model", "behringer-xtouch", "Surfaces are surface:1-4."},
        {"none", "surface:1", "behringer-xtouch", "Surfaces are surface:1-4."},
        {"none", "surface:.model", "behringer-xtouch", "Surfaces are surface:1-4."},
        {"none", "surface:+1.model", "behringer-xtouch", "Surfaces are surface:1-4."},
        {"none", "surface:4294967297.model", "behringer-xtouch", "Surfaces are surface:1-4."},
        {"none", "surface:1.name", "X", "A surface has a model, an offset, a map and teach."},
        {"none", "surface:1.model.x", "X", "A surface has a model, an offset, a map and teach."},
        {"none", "surface:2.map", "fader=128", "CC numbers are 0-127."},
    };
    for (const auto& c : cases) {
        // Each case gets its own device, so an earlier case can't hide a wrong result, and the
        // profile must be accepted before the refusal is tried.
        YLume fresh;
        std::string error;
        ASSERT_TRUE(fresh.set("target.profile", c.profile, error));
        EXPECT_FALSE(fresh.set(c.key, c.value, error)) << c.profile << " " << c.key << " = " << c.value;
        EXPECT_EQ(error, c.message) << c.profile << " " << c.key << " = " << c.value;
        // A refused setting must leave nothing behind, so the saved settings are compared with
        // those of a second device that only received the profile. The lambda passes the same
        // error string to set, so the message has to be checked before this comparison runs.
        EXPECT_EQ(fresh.config(),
                  [&] {
                      YLume base;
                      base.set("target.profile", c.profile, error);
                      return base.config();
                  }())
            << "a refusal changed the device: " << c.key;
    }
}

TEST_F(YLumeTest, ProfilesBringPortsChannelsSizesAndDeskWideValues) {
    set("target.profile", "x32");
    // No port was given, so the profile's own is used and marked as a default. That mark decides
    // whether the next profile may replace it.
    EXPECT_EQ(mixer.port, 10023);
    EXPECT_TRUE(mixer.portDefault);
    EXPECT_EQ(mixer.sizes, (std::array<int, 8>{32, 8, 8, 16, 6, 8, 1, 1}));
    EXPECT_EQ(mixer.numSends(), 16);
    // The list starts with the 16 values that the virtual mixer has. Then come 16 channel links at
    // positions 16 to 31, the last for channels 31-32, and 19 more links, as many as there are
    // pairs among 8 aux, 8 fx, 16 buses and 6 matrices (4 + 4 + 8 + 3).
    ASSERT_EQ(mixer.globals.size(), 51u);
    EXPECT_EQ(mixer.globals.back().name, "link.mtx.3");
    EXPECT_EQ(mixer.globals.back().address, "/config/mtxlink/5-6");
    EXPECT_EQ(mixer.globals[31].name, "link.ch.16");
    EXPECT_EQ(mixer.globals[31].address, "/config/chlink/31-32");
    // The 0.75 of the virtual mixer is not carried into this profile, whose list starts the
    // monitor level at 0. Under xair below it is 0.75 again.
    EXPECT_EQ(mixer.gval("mon.level"), 0);
    EXPECT_EQ(state()["law"].toString(), "x32");
    EXPECT_EQ(state()["rack"].size(), 8);
    EXPECT_EQ(state()["target"]["detail"].toString(), "Type the address of the desk.");
    set("target.host", "127.0.0.1");
    EXPECT_EQ(state()["target"]["status"].toString(), "connecting");
    EXPECT_EQ(state()["target"]["detail"].toString(), "Asking 127.0.0.1 …");

    set("target.port", "9001");
    set("target.profile", "xair");
    // A port typed by the user survives a change of profile. Setting it to 0 gives the choice back
    // to the profile, so 10024 follows here and 9000 after the next change.
    EXPECT_EQ(mixer.port, 9001);
    EXPECT_EQ(mixer.sizes, (std::array<int, 8>{16, 1, 4, 6, 0, 4, 1, 0}));
    EXPECT_EQ(mixer.globals.size(), 16u);
    // The link values left with the x32 list. Reading a name that the current profile lacks gives
    // 0 and no error.
    EXPECT_EQ(mixer.gval("link.ch.16"), 0);
    EXPECT_EQ(mixer.gval("mon.level"), 0.75f);
    set("target.port", "0");
    EXPECT_EQ(mixer.port, 10024);
    set("target.port", "abc");
    // Text without a number is not refused; the port stays at the profile's default.
    EXPECT_EQ(mixer.port, 10024);
    set("target.profile", "ylume");
    EXPECT_EQ(state()["law"].toString(), "ylume");
    EXPECT_EQ(mixer.port, 9000);

    set("target.profile", "ah-dlive");
    // The MIDI channel obeys the same rule as the port: a profile may bring its own, here 12,
    // until the user types one, after which 3 survives the next profile.
    EXPECT_EQ(mixer.midiChannel, 12);
    EXPECT_EQ(mixer.port, 51325);
    EXPECT_EQ(state()["law"].toString(), "x32");
    // Having a law is not enough for a level in dB: this profile names one in the state, yet its
    // strips carry no "db".
    EXPECT_FALSE(state()["strips"]["ch"][0].hasProperty("db"));
    set("target.midich", "3");
    set("target.profile", "ah-avantis");
    EXPECT_EQ(mixer.midiChannel, 3);
    set("target.profile", "soundcraft-ui");
    EXPECT_EQ(state()["law"].toString(), "none");

    YLume sq;
    std::string error;
    ASSERT_TRUE(sq.set("target.profile", "ah-dlive", error));
    // Choosing the same profile twice must not turn its default channel into a choice of the user.
    // If it did, 12 would stick and the next profile could not bring its own channel 1.
    ASSERT_TRUE(sq.set("target.profile", "ah-dlive", error));
    EXPECT_EQ(sq.midiChannel, 12);
    ASSERT_TRUE(sq.set("target.profile", "ah-sq", error));
    EXPECT_EQ(sq.midiChannel, 1);
    ASSERT_TRUE(sq.set("size.ch", "24", error));
    EXPECT_EQ(sq.sizes[0], 24);
    // 64 passes the general limit for channels, so the setting is accepted, but this profile holds
    // the count at 48. The caller sees success and a smaller size.
    ASSERT_TRUE(sq.set("size.ch", "64", error));
    EXPECT_EQ(sq.sizes[0], 48);
    EXPECT_EQ(sq.sizes[7], 0);
    EXPECT_EQ(sq.sizes[6], 1);

    YLume cc;
    ASSERT_TRUE(cc.set("target.profile", "cc", error));
    EXPECT_EQ(cc.status, "midi");
    EXPECT_EQ(cc.detail, "Sends MIDI CC on the target endpoint; route it to a port or a connection.");
    ASSERT_TRUE(cc.set("target.profile", "none", error));
    EXPECT_EQ(cc.detail, "A virtual mixer: controllers and peers only.");
}

TEST_F(YLumeTest, SizesKeepValuesViewsAndBanks) {
    set("ch:1.send:3", "0.25");
    set("size.bus", "8");
    // Changing the number of buses resizes the sends of the existing channels and keeps what was
    // stored, so the third send is still 0.25.
    EXPECT_EQ(strip("ch:1").sends.size(), 8u);
    EXPECT_FLOAT_EQ(strip("ch:1").sends[2], 0.25f);
    EXPECT_EQ(static_cast<int>(state()["sends"]), 8);

    set("control.layer", "dca");
    set("size.ch", "10");
    EXPECT_EQ(mixer.layer, 5); // the dca view stays
    set("size.dca", "0");
    EXPECT_EQ(mixer.layer, 0); // a view without strips falls back to ch
    set("control.bank", "99");
    // The bank is the number of strips skipped before the first one in view, starting at 0. Set by
    // hand it may go as far as the last strip, 9 of 10 channels, unlike a bank that follows a
    // change, which keeps a full page of eight.
    EXPECT_EQ(mixer.bank, 9);
    set("size.ch", "4");
    EXPECT_EQ(mixer.bank, 3); // the last strip of the shrunken view
    set("control.bank", "-5");
    EXPECT_EQ(mixer.bank, 0);

    set("size.mtx", "8");
    set("control.layer", "out");
    set("control.bank", "99");
    // The out view joins main with the matrices: 1 + 8 = 9 strips, so the last offset is 8. The
    // bank must shrink with them when the matrices go.
    EXPECT_EQ(mixer.bank, 8);
    EXPECT_EQ(state()["control"]["layer"].toString(), "out");
    set("size.mtx", "0");
    EXPECT_EQ(mixer.bank, 0); // main alone
}

TEST_F(YLumeTest, RolesNameExistingStripsAndTheirValues) {
    set("target.profile", "xair"); // 16 ch, 1 aux, 4 fx, 6 bus, no mtx, 4 dca, no mono
    // The number parser skips a leading space and stops at the first character that is not a
    // digit, so "ch: 3" and "ch:3x" both name channel 3. The main strip may be written with or
    // without its number, and a bus has six EQ bands where a channel has four.
    for (const char* accepted :
         {"main.fader", "main:1.fader", "ch:16.fader", "ch: 3.fader", "ch:3x.fader", "bus:1.eq:6.q", "ch:1.eq:4.type",
          "ch:1.send:6", "aux:1.source", "bus:1.dyn.ratio", "main.dyn.gain", "dca:1.mute", "fx:4.mgs", "ch:1.hp.f"}) {
        Key key;
        EXPECT_TRUE(mixer.parseRole(accepted, key)) << accepted;
    }
    // Refusals fall into groups: strips this profile lacks, values a kind of strip lacks (a DCA
    // has no pan, an aux no dynamics), sends and bands outside their counts, and malformed text.
    // Matching is exact in case and trailing spaces, and numbers too large for an int are refused
    // and not wrapped.
    for (const char* refusedRole : {"mono.fader",
                                    "main:2.fader",
                                    "ch:0.fader",
                                    "ch:17.fader",
                                    "ch:x.fader",
                                    "ch:3",
                                    "dca:1.pan",
                                    "dca:1.eq.on",
                                    "dca:1.dcas",
                                    "bus:1.source",
                                    "bus:1.hp.on",
                                    "aux:1.dyn.on",
                                    "main.mgs",
                                    "ch:1.send:0",
                                    "ch:1.send:7",
                                    "ch:1.eq:5.f",
                                    "ch:1.eq:2",
                                    "ch:1.eq:.f",
                                    "ch:1.eq:1.x",
                                    "bus:1.send:1",
                                    "ch:99999999999.fader",
                                    "ch:-99999999999.fader",
                                    "ch:1.Fader",
                                    "ch:1.fader ",
                                    "CH:1.fader",
                                    "ch:1.dyn.",
                                    "",
                                    ".",
                                    ":",
                                    "\xFF:1.on",
                                    "ch:1.send:99999999999"}) {
        Key key;
        EXPECT_FALSE(mixer.parseRole(refusedRole, key)) << refusedRole;
    }
    set("ch:2.on", "0");
    EXPECT_EQ(value("ch:2.mute"), 1);
    EXPECT_EQ(value("ch:2.on"), 0);
    Key mute, on;
    ASSERT_TRUE(mixer.parseRole("ch:2.mute", mute));
    ASSERT_TRUE(mixer.parseRole("ch:2.on", on));
    EXPECT_NE(mute, on); // the mute sense is a key of its own

    float v = 0;
    // A name has no number to send to a controller, so it gives false. A sends-on-fader role reads
    // 1 only while that very bus is active, which is what lights one button out of several.
    EXPECT_FALSE(mixer.mappedValue("ch:1.name", v));
    mixer.sof = 3;
    EXPECT_TRUE(mixer.mappedValue("sof:3", v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(mixer.mappedValue("sof:2", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(mixer.mappedValue("mon.level", v));
    EXPECT_EQ(v, 0.75f);
    EXPECT_FALSE(mixer.mappedValue("nothing", v));
}

TEST_F(YLumeTest, BankRelativeRolesFollowTheView) {
    set("control.bank", "8");
    // A bank of 8 skips eight strips, so position 3 is channel 8 + 3 = 11. Positions count from 1;
    // a role with position 0, or without a value after the strip, comes back unchanged.
    EXPECT_EQ(mixer.resolveRole("layer:@3.fader"), "ch:11.fader");
    EXPECT_EQ(mixer.resolveRole("ch:@1.on"), "ch:9.on");
    EXPECT_EQ(mixer.resolveRole("layer:@0.fader"), "layer:@0.fader");
    EXPECT_EQ(mixer.resolveRole("layer:@3"), "layer:@3");
    set("size.mtx", "3");
    set("control.layer", "out");
    // The out view runs main, then mono if the desk has one, then the matrices, so position 2 is
    // the first matrix here and mono under x32. Choosing a view also starts at its beginning: a
    // kept bank, even held to the last strip, would make position 1 the third matrix.
    EXPECT_EQ(mixer.resolveRole("layer:@1.fader"), "main.fader");
    EXPECT_EQ(mixer.resolveRole("layer:@2.fader"), "mtx:1.fader");
    set("target.profile", "x32");
    set("control.layer", "out");
    EXPECT_EQ(mixer.resolveRole("layer:@2.fader"), "mono.fader");
    EXPECT_EQ(mixer.resolveRole("layer:@4.fader"), "mtx:2.fader");
    EXPECT_EQ(mixer.bankBase("anything"), 0);
}

TEST_F(YLumeTest, ValuesAreHeldInTheirRanges) {
    struct Case {
        const char* role;
        const char* value;
        float stored;
    };
    // Switches need more than 0.5 to turn on, so 0.5 gives off and 0.51 on. Steps are rounded
    // before they are held and read back as a share of the last step: type 2.5 becomes 3, which
    // reads 3 / 5 = 0.6. Trailing letters after a number are ignored.
    const Case cases[] = {
        {"ch:1.fader", "1.7", 1},       {"ch:1.fader", "-0.2", 0},     {"ch:1.fader", "0.5x", 0.5f},
        {"ch:1.pan", "2", 1},           {"ch:1.mute", "1", 1},         {"ch:1.mute", "0.3", 0},
        {"ch:1.on", "0.5", 0},          {"ch:1.solo", "0.51", 1},      {"ch:1.eq:1.type", "2.5", 0.6f}, // 3 of 5
        {"ch:1.eq:1.type", "-3", 0},    {"ch:1.dyn.ratio", "11.4", 1}, {"ch:1.dyn.ratio", "1e30", 1},
        {"ch:1.send:2", "1.5", 1},      {"ch:1.hp.on", "0.6", 1},      {"ch:1.dyn.thr", "-1", 0},
        {"ch:1.eq:4.g", "0.25", 0.25f},
    };
    for (const auto& c : cases) {
        set(c.role, c.value);
        EXPECT_FLOAT_EQ(value(c.role), c.stored) << c.role << " = " << c.value;
    }
    set("ch:2.color", "15.5");
    // Rounding comes before the limit: 15.5 becomes 16 and is then held at 15, the last colour.
    EXPECT_EQ(strip("ch:2").color, 15);
    set("ch:2.color", "-0.5");
    EXPECT_EQ(strip("ch:2").color, 0); // halves away from zero, then held
    set("ch:2.source", "1e30");
    EXPECT_EQ(strip("ch:2").source, 64);
    set("ch:2.dcas", "16777216");
    // DCA membership is a set of 24 bits, so the highest value is 2^24 - 1 = 16777215. The mute
    // groups below use six bits, whose highest value is 63.
    EXPECT_EQ(strip("ch:2").dcas, 16777215);
    set("ch:2.mgs", "99");
    EXPECT_EQ(strip("ch:2").mgs, 63);
    set("ch:3.on", "toggle");
    EXPECT_FALSE(strip("ch:3").on);
    set("ch:3.on", "toggle");
    EXPECT_TRUE(strip("ch:3").on);

    // Non-finite values never reach the model, whatever their source.
    mixer.change(Key{0, 4, 0, 0}, 0.5f, "", Source::Setting);
    // NaN fails every ordered comparison, so holding a value between two limits does not by itself
    // stop it. It has to be turned away before clamping or rounding, for continuous, stepped and
    // desk-wide values alike.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        mixer.change(Key{0, 4, 0, 0}, bad, "", Source::Desk);
        mixer.change(Key{0, 4, YLume::pDynRatio, 0}, bad, "", Source::Desk);
        mixer.setGlobal("mon.level", bad, Source::Desk);
        mixer.setGlobal("tape.state", bad, Source::Desk);
    }
    EXPECT_FLOAT_EQ(strip("ch:4").fader, 0.5f);
    EXPECT_EQ(strip("ch:4").dynRatio, 5);
    EXPECT_FLOAT_EQ(mixer.gval("mon.level"), 0.75f);
    EXPECT_EQ(mixer.gval("tape.state"), 0);
    // JSON has no way to write NaN, so a single one in the model would make the whole state
    // unreadable.
    EXPECT_TRUE(mixer.describe().find("nan") == std::string::npos);

    // A send beyond the strip's sends and a strip beyond the counts store nothing.
    mixer.change(Key{0, 1, YLume::pSend, 5}, 1, "", Source::Desk);
    // These keys skip parseRole, which would have refused them, so change() has to check the
    // bounds itself. A bus has no sends at all, and channel 17 lies past the 16 strips; either
    // write would land outside a vector.
    mixer.change(Key{3, 1, YLume::pSend, 1}, 1, "", Source::Desk);
    mixer.change(Key{0, 17, 0, 0}, 1, "", Source::Desk);
    EXPECT_EQ(strip("ch:1").sends.size(), 4u);
    EXPECT_TRUE(strip("bus:1").sends.empty());
}

TEST_F(YLumeTest, NamesAreCutWithoutSplittingACharacter) {
    const std::string twenty = "Lead vocal (Sarah) 2";
    set("ch:1.name", twenty);
    EXPECT_EQ(strip("ch:1").name, twenty);
    set("ch:1.name", std::string(10000, 'n'));
    // Without a limit from the profile, a name is cut at 32 bytes.
    EXPECT_EQ(strip("ch:1").name, std::string(32, 'n'));
    set("ch:1.name", "\xFF\xFEOK");
    // Two bytes that are not valid UTF-8 become one replacement character each, three bytes long,
    // so what is stored and later written as JSON is valid text.
    EXPECT_EQ(strip("ch:1").name, "\xEF\xBF\xBD\xEF\xBF\xBDOK");
    set("target.profile", "x32");
    set("ch:1.name", twenty);
    // This profile allows 12 bytes, counted as bytes and not as letters. "Sopran 1 " takes 9 and
    // "Ä" two more, 11 in all; the next letter would need bytes 12 and 13, so the cut falls before
    // it.
    EXPECT_EQ(strip("ch:1").name, "Lead vocal (");
    set("ch:1.name", "Chœur & orgue"); // "œ" takes two of the 12 bytes
    EXPECT_EQ(strip("ch:1").name, "Chœur & org");
    set("ch:1.name", "Sopran 1 ÄÖÜ");
    EXPECT_EQ(strip("ch:1").name, "Sopran 1 Ä"); // "Ö" would cross the 12th byte
    set("target.profile", "wing");
    set("ch:1.name", twenty);
    EXPECT_EQ(strip("ch:1").name, twenty);
}

TEST_F(YLumeTest, DeskWideValuesAreHeldAndRounded) {
    struct Case {
        const char* name;
        float given;
        float stored;
    };
    // Desk-wide switches and steps are rounded first and then held, so a dim of 0.5 turns on,
    // whereas a strip's switch at 0.5 stays off. 7.4 becomes 7 and then 6, the last tape state,
    // while the monitor level keeps its fraction.
    const Case cases[] = {{"tape.state", 7.4f, 6},   {"tape.state", 2.5f, 3}, {"mon.level", -0.2f, 0},
                          {"mon.level", 0.3f, 0.3f}, {"mon.dim", 0.5f, 1},    {"sel.desk", 99, 79},
                          {"scene.cur", -4, 0}};
    for (const auto& c : cases) {
        mixer.setGlobal(c.name, c.given, Source::Controller);
        EXPECT_FLOAT_EQ(mixer.gval(c.name), c.stored) << c.name << " " << c.given;
    }
    mixer.setGlobal("nothing", 1, Source::Setting);
    EXPECT_EQ(mixer.global("nothing"), nullptr);
    EXPECT_EQ(mixer.gval("nothing"), 0);
}

TEST_F(YLumeTest, ChangesRecordTouchesAndLetTheBankFollow) {
    // A setting moves the bank to the page of the strip but records no touch.
    set("ch:12.fader", "0.5");
    // The page is found by whole eights: (12 - 1) / 8 = 1, so the bank starts at 8 and shows
    // channels 9 to 16.
    EXPECT_EQ(mixer.bank, 8);
    EXPECT_EQ(mixer.touch.seq, 0u);

    // A controller records its touch and never moves the bank.
    set("control.bank", "0");
    mixer.change(Key{0, 12, 0, 0}, 0.7f, "", Source::Controller);
    // The user is already at the controller, so moving the page under their hands would put other
    // strips on the faders they are holding.
    EXPECT_EQ(mixer.bank, 0);
    EXPECT_EQ(mixer.touch.seq, 1u);
    EXPECT_EQ(mixer.touch.what, "mix");
    EXPECT_EQ(mixer.touch.strip, "ch:12");
    EXPECT_EQ(mixer.touch.from, "controller");
    struct Label {
        int param, sub;
        const char* what;
    };
    // The parameters are given as plain numbers, so renumbering them in YLume breaks this table.
    // Numbers 13 to 17 are tested at both ends as "eq" and 18 and 25 as "dyn", which catches a
    // label boundary that is off by one.
    for (const Label& l : {Label{4, 1, "send"}, Label{13, 1, "eq"}, Label{17, 0, "eq"}, Label{18, 0, "dyn"},
                           Label{25, 0, "dyn"}, Label{9, 0, "groups"}, Label{10, 0, "groups"}, Label{5, 0, "mix"}}) {
        mixer.change(Key{0, 2, l.param, l.sub}, 1, "", Source::Controller);
        EXPECT_EQ(mixer.touch.what, l.what) << l.param;
    }

    // The same value again moves nothing: only real moves follow.
    set("ch:12.fader", "0.7");
    // The controller stored 0.7 earlier, so this setting is no change. The bank was 0 by then, and
    // a follow would have moved it to 8.
    EXPECT_EQ(mixer.bank, 0);
    // Another layer's strip brings its layer into view.
    set("bus:3.on", "0");
    EXPECT_EQ(mixer.layer, 3);
    EXPECT_EQ(mixer.bank, 0);
    // Names and colours never move the bank.
    set("ch:9.name", "Bass");
    EXPECT_EQ(mixer.layer, 3);

    // The limit uses a full page of eight: 10 channels give bank 2, not 8.
    set("size.ch", "10");
    set("ch:10.fader", "0.3");
    EXPECT_EQ(mixer.layer, 0);
    // Channel 10 belongs to the page starting at 8, but that page would show only two strips. The
    // follow therefore stops at 10 - 8 = 2, which shows channels 3 to 10.
    EXPECT_EQ(mixer.bank, 2);

    set("control.follow", "0");
    set("control.bank", "0");
    set("ch:10.fader", "0.9");
    EXPECT_EQ(mixer.bank, 0);

    // Without the Mackie port and without surfaces there is no page to move.
    set("control.follow", "1");
    set("control.mackie", "0");
    set("ch:10.fader", "0.1");
    EXPECT_EQ(mixer.bank, 0);
}

TEST_F(YLumeTest, TheDeskMovesTheBankOnlyWhenConnectedSyncedAndQuiet) {
    const uint64_t seq = mixer.touch.seq;
    // A report from the desk is stored at once, whatever the state of the connection. Only the
    // touch and the follow wait, so that the flood of values during a first sync doesn't drag the
    // page around.
    mixer.change(Key{0, 12, 0, 0}, 0.5f, "", Source::Desk);
    EXPECT_EQ(mixer.bank, 0); // not connected: neither touch nor follow
    EXPECT_EQ(mixer.touch.seq, seq);
    EXPECT_FLOAT_EQ(strip("ch:12").fader, 0.5f);

    mixer.status = "connected";
    // Syncing is complete when each wanted key is also in synced. One key without an answer is
    // enough to hold following back. The fader value differs in each step below, since a repeated
    // value would not follow anyway.
    mixer.wanted.insert(Key{YLume::kGlobal, 0, 7, 0});
    mixer.change(Key{0, 12, 0, 0}, 0.6f, "", Source::Desk);
    EXPECT_EQ(mixer.bank, 0); // not every value answered yet
    mixer.synced.insert(Key{YLume::kGlobal, 0, 7, 0});
    mixer.followHoldUntil = steppedNow + 3000;
    mixer.change(Key{0, 12, 0, 0}, 0.7f, "", Source::Desk);
    EXPECT_EQ(mixer.bank, 0); // within the quiet time
    // The clock now equals followHoldUntil exactly, so this also checks that the hold ends at that
    // moment and not one millisecond later.
    steppedNow += 3000;
    mixer.change(Key{0, 12, 0, 0}, 0.8f, "", Source::Desk);
    EXPECT_EQ(mixer.bank, 8);
    EXPECT_EQ(mixer.touch.what, "bank");
    EXPECT_EQ(mixer.touch.strip, "ch:12");
    EXPECT_EQ(mixer.touch.from, "desk");
}

TEST_F(YLumeTest, ConsoleReportsOfDeskWideValuesAndScenes) {
    set("target.profile", "x32");
    mixer.status = "connected";
    // A desk-wide key carries the position in globals, counted from 0, unlike strips, which count
    // from 1. Looking it up by name keeps the test independent of the order of the list; a missing
    // name gives -1.
    const auto indexOf = [&](const std::string& name) {
        for (size_t i = 0; i < mixer.globals.size(); ++i)
            if (mixer.globals[i].name == name) return static_cast<int>(i);
        return -1;
    };
    const auto report = [&](int kind, int index, int param, osc::Arg arg) {
        mixer.fromDesk(Key{kind, index, param, 0}, osc::Message{"/x", {std::move(arg)}});
    };
    const int sel = indexOf("sel.desk");
    EXPECT_FALSE(mixer.globals[static_cast<size_t>(sel)].known);
    report(YLume::kGlobal, sel, 7, osc::intArg(35));
    EXPECT_TRUE(mixer.globals[static_cast<size_t>(sel)].known);
    // The desk counts all strips in one row from 0: 32 channels, 8 aux, 8 fx, 16 buses, 6
    // matrices, main, mono and 8 DCAs. 35 is therefore the fourth aux, 70 is main and 79 the last
    // DCA.
    EXPECT_EQ(state()["selected"].toString(), "aux:4");
    EXPECT_EQ(mixer.layer, 1);
    EXPECT_EQ(mixer.touch.what, "bank");
    report(YLume::kGlobal, sel, 7, osc::intArg(80));
    // 80 lies past the last strip and leaves the selection alone. So does NaN below, which must
    // not be turned into an index.
    EXPECT_EQ(state()["selected"].toString(), "aux:4");
    report(YLume::kGlobal, sel, 7, osc::intArg(70));
    EXPECT_EQ(state()["selected"].toString(), "main");
    report(YLume::kGlobal, sel, 7, osc::floatArg(NAN));
    EXPECT_EQ(state()["selected"].toString(), "main");

    // The current scene holds bank following for 3 s, synced or not.
    mixer.wanted.insert(Key{YLume::kGlobal, 0, 7, 0});
    report(YLume::kGlobal, indexOf("scene.cur"), 7, osc::intArg(4));
    EXPECT_EQ(mixer.followHoldUntil, steppedNow + 3000);
    EXPECT_EQ(mixer.gval("scene.cur"), 4);
    EXPECT_NE(mixer.touch.what, "scene"); // not every value answered yet
    mixer.wanted.clear();
    mixer.change(Key{0, 30, 0, 0}, 1, "", Source::Desk);
    EXPECT_EQ(mixer.layer, 1); // held
    steppedNow += 3000;
    mixer.change(Key{0, 30, 0, 0}, 0.5f, "", Source::Desk);
    EXPECT_EQ(mixer.layer, 0);
    // Channel 30 is on the page (30 - 1) / 8 * 8 = 24, which is also the last full page of 32
    // channels.
    EXPECT_EQ(mixer.bank, 24);

    report(YLume::kScene, 7, YLume::pName, osc::textArg(std::string(40, 's')));
    report(YLume::kScene, 7, YLume::pOn, osc::intArg(1));
    report(YLume::kScene, 8, YLume::pOn, osc::intArg(1));
    report(YLume::kScene, 8, YLume::pName, osc::intArg(3));
    report(YLume::kScene, 100, YLume::pOn, osc::intArg(1));
    const juce::var scenes = state()["scenes"];
    // Slots are counted from 0 and list only those reported to hold data. The name may arrive
    // before or after that report. Text is cut at 32 bytes, a number in place of a name leaves it
    // empty, and slot 100 is past the end of the 100 slots.
    ASSERT_EQ(scenes.size(), 2);
    EXPECT_EQ(static_cast<int>(scenes[0][0]), 7);
    EXPECT_EQ(scenes[0][1].toString().toStdString(), std::string(32, 's'));
    EXPECT_EQ(scenes[1][1].toString(), "");

    report(YLume::kGlobal, indexOf("tape.state"), 7, osc::intArg(2));
    EXPECT_EQ(mixer.touch.what, "usb");
    // The first argument can't be read when there is none, so the message is dropped and the value
    // is not marked as known.
    mixer.fromDesk(Key{YLume::kGlobal, indexOf("usb"), 7, 0}, osc::Message{"/x", {}}); // no argument: ignored
    EXPECT_FALSE(mixer.globals[static_cast<size_t>(indexOf("usb"))].known);
    EXPECT_EQ(mixer.address(Key{YLume::kScene, 7, YLume::pName, 0}), "/-show/showfile/scene/007/name");
    EXPECT_EQ(mixer.address(Key{YLume::kGlobal, sel, 7, 0}), "/-stat/selidx");
}

TEST_F(YLumeTest, BankViewAndSendsOnFaderActions) {
    EXPECT_TRUE(action("bank+", 1));
    EXPECT_EQ(mixer.bank, 8);
    EXPECT_EQ(mixer.touch.what, "bank");
    EXPECT_EQ(mixer.touch.strip, "ch:9");
    EXPECT_TRUE(action("bank+", 1));
    // A step moves by eight but keeps a full page: with 16 channels the last start is 16 - 8 = 8,
    // so the second press changes nothing and is still accepted.
    EXPECT_EQ(mixer.bank, 8);
    EXPECT_TRUE(action("bank+", 0)); // a release
    EXPECT_TRUE(action("bank1-", -1));
    EXPECT_EQ(mixer.bank, 7);
    set("size.ch", "6");
    EXPECT_TRUE(action("bank+", 1));
    // Six channels are fewer than a page, so the highest start is 0, not 6 - 8 = -2.
    EXPECT_EQ(mixer.bank, 0);

    EXPECT_FALSE(action("view:mtx", 1)); // no matrices
    EXPECT_FALSE(action("view:main", 1));
    EXPECT_FALSE(action("view:x", 1));
    EXPECT_TRUE(action("view:dca", 1));
    EXPECT_EQ(mixer.layer, 5);
    EXPECT_EQ(mixer.touch.strip, "dca");
    EXPECT_TRUE(action("view+", 1));
    // Stepping through the views skips those without strips and wraps from the out view to the
    // channels. The out view always has main in it, so there is somewhere to go even when the DCAs
    // are taken away too.
    EXPECT_EQ(mixer.layer, YLume::kOut); // no matrices between
    EXPECT_TRUE(action("view+", 1));
    EXPECT_EQ(mixer.layer, 0);
    set("control.layer", "bus");
    EXPECT_TRUE(action("view+", 1));
    EXPECT_EQ(mixer.layer, 5);
    set("size.dca", "0");
    set("control.layer", "bus");
    EXPECT_TRUE(action("view+", 1));
    EXPECT_EQ(mixer.layer, YLume::kOut);
    EXPECT_TRUE(action("view:out", 1));

    EXPECT_TRUE(action("knobs.next", 1));
    EXPECT_EQ(state()["control"]["knobs"].toString(), "eq");
    EXPECT_TRUE(action("knobs.send", 1));
    EXPECT_TRUE(action("knobs.next", 1));
    EXPECT_EQ(mixer.knobs, 0);
    EXPECT_FALSE(action("knobs.loud", 1));

    // Four buses give four sends.
    mixer.lastSof = 3;
    // Sends on fader is off here, so a step starts from the last bus used: 3 + 1 = 4. From then on
    // it wraps, from 4 to 1 and back.
    EXPECT_TRUE(action("sof+", 1));
    EXPECT_EQ(mixer.sof, 4);
    EXPECT_TRUE(action("sof+", 1));
    EXPECT_EQ(mixer.sof, 1);
    EXPECT_TRUE(action("sof-", 1));
    EXPECT_EQ(mixer.sof, 4);
    EXPECT_EQ(mixer.touch.strip, "bus:4");
    EXPECT_TRUE(action("sof:2", 1));
    EXPECT_EQ(mixer.sof, 2);
    EXPECT_TRUE(action("sof:2", 1));
    // Pressing the active bus again turns the mode off but remembers the bus, which is how
    // sof.toggle can bring bus 2 back.
    EXPECT_EQ(mixer.sof, 0);
    EXPECT_EQ(mixer.lastSof, 2);
    EXPECT_EQ(mixer.touch.what, "sof");
    EXPECT_EQ(mixer.touch.strip, "");
    EXPECT_FALSE(action("sof:5", 1));
    EXPECT_FALSE(action("sof:0", 1));
    EXPECT_TRUE(action("sof.toggle", 1));
    EXPECT_EQ(mixer.sof, 2);
    EXPECT_TRUE(action("sof.off", 1));
    EXPECT_EQ(mixer.sof, 0);
    EXPECT_FALSE(action("sof.set", 5));
    EXPECT_TRUE(action("sof.set", 3));
    EXPECT_EQ(mixer.sof, 3);
    set("target.profile", "xair"); // 6 sends
    // The remembered bus may come from a desk with more buses. It is held at the current count, so
    // 12 becomes 6 and no strip is asked for a send it lacks.
    mixer.sof = 0;
    mixer.lastSof = 12;
    EXPECT_TRUE(action("sof.toggle", 1));
    EXPECT_EQ(mixer.sof, 6);
}

TEST_F(YLumeTest, SwitchTapeAndSceneActions) {
    EXPECT_TRUE(action("talk.a", 1));
    EXPECT_EQ(mixer.gval("talk.a"), 1);
    EXPECT_EQ(mixer.touch.what, "global");
    EXPECT_EQ(mixer.touch.strip, "talk.a");
    EXPECT_TRUE(action("talk.a", 0));
    EXPECT_EQ(mixer.gval("talk.a"), 0);
    // A value of -1 means toggle, where 1 and 0 set the switch as pressed and released. The latch
    // form instead flips on a press and ignores the release, for buttons that should hold their
    // state.
    EXPECT_TRUE(action("talk.a", -1));
    EXPECT_EQ(mixer.gval("talk.a"), 1);
    EXPECT_TRUE(action("talk.a", -1));
    EXPECT_EQ(mixer.gval("talk.a"), 0);
    EXPECT_TRUE(action("talk.a.latch", 0));
    EXPECT_EQ(mixer.gval("talk.a"), 0);
    EXPECT_TRUE(action("talk.a.latch", 1));
    EXPECT_EQ(mixer.gval("talk.a"), 1);
    EXPECT_TRUE(action("talk.a.latch", 1));
    EXPECT_EQ(mixer.gval("talk.a"), 0);
    EXPECT_TRUE(action("mon.dim", 0.5f));
    EXPECT_EQ(mixer.gval("mon.dim"), 1);
    EXPECT_TRUE(action("mon.level", 0.2f));
    EXPECT_FLOAT_EQ(mixer.gval("mon.level"), 0.2f);
    // A level can't be toggled, so -1 puts it back to its starting value of 0.75.
    EXPECT_TRUE(action("mon.level", -1));
    EXPECT_FLOAT_EQ(mixer.gval("mon.level"), 0.75f);
    EXPECT_TRUE(action("mg.3", -1));
    EXPECT_EQ(mixer.gval("mg.3"), 1);
    EXPECT_FALSE(action("mg.7", 1));

    struct Tape {
        float from;
        const char* command;
        float to;
    };
    // Pause swaps a running state with its paused one, 2 with 1 and 4 with 3, and leaves a stopped
    // tape at 0. The other commands go to their state directly.
    for (const Tape& t :
         {Tape{2, "tape.pause", 1}, Tape{1, "tape.pause", 2}, Tape{4, "tape.pause", 3}, Tape{3, "tape.pause", 4},
          Tape{0, "tape.pause", 0}, Tape{0, "tape.play", 2}, Tape{2, "tape.rec", 4}, Tape{4, "tape.stop", 0},
          Tape{0, "tape.ff", 5}, Tape{0, "tape.rew", 6}}) {
        mixer.setGlobal("tape.state", t.from, Source::Desk);
        EXPECT_TRUE(action(t.command, 1));
        EXPECT_EQ(mixer.gval("tape.state"), t.to) << t.command << " from " << t.from;
    }
    EXPECT_EQ(mixer.touch.what, "usb");
    EXPECT_FALSE(action("tape.eject", 1));

    set("ch:1.solo", "1");
    set("bus:2.solo", "1");
    mixer.setGlobal("solo.any", 1, Source::Desk);
    EXPECT_TRUE(action("solo.clear", 1));
    EXPECT_FALSE(strip("ch:1").solo);
    EXPECT_FALSE(strip("bus:2").solo);
    EXPECT_EQ(mixer.gval("solo.any"), 0);
    EXPECT_EQ(mixer.touch.strip, "solo.clear");

    // Links exist on an X32 only.
    EXPECT_FALSE(action("link:ch:3", 1));
    set("target.profile", "x32");
    EXPECT_TRUE(action("link:ch:3", 1));
    // Links join an odd channel with the next even one, so channels 3 and 4 both belong to pair (3
    // + 1) / 2 = 2. Pressing either flips the same value, which is why channel 4 turns off what
    // channel 3 turned on.
    EXPECT_EQ(mixer.gval("link.ch.2"), 1);
    EXPECT_TRUE(action("link:ch:4", 1));
    EXPECT_EQ(mixer.gval("link.ch.2"), 0);
    EXPECT_FALSE(action("link:ch3", 1));
    EXPECT_FALSE(action("link:ch:99999999999", 1));

    // Scenes: the next slot that holds data, round the 100 slots.
    mixer.sceneHas[5] = 1;
    mixer.sceneHas[99] = 1;
    mixer.setGlobal("scene.cur", 98, Source::Desk);
    // The search passes over empty slots and wraps at the end: from 98 to 99, then past 0 to 5,
    // and backwards from 5 to 99. A recall also holds bank following for three seconds, since the
    // desk then reports many changed values.
    EXPECT_TRUE(action("scene+", 1));
    EXPECT_EQ(mixer.gval("scene.cur"), 99);
    EXPECT_EQ(mixer.followHoldUntil, steppedNow + 3000);
    EXPECT_TRUE(action("scene+", 1));
    EXPECT_EQ(mixer.gval("scene.cur"), 5);
    EXPECT_EQ(mixer.touch.what, "scene");
    EXPECT_EQ(mixer.touch.strip, "5");
    EXPECT_TRUE(action("scene-", 1));
    EXPECT_EQ(mixer.gval("scene.cur"), 99);
    EXPECT_TRUE(action("scene:42", 1));
    EXPECT_EQ(mixer.gval("scene.cur"), 42);
    EXPECT_TRUE(action("scene:150", 1)); // beyond the slots without a driver: ignored
    EXPECT_TRUE(action("scene:99999999999", 1));
    EXPECT_EQ(mixer.gval("scene.cur"), 42);
    mixer.sceneHas.fill(0);
    // With no slot holding data the search must end after one round and leave the current scene as
    // it was.
    EXPECT_TRUE(action("scene+", 1));
    EXPECT_EQ(mixer.gval("scene.cur"), 42);
}

TEST_F(YLumeTest, SelectionGroupsAndJog) {
    set("target.profile", "x32");
    EXPECT_FALSE(action("select:ch:40", 1));
    EXPECT_TRUE(action("select:bus:3", 1));
    EXPECT_EQ(state()["selected"].toString(), "bus:3");
    // Selecting also writes the desk's own index, counted from 0 over all strips: 32 channels + 8
    // aux + 8 fx + 2 = 50 for the third bus.
    EXPECT_EQ(mixer.gval("sel.desk"), 50);
    EXPECT_EQ(mixer.touch.what, "select");
    EXPECT_EQ(static_cast<int>(state()["detail"]["bands"]), 6);
    EXPECT_FALSE(state()["detail"].hasProperty("hpOn"));
    EXPECT_TRUE(state()["detail"].hasProperty("dynOn"));
    EXPECT_TRUE(action("select:dca:1", 1));
    EXPECT_EQ(mixer.gval("sel.desk"), 72);
    EXPECT_EQ(static_cast<int>(state()["detail"]["bands"]), 0);
    EXPECT_FALSE(state()["detail"].hasProperty("dynOn"));
    EXPECT_TRUE(action("select:ch:3", 1));
    // Roles beginning with "sel." act on whichever strip is selected, here channel 3. The same
    // button therefore changes its target with each selection.
    EXPECT_TRUE(action("sel.solo", -1));
    EXPECT_TRUE(strip("ch:3").solo);
    EXPECT_TRUE(action("sel.solo", -1));
    EXPECT_FALSE(strip("ch:3").solo);
    EXPECT_FALSE(action("sel.nothing", 1));

    EXPECT_TRUE(action("ch:3.dca:2", -1));
    // Membership is one bit per group, counted from the lowest, so DCA 2 is the value 2 and mute
    // group 6 is 32. Here -1 flips the bit while 1 only sets it, so pressing twice keeps the strip
    // in.
    EXPECT_EQ(strip("ch:3").dcas, 2);
    EXPECT_TRUE(action("ch:3.dca:2", -1));
    EXPECT_EQ(strip("ch:3").dcas, 0);
    EXPECT_TRUE(action("ch:3.dca:2", 1));
    EXPECT_TRUE(action("ch:3.dca:2", 1));
    EXPECT_EQ(strip("ch:3").dcas, 2);
    EXPECT_TRUE(action("ch:3.mg:6", 1));
    EXPECT_EQ(strip("ch:3").mgs, 32);
    EXPECT_TRUE(action("ch:3.mg:1", 0)); // a release changes nothing
    EXPECT_EQ(strip("ch:3").mgs, 32);
    for (const char* refusedRole :
         {"dca:1.dca:2", "ch:3.mg:7", "ch:3.dca:9", "ch:3.dca:0", "ch:99.dca:1", "ch:3.dca:99999999999"})
        EXPECT_FALSE(action(refusedRole, 1)) << refusedRole;
    YLume dlive;
    std::string error;
    ASSERT_TRUE(dlive.set("target.profile", "ah-dlive", error)); // 24 DCAs
    // The limit is the profile's number of DCAs: the ninth was refused with 8 and is accepted with
    // 24, setting bit 8, which is 256.
    EXPECT_TRUE(dlive.applyAction("ch:3.dca:9", 1, Source::Setting));
    EXPECT_EQ(dlive.strips[0][2].dcas, 256);

    set("select", "ch:1");
    EXPECT_TRUE(action("jog:sel.fader", 3));
    EXPECT_EQ(strip("ch:1").fader, 0); // jog words do nothing as actions
    mixer.jog("sel.fader", 3, Source::Controller);
    // A jog moves by whole steps of 1/128. A fraction is dropped, so 2.9 adds two steps to the
    // three here and gives 5/128, and a huge number is held at the end of the range.
    EXPECT_FLOAT_EQ(strip("ch:1").fader, 3.0f / 128);
    set("jog:sel.fader", "2.9");
    EXPECT_FLOAT_EQ(strip("ch:1").fader, 5.0f / 128);
    set("jog:sel.fader", "-1e30");
    EXPECT_EQ(strip("ch:1").fader, 0);
    set("jog:mon.level", "64");
    // 64 steps of 1/128 are 0.5, counted from the 0 at which this profile starts the monitor
    // level.
    EXPECT_FLOAT_EQ(mixer.gval("mon.level"), 0.5f);
    set("jog:ch:1.name", "4"); // a name does not jog
    set("bank+", "1");
    EXPECT_EQ(mixer.bank, 8);
}

TEST_F(YLumeTest, TheCcTargetCarriesTheModel) {
    // Nothing with the profile "none".
    midi(YLume::kTargetPort, "B0 00 7F");
    EXPECT_EQ(strip("ch:1").fader, 0);

    set("target.profile", "cc");
    struct Case {
        const char* message;
        const char* role;
        float v;
    };
    // The MIDI channel picks the kind of strip and value, and the controller number picks the
    // strip counted from 0, so B5 02 is the third DCA. Values are divided by 127: hex 40 is 64 and
    // gives 64 / 127. On the main channel, number 0 is the fader and 1 is the on switch.
    const Case cases[] = {
        {"B5 02 7F", "dca:3.fader", 1}, {"B7 01 00", "main.on", 0},  {"B0 00 40", "ch:1.fader", 64.0f / 127},
        {"B1 0F 00", "ch:16.on", 0},    {"B2 01 00", "ch:2.pan", 0}, {"B3 03 7F", "bus:4.fader", 1},
        {"B7 00 7F", "main.fader", 1},
    };
    for (const auto& c : cases) {
        midi(YLume::kTargetPort, c.message);
        EXPECT_FLOAT_EQ(value(c.role), c.v) << c.message;
    }
    const std::string before = mixer.describe();
    // These cover controller numbers past the last strip (hex 20 is 32, with 16 channels),
    // channels without a meaning, other message types and cut-off messages. Comparing the whole
    // description shows that not even a counter moved.
    for (const char* ignored : {"B7 05 40", "B0 20 40", "BE 00 40", "BF 00 40", "B8 00 40", "BC 00 40", "B0 10",
                                "90 00 7F", "B0", "00 B0 7F", "B4 04 00"})
        midi(YLume::kTargetPort, ignored);
    EXPECT_EQ(mixer.describe(), before);
    EXPECT_EQ(mixer.touch.seq, 0u); // the target is the desk, and it is not connected
}

TEST_F(YLumeTest, MappedControlsPlayTheMixer) {
    set("select", "ch:2");
    // Only the six mappings below may answer. Each is written as the message type, channel and
    // number, then the role, then the mode. The selection made first is what "sel.fader" refers
    // to.
    mixer.mappings.clear();
    for (const char* text :
         {"note 1 60|ch:1.on|toggle", "cc 1 20|jog:sel.fader|absolute", "cc 1 21|bank+|momentary",
          "cc 1 22|ch:1.x:preamp/trim|absolute", "cc 1 23|layer:@2.fader|absolute", "cc 2 20|jog:sel.fader|relative"}) {
        Mapping m;
        std::string error;
        ASSERT_TRUE(Mapping::parse(text, m, error)) << text << error;
        mixer.mappings.push_back(m);
    }
    midi(0, "90 3C 7F");
    EXPECT_FALSE(strip("ch:1").on);
    EXPECT_EQ(mixer.touch.what, "mix");
    // In toggle mode only the press counts. If the release were taken as well, the channel would
    // switch back on as soon as the finger left the key.
    midi(0, "90 3C 00");
    EXPECT_FALSE(strip("ch:1").on);
    midi(0, "90 3C 7F");
    EXPECT_TRUE(strip("ch:1").on);

    set("ch:2.fader", "0.5");
    // A jog role reads the value as relative steps even when its mapping is absolute: 1 and up
    // turn forward, 127 and down turn back. Hex 7E is 126, so 126 - 128 = -2 steps. The centre
    // value 64 and 0 move nothing.
    midi(0, "B0 14 7E");
    EXPECT_FLOAT_EQ(strip("ch:2").fader, 0.5f - 2.0f / 128);
    midi(0, "B0 14 40");
    midi(0, "B0 14 00");
    EXPECT_FLOAT_EQ(strip("ch:2").fader, 0.5f - 2.0f / 128);
    midi(3, "B0 14 02"); // also on a surface port, used or not
    EXPECT_FLOAT_EQ(strip("ch:2").fader, 0.5f);
    midi(1, "B1 14 7F"); // relative: one step back
    EXPECT_FLOAT_EQ(strip("ch:2").fader, 0.5f - 1.0f / 128);

    midi(0, "B0 15 7F");
    EXPECT_EQ(mixer.bank, 8);
    midi(0, "B0 16 7F"); // no detail parameters on a virtual mixer: nothing
    // The position is resolved when the message arrives. The bank moved to 8 just before, so
    // position 2 is channel 10 and not channel 2.
    midi(0, "B0 17 7F");
    EXPECT_FLOAT_EQ(strip("ch:10").fader, 1);

    // Unmapped and short messages change nothing, on every port.
    const auto model = [&] {
        // Only strips, bank and touches are compared, as the setting below changes another part of
        // the control state on purpose.
        const juce::var s = state();
        return juce::JSON::toString(s["strips"]) + juce::JSON::toString(s["control"]["bank"]) +
               juce::JSON::toString(s["touch"]);
    };
    const juce::String before = model();
    set("control.mackie", "0"); // else the own endpoint is a Mackie Control surface
    for (int port : {0, 1, 4, 5, -2})
        for (const char* message : {"B0 01 7F", "E0 00 7F", "90", "3C 7F", "B0 14", "F8"}) midi(port, message);
    EXPECT_EQ(model(), before);
    EXPECT_TRUE(mixer.surfaces().empty());
    EXPECT_EQ(mixer.targets(), 1);
}

TEST_F(YLumeTest, MappedControlsGetTheirValuesBackEveryTwentyMilliseconds) {
    set("control.mackie", "0"); // only the mapped control's feedback on port 0
    set("ch:1.fader", "0.5");
    Mapping m;
    std::string error;
    ASSERT_TRUE(Mapping::parse("cc 1 7|ch:1.fader", m, error));
    mixer.mappings.push_back(m);
    // Lists what was queued, with the port in front, and empties the queue, so each check sees
    // only the messages since the one before.
    const auto sent = [&] {
        std::vector<std::string> out;
        for (const auto& [port, message] : mixer.outbox) out.push_back(std::to_string(port) + ":" + test::hex(message));
        mixer.outbox.clear();
        return out;
    };
    mixer.tick(1000);
    // The fader is scaled by 127 and rounded: 0.5 * 127 = 63.5 becomes 64, hex 40. The first tick
    // sends it without waiting for a change.
    EXPECT_EQ(sent(), std::vector<std::string>{"0:B0 07 40"});
    set("ch:1.fader", "1");
    // Only 19 ms have passed, so the new value waits. It is not lost: the tick at 20 ms compares
    // it with what was last sent and delivers it.
    mixer.tick(1019);
    EXPECT_TRUE(sent().empty());
    mixer.tick(1020);
    EXPECT_EQ(sent(), std::vector<std::string>{"0:B0 07 7F"});
    set("control.bank", "0"); // forgets what was sent
    mixer.tick(1040);
    // The value is the same as before, so it goes out only because the record of sent values was
    // cleared. Controls that now show other strips need this refresh.
    EXPECT_EQ(sent(), std::vector<std::string>{"0:B0 07 7F"});
    // After a stop, feedback ends even though the fader has changed and far more than 20 ms have
    // passed.
    mixer.stop();
    set("ch:1.fader", "0");
    mixer.tick(2000);
    EXPECT_TRUE(sent().empty());
}

} // namespace
} // namespace orvane
