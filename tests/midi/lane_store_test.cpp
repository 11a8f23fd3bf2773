// "lane.state": the reliable lanes' record log, its replay, compaction and
// crash safety, and the lanes resuming from it after a restart.
#include "midi/LaneReceiver.h"
#include "midi/LaneSender.h"
#include "midi/LaneStore.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

using orvane::LaneReceiver;
using orvane::LaneSender;
using orvane::LaneStore;
using orvane::test::bytes;
using orvane::test::hex;
namespace lane = orvane::lane;
namespace fs = std::filesystem;

namespace {

// Exercises the lane log from three sides: records given to an open LaneStore, raw bytes put in
// the file before an open, and a LaneReceiver or LaneSender picking up its position from a
// reopened store. The usual path is to open, record, close or leave the scope, open again and
// compare; serialize gives the compact form in which memory and file are compared. Each test has
// its own directory, which lasts until the fixture ends, so several stores can follow one another
// on the same path.
class LaneStoreTest : public ::testing::Test {
protected:
    LaneStoreTest() {
        static int counter = 0;
        // The process id keeps test programs running side by side apart, the counter the tests
        // within one process.
        dir_ = fs::temp_directory_path() /
               ("orvane_lanestore_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(dir_);
        path = (dir_ / "lane.state").string();
    }
    ~LaneStoreTest() override { fs::remove_all(dir_); }

    void write(const std::vector<uint8_t>& content) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    std::vector<uint8_t> read() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A failed ASSERT here leaves only this helper; the calling test records the failure and
    // carries on.
    void open(LaneStore& store) {
        std::string error;
        ASSERT_TRUE(store.open(path, error)) << error;
    }

    fs::path dir_;
    std::string path;
};

// 0xDEAD stands for a lane without a stored position, which is different from a stored position of
// 0.
uint32_t delivered(const LaneStore& store, uint32_t lane) {
    LaneStore::RecvPos pos;
    return store.recvPosition(lane, pos) ? pos.delivered : 0xDEADu;
}

// Tells two cases apart: {0xDEAD} means that the name has no binding, an empty list that it is
// bound with nothing pending.
std::vector<uint32_t> pendingSeqs(const LaneStore& store, const std::string& name) {
    LaneStore::SendState state;
    std::vector<uint32_t> seqs;
    if (!store.sendState(name, state)) return {0xDEAD};
    for (const auto& [seq, p] : state.pending) seqs.push_back(seq);
    return seqs;
}

} // namespace

// open alone must create the file, before any record is made, and leave no temporary file beside
// it.
TEST_F(LaneStoreTest, AMissingFileOpensEmptyAndIsWrittenAsAnEmptyFile) {
    LaneStore store;
    open(store);
    EXPECT_TRUE(store.isOpen());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_TRUE(store.takeNotices().empty());
}

TEST_F(LaneStoreTest, ReplaySkipsUnknownAndShortRecordsAndStopsAtOneCutShort) {
    // A record is a type byte, a two-byte big-endian length and that many bytes of body. The
    // length lets replay step over a bad record and go on with the next. Only the last one, which
    // promises 8 bytes and has 4, ends the replay.
    write(bytes("'Z' 00 02 AA BB                                  # unknown type\n"
                "'R' 00 04 00 00 00 01                            # too short\n"
                "'R' 00 08 00 00 00 01 00 00 00 07                # lane 1 delivered up to 7\n"
                "'P' 00 11 00 00 00 07 00 00 00 02 00 00 00 00 00 00 00 00 C0  # no binding for lane 7 yet\n"
                "'E' 00 0B 00 00 00 07 00 00 00 03 00 05 's'      # name runs past the record\n"
                "'E' 00 0F 00 00 00 07 00 00 00 03 00 05 'stage'  # stage sends on lane 7, next 3\n"
                "'P' 00 10 00 00 00 07 00 00 00 05 00 00 00 00 00 00 00 00     # no message byte\n"
                "'P' 00 12 00 00 00 07 00 00 00 05 00 00 01 8B CF E5 68 00 C0 05 # seq 5, a deadline\n"
                "'F' 00 01 00                                     # too short\n"
                "'X' 00 08 00 00 00 07                            # cut short by a crash"));
    LaneStore store;
    open(store);
    EXPECT_EQ(delivered(store, 1), 7u);
    LaneStore::SendState state;
    ASSERT_TRUE(store.sendState("stage", state));
    EXPECT_EQ(state.lane, 7u);
    // The binding said 3, but replaying the push of 5 must raise it, or the next message would
    // reuse a number that is still pending.
    EXPECT_EQ(state.next, 6u) << "a pushed 5 moves next past it";
    ASSERT_EQ(state.pending.size(), 1u);
    EXPECT_EQ(state.pending.at(5).deadline, 1700000000000u);
    EXPECT_EQ(state.pending.at(5).bytes, (std::vector<uint8_t>{0xC0, 0x05}));

    EXPECT_EQ(hex(read()), hex(store.serialize())) << "rewritten compacted, without the fragment";
    // The compacted binding carries the raised number, 6. It also stands before its push, since a
    // push for an unbound lane is ignored on replay.
    EXPECT_EQ(hex(read()), hex(bytes("'R' 00 08 00 00 00 01 00 00 00 07 |"
                                     "'E' 00 0F 00 00 00 07 00 00 00 06 00 05 'stage' |"
                                     "'P' 00 12 00 00 00 07 00 00 00 05 00 00 01 8B CF E5 68 00 C0 05")));
}

TEST_F(LaneStoreTest, SendingStatesFollowBindingsPushesAcksDropsAndForgets) {
    LaneStore store;
    open(store);
    store.pushed(7, 0, 0, {0xC0, 1});
    EXPECT_EQ(pendingSeqs(store, "peer"), std::vector<uint32_t>{0xDEAD}) << "no binding: ignored";

    store.bindSender("peer", 7, 3);
    for (uint32_t seq : {3, 4, 5, 6}) store.pushed(7, seq, 0, {0xC0, static_cast<uint8_t>(seq)});
    // An acknowledgement names the next number the peer expects, so 5 removes 3 and 4 and leaves 5
    // itself pending.
    store.acked(7, 5);
    EXPECT_EQ(pendingSeqs(store, "peer"), (std::vector<uint32_t>{5, 6}));
    store.dropped(7, 6);
    EXPECT_EQ(pendingSeqs(store, "peer"), std::vector<uint32_t>{5});
    // Pushing 6 had moved next to 7. Taking the lower value would hand out used numbers again.
    store.bindSender("peer", 7, 2);
    LaneStore::SendState state;
    ASSERT_TRUE(store.sendState("peer", state));
    EXPECT_EQ(state.next, 7u) << "a binding never moves next back";

    // A name has one lane at a time: moving peer to lane 9 discards lane 7 with its pending
    // message 5, as the fresh binding of lane 7 below shows.
    store.bindSender("peer", 9, 0);
    EXPECT_EQ(pendingSeqs(store, "peer"), std::vector<uint32_t>{});
    store.bindSender("other", 7, 0);
    ASSERT_TRUE(store.sendState("other", state));
    EXPECT_EQ(state.next, 0u) << "rebinding peer erased lane 7";
    EXPECT_TRUE(state.pending.empty());

    store.forget("other");
    EXPECT_FALSE(store.sendState("other", state));

    // The body is 16 bytes of lane, number and deadline plus the message: 16 + 65520 = 65536, one
    // more than a two-byte length can hold.
    store.pushed(9, 0, 0, std::vector<uint8_t>(65520, 0xF0));
    EXPECT_EQ(pendingSeqs(store, "peer"), std::vector<uint32_t>{}) << "too large for a record: not kept";
    auto notices = store.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "A reliable-lane record of 65536 bytes is too large for the lane state file and was "
                               "not kept.");

