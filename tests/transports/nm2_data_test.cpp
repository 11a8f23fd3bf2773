/*
 * Drives single sessions through their data path with hand-built commands and chosen times, then
 * checks what they sent, delivered and counted. Notes handed to a session wait in its queue until
 * a flush or a tick packs them into numbered data commands, which land in the side's list and are
 * taken from there. Arriving commands bring their own time, so gaps, repeats and give-ups are
 * checked to the millisecond without sleeping. But for the last two, the tests start from a host
 * session that an invitation has already established, with sequence 0 spent on the discovery. The
 * last test joins a client and a host that both lose data.
 */
#include "nm2_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace orvane::test;
using namespace orvane::nm2;
using Words = std::vector<uint32_t>;

namespace {

constexpr uint64_t kStart = 1000;

// A host session established by an invitation at kStart; what that sent is taken.
struct Host : Side {
    // The configuration comes by value so that a test can set loss, copies or silence first.
    // Afterwards the session's next data command is sequence 1, while the first it expects from
    // the device is 0.
    explicit Host(Session::Config c = config("Host")) : Side(false, std::move(c)) {
        receive(makeInvitation("Dev", "", 0), kStart);
        take();
    }
};

// The sequence numbers of each sent datagram's data commands.
std::vector<std::vector<uint16_t>> sequences(Side& side) {
    // Empties the side's list, so a call covers what was sent since the last one. A datagram
    // without data commands, such as a ping, adds no entry; an empty data command still counts
    // with its number.
    std::vector<std::vector<uint16_t>> out;
    for (const auto& d : side.takeDatagrams()) {
        std::vector<Command> commands;
        parse(d.data(), d.size(), commands);
        std::vector<uint16_t> seqs;
        for (const auto& c : commands)
            if (c.code == umpData) seqs.push_back(c.specific);
        if (!seqs.empty()) out.push_back(seqs);
    }
    return out;
}

// The notes are queued here and leave at the next flush or tick. In MIDI 1.0 form each is one
// word, so 64 notes fill one command.
void sendNotes(Side& side, int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t note[3] = {0x90, static_cast<uint8_t>(i & 0x7F), 0x40};
        side->sendMidi(note, 3);
    }
}

// A data command carrying one MIDI 1.0 note whose key is the sequence number's low 7 bits.
Command note(uint16_t seq) {
    // The key sits in bits 8 to 14: sequence 5 gives 0x20900540, and sequence 1000 gives key 1000
    // - 7 x 128 = 104. A delivered key thus tells which command brought it.
    const uint32_t word = 0x20900040u | static_cast<uint32_t>(seq & 0x7F) << 8;
    return makeUmp(seq, &word, 1);
}

std::vector<uint8_t> dataKeys(const Side& side) {
    std::vector<uint8_t> out;
    for (const auto& m : side.midi) out.push_back(m[1]);
    return out;
}

} // namespace

TEST(Nm2Data, ManyMessagesAreCutIntoCommandsOf64Words) {
    Host host;
    Words words;
    // 100 messages of 4 words are 400 words: six full commands of 64 and one of 16. The first word
    // carries i, so a message lost or out of place shows when `back` is compared.
    for (uint32_t i = 0; i < 100; ++i) words.insert(words.end(), {0x50000000u | i, 1, 2, 3});
    host->sendStream(words.data(), words.size());
    host->flush(kStart);
    std::vector<Command> commands;
    for (const auto& d : host.takeDatagrams()) {
        EXPECT_LE(d.size(), 1400u);
        // parse appends, so `commands` runs on across the datagrams in the order they were sent.
        parse(d.data(), d.size(), commands);
    }
    // The discovery (sequence 0) may come first as a copy where it fits.
    if (!commands.empty() && commands[0].specific == 0) commands.erase(commands.begin());
    ASSERT_EQ(commands.size(), 7u);
    Words back;
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].specific, i + 1);
        EXPECT_EQ(commands[i].payload.size(), i < 6 ? 64u : 16u);
        back.insert(back.end(), commands[i].payload.begin(), commands[i].payload.end());
    }
    EXPECT_EQ(back, words);
    // The 1 is the discovery, which went out when the session was established.
    EXPECT_EQ(host->stats.umpOut, 1u + 7);
}

