/*
 * Drives the session state machine without a network or a real clock: each call is handed its time
 * in milliseconds, so time-outs can be checked to the millisecond. A Side is one session whose
 * commands are fed in with receive() and collected with take(), which also empties the queue; a
 * Pair joins a client and a host and carries datagrams between them. Many tests call take() once
 * just to discard the output of the set-up, so that later counts and indexes see only the answer
 * under test. A drop function on the Pair loses datagrams, or merely watches them.
 */
#include "nm2_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane::test;
using namespace orvane::nm2;
namespace stream = orvane::ump::stream;
using Words = std::vector<uint32_t>;

namespace {

std::vector<uint8_t> codes(const std::vector<Command>& commands) {
    std::vector<uint8_t> out;
    for (const auto& c : commands) out.push_back(c.code);
    return out;
}

Session::Config withPin(const char* name, const char* pin) {
    Session::Config c = config(name);
    c.pin = pin;
    return c;
}

// A UMP Data command holding one stream message.
Command streamCommand(uint16_t seq, const stream::Message& m) { return makeUmp(seq, m.data(), m.size()); }

} // namespace

TEST(Nm2Session, ClientAndHostConnectAndLearnEachOthersNames) {
    Pair p;
    p.connect();
    EXPECT_EQ(p.client->state, Session::established);
    EXPECT_EQ(p.host->state, Session::established);
    EXPECT_EQ(p.client->peerName, "Host");
    EXPECT_EQ(p.host->peerName, "Client");
    EXPECT_EQ(p.host->peerProductId, "ZJ-0000000000AA");
    EXPECT_TRUE(p.client->reason.empty());
    EXPECT_EQ(p.client->protocol(), 1) << "auto starts with MIDI 1.0";
}

TEST(Nm2Session, PinIsAskedAndCheckedBothWays) {
    // Right PIN.
    Pair good(withPin("Client", "1234"), withPin("Host", "1234"));
    good.connect();
    EXPECT_EQ(good.client->state, Session::established);
    EXPECT_EQ(good.host->state, Session::established);

    // Wrong PIN: the host ends with Bye 0x43, the client reads it.
    Pair bad(withPin("Client", "9999"), withPin("Host", "1234"));
    bad.connect();
    EXPECT_EQ(bad.host->state, Session::ended);
    EXPECT_EQ(bad.host->reason, "A client sent a wrong PIN.");
    EXPECT_EQ(bad.client->state, Session::ended);
    EXPECT_EQ(bad.client->reason, "Wrong PIN or password.");
}

TEST(Nm2Session, AHostAsksTheSameNonceForARepeatedInvitation) {
    Side host(false, withPin("Host", "1234"));
    // kCanPin matters here: a host that needs a PIN ends the session at once when the inviter does
    // not offer it.
    const Command invite = makeInvitation("Dev", "", kCanPin);
    host.receive(invite, 10);
    // An inviter repeats its invitation until it is answered, so a second copy may cross the first
    // request. A new nonce would then spoil a digest already on its way.
    host.receive(invite, 20);
    const auto sent = host.take();
    ASSERT_EQ(codes(sent), (std::vector<uint8_t>{replyAuthRequired, replyAuthRequired}));
    // The low byte is the authentication state: 0 asks for the first time, 1 says the secret was
    // wrong, 2 that the user is unknown.
    EXPECT_EQ(sent[0].specific & 0xFF, 0);
    const std::string nonce = wordsText(sent[0].payload.data(), 4);
    EXPECT_EQ(nonce.size(), 16u);
    EXPECT_EQ(wordsText(sent[1].payload.data(), 4), nonce);
    EXPECT_EQ(host->state, Session::authenticating);

    // The digest over that nonce and the PIN is accepted.
    host.receive(makeInvitationAuth(sha256(nonce + "1234")), 30);
    // Only the first command is looked at, because establishment also sends a UMP discovery behind
    // the accepted reply.
    EXPECT_EQ(host.take()[0].code, replyAccepted);
    EXPECT_EQ(host->state, Session::established);
}

