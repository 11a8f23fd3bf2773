// Session supervision on a stepped clock: a started engine whose network
// thread is suspended (test hook), so the test ticks it by hand and reads
// what it sends at a peer played by plain sockets.
#include "engine/Extension.h"
#include "engine/Path.h"
#include "engine_support.h"
#include "midi/Bytes.h"
#include "midi/LaneDatagram.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// One datagram as the peer read it from its socket.
struct Heard {
    uint64_t at; // engine us of the tick that sent it
    Bytes bytes;
};

// The letter after FF FF 'J', or 0 for anything else. A plain AppleMIDI command such as IN has 'I'
// in third place and so gives 0, as does a packet shorter than 8 bytes.
char kindOf(const Bytes& b) { return b.size() >= 8 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 'J' ? char(b[3]) : 0; }

std::vector<uint64_t> timesOf(const std::vector<Heard>& heard, char kind) {
    std::vector<uint64_t> at;
    for (const auto& h : heard)
        if (kindOf(h.bytes) == kind) at.push_back(h.at);
    return at;
}

// Differences between neighbours: {10, 1010, 3010} gives {1000, 2000}. An empty list or a single
// time gives an empty result.
std::vector<uint64_t> gaps(const std::vector<uint64_t>& at) {
    std::vector<uint64_t> out;
    for (size_t i = 1; i < at.size(); ++i) out.push_back(at[i] - at[i - 1]);
    return out;
}

class Supervised : public ::testing::Test {
protected:
    Supervised() : engine(config(clock)), fake(freePair()), extra(freePair()) {
        std::string error;
        EXPECT_TRUE(engine.start(error)) << error;
        engine.suspend(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the network thread's last pass ends
        // From here on t and the stepped clock move by the same amounts, so t stays the engine's
        // own time and can be compared exactly.
        t = engine.nowUs();
    }

    static EngineConfig config(std::shared_ptr<SteppedClock> clock) {
        auto c = quietConfig("Here");
        c.clock = std::move(clock);
        return c;
    }

    // A peer whose session has just come up; the next tick takes it in.
    Engine::Peer& peer(bool initiator, const std::string& name = "Studio", FakePeer* at = nullptr) {
        at = at ? at : &fake;
        // The engine's internals are read and changed under this lock throughout. It is recursive,
        // so a helper that takes it may be called while it is held.
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        auto p = internals(engine).newPeer(initiator);
        p->name = name;
        p->ip = kLocal;
        p->port = at->control.port;
        p->dataPort = at->data.port;
        p->keep = initiator;
        // The session is put together by hand in the connected state, with no invitation
        // exchanged. Tests of the invitation itself make the engine call again or feed it an IN.
        p->session = std::make_unique<Session>(engine.token(), "Here", initiator, 7);
        p->session->state = Session::connected;
        p->session->peerSsrc = at->ssrc;
        // Both times start at now. Left at an older value, the time-outs would count from before
        // the peer existed.
        p->session->lastHeard = p->session->lastSyncAnswer = t;
        return *p;
    }

    // The peer answers our hello, as an Orvane does.
    void hello(FakePeer& from) {
        // Fed straight into the engine instead of through a socket, so it takes effect at the
        // current t without a tick. Until this is called the peer counts as a plain AppleMIDI one.
        // The last value is 0 here and 1 in the hellos the engine sends by itself.
        const auto h = orvanePacket('H', from.ssrc, 0);
        engine.onControl(h.data(), h.size(), kLocal, from.control.port);
    }

    void tick(uint64_t step) {
        // The clock moves before the engine looks at it, so the pass runs at the new t. A step of
        // 0 gives one more pass at the same time.
        clock->advance(step);
        t += step;
        engine.tick();
    }

    // Ticks through `span` in steps, collecting what reaches `socket`.
    std::vector<Heard> run(uint64_t span, uint64_t step, const Socket& socket) {
        std::vector<Heard> heard;
        // Steps are whole, so a span that is not a multiple of the step runs over: 2500 in steps
        // of 1000 takes three ticks and ends at 3000.
        for (const uint64_t end = t + span; t < end;) {
            tick(step);
            // Everything waiting is stamped with the tick just made. Datagrams left from before
            // run() get the first tick's time, which is why tests drain the socket beforehand.
            for (auto b = socket.receive(0); !b.empty(); b = socket.receive(0)) heard.push_back({t, b});
        }
        return heard;
    }

    // One pass of the network thread when nothing arrives: it sleeps to the
    // time the tick gave, never less than its ordinary 2 ms.
    void idlePass() {
        uint64_t until = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            until = internals(engine).idleUntilLocked(t);
        }
        // With t at 10000, a given time of 10500 or one already past makes a step of 2000, and
        // 50000 makes a step of 40000. Taking the larger value first also keeps the unsigned
        // subtraction from wrapping.
        tick(std::max(until, t + 2000) - t);
    }