    // Reopening shows that the log tells the same story as memory: the forgotten name stays gone
    // and the refused message was not written.
    store.close();
    LaneStore again;
    open(again);
    EXPECT_EQ(pendingSeqs(again, "peer"), std::vector<uint32_t>{});
    EXPECT_FALSE(again.sendState("other", state));
}

TEST_F(LaneStoreTest, AtMost256ReceivePositionsAreKeptAndTheLeastRecentlyTouchedGoes) {
    LaneStore store;
    open(store);
    for (uint32_t lane = 0; lane < 256; ++lane) store.delivered(lane, 1);
    // Recording the start of a delivery counts as a touch, just as finishing one does.
    store.delivering(0, 1); // lane 0 touched again: lane 1 is now the oldest
    store.delivered(256, 1);
    LaneStore::RecvPos pos;
    EXPECT_FALSE(store.recvPosition(1, pos));
    EXPECT_TRUE(store.recvPosition(0, pos));
    EXPECT_TRUE(store.recvPosition(256, pos));
    store.delivered(300, 1);
    EXPECT_FALSE(store.recvPosition(2, pos));

    store.close();
    LaneStore again;
    open(again);
    size_t kept = 0;
    // Lanes 1 and 2 were pushed out by 256 and 300: 254 of the first 256 remain, plus the two new
    // ones.
    for (uint32_t lane = 0; lane <= 300; ++lane) kept += again.recvPosition(lane, pos);
    EXPECT_EQ(kept, 256u);
    ASSERT_TRUE(again.recvPosition(0, pos));
    EXPECT_TRUE(pos.delivering);
    EXPECT_EQ(pos.deliveringSeq, 1u);
}

