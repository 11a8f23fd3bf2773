// A Mackie Control surface on a real JACK server (the dummy backend, a server
// of this program's own): another JACK client stands in for an X-Touch, the
// engine program lists its ports as a local MIDI device, routes join them to
// a mixer surface's surface endpoint, and the stand-in plays the mixer and is
// shown the mixer back. No Mackie Control implementation installs here, so the
// stand-in's bytes come from the protocol's tables.
#include "service/engine_program.h"
#include "support/Hex.h"
#include "support/Jack.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const JackServer& jack = JackServer::add("orvane-surfaces-test", "the control surfaces are not tried on JACK.");

// The device's setting and the first strips of a layer, through the socket.
struct Desk {
    EngineProgram& engine;
    void set(const std::string& role, const std::string& value) {
        engine.ask(R"({"cmd":"device.set","device":"desk","role":")" + role + R"(","value":")" + value + "\"}");
    }
    juce::var strip(const char* kind, int index) {
        return engine.ask(R"({"cmd":"device","device":"desk"})")["strips"][kind][index - 1];
    }
};

// What the stand-in heard so far, kept across looks.
struct Heard {
    JackTester& tester;
    std::vector<Bytes> all;
    bool has(const Bytes& message) {
        for (auto& m : tester.received()) all.push_back(std::move(m));
        return std::find(all.begin(), all.end(), message) != all.end();
    }
};

TEST(SurfaceOnJack, AnXTouchStandInPlaysTheMixerAndIsShownItBack) {
    if (!jack.skipWhy().empty()) GTEST_SKIP() << jack.skipWhy();
    TempFolder home;
    EngineProgram engine(home, "Desk");
    ASSERT_TRUE(engine.start());
    Desk desk{engine};
    JackTester xtouch(jack.name(), "X-Touch out", "X-Touch in");
    ASSERT_TRUE(xtouch.ok());

    engine.ask(R"({"cmd":"device.add","kind":"ylume","device":"desk"})");
    desk.set("ch:1.name", "Lead Vocal");
    engine.ask(R"({"cmd":"addRoute","route":{"from":"midiin:tester:X-Touch out","to":"dev:desk/s1"}})");
    engine.ask(R"({"cmd":"addRoute","route":{"from":"dev:desk/s1","to":"midiout:tester:X-Touch in"}})");
    // The surface comes into use once the engine has opened both sides.
    ASSERT_TRUE(waitFor(
        [&] {
            int open = 0;
            const juce::var devices = engine.ask(R"({"cmd":"state"})")["devices"];
            for (const auto& d : *devices.getArray()) open += d["state"].toString() == "open" ? 1 : 0;
            return open == 2;
        },
        15s));
    desk.set("surface:1.model", "behringer-xtouch");

    // Its picture: the first strip's name and level, fader and ring.
    Heard heard{xtouch, {}};
    const Bytes name = bytes("F0 00 00 66 14 12 00 'Lead Vo' F7");
    ASSERT_TRUE(waitFor([&] { return heard.has(name); }, 15s)) << heard.all.size() << " messages heard";
    EXPECT_TRUE(waitFor([&] { return heard.has(bytes("F0 00 00 66 14 12 38 '  -inf ' F7")); }, 5s));
    EXPECT_TRUE(waitFor([&] { return heard.has(bytes("B0 30 16")); }, 5s));
    EXPECT_TRUE(waitFor([&] { return heard.has(bytes("F0 00 00 66 14 72 07 07 07 07 07 07 07 07 F7")); }, 5s));

    // A fader moved without touch (sent again until the engine's side of the
    // connection is made, as a hand on a fader keeps sending), then a mute press.
    ASSERT_TRUE(waitFor(
        [&] {
            xtouch.send(bytes("E0 7F 5F"));
            return static_cast<double>(desk.strip("ch", 1)["fader"]) > 0.74;
        },
        10s));
    xtouch.send(bytes("90 10 7F"));
    ASSERT_TRUE(waitFor([&] { return !static_cast<bool>(desk.strip("ch", 1)["on"]); }, 5s));
    EXPECT_TRUE(waitFor([&] { return heard.has(bytes("90 10 7F")); }, 5s));
    EXPECT_TRUE(waitFor([&] { return heard.has(bytes("F0 00 00 66 14 12 38 ' MUTE  ' F7")); }, 5s));

    // The console side moves a fader: the motor follows, but not while touched.
    xtouch.send(bytes("90 69 7F"));
    EXPECT_TRUE(waitFor(
        [&] {
            return static_cast<double>(
                       engine.ask(R"({"cmd":"device","device":"desk"})")["control"]["surfaces"][0]["touched"]) == 2;
        },
        5s));
    desk.set("ch:2.fader", "1");
    EXPECT_TRUE(waitFor([&] { return heard.has(bytes("F0 00 00 66 14 12 3F '+10.0  ' F7")); }, 5s));
    EXPECT_FALSE(heard.has(bytes("E1 7F 7F")));
    xtouch.send(bytes("90 69 00"));
    EXPECT_TRUE(waitFor([&] { return heard.has(bytes("E1 7F 7F")); }, 5s));

    EXPECT_EQ(engine.quit(), 0);
}

} // namespace
} // namespace orvane::test
