// The engine running by itself: MIDI from one engine's routed output to
// another engine's test tap on 127.0.0.1 (latency, and 20,000 messages a
// second with nothing lost), the cost of an idle engine with 16 connected
// peers, one tick with 64 peers, and the tick's period under a flood of
// garbage datagrams.
#include "tests/engine/engine_support.h"

#include "engine/Extension.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Returns null when the engine cannot start, with the error text dropped, so callers must test the
// pointer before using it.
std::unique_ptr<Engine> started(const std::string& name) {
    auto engine = std::make_unique<Engine>(quietConfig(name));
    std::string error;
    if (!engine->start(error)) return nullptr;
    return engine;
}

// Engine A connected to engine B, with a route on A from a hosted device to
// B; B's routes hand what arrives from A to A's app-facing port, where the
// tap sees it.
struct Pair {
    // Leaves `ok` false when an engine did not start, the two did not recognise each other in
    // time, or the route was refused. Either engine pointer may then be null, so the benchmarks
    // check `ok` before they send.
    Pair() {
        a = started("A");
        b = started("B");
        if (!a || !b) return;
        idOfB = a->connect("127.0.0.1", b->controlPort(), "B", true, nullptr);
        // Each engine learns about the other separately, so both sides are waited for, up to five
        // seconds each. Traffic sent before both agree could be missed and counted as loss.
        ok = waitFor([&] { return peerInfo(*a, idOfB).orvane; }, std::chrono::milliseconds(5000)) &&
             waitFor([&] { return !b->peers().empty() && b->peers()[0].orvane; }, std::chrono::milliseconds(5000));
        Route route;
        route.from = "dev:bench";
        route.to = peerEp(idOfB);
        route.lane = "realtime";
        std::string error;
        // The route names B by the id that connect returned, and the short circuit adds it only
        // once the connection stands.
        ok = ok && a->addRoute(route, error);
        // The tap rebuilds the index that send split over the two data bytes: 300 travels as 2 and
        // 44, and 2 * 128 + 44 is 300 again. Messages of another length are ignored. The time is
        // taken under the lock, so the list's order and its times agree.
        b->setTap([this](int, const uint8_t* bytes, size_t length, uint64_t) {
            if (length != 3) return;
            std::lock_guard<std::mutex> hold(lock);
            arrivals.push_back({(bytes[1] << 7) | bytes[2], Clock::now()});
            arrived.notify_all();
        });
    }
    // The tap's lambda holds `this` and uses the lock, the condition and the list, which are
    // destroyed before the engines. It is taken off here, while they still exist. B is null if it
    // never started.
    ~Pair() {
        if (b) b->setTap({});
    }
    // A MIDI data byte carries seven bits, so two of them hold indexes 0 to 16383. Higher bits are
    // cut off: 16384 would arrive as 0, which is why callers wrap their counters first.
    void send(int i) {
        const uint8_t message[3] = {0xB0, static_cast<uint8_t>((i >> 7) & 0x7F), static_cast<uint8_t>(i & 0x7F)};
        a->fromVirtualDevice("dev:bench", message, sizeof message);
    }

    struct Arrival {
        int index;
        Clock::time_point at;
    };
    // Declared ahead of the lock, the condition and the list, so the engines outlive them during
    // destruction; the destructor's clearing of the tap depends on knowing this.
    std::unique_ptr<Engine> a, b;
    int idOfB = 0;
    bool ok = false;
    // Guards `arrivals`, which the tap fills while the benchmark's own thread reads or clears it.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Arrival> arrivals;
};

