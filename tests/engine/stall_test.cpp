#include "engine/Stall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace stall = orvane::stall;
using stall::detail::kSlots;
using testing::HasSubstr;
using testing::Not;

namespace {

pid_t tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

struct Pass {
    const char* what;
    uint64_t last; // the aux slot's last beat
    uint64_t now;
    int threshold;
    const char* expected; // first line of the report, or nullptr for none
};

TEST(StallScan, ASlotIsStalledOnlyWhenItsBeatIsOlderThanTheThreshold) {
    const Pass passes[] = {
        {"never beat", 0, 999'999, 1000, nullptr},
        {"gap equal to the threshold", 10'000, 11'000, 1000, nullptr},
        {"one past the threshold", 10'000, 11'001, 1000, "STALL: the aux thread has not run for 1001 ms"},
        {"beat stamped after the reading", 20'000, 10'000, 1000, nullptr},
        {"long stall", 1, 5'000'001, 1000, "STALL: the aux thread has not run for 5000000 ms"},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.what);
        uint64_t last[kSlots] = {0, p.last, 0};
        bool reported[kSlots] = {};
        std::vector<std::string> reports;
        uint64_t before = stall::stalls();
        stall::detail::scan(p.now, last, p.threshold, reported,
                            [&](const std::string& text) { reports.push_back(text); });
        if (p.expected == nullptr) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(stall::stalls(), before);
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')), p.expected);
            EXPECT_EQ(stall::stalls(), before + 1);
        }
    }
}

TEST(StallScan, AStallIsReportedOnceAndItsEndOnce) {
    uint64_t last[kSlots] = {5'000, 0, 0};
    bool reported[kSlots] = {};
    std::vector<std::string> reports;
    auto collect = [&](const std::string& text) { reports.push_back(text); };
    for (uint64_t now = 90'000; now <= 95'000; now += 100) stall::detail::scan(now, last, 1000, reported, collect);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::StartsWith("STALL: the network thread has not run for 85000 ms\n"));
    reports.clear();

    last[0] = 95'050;
    for (uint64_t now = 95'100; now <= 95'500; now += 100) stall::detail::scan(now, last, 1000, reported, collect);
    EXPECT_THAT(reports, testing::ElementsAre("STALL over: the network thread runs again"));

    // Without a callback the next stall is still counted.
    uint64_t before = stall::stalls();
    stall::detail::scan(200'000, last, 1000, reported, nullptr);
    EXPECT_EQ(stall::stalls(), before + 1);
    EXPECT_TRUE(reported[0]);
}

// Out of line so that the frame which calls into the C library (which keeps
// no frame pointers) belongs to this program in every build.
__attribute__((noinline)) void waitAt(std::mutex& gate) {
    std::lock_guard<std::mutex> wait(gate);
    asm volatile("" ::: "memory"); // no tail call
}

// A thread that owns a slot, names itself and blocks on a mutex.
struct Blocked {
    std::mutex gate;
    std::atomic<pid_t> id{0};
    std::thread thread;

    Blocked(const char* name, int slot) {
        gate.lock();
        thread = std::thread([this, name, slot] {
            if (name != nullptr) pthread_setname_np(pthread_self(), name);
            if (slot >= 0) stall::beat(static_cast<stall::Slot>(slot));
            id = tid();
            waitAt(gate);
        });
        while (id == 0) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // into the futex wait
    }
    ~Blocked() {
        gate.unlock();
        thread.join();
    }
};

// The lines of one thread in a thread list: its heading and its frames.
std::vector<std::string> entryOf(const std::string& list, pid_t id) {
    std::vector<std::string> lines;
    std::string heading = "  thread " + std::to_string(id);
    size_t at = 0;
    bool inside = false;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        std::string line = list.substr(at, end - at);
        at = end + 1;
        bool isHeading = line.rfind("  thread ", 0) == 0;
        if (isHeading) inside = line == heading || line.rfind(heading + " ", 0) == 0;
        if (inside) lines.push_back(line);
    }
    return lines;
}

