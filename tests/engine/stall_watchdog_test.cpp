// The watchdog thread itself, with real threads and the steady clock. A slot
// that went stale stays stale for the life of the process, so each test here
// watches a slot of its own and looks only at that slot's reports.
#include "engine/Stall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace stall = orvane::stall;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// The kernel's id of whichever thread calls it. The network thread and the test's own thread use
// it as well, so that their ids can be looked for in the report text.
pid_t watchdogTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Collects what the watchdog reports, with the thread it reports on.
struct Reports {
    // Guards texts and caller, which the callback writes on a thread other than the one that reads
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
    pid_t caller = 0;

    // The callback keeps a pointer to this object, so a Reports must outlive the watchdog's use of
    // it.
    stall::Report callback() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(text);
            caller = watchdogTid();
            changed.notify_all();
        };
    }
    // Both kinds of report count, in order of arrival. The space after the slot keeps a longer
    // name with the same beginning from matching.
    std::vector<std::string> about(const std::string& slot) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        for (const auto& t : texts) {
            if (t.rfind("STALL: the " + slot + " ", 0) == 0 || t.rfind("STALL over: the " + slot + " ", 0) == 0)
                found.push_back(t);
        }
        return found;
    }
    // The predicate searches every text kept so far, so a report that came in before the call
    // counts too. False means the limit passed without one.
    bool waitFor(const std::string& start, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (const auto& t : texts) {
                if (t.rfind(start, 0) == 0) return true;
            }
            return false;
        });
    }
};

TEST(StallWatchdog, ANetworkThreadHeldUpForOneAndAHalfSecondsIsReportedThenSeenRunningAgain) {
    Reports reports;
    std::mutex engineLock;
    std::atomic<bool> done{false};
    std::atomic<pid_t> networkId{0};
    // The count belongs to the process and may already hold stalls from other tests, so the test
    // compares against this starting value.
    uint64_t before = stall::stalls();

    // Locked before the thread exists, so the thread beats once and is then sure to block.
    engineLock.lock();
    std::thread network([&] {
        pthread_setname_np(pthread_self(), "orvane-network");
        networkId = watchdogTid();
        stall::beat(stall::network);
        { std::lock_guard<std::mutex> pass(engineLock); } // held by the test for 1.5 s
        while (!done) {
            stall::beat(stall::network);
            std::this_thread::sleep_for(2ms);
        }
    });
    stall::start(reports.callback(), 1000);
    std::this_thread::sleep_for(1500ms);
    engineLock.unlock();

    // The thread must go on beating until the watchdog has stopped, so done is set only after
    // stop(). Ending it sooner could make the slot stale a second time.
    bool over = reports.waitFor("STALL over: the network", 2s);
    stall::stop();
    done = true;
    network.join();
    ASSERT_TRUE(over);

    auto texts = reports.about("network");
    ASSERT_EQ(texts.size(), 2u);
    const std::string& report = texts[0];
    EXPECT_THAT(report, StartsWith("STALL: the network thread has not run for 1"));
    // stoi stops at the first character that is no digit, so "1012 ms" gives 1012.
    int ms = std::stoi(report.substr(std::string("STALL: the network thread has not run for ").size()));
    EXPECT_GT(ms, 1000);
    EXPECT_LT(ms, 2000);
    EXPECT_THAT(report, HasSubstr(" ms\n  thread "));
    EXPECT_THAT(report, HasSubstr("\n  thread " + std::to_string(networkId) + " [network] \"orvane-network\"\n    "));
    EXPECT_THAT(report, HasSubstr("\n  thread " + std::to_string(watchdogTid()) + "\n")); // this test's own thread
    // A thread's line ends right after the id or goes on after a space, so both forms are ruled
    // out for the thread that ran the callback.
    EXPECT_THAT(report, Not(HasSubstr("  thread " + std::to_string(reports.caller) + "\n")));
    EXPECT_THAT(report, Not(HasSubstr("  thread " + std::to_string(reports.caller) + " ")));
    EXPECT_EQ(texts[1], "STALL over: the network thread runs again");

    std::lock_guard<std::mutex> lock(reports.mutex);
    size_t stallReports = 0;
    // Slots of other tests may be reported here too, so every "STALL: " text is counted, whatever
    // its slot. "STALL over: " does not match.
    for (const auto& t : reports.texts) stallReports += t.rfind("STALL: ", 0) == 0;
    EXPECT_EQ(stall::stalls(), before + stallReports);
}

TEST(StallWatchdog, StartWhileRunningAndStopWhileStoppedDoNothingAndARestartReportsAgain) {
    Reports first;
    Reports ignored;
    Reports second;
    std::thread([] { stall::beat(stall::aux); }).join(); // beats once, then never again

    stall::start(first.callback(), 100);
    stall::start(ignored.callback(), 100);
    ASSERT_TRUE(first.waitFor("STALL: the aux thread", 2s));
    stall::stop();
    stall::stop();
    EXPECT_EQ(first.about("aux").size(), 1u);
    EXPECT_TRUE(ignored.texts.empty());

    stall::start(second.callback(), 100);
    ASSERT_TRUE(second.waitFor("STALL: the aux thread", 2s));
    bool over = false;
    // Beats come at most about 20 ms apart, well inside the 100 ms limit, and the loop gives up
    // after some 2 s.
    for (int i = 0; i < 100 && !over; ++i) {
        stall::beat(stall::aux);
        over = second.waitFor("STALL over: the aux thread runs again", 20ms);
    }
    EXPECT_TRUE(over);
    stall::stop();
}

} // namespace