TEST(Nm2Data, EachDatagramRepeatsTheLastCommandsBeforeIt) {
    struct Case {
        int fecCount;
        std::vector<std::vector<uint16_t>> sent;
    };
    // A count of 5 gives the same as 2, and -1 the same as 0, so the setting is held to the range
    // 0 to 2. With 2, the third datagram carries 1 and 2 again ahead of 3, oldest first, and 0 has
    // dropped out.
    const Case cases[] = {
        {2, {{0, 1}, {0, 1, 2}, {1, 2, 3}}},
        {0, {{1}, {2}, {3}}},
        {5, {{0, 1}, {0, 1, 2}, {1, 2, 3}}},
        {-1, {{1}, {2}, {3}}},
    };
    for (const auto& c : cases) {
        Session::Config cfg = config("Host");
        cfg.fecCount = c.fecCount;
        Host host(cfg); // sequence 0 was the discovery
        for (int i = 0; i < 3; ++i) {
            sendNotes(host, 1);
            // Flushing after each note gives it a command and a datagram of its own; queued
            // together, the three would fit in one command and leave nothing to copy.
            host->flush(kStart + 1 + i);
        }
        EXPECT_EQ(sequences(host), c.sent) << "fecCount " << c.fecCount;
    }
}

TEST(Nm2Data, ACopyThatWouldPass1400BytesIsLeftOutForASmallerNewerOne) {
    Host host;
    sendNotes(host, 64); // sequence 1: 64 words
    host->flush(kStart + 1);
    sendNotes(host, 1); // sequence 2: 1 word
    host->flush(kStart + 2);
    host.take();
    // These become sequences 3 to 7. The copy of 2 brings the datagram to 1184 bytes; the copy of
    // 1 would bring it to 1444, so it stays out.
    sendNotes(host, 288); // 4 x 64 + 32 words: 1176 bytes, room for 8 more but not 260
    host->flush(kStart + 3);
    const auto sent = sequences(host);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<uint16_t>{2, 3, 4, 5, 6, 7}));
}

TEST(Nm2Data, ABurstIsFollowedBySevenRepeats) {
    Host host;
    sendNotes(host, 1);
    host->flush(kStart);
    host.take();
    std::vector<uint64_t> at;
    std::vector<uint16_t> seqs;
    // Goes through every millisecond, because a repeat leaves with the first tick at or after its
    // due time.
    for (uint64_t t = kStart + 1; t <= kStart + 20000; ++t) {
        host.receive(makeSimple(ping, 0, {1}), t); // keep the session from going silent
        host->tick(t);
        for (const auto& d : host.takeDatagrams()) {
            std::vector<Command> commands;
            parse(d.data(), d.size(), commands);
            // Copies stand ahead of the newest command, so the last one tells what the datagram
            // was sent for. Ping traffic is passed over.
            if (commands.back().code != umpData) continue;
            EXPECT_TRUE(commands.back().payload.empty());
            at.push_back(t - kStart);
            seqs.push_back(commands.back().specific);
        }
    }
    // The waits are three of 10 ms, then 1000, 2000, 4000 and 8000 ms. Each repeat is an empty
    // command with a new number, so a receiver that missed the note sees a gap even when no more
    // notes come.
    EXPECT_EQ(at, (std::vector<uint64_t>{10, 20, 30, 1030, 3030, 7030, 15030}));
    EXPECT_EQ(seqs, (std::vector<uint16_t>{2, 3, 4, 5, 6, 7, 8}));

    // New data starts the series again.
    Host again;
    sendNotes(again, 1);
    again->flush(kStart);
    again->tick(kStart + 10);
    sendNotes(again, 1);
    again->tick(kStart + 15);
    again.take();
    // The new note left at +15, so its first repeat is due at +25. Had the old series run on, its
    // second repeat, due at +20, would show up here.
    again->tick(kStart + 24);
    EXPECT_TRUE(sequences(again).empty());
    again->tick(kStart + 25);
    EXPECT_EQ(sequences(again).size(), 1u);
}

