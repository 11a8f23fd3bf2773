// OSC codec and address matching speed.
#include "midi/Osc.h"
#include "engine/OscMap.h"

#include <benchmark/benchmark.h>

namespace {

using orvane::osc::Arg;

// By OSC's four-byte padding the wire is 24 bytes: 16 for the 15-character address and its null, 4
// for the type tags and 4 for the integer.
std::vector<uint8_t> typical() {
    Arg a;
    a.type = 'i';
    a.i = 64;
    return orvane::osc::encode("/midi/note/1/60", {a});
}

// One argument of each common kind. The address fills 16 characters, so its null pushes it to 20
// bytes; the string's 9 characters and null take 12, and the whole message is 48 bytes.
std::vector<uint8_t> mixed() {
    Arg f, s, i;
    f.type = 'f';
    f.f = 0.75f;
    s.type = 's';
    s.s = "scene two";
    i.type = 'i';
    i.i = 12;
    return orvane::osc::encode("/ch/01/mix/fader", {f, s, i});
}

void decodeLoop(benchmark::State& state, const std::vector<uint8_t>& wire) {
    std::vector<orvane::osc::Message> out;
    out.reserve(4);
    for (auto _ : state) {
        // clear() destroys the last pass's messages but keeps the vector's capacity, so the
        // vector's own storage is not allocated again in the timed loop.
        out.clear();
        benchmark::DoNotOptimize(orvane::osc::decode(wire.data(), wire.size(), out, 0));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeNoteMessage(benchmark::State& state) { decodeLoop(state, typical()); }
BENCHMARK(BM_DecodeNoteMessage);

void BM_DecodeFaderMessageThreeArgs(benchmark::State& state) { decodeLoop(state, mixed()); }
BENCHMARK(BM_DecodeFaderMessageThreeArgs);

void BM_DecodeBundleOfEight(benchmark::State& state) {
    // A bundle opens with "#bundle" and its null, then an 8-byte time tag. The tag here is 1,
    // which OSC defines as "immediately".
    std::vector<uint8_t> wire = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const auto m = typical();
    for (int k = 0; k < 8; ++k) {
        // Each element follows its own size, 24 here, so eight of them after the 16-byte head make
        // 240 bytes.
        orvane::put32(wire, static_cast<uint32_t>(m.size()));
        wire.insert(wire.end(), m.begin(), m.end());
    }
    std::vector<orvane::osc::Message> out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(orvane::osc::decode(wire.data(), wire.size(), out, 0));
    }
    state.SetItemsProcessed(state.iterations() * 8); // messages
}
BENCHMARK(BM_DecodeBundleOfEight);

void BM_EncodeNoteMessage(benchmark::State& state) {
    Arg a;
    a.type = 'i';
    a.i = 64;
    // Arguments and address are built before the loop, so a pass times only the encoding and the
    // buffer it returns.
    const std::vector<Arg> args{a};
    const std::string address = "/midi/note/1/60";
    for (auto _ : state) benchmark::DoNotOptimize(orvane::osc::encode(address, args));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeNoteMessage);

// A 200-character address in one part, and a pattern of several stars that
// keeps almost matching: the worst case of naive back-tracking.
void BM_GlobManyStars(benchmark::State& state) {
    const auto length = static_cast<size_t>(state.range(0));
    // The slash and the "c" account for the 2 taken off, so the text is exactly length characters.
    // It ends in "c" while the pattern ends in "b", so a match can only fail at the end.
    const std::string text = "/" + std::string(length - 2, 'a') + "c";
    const std::string pattern = "/*a*a*a*a*a*b";
    for (auto _ : state) benchmark::DoNotOptimize(orvane::glob(pattern.c_str(), text.c_str()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GlobManyStars)->RangeMultiplier(2)->Range(25, 200)->Arg(200)->Complexity();

// The same across parts: "/*/*/..." against a 200-character address of ten parts.
void BM_GlobStarPerPart(benchmark::State& state) {
    std::string text, pattern;
    for (int k = 0; k < 10; ++k) {
        text += "/" + std::string(19, 'x');
        // Every part holds an "x" for its pattern to find, so here the whole address can match.
        pattern += "/*x*";
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvane::glob(pattern.c_str(), text.c_str()));
}
BENCHMARK(BM_GlobStarPerPart);

} // namespace
