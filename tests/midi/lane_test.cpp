// The reliable lane: its datagrams, the sender and the receiver.
#include "midi/LaneDatagram.h"
#include "midi/LaneReceiver.h"
#include "midi/LaneSender.h"
#include "midi/LaneStore.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <unistd.h>

using orvane::LaneReceiver;
using orvane::LaneSender;
using orvane::LaneStore;
using orvane::test::bytes;
using orvane::test::hex;
namespace lane = orvane::lane;

namespace {

// Builds a plain data datagram whose default payload is a two-byte program change. The fixed token
// lets the receiver tests tell it apart from the token that receive() puts in acks.
lane::Data data(uint32_t lane, uint32_t base, uint32_t seq, std::vector<uint8_t> payload = {0xC0, 0x05}) {
    lane::Data d;
    d.token = 0x11111111;
    d.lane = lane;
    d.base = base;
    d.seq = seq;
    d.payload = std::move(payload);
    return d;
}

// What one datagram produced: the messages it released, possibly none or several, and the
// acknowledgement filled in for it.
struct Received {
    std::vector<LaneReceiver::Out> outs;
    lane::Ack ack;
};

// Starts from an empty result each time, so outs holds only what this datagram released, while the
// receiver keeps its state between calls. Time and transit are in microseconds and matter only to
// tests with deadlines.
Received receive(LaneReceiver& rx, const lane::Data& d, uint64_t now = 0, uint64_t transit = 0) {
    Received r;
    rx.onData(d, r.outs, r.ack, 0x22222222, now, transit);
    return r;
}

std::vector<uint32_t> seqs(const std::vector<LaneReceiver::Out>& outs) {
    std::vector<uint32_t> s;
    for (const auto& o : outs) s.push_back(o.seq);
    return s;
}

// A directory that lives as long as the object. Declare it before a store that keeps a file in it,
// so that the store is destroyed first and the directory is removed afterwards.
class TempDir {
public:
    TempDir() {
        static int counter = 0;
        // The process id separates test processes running at the same time, and the counter
        // separates several directories within one process.
        path_ = std::filesystem::temp_directory_path() /
                ("orvane_lane_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace

// --- datagrams ---------------------------------------------------------------

TEST(LaneDatagram, PlainTimedAndAckFormsAreLaidOutFieldByField) {
    // Every byte of the lane differs, so a swapped byte order would show. The expected bytes put
    // the most significant byte first.
    lane::Data plain = data(0x0A0B0C0D, 5, 7, {0xC1, 0x10});
    plain.token = 0x01020304;
    EXPECT_EQ(hex(lane::buildData(plain)), hex(bytes("FF FF 'J' 52  # marker, plain data\n"
                                                     "01 02 03 04   # token\n"
                                                     "0A 0B 0C 0D   # lane\n"
                                                     "00 00 00 05   # base\n"
                                                     "00 00 00 07   # seq\n"
                                                     "00 02 C1 10   # length, payload")));

    // The timed form changes the kind byte from 52 to 54 and inserts four deadline bytes between
    // seq and length; everything else stays where it was.
    lane::Data timed = plain;
    timed.timed = true;
    timed.deadline = 0x00030D40; // 200 ms
    EXPECT_EQ(hex(lane::buildData(timed)), hex(bytes("FF FF 'J' 54 | 01 02 03 04 | 0A 0B 0C 0D | 00 00 00 05 |"
                                                     "00 00 00 07 | 00 03 0D 40  # deadline\n"
                                                     "00 02 C1 10")));

    lane::Ack ack;
    ack.token = 0x01020304;
    ack.lane = 9;
    ack.next = 0x100;
    // Each word of the bitmap differs in its outer bits, which pins both the order of the words
    // and the byte order inside them. The whole ack is 32 bytes: marker and kind, three numbers of
    // four bytes, and sixteen bytes of bitmap.
    ack.bits = {0x80000001, 0, 0, 2};
    EXPECT_EQ(hex(lane::buildAck(ack)), hex(bytes("FF FF 'J' 41 | 01 02 03 04 | 00 00 00 09 | 00 00 01 00 # next\n"
                                                  "80 00 00 01 | 00 00 00 00 | 00 00 00 00 | 00 00 00 02 # bits")));
}

// Runs both data forms and an ack through build and parse. The data record's seq is numerically
// smaller than its base but lies 0x20 ahead of it modulo 2^32, so parsing must accept it.
TEST(LaneDatagram, ParsingWhatWasBuiltGivesTheSameRecord) {
    for (bool timed : {false, true}) {
        lane::Data in = data(0xFFFFFFFF, 0xFFFFFFF0, 0x10, {0xF0, 0x7D, 0x01, 0xF7}); // seq after base across the wrap
        in.timed = timed;
        // The plain form has no deadline field, so zero is the only value that can come back
        // equal.
        in.deadline = timed ? 123456 : 0;
        auto wire = lane::buildData(in);
        lane::Data out;
        ASSERT_TRUE(lane::parseData(wire.data(), wire.size(), out)) << timed;
        EXPECT_EQ(out.token, in.token);
        EXPECT_EQ(out.lane, in.lane);
        EXPECT_EQ(out.base, in.base);
        EXPECT_EQ(out.seq, in.seq);
        EXPECT_EQ(out.timed, timed);
        EXPECT_EQ(out.deadline, in.deadline);
        EXPECT_EQ(out.payload, in.payload);
    }
    lane::Ack ack{7, 8, 9, {1, 2, 3, 4}}, back;
    auto wire = lane::buildAck(ack);
    ASSERT_TRUE(lane::parseAck(wire.data(), wire.size(), back));
    EXPECT_EQ(back.token, 7u);
    EXPECT_EQ(back.next, 9u);
    EXPECT_EQ(back.bits, ack.bits);
}

TEST(LaneDatagram, MalformedDatagramsAreRejected) {
    // A valid header with base 5 and seq 6, so that the cases built on it can fail only through
    // their length or payload. With its two length bytes a plain header takes 22 bytes; the short
    // case has 21.
    const std::string header = "FF FF 'J' 52 | 00 00 00 01 | 00 00 00 02 | 00 00 00 05 | 00 00 00 06 |";
    // Each case breaks one rule. In the wrapped case base is 5 and seq is FFFFFFF0: a plain
    // unsigned comparison would call seq larger, but the difference taken as a signed number is
    // -21, so it lies before the base. The last case has 24 bytes, enough for the plain form but
    // short of the 26 that a timed header needs.
    struct Case {
        const char* what;
        std::string fixture;
    } cases[] = {
        {"empty", ""},
        {"shorter than a header", "FF FF 'J' 52 00 00 00 01 00 00 00 02 00 00 00 05 00 00 00 06 00"},
        {"wrong marker", "FF FF 'K' 52 | 00 00 00 01 | 00 00 00 02 | 00 00 00 05 | 00 00 00 06 | 00 01 C0"},
        {"unknown kind", "FF FF 'J' 53 | 00 00 00 01 | 00 00 00 02 | 00 00 00 05 | 00 00 00 06 | 00 01 C0"},
        {"length of zero", header + "00 00"},
        {"length longer than the datagram", header + "00 03 C0 05"},
        {"length shorter than the datagram", header + "00 01 C0 05"},
        {"payload starting with a data byte", header + "00 02 40 05"},
        {"seq before base", "FF FF 'J' 52 | 00 00 00 01 | 00 00 00 02 | 00 00 00 06 | 00 00 00 05 | 00 01 F8"},
        {"seq before base across the wrap",
         "FF FF 'J' 52 | 00 00 00 01 | 00 00 00 02 | 00 00 00 05 | FF FF FF F0 | 00 01 F8"},
        {"timed form shorter than its header",
         "FF FF 'J' 54 | 00 00 00 01 | 00 00 00 02 | 00 00 00 05 | 00 00 00 06 | 00 01 C0 05"},
    };
    for (const auto& c : cases) {
        auto wire = bytes(c.fixture);
        lane::Data out;
        EXPECT_FALSE(lane::parseData(wire.data(), wire.size(), out)) << c.what;
    }

    auto ack = lane::buildAck(lane::Ack{});
    lane::Ack out;
    // An ack must be exactly 32 bytes. The resize cuts a valid one short, or pads it with one zero
    // byte for 33, so size is the only thing wrong.
    for (size_t size : {0, 4, 31, 33}) {
        std::vector<uint8_t> wire(ack.begin(), ack.end());
        wire.resize(size, 0);
        EXPECT_FALSE(lane::parseAck(wire.data(), wire.size(), out)) << size << " bytes";
    }
    // Byte 3 is the kind. The size is still right for an ack, so only the kind can cause the
    // refusal.
    ack[3] = 0x52;
    EXPECT_FALSE(lane::parseAck(ack.data(), ack.size(), out)) << "data kind as an ack";
}

// --- sender ------------------------------------------------------------------

TEST(LaneSender, RetransmitTimesDoubleFromTheRoundTripBetweenTheirFloorAndCeiling) {
    // The first wait is twice the round trip plus 10 ms, held between 15 ms and 1.5 s. Each
    // further send doubles it up to 3 s: from 15 ms, eight sends give 15 x 128 = 1,920 ms, and
    // nine would give 3,840 ms and are capped. A hundred sends must still give the cap, so the
    // doubling may not overflow.
    struct Case {
        double rttMs;
        int sends;
        uint64_t us;
    } cases[] = {
        {2.0, 1, 15000},     // 14 ms raised to the floor
        {2.0, 2, 30000},     //
        {2.0, 8, 1920000},   //
        {2.0, 9, 3000000},   // capped
        {2.0, 100, 3000000}, //
        {800, 1, 1500000},   // 1.61 s lowered to the ceiling
        {800, 2, 3000000},   //
        {20, 1, 50000},      // 2 x 20 ms + 10 ms
        {NAN, 1, 15000},     // no usable round trip yet
    };
    for (const auto& c : cases) {
        LaneSender s;
        s.rttMs = c.rttMs;
        EXPECT_EQ(s.rto(c.sends), c.us) << "rtt " << c.rttMs << " ms, sends " << c.sends;
    }
}

// Follows two messages through first send, resend and relink. With no round trip measured the
// first wait is the 15 ms floor, so messages sent at 1000 are due again at 16000.
TEST(LaneSender, SendsDueMessagesOnceThenAgainAfterTheirRetransmitTime) {
    LaneSender s;
    s.lane = 77;
    ASSERT_TRUE(s.push({0xC0, 1}, 0, 0));
    ASSERT_TRUE(s.push({0xC0, 2}, 0, 0));
    std::vector<std::vector<uint8_t>> out;
    std::vector<bool> first;
    s.due(1000, true, 0xABCD, out, true, &first);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(first, (std::vector<bool>{true, true}));
    lane::Data d;
    ASSERT_TRUE(lane::parseData(out[1].data(), out[1].size(), d));
    EXPECT_EQ(d.token, 0xABCDu);
    EXPECT_EQ(d.lane, 77u);
    EXPECT_EQ(d.base, 0u);
    EXPECT_EQ(d.seq, 1u);
    EXPECT_FALSE(d.timed) << "no deadline, plain form";

    out.clear();
    s.due(15999, true, 0xABCD, out, true, &first);
    EXPECT_TRUE(out.empty()) << "not yet due";
    s.due(16000, true, 0xABCD, out, true, &first);
    EXPECT_EQ(out.size(), 2u);
    // The flags are appended and this vector is not cleared between calls, so the first two
    // entries belong to the first send and the last two to the resend.
    EXPECT_EQ(first, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(s.sent, 2u);
    EXPECT_EQ(s.resent, 2u);

    out.clear();
    // After the second send the next one is due at 46000, so at 20000 nothing would go out anyway.
    // The call after relink() shows that a blocked peer holds messages back even when they are
    // due, and the last call shows that the blocked one did not use up the relink.
    s.due(20000, false, 0xABCD, out, true, nullptr);
    s.relink();
    s.due(20000, false, 0xABCD, out, true, nullptr);
    EXPECT_TRUE(out.empty()) << "not allowed to send";
    s.due(20000, true, 0xABCD, out, true, nullptr);
    EXPECT_EQ(out.size(), 2u) << "relink makes everything due at once";
}

// With 300 messages queued, only the first 256 may go out. Acknowledging ten lets ten more in,
// numbers 256 to 265.
TEST(LaneSender, LooksAtNoMoreThanTheWindowPerCall) {
    LaneSender s;
    for (int i = 0; i < 300; ++i) s.push({0xC0, static_cast<uint8_t>(i & 0x7F)}, 0, 0);
    std::vector<std::vector<uint8_t>> out;
    s.due(0, true, 1, out, false, nullptr);
    EXPECT_EQ(out.size(), 256u);
    lane::Ack ack;
    ack.next = 10;
    s.onAck(ack, 0);
    out.clear();
    // At time 1 the messages sent at 0 are still waiting for their 15 ms, so the output contains
    // just those that entered the window.
    s.due(1, true, 1, out, false, nullptr);
    ASSERT_EQ(out.size(), 10u) << "the window slid by ten";
    lane::Data d;
    ASSERT_TRUE(lane::parseData(out[0].data(), out[0].size(), d));
    EXPECT_EQ(d.base, 10u);
    EXPECT_EQ(d.seq, 256u);
}

// The owner sleeps until the next due time: before it `due` must do
// nothing, at it something, whether the peer may be sent to or not.
TEST(LaneSender, DueDoesNothingBeforeTheNextDueTimeAndSomethingAtIt) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        LaneSender s;
        s.push({0xC0, 1}, 0, 0);
        // Its deadline is the absolute time 50000, and it is still alive at that instant, so the
        // drop falls on 50001.
        s.push({0xC0, 2}, 0, 50'000); // 50 ms to live
        s.push({0xC0, 3}, 0, 0);
        std::vector<std::vector<uint8_t>> out;
        s.due(1000, allowed, 1, out, true, nullptr);
        lane::Ack ack;
        // Bit 0 stands for next + 1. With next at 0, bit 1 is therefore number 2, the third
        // message.
        ack.bits[0] = 2; // the third arrived: it is not sent again
        s.onAck(ack, 1000);
        std::vector<std::string> events;
        // An all-ones result means that nothing waits for time. The upper limit ends the allowed
        // case, whose unacknowledged message would otherwise be resent forever.
        for (uint64_t at = s.nextDueAt(allowed); at != ~0ull && at < 3'000'000; at = s.nextDueAt(allowed)) {
            out.clear();
            // One microsecond early must have no effect. If it had, the owner would be sleeping
            // past work that was already due.
            s.due(at - 1, allowed, 1, out, true, nullptr);
            EXPECT_TRUE(out.empty() && s.expiredSeqs.empty()) << at;
            s.due(at, allowed, 1, out, true, nullptr);
            ASSERT_FALSE(out.empty() && s.expiredSeqs.empty()) << at;
            events.push_back(std::to_string(at) + (s.expiredSeqs.empty() ? " sent " : " dropped ") +
                             std::to_string(out.size() + s.expiredSeqs.size()));
            // Cleared by hand so that the next round sees only new drops.
            s.expiredSeqs.clear();
        }
        // When sending is allowed the waits double: 16000, then 30 ms to 46000, then 60 ms to
        // 106000, and so on. The next resend after 1906000 would come at 3826000, beyond the
        // loop's limit. When it is not allowed, unsent messages must not set a due time, or the
        // owner would wake again and again with nothing it may do; only the deadline counts.
        if (allowed)
            EXPECT_EQ(events,
                      (std::vector<std::string>{"16000 sent 2", "46000 sent 2", "50001 dropped 1", "106000 sent 1",
                                                "226000 sent 1", "466000 sent 1", "946000 sent 1", "1906000 sent 1"}));
        else
            EXPECT_EQ(events, std::vector<std::string>{"50001 dropped 1"}) << "then nothing waits for time";
    }
    LaneSender full;
    for (int i = 0; i < 300; ++i) full.push({0xC0, 1}, 0, 0);
    std::vector<std::vector<uint8_t>> out;
    // Sends the first 256 and leaves 44 that were never sent. Were those counted, the next due
    // time would already have passed and the owner could not sleep.
    full.due(0, true, 1, out, false, nullptr);
    EXPECT_EQ(full.nextDueAt(true), 15'000u) << "those past the window wait for it to slide";
}

// next confirms every number before it, and those messages leave the queue. A bitmap bit only
// marks a message as arrived: it stays queued behind the missing one but is not resent.
TEST(LaneSender, AnAckRemovesEverythingBeforeNextAndMarksTheBitmap) {
    LaneSender s;
    for (int i = 0; i < 14; ++i) s.push({0xC0, static_cast<uint8_t>(i)}, 0, 0);
    std::vector<std::vector<uint8_t>> out;
    s.due(0, true, 1, out, false, nullptr);

    lane::Ack ack;
    // A sender's numbers mean something only within its own lane, so an ack for another lane must
    // not remove anything.
    ack.lane = 1; // another lane: ignored
    ack.next = 10;
    s.onAck(ack, 0);
    EXPECT_EQ(s.items.size(), 14u);

    ack.lane = 0;
    ack.bits[0] = 1; // 11 received
    s.onAck(ack, 0);
    // Counts the messages removed by next. Number 11 is marked but still queued, so it is not in
    // this count yet.
    EXPECT_EQ(s.acked, 10u);
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[0].seq, 10u);
    EXPECT_FALSE(s.items[0].acked);
    EXPECT_TRUE(s.items[1].acked);

    out.clear();
    s.due(1000000, true, 1, out, false, nullptr);
    std::vector<uint32_t> again;
    for (const auto& w : out) {
        lane::Data d;
        ASSERT_TRUE(lane::parseData(w.data(), w.size(), d));
        again.push_back(d.seq);
    }
    EXPECT_EQ(again, (std::vector<uint32_t>{10, 12, 13})) << "11 is not sent again";

    // The bitmap reaches 128 numbers past next + 1, no further.
    LaneSender wide;
    for (int i = 0; i < 140; ++i) wide.push({0xC0, 0}, 0, 0);
    lane::Ack all;
    // With next at 0 the bits stand for 1 to 128. Number 0 has no bit, since next names the number
    // the receiver still lacks, and 129 lies just past the end.
    all.bits = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    wide.onAck(all, 0);
    EXPECT_FALSE(wide.items[0].acked);
    EXPECT_TRUE(wide.items[1].acked);
    EXPECT_TRUE(wide.items[128].acked);
    EXPECT_FALSE(wide.items[129].acked);
}

// The limits come from the largest UDP payload over IPv4, 65,507 bytes. Less the 22-byte plain
// header that leaves 65,485 for a message, and less the 26-byte timed header 65,481.
TEST(LaneSender, AMessageThatCannotTravelInOneDatagramIsRefusedWithAWarning) {
    LaneSender s;
    EXPECT_FALSE(s.push(std::vector<uint8_t>(65486, 0xF0), 0, 0));
    EXPECT_FALSE(s.push(std::vector<uint8_t>(70000, 0xF0), 0, 0));
    EXPECT_FALSE(s.push(std::vector<uint8_t>(65482, 0xF0), 0, 5000)) << "a deadline may take the timed form";
    EXPECT_FALSE(s.push({}, 0, 0));
    EXPECT_FALSE(s.push({0x40, 0x10}, 0, 0));
    EXPECT_EQ(s.dropped, 5u);
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.next, 0u) << "a refused message takes no number";
    // One notice per refusal, in the order of the pushes. Index 3 is the empty message: having no
    // first byte, it is reported as not beginning with a status byte.
    ASSERT_EQ(s.notices.size(), 5u);
    EXPECT_EQ(s.notices[1].level, "warning");
    EXPECT_EQ(s.notices[1].text, "A reliable message of 70000 bytes was dropped: one message on the reliable lane can "
                                 "be at most 65485 bytes.");
    EXPECT_EQ(s.notices[3].text, "A reliable message that does not begin with a MIDI status byte was dropped.");

    // The largest ones that fit fill a UDP datagram exactly, and parse.
    ASSERT_TRUE(s.push(std::vector<uint8_t>(65485, 0xF0), 0, 0));
    ASSERT_TRUE(s.push(std::vector<uint8_t>(65481, 0xF0), 0, 5000));
    std::vector<std::vector<uint8_t>> out;
    s.due(0, true, 1, out, true, nullptr);
    ASSERT_EQ(out.size(), 2u);
    for (const auto& wire : out) {
        EXPECT_EQ(wire.size(), 65507u);
        lane::Data d;
        EXPECT_TRUE(lane::parseData(wire.data(), wire.size(), d));
    }
}

// Walks one message from push to expiry, with a store attached so that its pending state can be
// read back at each stage.
TEST(LaneSender, AMessageWithADeadlineIsResentUntilItPassesThenDroppedAndRecorded) {
    TempDir dir;
    LaneStore store;
    std::string error;
    ASSERT_TRUE(store.open(dir.file("lane.state"), error)) << error;
    LaneSender s;
    s.attach(&store, "peer", 1000, 1700000000000);
    ASSERT_TRUE(s.push({0xC0, 9}, 1000, 101000)); // 100 ms to live

    std::vector<uint64_t> sentAt;
    std::vector<std::vector<uint8_t>> out;
    // Steps the clock by 1 ms and includes the deadline itself, at which the message must still be
    // pending.
    for (uint64_t now = 1000; now <= 101000; now += 1000) {
        out.clear();
        s.due(now, true, 1, out, true, nullptr);
        if (!out.empty()) {
            sentAt.push_back(now);
            lane::Data d;
            ASSERT_TRUE(lane::parseData(out[0].data(), out[0].size(), d));
            EXPECT_TRUE(d.timed);
            // The datagram carries the time left, not the sender's clock: 85000 when resent at
            // 16000. The receiver can therefore apply it without a shared clock.
            EXPECT_EQ(d.deadline, 101000 - now);
        }
    }
    // A fourth send would be due at 106000, after the deadline, so it never happens.
    EXPECT_EQ(sentAt, (std::vector<uint64_t>{1000, 16000, 46000})) << "15 ms, then 30 ms";
    LaneStore::SendState state;
    ASSERT_TRUE(store.sendState("peer", state));
    EXPECT_EQ(state.pending.size(), 1u);

    out.clear();
    // One microsecond past the deadline the message leaves the queue. Its number goes to
    // expiredSeqs and the store stops listing it as pending.
    s.due(101001, true, 1, out, true, nullptr);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.expired, 1u);
    EXPECT_EQ(s.expiredSeqs, std::vector<uint32_t>{0});
    ASSERT_TRUE(store.sendState("peer", state));
    EXPECT_TRUE(state.pending.empty()) << "the drop is recorded";
}

// --- receiver ----------------------------------------------------------------

TEST(LaneReceiver, EarlyMessagesAreHeldAcknowledgedByBitAndReleasedOnceInOrder) {
    LaneReceiver rx;
    // The gap at 5 blocks delivery, so 7 is held. Bit 0 of the ack stands for 6 and bit 1 for 7,
    // which gives 0b10.
    auto r = receive(rx, data(3, 5, 7)); // a new lane: expecting its base, 5
    EXPECT_TRUE(r.outs.empty());
    EXPECT_EQ(r.ack.next, 5u);
    EXPECT_EQ(r.ack.bits, (std::array<uint32_t, 4>{0b10, 0, 0, 0}));
    EXPECT_EQ(r.ack.token, 0x22222222u);
    EXPECT_EQ(r.ack.lane, 3u);

    r = receive(rx, data(3, 5, 6));
    EXPECT_TRUE(r.outs.empty());
    EXPECT_EQ(r.ack.next, 5u);
    EXPECT_EQ(r.ack.bits, (std::array<uint32_t, 4>{0b11, 0, 0, 0}));

    // Filling the gap releases the held messages in the same call. next jumps to 8 and the bitmap
    // empties, as nothing is held any more.
    r = receive(rx, data(3, 5, 5));
    EXPECT_EQ(seqs(r.outs), (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(r.ack.next, 8u);
    EXPECT_EQ(r.ack.bits, (std::array<uint32_t, 4>{}));

    // Both numbers are already delivered, so they count as duplicates and must not be released
    // again.
    r = receive(rx, data(3, 5, 6));
    r = receive(rx, data(3, 5, 7));
    EXPECT_TRUE(r.outs.empty());
    EXPECT_EQ(rx.duplicates, 2u);
    EXPECT_EQ(rx.delivered, 3u);
}

// After number 0 the receiver expects 1. It holds numbers less than 4,096 ahead of that, while the
// bitmap can report only 2 to 129.
TEST(LaneReceiver, NumbersFarAheadAreIgnoredAndTheBitmapCoversTheNext128) {
    LaneReceiver rx;
    receive(rx, data(3, 0, 0));
    auto r = receive(rx, data(3, 0, 1 + 4096));
    EXPECT_EQ(rx.held.size(), 0u) << "4,096 ahead of 1";
    EXPECT_EQ(rx.duplicates, 0u) << "ignored, not counted";
    r = receive(rx, data(3, 0, 1 + 4095));
    EXPECT_EQ(rx.held.size(), 1u);
    EXPECT_EQ(r.ack.bits, (std::array<uint32_t, 4>{})) << "beyond the bitmap";
    // Number 129 is the last one with a bit, the top bit of the fourth word. The next call sends
    // 130, which must leave the bitmap as it was.
    r = receive(rx, data(3, 0, 1 + 1 + 127));
    EXPECT_EQ(r.ack.bits, (std::array<uint32_t, 4>{0, 0, 0, 0x80000000u}));
    r = receive(rx, data(3, 0, 1 + 1 + 128));
    EXPECT_EQ(r.ack.bits, (std::array<uint32_t, 4>{0, 0, 0, 0x80000000u}));
}

// A deadline arrives as time left when sent. The receiver takes off the transit time and adds its
// own clock, so 500000 + 50000 - 3000 gives 547000.
TEST(LaneReceiver, ATimedMessageThatCannotArriveInTimeIsReportedLateNotDelivered) {
    LaneReceiver rx;
    lane::Data d = data(3, 0, 1);
    d.timed = true;
    d.deadline = 2000;
    receive(rx, d, 500000, 3000);
    // The 3000 spent in transit exceed the 2000 that were left. The deadline becomes 1, a time
    // long past, instead of an unsigned subtraction wrapping into the far future.
    EXPECT_EQ(rx.held.at(1).deadline, 1u);

    lane::Data ok = data(3, 0, 2);
    ok.timed = true;
    ok.deadline = 50000;
    receive(rx, ok, 500000, 3000);
    EXPECT_EQ(rx.held.at(2).deadline, 547000u);

    // Number 1 is late but keeps its place until its turn comes. It is then reported instead of
    // delivered, and next still moves past it, so it neither blocks number 2 nor gets resent.
    auto r = receive(rx, data(3, 0, 0), 500000, 3000);
    EXPECT_EQ(seqs(r.outs), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(rx.lateSeqs, std::vector<uint32_t>{1});
    EXPECT_EQ(rx.late, 1u);
    EXPECT_EQ(r.ack.next, 3u);
}

// The base tells the receiver that the sender will send nothing earlier. Moving it from 5 to 9
// skips four numbers, 5 to 8; without this the receiver would wait for them forever.
TEST(LaneReceiver, ASenderMovingItsBaseOnSkipsWhatItGaveUp) {
    LaneReceiver rx;
    receive(rx, data(3, 5, 7));
    EXPECT_EQ(rx.expected, 5u);
    auto r = receive(rx, data(3, 9, 10));
    EXPECT_EQ(rx.skipped, 4u);
    EXPECT_TRUE(rx.held.count(7) == 0) << "held messages before the base go";
    r = receive(rx, data(3, 9, 9));
    EXPECT_EQ(seqs(r.outs), (std::vector<uint32_t>{9, 10}));
}

// A different lane number means a new sequence. Messages held for the old lane are dropped, and
// the first expected number is the new base, here 100.
TEST(LaneReceiver, ANewLaneStartsOverAtItsBase) {
    LaneReceiver rx;
    receive(rx, data(3, 0, 2));
    auto r = receive(rx, data(4, 100, 100));
    EXPECT_EQ(seqs(r.outs), std::vector<uint32_t>{100});
    EXPECT_TRUE(rx.held.empty());
    EXPECT_EQ(r.ack.lane, 4u);

    std::vector<std::vector<uint8_t>> released;
    lane::Ack ack;
    // This form of onData returns just the payloads and takes no clock or transit time. It
    // continues the same sequence, so 101 is delivered at once.
    rx.onData(data(4, 100, 101, {0x90, 60, 100}), released, ack, 1);
    EXPECT_EQ(released, (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}}));
}

// --- both sides --------------------------------------------------------------

// A lossy, reordering network between two lanes, on a simulated clock.
TEST(ReliableLane, TenThousandProgramChangesArriveOnceAndInOrderThroughThirtyPercentLoss) {
    // A fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<uint64_t> latency(500, 4000);
    // Datagrams under way, keyed by arrival time. The map yields them in order of arrival rather
    // than of sending, which is how the reordering comes about, and several may arrive at the same
    // time.
    std::multimap<uint64_t, std::vector<uint8_t>> toReceiver, toSender;
    // Loses a datagram with a chance of 0.3, otherwise delays it by 0.5 to 4 ms. Acks pass through
    // it too, so confirmations get lost as well.
    auto carry = [&](std::multimap<uint64_t, std::vector<uint8_t>>& way, std::vector<uint8_t> wire, uint64_t now) {
        if (chance(rng) >= 0.3) way.emplace(now + latency(rng), std::move(wire));
    };
    // Spreads the number over channel and program: 200 becomes C1 48. The pattern repeats after
    // 2,048 messages, which is why the final check compares sequence numbers as well as bytes.
    auto pc = [](uint32_t i) {
        return std::vector<uint8_t>{static_cast<uint8_t>(0xC0 | (i >> 7 & 0xF)), static_cast<uint8_t>(i & 0x7F)};
    };

    const uint32_t count = 10000;
    LaneSender tx;
    tx.lane = 0x5EED;
    for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(tx.push(pc(i), 0, 0));
    LaneReceiver rx;
    std::vector<LaneReceiver::Out> got;

    uint64_t now = 0;
    // Keeps running after the last delivery until the sender's queue is empty, because the final
    // acks may be lost and need another resend to be repeated. The limit of 600 simulated seconds
    // turns a stall into a failed test instead of an endless loop.
    for (; now < 600000000 && (got.size() < count || !tx.items.empty()); now += 1000) {
        std::vector<std::vector<uint8_t>> out;
        tx.due(now, true, 0xA, out, false, nullptr);
        for (auto& wire : out) carry(toReceiver, std::move(wire), now);
        // The shortest delay is 500 microseconds, so nothing sent in this step can arrive in it.
        // erase returns the next entry, which keeps the iterator valid.
        for (auto it = toReceiver.begin(); it != toReceiver.end() && it->first <= now; it = toReceiver.erase(it)) {
            lane::Data d;
            ASSERT_TRUE(lane::parseData(it->second.data(), it->second.size(), d));
            lane::Ack ack;
            rx.onData(d, got, ack, 0xB, now, 0);
            // Every datagram is answered, duplicates included. That is how the sender recovers
            // when an earlier ack was lost.
            carry(toSender, lane::buildAck(ack), now);
        }
        for (auto it = toSender.begin(); it != toSender.end() && it->first <= now; it = toSender.erase(it)) {
            lane::Ack ack;
            ASSERT_TRUE(lane::parseAck(it->second.data(), it->second.size(), ack));
            tx.onAck(ack, now);
        }
    }
    ASSERT_EQ(got.size(), count) << "after " << now / 1000 << " ms";
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(got[i].seq, i);
        ASSERT_EQ(got[i].bytes, pc(i)) << i;
    }
    EXPECT_TRUE(tx.items.empty());
    EXPECT_EQ(tx.acked, count);
    // Both counters must have moved, or the run would not have exercised resending and the
    // dropping of duplicates.
    EXPECT_GT(tx.resent, 0u);
    EXPECT_GT(rx.duplicates, 0u);
}
