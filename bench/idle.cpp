// The engine program with its defaults and nothing to do, beside a bare
// process that only sleeps 2 ms in a loop (the floor of a 2 ms pass), in the
// same run: first with no peer, then with 16 Orvanes that only keep their
// sessions alive, then with one Orvane it called that went to sleep, and
// last with a reliable message waiting for that Orvane once it is gone.
// Prints the CPU of each as a ratio to the sleeper's, and the wake-ups a
// second (voluntary and involuntary context switches) of every thread of
// the engine by name.
#include "service/api/ApiSocket.h"
#include "tests/engine/engine_support.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace orvane;
using namespace orvane::test;
using Clock = std::chrono::steady_clock;

struct Task {
    std::string name;
    double cpuS = 0;       // on a CPU, from schedstat (nanoseconds)
    double tickS = 0;      // user + system from stat, in clock ticks
    uint64_t switches = 0; // voluntary + involuntary
};

// Every thread of a process, by thread id.
std::map<int, Task> tasks(pid_t pid) {
    std::map<int, Task> out;
    const long tick = ::sysconf(_SC_CLK_TCK);
    const std::string root = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        Task task;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        task.name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 3; i < 14; ++i) rest >> field;
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        task.tickS = (utime + stime) / static_cast<double>(tick);
        std::ifstream schedstat(entry.path() / "schedstat");
        double ns = 0;
        schedstat >> ns;
        task.cpuS = ns / 1e9;
        std::ifstream status(entry.path() / "status");
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                task.switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        out[std::stoi(entry.path().filename().string())] = task;
    }
    return out;
}

struct Use {
    double cpuS = 0, tickS = 0;
    std::map<std::string, std::pair<double, double>> byName; // name -> (wake-ups, cpu s), summed over its threads
};

// Threads that share a name (those never named carry the program's) are
// listed one by one, with their thread id.
Use used(const std::map<int, Task>& before, const std::map<int, Task>& after) {
    Use use;
    std::map<std::string, int> named;
    for (const auto& [tid, task] : after) ++named[task.name];
    for (const auto& [tid, task] : after) {
        const auto was = before.find(tid);
        const double cpu = task.cpuS - (was == before.end() ? 0 : was->second.cpuS);
        const double switches = static_cast<double>(task.switches - (was == before.end() ? 0 : was->second.switches));
        use.cpuS += cpu;
        use.tickS += task.tickS - (was == before.end() ? 0 : was->second.tickS);
        const bool main = tid == after.begin()->first;
        auto& row = use.byName[task.name + (main ? " (main)" : named[task.name] > 1 ? " #" + std::to_string(tid) : "")];
        row.first += switches;
        row.second += cpu;
    }
    return use;
}

pid_t sleeper() {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const timespec wait{0, 2'000'000};
    for (;;) ::nanosleep(&wait, nullptr);
}

pid_t engineProgram(const std::string& program, const TempFolder& folder, uint16_t port) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    const std::string data = folder / "engine", pipe = folder / "engine.sock", portText = std::to_string(port);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execl(program.c_str(), "orvane-engine", "--data", data.c_str(), "--pipe", pipe.c_str(), "--port",
            portText.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// 16 Orvanes in a process of their own, each connected to the engine at
// `port`; writes one byte to `ready` once every one of them is connected.
pid_t keptAlivePeers(uint16_t port, int ready) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::unique_ptr<Engine>> peers;
    std::vector<int> ids;
    for (int i = 0; i < 16; ++i) {
        peers.push_back(std::make_unique<Engine>(quietConfig("Peer " + std::to_string(i))));
        std::string error;
        ids.push_back(peers.back()->start(error) ? peers.back()->connect("127.0.0.1", port, "Idle", true, nullptr) : 0);
    }
    const bool up = waitFor(
        [&] {
            for (const auto& peer : peers) {
                const auto rows = peer->peers();
                if (rows.empty() || !rows.front().orvane) return false;
            }
            return true;
        },
        std::chrono::seconds(20));
    const char byte = up ? 1 : 0;
    (void)!::write(ready, &byte, 1);
    for (;;) ::pause();
}

