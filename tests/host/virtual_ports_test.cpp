/*
 * Drives virtual MIDI ports against an in-process fake of the MIDI system, after checking the byte
 * framing and name cutting they rest on. A call such as open or close queues work for a worker
 * thread and returns, so the tests wait with idle() or waitFor() before reading results. To look
 * at a state in between, they make the fake hang in one system call, check the port, then release
 * it. The last group points ports at a file in a temporary directory and checks which identifiers
 * are reused, replaced and written back.
 */
#include "host/PortIds.h"
#include "host/VirtualPorts.h"
#include "local_midi_fixture.h"
#include "midi/TextWidth.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace orvane {
namespace {

using midisys::FakeMidi;
using test::bytes;
using test::fake;
using test::Messages;
using test::waitFor;

// One Framing takes all the packets in turn, so a message cut at a packet edge is completed by the
// next packet. Each message is copied out inside the callback, and reset() sets the size limit
// before the first byte.
Messages frame(const std::vector<std::vector<uint8_t>>& packets, uint64_t limit = 65535) {
    mac::midi::Framing framing;
    framing.reset(limit);
    Messages out;
    for (auto& packet : packets)
        for (uint8_t b : packet) framing.feed(b, [&](const uint8_t* m, size_t n) { out.emplace_back(m, m + n); });
    return out;
}

// In the first case 90 3C 40 leaves 90 as running status, so the bytes 3C 00 alone come out as 90
// 3C 00. Real-time bytes such as F8 come out at once, ahead of the message they interrupt, which
// then goes on undisturbed.
TEST(ReceivedBytes, AreFramedIntoWholeMessages) {
    struct Case {
        const char* what;
        const char* in;
        std::vector<const char*> out;
    } cases[] = {
        {"running status", "90 3C 40 3C 00", {"90 3C 40", "90 3C 00"}},
        {"data without status", "3C 40 C0 05", {"C0 05"}},
        {"real time inside SysEx", "F0 01 02 F8 03 F7", {"F8", "F0 01 02 03 F7"}},
        {"real time inside a note", "90 F8 3C 40", {"F8", "90 3C 40"}},
        {"SysEx cut by a status", "F0 01 90 3C 40", {"90 3C 40"}},
        {"stray F7", "F7 F7 80 3C 00", {"80 3C 00"}},
        {"song position clears running status", "F2 01 02 03", {"F2 01 02"}},
        {"tune request alone", "F6", {"F6"}},
        {"SysEx clears running status", "90 3C 40 F0 7E F7 3C 00", {"90 3C 40", "F0 7E F7"}},
        {"two-byte channel messages", "D0 10 11", {"D0 10", "D0 11"}},
    };
    // Messages are compared as a whole list, so an extra message, a missing one or a wrong order
    // fails the case. The label tells which row it was.
    for (auto& c : cases) {
        Messages want;
        for (auto* m : c.out) want.push_back(bytes(m));
        EXPECT_EQ(frame({bytes(c.in)}), want) << c.what;
    }
}

// Both a SysEx and a note are cut here: F0 01 waits for 02 F7, and the 90 that ends the second
// packet waits for 3C 40 in the third.
TEST(ReceivedBytes, AreJoinedAcrossPackets) {
    EXPECT_EQ(frame({bytes("F0 01"), bytes("02 F7 90"), bytes("3C 40")}),
              (Messages{bytes("F0 01 02 F7"), bytes("90 3C 40")}));
}

TEST(ReceivedBytes, SysExLongerThanTheLimitIsDroppedWhole) {
    // The two limits lie on either side of what 16 bits can hold, so a length kept in 16 bits
    // would show up as a failure at 65536.
    for (uint64_t limit : {65535u, 65536u}) {
        std::vector<uint8_t> fits(limit, 0x11); // F0, data, F7: exactly the limit
        fits.front() = 0xF0;
        fits.back() = 0xF7;
        std::vector<uint8_t> over = fits;
        // One more data byte gives limit + 1 bytes, still with F0 in front and F7 at the end.
        over.insert(over.begin() + 1, 0x22);
        // The F8 at the end shows that framing goes on normally after the dropped message. Exactly
        // two messages may come out, so no shortened piece of the long one may appear.
        Messages out = frame({fits, over, bytes("F8")}, limit);
        ASSERT_EQ(out.size(), 2u) << limit;
        EXPECT_EQ(out[0], fits);
        EXPECT_EQ(out[1], bytes("F8"));
    }
}

TEST(PortName, IsCutTo31CharactersWithoutTrailingBlanks) {
    std::wstring prefix = L"Orvane \u00B7 "; // 9 characters
    EXPECT_EQ(portName(prefix, L"Bob"), L"Orvane \u00B7 Bob");
    // 10 + 40 = 50 characters go in and 31 come out.
    EXPECT_EQ(portName(L"0123456789", std::wstring(40, L'x')).size(), 31u);
    // The prefix and the letters a to t fill 30 characters. The cut at 31 would leave the blank at
    // the end, so it goes too and 30 remain.
    EXPECT_EQ(portName(L"0123456789", L"abcdefghijklmnopqrst uvwxyz"),
              L"0123456789abcdefghijklmnopqrst"); // 31st is a blank
    // A name made of blanks alone ends up empty.
    EXPECT_EQ(portName(L"   ", L"  "), L"");
}

// Gives each test a loaded VirtualPorts on top of the fake. The helpers read endpoint references
// straight from the port, so a test can ask the fake about the same objects.
class VirtualPortsTest : public test::MidiTest {
protected:
    void SetUp() override {
        MidiTest::SetUp();
        std::wstring backend, error;
        // A fatal failure here keeps the test body from running, so the tests can count on a
        // loaded backend. Its name, in-process, turns up again in the status texts they compare.
        ASSERT_TRUE(ports.load(backend, error)) << narrow(error);
        EXPECT_EQ(backend, L"in-process");
    }