TEST(Nm2Session, AHostRefusesInvitationsItCannotTake) {
    struct Case {
        const char* what;
        Session::Config config;
        Command command;
        uint8_t byeReason;
        const char* reason;
    };
    // In "name length 0" the payload does hold a word, but the length in the high byte of the
    // specific field decides, so it is not taken as a name. A null reason means the text is not
    // compared, only required not to be empty.
    const Case cases[] = {
        {"no name", config("Host"), makeSimple(invitation, 0, {}), 0x07, "Invitation without a name."},
        {"name length 0", config("Host"), makeSimple(invitation, 0x0000, {0x41000000}), 0x07,
         "Invitation without a name."},
        {"PIN needed, inviter cannot give one", withPin("Host", "1"), makeInvitation("Dev", "", 0), 0x45,
         "The other side can't send a PIN."},
        {"authentication never asked for", config("Host"), makeInvitationAuth(sha256("x")), 0x41, nullptr},
        {"user authentication", withPin("Host", "1"), makeInvitationUserAuth(sha256("x"), "u"), 0x41, nullptr},
    };
    for (const auto& c : cases) {
        Side host(false, c.config);
        host.receive(c.command, 10);
        const auto sent = host.take();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].code, bye) << c.what;
        EXPECT_EQ(sent[0].specific >> 8, c.byeReason) << c.what;
        EXPECT_EQ(host->state, Session::ended) << c.what;
        if (c.reason) {
            EXPECT_EQ(host->reason, c.reason) << c.what;
        }
        EXPECT_FALSE(host->reason.empty()) << c.what;
    }
}

TEST(Nm2Session, AnEstablishedHostAnswersAnInvitationAgainButEndsOnUserAuthentication) {
    Pair p;
    p.connect();
    // The accepted reply may have been lost, in which case the client invites again. The host
    // repeats just that reply: no second discovery follows, and the session goes on.
    p.host.receive(makeInvitation("Client", "", 0), p.now);
    const auto again = p.host.take();
    ASSERT_EQ(codes(again), std::vector<uint8_t>{replyAccepted});
    EXPECT_EQ(p.host->state, Session::established);

    p.host.receive(makeInvitationUserAuth(sha256("x"), "u"), p.now);
    EXPECT_EQ(p.host.take()[0].specific, 0x4100);
    EXPECT_EQ(p.host->state, Session::ended);
}

