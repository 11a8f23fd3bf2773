// Console drivers: the cost of the host-thread calls (also against a console
// that stopped reading), of encoding one fader change for every driver, and
// of reading what consoles send.
#include "BenchSupport.h"
#include "midi/Osc.h"
#include "midi/Udp.h"
#include "mixer/desk/AllenHeath.h"
#include "mixer/desk/SoundcraftUi.h"
#include "mixer/desk/WebSocket.h"
#include "mixer/desk/Wing.h"
#include "mixer/desk/YamahaDm.h"
#include "mixer/desk/YamahaText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace orvane;
using namespace orvane::desk;

constexpr uint32_t kLoopback = 0x7F000001;

const char* const kKinds[] = {"wing",      "ah-qu",     "ah-sq",      "ah-cq",      "ah-dlive",     "ah-avantis",
                              "yamaha-cl", "yamaha-tf", "yamaha-dm3", "yamaha-dm7", "soundcraft-ui"};

// One fader change, encoded as for the wire. The drivers are started without
// an address, so the last step (the system call) finds nothing to send to.
void BM_EncodeFaderChange(benchmark::State& state) {
    auto d = make(kKinds[state.range(0)]);
    d->start(0, d->defaultPort(), 1);
    if (auto* ui = dynamic_cast<SoundcraftUi*>(d.get())) ui->open = true;
    const float value = d->dbFaders() ? -6.5f : 0.75f;
    const uint64_t before = bench::allocations.load();
    int channel = 0;
    for (auto _ : state) {
        d->send(kChannel, 1 + channel, kFader, 0, value);
        channel = (channel + 1) & 7;
    }
    state.SetLabel(kKinds[state.range(0)]);
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(bench::allocations.load() - before) /
                                                     static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EncodeFaderChange)->DenseRange(0, 10);

