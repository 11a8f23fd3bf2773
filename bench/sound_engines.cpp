// Sound between two engine programs on one private JACK server (dummy
// backend, 240-frame periods): a JACK client of ours is engine A's input
// device and engine B's output device, sends a short burst into A every
// half second and times its arrival from B, for 60 s at a playout target of
// 5 ms and of 20 ms. The figures: the latency from our output port to our
// input port, the part of it added beyond one period at each end, and B's
// underruns.
#include "bench/BenchJack.h"
#include "service/api/ApiSocket.h"
#include "tests/engine/engine_support.h"
#include "tests/service/api_support.h"
#include "tests/service/engine_process.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "orvane-sound-bench";
constexpr int kRate = 48000;
constexpr int kPeriod = 240;
// 2 × 240 × 1000 / 48000 = 10 ms, which is subtracted from the measured latencies to give the
// added part.
constexpr double kFloorMs = 2.0 * kPeriod * 1000 / kRate; // one period at each end
// 24000 frames, half a second. It is both the spacing of the bursts and the time after which an
// unanswered burst counts as missed.
constexpr jack_nframes_t kEvery = kRate / 2;
// 1 ms at 48 kHz, shorter than a period, so a whole burst fits in the buffer of the cycle that
// emits it.
constexpr jack_nframes_t kBurst = 48;
// Half the burst's level of 0.5, so a burst that comes back somewhat quieter is still found.
constexpr float kThreshold = 0.25f;

