// The internet links' costs. Targets: sealing and opening a 1,402-byte datagram
// at least 1,000,000 a second each on one core, a 6-byte one 1,500,000;
// X25519 at least 25,000 a second; a whole XX handshake (both sides) at most
// 400 us of CPU; "wan.json" with 256 links saved and loaded in at most 5 ms
// each; an idle service under 0.5 % of a core.
#include "wan/Wan.h"
#include "midi/TextWidth.h"
#include "service/Program.h"
#include "wan/NoiseXX.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace orvane;
using namespace orvane::wancrypto;

// Byte i holds i * 7 cut to eight bits, so key[3] is 21. The lambda lets a computed table be
// const; it runs before main, and both GCM benchmarks use the same key.
const Key kKey = [] {
    Key key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7);
    return key;
}();
const std::vector<uint8_t> kHeader(24, 0x51);

// The datagram size comes from the Arg values through state.range(0), so one body serves both
// sizes. The plaintext is built before the loop and stays out of the time.
void GcmSeal(benchmark::State& state) {
    const std::vector<uint8_t> plain(static_cast<size_t>(state.range(0)), 0x90);
    std::vector<uint8_t> out;
    uint64_t counter = 0;
    for (auto _ : state) {
        // The counter goes up by one a pass, starting at 0, so no two seals within a run share a
        // key and counter. GCM must not meet the same pair twice with different data.
        if (!gcmSeal(kKey.data(), counter++, kHeader.data(), kHeader.size(), plain.data(), plain.size(), out))
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(GcmSeal)->Arg(1402)->Arg(6);

void GcmOpen(benchmark::State& state) {
    const std::vector<uint8_t> plain(static_cast<size_t>(state.range(0)), 0x90);
    std::vector<uint8_t> sealed, out;
    // Sealed once, outside the timed loop. Opening has to give the same key, counter 42 and header
    // bytes, since GCM's tag covers the header as well as the text; a change to one of them here
    // must be made in the loop too.
    gcmSeal(kKey.data(), 42, kHeader.data(), kHeader.size(), plain.data(), plain.size(), sealed);
    for (auto _ : state) {
        if (!gcmOpen(kKey.data(), 42, kHeader.data(), kHeader.size(), sealed.data(), sealed.size(), out))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(GcmOpen)->Arg(1402)->Arg(6);

// Both key pairs are made before the loop, so only the agreement is timed. This overload gets just
// the private half, unlike the one in SharedSecretOfPair.
void SharedSecret(benchmark::State& state) {
    KeyPair a, b;
    x25519Generate(a);
    x25519Generate(b);
    uint8_t out[32];
    for (auto _ : state) {
        if (!x25519(a.privateKey.data(), b.publicKey.data(), out)) state.SkipWithError("x25519 failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(SharedSecret);

// As the handshake agrees: with the own public half at hand.
void SharedSecretOfPair(benchmark::State& state) {
    KeyPair a, b;
    x25519Generate(a);
    x25519Generate(b);
    uint8_t out[32];
    for (auto _ : state) {
        if (!x25519(a, b.publicKey.data(), out)) state.SkipWithError("x25519 failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(SharedSecretOfPair);

void WholeHandshake(benchmark::State& state) {
    KeyPair a, b;
    x25519Generate(a);
    x25519Generate(b);
    // Both sides get the same prologue. Noise mixes it into the handshake hash, so a single
    // differing byte would make the reading of an encrypted message fail.
    std::vector<uint8_t> prologue(kPrologueLabel.size() + 8, 3); // the label and a link id
    std::copy(kPrologueLabel.begin(), kPrologueLabel.end(), prologue.begin());
    // 25 bytes, a 't' and 24 hex digits, the same length as the ids that fill() makes. It travels
    // as the payload of the second and third messages; the first carries none.
    const std::vector<uint8_t> device{'t', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                      'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5', '6', '7'};
    std::vector<uint8_t> message, payload;
    Key send, receive;
    for (auto _ : state) {
        // A handshake state serves one run, so both are made anew inside the loop and their
        // construction counts in the time. The static pairs a and b are reused, so making those
        // does not.
        NoiseXX initiator(true, a, prologue), responder(false, b, prologue);
        // The three messages of XX in their fixed order: initiator, responder, initiator. One
        // buffer is enough because a message is read before the next is written, and && stops the
        // chain at the first step that fails.
        const bool done =
            initiator.writeMessage({}, message) && responder.readMessage(message.data(), message.size(), payload) &&
            responder.writeMessage(device, message) && initiator.readMessage(message.data(), message.size(), payload) &&
            initiator.writeMessage(device, message) && responder.readMessage(message.data(), message.size(), payload);
        if (!done) state.SkipWithError("handshake failed");
        // Both sides split so that the cost of both is counted. The second call overwrites the
        // keys of the first, which nothing here needs.
        initiator.split(send, receive);
        responder.split(send, receive);
        benchmark::DoNotOptimize(send.data());
    }
}
BENCHMARK(WholeHandshake)->Unit(benchmark::kMicrosecond);

// A throw-away folder for the state file and the sealed store's key.
struct Folder {
    Folder() {
        keepMemoryMapped(); // as the engine program does
        char pattern[] = "/tmp/wan-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
        // Replaces a value the user may have set, so the store's key lands in this folder. It has
        // to happen before a Wan loads or saves, which is why the benchmarks declare their Folder
        // first.
        setenv("XDG_DATA_HOME", (path + "/share").c_str(), 1);
    }
    // With an error_code remove_all reports failure without throwing, as a destructor needs. A Wan
    // declared after the Folder is destroyed before it, so the files outlive their user.
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Configs from one Folder name the same state file; StateLoad256Links relies on this to load
    // with one Wan what another saved.
    WanConfig config() const {
        WanConfig c;
        c.stateFile = widen(path + "/wan.json");
        c.bind = "127.0.0.1";
        return c;
    }
    std::string path;
};

// Takes the mutex itself, so a caller must not hold it yet; the benchmarks lock only after this
// returns.
void fill(Wan& wan, int count) {
    std::lock_guard hold(wan.mutex);
    wan.deviceId = "t0123456789abcdef01234567";
    x25519Generate(wan.keys);
    for (int i = 0; i < count; ++i) {
        char id[32];
        // Zero padding gives distinct ids of equal length: 7 becomes 't', 23 zeros and a 7. That
        // is 25 characters and the closing null, which fit the 32 bytes.
        std::snprintf(id, sizeof id, "t%024d", i);
        Wan::Link& link = wan.getLink(id);
        link.name = "Front of house " + std::to_string(i);
        link.wanted = true;
        link.pinned = true;
        link.pin.fill(static_cast<uint8_t>(i));
        link.check = "2SXF";
    }
}

void StateSave256Links(benchmark::State& state) {
    Folder folder;
    Wan wan(nullptr, folder.config());
    fill(wan, 256);
    for (auto _ : state) {
        // saveStateLocked expects the mutex to be held. Real time is reported because waiting for
        // the disk would not show as CPU time.
        std::lock_guard hold(wan.mutex);
        wan.saveStateLocked();
    }
}
BENCHMARK(StateSave256Links)->Unit(benchmark::kMillisecond)->UseRealTime();

void StateLoad256Links(benchmark::State& state) {
    Folder folder;
    {
        // The inner scope ends this Wan before the timed loads begin. The lock is declared last
        // and so is released before the mutex is destroyed.
        Wan wan(nullptr, folder.config());
        fill(wan, 256);
        std::lock_guard hold(wan.mutex);
        wan.saveStateLocked();
    }
    std::string reason;
    for (auto _ : state) {
        // A new Wan a pass, so the load starts without links and the count of 256 proves that the
        // file held them all. Construction and destruction are part of the time.
        Wan wan(nullptr, folder.config());
        if (!wan.loadState(reason) || wan.links.size() != 256) state.SkipWithError("load failed");
    }
}
BENCHMARK(StateLoad256Links)->Unit(benchmark::kMillisecond)->UseRealTime();

// User and system time of the whole process, all threads together: 1 s 250,000 us of user and
// 500,000 us of system time give 1.75.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of one core an idle started service takes (its network thread
// waking every 5 ms), over 3 s.
void IdleService(benchmark::State& state) {
    Folder folder;
    Wan wan(nullptr, folder.config());
    std::string reason;
    if (!wan.start(reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    double share = 0;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        const auto began = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // The wall time is measured because sleep_for may sleep longer than asked. 0.009 s of CPU
        // over 3 s is a share of 0.003, shown as 0.3 percent.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        share = (processCpuSeconds() - cpu) / wall;
    }
    wan.stop();
    state.counters["corePercent"] = share * 100;
}
BENCHMARK(IdleService)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
