// Engines on 127.0.0.1 with their virtual ports and this computer's MIDI
// devices on the in-process MIDI system: a port pair per connected peer that
// music programs play into and hear, local devices opened as far as routes
// want them, the endpoint list, and a MIDI system that hangs.
#include "engine/NetEndpoints.h"
#include "host/LocalMidi.h"
#include "host/PortIds.h"
#include "host_midi_support.h"
#include "midi/TextWidth.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Two engines, "Stage" with virtual ports and "FOH" as the test asks; Stage
// invites FOH.
struct Pair {
    // Returns once both sides report the connection; the virtual ports may still be in the making,
    // so tests wait for them separately. FOH knows Stage as peer 1, the first peer of a fresh
    // engine. Failures are reported with EXPECT because ASSERT cannot be used in a constructor.
    explicit Pair(bool fohPorts = true, bool stageDevices = false) {
        fake();
        stage = started(midiConfig("Stage", true, stageDevices));
        foh = started(midiConfig("FOH", fohPorts));
        toFoh = stage->connect("127.0.0.1", foh->controlPort(), "FOH", true, nullptr);
        EXPECT_TRUE(waitFor([&] { return connected(*stage, toFoh) && connected(*foh, 1); }));
    }
    // Members are destroyed in reverse order, so FOH goes before Stage unless a test resets one
    // itself.
    std::unique_ptr<Engine> stage, foh;
    int toFoh = 0;
};

// The side states of the local devices by identifier.
std::map<std::string, std::string> sideStates(Engine& engine) {
    std::map<std::string, std::string> out;
    for (const auto& device : engine.localDevices()) out[device.id] = device.state;
    return out;
}

// Moves the in-process clock past the devices' settle time until `done`.
template <class Done> bool devicesSettle(Engine& engine, Done done) {
    // Each round moves the clock by 1000 ms, asks for a rescan and only then tests done, so a
    // device that has to stay unchanged for some time settles without that time really passing.
    return waitFor([&] {
        fake().advance(1000);
        engine.rescanDevices();
        return done();
    });
}

TEST(PeerPorts, AConnectedPeerGetsOnePortPairNamedAfterItThatCarriesMidiBothWays) {
    Pair pair;
    // Connected does not imply a live port: the pair is made separately, and each engine makes its
    // own.
    ASSERT_TRUE(waitFor([&] {
        return peerInfo(*pair.stage, pair.toFoh).portState == "live" && peerInfo(*pair.foh, 1).portState == "live";
    }));
    const PeerInfo row = peerInfo(*pair.stage, pair.toFoh);
    EXPECT_EQ(row.portName, L"Orvane \u00B7 FOH");
    EXPECT_TRUE(row.portError.empty());
    // Seen from the MIDI system, programs play into a destination and listen to a source. What is
    // written to Stage's destination named after FOH should therefore come out of FOH's source
    // named after Stage.
    const midisys::Ref stageIn = fake().ownDestination("Orvane \u00B7 FOH");
    const midisys::Ref fohOut = fake().ownSource("Orvane \u00B7 Stage");
    ASSERT_NE(stageIn, 0u);
    ASSERT_NE(fohOut, 0u);
    // Empties what the source has delivered so far, so that the waits below see nothing but the
    // notes played here.
    fake().takeReceived(fohOut);

    // A music program at Stage plays into FOH's port; FOH's music programs hear it.
    ASSERT_TRUE(fake().write(stageIn, {bytes("90 3C 40")}));
    // takeReceived removes what it returns, so the note-on is used up by this wait. The check
    // after the stop can then expect the note-off alone.
    ASSERT_TRUE(waitFor([&] { return fake().receivedCount() > 0 && !fake().takeReceived(fohOut).empty(); }));

    // Stopping silences the note still held into FOH's port, then the pair goes.
    pair.foh->stop();
    // 80 3C 00 is the note-off for the 90 3C 40 played above: same channel, same key 3C. It has
    // been delivered by the time stop() returns, as nothing waits for it here.
    EXPECT_EQ(fake().takeReceived(fohOut), std::vector<Bytes>{bytes("80 3C 00")});
    EXPECT_EQ(fake().ownSource("Orvane \u00B7 Stage"), 0u);
    EXPECT_EQ(fake().ownDestination("Orvane \u00B7 Stage"), 0u);
    // The name is gone, so the lookup gives 0, and writing to that must be refused.
    EXPECT_FALSE(fake().write(fake().ownDestination("Orvane \u00B7 Stage"), {bytes("90 3C 40")}));
}