TEST(Nm2Session, AClientAnswersAuthenticationRequestsOrGivesUp) {
    struct Case {
        const char* what;
        const char* pin;
        const char* user;
        const char* password;
        uint8_t code;
        std::vector<uint8_t> states; // authentication states of the requests, in order
        Session::State endState;
        const char* reason;
    };
    // A second state in the list is the device's verdict on the first answer. With {0, 1} the
    // client answers once, then learns that the PIN was wrong and ends; it does not try the same
    // PIN again.
    const Case cases[] = {
        {"PIN answered", "1234", "", "", replyAuthRequired, {0}, Session::authenticating, nullptr},
        {"PIN refused", "1234", "", "", replyAuthRequired, {0, 1}, Session::ended, "Wrong PIN."},
        {"PIN with unknown user", "1234", "", "", replyAuthRequired, {0, 2}, Session::ended, "Unknown user name."},
        {"no PIN to give", "", "", "", replyAuthRequired, {0}, Session::ended, "This device asks for a PIN."},
        {"user answered", "", "ann", "pw", replyUserAuthRequired, {0}, Session::authenticating, nullptr},
        {"password refused", "", "ann", "pw", replyUserAuthRequired, {0, 1}, Session::ended, "Wrong password."},
        {"user unknown", "", "ann", "pw", replyUserAuthRequired, {0, 2}, Session::ended, "Unknown user name."},
        {"no password",
         "",
         "ann",
         "",
         replyUserAuthRequired,
         {0},
         Session::ended,
         "This device asks for a user name and password."},
    };
    for (const auto& c : cases) {
        Session::Config cfg = config("Client");
        cfg.pin = c.pin;
        cfg.user = c.user;
        cfg.password = c.password;
        Side client(true, cfg);
        client->start(0);
        client.take();
        // All requests arrive at 100, which is the time the resend check further down counts from.
        for (uint8_t s : c.states) client.receive(makeAuthRequired(c.code, "NONCE-nonce-1234", s, "Dev", "P1"), 100);
        const auto sent = client.take();
        EXPECT_EQ(client->state, c.endState) << c.what;
        EXPECT_EQ(client->peerName, "Dev") << c.what;
        EXPECT_EQ(client->peerProductId, "P1") << c.what;
        if (c.reason) {
            EXPECT_EQ(client->reason, c.reason) << c.what;
            ASSERT_FALSE(sent.empty());
            // With two requests the first answer is still in front of the Bye, hence back(). The
            // reason is 0x80, a cancelled invitation, as no session was ever established.
            EXPECT_EQ(sent.back().code, bye) << c.what;
            EXPECT_EQ(sent.back().specific, 0x8000) << c.what;
            EXPECT_FALSE(client->resending) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.what;
        // The digest covers the nonce and the secret joined without a separator; for a user it is
        // the nonce, the name and the password, here "NONCE-nonce-1234annpw".
        const std::string secret = std::string("NONCE-nonce-1234") + (c.code == replyAuthRequired ? c.pin : "annpw");
        const auto digest = digestWords(sha256(secret));
        // Only eight words are compared, since a user answer carries the name behind the digest.
        EXPECT_EQ(Words(sent[0].payload.begin(), sent[0].payload.begin() + 8), Words(digest.begin(), digest.end()))
            << c.what;
        if (c.code == replyUserAuthRequired) {
            EXPECT_EQ(sent[0].code, invitationUserAuth);
            EXPECT_EQ(wordsText(sent[0].payload.data() + 8, 1), "ann");
        } else {
            EXPECT_EQ(sent[0].code, invitationAuth);
        }
        // The answer is sent again every 400 ms until the device answers.
        client->tick(499);
        EXPECT_TRUE(client.take().empty());
        client->tick(500);
        EXPECT_EQ(codes(client.take()), std::vector<uint8_t>{sent[0].code}) << c.what;
    }
}

TEST(Nm2Session, AnAuthenticationRequestShorterThanItsNonceIsMalformed) {
    Side client(true, withPin("Client", "1"));
    client->start(0);
    client.take();
    // The nonce takes four words and only three are there. The NAK repeats the header of the
    // refused command: code 0x12, length 03, specific 0x0100. The client stays in inviting, so one
    // bad packet does not cost it the connection attempt.
    client.receive(makeSimple(replyAuthRequired, 0x0100, {1, 2, 3}), 10);
    const auto sent = client.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, nak);
    EXPECT_EQ(sent[0].specific, 0x0300);
    EXPECT_EQ(sent[0].payload, Words{0x12030100});
    EXPECT_EQ(client->state, Session::inviting);
}

TEST(Nm2Session, AnUnansweredInvitationIsRepeatedThenGivenUp) {
    Side client(true, config("Client"));
    client->start(0);
    EXPECT_EQ(client->reason, "Inviting…");
    std::vector<uint64_t> sentAt;
    uint64_t endedAt = 0;
    for (uint64_t now = 0; now <= 6000 && !endedAt; now += 10) {
        // start(0) has already sent the first invitation, so time 0 gets no tick.
        if (now) {
            client->tick(now);
        }
        for (const auto& c : client.take()) {
            if (c.code == invitation) sentAt.push_back(now);
            if (c.code == bye) {
                EXPECT_EQ(c.specific, 0x8000);
            }
        }
        if (client->state == Session::ended) endedAt = now;
    }
    std::vector<uint64_t> expected;
    for (uint64_t t = 0; t <= 4800; t += 400) expected.push_back(t);
    EXPECT_EQ(sentAt, expected);
    // The limit is 5000 ms and must be exceeded, so with steps of 10 the first tick that ends it
    // is at 5010. The last repeat falls at 4800, as 5200 would be too late.
    EXPECT_EQ(endedAt, 5010u);
    EXPECT_EQ(client->reason, "No answer.");

    // A Pending reply starts the 5000 ms again.
    Side patient(true, config("Client"));
    patient->start(0);
    // The reply comes at 4000, which moves the limit to 9000: 8990 is still within it, 9010 is
    // past it. Without the new start the session would have ended shortly after 5000.
    patient->tick(4000);
    patient.receive(makeReply(replyPending, "Dev", ""), 4000);
    EXPECT_EQ(patient->reason, "Waiting for the other side to accept…");
    patient->tick(8990);
    EXPECT_EQ(patient->state, Session::inviting);
    patient->tick(9010);
    EXPECT_EQ(patient->state, Session::ended);
}