    void drain(const Socket& socket) {
        while (!socket.receive(0).empty()) {
        }
    }

    // Taking the alerts also removes them, so a call whose result is dropped clears what earlier
    // steps raised.
    std::vector<std::string> alertTexts() {
        std::vector<std::string> texts;
        for (auto& a : engine.takeAlerts()) texts.push_back(a.text);
        return texts;
    }

    // Gives -1 when the peer has no session at all.
    int state(Engine::Peer& p) {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        return p.session ? p.session->state : -1;
    }

    // Must stay declared before engine: members are initialised in this order, and the constructor
    // hands the clock to the engine's configuration.
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    Engine engine;
    FakePeer fake;
    FakePeer extra;
    uint64_t t = 0; // engine microseconds
};

TEST_F(Supervised, APlainApplemidiPeerGetsExactlyThreeHellosASecondApartAndNoKeepalive) {
    // No hello() follows, so the engine has nothing to tell it that this peer is an Orvane.
    Engine::Peer& p = peer(false);
    const auto heard = run(10'000'000, 10'000, fake.control);
    const auto hellos = timesOf(heard, 'H');
    ASSERT_EQ(hellos.size(), 3u);
    // The gaps can be compared exactly because the 10 ms step divides a second evenly.
    EXPECT_EQ(gaps(hellos), (std::vector<uint64_t>{1'000'000, 1'000'000}));
    for (const auto& h : heard)
        if (kindOf(h.bytes) == 'H') {
            EXPECT_EQ(h.bytes, orvanePacket('H', engine.token(), 1));
        }
    EXPECT_TRUE(timesOf(heard, 'K').empty());
    EXPECT_EQ(state(p), Session::connected); // no keepalive time-out for a plain peer
}

TEST_F(Supervised, AnOrvaneGetsAKeepaliveEverySecondOnItsMainAddressAndItsPathsInUse) {
    Engine::Peer& p = peer(false);
    Socket unused;
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        auto send = [this](int link, int channel, uint32_t ip, uint16_t port, std::vector<uint8_t> bytes) {
            internals(engine).sendLink(link, channel, ip, port, bytes);
        };
        // The last value is the one that differs between the two paths: the path with false gets
        // keepalives, the one with true gets nothing.
        p.extras.push_back({1, makeUdpPath(send, -1, kLocal, extra.control.port, extra.data.port, ""), false});
        p.extras.push_back({2, makeUdpPath(send, -1, kLocal, unused.port, unused.port, ""), true}); // dual path only
    }
    tick(10'000);
    hello(fake);
    // Throws away the hello the engine sent in the tick above. Left in the socket, it would break
    // the check below that no further hello goes out.
    drain(fake.control);
    std::vector<Heard> onExtra;
    const auto heard = run(3'900'000, 10'000, fake.control); // heard last at its hello: 4 s from then it is gone
    // Read in one go after the run, so there is no tick to stamp these with. Only their number is
    // compared.
    for (auto b = extra.control.receive(0); !b.empty(); b = extra.control.receive(0)) onExtra.push_back({0, b});

    const auto keepalives = timesOf(heard, 'K');
    // Four keepalives a second apart span 3 s, which fits into the 3.9 s run wherever the first
    // one falls.
    ASSERT_EQ(keepalives.size(), 4u);
    for (uint64_t gap : gaps(keepalives)) EXPECT_EQ(gap, 1'000'000u);
    Bytes keepalive = bytes("FF FF 'JK'");
    put32(keepalive, engine.token());
    for (const auto& h : heard)
        if (kindOf(h.bytes) == 'K') {
            EXPECT_EQ(h.bytes, keepalive);
        }
    EXPECT_EQ(timesOf(onExtra, 'K').size(), keepalives.size());
    EXPECT_TRUE(unused.receive(0).empty());
    EXPECT_TRUE(timesOf(heard, 'H').empty()); // the hello was answered
    EXPECT_EQ(state(p), Session::connected);
}

TEST_F(Supervised, AnOrvaneThatGoesSilentFailsAfterItsKeepaliveTimeOutInShortSeconds) {
    struct Case {
        int deadAfterMs;
        const char* seconds;
    };
    // A 0 leaves the time-out alone, which shows the default of 4 s. The text cuts and does not
    // round, so 1999 ms reads "1.9", and from 10 s on a whole number loses its decimal, so 10000
    // ms reads "10".
    for (const Case c :
         {Case{0, "4.0"}, Case{1500, "1.5"}, Case{1999, "1.9"}, Case{10000, "10"}, Case{12500, "12.5"}}) {
        SCOPED_TRACE(c.seconds);
        Engine::Peer& p = peer(false, std::string("Peer ") + c.seconds);
        if (c.deadAfterMs > 0) engine.setTimeouts(p.id, c.deadAfterMs, -1);
        // The engine takes the new session in before the hello arrives. The hello then sets the
        // moment from which the silence is counted.
        tick(1000);
        hello(fake);
        const uint64_t limit = static_cast<uint64_t>(c.deadAfterMs > 0 ? c.deadAfterMs : 4000) * 1000;
        tick(limit); // exactly the time-out: not yet
        EXPECT_EQ(state(p), Session::connected);
        // Drops the alerts raised up to here, so that the comparison below sees the time-out's
        // alert alone.
        alertTexts();
        tick(1);
        EXPECT_EQ(state(p), Session::lost);
        tick(1000);
        const std::string text = "No keepalive for " + std::string(c.seconds) +
                                 " s: the other side is gone (closed, crashed, asleep or off the network).";
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"\"" + p.name + "\": " + text});
        // The next case sets up its peer at the same address and port, so this one has to go
        // first.
        engine.disconnect(p.id, true);
        drain(fake.control);
    }
}