// One controller message at a time from A's route to B's tap, 10,000 times.
void BM_endToEndLatency(benchmark::State& state) {
    Pair pair;
    if (!pair.ok) {
        state.SkipWithError("the engines did not connect");
        return;
    }
    std::vector<double> us;
    int lost = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            const int index = i % 16384;
            std::unique_lock<std::mutex> hold(pair.lock);
            // Emptied before each send, so that front() below is the first arrival since this
            // message went out. The lock is let go again before sending, or the tap would have to
            // wait for it and the wait would count as latency.
            pair.arrivals.clear();
            hold.unlock();
            const auto t0 = Clock::now();
            pair.send(index);
            hold.lock();
            // The predicate also covers a message that arrived before this wait began, when its
            // notification would have gone unheard. After 100 ms without an arrival the message
            // counts as lost and gives no sample.
            if (!pair.arrived.wait_for(hold, std::chrono::milliseconds(100), [&] { return !pair.arrivals.empty(); })) {
                ++lost;
                continue;
            }
            // Uses the time noted in the tap, not the time this thread woke up, so the wake-up is
            // not part of the figure.
            us.push_back(std::chrono::duration<double, std::micro>(pair.arrivals.front().at - t0).count());
            hold.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a musician's pace, not a flood
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["samples"] = static_cast<double>(us.size());
    state.counters["lost"] = lost;
    // Picks by position in the sorted list: with 10,000 samples the median is entry 5000 and the
    // 99th percentile entry 9900. The empty test keeps a run that lost everything from reading
    // past the end.
    state.counters["p50_us"] = us.empty() ? 0 : us[us.size() / 2];
    state.counters["p99_us"] = us.empty() ? 0 : us[us.size() * 99 / 100];
    state.counters["max_us"] = us.empty() ? 0 : us.back();
}
BENCHMARK(BM_endToEndLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// 20,000 messages a second for 10 s from A's route: every one reaches B's tap
// in order.
void BM_twentyThousandASecond(benchmark::State& state) {
    Pair pair;
    if (!pair.ok) {
        state.SkipWithError("the engines did not connect");
        return;
    }
    constexpr int kMessages = 200000;
    size_t received = 0, outOfOrder = 0;
    for (auto _ : state) {
        auto due = Clock::now();
        for (int i = 0; i < kMessages; ++i) {
            // Twenty messages go out per millisecond, so 200,000 take 10,000 steps, or 10 s. The
            // deadline advances from the previous deadline and not from the current time, so a
            // late wake-up is caught up instead of slowing the whole run.
            if (i % 20 == 0) {
                due += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(due);
            }
            pair.send(i % 16384);
        }
        // Gives the last messages up to 3 s to arrive. The result is not needed, since the count
        // below tells whether they did. The predicate releases the lock on every poll, so the tap
        // can go on adding.
        waitFor(
            [&] {
                std::lock_guard<std::mutex> hold(pair.lock);
                return pair.arrivals.size() >= kMessages;
            },
            std::chrono::milliseconds(3000));
        std::lock_guard<std::mutex> hold(pair.lock);
        received = pair.arrivals.size();
        // Compares each position with the index expected there, so a single loss shifts everything
        // behind it: if only message 5 went missing, the 199,994 arrivals from position 5 on would
        // all count. Read this counter together with `received`.
        for (size_t i = 0; i < received; ++i)
            if (pair.arrivals[i].index != static_cast<int>(i % 16384)) ++outOfOrder;
    }
    state.counters["sent"] = kMessages;
    state.counters["received"] = static_cast<double>(received);
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
    state.counters["lost_in_b"] = static_cast<double>(pair.b->peers()[0].lost);
}
BENCHMARK(BM_twentyThousandASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU seconds of this process's threads by name, from /proc.
std::map<std::string, double> threadSeconds() {
    std::map<std::string, double> out;
    // The kernel gives thread times in clock ticks; this is how many make a second.
    const long tick = ::sysconf(_SC_CLK_TCK);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The thread name stands in parentheses and may itself contain spaces or a closing
        // parenthesis, so the last one in the line ends it. A thread that ended after the listing
        // leaves an empty line, which is skipped.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        // The text now starts at field 3, the state. Reading fields 3 to 13 away leaves user time
        // (14) and system time (15) as the next two.
        for (int i = 3; i < 14; ++i) rest >> field;
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        // Added, not assigned, because threads may share a name: two with 150 and 50 ticks at 100
        // ticks a second give 2 s together.
        out[line.substr(open + 1, close - open - 1)] += (utime + stime) / static_cast<double>(tick);
    }
    return out;
}

// User and system time of the whole process, including threads that have already ended. The forked
// child with the peers is not part of it.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An engine with 16 connected Orvanes (in a child process, so that only this
// engine's work counts), idle: keepalives, clock syncs and ticks only.
void BM_idleWithSixteenPeers(benchmark::State& state) {
    // Chosen before the fork, so that the child knows which port to connect to and the parent
    // which one to open.
    const uint16_t port = freePair();
    // The fork comes before this process starts its engine, because a fork carries over only the
    // calling thread; the child starts its own engines afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<std::unique_ptr<Engine>> peers;
        for (int i = 0; i < 16; ++i) {
            peers.push_back(started("Peer " + std::to_string(i)));
            if (peers.back()) peers.back()->connect("127.0.0.1", port, "Idle", true, nullptr);
        }
        // The child must not return into the benchmark code. It sleeps here, keeping its engines
        // alive, until the parent kills it.
        for (;;) ::pause();
    }
    auto config = quietConfig("Idle", port);
    // The peers connect to exactly this port, so moving to another one would leave them with
    // nobody to reach.
    config.tryMorePorts = false;
    Engine idle(config);
    std::string error;
    const bool ok = idle.start(error) &&
                    waitFor(
                        [&] {
                            auto rows = idle.peers();
                            return rows.size() == 16 &&
                                   std::all_of(rows.begin(), rows.end(), [](const PeerInfo& r) { return r.orvane; });
                        },
                        std::chrono::milliseconds(10000));
    double share = 0;
    for (auto _ : state) {
        if (!ok) break;
        std::this_thread::sleep_for(std::chrono::seconds(2)); // past the fast clock syncs
        // Beside the engine, a thread that does nothing but wake every 2 ms
        // (the network thread's longest wait): what the machine charges for
        // the wake-ups alone, so the engine's own work can be told apart.
        std::atomic<bool> done{false};
        // Its queue watches nothing, so every wait runs out its 2 ms, about 500 wake-ups a second.
        // The thread's name is the key by which its time is found again below.
        std::thread bare([&] {
            ::pthread_setname_np(::pthread_self(), "bare-2ms-wait");
            const int queue = ::epoll_create1(0);
            epoll_event events[16];
            const timespec wait{0, 2'000'000};
            while (!done) ::epoll_pwait2(queue, events, 16, &wait, nullptr);
            ::close(queue);
        });
        const double before = cpuSeconds();
        const auto threadsBefore = threadSeconds();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double after = cpuSeconds();
        double bareUsed = 0;
        for (const auto& [name, seconds] : threadSeconds()) {
            const auto was = threadsBefore.find(name);
            // A thread missing from the first reading started since then, so all its time counts.
            const double used = seconds - (was == threadsBefore.end() ? 0 : was->second);
            if (name == "bare-2ms-wait") bareUsed = used;
            if (used > 0) state.counters["pct_" + name] = used / wall * 100;
        }
        // Stopped only after the second reading, since a thread that has ended no longer has an
        // entry under /proc. It must be joined before `done`, which it uses by reference, goes out
        // of scope.
        done = true;
        bare.join();
        // For example, 0.30 s used by the process with 0.10 s of it by the bare thread, over 10 s,
        // gives 0.02, reported as 2 percent of a core.
        share = (after - before - bareUsed) / wall;
    }
    state.counters["connected"] = static_cast<double>(idle.peers().size());
    state.counters["cpu_pct_of_one_core"] = share * 100;
    idle.stop();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!ok) state.SkipWithError("the peers did not connect");
}
BENCHMARK(BM_idleWithSixteenPeers)->Iterations(1)->Unit(benchmark::kMillisecond);

