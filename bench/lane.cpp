// The reliable lane: what a push costs while the state file's writer is busy
// rewriting and fsyncing, and the per-datagram work of both sides.
#include "midi/LaneDatagram.h"
#include "midi/LaneReceiver.h"
#include "midi/LaneSender.h"
#include "midi/LaneStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Pushes under a steady load: each push is followed by the acknowledgement of
// the oldest message, and the store holds `held` messages of `size` bytes, so
// every compaction rewrites and fsyncs that much on the writer thread. The
// compaction threshold decides how often that happens.
void pushWhileWriterBusy(benchmark::State& state) {
    const size_t held = static_cast<size_t>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    const uint64_t threshold = static_cast<uint64_t>(state.range(2));
    fs::path dir = fs::temp_directory_path() / ("orvane_bench_lane_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    orvane::LaneStore store;
    std::string error;
    if (!store.open((dir / "lane.state").string(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    store.compactionThreshold = threshold;
    orvane::LaneSender tx;
    tx.lane = 42;
    tx.attach(&store, "stage", 0, 1700000000000);
    std::vector<uint8_t> message(size, 0x10);
    message[0] = 0xF0;
    message.back() = 0xF7;
    for (size_t i = 0; i < held; ++i) tx.push(message, 0, 0);

    std::vector<double> us; // every push but those that queued a rewrite
    us.reserve(static_cast<size_t>(state.max_iterations));
    std::vector<double> compacting; // the pushes that serialized the state for a rewrite
    uint64_t rewrites = 0, last = store.bytesSinceCompaction;
    orvane::lane::Ack ack;
    ack.lane = 42;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        tx.push(message, 0, 0);
        auto t1 = std::chrono::steady_clock::now();
        double took = std::chrono::duration<double, std::micro>(t1 - t0).count();
        if (store.bytesSinceCompaction < last) {
            ++rewrites;
            compacting.push_back(took);
        } else {
            us.push_back(took);
        }
        last = store.bytesSinceCompaction;
        ack.next = tx.items.front().seq + 1;
        tx.onAck(ack, 0);
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
    state.counters["max_us"] = us.back();
    state.counters["rewrites"] = static_cast<double>(rewrites);
    std::sort(compacting.begin(), compacting.end());
    if (!compacting.empty()) {
        state.counters["rewrite_push_p50_us"] = compacting[compacting.size() / 2];
        state.counters["rewrite_push_max_us"] = compacting.back();
    }
    store.close();
    fs::remove_all(dir);
}
// held messages, bytes each, compaction threshold
BENCHMARK(pushWhileWriterBusy)
    ->Args({2000, 200, 1048576})   // the engine's threshold
    ->Args({8000, 500, 262144})    // a 4 MB state rewritten and fsynced every 256 KiB
    ->Args({20000, 1000, 1048576}) // a 20 MB state: the writer is never idle
    ->Iterations(200000)
    ->Unit(benchmark::kMicrosecond);

void parseData(benchmark::State& state) {
    orvane::lane::Data data;
    data.lane = 7;
    data.seq = 100;
    data.base = 90;
    data.payload = {0xC0, 0x05};
    auto wire = orvane::lane::buildData(data);
    orvane::lane::Data out;
    for (auto _ : state) benchmark::DoNotOptimize(orvane::lane::parseData(wire.data(), wire.size(), out));
}
BENCHMARK(parseData);

// One full window due at once: 256 datagrams built.
void dueFullWindow(benchmark::State& state) {
    orvane::LaneSender tx;
    for (int i = 0; i < 256; ++i) tx.push({0xC0, 5}, 0, 0);
    std::vector<std::vector<uint8_t>> out;
    for (auto _ : state) {
        out.clear();
        tx.relink();
        tx.due(1000, true, 1, out, false, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(dueFullWindow)->Unit(benchmark::kMicrosecond);

// Receiving in order: hold, release and acknowledge one message.
void receiveInOrder(benchmark::State& state) {
    orvane::LaneReceiver rx;
    orvane::lane::Data data;
    data.lane = 7;
    data.payload = {0xC0, 0x05};
    std::vector<orvane::LaneReceiver::Out> outs;
    orvane::lane::Ack ack;
    for (auto _ : state) {
        outs.clear();
        rx.onData(data, outs, ack, 1, 0, 0);
        ++data.seq;
    }
}
BENCHMARK(receiveInOrder);

} // namespace

namespace {
// Serializing a state of `held` messages of `size` bytes: what the push that
// queues a rewrite pays.
void serializeState(benchmark::State& state) {
    const size_t held = static_cast<size_t>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    fs::path dir = fs::temp_directory_path() / ("orvane_bench_lane_s" + std::to_string(::getpid()));
    fs::create_directories(dir);
    orvane::LaneStore store;
    std::string error;
    store.open((dir / "lane.state").string(), error);
    store.compactionThreshold = UINT64_MAX;
    store.bindSender("stage", 1, 0);
    std::vector<uint8_t> message(size, 0x10);
    message[0] = 0xF0;
    for (size_t i = 0; i < held; ++i) store.pushed(1, static_cast<uint32_t>(i), 0, message);
    for (auto _ : state) benchmark::DoNotOptimize(store.serialize().data());
    store.close();
    fs::remove_all(dir);
}
BENCHMARK(serializeState)->Args({2000, 200})->Args({20000, 1000})->Unit(benchmark::kMillisecond);
} // namespace