TEST_F(Supervised, AnOrvaneAsleepIsHeldPastItsTimeOutUntilItsHoldTimeIsOver) {
    struct Case {
        int holdS;
        uint64_t holdUs;
        uint64_t step;
    };
    // A hold time of 0 is checked as eight hours, 28,800 s, which takes 960 ticks of 30 s. The ull
    // makes the product 64 bits wide, since 28,800,000,000 does not fit an int.
    for (const Case c : {Case{600, 600'000'000, 1'000'000}, Case{0, 8ull * 3600 * 1'000'000, 30'000'000}}) {
        SCOPED_TRACE(c.holdS);
        Engine::Peer& p = peer(false, "Sleeper " + std::to_string(c.holdS));
        engine.setTimeouts(p.id, 0, c.holdS);
        tick(1000);
        hello(fake);
        const auto z = orvanePacket('Z', fake.ssrc);
        engine.onControl(z.data(), z.size(), kLocal, fake.control.port);
        const uint64_t since = t;
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            ASSERT_TRUE(p.asleep);
        }
        while (t + c.step <= since + c.holdUs) tick(c.step);
        EXPECT_EQ(state(p), Session::connected);
        // The loop stops at or before the hold's last microsecond, and this step covers the rest
        // plus one. With 600 s in steps of 1 s it is a tick of exactly 1 us.
        tick(since + c.holdUs + 1 - t);
        EXPECT_EQ(state(p), Session::lost);
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            EXPECT_EQ(p.session->reason, "Asleep for longer than the session's hold time.");
        }
        engine.disconnect(p.id, true);
        drain(fake.control);
    }
}

TEST_F(Supervised, ALostOutgoingPeerIsCalledAfter124815AndThenEvery30SecondsPlusASpread) {
    Engine::Peer& p = peer(true);
    tick(1000);
    // The waits in the order they are used, one per failed attempt. The last value comes twice to
    // show that the wait stops growing.
    const uint64_t kBackoff[] = {1'000'000, 2'000'000, 4'000'000, 8'000'000, 15'000'000, 30'000'000, 30'000'000};
    std::set<uint64_t> spreads;
    for (uint64_t expected : kBackoff) {
        const Session* before = nullptr;
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            // Kept for comparison only. A new call puts a new Session in the peer, so a changed
            // pointer is how the loop below sees that the engine called.
            before = p.session.get();
            p.session->fail("Gone."); // the connection, then each new attempt, fails at once
        }
        tick(1000); // the loss is seen here
        const uint64_t lostAt = t;
        bool called = false;
        // The search goes on for 300 ms past the expected wait, beyond the largest spread of 250
        // ms, so a call that never comes fails the assertion instead of looping forever.
        while (!called && t - lostAt < expected + 300'000) {
            tick(1000);
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            called = p.session.get() != before;
        }
        ASSERT_TRUE(called) << expected;
        const uint64_t delay = t - lostAt;
        EXPECT_GE(delay, expected);
        // The spread stays below 250 ms. The extra 1000 us is the length of one tick, as a call is
        // noticed only at the end of the tick that made it.
        EXPECT_LT(delay, expected + 250'000 + 1000);
        spreads.insert(delay - expected);
        drain(fake.control);
    }
    EXPECT_GT(spreads.size(), 1u); // the spread is drawn each time
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    EXPECT_EQ(p.tries, 7);
}