TEST(Nm2Session, PingsMeasureTheRoundTrip) {
    Pair p;
    p.connect();
    std::vector<uint32_t> ids;
    // Used as a tap here: it notes the ids of the client's pings and returns false, so nothing is
    // lost.
    p.drop = [&](const Datagram& d, bool fromClient) {
        std::vector<Command> commands;
        parse(d.data(), d.size(), commands);
        for (const auto& c : commands)
            if (c.code == ping && fromClient) ids.push_back(c.payload[0]);
        return false;
    };
    // The first ping is due 1000 ms after the start, so 999 ms must show none and the next one
    // shows it.
    p.run(999);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(p.client->stats.hasRtt);
    p.run(1);
    ASSERT_EQ(ids.size(), 1u);
    // The Pair delivers within the same millisecond, so the round trip is 0. hasRtt is what tells
    // a measured 0 from no measurement.
    EXPECT_TRUE(p.client->stats.hasRtt);
    EXPECT_EQ(p.client->stats.rttMs, 0);

    // A reply with another id, or a second reply, changes nothing.
    Side client(true, config("Client"));
    client->start(0);
    client.receive(makeReply(replyAccepted, "Dev", ""), 0);
    client->tick(1000);
    // The invitation and the discovery are in the queue too; the ping is last, and its payload is
    // the id.
    const uint32_t id = client.take().back().payload[0];
    client.receive(makeSimple(pingReply, 0, {id + 1}), 1010);
    EXPECT_FALSE(client->stats.hasRtt);
    client.receive(makeSimple(pingReply, 0, {id}), 1025);
    EXPECT_EQ(client->stats.rttMs, 25);
    // The ping went out at 1000 and was answered at 1025, giving 25. The id is used up by then;
    // counting this second reply would give 100.
    client.receive(makeSimple(pingReply, 0, {id}), 1100);
    EXPECT_EQ(client->stats.rttMs, 25);
}

TEST(Nm2Session, SilenceEndsAnEstablishedSession) {
    Pair p;
    p.connect();
    p.drop = [](const Datagram&, bool fromClient) { return !fromClient; }; // the host goes quiet
    // Exactly 5000 ms of silence is still allowed, one more ends the session. Only the way from
    // host to client is cut, so the client's Bye arrives.
    p.run(5000);
    EXPECT_EQ(p.client->state, Session::established);
    p.run(1);
    EXPECT_EQ(p.client->state, Session::ended);
    EXPECT_EQ(p.client->reason, "The other side stopped answering.");
    EXPECT_EQ(p.host->reason, "No answer (timed out).") << "the host read the client's Bye 0x04";
}

TEST(Nm2Session, AHostWaitingForAPinEndsWhenTheInviterGoesQuiet) {
    Side host(false, withPin("Host", "1234"));
    host.receive(makeInvitation("Dev", "", kCanPin), 100);
    host.take();
    // The silence counts from the invitation at 100, so 5100 is the last time still allowed. The
    // single command found afterwards also shows that these ticks do not repeat the PIN request;
    // in the test with a repeated invitation it is the inviter's copy that brings it again.
    host->tick(5100);
    EXPECT_EQ(host->state, Session::authenticating);
    host->tick(5101);
    EXPECT_EQ(host->state, Session::ended);
    EXPECT_EQ(host->reason, "The other side stopped answering.");
    const auto sent = host.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].specific, 0x0400);
}