TEST(PeerPorts, APeerPortKeepsItsIdentifiersInTheStateFolderFromOneRunToTheNext) {
    fake();
    const std::string dir = std::filesystem::temp_directory_path() / ("orvane-ports-" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left, since old identifiers would
    // make the first run start from a known state.
    std::filesystem::remove_all(dir);
    std::vector<int32_t> uids;
    // Both engines are local to the loop body, so the first run is completely over before the
    // second starts. The state folder is what the two runs of Stage have in common.
    for (int run = 0; run < 2; ++run) {
        EngineConfig config = midiConfig("Stage");
        config.stateDir = widen(dir);
        auto stage = started(config);
        auto foh = started(midiConfig("FOH", false));
        const int id = stage->connect("127.0.0.1", foh->controlPort(), "FOH", true, nullptr);
        ASSERT_TRUE(waitFor([&] { return peerInfo(*stage, id).portState == "live"; }));
        uids.push_back(mac::midi::uniqueId(fake().ownSource("Orvane \u00B7 FOH")));
    }
    std::string text;
    ASSERT_TRUE(readUidFile(dir + "/ports-mac.json", text));
    EXPECT_NE(text.find("\"name\":\"Orvane \u00B7 FOH\""), std::string::npos) << text;
    // Rules out that the two runs agree merely because neither found a port, or because no
    // identifier was set.
    EXPECT_NE(uids[0], 0);
    EXPECT_EQ(uids[1], uids[0]);
    std::filesystem::remove_all(dir);
}

TEST(PeerPorts, AForgottenPeerTakesItsPortPairWithIt) {
    Pair pair(false);
    ASSERT_TRUE(waitFor([&] { return fake().ownSource("Orvane \u00B7 FOH") != 0; }));
    // The second argument makes the difference between ending the session and forgetting the peer;
    // here the row goes, and its ports must go with it.
    pair.stage->disconnect(pair.toFoh, true);
    EXPECT_TRUE(waitFor(
        [&] { return fake().ownSource("Orvane \u00B7 FOH") == 0 && fake().ownDestination("Orvane \u00B7 FOH") == 0; }));
}

TEST(PeerPorts, AMidiSystemCallThatHangsShowsInTheHealthAndStopsNothingElse) {
    fake();
    auto stage = started(midiConfig("Stage"));
    auto foh = started(midiConfig("FOH", false));
    EXPECT_EQ(stage->midiHealth().backend, L"in-process");
    // FOH was started without virtual ports or devices, so it names no MIDI system at all.
    EXPECT_EQ(foh->midiHealth().backend, L"");
    Tapped heard;
    heard.attach(*foh);

    // Set before connecting, so that making the port pair for FOH is the call that hangs. The wait
    // below needs both conditions: the session is up while the call is still blocked.
    fake().hang(midisys::FakeMidi::Call::CreateSource);
    const int id = stage->connect("127.0.0.1", foh->controlPort(), "FOH", true, nullptr);
    ASSERT_TRUE(waitFor([&] { return connected(*stage, id) && fake().hanging(); }));
    // Moves the in-process clock, not real time; the busy time reported next is measured on it, so
    // at least these 6001 ms must show.
    fake().advance(6001);
    const Engine::MidiHealth health = stage->midiHealth();
    EXPECT_TRUE(health.ports.stuck);
    EXPECT_GE(health.ports.busyMs, 6001u);
    EXPECT_EQ(health.ports.busyWith, L"making \u201COrvane \u00B7 FOH\u201D");
    EXPECT_EQ(peerInfo(*stage, id).portState, "making");

    // The engine routes on while the worker waits.
    ASSERT_TRUE(stage->send(id, bytes("90 3C 40").data(), 3));
    // The note reaches FOH over the network session, which needs no port at Stage, so the blocked
    // call must not hold it up.
    EXPECT_TRUE(waitFor([&] { return heard.size() == 1; }));

    // Lets the blocked call finish. The port then becomes live without a new connection, and the
    // health must no longer report the worker as stuck.
    fake().release();
    EXPECT_TRUE(waitFor([&] { return peerInfo(*stage, id).portState == "live"; }));
    EXPECT_FALSE(stage->midiHealth().ports.stuck);
}

TEST(LocalDevices,
     ARouteOpensTheDeviceSidesItNamesCarriesTheirMidiAndClosesThemWhenNoRouteWantsThem) {
    fake();
    auto engine = started(midiConfig("Studio", false, true));
    const midisys::Ref keys = fake().addSource("Keys");
    const midisys::Ref synth = fake().addDestination("Synth");
    std::string error;
    Route play;
    play.from = "midiin:Keys";
    play.to = "midiout:Synth";
    int32_t playId = 0;
    ASSERT_TRUE(engine->addRoute(play, error, &playId)) << error;
    // A second route from the same source, to a peer that does not exist. It carries nothing but
    // gives Keys a second user, so that removing it later must not be what closes the device.
    Route spare;
    spare.from = "midiin:Keys";
    spare.to = "peer:9";
    int32_t spareId = 0;
    ASSERT_TRUE(engine->addRoute(spare, error, &spareId)) << error;
    ASSERT_TRUE(devicesSettle(*engine, [&] {
        auto states = sideStates(*engine);
        return states["in:Keys"] == "open" && states["out:Synth"] == "open";
    }));
    EXPECT_TRUE(fake().connected(keys));

    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    // Empties the log, so that its first entry after the next wait belongs to the note sent below
    // and not to the setup.
    engine->takeLog(log, dropped);
    ASSERT_TRUE(fake().emit(keys, {bytes("90 30 50")}));
    EXPECT_TRUE(waitFor([&] { return fake().takeSent(synth) == std::vector<Bytes>{bytes("90 30 50")}; }));
    engine->takeLog(log, dropped);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].kind, kLogDevice);
    EXPECT_EQ(log[0].out, 0);
    EXPECT_EQ(engine->deviceName(log[0].device), "Keys");

    // Keys stays open while one enabled route still names it.
    ASSERT_TRUE(engine->removeRoute(spareId));
    // Disabling is used here instead of removing: a route that is kept but switched off must not
    // hold its devices open either.
    play.enabled = false;
    ASSERT_TRUE(engine->updateRoute(playId, play, error)) << error;
    EXPECT_TRUE(devicesSettle(*engine, [&] {
        auto states = sideStates(*engine);
        return states["in:Keys"] == "closed" && states["out:Synth"] == "closed";
    }));
    EXPECT_FALSE(fake().connected(keys));
    // The engine goes before its devices do. The in-process MIDI system is shared by the tests of
    // this program, so both are taken out again to keep them from other tests' lists.
    engine.reset();
    fake().remove(keys);
    fake().remove(synth);
}

