// The spaces thread on a real engine: test peers on 127.0.0.1 play the
// other Orvanes, send forged messages on their lanes and read what comes
// back; the link watch logs their comings and goings.
#include "lane_peer.h"
#include "spaces_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::LanePeer;

// One engine and one Spaces working on it. The constructor starts the engine but not the spaces
// thread: a test either calls watch() on its own thread, so that nothing happens between two
// looks, or calls spaces.start() and waits for the log.
struct WatchStage {
    explicit WatchStage(const std::string& name = "B")
        : engine(std::make_unique<Engine>(test::quietConfig(name))), spaces(*engine, nullptr) {
        std::string error;
        EXPECT_TRUE(engine->start(error)) << error;
    }
    ~WatchStage() { spaces.stop(); }
    PeerInfo connected(const std::string& name) { return test::connectedOrvane(*engine, name); }
    bool load(const std::string& text) { return spaces.load(text); }
    // The log of space s as event:detail lines, links only when asked.
    std::string log(const std::string& id, const std::string& kind = "") {
        // The spaces thread may be adding to the log meanwhile. An id that find() does not know
        // gives an empty text, the same as a space with no matching lines.
        std::lock_guard hold(spaces.stateLock());
        std::string lines;
        if (const Space* s = spaces.find(id))
            for (const auto& l : s->log)
                if (kind.empty() || l.kind == kind) lines += l.event + ":" + l.detail + "\n";
        return lines;
    }
    // One look of the link watch, made on the caller's thread. It takes the state lock itself, so
    // callers let go of theirs first.
    void watch() {
        std::lock_guard hold(spaces.stateLock());
        spaces.peersChanged(Engine::wallMs());
    }
    // Matches any part of the log, so a line's beginning is enough. log() takes the lock anew for
    // each try, which leaves the spaces thread room to write between tries.
    bool waitLog(const std::string& id, const std::string& line) {
        return test::waitFor([&] { return log(id).find(line) != std::string::npos; });
    }
    // Declared before spaces, which is built on *engine and so must be destroyed first.
    std::unique_ptr<Engine> engine;
    Spaces spaces;
};

// The texts a test peer's lane delivered, whole.
std::vector<std::string> texts(LanePeer& peer) {
    // Goes through the peer's whole record on each call, so counts grow over a test: 1 after the
    // definition, 4 after three more texts. Frames of a text whose last frame has not come yet are
    // left out.
    std::vector<std::string> out;
    std::vector<test::Bytes> pending;
    for (const auto& frame : peer.received()) {
        pending.push_back(frame);
        if (frame.size() > 6 && frame[6] == 0) { // "more" clear: the last frame of a text
            out.push_back(test::unpack(pending));
            pending.clear();
        }
    }
    return out;
}

// The engine under test is B, the owner; test peers play the other members. The cue's six MIDI
// bytes are a note on (144,60,100) and its note off (128,60,0).
constexpr const char* kShow = R"({"person":"Bea","spaces":[{"id":"s","name":"Show","rev":3,"members":[
    {"orvane":"B","role":"owner"},{"orvane":"Booth","role":"operator"},{"orvane":"Side","role":"viewer"}],
    "order":[{"name":"Intro","midi":[144,60,100,128,60,0],"announce":"Places"}]}]})";