TEST(Nm2Session, CloseSendsByeUntilAnsweredOrTwoSeconds) {
    Side host(false, config("Host"));
    host.receive(makeInvitation("Dev", "", 0), 100);
    host.take();
    host->close(1, 1000);
    EXPECT_EQ(host->state, Session::closing);
    EXPECT_EQ(host->reason, "Disconnected.");
    std::vector<uint64_t> byes;
    for (uint64_t now = 1000; now <= 3100 && host->state != Session::ended; now += 10) {
        // close() has already sent the first Bye at 1000, so ticks begin with the next step.
        if (now > 1000) host->tick(now);
        for (const auto& c : host.take())
            if (c.code == bye && c.specific == 0x0100) byes.push_back(now);
    }
    // Repeats come every 400 ms, and the one exactly 2000 ms after close() still goes out. The
    // session ends on a later tick, before or at the loop's end of 3100.
    EXPECT_EQ(byes, (std::vector<uint64_t>{1000, 1400, 1800, 2200, 2600, 3000}));
    EXPECT_EQ(host->state, Session::ended);
    EXPECT_EQ(host->reason, "Disconnected.");

    // With both sides there, the Bye Reply ends it at once.
    Pair p;
    p.connect();
    p.client->close(2, p.now);
    p.pump();
    EXPECT_EQ(p.client->state, Session::ended);
    EXPECT_EQ(p.host->reason, "The other side is shutting down.");

    // A client still inviting cancels with 0x80.
    Side client(true, config("Client"));
    client->start(0);
    client.take();
    client->close(1, 10);
    EXPECT_EQ(client.take()[0].specific, 0x8000);
}

TEST(Nm2Session, ReceivedByeReasonsBecomeTexts) {
    struct Case {
        uint8_t reason;
        const char* text;
    };
    // The last entry, 0x20, has no text of its own and falls back to the general "Ended.".
    const Case cases[] = {
        {0x01, "Ended by the other side."},
        {0x02, "The other side is shutting down."},
        {0x03, "Too many packets were lost."},
        {0x04, "No answer (timed out)."},
        {0x05, "The other side has no session with us."},
        {0x06, "The other side had no invitation from us."},
        {0x07, "Protocol error."},
        {0x40, "The other side has too many connections."},
        {0x41, "Authentication without an invitation."},
        {0x42, "The person there did not accept."},
        {0x43, "Wrong PIN or password."},
        {0x44, "Unknown user name."},
        {0x45, "No common way to authenticate."},
        {0x80, "The invitation was cancelled."},
        {0x20, "Ended."},
    };
    for (const auto& c : cases) {
        Side client(true, config("Client"));
        client->start(0);
        client.take();
        // The text inside the Bye is not shown; the reason code alone picks the message.
        client.receive(makeBye(c.reason, "ignored"), 10);
        EXPECT_EQ(client->reason, c.text);
        EXPECT_EQ(client->state, Session::ended);
        EXPECT_EQ(codes(client.take()), std::vector<uint8_t>{byeReply});
        // Far beyond the ping, resend and silence times, so any timer still running would show up.
        client->tick(10000);
        EXPECT_TRUE(client.take().empty()) << "an ended session sends nothing on its own";
    }
}

TEST(Nm2Session, ResetWorksFromEitherSide) {
    Pair p;
    p.connect();
    const std::vector<uint8_t> note = {0x90, 0x3C, 0x40};
    p.client->sendMidi(note.data(), note.size());
    p.run(1);
    ASSERT_EQ(p.host.midi.size(), 1u);
    // The number must have moved before the reset, or finding 0 afterwards would prove nothing.
    EXPECT_NE(p.client->sendSeq, 0);

    p.client->reset(p.now);
    EXPECT_EQ(p.client->state, Session::resetting);
    p.pump();
    EXPECT_EQ(p.client->state, Session::established);
    // Both ends count the reset, the one that asked and the one that answered.
    EXPECT_EQ(p.client->stats.resets, 1u);
    EXPECT_EQ(p.host->stats.resets, 1u);
    EXPECT_EQ(p.client->sendSeq, 0);
    EXPECT_EQ(p.host->expectSeq, 0);

    // An unexpected reset reply makes the host start a reset of its own.
    p.host.receive(makeSimple(sessionResetReply, 0, {}), p.now);
    EXPECT_EQ(p.host->state, Session::resetting);
    p.pump();
    EXPECT_EQ(p.host->state, Session::established);
    EXPECT_EQ(p.host->stats.resets, 2u);

    // Data still flows after the resets, numbered from 0.
    p.host->sendMidi(note.data(), note.size());
    p.run(1);
    // Both ends have to restart together: a client still waiting for an old number would not take
    // 0 as the next packet.
    EXPECT_EQ(p.client.midi.size(), 1u);

    // A reset nobody answers ends the session.
    p.drop = [](const Datagram&, bool) { return true; };
    p.client->reset(p.now);
    // By now the silence limit has run out as well, as nothing arrived after the reset began. The
    // reset's own message must be the one that shows.
    p.run(5001);
    EXPECT_EQ(p.client->state, Session::ended);
    EXPECT_EQ(p.client->reason, "No answer to a session reset.");
}