TEST(EndpointList, ListsPeersDevicesHostedDevicesNetworkEndpointsTransportsAndTransportPortsInOrder) {
    // Declared before the pair, so it is destroyed after the engines: Stage is given a plain
    // pointer to it and asks it for its endpoints.
    struct Ble : Transport {
        std::string prefix() const override { return "ble"; }
        bool send(const std::string&, const uint8_t*, size_t) override { return true; }
        std::vector<EndpointInfo> endpointList() override { return {{"ble:Keys", "ble", "Keys", 0, true}}; }
    } ble;
    Pair pair(true, true);
    Engine& stage = *pair.stage;
    const midisys::Ref keys = fake().addSource("Keys");
    const midisys::Ref synth = fake().addDestination("Synth");
    stage.setDevices({}, [] { return std::vector<EndpointInfo>{{"dev:Pads", "pads", "Pads", 0, true}}; });
    OscConfig osc;
    osc.id = "desk";
    osc.name = "Desk";
    osc.sendHost = "127.0.0.1";
    osc.sendPort = 9;
    std::string error;
    ASSERT_TRUE(stage.setOsc(osc, error)) << error;
    stage.addTransport(&ble);
    stage.transportEndpoint("ble:Keys", "", true, false);
    // Waits for parts that become ready independently: both devices, the peer's port and the
    // transport's port, which is the last entry of the list. count is used because indexing the
    // map would add the missing names.
    ASSERT_TRUE(devicesSettle(stage, [&] {
        auto states = sideStates(stage);
        return states.count("in:Keys") && states.count("out:Synth") && states.count("in:Orvane \u00B7 FOH") &&
               peerInfo(stage, pair.toFoh).portState == "live" && stage.endpoints().back().live;
    }));
    // Whether the OSC endpoint is live is read from the engine's status and not assumed; the test
    // requires that the list agrees with it.
    const bool oscLive = stage.netStatus().at(0).state == "live";

    // The order counts, since whole vectors are compared. Keys and Synth are present but not live,
    // as no route here names them and so nothing opens them. The first two entries are one peer
    // seen twice, as its port and as its network session.
    const std::vector<std::tuple<std::string, std::string, std::string, int, bool>> want = {
        {"port:" + std::to_string(pair.toFoh), "midiPort", "Orvane \u00B7 FOH", pair.toFoh, true},
        {"peer:" + std::to_string(pair.toFoh), "rtpPeer", "FOH", pair.toFoh, true},
        {"midiin:Keys", "midiIn", "Keys", 0, false},
        {"midiout:Synth", "midiOut", "Synth", 0, false},
        {"dev:Pads", "pads", "Pads", 0, true},
        {"osc:desk", "osc", "Desk", 0, oscLive},
        {"ble:Keys", "ble", "Keys", 0, true},
        {"tport:ble:Keys", "midiPort", "Orvane \u00B7 Keys", 0, true},
    };
    std::vector<std::tuple<std::string, std::string, std::string, int, bool>> got;
    for (const auto& e : stage.endpoints()) got.emplace_back(e.id, e.kind, e.name, e.peerId, e.live);
    // Every side the in-process system lists from other tests is left out of
    // the comparison; this engine's own ports never appear.
    got.erase(std::remove_if(got.begin(), got.end(),
                             [&](const auto& e) {
                                 // Drops foreign device sides but keeps those with "Orvane" in the
                                 // identifier, so that an own port wrongly listed as a device,
                                 // such as "midiin:Orvane · FOH", would still make the comparison
                                 // fail.
                                 const std::string& id = std::get<0>(e);
                                 return (id.rfind("midiin:", 0) == 0 || id.rfind("midiout:", 0) == 0) &&
                                        id != "midiin:Keys" && id != "midiout:Synth" &&
                                        id.find("Orvane") == std::string::npos;
                             }),
              got.end());
    EXPECT_EQ(got, want);
    // The transport is a local object, so the engine has to let go of it before the test ends.
    stage.removeTransport(&ble);
    pair.stage.reset();
    fake().remove(keys);
    fake().remove(synth);
}

TEST(EndpointList, APeerWithoutAPortIsListedUnderItsPrefixedNameAndNotLive) {
    fake();
    auto engine = started(midiConfig("Stage", false));
    auto other = started(midiConfig("FOH \"main\"", false));
    // Connected with an empty name, so the name in the list must come from the other side. Its
    // quotation marks have to arrive unchanged.
    const int id = engine->connect("127.0.0.1", other->controlPort(), "", true, nullptr);
    ASSERT_TRUE(waitFor([&] { return connected(*engine, id); }));
    const auto list = engine->endpoints();
    ASSERT_GE(list.size(), 2u);
    // The port entry is listed although virtual ports are off, so its identifier is already there
    // for a route; it is marked as not live, and the peer's port state is "none".
    EXPECT_EQ(list[0].id, "port:" + std::to_string(id));
    EXPECT_EQ(list[0].name, "Orvane \u00B7 FOH \"main\"");
    EXPECT_FALSE(list[0].live);
    EXPECT_EQ(peerInfo(*engine, id).portState, "none");
}

} // namespace
} // namespace orvane::test
