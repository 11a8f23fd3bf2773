// Network sound in real time: the loopback tool (tools/orvane-sound-loop)
// carries 60 s of a stereo stream over UDP on 127.0.0.1 with the receiver
// pulled every 5 ms, and its summary becomes the figures: underruns, the
// buffer once settled, how well the output matches the input, and how late
// the two audio threads woke at worst on this machine.
#include "midi/JsonReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace jr = orvane::jr;

std::string tool() {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "tools" / "orvane-sound-loop").string();
}

void SoundLoopRealTime(benchmark::State& state, const std::string& options) {
    jr::V summary;
    for (auto _ : state) {
        std::string out;
        if (FILE* p = ::popen((tool() + " " + options).c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            ::pclose(p);
        }
        const size_t last = out.rfind("{\"summary\"");
        if (last == std::string::npos) {
            state.SkipWithError("the loopback tool printed no summary");
            return;
        }
        summary = jr::parse(out.substr(last))["summary"];
    }
    auto figure = [&](const char* name, const jr::V& v) { state.counters[name] = v.number; };
    figure("underruns", summary["underruns"]);
    figure("stalls", summary["stalls"]);
    figure("unrecovered", summary["unrecovered"]);
    figure("packets", summary["packets"]);
    figure("bufferMsMean", summary["settledBufferMs"]["mean"]);
    figure("bufferMsMin", summary["settledBufferMs"]["min"]);
    figure("bufferMsMax", summary["settledBufferMs"]["max"]);
    figure("correlationMin", summary["correlation"]["min"]);
    figure("correlationMean", summary["correlation"]["mean"]);
    figure("inputLateMaxUs", summary["inputLateMaxUs"]);
    figure("outputLateMaxUs", summary["outputLateMaxUs"]);
}

BENCHMARK_CAPTURE(SoundLoopRealTime, pcm_5ms, std::string("--seconds 60 --target-ms 5"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(SoundLoopRealTime, pcm_20ms, std::string("--seconds 60 --target-ms 20"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(SoundLoopRealTime, pcm_20ms_loss5, std::string("--seconds 60 --loss 0.05 --copies 1 --stride 2"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(SoundLoopRealTime, pcm_20ms_pause100, std::string("--seconds 60 --pause 100@20"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(SoundLoopRealTime, opus_20ms, std::string("--seconds 60 --codec opus --target-ms 20"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