TEST(Nm2Data, AGapIsAskedForAndFilledInOrder) {
    struct Case {
        const char* what;
        bool asFecCopy;
        uint64_t recoveredFec, recoveredRetransmit;
    };
    const Case cases[] = {
        {"by retransmission", false, 0, 1},
        {"by an earlier copy", true, 1, 0},
    };
    for (const auto& c : cases) {
        Host host;
        // 3 is held back because 2 is missing, so the delivered keys stop at 1 and the gap dates
        // from kStart.
        for (uint16_t s : {0, 1, 3}) host.receive(note(s), kStart);
        EXPECT_EQ(dataKeys(host), (std::vector<uint8_t>{0, 1})) << c.what;
        EXPECT_EQ(host->stats.gaps, 1u);
        if (c.asFecCopy) {
            // 2 arrives as a copy ahead of 4, before any request went out.
            Datagram d;
            begin(d);
            append(d, note(2));
            append(d, note(4));
            host.receive(d, kStart + 5);
        } else {
            // Each call empties the side's list, so a request is reported once.
            auto requests = [&] {
                std::vector<Command> out;
                for (auto& cmd : host.take())
                    if (cmd.code == retransmitRequest) out.push_back(cmd);
                return out;
            };
            host->tick(kStart + 9);
            EXPECT_TRUE(requests().empty());
            host->tick(kStart + 10);
            const auto sent = requests();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].code, retransmitRequest);
            EXPECT_EQ(sent[0].specific, 2);
            // The request names the first missing number in its specific field and the count in
            // the upper half of its payload word: here 2, and 1.
            EXPECT_EQ(sent[0].payload, Words{1u << 16});
            host.receive(note(2), kStart + 12);
        }
        // The copy case also delivers 4, from the same datagram. In both cases 3 comes out of the
        // held commands right after 2, without being sent again.
        EXPECT_EQ(dataKeys(host).size(), c.asFecCopy ? 5u : 4u) << c.what;
        EXPECT_EQ(dataKeys(host)[2], 2) << c.what;
        EXPECT_EQ(dataKeys(host)[3], 3) << c.what;
        EXPECT_EQ(host->stats.recoveredFec, c.recoveredFec) << c.what;
        EXPECT_EQ(host->stats.recoveredRetransmit, c.recoveredRetransmit) << c.what;
        EXPECT_EQ(host->stats.lost, 0u);
        EXPECT_EQ(host->gapSince, 0u);
    }
}

TEST(Nm2Data, AGapNobodyFillsIsSkipped) {
    struct Case {
        const char* what;
        bool retransmit;
        // The first tick past the wait: a gap is given up after more than 250 ms with requests,
        // and after more than 50 ms without.
        uint64_t skippedAfter;
        size_t requests;
    };
    // The pause between requests grows by 10 ms each time, from 30 ms to 60 ms.
    const Case cases[] = {
        {"with retransmission", true, 251, 5}, // at +10, +40, +80, +130, +190; a sixth would be at +260
        {"without", false, 51, 0},
    };
    for (const auto& c : cases) {
        Session::Config cfg = config("Host");
        cfg.retransmit = c.retransmit;
        // The device says nothing during the loop, so the silence limit has to lie far beyond it
        // or the session could end first.
        cfg.silenceMs = 100000;
        Host host(cfg);
        for (uint16_t s : {0, 1, 3}) host.receive(note(s), kStart);
        size_t requests = 0;
        uint64_t skipped = 0;
        for (uint64_t t = kStart + 1; t <= kStart + 400 && !skipped; ++t) {
            host->tick(t);
            for (const auto& cmd : host.take()) requests += cmd.code == retransmitRequest;
            // The third message is 3, which comes out once 2 is given up. A nonzero `skipped` also
            // ends the loop.
            if (host.midi.size() == 3) skipped = t - kStart;
        }
        EXPECT_EQ(skipped, c.skippedAfter) << c.what;
        EXPECT_EQ(requests, c.requests) << c.what;
        EXPECT_EQ(host->stats.lost, 1u) << c.what;
        EXPECT_EQ(dataKeys(host), (std::vector<uint8_t>{0, 1, 3})) << c.what;
    }

    // A Retransmit Error from the device skips the gap at once.
    Host host;
    for (uint16_t s : {0, 1, 3}) host.receive(note(s), kStart);
    // The upper half of the payload names the oldest number the device still has. With 3 there, 2
    // can no longer come, so waiting on would gain nothing.
    host.receive(makeSimple(retransmitError, 0x0100, {3u << 16}), kStart + 1);
    EXPECT_EQ(dataKeys(host), (std::vector<uint8_t>{0, 1, 3}));
    EXPECT_EQ(host->stats.retransmitFailed, 1u);

    // A device that refuses retransmit requests is asked no more.
    Host refused;
    refused.receive(makeNak(1, 0x80010000, ""), kStart);
    for (uint16_t s : {0, 2}) refused.receive(note(s), kStart);
    // With requests off the shorter wait of 50 ms applies, so within these 60 ms 1 is given up and
    // 2 is delivered.
    for (uint64_t t = kStart + 1; t <= kStart + 60; ++t) refused->tick(t);
    EXPECT_EQ(refused->stats.retransmitAsked, 0u);
    EXPECT_EQ(refused.midi.size(), 2u);
}