    // Waits for the worker, so the port has settled when the id is returned. It does not demand
    // that the port is open, because some tests use it for ports that must fail. The check is an
    // EXPECT since ASSERT needs a function that returns void.
    int openOpen(const std::wstring& name, VirtualPorts::Receive receive = nullptr) {
        int id = ports.open(name, std::move(receive));
        EXPECT_TRUE(ports.idle(5000));
        return id;
    }

    // The worker changes these fields, so they are read under the port's lock. The id must belong
    // to a port that find() still knows, as the result is used directly.
    midisys::Ref sourceOf(int id) {
        auto port = ports.find(id);
        std::lock_guard lock(port->lock);
        return port->source;
    }
    midisys::Ref destinationOf(int id) {
        auto port = ports.find(id);
        std::lock_guard lock(port->lock);
        return port->destination;
    }

    VirtualPorts ports;
};

TEST_F(VirtualPortsTest, PortsOpenedBackToBackGetIdsInOrderAndOpenInOrder) {
    // With the worker held inside the first port's CreateSource, both ports can be seen in the
    // making state. It also shows that open() hands out ids without waiting for the system.
    fake().hang(FakeMidi::Call::CreateSource);
    int a = ports.open(L"Orvane \u00B7 A", nullptr);
    int b = ports.open(L"Orvane \u00B7 B", nullptr);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    ASSERT_TRUE(waitFor([] { return fake().hanging(); }));
    EXPECT_EQ(ports.info(a).state, VirtualPorts::kMaking);
    EXPECT_EQ(ports.info(b).state, VirtualPorts::kMaking);
    fake().release();
    ASSERT_TRUE(ports.idle(5000));
    std::vector<VirtualPorts::Info> rows = ports.info();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, L"Orvane \u00B7 A");
    EXPECT_EQ(rows[0].state, VirtualPorts::kOpen);
    EXPECT_EQ(rows[1].state, VirtualPorts::kOpen);
    // The fake's references stand for the order of creation here: the lower one belongs to the
    // port opened first.
    EXPECT_LT(sourceOf(a), sourceOf(b));
    // Other programs see a source and a destination of that name.
    EXPECT_EQ(fake().ownSource(narrow(L"Orvane \u00B7 A")), sourceOf(a));
    EXPECT_EQ(fake().ownDestination(narrow(L"Orvane \u00B7 A")), destinationOf(a));
    std::string model;
    EXPECT_EQ(fake().getString(sourceOf(a), midisys::Property::Model, model), 0);
    EXPECT_EQ(model, "Orvane");
}