TEST_F(Supervised, ARefusedInvitationIsTriedAgainAfterExactlyThirtySeconds) {
    Engine::Peer& p = peer(true);
    tick(1000);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        p.session->fail("Gone.");
    }
    const Session* attempt = nullptr;
    // Ticks through the first back-off, whatever its spread, until the engine's own invitation is
    // out. The refusal needs the token of that attempt.
    while (!attempt) {
        tick(1000);
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        if (p.session->state == Session::inviting) attempt = p.session.get();
    }
    // The refusal carries the invitation's token, which ties it to this attempt, and it takes
    // effect inside onControl, before any tick.
    const auto no = applePacket(apple::Cmd::NO, attempt->token, fake.ssrc);
    engine.onControl(no.data(), no.size(), kLocal, fake.control.port);
    ASSERT_EQ(state(p), Session::refused);
    // The 30 s count from the tick that notices the refusal, not from the packet's arrival.
    tick(1000);
    const uint64_t seenAt = t;
    // One step to the last microsecond before the call. Unlike the ordinary back-off this wait has
    // no spread, so the very next microsecond must bring the new attempt.
    tick(30'000'000 - 1);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        EXPECT_EQ(p.session.get(), attempt);
    }
    tick(1);
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    EXPECT_NE(p.session.get(), attempt);
    EXPECT_EQ(t - seenAt, 30'000'000u);
}

