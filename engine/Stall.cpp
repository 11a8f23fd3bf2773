#include "engine/Stall.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace orvane::stall {
namespace {

using detail::kMaxFrames;
using detail::kSlots;

constexpr auto kPass = std::chrono::milliseconds(100);
// A thread that blocks the sampling signal, or is not scheduled in time, is
// listed without frames rather than holding up the report.
constexpr auto kAnswerDeadline = std::chrono::milliseconds(250);
constexpr const char* kSlotName[kSlots] = {"network", "aux", "internet"};

std::atomic<uint64_t> beats[kSlots];
std::atomic<uint32_t> owners[kSlots]; // Linux thread ids
std::atomic<uint64_t> count{0};
std::atomic<bool> running{false};
std::atomic<bool> quit{false};
// Set by every start, so that a loop left running by a stop from its own
// thread ends instead of living on beside the next one.
std::atomic<uint64_t> generation{0};

uint64_t steadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// --- Stack sampling -------------------------------------------------------
//
// Linux has no way to suspend one thread of the own process and read its
// registers, so each thread samples itself: a real-time signal sent with
// tgkill runs a handler on that thread which walks the frame-pointer chain
// from the interrupted registers into a slot allocated before any signal
// went out. The handler allocates nothing, takes no lock, and reads stack
// memory only through process_vm_readv, which fails on a bad address
// instead of faulting.

enum : int { kIdle, kAsked, kWriting, kDone, kAbandoned };

struct Sample {
    std::atomic<int> state{kIdle};
    pid_t tid = 0;
    int frames = 0;
    uintptr_t frame[kMaxFrames];
};

struct Table {
    Sample* samples = nullptr;
    size_t size = 0;
    pid_t pid = 0;
};

std::atomic<Table*> table{nullptr};
// Handlers between their look at `table` and their last write; the table is
// freed only when this is 0 after it was unpublished.
std::atomic<int> inHandler{0};

int sampleSignal() { return SIGRTMIN + 6; } // clear of glibc's own real-time signals

bool readPair(pid_t pid, uintptr_t at, uintptr_t (&pair)[2]) {
    iovec local{pair, sizeof pair};
    iovec remote{reinterpret_cast<void*>(at), sizeof pair};
    return syscall(SYS_process_vm_readv, pid, &local, 1UL, &remote, 1UL, 0UL) == static_cast<long>(sizeof pair);
}

void walk(Sample& sample, const void* context, pid_t pid) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    uintptr_t pc = 0;
    uintptr_t fp = 0;
#if defined(__x86_64__)
    pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    fp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
    fp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
#else
    (void)uc;
    (void)pid;
    return; // no register layout known here: the thread is listed without frames
#endif
    int n = 0;
    if (pc != 0) sample.frame[n++] = pc;
    if (fp == 0 || fp % 8 != 0) {
        sample.frames = n;
        return;
    }
    while (n < kMaxFrames) {
        uintptr_t pair[2]; // saved frame pointer, return address
        if (!readPair(pid, fp, pair) || pair[1] == 0) break;
        sample.frame[n++] = pair[1];
        uintptr_t next = pair[0];
        if (next <= fp || next % 8 != 0) break; // the stack grows down: anything else is broken or a cycle
        fp = next;
    }
    sample.frames = n;
}

void onSampleSignal(int, siginfo_t*, void* context) {
    int savedErrno = errno;
    inHandler.fetch_add(1);
    if (Table* t = table.load()) {
        pid_t self = threadId();
        for (size_t i = 0; i < t->size; ++i) {
            Sample& sample = t->samples[i];
            if (sample.tid != self) continue;
            int asked = kAsked;
            if (sample.state.compare_exchange_strong(asked, kWriting)) {
                walk(sample, context, t->pid);
                sample.state.store(kDone);
            }
            break;
        }
    }
    inHandler.fetch_sub(1);
    errno = savedErrno;
}

// Installed once and kept for the life of the process: a late signal must
// find the handler, since a real-time signal's default action ends the process.
bool installHandler() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onSampleSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        installed = sigaction(sampleSignal(), &action, nullptr) == 0;
    });
    return installed;
}

// Thread ids of the process as /proc lists them; false when the list cannot be read.
bool listThreads(std::vector<pid_t>& tids) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && tid > 0) tids.push_back(static_cast<pid_t>(tid));
    }
    closedir(dir);
    return true;
}

std::string readComm(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) return {};
    std::string name(buffer, static_cast<size_t>(n));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    return name;
}

// A thread never named carries the name of the process it was started in;
// only a name of its own is worth showing.
std::string threadName(pid_t tid, const std::string& processName) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(tid));
    std::string name = readComm(path);
    return name == processName ? std::string() : name;
}

