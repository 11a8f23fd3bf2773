// RTP-MIDI on the hot path: reading a one-note packet, writing a command
// section, and joining a large SysEx back from its segments.
#include "midi/Rtp.h"

#include <benchmark/benchmark.h>

namespace rtp = orvane::rtp;

namespace {

void ParseOneNotePacket(benchmark::State& state) {
    std::vector<uint8_t> datagram;
    orvane::RtpHeader h;
    h.seq = 1;
    h.timestamp = 100;
    h.ssrc = 0x11223344;
    rtp::writeHeader(h, datagram);
    rtp::writeCommandSection({{0, {0x90, 0x3C, 0x64}}}, datagram, false, false, false, true);
    rtp::Packet packet; // reused, as a receiver does
    for (auto _ : state) {
        bool ok = rtp::parsePacket(datagram.data(), datagram.size(), packet);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(packet.commands.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseOneNotePacket);

void WriteCommandSectionOfTenMessages(benchmark::State& state) {
    std::vector<orvane::MidiCommand> commands;
    for (int i = 0; i < 10; ++i)
        commands.push_back({static_cast<uint32_t>(i * 40), {static_cast<uint8_t>(0x90 | (i % 3)), 0x3C, 0x64}});
    std::vector<uint8_t> out;
    out.reserve(256);
    for (auto _ : state) {
        out.clear();
        rtp::writeCommandSection(commands, out, true, false, false, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(WriteCommandSectionOfTenMessages);

// A SysEx of range(0) bytes cut into 1,000-byte segments and joined again.
void ReassembleSysex(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> sysex(size, 0x55);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const auto segments = rtp::segmentSysex(sysex, 1000);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        rtp::SysexAssembler assembler; // each peer's limit of 65,536 bytes
        int result = 0;
        for (const auto& s : segments) result = assembler.feed(s, out);
        if (result != 1 || out.size() != size) state.SkipWithError("the SysEx did not come back whole");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(ReassembleSysex)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

} // namespace