TEST_F(Supervised, APeerEndedByEitherSideIsNotCalledAgain) {
    struct Case {
        const char* how;
        std::function<void(Engine::Peer&)> end;
    };
    // Each end is run against a fresh outgoing peer, the kind that would be called again had it
    // merely been lost.
    const Case cases[] = {
        {"end notice from the other side",
         [&](Engine::Peer&) {
             const auto x = endPacket(fake.ssrc, {engine.token(), 1, "Show is over"});
             engine.onControl(x.data(), x.size(), kLocal, fake.control.port);
         }},
        {"clean BY from the other side",
         [&](Engine::Peer&) {
             const auto by = applePacket(apple::Cmd::BY, 0, fake.ssrc);
             engine.onControl(by.data(), by.size(), kLocal, fake.control.port);
         }},
        {"disconnected here", [&](Engine::Peer& p) { engine.disconnect(p.id, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Engine::Peer& p = peer(true, c.how);
        tick(1000);
        hello(fake);
        c.end(p);
        const Session* ended = nullptr;
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            ended = p.session.get();
            EXPECT_TRUE(p.finished());
        }
        // Two minutes is far longer than the longest back-off of 30 s plus its spread, so a
        // pending call would have shown up by the end.
        run(120'000'000, 100'000, fake.control);
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            // The same Session object and a count of 0 together show that no new attempt was made,
            // not even one that failed.
            EXPECT_EQ(p.session.get(), ended);
            EXPECT_EQ(p.tries, 0);
        }
        engine.disconnect(p.id, true);
    }
}

TEST_F(Supervised, ARequestNeverAnsweredGoesFourTimes300MsApartThenShowsNoAnswer) {
    Engine::Peer& p = peer(false);
    tick(1000);
    hello(fake);
    tick(1000);
    drain(fake.control);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        // The 4 is the length of the name that follows it. The text "in:Keys" is the key under
        // which the outcome appears in the peer's row below.
        internals(engine).sendOrvaneRequest(p, 'S', {1, 'i', 4, 'K', 'e', 'y', 's'}, "in:Keys", true);
    }
    // Four sends 300 ms apart span 0.9 s. The rest of the 2 s lets the last one run out of time,
    // so that the row turns to "no answer".
    const auto heard = run(2'000'000, 1000, fake.control);
    const auto selects = timesOf(heard, 'S');
    ASSERT_EQ(selects.size(), 4u);
    // The first request left before run() began. Sent at T and stamped T + 1000, it would make the
    // first gap look like 299,000, so only the later gaps are compared.
    EXPECT_EQ(selects[2] - selects[1], 300'000u); // the first is stamped with the tick that read it
    EXPECT_EQ(selects[3] - selects[2], 300'000u);
    const auto row = peerInfo(engine, p.id);
    ASSERT_EQ(row.remoteSelections.size(), 1u);
    EXPECT_EQ(row.remoteSelections[0], (std::pair<std::string, std::string>{"in:Keys", "no answer"}));
}

TEST_F(Supervised, AFirstLaneTransmissionWithThreeCopiesGoesTwiceAtOnceAndOnceAfterTheGap) {
    Engine::Peer& p = peer(false);
    // Three copies of a first transmission, with 5 ms before the delayed one.
    engine.setRedundancy(p.id, 3, 5);
    tick(1000);
    hello(fake);
    tick(1000);
    const Bytes cue{0xC0, 5};
    ASSERT_EQ(engine.sendReliable(p.id, cue.data(), cue.size(), 0), 1);
    // One call is one tick of the given length. Datagrams on the data port that do not parse as
    // lane data are left out of the count.
    auto lane = [&](uint64_t step) {
        std::vector<uint64_t> seqs;
        for (const auto& h : run(step, step, fake.data)) {
            lane::Data d;
            if (lane::parseData(h.bytes.data(), h.bytes.size(), d)) seqs.push_back(d.seq);
        }
        return seqs;
    };
    const auto first = lane(1000);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], first[1]);
    // The ticks stand 1, 4 and 6 ms after the sendReliable call. The delayed copy is not yet due
    // in the second and has come due by the third.
    EXPECT_TRUE(lane(3000).empty());
    EXPECT_EQ(lane(2000).size(), 1u); // 5 ms after the first
    // Never acknowledged: every later transmission goes once.
    for (int i = 0; i < 50; ++i) {
        // Half a second of 10 ms ticks without an acknowledgement. Two datagrams in one tick would
        // mean that a repeat was copied like the first transmission.
        const auto again = lane(10'000);
        EXPECT_LE(again.size(), 1u);
    }
    EXPECT_GT(peerInfo(engine, p.id).laneResent, 0u);
}

TEST_F(Supervised, ALostPeerIsGivenUpAfterItsHoldTimeWithItsWaitingReliableMessages) {
    struct Case {
        int waiting;
        const char* end;
    };
    // The alert names the number of messages dropped, or ends in a plain full stop when none were
    // waiting.
    for (const Case c : {Case{3, ": 3 reliable message(s) waiting for it were dropped."}, Case{0, "."}}) {
        SCOPED_TRACE(c.waiting);
        Engine::Peer& p = peer(false, "Stage " + std::to_string(c.waiting));
        engine.setTimeouts(p.id, 0, 600);
        tick(1000);
        hello(fake);
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            // The session fails before anything is queued, so the messages cannot go out and have
            // to wait for the peer's return.
            p.session->fail("Gone.");
        }
        for (int i = 0; i < c.waiting; ++i) {
            const Bytes cue{0xC0, static_cast<uint8_t>(i)};
            engine.sendReliable(p.id, cue.data(), cue.size(), 0);
        }
        tick(1000);
        // The hold time counts from the tick that noticed the loss, not from the failure itself.
        const uint64_t lostAt = t;
        alertTexts();
        // Exactly the hold time is not yet over it. The next tick of 1 us is the first that may
        // give the peer up.
        tick(600'000'000);
        EXPECT_TRUE(alertTexts().empty());
        tick(1);
        EXPECT_EQ(alertTexts(),
                  std::vector<std::string>{"The session with \"" + p.name + "\" was given up after 600 s" + c.end});
        EXPECT_EQ(t - lostAt, 600'000'001u);
        EXPECT_EQ(peerInfo(engine, p.id).lanePending, 0u);
        // Giving the session up leaves the peer's row in place, as peerInfo just showed, so it is
        // removed here before the next case uses the address.
        engine.disconnect(p.id, true);
    }
}

TEST_F(Supervised, AnIncomingPeerThatNeverConnectedIsForgotten30SAfterItFailedAndAConnectedOneStays) {
    const auto in = applePacket(apple::Cmd::IN, 0x1234, fake.ssrc, "Visitor");
    engine.onControl(in.data(), in.size(), kLocal, fake.control.port); // half-connected: no data-port invitation
    // Given the other fake peer's address, so that it is not taken for the visitor.
    Engine::Peer& once = peer(false, "Regular", &extra);
    tick(1000);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        once.session->fail("Gone.");
    }
    // Returns an empty row once the peer is forgotten, so an empty name below means that it is
    // gone.
    auto visitor = [&] {
        for (const auto& row : engine.peers())
            if (row.name == "Visitor") return row;
        return PeerInfo{};
    };
    ASSERT_EQ(visitor().state, Session::stateText(Session::halfConnected));
    // A single step of 15 s is enough for the half-finished session to be given up as lost.
    tick(15'000'000);
    const uint64_t failedAt = t;
    ASSERT_EQ(visitor().state, Session::stateText(Session::lost));
    tick(30'000'000);
    EXPECT_EQ(visitor().name, "Visitor");
    tick(1);
    EXPECT_EQ(visitor().name, "");
    EXPECT_EQ(t - failedAt, 30'000'001u);
    tick(100'000'000);
    EXPECT_EQ(peerInfo(engine, once.id).name, "Regular");
}