// Sends the signal to every listed thread and waits for the answers. The
// samples stay valid while the function returns: no handler can still be
// writing into them.
void sampleAll(std::vector<Sample>& samples, pid_t pid) {
    if (!installHandler()) return;
    Table t{samples.data(), samples.size(), pid};
    for (Sample& s : samples) s.state.store(kAsked);
    table.store(&t);
    for (Sample& s : samples) {
        if (syscall(SYS_tgkill, pid, s.tid, sampleSignal()) != 0) {
            int asked = kAsked;
            s.state.compare_exchange_strong(asked, kAbandoned);
        }
    }
    auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    for (;;) {
        bool waiting = std::any_of(samples.begin(), samples.end(), [](const Sample& s) {
            int state = s.state.load();
            return state == kAsked || state == kWriting;
        });
        if (!waiting || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (Sample& s : samples) {
        int asked = kAsked;
        s.state.compare_exchange_strong(asked, kAbandoned);
    }
    table.store(nullptr);
    while (inHandler.load() != 0) std::this_thread::yield();
}

} // namespace

void beat(Slot slot) {
    beats[slot].store(steadyMs(), std::memory_order_release);
    if (owners[slot].load(std::memory_order_relaxed) == 0) {
        uint32_t expected = 0;
        owners[slot].compare_exchange_strong(expected, static_cast<uint32_t>(threadId()));
    }
}

uint64_t stalls() { return count.load(); }

namespace detail {

std::string describe(uintptr_t address) {
    char text[512];
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fbase != nullptr) {
        const char* image = "?";
        if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
            const char* slash = std::strrchr(info.dli_fname, '/');
            image = slash != nullptr ? slash + 1 : info.dli_fname;
        }
        auto offset = static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(info.dli_fbase));
        if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
            auto within = static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(info.dli_saddr));
            std::snprintf(text, sizeof text, "%s+0x%llx (%s+%llu)", image, offset, info.dli_sname, within);
        } else {
            std::snprintf(text, sizeof text, "%s+0x%llx", image, offset);
        }
    } else {
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    }
    return text;
}

std::string threadList() {
    static std::mutex sampling; // one table at a time: the handlers look up only the published one
    std::lock_guard<std::mutex> one(sampling);
    std::vector<pid_t> tids;
    if (!listThreads(tids)) return "  (no thread list)\n";
    pid_t self = threadId();
    tids.erase(std::remove(tids.begin(), tids.end(), self), tids.end());

    std::vector<Sample> samples(tids.size());
    for (size_t i = 0; i < tids.size(); ++i) samples[i].tid = tids[i];
    sampleAll(samples, getpid());

    std::string processName = readComm("/proc/self/comm");
    std::string text;
    for (const Sample& s : samples) {
        text += "  thread " + std::to_string(s.tid);
        for (int slot = 0; slot < kSlots; ++slot) {
            if (owners[slot].load() == static_cast<uint32_t>(s.tid)) text += std::string(" [") + kSlotName[slot] + "]";
        }
        std::string name = threadName(s.tid, processName);
        if (!name.empty()) text += " \"" + name + "\"";
        text += '\n';
        if (s.state.load() != kDone || s.frames == 0) {
            text += "    (no frames)\n";
            continue;
        }
        for (int f = 0; f < s.frames; ++f) text += "    " + describe(s.frame[f]) + '\n';
    }
    return text;
}

void scan(uint64_t nowMs, const uint64_t (&last)[kSlots], int thresholdMs, bool (&reported)[kSlots],
          const Report& report) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (last[slot] == 0) continue;
        bool stalled = nowMs > last[slot] && nowMs - last[slot] > static_cast<uint64_t>(std::max(thresholdMs, 0));
        if (stalled && !reported[slot]) {
            reported[slot] = true;
            count.fetch_add(1);
            std::string text = std::string("STALL: the ") + kSlotName[slot] + " thread has not run for " +
                               std::to_string(nowMs - last[slot]) + " ms\n";
            text += threadList();
            if (report) report(text);
        } else if (!stalled && reported[slot]) {
            reported[slot] = false;
            if (report) report(std::string("STALL over: the ") + kSlotName[slot] + " thread runs again");
        }
    }
}

} // namespace detail

namespace {

void loop(Report report, int thresholdMs, uint64_t mine) {
    pthread_setname_np(pthread_self(), "stall-watch");
    bool reported[kSlots] = {};
    auto ended = [mine] { return quit.load() || generation.load() != mine; };
    while (!ended()) {
        std::this_thread::sleep_for(kPass);
        uint64_t now = steadyMs();
        uint64_t last[kSlots];
        for (int slot = 0; slot < kSlots; ++slot) last[slot] = beats[slot].load(std::memory_order_acquire);
        detail::scan(now, last, thresholdMs, reported, report);
    }
}

// Joins at process exit when the front never stopped the watchdog, instead of
// letting a joinable thread end the program.
struct Dog {
    std::thread thread;
    ~Dog() {
        quit = true;
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
} dog;

} // namespace

void start(Report report, int thresholdMs) {
    if (running.exchange(true)) return;
    quit.store(false);
    uint64_t mine = generation.fetch_add(1) + 1;
    try {
        dog.thread = std::thread(loop, std::move(report), thresholdMs, mine);
    } catch (const std::system_error&) {
        running.store(false); // no thread to be had: nothing watches, nothing breaks
    }
}

void stop() {
    if (!running.exchange(false)) return;
    quit.store(true);
    if (!dog.thread.joinable()) return;
    if (dog.thread.get_id() == std::this_thread::get_id())
        dog.thread.detach(); // called from the report callback
    else
        dog.thread.join();
}

} // namespace orvane::stall