TEST_F(LaneStoreTest, AppendingPast1MiBRewritesTheFileAndKeepsTheContent) {
    LaneStore store;
    open(store);
    store.bindSender("stage", 7, 0);
    store.pushed(7, 0, 0, {0xC0, 4});
    store.delivering(1, 0);
    // The records are 3 header bytes plus the body: 18 for the binding, 21 for the two-byte
    // message, 11 for a position, 50 together.
    const uint64_t head = store.bytesSinceCompaction; // 18 + 21 + 11 bytes
    uint32_t seq = 0;
    while (store.bytesSinceCompaction + 11 <= 1048576) store.delivered(1, ++seq);
    EXPECT_GT(store.bytesSinceCompaction, 1048576u - 11);
    store.delivered(1, ++seq);
    EXPECT_EQ(store.bytesSinceCompaction, 0u) << "the append past 1 MiB queues the rewrite";
    // With 50 bytes at the start, 95320 positions bring the count to 1048570. The next one would
    // make 1048581, so it crosses the limit and seq is 95321.
    EXPECT_GT(seq, (1048576 - head) / 11);
    // These come after the rewrite was queued and must not be lost to it.
    for (int i = 0; i < 10; ++i) store.delivered(1, ++seq);
    store.close();

    // About 50 bytes of compacted state and ten later records of 11 bytes make some 160, against
    // more than 1 MiB of log.
    EXPECT_LT(fs::file_size(path), 200u);
    LaneStore again;
    open(again);
    EXPECT_EQ(delivered(again, 1), seq);
    EXPECT_EQ(pendingSeqs(again, "stage"), std::vector<uint32_t>{0});
}

// With rewrites every few records the writer is always behind: whatever it
// skips or merges, the file must say what memory says.
TEST_F(LaneStoreTest, FrequentRewritesLeaveTheFileEqualToMemory) {
    // A fixed seed, with few lanes and numbers, so that pushes, acknowledgements and drops often
    // meet the same message.
    std::mt19937 rng(5);
    std::uniform_int_distribution<uint32_t> pick(0, 6), small(0, 5), seq(0, 40);
    const std::string names[] = {"stage", "desk", "foh"};
    for (int round = 0; round < 4; ++round) {
        // The path stays the same between rounds, so each later round starts from the state the
        // previous one left behind.
        LaneStore store;
        open(store);
        // A push takes up to 220 bytes here, so a few records are enough to pass this.
        store.compactionThreshold = 300;
        for (int i = 0; i < 3000; ++i) {
            uint32_t lane = small(rng);
            switch (pick(rng)) {
            case 0:
                // Six lanes share three names, such as 0 and 3 for "stage", so bindings keep
                // replacing each other and erasing the lane they leave.
                store.bindSender(names[lane % 3], lane, seq(rng));
                break;
            case 1:
            case 2:
                store.pushed(lane, seq(rng), i, std::vector<uint8_t>(1 + small(rng) * 40, 0xF0));
                break;
            case 3:
                store.acked(lane, seq(rng));
                break;
            case 4:
                store.dropped(lane, seq(rng));
                break;
            case 5:
                store.delivered(lane, seq(rng));
                break;
            default:
                store.delivering(lane, seq(rng));
                break;
            }
        }
        // Taken before the close, then compared with what a new store replays from the file.
        const auto memory = store.serialize();
        store.close();
        LaneStore again;
        open(again);
        ASSERT_EQ(hex(again.serialize()), hex(memory)) << "round " << round;
    }
}

