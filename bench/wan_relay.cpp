// The internet links' side of the relay, against the relay stand-in of the
// tests on loopback. Targets: a sign-in under 50 ms; handling a registration
// acknowledgement or a link offer under 5 us each; a relay that holds a web
// request for 12 s never holds up the internet thread (no stall, about 200
// passes a second) and the caller has its answer or error within 13 s.
#include "engine/Stall.h"
#include "midi/Bytes.h"
#include "midi/TextWidth.h"
#include "service/Program.h"
#include "support/RelayStandIn.h"
#include "wan/LinkKeys.h"
#include "wan/RelayDatagram.h"
#include "wan/Wan.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace orvane;

// The tests' relay stand-in, with a folder for "wan.json".
struct StandIn : test::RelayStandIn {
    StandIn() : test::RelayStandIn(args()) {
        char pattern[] = "/tmp/wan-relay-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) folder = pattern;
    }
    ~StandIn() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static std::vector<std::string> args() {
        keepMemoryMapped(); // as the engine program does
        // The final 0 keeps a value already in the environment; the compiled-in path is only the
        // default.
        setenv("ORVANE_SOURCE_DIR", ORVANE_SOURCE_DIR, 0);
        return {};
    }
    WanConfig config() const {
        WanConfig c;
        c.relay = url();
        c.bind = "127.0.0.1";
        c.seal = false;
        c.stateFile = widen(folder + "/wan.json");
        return c;
    }
    std::string folder;
};

