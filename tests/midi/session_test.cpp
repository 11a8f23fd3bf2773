/*
 * Drives Session by hand, with no socket and no real clock: a test passes in peer packets and
 * times in microseconds, then reads the state, the reason and what the session queued in `out`.
 * Time moves only by those arguments, so a limit of a minute is tested at once. `out` grows until
 * it is drained, so a check on new packets needs the older ones taken out first. Besides both
 * roles, the tests cover the ways a session ends, the latency figures and the clock arithmetic.
 */
#include "midi/Session.h"

#include <gtest/gtest.h>

#include <string>

using orvane::LatencyStats;
using orvane::Session;
namespace apple = orvane::apple;
using apple::Cmd;
using Channel = Session::Channel;

namespace {

constexpr uint32_t kOurSsrc = 0x0A0A0A0A;
constexpr uint32_t kPeerSsrc = 0x0B0B0B0B;
constexpr uint32_t kToken = 0x12345678;
constexpr uint64_t kSecond = 1'000'000;

struct Sent {
    Channel channel;
    apple::Packet packet;
};

// Takes what the session queued, parsed back, so tests look at fields.
std::vector<Sent> take(Session& s) {
    // Parsing back also checks that the session writes packets our own parser accepts. Emptying
    // `out` at the end means the next call returns just what was queued in between.
    std::vector<Sent> sent;
    for (const auto& o : s.out) {
        apple::Packet p;
        EXPECT_TRUE(apple::parse(o.bytes.data(), o.bytes.size(), p));
        sent.push_back({o.channel, p});
    }
    s.out.clear();
    return sent;
}

// The defaults make a packet that fits the session's token and peer; a test changes the field it
// is about, such as kToken + 1 for a foreign token.
apple::Packet packet(Cmd cmd, uint32_t token = kToken, uint32_t ssrc = kPeerSsrc, std::string name = "Peer") {
    apple::Packet p;
    p.cmd = cmd;
    p.token = token;
    p.ssrc = ssrc;
    p.name = std::move(name);
    return p;
}

// Clock fields count 100 µs units, while the time given to onPacket is in microseconds. count is
// the leg of the exchange: 0 asks with t1, 1 answers with t2 added, 2 closes with t3.
apple::Packet ck(uint8_t count, uint64_t t1, uint64_t t2 = 0, uint64_t t3 = 0) {
    apple::Packet p;
    p.cmd = Cmd::CK;
    p.ssrc = kPeerSsrc;
    p.count = count;
    p.t1 = t1;
    p.t2 = t2;
    p.t3 = t3;
    return p;
}

Session initiator() { return Session(kOurSsrc, "Here", true, kToken); }
Session responder() { return Session(kOurSsrc, "Here", false, 0); }

// An initiator taken through the handshake; connected at `at`.
Session connectedInitiator(uint64_t at) {
    // The first clock sync is queued on connecting, with t1 = at / 100, and thrown away here with
    // the invitations. A test that answers it has to work out t1 itself: 1000 for `at` = 100'000.
    Session s = initiator();
    s.start(0);
    s.onPacket(Channel::control, packet(Cmd::OK), at / 2);
    s.onPacket(Channel::data, packet(Cmd::OK), at);
    s.out.clear();
    return s;
}

} // namespace

TEST(SessionAsInitiator, InvitesOnceASecondOnEachChannelThenGivesUp) {
    struct Case {
        bool controlAnswers;
        Channel channel;
        const char* reason;
    };
    const Case cases[] = {
        {false, Channel::control, "No answer from the other side."},
        {true, Channel::data, "The other side's data port didn't answer."},
    };
    for (const auto& c : cases) {
        Session s = initiator();
        s.start(0);
        if (c.controlAnswers) {
            take(s); // the control invitation; the data one follows the OK
            s.onPacket(Channel::control, packet(Cmd::OK), 0);
        }
        std::vector<uint64_t> invited;
        uint64_t gaveUpAt = 0;
        // gaveUpAt stays 0 while the session is still trying. Running on to 14 s lets a late
        // give-up show as a wrong time instead of being cut off at 12 s.
        for (uint64_t now = 0; now <= 14 * kSecond && !gaveUpAt; now += 100'000) {
            s.tick(now);
            for (const auto& sent : take(s)) {
                ASSERT_EQ(sent.packet.cmd, Cmd::IN);
                EXPECT_EQ(sent.channel, c.channel);
                EXPECT_EQ(sent.packet.token, kToken);
                EXPECT_EQ(sent.packet.ssrc, kOurSsrc);
                EXPECT_EQ(sent.packet.name, "Here");
                invited.push_back(now);
            }
            if (s.state != Session::inviting && s.state != Session::halfConnected) gaveUpAt = now;
        }
        std::vector<uint64_t> expected;
        for (uint64_t i = 0; i < 12; ++i) expected.push_back(i * kSecond);
        EXPECT_EQ(invited, expected) << c.reason;
        EXPECT_EQ(gaveUpAt, 12 * kSecond);
        EXPECT_EQ(s.state, Session::noAnswer);
        EXPECT_EQ(s.reason, c.reason);
    }
}