TEST_F(VirtualPortsTest, NameTakenByAnotherProgramGetsTheNextFreeCandidate) {
    addSource("Keys");
    int second = openOpen(L"Keys");
    EXPECT_EQ(ports.info(second).name, L"Keys 2");
    EXPECT_EQ(ports.info(second).state, VirtualPorts::kOpen);

    addDestination("Pads");
    // Together with the plain "Pads" this takes the first eight candidates, leaving "Pads 9".
    for (int k = 2; k <= 8; ++k) addDestination("Other", "Pads " + std::to_string(k)); // display names count too
    EXPECT_EQ(ports.info(openOpen(L"Pads")).name, L"Pads 9");

    addSource("Drums");
    // Now the plain name and the numbers 2 to 9 are all taken. The port fails with a reason
    // instead of trying 10.
    for (int k = 2; k <= 9; ++k) addSource("Drums " + std::to_string(k));
    VirtualPorts::Info failed = ports.info(openOpen(L"Drums"));
    EXPECT_EQ(failed.state, VirtualPorts::kFailed);
    EXPECT_EQ(failed.status, L"Another program already has a port with this name.");
}

TEST_F(VirtualPortsTest, CandidateDropsABlankThatEndsTheFirst28Characters) {
    // 26 letters and the 0 make 27 characters. Keeping the blank as the 28th would give two blanks
    // before the number, so the expected name is the 27 characters plus " 2".
    std::wstring name = L"abcdefghijklmnopqrstuvwxyz0 long"; // character 28 is a blank
    addSource(narrow(name));
    EXPECT_EQ(ports.info(openOpen(name)).name, L"abcdefghijklmnopqrstuvwxyz0 2");
}

// Only names held by other programs count as taken, so both ports keep "Same" without a number.
TEST_F(VirtualPortsTest, OwnPortsDoNotTakeANameFromEachOther) {
    int a = openOpen(L"Same");
    int b = openOpen(L"Same");
    EXPECT_EQ(ports.info(a).name, L"Same");
    EXPECT_EQ(ports.info(b).name, L"Same");
    EXPECT_EQ(ports.info(b).state, VirtualPorts::kOpen);
}

TEST_F(VirtualPortsTest, CloseDuringTheOpenJobRemovesTheNewEndpoints) {
    // Stopping the worker in SetInteger leaves the open job half done, so close() arrives while
    // that job is still running.
    fake().hang(FakeMidi::Call::SetInteger);
    int id = ports.open(L"Brief", nullptr);
    ASSERT_TRUE(waitFor([] { return fake().hanging(); }));
    ports.close(id);
    ports.close(id); // a second close before the worker gets to it
    // The state changes as soon as close() is called, although the worker has not moved on yet.
    EXPECT_EQ(ports.info(id).state, VirtualPorts::kClosing);
    fake().release();
    ASSERT_TRUE(ports.idle(5000));
    VirtualPorts::Info row = ports.info(id);
    EXPECT_EQ(row.state, VirtualPorts::kClosed);
    // A closed port is gone from the list, yet asking for its id still gives an answer: the closed
    // state with an empty name.
    EXPECT_EQ(row.name, L"");
    EXPECT_TRUE(ports.info().empty());
    EXPECT_EQ(fake().ownSource("Brief"), 0u);
    EXPECT_EQ(fake().ownDestination("Brief"), 0u);
    // Unknown ids are ignored by close() and lost(), and the worker still comes to rest.
    ports.close(99);
    ports.lost(99);
    EXPECT_TRUE(ports.idle(5000));
}