TEST(Nm2Session, CommandsOutOfPlaceGetNakOrBye) {
    struct Case {
        const char* what;
        bool initiator;
        bool established;
        Command command;
        uint8_t answer;
        uint16_t specific;
    };
    // An unknown code or a command meant for the other role gets a NAK, with reason 1 or 2 in the
    // high byte. Traffic that needs a session gets Bye 0x05 where there is none, and an acceptance
    // nobody invited gets Bye 0x06. A ping is answered in any case, even before start().
    const Case cases[] = {
        {"unknown code", false, true, makeSimple(0x30, 0x0102, {7, 8}), nak, 0x0100},
        {"invitation to a client", true, false, makeInvitation("X", "", 0), nak, 0x0200},
        {"accepted reply to a host", false, false, makeReply(replyAccepted, "X", ""), nak, 0x0200},
        {"UMP data to a waiting host", false, false, makeUmp(0, nullptr, 0), bye, 0x0500},
        {"retransmit request before a session", false, false, makeSimple(retransmitRequest, 0, {1 << 16}), bye, 0x0500},
        {"session reset before a session", false, false, makeSimple(sessionReset, 0, {}), bye, 0x0500},
        {"accepted reply to a client never started", true, false, makeReply(replyAccepted, "X", ""), bye, 0x0600},
        {"ping anywhere", true, false, makeSimple(ping, 0, {42}), pingReply, 0},
    };
    for (const auto& c : cases) {
        Side s(c.initiator, config("S"));
        if (c.established) {
            s.receive(makeInvitation("Dev", "", 0), 1);
            s.take();
        }
        // Taken after the set-up and compared at the end: answering a stray command must not
        // change the state, not even when the answer is a Bye.
        const auto state = s->state;
        s.receive(c.command, 10);
        const auto sent = s.take();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].code, c.answer) << c.what;
        EXPECT_EQ(sent[0].specific, c.specific) << c.what;
        if (c.answer == nak) {
            // The NAK carries the header alone, 0x30020102 for the unknown code, and not the two
            // payload words.
            EXPECT_EQ(sent[0].payload, Words{headerWord(c.command)}) << c.what;
        }
        if (c.answer == pingReply) {
            EXPECT_EQ(sent[0].payload, Words{42}) << c.what;
        }
        EXPECT_EQ(s->state, state) << c.what;
    }

    // An ended session ignores data.
    Side ended(false, config("S"));
    ended.receive(makeBye(1, ""), 1);
    ended.take();
    // The same command gets Bye 0x0500 from a host that is still waiting; once ended, the session
    // must stay silent.
    ended.receive(makeUmp(0, nullptr, 0), 2);
    EXPECT_TRUE(ended.take().empty());
}