// Whatever the moment a crash cuts the log, reopening gives exactly the
// records that were written whole.
TEST_F(LaneStoreTest, ALogCutAtAnyByteReopensWithExactlyTheWholeRecords) {
    // Index n holds the state after n whole records; index 0 is the empty store.
    std::vector<std::vector<uint8_t>> after; // the state after each record
    {
        LaneStore store;
        open(store);
        after.push_back(store.serialize());
        auto step = [&](auto record) {
            record(store);
            after.push_back(store.serialize());
        };
        // Each step must write exactly one record, because the ends found below are matched with
        // these states by index.
        step([](LaneStore& s) { s.bindSender("stage", 7, 0); });
        step([](LaneStore& s) { s.pushed(7, 0, 0, {0xC0, 1}); });
        step([](LaneStore& s) { s.pushed(7, 1, 1700000000000, {0xF0, 0x7D, 'Q', 'Z', 'S', 0xF7}); });
        step([](LaneStore& s) { s.delivering(3, 10); });
        step([](LaneStore& s) { s.delivered(3, 11); });
        step([](LaneStore& s) { s.acked(7, 1); });
        step([](LaneStore& s) { s.delivering(3, 11); });
        step([](LaneStore& s) { s.dropped(7, 1); });
        step([](LaneStore& s) { s.forget("stage"); });
        step([](LaneStore& s) { s.delivered(4, 1); });
    }
    const std::vector<uint8_t> log = read();
    std::vector<size_t> ends; // where each record ends
    // Walks the log by its length fields: 3 header bytes plus the big-endian body length lead to
    // the next record.
    for (size_t at = 0; at + 3 <= log.size(); at += 3 + (log[at + 1] << 8 | log[at + 2]))
        ends.push_back(at + 3 + (log[at + 1] << 8 | log[at + 2]));
    // Fails if a step wrote no record or several, or if a rewrite replaced the log, since the
    // indices would no longer match.
    ASSERT_EQ(ends.size(), after.size() - 1);
    ASSERT_EQ(ends.back(), log.size());

    // Covers the empty file and the uncut log as well. The first record is 18 bytes long: a cut at
    // 17 must give the empty state, a cut at 18 the binding.
    for (size_t cut = 0; cut <= log.size(); ++cut) {
        write(std::vector<uint8_t>(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut)));
        LaneStore store;
        open(store);
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) ++whole;
        ASSERT_EQ(hex(store.serialize()), hex(after[whole])) << "cut at byte " << cut;
        // The size is read while the store is still open: open itself must have replaced the cut
        // log with its compact form.
        ASSERT_EQ(fs::file_size(path), after[whole].size()) << "cut at byte " << cut;
    }
}

TEST_F(LaneStoreTest, AFileOverTheSizeLimitIsNotReadAndTheUserIsTold) {
    auto sized = [&](uintmax_t size) {
        write(bytes("'R' 00 08 00 00 00 01 00 00 00 05"));
        fs::resize_file(path, size); // zeros: empty records of an unknown type
    };
    // One byte under 64 MiB is still read, and the record at the front survives the long run of
    // empty ones.
    sized(67108863);
    {
        LaneStore store;
        open(store);
        EXPECT_EQ(delivered(store, 1), 5u);
        EXPECT_TRUE(store.takeNotices().empty());
    }
    // Exactly 64 MiB is already refused.
    sized(67108864);
    LaneStore store;
    open(store);
    EXPECT_EQ(delivered(store, 1), 0xDEADu);
    // The refused file is replaced by an empty one, so the next start does not meet it again.
    EXPECT_EQ(fs::file_size(path), 0u);
    auto notices = store.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].level, "warning");
    EXPECT_EQ(notices[0].text, "The lane state file is larger than 64 MiB and was not read: reliable messages not yet "
                               "acknowledged when the engine stopped are lost, and the last ones received may be "
                               "handed on twice.");
}

TEST_F(LaneStoreTest, AFileThatCannotBeWrittenFailsWithASentenceAndRecordsNothing) {
    LaneStore store;
    std::string error;
    EXPECT_FALSE(store.open((dir_ / "missing" / "lane.state").string(), error));
    // Error 2 is ENOENT: the directory "missing" does not exist, and open does not create it.
    EXPECT_EQ(error, "The lane state file could not be written (error 2).");
    EXPECT_FALSE(store.isOpen());
    store.delivered(1, 5);
    EXPECT_EQ(delivered(store, 1), 0xDEADu);

    // The same object can be opened after a failed attempt.
    open(store);
    store.delivered(1, 5);
    store.close();
    store.delivered(1, 6);
    // Reading still works after the close; only recording stops.
    EXPECT_EQ(delivered(store, 1), 5u) << "a closed store ignores recorders, in memory too";
}

