// An engine on a computer without any MIDI system: it says so once, runs on,
// and lists the ports it would have made as not live.
#include "engine_support.h"
#include "host/LocalMidi.h"
#include "midi/TextWidth.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace orvane::test {
namespace {

// The process's MIDI system is chosen on first use: none at all.
const bool noMidi = [] { return setenv("ORVANE_MIDI", "none", 1) == 0; }();

// Accepts whatever is sent and lists no endpoints itself, so the row for ble:Keys further down can
// come only from transportEndpoint().
struct Quiet : Transport {
    std::string prefix() const override { return "ble"; }
    bool send(const std::string&, const uint8_t*, size_t) override { return true; }
    std::vector<EndpointInfo> endpointList() override { return {}; }
};

TEST(NoMidiSystem, TheEngineWarnsOnceAndRoutesOnWithoutPorts) {
    ASSERT_TRUE(noMidi);
    EngineConfig config = quietConfig("Stage");
    // Both kinds of local MIDI are asked for, so the engine has a reason to look for a MIDI system
    // and to raise its warning.
    config.virtualPorts = config.localMidi = true;
    Engine engine(config);
    std::string error;
    ASSERT_TRUE(engine.start(error)) << error;
    const std::string why =
        "MIDI ports are not available on this computer: neither the ALSA sequencer nor a JACK server answered.";
    auto alerts = engine.takeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].level, "warning");
    EXPECT_EQ(alerts[0].text, why);
    const Engine::MidiHealth health = engine.midiHealth();
    EXPECT_EQ(health.backend, L"none");
    EXPECT_EQ(health.error, widen(why));
    EXPECT_FALSE(health.ports.stuck);

    Engine other(quietConfig("FOH"));
    ASSERT_TRUE(other.start(error)) << error;
    // Declared after `other` and so destroyed before it: the tap is taken out while that engine
    // still exists.
    Tapped heard;
    heard.attach(other);
    const int id = engine.connect("127.0.0.1", other.controlPort(), "FOH", true, nullptr);
    ASSERT_TRUE(waitFor([&] { return peerInfo(engine, id).state == "connected"; }));
    // The session reaches "connected" although its port could not be made; the two states are kept
    // apart.
    EXPECT_EQ(peerInfo(engine, id).portState, "none");
    ASSERT_TRUE(engine.send(id, bytes("90 3C 40").data(), 3));
    EXPECT_TRUE(waitFor([&] { return heard.size() == 1; }));

    Quiet ble;
    engine.addTransport(&ble);
    engine.transportEndpoint("ble:Keys", "", true, false);
    const auto list = engine.endpoints();
    // The peer's port comes first and the transport's endpoint last, and both must be listed as
    // not live.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Orvane \u00B7 FOH");
    EXPECT_FALSE(list[0].live);
    EXPECT_EQ(list[2].id, "tport:ble:Keys");
    EXPECT_FALSE(list[2].live);
    EXPECT_TRUE(engine.localDevices().empty());
    // `ble` is destroyed before `engine`, being declared later, so the engine has to let go of the
    // pointer here.
    engine.removeTransport(&ble);
}

} // namespace
} // namespace orvane::test
