// The sound engine's costs: each device callback per stereo 240-frame block
// (tone, meters, monitor ring) with the allocations it makes, rate
// conversion per block, the audio thread's share of a core with the test
// devices, and, on a private JACK server, the time from a change of output
// device to its first block played.
//
// The JACK figure needs the private server of BenchJack.h.
#include "sound/Audio.h"
#include "bench/BenchJack.h"
#include "bench/BenchSupport.h"
#include "platform/audio/FakeAudio.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace orvane;
using audiosys::FakeAudio;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "orvane-bench";

FakeAudio::FakeDevice device(const std::string& uid, int inputs, int outputs, double rate = 48000) {
    FakeAudio::FakeDevice d;
    d.device.uid = d.device.name = uid;
    d.device.inputs = inputs;
    d.device.outputs = outputs;
    d.device.rate = rate;
    d.period = static_cast<unsigned>(rate / 200); // 5 ms
    return d;
}

bool waitRunning(Audio& audio) {
    for (int i = 0; i < 500 && !audio.status().running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return audio.status().running;
}

// The periods of the in-process system with these devices chosen, timed one
// by one, inputs or outputs or both; allocations counted.
struct Blocks {
    std::vector<FakeAudio::FakeDevice> devices;
    std::string input;
    std::string output;
    bool tone = false;
    bool monitor = false;
};

void blocks(benchmark::State& state, const Blocks& setup, bool inputs, bool outputs) {
    FakeAudio fake;
    for (const auto& d : setup.devices) fake.add(d);
    Audio audio(fake, Audio::monotonicClock());
    audio.setTone(setup.tone, 1000, -18, 3);
    audio.setMonitor(setup.monitor);
    audio.configure(setup.input, setup.output, true);
    if (!waitRunning(audio)) return state.SkipWithError("the devices did not open");
    for (int i = 0; i < 100; ++i) fake.cycle(0, inputs, outputs); // rings and buffers settle
    const uint64_t before = bench::allocations.load();
    for (auto _ : state) fake.cycle(0, inputs, outputs);
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_OutputBlockWithTone(benchmark::State& state) {
    blocks(state, {{device("out", 0, 2)}, "", "out", true, false}, false, true);
}
BENCHMARK(BM_OutputBlockWithTone);

void BM_InputBlock(benchmark::State& state) { blocks(state, {{device("in", 2, 0)}, "in", ""}, true, false); }
BENCHMARK(BM_InputBlock);

// Both callbacks of one period with the input monitored on the output.
void BM_InputAndOutputBlocksMonitored(benchmark::State& state) {
    blocks(state, {{device("in", 2, 0), device("out", 0, 2)}, "in", "out", false, true}, true, true);
}
BENCHMARK(BM_InputAndOutputBlocksMonitored);

// A 44.1 kHz device's 5 ms period, converted to and from 48 kHz.
void BM_ConvertedInputBlock(benchmark::State& state) {
    blocks(state, {{device("in", 2, 0, 44100)}, "in", ""}, true, false);
}
BENCHMARK(BM_ConvertedInputBlock);

void BM_ConvertedOutputBlock(benchmark::State& state) {
    blocks(state, {{device("out", 0, 2, 44100)}, "", "out", true, false}, false, true);
}
BENCHMARK(BM_ConvertedOutputBlock);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The process's share of one core over two seconds while this thread sleeps.
void coreShare(benchmark::State& state) {
    for (auto _ : state) {
        const double cpu = cpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["core_percent"] = 100.0 * (cpuSeconds() - cpu) / wall;
    }
}

// The audio thread alone with the tone input, the tone microphone and the
// silent output: its share of one core while this thread sleeps.
void BM_AudioThreadWithTestDevices(benchmark::State& state) {
    FakeAudio fake;
    Audio audio(fake, Audio::monotonicClock());
    audio.testMode = true;
    audio.setMonitor(true);
    audio.configureTalk("test:tone");
    audio.configure("test:tone:440", "test:null:50", true);
    if (!waitRunning(audio)) return state.SkipWithError("the test devices did not start");
    coreShare(state);
}
BENCHMARK(BM_AudioThreadWithTestDevices)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same measure of a thread that only sleeps 2 ms at a time: what the
// system itself charges for the audio thread's wake-ups.
void BM_ThreadThatOnlySleepsTwoMilliseconds(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::thread sleeper([&] {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    coreShare(state);
    stop = true;
    sleeper.join();
}
BENCHMARK(BM_ThreadThatOnlySleepsTwoMilliseconds)->Iterations(1)->Unit(benchmark::kMillisecond);

// A JACK client with two input ports that notes when sound first reaches them.
class Sink {
public:
    Sink() {
        jack_status_t status{};
        client_ = jack_client_open("sink", JackNoStartServer, &status);
        if (!client_) return;
        for (int i = 0; i < 2; ++i) {
            const std::string name = "in_" + std::to_string(i + 1);
            ports_[i] = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback(client_, &Sink::process, this);
        jack_activate(client_);
    }
    ~Sink() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && ports_[0] && ports_[1]; }
    void arm() { heard_ = 0; }
    // Monotonic nanoseconds of the period that first carried sound; 0 until then.
    int64_t heard() const { return heard_; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Sink*>(arg);
        if (self->heard_ != 0) return 0;
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[0], frames));
        for (jack_nframes_t f = 0; f < frames; ++f)
            if (in[f] > 0.01f || in[f] < -0.01f) {
                self->heard_ = Clock::now().time_since_epoch().count();
                break;
            }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {};
    std::atomic<int64_t> heard_{0};
};

// From the choice of another output device to its first period with sound.
void BM_DeviceChangeToFirstBlock(benchmark::State& state) {
    if (!bench::jackAnswers()) return state.SkipWithError("no private JACK server (run as root with jackd2)");
    Sink sink;
    if (!sink.ok()) return state.SkipWithError("the sink client did not start");
    Audio audio;
    audio.setTone(true, 1000, -6, 3);
    double worst = 0, total = 0;
    int changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        audio.configure("", "system", true);
        waitRunning(audio);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sink.arm();
        state.ResumeTiming();
        const int64_t start = Clock::now().time_since_epoch().count();
        audio.configure("", "sink", true);
        while (sink.heard() == 0 && Clock::now().time_since_epoch().count() - start < 2'000'000'000)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double ms = static_cast<double>(sink.heard() - start) * 1e-6;
        worst = std::max(worst, ms);
        total += ms;
        ++changes;
    }
    state.counters["mean_ms"] = total / changes;
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_DeviceChangeToFirstBlock)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    bench::restartPrivately(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t server = bench::startJackServer(kServer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::stopJackServer(server);
    return 0;
}
