// The engine's traffic sampling, driven by hand: once a second of engine time
// the tick turns the counters of peers, endpoints and routes into traffic
// series with their kinds and names, and the sampler's alerts become engine
// alerts.
#include "engine_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::EndsWith;
using testing::StartsWith;

// The engine is built but not started here, so the tests see just the ticks they ask for. Engine
// time is a plain number of microseconds in the fixture, which makes the sampling exact to the
// microsecond and lets a minute of it pass without waiting.
class TrafficByHand : public ::testing::Test {
protected:
    TrafficByHand() : engine(quietConfig("Here", 5008)) {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        studio = internals(engine).newPeer(true).get(); // an outgoing peer is never forgotten by the tick
        studio->name = "Studio";
    }

    // The ASSERT leaves this helper alone, not the test that called it: after a refused route the
    // test runs on and fails again further down.
    void route(const std::string& from, const std::string& to, int rateLimit = 0) {
        Route r;
        r.from = from;
        r.to = to;
        r.rateLimit = rateLimit;
        std::string error;
        ASSERT_TRUE(engine.addRoute(r, error)) << error;
    }

    // Moves the clock on before ticking, so the first call ticks at 6'000'000 and `t` is
    // afterwards the time of the latest tick. The lock is held around the tick, as it is wherever
    // these tests touch a peer.
    void second() {
        t += 1'000'000;
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).tickLocked(t);
    }

    Engine engine;
    // Borrowed from the engine, which keeps the peer; it must not be used once the engine is gone.
    Engine::Peer* studio = nullptr;
    uint64_t t = 5'000'000;
};

TEST_F(TrafficByHand, EveryPeerPortDeviceAndRouteIsSampledUnderItsKindAndName) {
    route("midiin:Keys", "port:" + std::to_string(studio->id));
    route("dev:pads", "midiout:Synth");
    const Bytes note{0x90, 60, 100};
    for (int i = 0; i < 2; ++i) { // an endpoint's first sample pass is only the base of the next
        engine.fromDevice("in:Keys", note.data(), note.size());
        engine.fromVirtualDevice("dev:pads", note.data(), note.size());
        second();
    }
    {
        // The peer's counters are set directly, as no network session runs. The two filter counts
        // have no column of their own: 2 in and 1 out are added up to the 3 expected as dropped.
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        studio->messagesIn = 7;
        studio->rtpIn.packets = 5;
        studio->rtpIn.lost = 1;
        studio->filteredIn = 2;
        studio->filteredOut = 1;
    }
    second();
    // Reading a missing key with [] adds an empty entry, so a series that was not sampled shows up
    // as a failed comparison rather than a crash.
    std::map<std::string, std::pair<std::string, std::string>> seen;
    std::map<std::string, Traffic::Row> rows;
    for (const auto& row : engine.trafficNow()) {
        seen[row.key] = {row.kind, row.name};
        rows[row.key] = row;
    }
    const std::string id = std::to_string(studio->id);
    EXPECT_EQ(seen["peer:" + id], (std::pair<std::string, std::string>{"rtpPeer", "Studio"}));
    EXPECT_EQ(seen["port:" + id], (std::pair<std::string, std::string>{"midiPort", "Orvane \u00B7 Studio"}));
    EXPECT_EQ(seen["midiin:Keys"], (std::pair<std::string, std::string>{"midiIn", "Keys"}));
    EXPECT_EQ(seen["midiout:Synth"], (std::pair<std::string, std::string>{"midiOut", "Synth"}));
    EXPECT_EQ(seen["dev:pads"], (std::pair<std::string, std::string>{"device", "pads"}));
    bool routeSeen = false;
    // The number in a route's key is not known here, so the row is found by its name, the two ends
    // joined by an arrow.
    for (const auto& [key, kindName] : seen) {
        if (kindName.second != "dev:pads \u2192 midiout:Synth") continue;
        routeSeen = true;
        EXPECT_THAT(key, StartsWith("route:"));
        EXPECT_EQ(kindName.first, "route");
        EXPECT_EQ(rows[key].totals.msgsOut, 2u);
    }
    EXPECT_TRUE(routeSeen);
    const auto& peer = rows["peer:" + id].totals;
    EXPECT_EQ(peer.msgsIn, 7u);
    EXPECT_EQ(peer.packets, 5u);
    EXPECT_EQ(peer.lost, 1u);
    EXPECT_EQ(peer.dropped, 3u);
    EXPECT_EQ(rows["midiin:Keys"].totals.msgsIn, 2u);
    EXPECT_EQ(rows["midiout:Synth"].totals.msgsOut, 2u);
    // Three ticks have passed since the first note: the first gave the base, the other two a
    // sample each.
    EXPECT_EQ(engine.trafficHistory("midiin:Keys", 0).size(), 2u);
}