// The first thread to beat a slot owns it for the life of the process, so
// this holds once per run of the program.
TEST(StallThreadList, NamesOwnersAndNamedThreadsAndLeavesOutTheCaller) {
    Blocked owner("tl-owner", stall::internet);
    Blocked unnamed(nullptr, -1);

    std::string list = stall::detail::threadList();

    auto ownerLines = entryOf(list, owner.id);
    ASSERT_GE(ownerLines.size(), 2u) << list;
    EXPECT_EQ(ownerLines[0], "  thread " + std::to_string(owner.id) + " [internet] \"tl-owner\"");
    EXPECT_NE(ownerLines[1], "    (no frames)") << list;
    // The walk gets past the C library's lock into this program's own frames.
    std::string program = program_invocation_short_name;
    bool ownFrame = false;
    for (const std::string& line : ownerLines) ownFrame |= line.rfind("    " + program + "+0x", 0) == 0;
    EXPECT_TRUE(ownFrame) << list;

    auto unnamedLines = entryOf(list, unnamed.id);
    ASSERT_FALSE(unnamedLines.empty()) << list;
    EXPECT_EQ(unnamedLines[0], "  thread " + std::to_string(unnamed.id));

    EXPECT_TRUE(entryOf(list, tid()).empty()) << list;
    EXPECT_THAT(list, Not(HasSubstr("(no thread list)")));
}

#if defined(__x86_64__)
// Spins with a frame-pointer register that points nowhere useful, as code
// built without frame pointers may leave it.
void spinWithFramePointer(uintptr_t fake, const std::atomic<int>* release, std::atomic<pid_t>* id) {
    *id = tid();
    asm volatile("mov %%rbp, %%r8\n\t"
                 "mov %%rdx, %%rbp\n\t"
                 "1: pause\n\t"
                 "cmpl $0, (%%rsi)\n\t"
                 "je 1b\n\t"
                 "mov %%r8, %%rbp\n\t"
                 :
                 : "S"(release), "d"(fake)
                 : "r8", "memory", "cc");
}

TEST(StallThreadList, ABrokenFrameChainEndsTheWalkWithoutAFault) {
    std::atomic<int> release{0};
    const uintptr_t fakes[] = {
        0x10,                  // unmapped page
        0x1003,                // misaligned
        0xffff800000000000ULL, // kernel half
        0x00007ffffffff000ULL, // top of user space, unmapped
    };
    std::vector<std::thread> threads;
    std::vector<std::atomic<pid_t>> ids(std::size(fakes));
    for (size_t i = 0; i < std::size(fakes); ++i)
        threads.emplace_back(spinWithFramePointer, fakes[i], &release, &ids[i]);
    for (auto& id : ids) {
        while (id == 0) std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::string list = stall::detail::threadList();
    release = 1;
    for (auto& t : threads) t.join();

    for (auto& id : ids) {
        auto lines = entryOf(list, id);
        ASSERT_EQ(lines.size(), 2u) << list; // the heading and the instruction pointer alone
        EXPECT_NE(lines[1], "    (no frames)");
    }
}
#endif

TEST(StallDescribe, FramesAreWrittenAsImageOffsetAndSymbol) {
    auto getpidAt = reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, "getpid"));
    ASSERT_NE(getpidAt, 0u);
    std::string inLibc = stall::detail::describe(getpidAt + 5);
    // "libc.so.6+0x<hex> (<symbol>+5)"
    size_t open = inLibc.find(" (");
    ASSERT_NE(open, std::string::npos) << inLibc;
    EXPECT_THAT(inLibc.substr(0, open), testing::MatchesRegex("libc\\.so\\.6\\+0x[0-9a-f]+"));
    EXPECT_THAT(inLibc.substr(open), testing::MatchesRegex(" \\([A-Za-z_0-9]+\\+5\\)"));

    EXPECT_EQ(stall::detail::describe(0x10), "0x10");
    EXPECT_EQ(stall::detail::describe(0xffff800000001a2bULL), "0xffff800000001a2b");
}

} // namespace