TEST_F(VirtualPortsTest, SendReachesTheProgramsOnlyWhileThePortIsOpen) {
    const std::vector<uint8_t> note = bytes("90 3C 40");
    fake().hang(FakeMidi::Call::CreateSource);
    int id = ports.open(L"Out", nullptr);
    ASSERT_TRUE(waitFor([] { return fake().hanging(); }));
    EXPECT_FALSE(ports.send(id, note.data(), note.size())); // making
    fake().release();
    ASSERT_TRUE(ports.idle(5000));
    // An empty message and an unknown id are refused even while a port is open.
    EXPECT_FALSE(ports.send(id, note.data(), 0));
    EXPECT_FALSE(ports.send(42, note.data(), note.size()));
    ASSERT_TRUE(ports.send(id, note.data(), note.size()));
    EXPECT_EQ(fake().takeReceived(sourceOf(id)), Messages{note});

    // Makes the system call fail with -5. The port must end up failed, and the number must reach
    // the user in the status text.
    fake().fail(FakeMidi::Call::CreateSource, -5, 3);
    int failed = openOpen(L"Refused");
    EXPECT_EQ(ports.info(failed).state, VirtualPorts::kFailed);
    EXPECT_EQ(ports.info(failed).status, L"in-process refused the port (in-process error -5).");
    EXPECT_FALSE(ports.send(failed, note.data(), note.size()));

    // Holding the disposal keeps the port in its closing state long enough to try a send.
    fake().hang(FakeMidi::Call::DisposeEndpoint);
    ports.close(id);
    ASSERT_TRUE(waitFor([] { return fake().hanging(); }));
    EXPECT_FALSE(ports.send(id, note.data(), note.size())); // closing
    fake().release();
    ASSERT_TRUE(ports.idle(5000));
    EXPECT_FALSE(ports.send(id, note.data(), note.size())); // closed
}

TEST_F(VirtualPortsTest, WhatProgramsWriteReachesTheReceiveFunctionWholeAndLimited) {
    // The receive function may run on another thread than the test, so the list is guarded on both
    // sides.
    std::mutex lock;
    Messages got;
    int id = openOpen(L"In", [&](const uint8_t* b, size_t n) {
        std::lock_guard guard(lock);
        got.emplace_back(b, b + n);
    });
    std::vector<uint8_t> longest(65535, 0x01); // 65534 bytes before F7
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    std::vector<uint8_t> tooLong = longest;
    tooLong.insert(tooLong.begin() + 1, 0x02);
    // The note split over two packets gives two messages through running status. The 65536-byte
    // SysEx vanishes, the one of 65535 bytes passes, and the stray F7 05 yields nothing. The check
    // follows directly, so write() must have delivered everything when it returns.
    ASSERT_TRUE(fake().write(destinationOf(id), {bytes("90 3C"), bytes("40 3C 00"), tooLong, longest, bytes("F7 05")}));
    std::lock_guard guard(lock);
    EXPECT_EQ(got, (Messages{bytes("90 3C 40"), bytes("90 3C 00"), longest}));
}

TEST_F(VirtualPortsTest, PortRemovedByTheSystemIsMadeAgainWithItsIdentifiers) {
    std::atomic<int> received{0};
    int id = openOpen(L"Phoenix", [&](const uint8_t*, size_t) { ++received; });
    VirtualPorts::Uids before = ports.uids(id);
    midisys::Ref oldDestination = destinationOf(id);
    fake().remove(oldDestination);
    // A new destination reference alone is not enough, because the job may still be at work on the
    // port. Asking for idle as well makes sure that the checks below see the finished state.
    ASSERT_TRUE(waitFor([&] {
        midisys::Ref now = destinationOf(id);
        return now != 0 && now != oldDestination && ports.idle(10);
    }));
    EXPECT_EQ(ports.info(id).state, VirtualPorts::kOpen);
    EXPECT_EQ(ports.info(id).name, L"Phoenix");
    EXPECT_EQ(ports.uids(id), before);
    // The receive function given at open must also serve the remade destination.
    EXPECT_TRUE(fake().write(destinationOf(id), {bytes("F8")}));
    EXPECT_EQ(received, 1);
}