TEST(Nm2Data, SequenceNumbersFarAheadBehindOrWrappingAreHandled) {
    Host host;
    host.receive(note(0), kStart);
    // 1 is expected, so 1 to 600 are counted as lost at once and no gap is held open. After that
    // both 0 and 601 lie behind the expected 602.
    host.receive(note(601), kStart);
    EXPECT_EQ(host.midi.size(), 2u) << "600 ahead is delivered at once";
    EXPECT_EQ(host->stats.lost, 600u);
    EXPECT_EQ(host->expectSeq, 602);
    host.receive(note(0), kStart);
    host.receive(note(601), kStart);
    EXPECT_EQ(host->stats.duplicates, 2u);
    EXPECT_EQ(host.midi.size(), 2u);

    Host wrap;
    // Set directly to save sending 65535 commands first. The 0 that follows 65535 must count as
    // the next number, not as one far behind.
    wrap->expectSeq = 65535;
    wrap.receive(note(65535), kStart);
    wrap.receive(note(0), kStart);
    EXPECT_EQ(wrap.midi.size(), 2u);
    EXPECT_EQ(wrap->stats.gaps, 0u);
}

TEST(Nm2Data, AJumpDropsWhatWasHeldAndNeverGoesBack) {
    Host host;
    host.receive(note(0), kStart);
    host.receive(note(5), kStart); // held behind a gap at 1..4
    // 1 to 999 count as lost, 5 among them although it arrived: delivered after 1000 it would
    // break the order.
    host.receive(note(1000), kStart + 1);
    EXPECT_EQ(dataKeys(host), (std::vector<uint8_t>{0, 1000 & 0x7F}));
    EXPECT_TRUE(host->held.empty());
    EXPECT_EQ(host->expectSeq, 1001);
    const uint64_t lost = host->stats.lost;
    EXPECT_EQ(lost, 999u);
    // Runs past the 250 ms give-up time, so that a gap or held command left over from before the
    // jump would show.
    for (uint64_t t = kStart + 2; t < kStart + 400; ++t) host->tick(t);
    EXPECT_EQ(host.midi.size(), 2u) << "the stale command is never delivered";
    EXPECT_EQ(host->expectSeq, 1001);
    EXPECT_EQ(host->stats.lost, lost);
}

TEST(Nm2Data, RetransmitRequestsAreServedFromTheHistory) {
    Host host;
    for (int i = 0; i < 600; ++i) {
        sendNotes(host, 1);
        // A flush for each note gives it a command of its own, numbers 1 to 600. Holding 89 to 600
        // makes the history 512 commands long.
        host->flush(kStart + 1);
    }
    host.take(); // history now holds 89 .. 600
    struct Case {
        const char* what;
        uint16_t first, count;
        std::vector<uint8_t> codes;
        std::vector<uint16_t> seqs;
    };
    const Case cases[] = {
        {"older than the history", 10, 1, {retransmitError}, {}},
        {"the newest", 600, 1, {umpData}, {600}},
        {"count 0 means all from first", 597, 0, {umpData, umpData, umpData, umpData}, {597, 598, 599, 600}},
        {"two", 300, 2, {umpData, umpData}, {300, 301}},
    };
    for (const auto& c : cases) {
        host.receive(makeSimple(retransmitRequest, c.first, {static_cast<uint32_t>(c.count) << 16}), kStart + 2);
        const auto sent = host.take();
        std::vector<uint8_t> codes;
        std::vector<uint16_t> seqs;
        for (const auto& cmd : sent) {
            codes.push_back(cmd.code);
            if (cmd.code == umpData) seqs.push_back(cmd.specific);
        }
        // The lists must match exactly, so a command served again goes out without copies of those
        // before it.
        EXPECT_EQ(codes, c.codes) << c.what;
        EXPECT_EQ(seqs, c.seqs) << c.what;
        if (c.codes[0] == retransmitError) {
            // The error has reason 1 in its high byte and the oldest number still held in its
            // payload, so the asker learns where it can go on.
            EXPECT_EQ(sent[0].specific, 0x0100);
            EXPECT_EQ(sent[0].payload, Words{89u << 16});
        }
    }
    // 1 + 4 + 2 commands; the request answered with an error adds none.
    EXPECT_EQ(host->stats.retransmitServed, 7u);

    Session::Config off = config("Host");
    off.retransmit = false;
    Host refusing(off);
    refusing.receive(makeSimple(retransmitRequest, 0, {1u << 16}), kStart);
    EXPECT_EQ(refusing.take()[0].specific, 0x0100) << "NAK 1";
}