TEST(SpaceLinks, TheWatchLogsComingsAndGoingsAndSendsTheDefinitionToAnArrival) {
    WatchStage stage;
    ASSERT_TRUE(stage.load(kShow));
    stage.watch(); // both down at the first look: nothing to say
    EXPECT_EQ(stage.log("s", "links"), "");

    auto booth = std::make_unique<LanePeer>("Booth", stage.engine->controlPort());
    ASSERT_TRUE(booth->ok);
    const PeerInfo first = stage.connected("Booth");
    stage.watch();
    stage.watch(); // unchanged: nothing more
    EXPECT_EQ(stage.log("s", "links"), "Connected:Booth is here\n");
    std::vector<std::string> got;
    // The predicate stores what it read in got, so the checks below see the very texts that ended
    // the wait.
    ASSERT_TRUE(test::waitFor([&] { return (got = texts(*booth)).size() == 1; }));
    EXPECT_EQ(sj::parse(got[0])["t"].str(), "space");
    EXPECT_EQ(sj::parse(got[0])["space"]["id"].str(), "s");

    booth.reset();
    // The engine notices the loss in its own time. A look before that would still find the old
    // session connected and log nothing.
    ASSERT_TRUE(test::waitFor([&] {
        for (const auto& p : stage.engine->peers())
            if (p.id == first.id && p.state == "connected") return false;
        return true;
    }));
    stage.watch();
    EXPECT_EQ(stage.log("s", "links"), "Connected:Booth is here\nLink lost:Booth is gone \xC2\xB7 messages for it "
                                       "wait and go when it is back\n");

    // A new session between two looks is news too.
    booth = std::make_unique<LanePeer>("Booth", stage.engine->controlPort());
    const int32_t second = stage.connected("Booth").id;
    stage.watch();
    // The new peer is built before the assignment destroys the old one, so two Booths can be
    // connected for a moment. The wait therefore asks for exactly one, with an id other than the
    // second session's.
    booth = std::make_unique<LanePeer>("Booth", stage.engine->controlPort());
    ASSERT_TRUE(test::waitFor([&] {
        int32_t last = 0, count = 0;
        for (const auto& p : stage.engine->peers())
            if (p.name == "Booth" && p.orvane && p.state == "connected") last = p.id, ++count;
        return count == 1 && last != second;
    }));
    // No look fell into the gap, so the watch can tell the new session only by its changed id: it
    // logs "Reconnected" and no second "Link lost".
    stage.watch();
    const std::string links = stage.log("s", "links");
    EXPECT_NE(links.find("Reconnected:Booth is here\n"), std::string::npos) << links;
    ASSERT_TRUE(test::waitFor([&] { return !texts(*booth).empty(); })) << "the definition again";
}

TEST(SpaceLinks, WhatWaitsForAConnectedOrvaneGoesAtTheNextLookWithoutALogLine) {
    WatchStage stage;
    ASSERT_TRUE(stage.load(kShow));
    LanePeer booth("Booth", stage.engine->controlPort());
    ASSERT_TRUE(booth.ok);
    stage.connected("Booth");
    stage.watch();
    ASSERT_TRUE(test::waitFor([&] { return texts(booth).size() == 1; }));
    const std::string before = stage.log("s");
    {
        // Held for the pushes only, since watch() below takes the same lock.
        std::lock_guard hold(stage.spaces.stateLock());
        for (const char* text : {"one", "two", "three"}) stage.spaces.outbox.push_back({"Booth", text, 0, 0, "test"});
    }
    stage.watch();
    EXPECT_EQ(stage.spaces.outboxSize(), 0u);
    EXPECT_EQ(stage.log("s"), before);
    std::vector<std::string> got;
    ASSERT_TRUE(test::waitFor([&] { return (got = texts(booth)).size() == 4; }));
    // Joined in order of arrival, so this checks the order of the outbox as well as its content;
    // got[0] is the definition.
    EXPECT_EQ(got[1] + got[2] + got[3], "onetwothree");
}

