/*
 * Drives LocalMidi over the fake MIDI system to check how a message sent to an output is
 * recognised when it comes back on the matching input. Tests open their sides with openAll, send
 * through the output, move the fake clock and emit on the source. What gets past the echo check
 * lands in arrived as text, and what does not is counted in the input side's echoDropped. Later
 * tests cover the limits of sending: the queue's size and a device that refuses a message.
 */
#include "host/LocalMidi.h"
#include "local_midi_fixture.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <mutex>

namespace orvane {
namespace {

using midisys::FakeMidi;
using test::bytes;
using test::fake;
using test::Messages;
using test::waitFor;

// A device whose output and input share the name X, both open.
class EchoTest : public test::MidiTest {
protected:
    void SetUp() override {
        MidiTest::SetUp();
        xIn = addSource("X");
        xOut = addDestination("X");
        devices =
            std::make_unique<LocalMidi>(L"Orvane \u00B7 ", [this](const std::string& id, const uint8_t* b, size_t n) {
                std::lock_guard guard(lock);
                arrived.emplace_back(id + " " + test::hex(b, n));
            });
    }
    // LocalMidi is destroyed before the base class removes the endpoints it may have open. Its
    // callback also uses lock and arrived, which must outlive it.
    void TearDown() override {
        devices.reset();
        MidiTest::TearDown();
    }

    // Opens the given sides in two waits. The sides must first be listed as present, and only then
    // does moving the clock count towards their opening.
    void openAll(const std::set<std::string>& ids) {
        ASSERT_TRUE(waitFor([&] {
            devices->rescan();
            size_t seen = 0;
            for (auto& d : devices->devices()) seen += ids.count(d.id) && d.present;
            return seen == ids.size();
        }));
        devices->setWanted(ids);
        // A side has to be present for 800 ms of fake time before it opens, so without this step
        // the second wait would run out.
        fake().advance(800);
        devices->rescan();
        ASSERT_TRUE(waitFor([&] {
            size_t open = 0;
            for (auto& d : devices->devices()) open += ids.count(d.id) && d.state == "open";
            return open == ids.size();
        }));
    }

    bool send(const std::string& id, const std::vector<uint8_t>& message) {
        return devices->send(id, message.data(), message.size());
    }

    std::vector<std::string> takeArrived() {
        std::lock_guard guard(lock);
        // Moving the vector out leaves arrived empty, so each call returns what came in since the
        // one before.
        return std::move(arrived);
    }

    // An unknown id gives a default Device, so a mistyped id shows up as empty fields and not as a
    // crash.
    LocalMidi::Device side(const std::string& id) {
        for (auto& d : devices->devices())
            if (d.id == id) return d;
        return {};
    }
    uint64_t dropped(const std::string& id) { return side(id).echoDropped; }