TEST_F(Supervised, AWakeRestartsTheClocksSendsAwakeThenKeepaliveAndCallsLostPeersAtOnce) {
    Engine::Peer& orvane = peer(false);
    Engine::Peer& lost = peer(true, "Lost", &extra);
    tick(1000);
    hello(fake);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        lost.session->fail("Gone.");
    }
    // The loss is noticed here and the first back-off of at least 1 s begins. The wake comes 500
    // ms later, so a call right after it cannot be the ordinary retry.
    tick(1000);
    const Session* old = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        old = lost.session.get();
    }
    drain(fake.control);
    drain(extra.control);
    alertTexts();

    // The clock is moved without tick(), so no pass of the engine comes between the pause and the
    // wake.
    clock->advance(500'000); // before the lost peer's own retry
    t += 500'000;
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).wakeLocked(t);
    }
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"The computer woke up (or the engine was paused): checking every connection."});
    std::vector<Bytes> sent;
    // There has been no tick since the wake, so these packets were sent by wakeLocked itself.
    // Their order counts: first 'U', then 'K'.
    for (auto b = fake.control.receive(0); !b.empty(); b = fake.control.receive(0)) sent.push_back(b);
    EXPECT_EQ(sent, (std::vector<Bytes>{orvanePacket('U', engine.token()), orvanePacket('K', engine.token())}));
    tick(1000);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        EXPECT_NE(lost.session.get(), old); // called again at once
        EXPECT_EQ(lost.session->state, Session::inviting);
    }
    // With the 1 ms tick before it this is exactly 4 s after the wake, but 4.501 s after the
    // hello. Counted from the hello, the session would already be lost.
    tick(3'999'000); // 4 s after the wake: the time-out counts from the wake, not from the last packet
    EXPECT_EQ(state(orvane), Session::connected);
    tick(1000);
    EXPECT_EQ(state(orvane), Session::lost);
}

// The woken side keeps its session and sends keepalives on it; this side
// has lost it. Waiting in its back-off, it answers "no such session here"
// and calls at once; once calling, it answers nothing: its invitation takes
// the other side's session over.
TEST_F(Supervised, AKeepaliveFromALostOutgoingPeerBringsItsCallForwardAndOnceCallingItGetsNoEndNotice) {
    Engine::Peer& p = peer(true);
    tick(1000);
    hello(fake);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        p.tries = 3; // the next call would wait 8 s
        p.session->fail("Gone.");
    }
    tick(1000);
    drain(fake.control);
    const auto keepalive = orvanePacket('K', fake.ssrc);
    const auto keepaliveArrives = [&] {
        engine.onControl(keepalive.data(), keepalive.size(), kLocal, fake.control.port);
    };

    keepaliveArrives();
    // The answer is sent from within onControl, as no tick has run since the keepalive. It names
    // the peer's own id as the session that is not known here.
    EXPECT_EQ(fake.control.receive(1000), endPacket(engine.token(), {fake.ssrc, 0, "no such session here"}));
    // A single tick of 1 ms must bring the invitation, although the back-off had some 8 s to go.
    tick(1000);
    apple::Packet invitation;
    const auto in = fake.control.receive(1000);
    ASSERT_TRUE(apple::parse(in.data(), in.size(), invitation));
    EXPECT_EQ(invitation.cmd, apple::Cmd::IN);
    EXPECT_EQ(state(p), Session::inviting);

    keepaliveArrives();
    // The reply repeats the invitation's token, which ties it to this attempt. It covers the
    // control port alone, so the session is half-connected and the next keepalive meets it in that
    // state.
    const auto ok = applePacket(apple::Cmd::OK, invitation.token, fake.ssrc, "Studio");
    engine.onControl(ok.data(), ok.size(), kLocal, fake.control.port);
    EXPECT_EQ(state(p), Session::halfConnected);
    keepaliveArrives();
    // Other packets may well arrive during the 300 ms. Only an end notice, kind 'X', would be
    // wrong.
    const auto answers = fake.control.receiveIf([](const Bytes& b) { return kindOf(b) == 'X'; }, 300);
    EXPECT_TRUE(answers.empty()) << hex(answers);
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    // Set to 3 above, the count went back to 0 and then took in this one call.
    EXPECT_EQ(p.tries, 1); // the back-off starts over
}

TEST_F(Supervised, AfterAnAddressChangeTheNextThreeKeepalivesEachFollowAMovedAnnouncement) {
    peer(false);
    tick(1000);
    hello(fake);
    tick(1000);
    drain(fake.control);
    alertTexts();
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).addressChangedLocked(t);
    }
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"This computer's network changed: telling the other Orvanes where it is now."});
    std::vector<char> kinds;
    Bytes announced;
    const auto keepalive = orvanePacket('K', fake.ssrc);
    for (int second = 0; second < 4; ++second) {
        // Keeps the peer alive: the hello is 4.001 s old by the end of the four rounds, past the
        // default time-out of 4 s.
        engine.onControl(keepalive.data(), keepalive.size(), kLocal, fake.control.port);
        for (const auto& h : run(1'000'000, 10'000, fake.control)) {
            if (kindOf(h.bytes) == 'M') announced = h.bytes;
            if (kindOf(h.bytes) == 'M' || kindOf(h.bytes) == 'K') kinds.push_back(kindOf(h.bytes));
        }
    }
    // Each letter pair is one second's announcement and keepalive, in that order. The fourth
    // second has its keepalive alone.
    EXPECT_EQ(std::string(kinds.begin(), kinds.end()), "MKMKMKK");
    // The expected bytes are built field by field: the engine's token in 32 bits, then the control
    // port and the data port one above it, in 16 bits each.
    Bytes moved = bytes("FF FF 'JM'");
    put32(moved, engine.token());
    put16(moved, engine.controlPort()); // where this engine's session ports are now
    put16(moved, static_cast<uint16_t>(engine.controlPort() + 1));
    EXPECT_EQ(announced, moved);
}