// The client "probe": two output ports (an input device for engine A) and
// two input ports (an output device for engine B).
class Probe {
public:
    Probe() {
        jack_status_t status{};
        // With JackNoStartServer the open fails when no server runs, instead of launching one.
        // client_ then stays null and ok() reports it.
        client_ = jack_client_open("probe", JackNoStartServer, &status);
        if (!client_) return;
        for (int i = 0; i < 2; ++i) {
            const std::string n = std::to_string(i + 1);
            out_[i] = jack_port_register(client_, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            in_[i] = jack_port_register(client_, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        // The ports exist and the callback is set before activation, because JACK may call
        // process() from its own thread as soon as the client is active. It keeps this pointer, so
        // a Probe must stay at its address.
        jack_set_process_callback(client_, &Probe::process, this);
        jack_activate(client_);
    }
    ~Probe() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && out_[0] && out_[1] && in_[0] && in_[1]; }

    // Starts a new series of measurements.
    void restart() {
        running_ = false;
        count_ = 0;
        missed_ = 0;
        running_ = true;
    }
    void stop() { running_ = false; }
    // count_ goes on rising past the 1024 slots of frames_, so the smaller of the two bounds the
    // read. Frames become milliseconds here: 720 frames are 15 ms.
    std::vector<double> latenciesMs() const {
        std::vector<double> ms;
        for (size_t i = 0; i < std::min<size_t>(count_, frames_.size()); ++i) ms.push_back(1000.0 * frames_[i] / kRate);
        return ms;
    }
    uint64_t missed() const { return missed_; }

private:
    static int process(jack_nframes_t frames, void* arg) { return static_cast<Probe*>(arg)->cycle(frames); }

    int cycle(jack_nframes_t frames) {
        // The frame time at which this cycle began, so base + f dates sample f however late the
        // callback itself woke.
        const jack_nframes_t base = jack_last_frame_time(client_);
        auto* out = static_cast<float*>(jack_port_get_buffer(out_[0], frames));
        auto* other = static_cast<float*>(jack_port_get_buffer(out_[1], frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(in_[0], frames));
        // JACK does not clear output buffers, so silence is written every cycle, also while
        // stopped; otherwise stale samples could be played.
        std::fill(out, out + frames, 0.0f);
        std::fill(other, other + frames, 0.0f);
        // Dropping the outstanding burst here keeps a later series from timing a burst of an
        // earlier one.
        if (!running_) {
            pending_ = false;
            return 0;
        }
        // The search runs before a new burst is written, and at most one burst is outstanding, so
        // a hit belongs to the last one sent. Sent at frame 48000 and found at f = 10 of the cycle
        // starting at 48720, it took 730 frames, about 15.2 ms.
        if (pending_) {
            for (jack_nframes_t f = 0; f < frames; ++f) {
                if (std::fabs(in[f]) > kThreshold) {
                    const size_t at = count_;
                    // The subtraction is unsigned, so it stays right when JACK's 32-bit frame
                    // counter wraps. The slot is filled before count_ rises, so a reader that sees
                    // the new count also finds the value.
                    if (at < frames_.size()) frames_[at] = static_cast<double>(base + f - emittedAt_);
                    count_ = at + 1;
                    pending_ = false;
                    break;
                }
            }
            // Giving up clears pending_, so the overdue next burst can go out in this same cycle.
            if (pending_ && base - emittedAt_ > kEvery) {
                ++missed_;
                pending_ = false;
            }
        }
        // The signed difference orders the two times across a wrap of the counter: base 10 against
        // nextAt_ 4294967290 gives 16, so the burst is due.
        if (!pending_ && static_cast<int32_t>(base - nextAt_) >= 0) {
            // Only the first output carries the burst, and only the first input is searched for
            // it.
            std::fill(out, out + std::min(frames, kBurst), 0.5f);
            emittedAt_ = base;
            nextAt_ = base + kEvery;
            pending_ = true;
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_[2] = {};
    jack_port_t* in_[2] = {};
    // Set by the benchmark's thread and read by JACK's. pending_, emittedAt_ and nextAt_ need no
    // atomics because only cycle() touches them.
    std::atomic<bool> running_{false};
    bool pending_ = false;
    jack_nframes_t emittedAt_ = 0;
    jack_nframes_t nextAt_ = 0;
    // A fixed array, so the real-time callback never allocates. A 60 s series at two bursts a
    // second needs about 120 slots.
    std::array<double, 1024> frames_{};
    std::atomic<size_t> count_{0};
    std::atomic<uint64_t> missed_{0};
};

// One engine program with its own socket, data folder and session port.
class EngineUnderTest {
public:
    EngineUnderTest(const test::TempFolder& home, const std::string& name)
        : home_(home), name_(name), socket_(home / (name + ".sock")), port_(test::freePair()) {}
    ~EngineUnderTest() {
        if (process_ && process_->started()) {
            ask(R"({"cmd":"quit"})");
            process_->waitExit(10000);
        }
    }
    bool start() {
        process_ = std::make_unique<test::EngineProcess>(
            std::vector<std::string>{"--pipe", socket_, "--data", home_ / (name_ + "-data"), "--port",
                                     std::to_string(port_), "--name", name_, "--no-ports", "--no-m2", "--no-ble"},
            home_.path());
        return process_->waitReady(socket_);
    }
    // Void stands for a failed call, a reply that is not ok and an ok reply without a result
    // alike. Indexing a void var gives void again, so callers can chain lookups without checking
    // each step.
    juce::var ask(const std::string& request) {
        std::string reply, error;
        if (!api::call(socket_, request, reply, 5000, error)) return {};
        const juce::var parsed = juce::JSON::parse(juce::String::fromUTF8(reply.c_str()));
        return parsed["ok"] ? parsed["result"] : juce::var();
    }
    // members is the inside of a JSON object without its braces; it follows a comma, so it must
    // not be empty.
    bool set(const std::string& members) { return !ask(R"({"cmd":"audio.set",)" + members + "}").isVoid(); }
    // The id of the peer of that name once it is connected; 0 after 10 s.
    int connected(const std::string& peer) {
        for (int i = 0; i < 200; ++i) {
            const juce::var state = ask(R"({"cmd":"state"})");
            if (const auto* peers = state["peers"].getArray())
                for (const auto& p : *peers)
                    if (p["name"].toString().toStdString() == peer && p["state"].toString() == "connected")
                        return static_cast<int>(p["id"]);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }
    // The program stream from `peer` in the "audio" record; void when none.
    juce::var stream(int peer, juce::var* record = nullptr) {
        // The record is handed over before the search, so the caller gets it even when no stream
        // matches.
        const juce::var audio = ask(R"({"cmd":"audio"})");
        if (record) *record = audio;
        if (const auto* streams = audio["sound"]["streams"].getArray())
            for (const auto& s : *streams)
                if (static_cast<int>(s["peer"]) == peer) return s;
        return {};
    }
    int port() const { return port_; }

private:
    // Held by reference, so the folder must outlive the engine.
    const test::TempFolder& home_;
    std::string name_, socket_;
    int port_;
    std::unique_ptr<test::EngineProcess> process_;
};

void EngineToEngine(benchmark::State& state) {
    const int targetMs = static_cast<int>(state.range(0));
    if (!bench::jackAnswers()) return state.SkipWithError("no private JACK server (run as root with jackd2)");
    Probe probe;
    if (!probe.ok()) return state.SkipWithError("the probe client did not start");
    test::TempFolder home;
    // Locals go in reverse order: both engines quit before their folder and the probe client
    // disappear.
    EngineUnderTest a(home, "Alpha"), b(home, "Bravo");
    if (!a.start() || !b.start()) return state.SkipWithError("the engine programs did not start");
    const std::string target = std::to_string(targetMs);
    a.set(R"("input":"probe","enabled":true)");
    b.set(R"("output":"probe","enabled":true,"targetMs":)" + target);
    a.ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(b.port()) + R"(,"name":"Bravo"})");
    // Each engine is asked separately, since each has its own id for the other. A's id for Bravo
    // addresses the send, B's id for Alpha finds the stream.
    const int bravo = a.connected("Bravo");
    const int alpha = b.connected("Alpha");
    if (bravo == 0 || alpha == 0) return state.SkipWithError("the engines did not connect");
    if (!a.set(R"("send":{"peer":)" + std::to_string(bravo) + R"(,"on":true})"))
        return state.SkipWithError("the send was refused");
    // The stream starts and its buffer settles before the clock runs.
    for (int i = 0; i < 100 && !static_cast<bool>(b.stream(alpha)["active"]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(3));

    juce::var record;
    const juce::var before = b.stream(alpha, &record);
    // Copied now because the second stream() call overwrites record. The differences leave out
    // underruns from the start-up phase.
    const double outputUnderrunsBefore = static_cast<double>(record["status"]["underruns"]);
    for (auto _ : state) {
        probe.restart();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        probe.stop();
    }
    const juce::var after = b.stream(alpha, &record);
    std::vector<double> ms = probe.latenciesMs();
    // Also keeps front(), back() and the mean from running on an empty list.
    if (ms.empty()) return state.SkipWithError("no burst came back");
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (const double v : ms) sum += v;
    state.counters["targetMs"] = targetMs;
    state.counters["latencyMsMin"] = ms.front();
    state.counters["latencyMsMean"] = sum / static_cast<double>(ms.size());
    state.counters["latencyMsMax"] = ms.back();
    state.counters["addedMsMean"] = sum / static_cast<double>(ms.size()) - kFloorMs;
    state.counters["addedMsMax"] = ms.back() - kFloorMs;
    state.counters["bursts"] = static_cast<double>(ms.size());
    state.counters["missed"] = static_cast<double>(probe.missed());
    state.counters["streamUnderruns"] =
        static_cast<double>(after["underruns"]) - static_cast<double>(before["underruns"]);
    state.counters["outputUnderruns"] = static_cast<double>(record["status"]["underruns"]) - outputUnderrunsBefore;
    state.counters["lost"] = static_cast<double>(after["lost"]) - static_cast<double>(before["lost"]);
    state.counters["stalls"] = static_cast<double>(after["stalls"]) - static_cast<double>(before["stalls"]);
    // Current values rather than running counts, so no earlier reading is subtracted.
    state.counters["streamTargetMs"] = static_cast<double>(after["targetMs"]);
    state.counters["bufferMs"] = static_cast<double>(after["bufferMs"]);
}
// One iteration already lasts 60 s, and restart() clears the figures, so further iterations would
// keep only the last series.
BENCHMARK(EngineToEngine)->Arg(5)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    bench::restartPrivately(argc, argv);
    // Writing to a socket whose other end has closed then returns an error instead of ending this
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // The engine program beside this one's folder.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    setenv("ORVANE_BUILD_DIR", self.parent_path().parent_path().c_str(), 1);
    const pid_t server = bench::startJackServer(kServer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::stopJackServer(server);
    return 0;
}
