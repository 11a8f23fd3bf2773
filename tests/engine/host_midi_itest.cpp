// Two engines on a real JACK server (the dummy backend, a private server
// started here): each connected peer gets a port pair that another JACK
// client sees, plays into and hears.
#include "engine_support.h"
#include "support/Hex.h"
#include "support/Jack.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

const JackServer& jack = JackServer::add("orvane-ports-test", "the engine is not tried on JACK.");

std::unique_ptr<Engine> hostMidiStarted(const std::string& name) {
    EngineConfig config = quietConfig(name);
    config.virtualPorts = true;
    auto engine = std::make_unique<Engine>(std::move(config));
    std::string error;
    EXPECT_TRUE(engine->start(error)) << error;
    return engine;
}

TEST(OnJack, AConnectedPeerHasAPortPairThatAnotherJackClientPlaysIntoAndHears) {
    if (!jack.skipWhy().empty()) GTEST_SKIP() << jack.skipWhy();
    auto stage = hostMidiStarted("Stage");
    auto foh = hostMidiStarted("FOH");
    EXPECT_EQ(stage->midiHealth().backend, L"JACK");
    const int toFoh = stage->connect("127.0.0.1", foh->controlPort(), "FOH", true, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return peerInfo(*stage, toFoh).portState == "live" && peerInfo(*foh, 1).portState == "live"; },
                std::chrono::milliseconds(10000)));

    const std::string lsp = jack.listed();
    for (const char* port : {":Orvane \u00B7 FOH in\n", ":Orvane \u00B7 FOH out\n", ":Orvane \u00B7 Stage in\n",
                             ":Orvane \u00B7 Stage out\n"})
        EXPECT_NE(lsp.find(port), std::string::npos) << port << " in:\n" << lsp;

    JackTester tester(jack.name(), "play", "hear");
    ASSERT_TRUE(tester.ok());
    // Plays into Stage's port for FOH; hears both engines' ports.
    ASSERT_TRUE(tester.playInto(tester.find("Orvane \u00B7 FOH in")));
    ASSERT_TRUE(tester.hearFrom(tester.find("Orvane \u00B7 Stage out")));
    ASSERT_TRUE(tester.hearFrom(tester.find("Orvane \u00B7 FOH out")));
    Tapped atFoh;
    atFoh.attach(*foh);

    // Into Stage's port, over the session to FOH, out of FOH's port for Stage.
    tester.send(bytes("90 3C 40"));
    ASSERT_TRUE(waitFor([&] { return atFoh.size() == 1; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(atFoh.copy()[0], bytes("90 3C 40"));
    Messages heard;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& m : tester.received()) heard.push_back(m);
            return !heard.empty();
        },
        std::chrono::milliseconds(5000)));
    EXPECT_EQ(heard, Messages{bytes("90 3C 40")});

    // And back: what FOH's music programs play reaches Stage's port for FOH.
    heard.clear();
    ASSERT_TRUE(foh->send(1, bytes("B0 07 64").data(), 3));
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& m : tester.received()) heard.push_back(m);
            return !heard.empty();
        },
        std::chrono::milliseconds(5000)));
    EXPECT_EQ(heard, Messages{bytes("B0 07 64")});

    stage->stop();
    EXPECT_EQ(jack.listed().find("Orvane \u00B7 FOH"), std::string::npos);
}

} // namespace
} // namespace orvane::test