TEST_F(Supervised, BeforeSleepOnlyTheConnectedOrvanesAreTold) {
    FakePeer plain(freePair());
    peer(false, "A");
    peer(false, "B", &extra);
    peer(false, "Plain", &plain);
    tick(1000);
    hello(fake);
    hello(extra);
    tick(1000);
    // Hellos and keepalives from the ticks above would otherwise be read first, in place of the
    // sleep notice.
    for (FakePeer* f : {&fake, &extra, &plain}) drain(f->control);
    const auto z = orvanePacket('Z', engine.token());
    engine.onPowerEvent(4);
    EXPECT_EQ(fake.control.receive(100), z);
    EXPECT_EQ(extra.control.receive(100), z);
    // Each of the two ways into sleep sends a notice of its own, so both peers are read once after
    // either call.
    engine.suspend(true);
    EXPECT_EQ(fake.control.receive(100), z);
    EXPECT_EQ(extra.control.receive(100), z);
    // A plain peer may still get other traffic. The first read waits up to 100 ms for a late
    // datagram, the later ones only empty the socket.
    for (auto b = plain.control.receive(100); !b.empty(); b = plain.control.receive(0)) EXPECT_NE(kindOf(b), 'Z');
}

TEST_F(Supervised, ReceiverFeedbackWaitsItsLeastGap) {
    Engine::Peer& p = peer(false);
    tick(1000);
    drain(fake.control);
    std::vector<uint64_t> sentAt;
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
            p.rtpIn.feedbackDue = true; // as after every received packet
            // A new number before every tick shows which one the feedback carries: the one current
            // when it is sent, not the one from when it first became due.
            p.rtpIn.seq = static_cast<uint32_t>(i);
        }
        tick(1000);
        for (auto b = fake.control.receive(0); !b.empty(); b = fake.control.receive(0)) {
            apple::Packet rs;
            if (apple::parse(b.data(), b.size(), rs) && rs.cmd == apple::Cmd::RS) {
                EXPECT_EQ(rs.ssrc, engine.token());
                EXPECT_EQ(rs.seq, static_cast<uint16_t>(i));
                sentAt.push_back(t);
            }
        }
    }
    // Feedback is due in each of the 1000 ticks of 1 ms, yet a least gap of 250 ms leaves room for
    // four, for example at i = 0, 250, 500 and 750.
    ASSERT_EQ(sentAt.size(), 4u);
    for (uint64_t gap : gaps(sentAt)) EXPECT_EQ(gap, 250'000u);
}

// The network thread sleeps to the time the tick gives when nothing is due
// sooner: no tick before that time may have anything to send. Hellos,
// keepalives, clock syncs, guard packets, receiver feedback, a request's
// retries, delayed copies, the keepalive time-out and the reconnects after it
// all come up here, with peers that answer nothing but the first hello.
TEST_F(Supervised, NoTickBeforeTheIdleTimeOfThePreviousOneSendsAnything) {
    Engine::Peer& orvane = peer(true, "Studio", &fake);
    peer(false, "Plain", &extra);
    tick(1000);
    hello(fake);
    engine.setRedundancy(orvane.id, 3, 20);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).sendOrvaneRequest(orvane, 'S', {1, 'i', 4, 'K', 'e', 'y', 's'}, "in:Keys", true);
        orvane.rtpIn.feedbackDue = true;
    }
    const uint8_t note[] = {0x90, 60, 100};
    EXPECT_TRUE(engine.send(orvane.id, note, sizeof note));
    // Starts at 0, so nothing sent in the first tick counts as early. The request, the note and
    // the feedback set up above may go out there.
    uint64_t idleUntil = 0;
    size_t sends = 0;
    std::vector<uint64_t> early;
    for (int i = 0; i < 20000; ++i) { // 20 s
        tick(1000);
        bool sent = false;
        for (const Socket* s : {&fake.control, &fake.data, &extra.control, &extra.data})
            for (auto b = s->receive(0); !b.empty(); b = s->receive(0)) sent = true;
        // Compared with the time the previous tick gave. The new one is read only afterwards, as
        // it already takes into account what this tick sent.
        if (sent && t < idleUntil) early.push_back(t);
        sends += sent ? 1 : 0;
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        idleUntil = internals(engine).idleUntilLocked(t);
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(early.empty()) << early.size() << " ticks sent before their time, the first at " << early.front();
    // An engine that sent nothing would pass the check above without proving anything.
    EXPECT_GT(sends, 30u);
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    EXPECT_GE(orvane.tries, 2); // it went silent, and was called again
}