void RelaySignIn(benchmark::State& state) {
    StandIn standIn;
    if (!standIn.ready()) {
        state.SkipWithError("the relay stand-in did not start");
        return;
    }
    Wan wan(nullptr, standIn.config());
    std::string error;
    if (!wan.start(error)) state.SkipWithError(error.c_str());
    for (auto _ : state)
        if (!wan.signIn("alice", error)) state.SkipWithError(error.c_str());
    wan.stop();
}
BENCHMARK(RelaySignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

// A service that is not started, signed in with a fixed ticket key.
struct Signed {
    // Writes the signed-in state straight into the fields, with no relay involved. The key is
    // declared before wan and has its value by the time this body copies it.
    Signed() : wan(nullptr, WanConfig{}) {
        wan.deviceId = "t111111111111111111111111";
        wan.ticket = "tk-bench";
        wan.ticketKey = key;
    }
    // Frames with the same 32 bytes that wan.ticketKey holds. If the two differed, the datagram
    // would not pass as one from the relay.
    std::vector<uint8_t> datagram(uint8_t type, const std::vector<uint8_t>& payload) const {
        std::vector<uint8_t> out;
        relay::frame(out, key.data(), type, payload.data(), payload.size());
        return out;
    }
    std::vector<uint8_t> key = std::vector<uint8_t>(32, 0x21);
    Wan wan;
};

void RelayAcknowledgement(benchmark::State& state) {
    Signed s;
    // The payload comes to 20 bytes: 8 zeros, 4 single bytes, then numbers of 16, 32 and 16 bits
    // (8 + 4 + 2 + 4 + 2). The order is the wire format and must match what onRelay reads.
    std::vector<uint8_t> payload(8, 0);
    payload.insert(payload.end(), {127, 0, 0, 2});
    put16(payload, 40000);
    put32(payload, 7);
    put16(payload, 15);
    const std::vector<uint8_t> ack = s.datagram(relay::kAck, payload);
    std::lock_guard hold(s.wan.mutex);
    uint64_t now = 1000000;
    // The same acknowledgement is handled over and over while the time moves on by 1 a pass. The
    // lock is taken once outside the loop, so it adds nothing to the figure. The check of relayUp
    // below keeps a rejected datagram from passing as a fast one.
    for (auto _ : state) s.wan.onRelay(ack.data(), ack.size(), ++now);
    if (!s.wan.relayUp) state.SkipWithError("not acknowledged");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(RelayAcknowledgement);

void RelayOffer(benchmark::State& state) {
    Signed s;
    std::vector<uint8_t> payload = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71, 0x00};
    relay::putStr8(payload, "t0a0a0a0a0a0a0a0a0a0a0a0a");
    relay::putStr8(payload, "Front of house");
    relay::putAddress(payload, {0x0900007F, 5000});
    // The number of addresses that follow. These two and the one before the count make the three
    // candidates that the check after the loop expects.
    payload.push_back(2);
    relay::putAddress(payload, {0x0A00007F, 5001});
    relay::putAddress(payload, {0x0B00007F, 5002});
    payload.insert(payload.end(), 32, 0x42);
    const std::vector<uint8_t> offer = s.datagram(relay::kOffer, payload);
    std::lock_guard hold(s.wan.mutex);
    // Only the first pass can add the link; later ones handle an offer for a link that exists, and
    // that is what the average shows. The check for one link also proves that repeats add no
    // second one.
    for (auto _ : state) s.wan.onRelay(offer.data(), offer.size(), 1000000);
    if (s.wan.links.size() != 1 || s.wan.links.begin()->second->cands.size() != 3) state.SkipWithError("no link");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(RelayOffer);

// Linux lists one numbered entry per thread in this folder; the test for a dot skips "." and "..".
// If the folder can't be opened the set is empty.
std::set<int> threadIds() {
    std::set<int> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
        closedir(tasks);
    }
    return ids;
}

// Each pass of the internet thread waits once: its voluntary switches count its passes.
uint64_t passes(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    // rfind with position 0 matches only at the start of the line, so
    // "nonvoluntary_ctxt_switches:" is passed over. The name with its colon is 24 characters long,
    // and strtoull skips the blank after it. A thread that is gone gives 0.
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::strtoull(line.c_str() + 24, nullptr, 10);
    return 0;
}

void RelayHeldRequest(benchmark::State& state) {
    StandIn standIn;
    if (!standIn.ready()) {
        state.SkipWithError("the relay stand-in did not start");
        return;
    }
    stall::start({}, 1000); // the engine program's threshold
    Wan wan(nullptr, standIn.config());
    std::string error;
    // Taken after stall::start and before wan.start, so a thread that the stall watch may own is
    // not mistaken for the internet thread.
    const std::set<int> before = threadIds();
    if (!wan.start(error) || !wan.signIn("alice", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int internet = 0;
    // Keeps the last id that was not there before. The set is sorted, so with several new threads
    // the highest would win. The poller must start only after this, or it would be a candidate
    // too.
    for (const int id : threadIds())
        if (before.count(id) == 0) internet = id;
    // Set after the sign-in, so only the device list asked for below is held, for 12 s.
    standIn.answer("GET", "/v1/devices", 200, R"({"ok":true})", 12);

    double callerSeconds = 0, passesPerSecond = 0, longestLockMs = 0, longestGapMs = 0;
    uint64_t stalls = 0;
    for (auto _ : state) {
        // Atomic because this thread clears it while the poller reads it. The two maxima are plain
        // doubles: the poller alone writes them, and they are read only after join().
        std::atomic<bool> asking{true};
        // Every millisecond: how long the lock waits, and how long since the thread's last pass.
        std::thread poller([&] {
            uint64_t seen = passes(internet);
            auto lastPass = std::chrono::steady_clock::now();
            while (asking) {
                const auto began = std::chrono::steady_clock::now();
                // Called for its wait on the service's mutex; the result is dropped. Were the lock
                // held during the web request, this one call would take up to 12 s.
                wan.status();
                const auto now = std::chrono::steady_clock::now();
                longestLockMs = std::max(longestLockMs, std::chrono::duration<double, std::milli>(now - began).count());
                // A changed count means at least one pass since the last look, and the gap starts
                // again from zero. With passes 5 ms apart and looks 1 ms apart, the gap grows to
                // about 4 ms, so the longest one reads up to one look short.
                if (const uint64_t count = passes(internet); count != seen) {
                    seen = count;
                    lastPass = now;
                }
                longestGapMs =
                    std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - lastPass).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Both counts run on from earlier work, so they are read just before the call and
        // subtracted after it.
        const uint64_t stallsBefore = stall::stalls();
        const uint64_t passesBefore = passes(internet);
        const auto began = std::chrono::steady_clock::now();
        std::vector<WanDevice> mine, shared;
        // The return value is left alone because an error is as good an outcome as an answer here:
        // what counts is how long the caller waits. The error text ends up as the label.
        wan.devices(mine, shared, error);
        callerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // 2,400 passes during a call of 12 s give 200 a second.
        passesPerSecond = static_cast<double>(passes(internet) - passesBefore) / callerSeconds;
        stalls = stall::stalls() - stallsBefore;
        // The poller uses locals of this pass by reference, so it has to be told to end and joined
        // before they go. Destroying a thread that is still joinable would end the program.
        asking = false;
        poller.join();
    }
    wan.stop();
    stall::stop();
    state.counters["callerSeconds"] = callerSeconds;
    state.counters["passesPerSecond"] = passesPerSecond;
    state.counters["stalls"] = static_cast<double>(stalls);
    state.counters["longestStatusMs"] = longestLockMs;
    state.counters["longestPassGapMs"] = longestGapMs;
    state.SetLabel(error);
}
BENCHMARK(RelayHeldRequest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