TEST(Nm2Data, TestLossDropsDataButNeverControl) {
    Session::Config cfg = config("Host");
    cfg.testLoss = 1.0;
    Host host(cfg);
    const uint64_t before = host->stats.packetsOut;
    sendNotes(host, 10);
    host->flush(kStart + 1);
    host->tick(kStart + 1000); // a ping and a repeat
    host->close(1, kStart + 1001);
    const auto sent = host.take();
    std::vector<uint8_t> codes;
    for (const auto& c : sent) codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<uint8_t>{ping, bye}));
    // At least the notes and the repeat were dropped. Such datagrams are left out of packetsOut,
    // which grows by 2 for the ping and the Bye.
    EXPECT_GE(host->stats.droppedForTest, 2u);
    EXPECT_EQ(host->stats.packetsOut - before, 2u);
}

TEST(Nm2Data, AHeldParameterValueLeavesWhenNothingFollowsFor20Ms) {
    Session::Config cfg = config("Host");
    cfg.protocol = "midi2";
    Host host(cfg);
    // Selects registered parameter 0 and gives its coarse value 2. A fine value might still
    // follow, so the session holds this one back for a while.
    const uint8_t rpn[][3] = {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 2}};
    for (const auto& m : rpn) host->sendMidi(m, 3);
    host->flush(kStart + 5); // discovery went at kStart
    EXPECT_TRUE(sequences(host).empty());
    host->flush(kStart + 20);
    EXPECT_TRUE(sequences(host).empty());
    // sendMidi is given no time, so the wait runs from kStart, the last time the session was told:
    // nothing at +20, sent at +21. The flush at +5 does not start it afresh.
    host->flush(kStart + 21);
    const auto sent = host.take();
    ASSERT_FALSE(sent.empty());
    // The 7-bit value 2 becomes the top of a 32-bit one: 2 << 25 is 0x04000000.
    EXPECT_EQ(sent.back().payload, (Words{0x40200000, 0x04000000}));
}

TEST(Nm2Data, AFullSendQueueDropsTheNextMessage) {
    // A side that has not been invited yet can send no data, so the queue fills to its limit of
    // 20000 and the last note is dropped.
    Side waiting(false, config("Host"));
    sendNotes(waiting, 20001);
    EXPECT_EQ(waiting->outMidi.size(), 20000u);
    waiting.receive(makeInvitation("Dev", "", 0), kStart);
    EXPECT_EQ(waiting->stats.messagesOut, 20000u) << "queued before establishment, sent with it";
    EXPECT_TRUE(waiting->outMidi.empty());
}

TEST(Nm2Data, NotesArriveCompleteAndInOrderUnderTestLoss) {
    for (double loss : {0.1, 0.3}) {
        Session::Config c = config("Client"), h = config("Host");
        c.testLoss = h.testLoss = loss;
        // Fixed seeds make a run repeatable, and different ones keep the two sides from dropping
        // in step.
        c.seed = 7;
        h.seed = 11;
        Pair p(c, h);
        p.connect();
        ASSERT_EQ(p.host->state, Session::established);
        std::vector<std::vector<uint8_t>> sent;
        for (int i = 0; i < 10000; ++i) {
            // Spreads i over the data bytes so that no two messages are alike and any swap shows:
            // 300 gives key 2 and velocity 44. Up to 9999 the channel stays 0.
            const std::vector<uint8_t> m = {static_cast<uint8_t>(0x90 | (i >> 14 & 0xF)),
                                            static_cast<uint8_t>(i >> 7 & 0x7F), static_cast<uint8_t>(i & 0x7F)};
            sent.push_back(m);
            p.client->sendMidi(m.data(), m.size());
            p.run(1);
        }
        // Gives the end of the stream time to settle: a loss among the last notes is noticed
        // through the empty repeats, then asked for and filled.
        p.run(2000);
        const auto& s = p.host->stats;
        std::printf("loss %.1f: %zu of %zu notes, %llu by copies, %llu by retransmission, %llu lost, %llu dropped\n",
                    loss, p.host.midi.size(), sent.size(), static_cast<unsigned long long>(s.recoveredFec),
                    static_cast<unsigned long long>(s.recoveredRetransmit), static_cast<unsigned long long>(s.lost),
                    static_cast<unsigned long long>(p.client->stats.droppedForTest));
        EXPECT_EQ(p.host.midi, sent) << "loss " << loss;
        EXPECT_EQ(p.client->state, Session::established);
    }
}