TEST(SessionAsInitiator, ConnectsOnControlThenDataAndSyncsAtOnce) {
    Session s = initiator();
    s.start(0);
    s.onPacket(Channel::data, packet(Cmd::OK), 10); // data before control: too early
    s.onPacket(Channel::control, packet(Cmd::OK, kToken + 1), 20);
    EXPECT_EQ(s.state, Session::inviting);
    take(s);

    s.onPacket(Channel::control, packet(Cmd::OK), 300'000);
    EXPECT_EQ(s.state, Session::halfConnected);
    EXPECT_EQ(s.peerSsrc, kPeerSsrc);
    EXPECT_EQ(s.peerName, "Peer");
    auto sent = take(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::data);
    EXPECT_EQ(sent[0].packet.cmd, Cmd::IN);

    s.onPacket(Channel::data, packet(Cmd::OK), 500'000);
    EXPECT_EQ(s.state, Session::connected);
    EXPECT_EQ(s.connectedAt, 500'000u);
    // Connecting counts as a sync answer, so the ten-second limit runs from here and not from time
    // 0.
    EXPECT_EQ(s.lastSyncAnswer, 500'000u);
    sent = take(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::data);
    EXPECT_EQ(sent[0].packet.cmd, Cmd::CK);
    EXPECT_EQ(sent[0].packet.count, 0);
    EXPECT_EQ(sent[0].packet.ssrc, kOurSsrc);
    EXPECT_EQ(sent[0].packet.t1, 5000u);
}

TEST(SessionAsInitiator, ClockSyncRoundTripOf200UnitsIsTwentyMilliseconds) {
    Session s = connectedInitiator(100'000); // sent CK with t1 = 1000
    // The answer arrives 20 ms later: t3 = 120'000 / 100 = 1200, and 1200 - 1000 = 200 units of
    // 0.1 ms. The peer's 77'777 is handed back in t2 but has no part in the round trip. Sample
    // times are in milliseconds, hence 120 below.
    s.onPacket(Channel::data, ck(1, 1000, 77'777), 120'000);
    auto sent = take(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::data);
    EXPECT_EQ(sent[0].packet.count, 2);
    EXPECT_EQ(sent[0].packet.ssrc, kOurSsrc);
    EXPECT_EQ(sent[0].packet.t1, 1000u);
    EXPECT_EQ(sent[0].packet.t2, 77'777u);
    EXPECT_EQ(sent[0].packet.t3, 1200u);
    EXPECT_DOUBLE_EQ(s.latency.latestMs(), 20.0);
    EXPECT_EQ(s.latency.samples.back().time, 120u);
    EXPECT_EQ(s.syncs, 1);
    EXPECT_EQ(s.lastSyncAnswer, 120'000u);
}

TEST(SessionAsInitiator, SyncsFiveTimesQuicklyThenEveryTwoSecondsWhileAnswered) {
    Session s = connectedInitiator(0);
    s.onPacket(Channel::data, ck(1, 0, 1), 0); // the connect-time sync, answered
    take(s);
    std::vector<uint64_t> synced;
    for (uint64_t now = 0; now <= 8 * kSecond; now += 100'000) {
        s.tick(now);
        for (const auto& sent : take(s)) {
            ASSERT_EQ(sent.packet.cmd, Cmd::CK);
            synced.push_back(now);
            // Echoes the t1 just sent, so the sync completes within this step. The third leg it
            // queues is drained next, or the following pass would take it for a new sync.
            s.onPacket(Channel::data, ck(1, sent.packet.t1, 1), now); // answered at once
            take(s);
        }
    }
    EXPECT_EQ(s.state, Session::connected);
    // 0.4 s apart while fewer than five syncs completed when the next one is
    // planned, then every 2 s.
    const std::vector<uint64_t> expected = {400'000,   800'000,   1'200'000, 1'600'000,
                                            2'000'000, 4'000'000, 6'000'000, 8'000'000};
    // At 1.6 s four syncs are complete, so the next follows at 2.0 s; by then there are five, and
    // the gap becomes 2 s. With the connect-time one, the eight here make nine.
    EXPECT_EQ(synced, expected);
    EXPECT_EQ(s.syncs, 9);
}

TEST(SessionAsInitiator, EndsWhenClockSyncGoesUnansweredForTenSeconds) {
    Session s = connectedInitiator(2 * kSecond);
    uint64_t lostAt = 0;
    for (uint64_t now = 2 * kSecond; now <= 14 * kSecond && !lostAt; now += 100'000) {
        s.tick(now);
        if (s.state == Session::lost) lostAt = now;
    }
    // Connected at 2 s and never answered: at 12 s exactly ten seconds have passed, which is still
    // allowed, so the next 0.1 s step is the one that finds it lost.
    EXPECT_EQ(lostAt, 12 * kSecond + 100'000);
    EXPECT_EQ(s.reason, "The other side stopped answering clock sync.");
    // syncNow starts one at once, and only while connected.
    Session t = connectedInitiator(0);
    t.syncNow(3 * kSecond);
    auto sent = take(t);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].packet.t1, 30'000u);
    // A sync asked for by hand plans the next one 2 s on, even though none has completed yet.
    EXPECT_EQ(t.nextSync, 5 * kSecond);
    take(s);
    s.syncNow(20 * kSecond);
    EXPECT_TRUE(s.out.empty());
}

TEST(SessionAsInitiator, IsRefusedByNoAndIgnoresWhatIsNotForIt) {
    Session s = initiator();
    s.start(0);
    s.onPacket(Channel::control, packet(Cmd::NO, kToken + 1), 1);
    s.onPacket(Channel::control, packet(Cmd::IN), 2); // an initiator takes no invitation
    EXPECT_EQ(s.state, Session::inviting);
    EXPECT_EQ(s.lastHeard, 2u) << "ignored packets still count as heard";
    s.onPacket(Channel::control, packet(Cmd::NO), 3);
    EXPECT_EQ(s.state, Session::refused);
    EXPECT_EQ(s.reason, "The other side said no to the connection.");
    take(s);
    s.close();
    EXPECT_TRUE(s.out.empty());
    EXPECT_EQ(s.state, Session::refused);
    EXPECT_EQ(s.reason, "The other side said no to the connection.");
}

TEST(SessionAsResponder, AnswersControlThenDataAndIsConnected) {
    Session s = responder();
    s.onPacket(Channel::control, packet(Cmd::IN, kToken, kPeerSsrc, "Stage"), 1000);
    EXPECT_EQ(s.state, Session::halfConnected);
    EXPECT_EQ(s.token, kToken);
    EXPECT_EQ(s.peerSsrc, kPeerSsrc);
    EXPECT_EQ(s.peerName, "Stage");
    auto sent = take(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::control);
    EXPECT_EQ(sent[0].packet.cmd, Cmd::OK);
    EXPECT_EQ(sent[0].packet.token, kToken);
    EXPECT_EQ(sent[0].packet.ssrc, kOurSsrc);
    EXPECT_EQ(sent[0].packet.name, "Here");

    s.onPacket(Channel::data, packet(Cmd::IN, kToken, kPeerSsrc + 1), 2000); // someone else
    EXPECT_TRUE(s.out.empty());
    s.onPacket(Channel::data, packet(Cmd::IN), 3000);
    EXPECT_EQ(s.state, Session::connected);
    EXPECT_EQ(s.connectedAt, 3000u);
    sent = take(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::data);
    EXPECT_EQ(sent[0].packet.cmd, Cmd::OK);
    // A repeated invitation is answered again without reconnecting.
    s.onPacket(Channel::data, packet(Cmd::IN), 4000);
    EXPECT_EQ(take(s).size(), 1u);
    EXPECT_EQ(s.connectedAt, 3000u);
}

TEST(SessionAsResponder, IsConnectedByClockSyncAndAnswersIt) {
    Session s = responder();
    s.onPacket(Channel::control, packet(Cmd::IN), 0);
    take(s);
    // A clock sync on the data channel stands in for the data invitation, so a responder gets
    // connected even if that one never arrives. t2 is our clock: 250'000 / 100 = 2500.
    s.onPacket(Channel::data, ck(0, 4242), 250'000);
    EXPECT_EQ(s.state, Session::connected);
    EXPECT_EQ(s.connectedAt, 250'000u);
    auto sent = take(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::data);
    EXPECT_EQ(sent[0].packet.count, 1);
    EXPECT_EQ(sent[0].packet.ssrc, kOurSsrc);
    EXPECT_EQ(sent[0].packet.t1, 4242u);
    EXPECT_EQ(sent[0].packet.t2, 2500u);
    // The third leg of the peer's exchange gives us a sample too.
    s.onPacket(Channel::data, ck(2, 4242, 2500, 4442), 300'000);
    EXPECT_TRUE(s.out.empty());
    // As responder we take the round trip from the peer's own stamps: 4442 - 4242 = 200 units, 20
    // ms. Our arrival time of 300'000 plays no part.
    EXPECT_DOUBLE_EQ(s.latency.latestMs(), 20.0);
    EXPECT_EQ(s.syncs, 1);
    // An idle session takes no clock sync.
    Session idle = responder();
    idle.onPacket(Channel::data, ck(0, 1), 0);
    EXPECT_TRUE(idle.out.empty());
    EXPECT_EQ(idle.state, Session::idle);
}

TEST(SessionAsResponder, GivesUpOnSilence) {
    Session half = responder();
    // Last heard at 1 s with a limit of 15 s: the limit itself, 16 s, still passes and one
    // microsecond more doesn't.
    half.onPacket(Channel::control, packet(Cmd::IN), kSecond);
    half.tick(16 * kSecond);
    EXPECT_EQ(half.state, Session::halfConnected);
    half.tick(16 * kSecond + 1);
    EXPECT_EQ(half.state, Session::lost);
    EXPECT_EQ(half.reason, "The other side stopped halfway through connecting.");

    Session full = responder();
    full.onPacket(Channel::control, packet(Cmd::IN), 0);
    full.onPacket(Channel::data, packet(Cmd::IN), 0);
    // This packet moves the last-heard time to 30 s, so the minute runs out after 90 s and not
    // after 60 s.
    full.onPacket(Channel::data, ck(0, 1), 30 * kSecond);
    full.tick(90 * kSecond);
    EXPECT_EQ(full.state, Session::connected);
    full.tick(90 * kSecond + 1);
    EXPECT_EQ(full.state, Session::lost);
    EXPECT_EQ(full.reason, "Nothing heard from the other side for a minute.");
}

TEST(SessionAsResponder, DoesNotComeBackToLifeAfterItEnded) {
    Session s = responder();
    s.onPacket(Channel::control, packet(Cmd::IN), 0);
    s.onPacket(Channel::data, packet(Cmd::IN), 0);
    s.close();
    take(s);
    s.onPacket(Channel::data, packet(Cmd::IN), 10);
    EXPECT_EQ(s.state, Session::ended);
    EXPECT_TRUE(s.out.empty());
    // Not even a fresh control invitation revives it; a peer that wants back in needs a new
    // Session.
    s.onPacket(Channel::control, packet(Cmd::IN), 20);
    EXPECT_EQ(s.state, Session::ended);
    EXPECT_TRUE(s.out.empty());
}

TEST(SessionEnd, ByeFromThePeerCloseFailAndEndWith) {
    // BY with the peer's SSRC but a foreign token still ends the session.
    Session s = connectedInitiator(0);
    s.onPacket(Channel::control, packet(Cmd::BY, 999), 10);
    EXPECT_EQ(s.state, Session::ended);
    EXPECT_EQ(s.reason, "The other side ended the session.");

    // close queues BY and says so; a BY after it keeps our reason.
    Session c = connectedInitiator(0);
    c.close();
    auto sent = take(c);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, Channel::control);
    EXPECT_EQ(sent[0].packet.cmd, Cmd::BY);
    EXPECT_EQ(sent[0].packet.token, kToken);
    EXPECT_EQ(sent[0].packet.ssrc, kOurSsrc);
    EXPECT_EQ(c.state, Session::ended);
    EXPECT_EQ(c.reason, "Disconnected here.");
    c.onPacket(Channel::control, packet(Cmd::BY), 20);
    EXPECT_EQ(c.reason, "Disconnected here.");

    // A reason set before close is kept.
    Session k = connectedInitiator(0);
    k.reason = "Ended here: maintenance";
    k.close();
    EXPECT_EQ(k.reason, "Ended here: maintenance");

    // close after fail sends BY? No: lost is not live, and it stays lost.
    Session f = connectedInitiator(0);
    f.fail("Gone.");
    EXPECT_EQ(f.state, Session::lost);
    f.close();
    EXPECT_TRUE(f.out.empty());
    EXPECT_EQ(f.state, Session::lost);
    EXPECT_EQ(f.reason, "Gone.");
    // Unlike close, endWith turns a lost session into an ended one and replaces the reason.
    f.endWith("Ended by \"Peer\": bye");
    EXPECT_EQ(f.state, Session::ended);
    EXPECT_EQ(f.reason, "Ended by \"Peer\": bye");

    // fail and endWith do nothing where they do not apply.
    Session idle = initiator();
    idle.fail("x");
    idle.endWith("y");
    EXPECT_EQ(idle.state, Session::idle);
    EXPECT_EQ(idle.reason, "");
    idle.close();
    EXPECT_TRUE(idle.out.empty());
    EXPECT_EQ(idle.state, Session::ended);
    EXPECT_EQ(idle.reason, "Disconnected here.");
}

TEST(SessionStates, HaveTheirReportWords) {
    const char* want[] = {"waiting", "connecting", "connecting", "connected", "refused", "noanswer", "lost", "ended"};
    // The number is the state's value, so a state added in the middle or moved shifts the words;
    // two states share "connecting".
    for (int state = 0; state < 8; ++state) EXPECT_STREQ(Session::stateText(state), want[state]);
}

TEST(LatencyStats, SmoothsJitterKeepsSixHundredAndAveragesTheNewestSixty) {
    LatencyStats l;
    EXPECT_EQ(l.latestMs(), 0.0);
    EXPECT_EQ(l.meanMs(), 0.0);
    EXPECT_EQ(l.minMs(), 0.0);
    l.add(100, 1); // 10 ms
    EXPECT_EQ(l.jitterMs(), 0.0);
    // Jitter moves towards the latest change by a fraction: (10 - 0) / 2 = 5 here. In this test
    // the divisor is 2 with up to three samples before and 8 with four.
    l.add(200, 2); // 20 ms
    EXPECT_DOUBLE_EQ(l.jitterMs(), 5.0);
    l.add(200, 3);
    EXPECT_DOUBLE_EQ(l.jitterMs(), 2.5); // (0 - 5) / 2
    l.add(200, 4);
    l.add(-50, 5); // counts as 0 ms; four kept before it, so d = 8
    EXPECT_DOUBLE_EQ(l.jitterMs(), 1.25 + (20.0 - 1.25) / 8);
    EXPECT_EQ(l.minMs(), 0.0);
    // The argument is a start time and is itself included: the samples at 4 and 5.
    EXPECT_EQ(l.history(4).size(), 2u);
    EXPECT_EQ(l.history(4)[0].time, 4u);

    LatencyStats m;
    // i * 10 units is i ms. The 601st sample pushes out the oldest, so the front and the minimum
    // become 2 ms.
    for (int i = 1; i <= 601; ++i) m.add(i * 10, static_cast<uint64_t>(i));
    EXPECT_EQ(m.samples.size(), 600u);
    EXPECT_EQ(m.samples.front().rtt, 2.0);
    EXPECT_EQ(m.minMs(), 2.0);
    EXPECT_EQ(m.latestMs(), 601.0);
    EXPECT_DOUBLE_EQ(m.meanMs(), (542.0 + 601.0) / 2); // newest 60: 542..601
}

TEST(ClockSample, GivesRoundTripAndOffset) {
    // The offset is the peer's time less the middle of ours: 5100 - (1000 + 1200) / 2 = 4000.
    auto [rtt, offset] = orvane::clockSample(1000, 5100, 1200);
    EXPECT_EQ(rtt, 200u);
    EXPECT_EQ(offset, 4000);
    // The peer's clock may be behind ours, so the offset is signed. The middle, 1100.5, isn't a
    // whole number: the result is 500 - 1100 = -600, with the half dropped.
    auto [rtt2, offset2] = orvane::clockSample(1000, 500, 1201);
    EXPECT_EQ(rtt2, 201u);
    EXPECT_EQ(offset2, -600);
}