TEST(SpaceLinks, AnOwnersCueRunsHereSendsItsMidiAndIsConfirmed) {
    // Here the engine plays Booth, the operator, and the space comes from a peer that owns it.
    WatchStage stage("Booth");
    LanePeer owner("Owner", stage.engine->controlPort()), side("Side", stage.engine->controlPort());
    ASSERT_TRUE(owner.ok && side.ok);
    const PeerInfo ownerPeer = stage.connected("Owner");
    stage.connected("Side");
    // The invitation arrives before the thread runs and waits in the inbox.
    ASSERT_TRUE(owner.send(test::pack(R"({"t":"space","space":{"id":"s","name":"Show","rev":1,"members":[
        {"orvane":"Owner","role":"owner"},{"orvane":"Booth","role":"operator"},{"orvane":"Side","role":"viewer"}],
        "order":[{"name":"Intro","midi":[144,60,100,128,60,0],"announce":"Places"}]}})")));
    stage.spaces.start();
    // The second call meets a thread that is already running.
    stage.spaces.start();
    ASSERT_TRUE(stage.waitLog("s", "Invitation:from Owner as operator"));

    // The cue's MIDI leaves from the device "cues-s", named after the space's id. The route and
    // the follow must stand before the cue is sent, or there would be no delivery and no trace to
    // check.
    Route out;
    out.from = "dev:cues-s";
    out.to = "peer:" + std::to_string(ownerPeer.id);
    std::string error;
    ASSERT_TRUE(stage.engine->addRoute(out, error)) << error;
    stage.engine->follow("dev:cues-s", Match(), 10);

    // The refusal names Side, the peer whose lane brought the message, not the "Sid" written in
    // it. Waiting for that line puts the refusal before the owner's cue.
    ASSERT_TRUE(side.send(test::pack(R"({"t":"op","space":"s","by":"Sid","op":"cue","index":0})")));
    ASSERT_TRUE(stage.waitLog("s", "Refused:Side is viewer: \"cue\" needs an operator"));
    ASSERT_TRUE(owner.send(test::pack(R"({"t":"op","space":"s","by":"Ann","op":"cue","index":0})")));
    ASSERT_TRUE(stage.waitLog("s", "Cue:Cue 1 \xC2\xB7 Intro \xC2\xB7 MIDI 6 bytes"));
    {
        std::lock_guard hold(stage.spaces.stateLock());
        EXPECT_EQ(stage.spaces.find("s")->current, 0);
        ASSERT_EQ(stage.spaces.banners.size(), 1u);
        EXPECT_EQ(stage.spaces.banners[0].text, "Places");
    }
    const auto traces = stage.engine->traces(0);
    // The six bytes go out as two messages, each with its own trace; 144 in the definition is the
    // 0x90 seen here.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].in, (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_GE(traces[0].delivered, 1);
    EXPECT_GE(traces[1].delivered, 1);

    std::vector<std::string> got;
    ASSERT_TRUE(test::waitFor([&] { return !(got = texts(owner)).empty(); }));
    EXPECT_EQ(got.back(), R"({"t":"op","space":"s","by":"","op":"ack","index":0})");
    EXPECT_TRUE(texts(side).empty()) << "refusals get no answer";

    // Stop and start again: a new thread that still applies what arrives.
    stage.spaces.stop();
    stage.spaces.start();
    ASSERT_TRUE(owner.send(test::pack(R"({"t":"gone","space":"s"})")));
    // The lock is taken inside each try: held across the wait, it would keep the thread from
    // removing the space.
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard hold(stage.spaces.stateLock());
        return stage.spaces.find("s") == nullptr;
    }));
}

TEST(SpaceLinks, ScenePartsNamePeersByNameAndSetTheirFilters) {
    WatchStage stage;
    LanePeer peer("Stage", stage.engine->controlPort());
    ASSERT_TRUE(peer.ok);
    const int32_t id = stage.connected("Stage").id;
    Route route;
    route.from = "peer:" + std::to_string(id);
    route.to = "midiout:Synth";
    Rule transpose;
    transpose.kind = Rule::Kind::transpose;
    transpose.amount = 12;
    route.rules = {transpose};
    std::string error;
    ASSERT_TRUE(stage.engine->addRoute(route, error)) << error;

    // Held to the end for capture() and recall(). It is released before the stage is destroyed, so
    // the destructor's stop() runs without it.
    std::lock_guard hold(stage.spaces.stateLock());
    const auto part = stage.spaces.capture();
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0].key + "=" + part[0].value, "filter:Stage=0,0,0,65535");
    // The route was made with the peer's id, which changes with each session; the captured part
    // carries the name instead. The final 12 is the transpose amount.
    EXPECT_EQ(part[1].key + "=" + part[1].value,
              "route:peer@Stage>midiout:Synth=1|auto|transpose:4095:65535:000:65535:0123456789abcdef:12");

    int32_t changes = -1, safe = -1;
    // The route part equals what already stands, so only the filter counts as a change. Its value
    // "1" gives just the first field, the clock; the others stay off and the channels stay at
    // 65535, which is 0xFFFF.
    EXPECT_EQ(stage.spaces.recall({part[1], {"filter:Stage", "1"}}, {}, changes, safe), "");
    EXPECT_EQ(changes, 1);
    const Filters filters = stage.connected("Stage").filters;
    EXPECT_TRUE(filters.clock);
    EXPECT_FALSE(filters.sense || filters.sysex);
    EXPECT_EQ(filters.channels, 0xFFFF);
}

} // namespace
} // namespace orvane