// A console on 127.0.0.1 that takes connections and reads only when asked.
struct Console {
    int listener = -1, conn = -1;
    uint16_t port = 0;
    Console() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listener, 4);
        socklen_t len = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Console() {
        if (conn >= 0) ::close(conn);
        ::close(listener);
    }
    void accept() {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (conn >= 0) ::close(conn);
        conn = fd;
    }
    void drain() {
        uint8_t buffer[65536];
        while (conn >= 0 && ::recv(conn, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
};

// One pass of the host thread with one value sent, timed pass by pass; the
// worst pass is the figure. Argument 1: the console stopped reading (its
// window is small, and the driver's send buffer is kept small as on a slow
// path). A loaded machine preempts some passes, which lengthens their wall
// time but not the thread's CPU time; a call that waited would show as a
// voluntary context switch of this thread, and none may happen.
void BM_HostPassWorst(benchmark::State& state, const char* kind) {
    const bool stopped = state.range(0) == 1;
    Console console;
    auto d = make(kind);
    d->start(kLoopback, console.port, 1);
    auto& tcp = dynamic_cast<TcpDesk&>(*d).tcp;
    std::vector<double> passes;
    passes.reserve(static_cast<size_t>(state.max_iterations));
    long waits = 0;
    double worstCpu = 0;
    int channel = 0;
    // The clock moves on 1 ms each pass, so that a connection the driver gave up on
    // comes back within the run.
    uint64_t now = steadyMs();
    for (auto _ : state) {
        console.accept();
        if (!stopped) console.drain();
        if (tcp.up && tcp.fd >= 0) {
            const int small = 4096;
            setsockopt(tcp.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        }
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        timespec cpuStart{}, cpuEnd{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        const auto start = std::chrono::steady_clock::now();
        ++now;
        d->tick(now);
        d->poll(now);
        d->send(kChannel, 1 + channel, kFader, 0, -6.5f);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        getrusage(RUSAGE_THREAD, &after);
        worstCpu = std::max(worstCpu, static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                                          static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) * 1e-9);
        waits += after.ru_nvcsw - before.ru_nvcsw;
        state.SetIterationTime(seconds);
        passes.push_back(seconds);
        channel = (channel + 1) & 31;
    }
    std::sort(passes.begin(), passes.end());
    state.counters["worst_us"] = passes.back() * 1e6;
    state.counters["p99.9_us"] = passes[passes.size() * 999 / 1000] * 1e6;
    state.counters["worst_cpu_us"] = worstCpu * 1e6;
    state.counters["waits"] = static_cast<double>(waits);
    state.counters["sent"] = static_cast<double>(d->sent);
    state.SetLabel(std::string(kind) + (stopped ? ", console stopped reading" : ", console reading"));
}
BENCHMARK_CAPTURE(BM_HostPassWorst, qu, "ah-qu")->Arg(0)->Arg(1)->UseManualTime()->Iterations(200000);
BENCHMARK_CAPTURE(BM_HostPassWorst, cl, "yamaha-cl")->Arg(0)->Arg(1)->UseManualTime()->Iterations(200000);

// Fader sequences in running status, as a console reports a moving fader.
void BM_AllenHeathReader(benchmark::State& state) {
    std::vector<uint8_t> stream;
    stream.push_back(0xB0);
    for (int k = 0; stream.size() < 65536; ++k)
        for (int b : {0x63, 0x20 + (k & 31), 0x62, 0x17, 0x06, k & 0x7F, 0x26, 0x07})
            stream.push_back(static_cast<uint8_t>(b));
    AhQu qu;
    qu.start(0, 0, 1);
    uint64_t reports = 0;
    qu.feedback = [&](int, int, int, int, float) { ++reports; };
    for (auto _ : state) qu.fromDesk(stream.data(), stream.size());
    benchmark::DoNotOptimize(reports);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_AllenHeathReader);

void BM_WebSocketUnmask(benchmark::State& state) {
    std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    for (auto _ : state) {
        ws::unmask(payload.data(), payload.size(), key);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_WebSocketUnmask)->Arg(200)->Arg(65536);

// What a Soundcraft Ui sends on connect: many short parameter lines.
void BM_SoundcraftLines(benchmark::State& state) {
    SoundcraftUi ui;
    ui.open = true;
    uint64_t reports = 0;
    ui.feedback = [&](int, int, int, int, float) { ++reports; };
    std::vector<uint8_t> wire;
    for (int k = 0; k < 100; ++k) {
        const std::string line = "3:::SETD^i." + std::to_string(k % 24) + ".mix^0." + std::to_string(k);
        const auto frame = std::vector<uint8_t>{0x81, static_cast<uint8_t>(line.size())};
        wire.insert(wire.end(), frame.begin(), frame.end());
        wire.insert(wire.end(), line.begin(), line.end());
    }
    for (auto _ : state) ui.fromDesk(wire.data(), wire.size());
    benchmark::DoNotOptimize(reports);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SoundcraftLines);

void BM_YamahaLines(benchmark::State& state) {
    YamahaText cl(false);
    uint64_t reports = 0;
    cl.feedback = [&](int, int, int, int, float) { ++reports; };
    std::string text;
    for (int k = 0; k < 100; ++k)
        text += "NOTIFY set MIXER:Current/InCh/Fader/Level " + std::to_string(k % 72) + " 0 -" +
                std::to_string(k * 10) + "\n";
    for (auto _ : state) cl.fromDesk(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    benchmark::DoNotOptimize(reports);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_YamahaLines);

osc::Message message(const std::string& address, const osc::Arg& value) {
    osc::Message m;
    m.address = address;
    m.args.push_back(value);
    return m;
}

void BM_OscFromDesk(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Wing wing;
    YamahaDm dm(false);
    uint64_t reports = 0;
    const auto count = [&](int, int, int, int, float) { ++reports; };
    wing.feedback = count;
    dm.feedback = count;
    const osc::Message messages[] = {message("/ch/12/fdr", osc::floatArg(-6.0f)),
                                     message("/ch/4/send/2/lvl", osc::floatArg(-12.0f)),
                                     message("/yosc:res/get/MIXER:Current/InCh/Fader/Level/12/1", osc::intArg(-600))};
    const char* labels[] = {"wing fader", "wing send", "dm fader"};
    const osc::Message& m = messages[which];
    for (auto _ : state) {
        if (which < 2)
            wing.fromDesk(m);
        else
            dm.fromDesk(m);
    }
    benchmark::DoNotOptimize(reports);
    state.SetLabel(labels[which]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OscFromDesk)->DenseRange(0, 2);

} // namespace