TEST_F(VirtualPortsTest, PortThatCannotBeMadeAgainFailsWithTheReason) {
    int id = openOpen(L"Fragile");
    // The failure is set up before the removal, so that the attempt to make the port again runs
    // into it.
    fake().fail(FakeMidi::Call::CreateDestination, -9, 3);
    fake().remove(sourceOf(id));
    ASSERT_TRUE(waitFor([&] { return ports.info(id).state == VirtualPorts::kFailed; }));
    // The text nests two reasons: the outer one says that remaking failed, the inner one is the
    // text a first opening would give.
    EXPECT_EQ(ports.info(id).status, L"in-process refused the port again after in-process restarted: in-process "
                                     L"refused the port (in-process error -9).");
}

TEST_F(VirtualPortsTest, HealthTellsOfAJobThatHangsAndDestructionDoesNotWaitForIt) {
    // With no job running, the health report is all zero and empty and idle() succeeds without any
    // waiting.
    EXPECT_FALSE(ports.health().stuck);
    EXPECT_EQ(ports.health().busyMs, 0u);
    EXPECT_EQ(ports.health().busyWith, L"");
    EXPECT_FALSE(ports.idle(0));

    // A separate object on the heap can be destroyed in the middle of the test while its worker
    // still hangs.
    auto hung = std::make_unique<VirtualPorts>();
    std::wstring backend, error;
    ASSERT_TRUE(hung->load(backend, error));
    fake().hang(FakeMidi::Call::CreateDestination);
    hung->open(L"Stuck", nullptr);
    ASSERT_TRUE(waitFor([] { return fake().hanging(); }));
    // The fake's clock moves by hand: a job busy for exactly 6000 ms does not count as stuck, one
    // of 6001 ms does.
    fake().advance(6000);
    EXPECT_FALSE(hung->health().stuck);
    fake().advance(1);
    VirtualPorts::Health health = hung->health();
    EXPECT_TRUE(health.stuck);
    EXPECT_EQ(health.busyMs, 6001u);
    EXPECT_EQ(health.busyWith, L"making \u201CStuck\u201D");
    EXPECT_FALSE(hung->idle(50));

    // Real time is measured here; the 6 s bound leaves room above the 4 s wait.
    auto started = std::chrono::steady_clock::now();
    hung.reset(); // gives up on the worker after 4 s
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    fake().release();
    // Once released, the abandoned worker must leave no source behind. Waiting for that also keeps
    // the hanging call from reaching into the next test.
    EXPECT_TRUE(waitFor([] { return fake().ownSource("Stuck") == 0 && !fake().hanging(); }));
}

// Without load() a port still gets an id, and the job reports the reason as the port's status.
TEST_F(VirtualPortsTest, PortsAreNotMadeWithoutTheMidiClient) {
    VirtualPorts unloaded;
    int id = unloaded.open(L"Nowhere", nullptr);
    ASSERT_TRUE(unloaded.idle(5000));
    EXPECT_EQ(unloaded.info(id).state, VirtualPorts::kFailed);
    EXPECT_EQ(unloaded.info(id).status, L"The MIDI system is not loaded.");
}