// One Orvane at `port` in a process of its own, for the engine to call.
// Orders come through `orders`: 'z' it says it goes to sleep and sleeps,
// 'w' it wakes up.
pid_t partner(uint16_t port, int orders) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Engine engine(quietConfig("Partner", port));
    std::string error;
    if (!engine.start(error)) ::_exit(1);
    for (char order = 0; ::read(orders, &order, 1) == 1;) {
        if (order == 'z') engine.suspend(true);
        if (order == 'w') engine.resume();
    }
    for (;;) ::pause();
}

void report(benchmark::State& state, const std::string& label, const std::string& who, const Use& engine,
            const Use& bare, double wall) {
    const double ratio = bare.cpuS > 0 ? engine.cpuS / bare.cpuS : 0;
    state.counters["ratio_" + who + label] = ratio;
    state.counters["pct_" + who + label] = engine.cpuS / wall * 100;
    std::printf("\n%s%s: %.2f %% of a core, the sleeper %.2f %%, ratio %.2f (from stat's ticks: %.2f)\n", who.c_str(),
                label.c_str(), engine.cpuS / wall * 100, bare.cpuS / wall * 100, ratio,
                bare.tickS > 0 ? engine.tickS / bare.tickS : 0.0);
    std::vector<std::pair<std::string, std::pair<double, double>>> rows(engine.byName.begin(), engine.byName.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    double all = 0;
    for (const auto& [name, row] : rows) {
        std::printf("  %-24s %8.1f wake-ups/s %6.2f %% cpu\n", name.c_str(), row.first / wall, row.second / wall * 100);
        all += row.first;
    }
    std::printf("  in all: %.1f wake-ups/s over %zu threads\n", all / wall, rows.size());
    const auto network = engine.byName.find("orvane-network");
    const double networkWakeups = network == engine.byName.end() ? 0 : network->second.first / wall;
    std::printf("  the network thread: %.1f wake-ups/s\n", networkWakeups);
    std::fflush(stdout);
    state.counters["wakeups_" + who + label] = all / wall;
    state.counters["network_wakeups_" + who + label] = networkWakeups;
}

struct Program {
    std::string who; // "" for this build's engine, "base_" for the one to compare with
    std::string path;
    TempFolder folder;
    uint16_t port = 0;
    pid_t pid = -1;
    pid_t peers = -1;
    pid_t partner = -1;
    int orders = -1;   // to the partner
    int partnerId = 0; // its peer id in the engine

    // The result of one request to the engine; void when it failed.
    juce::var ask(const std::string& request) const {
        std::string reply, error;
        if (!api::call(folder / "engine.sock", request, reply, 5000, error)) return {};
        const juce::var parsed = juce::JSON::parse(juce::String::fromUTF8(reply.c_str()));
        return parsed["ok"] ? parsed["result"] : juce::var();
    }
    // Waits up to `seconds` for the partner's row in the state to show `holds`.
    bool partnerShows(const std::function<bool(const juce::var&)>& holds, int seconds) const {
        for (const auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
            const juce::var state = ask(R"({"cmd":"state"})");
            if (const auto* peers = state["peers"].getArray())
                for (const auto& row : *peers)
                    if (static_cast<int>(row["id"]) == partnerId && holds(row)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void order(char what) const { (void)!::write(orders, &what, 1); }
};

// Every peer the engine knows is forgotten.
void forgetPeers(const Program& p) {
    const juce::var state = p.ask(R"({"cmd":"state"})");
    if (const auto* peers = state["peers"].getArray())
        for (const auto& row : *peers)
            p.ask(R"({"cmd":"disconnect","forget":true,"id":)" + row["id"].toString().toStdString() + "}");
}

// The engine calls a partner of its own and keeps it; false when it never
// came up as an Orvane.
bool callPartner(Program& p) {
    int orders[2];
    if (::pipe(orders) != 0) return false;
    const uint16_t port = freePair();
    p.partner = partner(port, orders[0]);
    ::close(orders[0]);
    p.orders = orders[1];
    p.partnerId = static_cast<int>(
        p.ask(R"({"cmd":"connect","host":"127.0.0.1","name":"Partner","port":)" + std::to_string(port) + "}")["id"]);
    return p.partnerId != 0 &&
           p.partnerShows([](const juce::var& row) { return static_cast<bool>(row["orvane"]); }, 20);
}

void measure(benchmark::State& state, const std::string& label, std::vector<std::unique_ptr<Program>>& programs,
             pid_t bare, int seconds) {
    std::vector<std::map<int, Task>> before;
    for (const auto& p : programs) before.push_back(tasks(p->pid));
    const auto bareBefore = tasks(bare);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto bareAfter = tasks(bare);
    std::vector<std::map<int, Task>> after;
    for (const auto& p : programs) after.push_back(tasks(p->pid));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const Use floor = used(bareBefore, bareAfter);
    std::printf("\nthe sleeper: %.2f %% of a core, %.1f wake-ups/s\n", floor.cpuS / wall * 100,
                floor.byName.empty() ? 0.0 : floor.byName.begin()->second.first / wall);
    for (size_t i = 0; i < programs.size(); ++i)
        report(state, label, programs[i]->who, used(before[i], after[i]), floor, wall);
}

// The engine of this build; with ORVANE_BENCH_BASE_ENGINE set to another
// engine program, that one too, side by side in the same run.
void IdleEngine(benchmark::State& state) {
    std::vector<std::unique_ptr<Program>> programs;
    programs.push_back(std::make_unique<Program>());
    programs.back()->path = ORVANE_ENGINE_PROGRAM;
    if (const char* base = std::getenv("ORVANE_BENCH_BASE_ENGINE"); base != nullptr && *base != 0) {
        programs.push_back(std::make_unique<Program>());
        programs.back()->who = "base_";
        programs.back()->path = base;
    }
    const pid_t bare = sleeper();
    for (auto& p : programs) {
        p->port = freePair();
        p->pid = engineProgram(p->path, p->folder, p->port);
    }
    int ready[2];
    if (::pipe(ready) != 0) return;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(5)); // past the start-up
        measure(state, "no_peer", programs, bare, 10);
        bool up = true;
        for (auto& p : programs) {
            p->peers = keptAlivePeers(p->port, ready[1]);
            char byte = 0;
            up = up && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        }
        if (!up) {
            state.SkipWithError("the 16 peers did not connect");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3)); // past the fast clock syncs
        measure(state, "16_peers", programs, bare, 10);

        // The 16 go, and are forgotten so that they weigh on nothing after.
        for (auto& p : programs) {
            ::kill(p->peers, SIGKILL);
            ::waitpid(p->peers, nullptr, 0);
            p->peers = -1;
            forgetPeers(*p);
        }
        // A partner the engine called closes its lid: it is held for hours.
        for (auto& p : programs) up = up && callPartner(*p);
        for (auto& p : programs) p->order('z');
        for (auto& p : programs)
            up = up && p->partnerShows([](const juce::var& row) { return static_cast<bool>(row["asleep"]); }, 10);
        if (!up) {
            state.SkipWithError("the partner did not connect, or was not seen asleep");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3)); // past the fast clock syncs
        measure(state, "asleep_peer", programs, bare, 10);

        // It wakes and is gone for good: the engine calls it again and again,
        // and a reliable message waits for it.
        for (auto& p : programs) p->order('w');
        for (auto& p : programs) {
            up = up && p->partnerShows([](const juce::var& row) { return !static_cast<bool>(row["asleep"]); }, 10);
            ::kill(p->partner, SIGKILL);
            ::waitpid(p->partner, nullptr, 0);
            p->partner = -1;
        }
        for (auto& p : programs) {
            up = up && p->partnerShows([](const juce::var& row) { return row["state"].toString() != "connected"; }, 20);
            const std::string id = std::to_string(p->partnerId);
            up = up && p->ask(R"({"cmd":"send","lane":"reliable","bytes":[192,5],"id":)" + id + "}")["lane"] ==
                           juce::var("reliable");
        }
        if (!up) {
            state.SkipWithError("the partner was not seen gone, or the reliable message was refused");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        measure(state, "reliable_for_down_peer", programs, bare, 10);
    }
    for (auto& p : programs) {
        for (pid_t child : {p->peers, p->partner, p->pid}) {
            if (child <= 0) continue;
            ::kill(child, child == p->pid ? SIGTERM : SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (p->orders >= 0) ::close(p->orders);
    }
    ::kill(bare, SIGKILL);
    ::waitpid(bare, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}
BENCHMARK(IdleEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