// --- the lanes across a restart ---------------------------------------------

namespace {

// What the engine does with a data datagram: record around each hand-on.
std::vector<uint32_t> handOn(LaneReceiver& rx, LaneStore& store, const lane::Data& d, bool crashMidway = false) {
    std::vector<LaneReceiver::Out> outs;
    lane::Ack ack;
    rx.onData(d, outs, ack, 0xB, 0, 0);
    std::vector<uint32_t> handed;
    for (const auto& out : outs) {
        store.delivering(rx.lane, out.seq);
        handed.push_back(out.seq);
        if (crashMidway) return handed;
        store.delivered(rx.lane, out.seq + 1);
    }
    // The receiver may have moved on past the last message it handed out; without this record a
    // restart would resume too early.
    if (!outs.empty() && rx.expected != outs.back().seq + 1) store.delivered(rx.lane, rx.expected);
    return handed;
}

// The payload repeats the number in its second byte; lane 9 is the one whose stored position the
// test looks up.
lane::Data datum(uint32_t base, uint32_t seq) {
    lane::Data d;
    d.lane = 9;
    d.base = base;
    d.seq = seq;
    d.payload = {0xC0, static_cast<uint8_t>(seq)};
    return d;
}

} // namespace

TEST_F(LaneStoreTest, AMessageBeingHandedOnAtACrashIsReportedNotRepeated) {
    {
        LaneStore store;
        open(store);
        LaneReceiver rx;
        rx.store = &store;
        EXPECT_EQ(handOn(rx, store, datum(0, 0)), std::vector<uint32_t>{0});
        EXPECT_EQ(handOn(rx, store, datum(0, 1), true), std::vector<uint32_t>{1}); // D 1, then the crash
    }
    LaneStore store;
    open(store);
    LaneStore::RecvPos pos;
    // Message 0 was finished, so the position is 1; the delivery of message 1 was begun and has no
    // record of its end.
    ASSERT_TRUE(store.recvPosition(9, pos));
    EXPECT_EQ(pos.delivered, 1u);
    EXPECT_TRUE(pos.delivering);

    LaneReceiver rx;
    rx.store = &store;
    // The first datagram makes the new receiver resume from the store. Message 0 is old and is not
    // handed on again, and message 1 is reported as uncertain.
    EXPECT_EQ(handOn(rx, store, datum(0, 0)), std::vector<uint32_t>{}) << "the sender never heard our ack";
    EXPECT_EQ(rx.uncertainSeqs, std::vector<uint32_t>{1});
    EXPECT_EQ(rx.uncertain, 1u);
    EXPECT_EQ(rx.resumed, 1u);
    // Message 1 arrives again but is held back, since it may already have been handed on before
    // the stop. Message 2 then goes through as usual.
    EXPECT_EQ(handOn(rx, store, datum(0, 1)), std::vector<uint32_t>{});
    EXPECT_EQ(handOn(rx, store, datum(0, 2)), std::vector<uint32_t>{2});

    // A delivery that finished (R after D) is neither repeated nor in doubt.
    store.close();
    open(store);
    LaneReceiver later;
    later.store = &store;
    // Message 2 lies below the stored position of 3, so it counts as already received.
    EXPECT_EQ(handOn(later, store, datum(2, 2)), std::vector<uint32_t>{});
    EXPECT_TRUE(later.uncertainSeqs.empty());
    EXPECT_EQ(later.expected, 3u);
}