// Adds a file for the port identifiers, in a directory of its own for each test.
class PortIdentifiersTest : public VirtualPortsTest {
protected:
    void SetUp() override {
        VirtualPortsTest::SetUp();
        // The process id and the test name keep test processes that run at the same time out of
        // each other's files.
        dir =
            std::filesystem::temp_directory_path() / ("orvane-ports-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "ports-mac.json").string();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        VirtualPortsTest::TearDown();
    }
    // Returns the raw text, so a test can check the exact spelling as well as the parsed content.
    std::string file() {
        std::string text;
        readUidFile(path, text);
        return text;
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(PortIdentifiersTest, IdentifiersAreKeptAcrossRestartsAndNotRewrittenWhenGranted) {
    VirtualPorts::Uids first;
    {
        // The inner scope destroys the first instance before the second starts, which stands in
        // for a restart of the program.
        VirtualPorts run;
        std::wstring backend, error;
        ASSERT_TRUE(run.load(backend, error));
        // The file must be set before open(), since the job that makes the port looks for its
        // identifiers there.
        run.setUidFile(path);
        int id = run.open(L"Tab\there \"q\" \\", nullptr);
        ASSERT_TRUE(run.idle(5000));
        first = run.uids(id);
        ASSERT_NE(first.uidIn, 0);
        EXPECT_EQ(uidsFrom(file()), (PortUidMap{{"Tab\there \"q\" \\", first}}));
        EXPECT_NE(file().find("\"Tab\\u0009here \\\"q\\\" \\\\\""), std::string::npos) << file();
    }
    // Clears away any leftover, so a .tmp file found at the end must come from the second run.
    std::filesystem::remove(path + ".tmp");
    auto written = std::filesystem::last_write_time(path);
    VirtualPorts run;
    std::wstring backend, error;
    ASSERT_TRUE(run.load(backend, error));
    run.setUidFile(path);
    int id = run.open(L"Tab\there \"q\" \\", nullptr);
    ASSERT_TRUE(run.idle(5000));
    EXPECT_EQ(run.uids(id), first);
    // The system granted the stored identifiers, so there was nothing new to save and the file
    // must be untouched.
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(PortIdentifiersTest, IdentifierHeldByAnotherObjectIsReplacedAndTheFileRewritten) {
    writeUidFile(path, "{\"ports\":[{\"name\":\"Clash\",\"uidIn\":305419896,\"uidOut\":-7}]}\n");
    // Another program's object holds the stored uidIn, so that one cannot be granted. The stored
    // uidOut, -7, is free and must be kept: the two are handled separately.
    addDestination("Someone", "", 305419896);
    ports.setUidFile(path);
    int id = openOpen(L"Clash"); // about 2 s of retries before a random identifier
    EXPECT_EQ(ports.info(id).state, VirtualPorts::kOpen);
    VirtualPorts::Uids got = ports.uids(id);
    EXPECT_EQ(got.uidOut, -7);
    EXPECT_NE(got.uidIn, 305419896);
    // A replacement is drawn from this range, so it is positive and not 0.
    EXPECT_GE(got.uidIn, 0x10000000);
    EXPECT_LE(got.uidIn, 0x7FFFFFF0);
    EXPECT_EQ(uidsFrom(file()), (PortUidMap{{"Clash", got}}));
}

TEST_F(PortIdentifiersTest, BrokenFileGivesAnEmptyMapAndIsRewrittenCleanly) {
    // The three texts are no JSON at all, a complete object followed by more text, and an object
    // cut off in the middle.
    for (const char* broken : {"not json", "{\"ports\":[]} trailing", "{\"ports\":[{\"name\":\"Old\",\"uidIn\":5,"}) {
        writeUidFile(path, broken);
        ports.setUidFile(path);
        int id = openOpen(L"Fresh");
        VirtualPorts::Uids got = ports.uids(id);
        // The whole text is compared, so nothing of the broken content, such as the entry "Old",
        // may survive.
        EXPECT_EQ(file(), "{\"ports\":[{\"name\":\"Fresh\",\"uidIn\":" + std::to_string(got.uidIn) +
                              ",\"uidOut\":" + std::to_string(got.uidOut) + "}]}\n")
            << broken;
        // The port is closed before the next round, so that the file again has just one port to
        // list.
        ports.close(id);
        ASSERT_TRUE(ports.idle(5000));
    }
}

} // namespace
} // namespace orvane