TEST(Nm2Session, StreamMessagesAreAnswered) {
    Side host(false, config("Host"));
    host.receive(makeInvitation("Dev", "", 0), 1);
    const auto first = host.take();
    ASSERT_EQ(codes(first), (std::vector<uint8_t>{replyAccepted, umpData}));
    // The filter 0x1D is 11101 in binary: everything except bit 1, the identity.
    EXPECT_EQ(first[1].payload, (Words{0xF0000101, 0x1D, 0, 0})) << "discovery leaves with establishment";

    // Discovery with every filter bit: info, identity, name, product id, configuration.
    host.receive(streamCommand(0, stream::discovery(0x1F, 1, 1)), 2);
    // Answers are held back until the flush, so each request below is followed by one before
    // take(). The requests are numbered 0, 1, 2 and on, because the host expects the next number
    // each time.
    host->flush(3);
    auto sent = host.take();
    ASSERT_EQ(sent.size(), 2u) << "a copy of the discovery, then the answers";
    const Words& w = sent[1].payload;
    // Six messages of four words. A text message holds 14 bytes, so the 15-byte product id needs
    // two, and the second carries only its last "A", 0x41.
    ASSERT_EQ(w.size(), 24u);
    EXPECT_EQ(w[0], 0xF0010101u);
    EXPECT_EQ(w[4], 0xF0020000u);
    EXPECT_EQ(w[8], 0xF003486Fu) << "name \"Host\"";
    EXPECT_EQ(w[12], 0xF4045A4Au) << "product id \"ZJ-0000000000AA\", 15 bytes: a start ...";
    EXPECT_EQ(w[16], 0xFC044100u) << "... and an end";
    EXPECT_EQ(w[20], 0xF0060100u);

    // A configuration request for MIDI 2.0 switches; one for protocol 3 keeps it.
    host.receive(streamCommand(1, stream::config(true, orvane::ump::Protocol::midi2, false, false)), 4);
    host->flush(5);
    EXPECT_EQ(host->protocol(), 2);
    // back() skips the copies of earlier UMP commands that are sent along in front of the new one.
    EXPECT_EQ(host.take().back().payload[0], 0xF0060200u);
    host.receive(streamCommand(2, {0xF0050300, 0, 0, 0}), 6);
    host->flush(7);
    EXPECT_EQ(host.take().back().payload[0], 0xF0060200u);

    // A notification is followed only under "auto".
    host.receive(streamCommand(3, stream::config(false, orvane::ump::Protocol::midi1, false, false)), 8);
    EXPECT_EQ(host->protocol(), 1);
    // Going to a fixed protocol and back must leave the session following notifications again,
    // which the next one checks.
    host->setProtocol("midi1");
    host->setProtocol("auto");
    host.receive(streamCommand(4, stream::config(false, orvane::ump::Protocol::midi2, false, false)), 9);
    EXPECT_EQ(host->protocol(), 2);
    host->setProtocol("midi1");
    host.receive(streamCommand(5, stream::config(false, orvane::ump::Protocol::midi2, false, false)), 10);
    EXPECT_EQ(host->protocol(), 1);
    host->flush(11);
    EXPECT_EQ(host.take().back().payload[0], 0xF0060100u) << "setProtocol tells the device";

    // Names arriving as stream messages replace those of the invitation.
    const auto name = stream::text(stream::endpointName, "A longer device name", -1);
    // The name has 20 bytes, more than one message holds, so it arrives in pieces that the host
    // has to join before it replaces "Dev".
    host.receive(makeUmp(6, name.data(), name.size()), 12);
    EXPECT_EQ(host->peerName, "A longer device name");

    // Function block discovery for block 0.
    host.receive(streamCommand(7, stream::blockDiscovery(0, 3)), 13);
    host->flush(14);
    sent = host.take();
    // Filter 3 asks for both the block's info and its name, two messages of four words. In the
    // name message the block number takes a byte, so the text starts one byte later, with 0x48,
    // "H".
    ASSERT_EQ(sent.back().payload.size(), 8u);
    EXPECT_EQ(sent.back().payload[0], 0xF0118033u);
    EXPECT_EQ(sent.back().payload[4], 0xF0120048u);
}

