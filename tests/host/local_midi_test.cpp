/*
 * Follows the sides of LocalMidi through their states: closed, open, unplugged, busy, error and
 * ours. A test adds endpoints to the fake system, calls make, says which sides it wants, moves the
 * fake clock and calls settle, after which the work thread has acted on the change and side() can
 * be read. Time in these tests is the fake clock's, so waits of seconds cost nothing and can be
 * checked to the millisecond.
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

class LocalMidiTest : public test::MidiTest {
protected:
    // LocalMidi goes first, as its callback writes to members of this fixture and its sides may be
    // connected to endpoints that the base class removes.
    void TearDown() override {
        devices.reset();
        MidiTest::TearDown();
    }

    // May be called again within a test. The new LocalMidi is then built before the assignment
    // destroys the old one.
    void make(const std::wstring& prefix = L"Orvane \u00B7 ") {
        devices = std::make_unique<LocalMidi>(prefix, [this](const std::string& id, const uint8_t* b, size_t n) {
            std::lock_guard guard(lock);
            arrived.emplace_back(id, std::vector<uint8_t>(b, b + n));
        });
        settle();
    }

    // Waits for a whole pass of the work thread that began after this call.
    void settle() {
        // The first round may see the listing of a pass that was already under way. Waiting for
        // idle ends that pass, so the listing seen in the second round belongs to a later one.
        for (int round = 0; round < 2; ++round) {
            // Read before rescan; a quick pass could otherwise finish first and the wait would
            // look for one more that does not come.
            uint64_t before = fake().calls(FakeMidi::Call::Sources);
            devices->rescan();
            ASSERT_TRUE(waitFor([&] { return fake().calls(FakeMidi::Call::Sources) > before; }));
            ASSERT_TRUE(devices->idle(5000));
        }
    }

    // An id that is not listed gives a default Device with an empty id, which the test of
    // "in:Ghost" relies on.
    LocalMidi::Device side(const std::string& id) {
        for (auto& d : devices->devices())
            if (d.id == id) return d;
        return {};
    }

    std::vector<std::pair<std::string, std::vector<uint8_t>>> takeArrived() {
        std::lock_guard guard(lock);
        return std::move(arrived);
    }

    std::unique_ptr<LocalMidi> devices;
    std::mutex lock;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> arrived;
};

TEST_F(LocalMidiTest, SidesAreNamedByDisplayNameAndNumberedWhenRepeated) {
    addSource("Port 1", "X");
    addSource("Port 2", "X");
    addDestination("X");
    // A source without a name is not listed, so four endpoints give three sides. Numbers are
    // counted apart for inputs and outputs, which is why "out:X" has none.
    addSource("");
    make();
    std::vector<std::string> ids;
    for (auto& d : devices->devices()) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"in:X", "in:X #2", "out:X"}));
    LocalMidi::Device second = side("in:X #2");
    EXPECT_EQ(second.name, "X #2");
    EXPECT_TRUE(second.input);
    EXPECT_TRUE(second.present);
    EXPECT_EQ(second.state, "closed");
    // The index counts from 0 while the number in the name counts from 1.
    EXPECT_EQ(second.index, 1);
}

TEST_F(LocalMidiTest, OwnVirtualPortsAreOursAndNeverOpened) {
    midisys::Ref own = addDestination("Orvane \u00B7 Bob");
    addSource("Keys");
    make();
    // Asking for one of our own ports is remembered in wanted but does not open it; opening it
    // would feed our own output back to us.
    devices->setWanted({"out:Orvane \u00B7 Bob"});
    fake().advance(1000);
    settle();
    LocalMidi::Device bob = side("out:Orvane \u00B7 Bob");
    EXPECT_TRUE(bob.ours);
    EXPECT_TRUE(bob.wanted);
    EXPECT_EQ(bob.state, "ours");
    EXPECT_EQ(bob.opens, 0u);
    EXPECT_FALSE(side("in:Keys").ours);
    EXPECT_TRUE(fake().takeSent(own).empty());

    make(L""); // every name begins with an empty prefix
    for (auto& d : devices->devices()) EXPECT_EQ(d.state, "ours") << d.id;
}

TEST_F(LocalMidiTest, WantedSideOpensOnceSettledAndClosesWhenNoLongerWanted) {
    midisys::Ref keys = addSource("Keys");
    make();
    devices->setWanted({"in:Keys", "in:Ghost"});
    // A side opens once it has been there for 800 ms. At 799 it is still closed, and the single
    // millisecond added below opens it.
    fake().advance(799);
    settle();
    EXPECT_EQ(side("in:Keys").state, "closed");
    EXPECT_FALSE(fake().connected(keys));
    fake().advance(1);
    settle();
    LocalMidi::Device open = side("in:Keys");
    EXPECT_EQ(open.state, "open");
    EXPECT_EQ(open.opens, 1u);
    EXPECT_TRUE(open.wanted);
    EXPECT_TRUE(fake().connected(keys));
    EXPECT_EQ(side("in:Ghost").id, ""); // never listed, never shown

    // The note is split over two packets: 90 3C waits for 40, and the F8 behind it comes out as a
    // message of its own. Two packets give two messages, but not the same two.
    fake().emit(keys, {bytes("90 3C"), bytes("40 F8")});
    auto got = takeArrived();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::vector<uint8_t>>{"in:Keys", bytes("90 3C 40")}));
    EXPECT_EQ(got[1].second, bytes("F8"));
    EXPECT_EQ(side("in:Keys").messages, 2u);

    devices->setWanted({});
    settle();
    LocalMidi::Device closed = side("in:Keys");
    EXPECT_EQ(closed.state, "closed");
    EXPECT_EQ(closed.closes, 1u);
    EXPECT_FALSE(fake().connected(keys));
    // Emitting on a source that nothing is connected to returns false, which shows that the
    // connection itself is gone and not just the callback.
    EXPECT_FALSE(fake().emit(keys, {bytes("F8")}));
    EXPECT_TRUE(takeArrived().empty());
}

TEST_F(LocalMidiTest, UnpluggedSideWaitsAndOpensAgainWhenItComesBack) {
    midisys::Ref keys = addSource("Keys");
    make();
    devices->setWanted({"in:Keys"});
    fake().advance(800);
    settle();
    ASSERT_EQ(side("in:Keys").state, "open");

    fake().remove(keys);
    settle();
    LocalMidi::Device gone = side("in:Keys");
    EXPECT_EQ(gone.state, "unplugged");
    EXPECT_FALSE(gone.present);
    EXPECT_EQ(gone.closes, 1u);

    // The new endpoint has another reference but the same name, so it takes up the old side, and
    // opens goes on counting to 2. Its 800 ms start again, which is why it is closed at first.
    midisys::Ref back = addSource("Keys");
    settle();
    EXPECT_EQ(side("in:Keys").state, "closed");
    fake().advance(800);
    settle();
    EXPECT_EQ(side("in:Keys").state, "open");
    EXPECT_EQ(side("in:Keys").opens, 2u);
    EXPECT_TRUE(fake().connected(back));

    // Hiding makes a side look unplugged while the endpoint stays in the fake system. Showing it
    // again starts the full 800 ms anew.
    devices->testHide("in:Keys", true);
    settle();
    EXPECT_EQ(side("in:Keys").state, "unplugged");
    EXPECT_FALSE(fake().connected(back));
    devices->testHide("in:Keys", false);
    settle();
    EXPECT_EQ(side("in:Keys").state, "closed");
    fake().advance(799);
    settle();
    EXPECT_EQ(side("in:Keys").state, "closed");
    fake().advance(1);
    settle();
    EXPECT_EQ(side("in:Keys").state, "open");
}

TEST_F(LocalMidiTest, BusyAndRefusedSidesAreTriedAgainLater) {
    addDestination("Synth");
    midisys::Ref pads = addSource("Pads");
    make();
    devices->testForceBusy("out:Synth", true);
    // A failure set here is used up by one attempt. The forced busy state is different and lasts
    // until it is switched off.
    fake().fail(FakeMidi::Call::Connect, -22);
    devices->setWanted({"out:Synth", "in:Pads"});
    fake().advance(800);
    settle();
    LocalMidi::Device synth = side("out:Synth");
    EXPECT_EQ(synth.state, "busy");
    EXPECT_EQ(synth.error, "Another program is using this device on its own. Orvane tries again every 3 s.");
    EXPECT_EQ(side("in:Pads").state, "error");
    EXPECT_EQ(side("in:Pads").error, "in-process refused to open it (in-process error -22).");

    devices->testForceBusy("out:Synth", false);
    fake().fail(FakeMidi::Call::Connect, midisys::kBusy); // the sequencer's own "in use"
    // Counted from the start, both sides were tried at 800 ms. An error is tried again after 2000
    // ms, so Pads has its next attempt at 2800, and a busy side after 3000 ms, so Synth waits
    // until 3800 although it is already free.
    fake().advance(1999);
    settle();
    EXPECT_EQ(side("in:Pads").state, "error");
    fake().advance(1);
    settle();
    EXPECT_EQ(side("in:Pads").state, "busy");
    EXPECT_EQ(side("out:Synth").state, "busy");
    fake().advance(1000); // 3000 ms after the busy attempt
    settle();
    EXPECT_EQ(side("out:Synth").state, "open");
    EXPECT_EQ(side("out:Synth").error, "");
    EXPECT_EQ(side("in:Pads").state, "busy");
    // Pads became busy at 2800 and is due at 5800, which is this step on from 3800.
    fake().advance(2000);
    settle();
    EXPECT_EQ(side("in:Pads").state, "open");
    EXPECT_TRUE(fake().connected(pads));

    // Already open: a forced busy waits for the next opening.
    devices->testForceBusy("out:Synth", true);
    fake().advance(5000);
    settle();
    EXPECT_EQ(side("out:Synth").state, "open");
}

TEST_F(LocalMidiTest, SideNoLongerWantedLosesItsErrorState) {
    addSource("Pads");
    make();
    fake().fail(FakeMidi::Call::Connect, -5);
    devices->setWanted({"in:Pads"});
    fake().advance(800);
    settle();
    ASSERT_EQ(side("in:Pads").state, "error");
    // Without this clearing, a side nobody wants would go on showing an old failure.
    devices->setWanted({});
    settle();
    EXPECT_EQ(side("in:Pads").state, "closed");
    EXPECT_EQ(side("in:Pads").error, "");
}

TEST_F(LocalMidiTest, DeviceSysExUpToItsLimitIsPassedOn) {
    midisys::Ref keys = addSource("Keys");
    make();
    devices->setWanted({"in:Keys"});
    fake().advance(800);
    settle();
    // F0, 65534 data bytes and F7. The copy made below has one data byte more and is dropped
    // whole; sending it first also shows that the next message is read correctly after it.
    std::vector<uint8_t> longest(65536, 0x33); // 65535 bytes before F7
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    std::vector<uint8_t> tooLong = longest;
    tooLong.insert(tooLong.begin() + 1, 0x34);
    fake().emit(keys, {tooLong, longest});
    auto got = takeArrived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, longest);
}

TEST_F(LocalMidiTest, HealthTellsOfAListingThatHangsAndDestructionDoesNotWaitForIt) {
    make();
    // With no time to wait the answer is false, even though make has just settled.
    EXPECT_FALSE(devices->idle(0));
    EXPECT_FALSE(devices->health().stuck);
    fake().hang(FakeMidi::Call::Sources);
    devices->rescan();
    // The clock may move only once the listing is being held, as busyMs counts from the start of
    // that call.
    ASSERT_TRUE(waitFor([] { return fake().hanging(); }));
    fake().advance(6001);
    LocalMidi::Health health = devices->health();
    EXPECT_TRUE(health.stuck);
    EXPECT_EQ(health.busyMs, 6001u);
    EXPECT_EQ(health.busyWith, "listing MIDI devices");
    EXPECT_FALSE(devices->idle(50));
    // Real time, unlike the rest: the destructor has to return while the listing still hangs, so
    // the release comes after it.
    auto started = std::chrono::steady_clock::now();
    devices.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    fake().release();
}

} // namespace
} // namespace orvane