// A peer that went to sleep, and reliable messages for a peer that is gone,
// cannot be served before they come back: the thread sleeps to the times
// that are really due (the hold's end, a deadline, a reconnect), each met
// within a pass, instead of passing every 2 ms.
TEST_F(Supervised, AnOrvaneAsleepWithAReliableMessageWaitingLetsTheThreadSleepToTheHoldsEnd) {
    Engine::Peer& p = peer(false, "Sleeper");
    engine.setTimeouts(p.id, 0, 60);
    tick(1000);
    hello(fake);
    tick(1000);
    const auto z = orvanePacket('Z', fake.ssrc);
    engine.onControl(z.data(), z.size(), kLocal, fake.control.port);
    const uint64_t since = t;
    const Bytes cue{0xC0, 5};
    ASSERT_EQ(engine.sendReliable(p.id, cue.data(), cue.size(), 0), 1);
    // A pass at the same time lets the engine deal with the new message. Whatever reaches the data
    // port up to here is dropped, so the later check covers the sleep alone.
    tick(0);
    drain(fake.data);
    int passes = 0;
    // The bound of 61 s ends the loop if the hold never does, and the checks below then fail.
    while (state(p) == Session::connected && t < since + 61'000'000) {
        idlePass();
        ++passes;
    }
    EXPECT_EQ(state(p), Session::lost);
    EXPECT_GE(t, since + 60'000'001);
    // The first microsecond past the hold is 60,000,001. An idle pass may run up to 2 ms beyond
    // the time given, so the end must be noticed within that.
    EXPECT_LT(t, since + 60'000'001 + 2000) << "not met within a pass";
    // Passing every 2 ms would take 30,000 passes in 60 s. The limit of 600 allows ten a second.
    EXPECT_LT(passes, 600) << passes / 60 << " passes a second";
    EXPECT_TRUE(fake.data.receive(0).empty()) << "the lane waits while the peer sleeps";
    // Losing the peer does not drop the message: it stays queued for the peer's return.
    EXPECT_EQ(peerInfo(engine, p.id).lanePending, 1u);
}

TEST_F(Supervised, ReliableMessagesForALostPeerLetTheThreadSleepToTheirDeadlineAndGoAtOnceWhenItIsBack) {
    Engine::Peer& p = peer(true, "Stage");
    tick(1000);
    hello(fake);
    tick(1000);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        p.session->fail("Gone.");
    }
    tick(1000);
    const uint64_t sentAt = t;
    const Bytes late{0xC0, 1}, waits{0xC0, 2};
    // The last value is the deadline in milliseconds. This message may wait 5 s, the next one,
    // with 0, has no deadline and must outlast the whole minute.
    ASSERT_EQ(engine.sendReliable(p.id, late.data(), late.size(), 5000), 1);
    ASSERT_EQ(engine.sendReliable(p.id, waits.data(), waits.size(), 0), 1);
    tick(0);
    alertTexts();
    int passes = 0, calls = 0;
    uint64_t droppedAt = 0;
    const Session* attempt = nullptr;
    while (t < sentAt + 60'000'000) {
        idlePass();
        ++passes;
        for (const auto& text : alertTexts())
            if (text.find("passed its deadline") != std::string::npos) droppedAt = t;
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        // As in the back-off test, a new Session object stands for a new call.
        if (p.session.get() != attempt) ++calls;
        attempt = p.session.get();
    }
    EXPECT_GE(droppedAt, sentAt + 5'000'001);
    EXPECT_LT(droppedAt, sentAt + 5'000'001 + 2000) << "not met within a pass";
    EXPECT_GE(calls, 3) << "it is called again all the while";
    EXPECT_LT(passes, 600) << passes / 60 << " passes a second";
    // Clears the data port, so that what is read at the end was sent after the peer came back.
    drain(fake.data);

    // It answers the call and says hello: the waiting message goes in that pass.
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        // Connects the current attempt by hand, with the same fields that peer() sets. The peer's
        // id must be in place before its hello arrives.
        p.session->state = Session::connected;
        p.session->peerSsrc = fake.ssrc;
        p.session->lastHeard = p.session->lastSyncAnswer = t;
    }
    tick(1000);
    hello(fake);
    // The clock does not move, so the waiting message has to leave in the first pass after the
    // hello.
    tick(0);
    std::vector<Bytes> lane;
    for (auto b = fake.data.receive(0); !b.empty(); b = fake.data.receive(0)) {
        lane::Data d;
        if (lane::parseData(b.data(), b.size(), d)) lane.push_back(d.payload);
    }
    // One message, once: the one with the deadline was dropped long before, and must not turn up
    // now.
    EXPECT_EQ(lane, std::vector<Bytes>{waits});
}

} // namespace
} // namespace orvane::test
