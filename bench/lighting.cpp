// The lighting deck and device requests from peers: one frame pass of a full
// show (8 universes, 999 cues, 20 playbacks, a crossfade running), a level
// set through the device host until its ArtDmx is on the wire, the spacing
// of a fading universe's frames, device requests answered 8 at once, and
// "scanDesks" with nothing answering.
#include "bench/Percentile.h"
#include "devices/Deck.h"
#include "mixer/DeviceHost.h"
#include "service/front/Service.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/socket.h>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
// Kernel receive stamps are wall-clock times; a datagram's stamp is when it
// reached the catcher, whenever this thread gets to read it.
using WallClock = std::chrono::system_clock;
constexpr uint32_t kLoopback = 0x7F000001;

using bench::percentile;

void report(benchmark::State& state, const std::vector<double>& values, const char* unit) {
    state.counters[std::string("p50_") + unit] = percentile(values, 0.50);
    state.counters[std::string("p99_") + unit] = percentile(values, 0.99);
    state.counters[std::string("max_") + unit] = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    state.counters[std::string("min_") + unit] = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void set(Deck& deck, const std::string& key, const std::string& value) {
    std::string error;
    deck.set(key, value, error);
}

// Takes every datagram waiting on the socket; the first byte of the
// levels of the last ArtDmx for Port-Address 0, or -1 when none came.
int drain(Udp& socket) {
    uint8_t buffer[1024];
    uint32_t ip = 0;
    uint16_t port = 0;
    int level = -1;
    for (int32_t got; (got = socket.receive(buffer, sizeof buffer, ip, port)) >= 0;)
        if (got == 530 && buffer[14] == 0 && buffer[15] == 0) level = buffer[18];
    return level;
}

// A catcher whose datagrams carry the kernel's receive stamp, so a loaded
// machine delaying this thread doesn't show up as the deck's delay.
void stampArrivals(Udp& catcher) {
    const int on = 1;
    ::setsockopt(static_cast<int>(catcher.sock), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // The system switches stamping on in the background; datagrams before
    // that are stamped when read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// One waiting datagram of a stamped catcher: its length (-1 when none) and
// arrival.
int32_t receiveStamped(Udp& catcher, uint8_t* buffer, size_t capacity, WallClock::time_point& arrived) {
    iovec part{buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(static_cast<int>(catcher.sock), &message, MSG_DONTWAIT);
    if (got < 0) return -1;
    arrived = WallClock::now();
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            arrived = WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
        }
    return static_cast<int32_t>(got);
}

uint64_t steppedNow = 0;
uint64_t stepped() { return steppedNow; }

void BM_DeckTickFullShowFading(benchmark::State& state) {
    Deck deck;
    deck.clock = stepped;
    deck.artnetListenPort = 0;
    deck.pollAddr = kLoopback;
    Udp sink;
    sink.open(0, false, false);
    set(deck, "universes", "8");
    set(deck, "playbacks", "20");
    // Every cue holds 512 channels spread over the universes.
    std::string look;
    for (int i = 0; i < 512; ++i) look += std::to_string(i * 8) + "=" + std::to_string(i % 256) + ",";
    for (int n = 1; n <= Deck::kMostCues; ++n) {
        set(deck, "cue.add", "");
        set(deck, "cue:" + std::to_string(n) + ".look", look);
    }
    for (int p = 1; p <= 20; ++p) {
        set(deck, "pb:" + std::to_string(p) + ".cue", std::to_string(p * 40));
        set(deck, "pb:" + std::to_string(p) + ".level", "0.5");
    }
    for (int g = 1; g <= 8; ++g) {
        set(deck, "group:" + std::to_string(g) + ".members", std::to_string(g) + ".1-512");
        set(deck, "group:" + std::to_string(g) + ".level", "0.3");
    }
    set(deck, "artnet.host", "127.0.0.1");
    set(deck, "artnet.port", std::to_string(sink.port));
    set(deck, "sacn.host", "127.0.0.1");
    set(deck, "sacn.port", std::to_string(sink.port));
    set(deck, "artnet.on", "1");
    set(deck, "sacn.on", "1");
    // Two full looks crossfading back and forth, 4 s each: every frame
    // changes every universe.
    std::string full;
    for (int i = 0; i < Deck::kChannels; ++i) full += std::to_string(i) + "=" + std::to_string(255 - i % 8) + ",";
    set(deck, "cue:1.look", full);
    set(deck, "cue:1.fade", "4");
    set(deck, "cue:2.fade", "4");
    steppedNow = 1'000'000;
    int frames = 0;
    for (auto _ : state) {
        if (frames++ % 150 == 0) {
            state.PauseTiming();
            set(deck, "goto", deck.current == 1 ? "2" : "1");
            state.ResumeTiming();
        }
        steppedNow += Deck::kFrameMs;
        deck.tick(steppedNow);
        state.PauseTiming();
        drain(sink);
        state.ResumeTiming();
    }
    state.counters["packets"] = static_cast<double>(deck.artnetPackets + deck.sacnPackets);
}
BENCHMARK(BM_DeckTickFullShowFading)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A deck on the host whose Art-Net goes to the catcher on this machine (not
// yet switched on).
std::string deckTo(DeviceHost& host, Udp& catcher) {
    std::string error;
    const std::string id = host.add("deck", "lights", "", error);
    catcher.open(0, false, false);
    stampArrivals(catcher);
    host.set(id, "artnet.host", "127.0.0.1", error);
    host.set(id, "artnet.port", std::to_string(catcher.port), error);
    // Replies are not wanted here, and 6454 may be taken on this machine.
    const auto device = host.find(id);
    std::lock_guard hold(device->mutex);
    auto& deck = static_cast<Deck&>(*device);
    deck.artnetListenPort = 0;
    deck.pollAddr = kLoopback;
    return id;
}

// A level set through the host, as "device.set" does, until its ArtDmx is
// on the wire, with the host thread running as in the engine.
void BM_LevelSetToTheWire(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    Udp catcher;
    const std::string id = deckTo(host, catcher);
    host.set(id, "artnet.on", "1", error);
    host.start();
    std::vector<double> millis;
    int level = 0;
    uint8_t buffer[1024];
    for (auto _ : state) {
        level = level % 250 + 1;
        drain(catcher);
        const auto start = WallClock::now();
        host.set(id, "dmx:1.1", std::to_string(level), error);
        WallClock::time_point arrived;
        for (;;) {
            const int32_t got = receiveStamped(catcher, buffer, sizeof buffer, arrived);
            if (got == 530 && buffer[18] == level) break;
            if (got < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        millis.push_back(std::chrono::duration<double, std::milli>(arrived - start).count());
        // The next set lands anywhere within the frame interval.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + 3700 * (level % 7)));
    }
    host.stop();
    report(state, millis, "ms");
}
BENCHMARK(BM_LevelSetToTheWire)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

// The spacing of one fading universe's ArtDmx frames on a running host.
void BM_FadingUniverseFrameSpacing(benchmark::State& state) {
    DeviceHost host;
    std::string error;
    Udp catcher;
    const std::string id = deckTo(host, catcher);
    host.set(id, "cue.add", "", error);
    host.set(id, "cue:1.look", "0=255", error);
    host.set(id, "cue:1.fade", "5", error); // every frame of it changes
    host.set(id, "artnet.on", "1", error);
    host.set(id, "goto", "1", error);
    host.start();
    std::vector<double> gaps;
    for (auto _ : state) {
        WallClock::time_point last{};
        gaps.clear();
        int frames = 0;
        while (gaps.size() < 120) { // within the 5 s fade
            uint8_t buffer[1024];
            WallClock::time_point now;
            if (receiveStamped(catcher, buffer, sizeof buffer, now) < 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            if (++frames > 5) // once the host has settled
                gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
    }
    host.stop();
    report(state, gaps, "ms");
}
BENCHMARK(BM_FadingUniverseFrameSpacing)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Device requests as the engine's workers bring them: 8 at once.
void BM_DeviceRequestsEightAtOnce(benchmark::State& state) {
    Service service;
    service.engine = std::make_unique<Engine>(EngineConfig{});
    std::string error;
    const std::string id = service.host.add("deck", "lights", "", error);
    const std::string requests[] = {R"({"cmd":"list"})", R"({"cmd":"device","device":"lights"})",
                                    R"({"cmd":"set","device":"lights","sets":[["gm",0.5],["dmx:1.1",200]]})"};
    std::vector<double> micros;
    std::mutex lock;
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back([&, w] {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(service.deviceRequest(1, true, requests[w % 3]));
                const double took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                std::lock_guard hold(lock);
                micros.push_back(took);
            });
        for (auto& w : workers) w.join();
    }
    report(state, micros, "us");
}
BENCHMARK(BM_DeviceRequestsEightAtOnce)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ScanDesksWithNothingAnswering(benchmark::State& state) {
    Service service;
    service.test = true;
    std::vector<double> over;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(service.scanDesks(100));
        over.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - 100.0);
    }
    report(state, over, "ms_over_wait");
}
BENCHMARK(BM_ScanDesksWithNothingAnswering)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
