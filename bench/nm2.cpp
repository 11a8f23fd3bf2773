// A Network MIDI 2.0 session on its hot paths: reading a datagram of one note
// with two copies, sending one note from the queue to the socket callback,
// and receiving a datagram through to the MIDI callback.
#include "transports/Nm2Session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace nm2 = orvane::nm2;

namespace {

constexpr uint32_t kNote = 0x20903C64;

// "MIDI", copies of seq - 2 and seq - 1, then seq; each one note.
std::vector<uint8_t> noteWithCopies(uint16_t seq) {
    std::vector<uint8_t> d;
    nm2::begin(d);
    for (int k = 2; k >= 0; --k) nm2::append(d, nm2::makeUmp(static_cast<uint16_t>(seq - k), &kNote, 1));
    return d;
}

void setSeq(std::vector<uint8_t>& d, uint16_t seq) {
    for (int k = 0; k < 3; ++k) {
        const auto s = static_cast<uint16_t>(seq - 2 + k);
        d[4 + 8 * k + 2] = static_cast<uint8_t>(s >> 8);
        d[4 + 8 * k + 3] = static_cast<uint8_t>(s);
    }
}

std::unique_ptr<nm2::Session> established(nm2::Session::SendPacket send, nm2::Session::MidiOut out) {
    nm2::Session::Config config;
    config.name = "Bench";
    auto s = std::make_unique<nm2::Session>(false, config, std::move(send), std::move(out));
    std::vector<uint8_t> d;
    nm2::begin(d);
    nm2::append(d, nm2::makeInvitation("Device", "", 0));
    s->receivePacket(d.data(), d.size(), 1000);
    return s;
}

void ParseNoteWithTwoCopies(benchmark::State& state) {
    const auto d = noteWithCopies(10);
    std::vector<nm2::Command> commands;
    for (auto _ : state) {
        commands.clear();
        benchmark::DoNotOptimize(nm2::parse(d.data(), d.size(), commands));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseNoteWithTwoCopies);

// Each note timed alone, so the median can be told.
void SendOneNote(benchmark::State& state) {
    size_t sent = 0;
    auto s = established([&](const std::vector<uint8_t>& d) { sent += d.size(); }, nullptr);
    const uint8_t note[3] = {0x90, 0x3C, 0x64};
    std::vector<double> times;
    times.reserve(1 << 20);
    uint64_t now = 2000;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s->sendMidi(note, 3);
        s->flush(++now);
        const auto t1 = std::chrono::steady_clock::now();
        if (times.size() < times.capacity()) times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(sent);
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    state.counters["median_ns"] = times.empty() ? 0 : times[times.size() / 2];
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendOneNote);

void ReceiveNoteDatagram(benchmark::State& state) {
    size_t received = 0;
    auto s = established([](const std::vector<uint8_t>&) {}, [&](const uint8_t*, size_t n) { received += n; });
    auto d = noteWithCopies(0);
    uint16_t seq = 0;
    for (auto _ : state) {
        setSeq(d, seq++);
        s->receivePacket(d.data(), d.size(), 2000);
    }
    if (received != 3 * static_cast<size_t>(state.iterations())) state.SkipWithError("notes went missing");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReceiveNoteDatagram);

} // namespace