TEST_F(TrafficByHand, SamplesAreTakenOnceASecondOfEngineTime) {
    second();
    auto tickAt = [&](uint64_t at) {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).tickLocked(at);
    };
    // The base is taken at 6'000'000. Nine ticks from 6'100'000 to 6'900'000 and one at 6'999'999
    // must add nothing; the one at exactly 7'000'000 gives the first sample.
    const uint64_t first = t;
    for (int i = 1; i < 10; ++i) tickAt(t += 100'000);
    tickAt(t = first + 999'999);
    EXPECT_TRUE(engine.trafficHistory("peer:" + std::to_string(studio->id), 0).empty());
    t += 1;
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).tickLocked(t);
    }
    EXPECT_EQ(engine.trafficHistory("peer:" + std::to_string(studio->id), 0).size(), 1u);
}

TEST_F(TrafficByHand, APeersLossOverTenSecondsBecomesAnEngineWarning) {
    second();
    // Empties the queue, so that the count of one below covers nothing from before the ten
    // seconds.
    engine.takeAlerts();
    for (int i = 1; i <= 10; ++i) {
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            // Ten rounds of 20 make 200 packets received. The 5 lost in the last round come on
            // top, hence 5 of 205, which is 2.4 % and is written as 2 %.
            studio->rtpIn.packets += 20;
            if (i == 10) studio->rtpIn.lost += 5;
        }
        second();
    }
    const auto alerts = engine.takeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].peer, 0);
    EXPECT_EQ(alerts[0].level, "warning");
    EXPECT_EQ(alerts[0].text, "\"Studio\" lost 5 of 205 packets in 10 s (2 %).");
}

TEST_F(TrafficByHand, AFloodAndARouteFarOverItsRateRaiseTheirAlerts) {
    route("dev:ctl", "midiout:Synth", 10);
    const Bytes first{0x90, 1, 1};
    engine.fromVirtualDevice("dev:ctl", first.data(), first.size()); // the device's series starts here
    second();
    engine.takeAlerts();
    for (int i = 0; i < 3500; ++i) {
        // The note number wraps at 128 because a MIDI data byte must stay below 0x80.
        const Bytes note{0x90, static_cast<uint8_t>(i % 128), 100};
        engine.fromVirtualDevice("dev:ctl", note.data(), note.size());
    }
    second();
    std::vector<std::string> texts;
    for (const auto& a : engine.takeAlerts()) texts.push_back(a.level + ": " + a.text);
    EXPECT_THAT(texts, testing::Contains("problem: Route dev:ctl \u2192 midiout:Synth is far over its rate: messages "
                                         "were dropped."));
    // The figure is left open: the test asks just that the device is reported by its short name,
    // with some rate.
    EXPECT_THAT(texts, testing::Contains(
                           testing::AllOf(StartsWith("warning: \"ctl\" carries "), EndsWith(" messages a second."))));
    // The route carries the same flood and its name begins with the device's, so this makes sure
    // that a busy route is not reported as a flood as well.
    for (const auto& text : texts) EXPECT_THAT(text, testing::Not(StartsWith("warning: \"dev:ctl \u2192")));
}

TEST_F(TrafficByHand, TheExportQuotesEveryTextFieldAndTheHistoryKeepsTheMinutesAskedFor) {
    // Two ticks are the least that put a row into the export: the base, then one sample.
    second();
    second();
    const std::string csv = engine.trafficExport(false);
    EXPECT_THAT(csv, StartsWith("time_ms,key,kind,name,msgs_in_per_s,msgs_out_per_s,kb_in_per_s,kb_out_per_s,lost,"
                                "recovered,resent,dropped,held,thinned\n"));
    EXPECT_THAT(csv, testing::HasSubstr(",\"peer:" + std::to_string(studio->id) + "\",\"rtpPeer\",\"Studio\","));
    EXPECT_THAT(engine.trafficExport(true), StartsWith("{\"keepMinutes\":10,\"series\":[{\"key\":\""));
    // Comes after the JSON check, which expects the ten minutes of an untouched engine. The
    // setting is held between 1 and 120 minutes, and at 1 minute the 70 further ticks leave the
    // newest 60 samples.
    engine.setTrafficKeep(500);
    EXPECT_EQ(engine.trafficKeep(), 120);
    engine.setTrafficKeep(0);
    EXPECT_EQ(engine.trafficKeep(), 1);
    for (int i = 0; i < 70; ++i) second();
    EXPECT_EQ(engine.trafficHistory("peer:" + std::to_string(studio->id), 0).size(), 60u);
}

} // namespace
} // namespace orvane::test