TEST(Nm2Session, ProtocolMidi2IsUsedFromTheStart) {
    Session::Config c = config("Client");
    c.protocol = "midi2";
    Pair p(c);
    p.connect();
    EXPECT_EQ(p.client->protocol(), 2);
    // In MIDI 1.0 a note-on with velocity 0 means note-off, but in MIDI 2.0 it is a real note-on.
    // The conversion therefore has to turn it into a note-off, which comes out as 0x80.
    const std::vector<uint8_t> noteOff = {0x90, 0x3C, 0x00};
    p.client->sendMidi(noteOff.data(), noteOff.size());
    p.run(1);
    ASSERT_EQ(p.host.midi.size(), 1u);
    EXPECT_EQ(p.host.midi[0], (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
}

TEST(Nm2Session, BadDatagramsAreDroppedUncountedAndLongNamesCut) {
    Side host(false, config("Host"));
    const std::vector<uint8_t> junk[] = {{}, {'M', 'I', 'D'}, {'M', 'I', 'D', 'X', 0x20, 0, 0, 0}};
    for (const auto& d : junk) host.receive(d, 5);
    // Junk leaves lastIn alone too, so it cannot keep a silent session alive.
    EXPECT_EQ(host->stats.packetsIn, 0u);
    EXPECT_EQ(host->lastIn, 0u);
    // The bare signature is a valid datagram without commands: it is counted, yet nothing is
    // answered.
    host.receive(std::vector<uint8_t>{'M', 'I', 'D', 'I'}, 6);
    EXPECT_EQ(host->stats.packetsIn, 1u);
    EXPECT_TRUE(host.take().empty());

    std::string name(60, 'n');
    for (int i = 0; i < 30; ++i) name += "\xE2\x82\xAC"; // €
    // Built by hand because makeInvitation() would cut the name itself and the receiver's own
    // limit would go untested. The name has 60 + 90 = 150 bytes, which is 38 words.
    Command invite = makeSimple(invitation, 0, textWords(name, 1020));
    invite.specific = static_cast<uint16_t>(invite.payload.size() << 8);
    host.receive(invite, 7);
    // After 60 letters 38 bytes are left of the 98. Twelve € signs of 3 bytes take 36; a
    // thirteenth would be split, so the name ends at 96.
    EXPECT_EQ(host->peerName, name.substr(0, 60 + 36)) << "cut to 98 bytes at a character boundary";
}

// The host's worker sleeps to the earliest time its sessions give: no tick
// before that time may send anything or change the state. MIDI both ways
// with losses (repeats, a gap's retransmit requests), pings, the silence
// time-out of a host gone quiet and the Bye's resends all come up here.
TEST(Nm2Session, NoTickBeforeItsNextTickTimeSendsOrChangesAnything) {
    Session::Config lossy = config("Client");
    lossy.fecCount = 0; // losses become gaps, mended by asking
    lossy.retransmit = true;
    Session::Config host = config("Host");
    host.fecCount = 0;
    host.retransmit = true;
    Pair p(lossy, host);
    p.connect();
    ASSERT_EQ(p.client->state, Session::established);
    int sent = 0;
    // Until 9000 every seventh datagram from the client is lost, and nothing from the host. After
    // that all of the host's are lost, while the client's losses go on.
    p.drop = [&](const Datagram&, bool fromClient) {
        if (!fromClient) return p.now > 9000; // the host goes quiet
        return ++sent % 7 == 0;
    };
    const uint8_t note[] = {0x90, 60, 100};
    uint64_t next[2] = {0, 0};
    std::vector<std::string> early;
    for (int i = 0; i < 20000; ++i) {
        p.now += 1;
        if (i < 6000 && i % 40 == 0) {
            Side& from = i % 80 == 0 ? p.client : p.host;
            from->sendMidi(note, sizeof note); // the worker is woken and passes at once
            // New MIDI makes the earlier wake-up time stale. Without this update the note's own
            // sending would be reported as too early.
            next[&from == &p.host] = from->nextTickAt(p.now);
        }
        if (i == 15000) p.host->close(0x00, p.now);
        for (int k = 0; k < 2; ++k) {
            Side& side = k == 0 ? p.client : p.host;
            // Read after sendMidi() and close(), so that only what the tick itself does is
            // compared.
            const auto before = side->state;
            const size_t out = side.out.size();
            side->tick(p.now);
            // Only work done before the announced time is a failure. A time that is too soon
            // merely costs an idle tick, and passes.
            if ((side.out.size() != out || side->state != before) && p.now < next[k])
                early.push_back((k == 0 ? "client at " : "host at ") + std::to_string(p.now));
        }
        p.pump();
        // Asked again after the delivery, since an arriving packet can bring the next due time
        // forward.
        next[0] = p.client->nextTickAt(p.now);
        next[1] = p.host->nextTickAt(p.now);
    }
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(early.empty()) << early.size() << " early, the first: " << early.front();
    EXPECT_EQ(p.client->state, Session::ended);
    // Makes sure the losses really led to retransmit requests; otherwise the run could pass
    // without having met a gap.
    EXPECT_GT(p.host->stats.retransmitAsked, 0u);
}