    midisys::Ref xIn = 0, xOut = 0;
    std::unique_ptr<LocalMidi> devices;
    std::mutex lock;
    std::vector<std::string> arrived;
};

TEST(EchoValue, IsFnv1aOfTheBytesXoredWithTheLength) {
    const uint8_t a = 'a';
    // 0xE40C292C is the FNV-1a hash of the single byte "a"; the length 1 is then mixed in. For no
    // bytes the starting value 2166136261 is XORed with 0 and stays as it is.
    EXPECT_EQ(LocalMidi::echoValue(&a, 1), 0xE40C292Cu ^ 1u);
    EXPECT_EQ(LocalMidi::echoValue(nullptr, 0), 2166136261u);
}

TEST_F(EchoTest, OwnMessageComingBackWithin60MsIsDroppedOnceForEachSent) {
    openAll({"in:X", "out:X"});
    std::vector<uint8_t> note = bytes("90 3C 40");
    ASSERT_TRUE(send("out:X", note));
    ASSERT_TRUE(waitFor([&] { return fake().takeSent(xOut) == Messages{note}; }));
    fake().advance(10);
    fake().emit(xIn, {note});
    EXPECT_TRUE(takeArrived().empty());
    EXPECT_EQ(dropped("in:X"), 1u);

    ASSERT_TRUE(send("out:X", note));
    // One millisecond past the 60 ms window, so the same bytes now count as played by the device
    // and are passed on.
    fake().advance(61);
    fake().emit(xIn, {note});
    EXPECT_EQ(takeArrived(), std::vector<std::string>{"in:X 90 3C 40"});

    ASSERT_TRUE(send("out:X", note));
    ASSERT_TRUE(send("out:X", note));
    // Two sends cancel two of the three equal notes and the third arrives. The send that expired
    // above must not cancel it. The total becomes 1 + 2 = 3.
    fake().emit(xIn, {note, note, note, bytes("90 3C 41")});
    EXPECT_EQ(takeArrived(), (std::vector<std::string>{"in:X 90 3C 40", "in:X 90 3C 41"}));
    EXPECT_EQ(dropped("in:X"), 3u);
}

TEST_F(EchoTest, OnlyTheOutputOfTheSameNameAndNumberIsLookedAt) {
    // The second endpoint named X gets the number 2 on its side, so x2In is "in:X #2" and pairs
    // with "out:X #2". The unnumbered "in:X" must let the clock byte through.
    midisys::Ref x2In = addSource("X");
    addDestination("X");
    midisys::Ref yIn = addSource("Y");
    openAll({"in:X", "in:X #2", "out:X #2", "in:Y"});
    std::vector<uint8_t> clock = bytes("F8");
    ASSERT_TRUE(send("out:X #2", clock));
    fake().emit(xIn, {clock});
    fake().emit(yIn, {clock});
    fake().emit(x2In, {clock});
    EXPECT_EQ(takeArrived(), (std::vector<std::string>{"in:X F8", "in:Y F8"}));
    EXPECT_EQ(dropped("in:X #2"), 1u);
}

TEST_F(EchoTest, HistoryKeepsTheLatest256Messages) {
    openAll({"in:X", "out:X"});
    // Splitting i into i / 128 and i % 128 makes 257 different messages with data bytes below 128;
    // i = 256 gives B0 02 00. That last one pushes out B0 00 00, which then arrives, while B0 00
    // 01 is still remembered and dropped. The clock stands still, so age plays no part.
    for (int i = 0; i < 257; ++i)
        ASSERT_TRUE(send("out:X", {0xB0, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128)}));
    fake().emit(xIn, {bytes("B0 00 00"), bytes("B0 00 01")});
    EXPECT_EQ(takeArrived(), std::vector<std::string>{"in:X B0 00 00"});
    EXPECT_EQ(dropped("in:X"), 1u);
}

TEST_F(EchoTest, SendRefusesWhatCannotBeQueued) {
    addDestination("Later");
    openAll({"in:X", "out:X"});
    std::vector<uint8_t> note = bytes("90 3C 40");
    EXPECT_FALSE(send("out:Nowhere", note));
    EXPECT_FALSE(send("in:X", note));
    EXPECT_FALSE(devices->send("out:X", note.data(), 0));
    EXPECT_FALSE(send("out:Later", note)); // known, not open

    fake().hang(FakeMidi::Call::Send);
    ASSERT_TRUE(send("out:X", note));
    // The first message must have left the queue and be held in the send call before the queue is
    // filled, or the count below would be off by one.
    ASSERT_TRUE(waitFor([] { return fake().hanging(); }));
    fake().capture(false);
    for (int i = 0; i < 20001; ++i) ASSERT_TRUE(send("out:X", note)) << i;
    EXPECT_FALSE(send("out:X", note));
    fake().release();
    ASSERT_TRUE(waitFor([&] { return fake().calls(FakeMidi::Call::Send) >= 20002; }));
    fake().capture(true);
    // One held message plus 20001 queued ones; the refused send is not counted.
    EXPECT_EQ(side("out:X").messages, 20002u);
}

TEST_F(EchoTest, MessageTheDeviceRefusesLeavesAnErrorAndTheSideOpen) {
    openAll({"out:X"});
    // The failure is used up by one send call, so C0 02 goes out normally and C0 01 is not tried
    // again.
    fake().fail(FakeMidi::Call::Send, -7);
    ASSERT_TRUE(send("out:X", bytes("C0 01")));
    ASSERT_TRUE(waitFor([&] { return side("out:X").error == "in-process refused a message (in-process error -7)."; }));
    EXPECT_EQ(side("out:X").state, "open");
    ASSERT_TRUE(send("out:X", bytes("C0 02")));
    EXPECT_TRUE(waitFor([&] { return fake().takeSent(xOut) == Messages{bytes("C0 02")}; }));
}

} // namespace
} // namespace orvane