// One tick over 64 connected Orvanes, in steps of 2 ms of engine time (every
// 500th tick sends every peer's keepalive). The engine is started and then
// suspended, so the sends are real and only this loop ticks.
void BM_tickWithSixtyFourPeers(benchmark::State& state) {
    Engine engine(quietConfig("Busy"));
    std::string error;
    if (!engine.start(error)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    engine.suspend(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Socket sink;
    uint64_t t = engine.nowUs();
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        // All 64 peers share the address of one socket, which receives whatever is sent to them;
        // only their ids, names and SSRCs (0x1000 to 0x103F) differ.
        for (int i = 0; i < 64; ++i) {
            auto p = internals(engine).newPeer(false);
            p->name = "Peer " + std::to_string(i);
            p->ip = kLocal;
            p->port = sink.port;
            p->dataPort = sink.port;
            p->session = std::make_unique<Session>(engine.token(), "Busy", false, 1);
            p->session->state = Session::connected;
            p->session->peerSsrc = 0x1000u + static_cast<uint32_t>(i);
            p->session->lastHeard = t;
        }
        internals(engine).tickLocked(t);
        // Looks the peers up by ids 1 to 64, which relies on a fresh engine numbering them from 1.
        for (int i = 1; i <= 64; ++i) {
            auto p = internals(engine).byId(i);
            p->isOrvane = p->laneOn = true;
        }
    }
    std::vector<double> us;
    for (auto _ : state) {
        // Engine time moves only by this step, so 20,000 iterations cover 40 s and hold 40
        // keepalive rounds. That is 0.2 percent of the ticks, too few to set the 99th percentile;
        // look for their cost in the maximum.
        t += 2000;
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        for (int i = 1; i <= 64; ++i) internals(engine).byId(i)->heardAt = t; // as if their keepalives came
        // Timed by hand, because the benchmark's own time also includes refreshing the peers above
        // and emptying the socket below.
        const auto t0 = Clock::now();
        internals(engine).tickLocked(t);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        // Takes out everything the tick sent, so that the socket's buffer does not fill up over
        // the run.
        while (!sink.receive(0).empty()) {
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["mean_us"] = [&] {
        double sum = 0;
        for (double u : us) sum += u;
        return us.empty() ? 0 : sum / static_cast<double>(us.size());
    }();
    state.counters["p99_us"] = us.empty() ? 0 : us[us.size() * 99 / 100];
    state.counters["max_us"] = us.empty() ? 0 : us.back();
}
BENCHMARK(BM_tickWithSixtyFourPeers)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// A connected Orvane (played by plain sockets) beside a flood of garbage on
// both session ports for 10 s: its keepalives must keep their one-second
// period.
void BM_keepalivesUnderAFlood(benchmark::State& state) {
    auto engine = started("Flooded");
    FakePeer fake(freePair());
    if (!engine) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const uint16_t port = engine->controlPort();
    fake.control.sendTo(port, applePacket(apple::Cmd::IN, 5, fake.ssrc, "Fake"));
    // The session takes two invitations with the same token and SSRC, the first to the control
    // port and this one to the data port, one number higher.
    fake.data.sendTo(port + 1, applePacket(apple::Cmd::IN, 5, fake.ssrc, "Fake"));
    const bool ok = waitFor([&] {
        auto rows = engine->peers();
        return !rows.empty() && rows[0].state == "connected";
    });
    fake.control.sendTo(port, orvanePacket('H', fake.ssrc, 0));

    std::atomic<bool> done{false};
    std::atomic<uint64_t> flooded{0};
    std::vector<std::thread> flooders;
    for (int side = 0; side < 2; ++side) {
        flooders.emplace_back([&, side] {
            Socket from;
            // Fixed seeds, one for each flooder, give the same sequence of junk in every run.
            std::mt19937 random(static_cast<uint32_t>(side + 1));
            Bytes junk(200);
            while (!done) {
                const size_t length = random() % junk.size();
                for (size_t i = 0; i < length; ++i) junk[i] = static_cast<uint8_t>(random());
                // Needs more than two bytes so that the marker lies inside the datagram. About
                // half of the longer ones get it and so reach further into the parsing than plain
                // noise would.
                if (length > 2 && random() % 2) junk[0] = junk[1] = 0xFF; // looks like a session packet
                from.sendTo(static_cast<uint16_t>(port + side), Bytes(junk.begin(), junk.begin() + length));
                ++flooded;
            }
        });
    }
    std::vector<double> gaps;
    for (auto _ : state) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        // The zero time means that no keepalive has been heard yet. The first one only sets the
        // starting point, so ten keepalives give nine gaps.
        auto lastKeepalive = Clock::time_point{};
        auto lastOurs = Clock::now();
        while (Clock::now() < end) {
            // The fake peer has to keep its own side alive too. This is done in the receiving
            // loop, whose short waits let it come round often enough.
            if (Clock::now() - lastOurs > std::chrono::milliseconds(500)) {
                fake.control.sendTo(port, orvanePacket('K', fake.ssrc));
                lastOurs = Clock::now();
            }
            const auto b = fake.control.receive(20);
            // Counts only the engine's eight-byte keepalives; other packets arriving on this
            // socket are passed over.
            if (b.size() != 8 || b[2] != 'J' || b[3] != 'K') continue;
            const auto now = Clock::now();
            if (lastKeepalive != Clock::time_point{})
                gaps.push_back(std::chrono::duration<double, std::milli>(now - lastKeepalive).count());
            lastKeepalive = now;
        }
    }
    done = true;
    // The flooders use `done`, `flooded` and `port` by reference, so they must end before this
    // function does. Joining them also makes the count read below final.
    for (auto& f : flooders) f.join();
    std::sort(gaps.begin(), gaps.end());
    state.counters["flooded"] = static_cast<double>(flooded.load());
    state.counters["keepalives"] = static_cast<double>(gaps.size() + 1);
    state.counters["gap_min_ms"] = gaps.empty() ? 0 : gaps.front();
    state.counters["gap_max_ms"] = gaps.empty() ? 0 : gaps.back();
    state.counters["still_connected"] = ok && !engine->peers().empty() && engine->peers()[0].state == "connected";
}
BENCHMARK(BM_keepalivesUnderAFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
