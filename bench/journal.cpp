// Recovery journal costs on the send path: recording every sent message, and
// building and writing the journal of every packet for a busy sender.
#include "midi/Journal.h"
#include "midi/JournalSender.h"
#include "midi/MidiState.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using orvane::Journal;
using orvane::JournalSender;

// A stage mix: notes, controller moves, pitch bend and aftertouch over 16 channels.
std::vector<std::vector<uint8_t>> playedMessages() {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < 4096; ++i) {
        const uint8_t ch = static_cast<uint8_t>(i % 16), v = static_cast<uint8_t>(i * 7 % 128);
        switch (i % 8) {
        case 0:
        case 1:
            out.push_back(
                {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(v | 1)});
            break;
        case 2:
            out.push_back({static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(36 + (i + 5) % 48), 64});
            break;
        case 3:
        case 4:
        case 5:
            out.push_back({static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(1 + i % 20), v});
            break;
        case 6:
            out.push_back({static_cast<uint8_t>(0xE0 | ch), v, static_cast<uint8_t>(64 + i % 8)});
            break;
        default:
            out.push_back({static_cast<uint8_t>(0xD0 | ch), v});
            break;
        }
    }
    return out;
}

void record(benchmark::State& state) {
    const auto messages = playedMessages();
    const auto sender = std::make_unique<JournalSender>();
    sender->reset(1);
    uint32_t seq = 1;
    size_t i = 0;
    for (auto _ : state) {
        const auto& m = messages[i];
        sender->record(m.data(), m.size(), seq, seq);
        if (++i == messages.size()) {
            i = 0;
            ++seq;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(record);

// 16 channels with 20 controllers each, 10 held notes and 2 parameters with
// data in flight per channel, none of it acknowledged yet.
void fillBusy(JournalSender& s, uint32_t seq) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        const uint8_t cc = 0xB0 | ch;
        for (uint8_t k = 0; k < 20; ++k) {
            const uint8_t m[3] = {cc, static_cast<uint8_t>(10 + k), static_cast<uint8_t>(k * 5)};
            s.record(m, 3, seq, 0);
        }
        for (uint8_t n = 0; n < 10; ++n) {
            const uint8_t m[3] = {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(60 + n), 100};
            s.record(m, 3, seq, 0);
        }
        for (uint8_t p = 0; p < 2; ++p) {
            const uint8_t select[2][3] = {{cc, 101, 0}, {cc, 100, p}};
            const uint8_t data[3] = {cc, 6, static_cast<uint8_t>(2 + p)};
            s.record(select[0], 3, seq, 0);
            s.record(select[1], 3, seq, 0);
            s.record(data, 3, seq, 0);
        }
    }
}

void buildAndWrite(benchmark::State& state) {
    const auto sender = std::make_unique<JournalSender>();
    sender->reset(1);
    fillBusy(*sender, 1);
    Journal journal;
    std::vector<uint8_t> packet;
    packet.reserve(8192);
    uint64_t now = 50;
    for (auto _ : state) {
        packet.resize(13); // header and an empty command section
        sender->build(2, now, journal);
        orvane::writeJournal(journal, packet);
        benchmark::DoNotOptimize(packet.data());
    }
    state.counters["journal_bytes"] = static_cast<double>(packet.size() - 13);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(buildAndWrite);

// The same journal as packets get it: written straight from the history.
void writeDirect(benchmark::State& state) {
    const auto sender = std::make_unique<JournalSender>();
    sender->reset(1);
    fillBusy(*sender, 1);
    std::vector<uint8_t> packet;
    packet.reserve(8192);
    for (auto _ : state) {
        packet.resize(13); // header and an empty command section
        sender->write(2, 50, packet);
        benchmark::DoNotOptimize(packet.data());
    }
    state.counters["journal_bytes"] = static_cast<double>(packet.size() - 13);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(writeDirect);

// The receiving side of the same journal, after a loss, against a fresh state.
void readAndRecover(benchmark::State& state) {
    const auto sender = std::make_unique<JournalSender>();
    sender->reset(1);
    fillBusy(*sender, 1);
    Journal journal;
    sender->build(2, 50, journal);
    std::vector<uint8_t> bytes;
    orvane::writeJournal(journal, bytes);
    Journal read;
    size_t repairs = 0;
    for (auto _ : state) {
        orvane::MidiState midi;
        orvane::readJournal(bytes.data(), bytes.size(), read);
        repairs = static_cast<size_t>(
            midi.recover(read, [](const std::vector<uint8_t>& m) { benchmark::DoNotOptimize(m.data()); }));
    }
    state.counters["repairs"] = static_cast<double>(repairs);
}
BENCHMARK(readAndRecover);

// The largest channel journal the sender can cause: every controller, note,
// poly entry and many parameters with buttons on one channel.
void worstCaseChannel(benchmark::State& state) {
    const auto sender = std::make_unique<JournalSender>();
    sender->reset(1);
    for (int k = 0; k < 128; ++k) {
        if (k >= 98 && k <= 101) continue;
        const uint8_t cc[3] = {0xB0, static_cast<uint8_t>(k), 1};
        if (k != 120 && k < 123) sender->record(cc, 3, 1, 0);
    }
    for (int n = 0; n < 128; ++n) {
        const uint8_t on[3] = {0x90, static_cast<uint8_t>(n), 100}, poly[3] = {0xA0, static_cast<uint8_t>(n), 5};
        sender->record(on, 3, 1, 0);
        sender->record(poly, 3, 1, 0);
    }
    for (int p = 0; p < 60; ++p) {
        const uint8_t msg[][3] = {
            {0xB0, 99, static_cast<uint8_t>(p)}, {0xB0, 98, 1}, {0xB0, 6, 1}, {0xB0, 38, 1}, {0xB0, 96, 0}};
        for (const auto& m : msg) sender->record(m, 3, 1, 0);
    }
    Journal journal;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        sender->build(2, 0, journal);
        orvane::writeJournal(journal, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["channel_bytes"] = static_cast<double>(bytes.size() - 3);
}
BENCHMARK(worstCaseChannel);

} // namespace
