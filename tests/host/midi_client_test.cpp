// The client is made once per process, so each case runs in a process of its
// own (a death-test child that exits 0 when all held).
#include "host/MidiClient.h"
#include "platform/midi/FakeMidi.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace orvane {
namespace {

using midisys::FakeMidi;
using test::waitFor;

// Tests the process-wide MIDI client and its listener list against a fake MIDI system. Each
// scenario is a lambda that installs its system before the first call to client(), since the
// outcome of that call is kept for the life of the process. The parent test sees the child's exit
// status, so conditions go through this function, which prints what failed and exits with 1. A
// scenario must end in exit(0), because a death-test statement that returns counts as a failure.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
}

class MidiClient : public ::testing::Test {
protected:
    // The threadsafe style starts the binary again and runs the test up to the one EXPECT_EXIT in
    // question, so the child begins without threads or a client left by other scenarios.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MidiClient, CallersOnManyThreadsWaitForOneClient) {
    auto scenario1 = [] {
        auto fake = std::make_shared<FakeMidi>();
        midisys::install(fake);
        // Start is held open so that all eight callers can arrive while the client is still being
        // made.
        fake->hang(FakeMidi::Call::Start);
        std::vector<std::thread> callers;
        std::atomic<midisys::MidiSystem*> got[8] = {};
        // `i` is captured by value because the loop changes it; the other captures are by
        // reference and outlive the threads, which are joined below.
        for (int i = 0; i < 8; ++i)
            callers.emplace_back([&, i] {
                std::string error;
                got[i] = mac::midi::client(error);
            });
        check(waitFor([&] { return fake->hanging(); }), "the client thread starts");
        // Time for the remaining callers to reach client(). A caller that returned early with a
        // client would show up in the next check.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (auto& g : got) check(g == nullptr, "nobody has a client before it exists");
        fake->release();
        for (auto& t : callers) t.join();
        for (auto& g : got) check(g == fake.get(), "every caller gets the same client");
        check(fake->calls(FakeMidi::Call::Start) == 1, "the client is made once");
        std::exit(0);
    };
    EXPECT_EXIT(scenario1(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MidiClient, FailureIsFinalAndNamesTheFacility) {
    auto scenario2 = [] {
        auto fake = std::make_shared<FakeMidi>();
        midisys::install(fake);
        fake->fail(FakeMidi::Call::Start, -5);
        // The second round uses a fresh string, so the stored failure must be reported in full
        // again although Start is not repeated.
        for (int i = 0; i < 2; ++i) {
            std::string error;
            check(mac::midi::client(error) == nullptr, "no client");
            check(error == "in-process didn't start (error -5). Restarting the computer usually fixes this.",
                  error.c_str());
        }
        check(fake->calls(FakeMidi::Call::Start) == 1, "no second attempt");
        std::exit(0);
    };
    EXPECT_EXIT(scenario2(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MidiClient, NoMidiSystemIsToldPlainly) {
    auto scenario3 = [] {
        midisys::install(midisys::makeNone("", 0));
        std::string error;
        check(mac::midi::client(error) == nullptr, "no client");
        check(error == "MIDI ports are not available on this computer: neither the ALSA sequencer nor a JACK "
                       "server answered.",
              error.c_str());
        std::exit(0);
    };
    EXPECT_EXIT(scenario3(), ::testing::ExitedWithCode(0), "");
    // This needs a process of its own: the failure from the scenario above would otherwise be
    // final here too.
    auto scenario4 = [] {
        midisys::install(midisys::makeNone("JACK", -33)); // asked for by ORVANE_MIDI=jack
        std::string error;
        check(mac::midi::client(error) == nullptr, "no client");
        check(error == "JACK didn't start (error -33). Restarting the computer usually fixes this.", error.c_str());
        std::exit(0);
    };
    EXPECT_EXIT(scenario4(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MidiClient, RemovingAListenerWaitsForItsCallAndIdsKeepGrowing) {
    auto scenario5 = [] {
        auto fake = std::make_shared<FakeMidi>();
        midisys::install(fake);
        std::string error;
        check(mac::midi::client(error) != nullptr, "client");
        std::atomic<bool> entered{false}, go{false}, finished{false};
        std::atomic<int> calls{0};
        // The listener stays inside its call until `go` is set, and sets `finished` as its last
        // act, so the test can tell whether removal returned too early.
        int first = mac::midi::addListener([&](const midisys::Notification&) {
            ++calls;
            entered = true;
            while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
        });
        int second = mac::midi::addListener([](const midisys::Notification&) {});
        check(first == 1 && second == 2, "ids start at 1");
        fake->addSource("Keys");
        check(waitFor([&] { return entered.load(); }), "the listener is called");
        std::atomic<bool> removed{false};
        // Removal blocks while the listener runs, and this thread is the one that sets `go`;
        // calling removeListener() here directly would wait forever.
        std::thread remover([&] {
            mac::midi::removeListener(first);
            removed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        check(!removed, "removal waits for the call under way");
        go = true;
        remover.join();
        check(finished, "the call ended before removal returned");
        // Taken after removal returned, so no call can still be adding to it.
        int before = calls;
        fake->addSource("Pads");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        check(calls == before, "a removed listener is not called again");
        mac::midi::removeListener(second);
        // No listener has the id 42; removing an unknown id must do no harm and must not disturb
        // the numbering checked next.
        mac::midi::removeListener(42);
        check(mac::midi::addListener([](const midisys::Notification&) {}) == 3, "ids are never reused");
        std::exit(0);
    };
    EXPECT_EXIT(scenario5(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orvane