TEST_F(LaneStoreTest, UnacknowledgedMessagesGoAgainAfterARestartWithTheirNumbersAndDeadlines) {
    const uint64_t wallMs = 1700000000000;
    {
        LaneStore store;
        open(store);
        LaneSender tx;
        tx.lane = 0x1234;
        ASSERT_TRUE(tx.push({0xC0, 0}, 0, 0)); // before the binding: renumbered from the bound next
        EXPECT_EQ(tx.attach(&store, "stage", 1000000, wallMs), 0u);
        EXPECT_EQ(tx.items[0].seq, 1u);
        ASSERT_TRUE(tx.push({0xC0, 1}, 1000000, 0));
        // push takes the current time and the deadline in microseconds, with 0 for no deadline;
        // the store keeps deadlines as wall-clock milliseconds, which still mean something after a
        // restart.
        ASSERT_TRUE(tx.push({0xC0, 2}, 1000000, 5000000)); // 4 s to live
        ASSERT_TRUE(tx.push({0xC0, 3}, 1000000, 1500000)); // 0.5 s to live
        lane::Ack ack;
        ack.lane = 0x1234;
        // Acknowledges message 1 only; 2, 3 and 4 stay for the next run.
        ack.next = 2;
        tx.onAck(ack, 1000000);
        EXPECT_EQ(tx.items.size(), 3u);
    } // the engine stops here without another word

    // The next run starts 2 s later; its own clock starts again near 0.
    LaneStore store;
    open(store);
    LaneSender tx;
    tx.lane = 0x9999; // a new run draws another lane number
    ASSERT_TRUE(tx.push({0xC0, 9}, 0, 0));
    EXPECT_EQ(tx.attach(&store, "stage", 1000, wallMs + 2000), 3u);
    EXPECT_EQ(tx.restored, 3u);
    // The stored lane replaces the newly drawn one, so the peer sees the same lane with its
    // numbering continued.
    EXPECT_EQ(tx.lane, 0x1234u);
    ASSERT_EQ(tx.items.size(), 4u);
    EXPECT_EQ(tx.items[0].seq, 2u);
    EXPECT_EQ(tx.items[0].bytes, (std::vector<uint8_t>{0xC0, 1}));
    EXPECT_EQ(tx.items[0].deadline, 0u);
    EXPECT_EQ(tx.items[1].seq, 3u);
    // The stored deadline is wallMs + 4000 and the clock now says wallMs + 2000: 2000 ms are left,
    // so 1000 + 2000000 = 2001000 on the new clock.
    EXPECT_EQ(tx.items[1].deadline, 2001000u) << "2 s left";
    // It ran out 1.5 s before the restart. The value is 1 because 0 would mean no deadline and
    // keep the message for good.
    EXPECT_EQ(tx.items[2].deadline, 1u) << "already past";
    // The message pushed before attach lines up behind the restored 2, 3 and 4, and is stored with
    // them.
    EXPECT_EQ(tx.items[3].seq, 5u);
    EXPECT_EQ(tx.items[3].bytes, (std::vector<uint8_t>{0xC0, 9}));
    EXPECT_EQ(pendingSeqs(store, "stage"), (std::vector<uint32_t>{2, 3, 4, 5}));

    std::vector<std::vector<uint8_t>> out;
    // Three messages go out; number 4 is reported as expired instead of being sent.
    tx.due(1000, true, 1, out, false, nullptr);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(tx.expiredSeqs, std::vector<uint32_t>{4});

    tx.forgetAll();
    EXPECT_TRUE(tx.items.empty());
    EXPECT_EQ(pendingSeqs(store, "stage"), std::vector<uint32_t>{});
    LaneStore::SendState state;
    ASSERT_TRUE(store.sendState("stage", state));
    // Forgetting the messages keeps the binding and its next number, so 2 to 5 are not given out a
    // second time.
    EXPECT_EQ(state.next, 6u);
}

TEST_F(LaneStoreTest, MessagesRestoredAcrossTheNumberWrapKeepTheirOrder) {
    {
        LaneStore store;
        open(store);
        store.bindSender("stage", 5, 0xFFFFFFFE);
        // Crosses the wrap: 0 and 1 are smaller numbers than 0xFFFFFFFF but come after it.
        for (uint32_t seq : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u}) store.pushed(5, seq, 0, {0xC0, 1});
        // Only 0xFFFFFFFE goes. A plain comparison would also take 0 and 1 for acknowledged.
        store.acked(5, 0xFFFFFFFF); // before the wrap, serially
    }
    LaneStore store;
    open(store);
    LaneSender tx;
    EXPECT_EQ(tx.attach(&store, "stage", 0, 0), 3u);
    ASSERT_EQ(tx.items.size(), 3u);
    // Sending order must be restored, not numeric order, which would put 0 and 1 first. Numbering
    // then goes on at 2, after the last one pushed.
    EXPECT_EQ(tx.items[0].seq, 0xFFFFFFFFu);
    EXPECT_EQ(tx.items[1].seq, 0u);
    EXPECT_EQ(tx.items[2].seq, 1u);
    EXPECT_EQ(tx.next, 2u);
}
