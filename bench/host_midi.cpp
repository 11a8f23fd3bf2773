// Sending to a virtual port, the echo guard's look-up and the device send
// queue, all on the in-process MIDI system.
#include "bench/BenchSupport.h"
#include "host/LocalMidi.h"
#include "host/VirtualPorts.h"
#include "platform/midi/FakeMidi.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace orvane {
namespace {

// One shared MIDI system for every benchmark here, built on the first call and kept until the
// program ends. It is installed before the client is asked for, so that the client is made on it
// and not on another system.
midisys::FakeMidi& fake() {
    static std::shared_ptr<midisys::FakeMidi> system = [] {
        auto made = std::make_shared<midisys::FakeMidi>();
        midisys::install(made);
        made->capture(false);
        std::string error;
        mac::midi::client(error);
        return made;
    }();
    return *system;
}

void SendToVirtualPort(benchmark::State& state) {
    // Called only for its side effect: the in-process system has to be installed before
    // VirtualPorts opens anything.
    fake();
    VirtualPorts ports;
    std::wstring backend, error;
    ports.load(backend, error);
    for (int i = 0; i < 63; ++i) ports.open(L"Peer " + std::to_wstring(i), nullptr); // a full house of peers
    int id = ports.open(L"Orvane \u00B7 Bench", nullptr);
    ports.idle(60000);
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    // This send comes before the allocation count is read, so one-time set-up on the first message
    // stays out of allocs/msg.
    ports.send(id, note, sizeof note); // warm up
    uint64_t before = bench::allocations.load();
    uint64_t failed = 0;
    for (auto _ : state) failed += !ports.send(id, note, sizeof note);
    state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(bench::allocations.load() - before) /
                                                      static_cast<double>(state.iterations()));
    state.counters["failed"] = static_cast<double>(failed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendToVirtualPort);

// Brings out:X and in:X open on the in-process system.
std::unique_ptr<LocalMidi> openDevice(midisys::Ref& source, midisys::Ref& destination, LocalMidi::Input input) {
    source = fake().addSource("Bench X");
    destination = fake().addDestination("Bench X");
    auto devices = std::make_unique<LocalMidi>(L"Orvane \u00B7 ", std::move(input));
    devices->setWanted({"in:Bench X", "out:Bench X"});
    // Each round moves the fake clock, rescans and then sleeps 10 ms of real time for other
    // threads to work. It ends early once both the input and the output are open, and after 500
    // rounds, about 5 s, in any case.
    for (int i = 0; i < 500; ++i) {
        fake().advance(1000);
        devices->rescan();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int open = 0;
        for (auto& d : devices->devices()) open += d.state == "open";
        if (open == 2) break;
    }
    return devices;
}

void EchoGuardLookUp256(benchmark::State& state) {
    midisys::Ref source = 0, destination = 0;
    std::atomic<uint64_t> passed{0};
    auto devices = openDevice(source, destination, [&](const std::string&, const uint8_t*, size_t) { ++passed; });
    // 256 messages just sent, none of which will come back.
    for (int i = 0; i < 256; ++i) {
        // Splitting i keeps both data bytes below 128 and makes all 256 messages differ: i = 200
        // gives controller 1, value 72.
        const uint8_t cc[] = {0xB0, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128)};
        devices->send("out:Bench X", cc, sizeof cc);
    }
    const std::vector<std::vector<uint8_t>> note = {{0x90, 0x3C, 0x40}};
    for (auto _ : state) fake().emit(source, note); // framing, look-up of all 256, hand-over
    state.counters["passed"] = static_cast<double>(passed.load());
    state.SetItemsProcessed(state.iterations());
    // The devices go before the endpoints they have open, and while the counter their callback
    // refers to still exists.
    devices.reset();
    fake().remove(source);
    fake().remove(destination);
}
BENCHMARK(EchoGuardLookUp256);

void DeviceSendEnqueue(benchmark::State& state) {
    midisys::Ref source = 0, destination = 0;
    auto devices = openDevice(source, destination, nullptr);
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    uint64_t refused = 0, queued = 0;
    // The fake system outlives each run, so its count may already hold earlier sends; only the
    // difference from this start value belongs to this run.
    const uint64_t before = fake().calls(midisys::FakeMidi::Call::Send);
    for (auto _ : state) {
        refused += !devices->send("out:Bench X", note, sizeof note);
        // Every 10,000 messages the send thread catches up, untimed, so that
        // the figure is the enqueue and not the limit of 20,000 waiting.
        if (++queued % 10000 == 0) {
            // Refused messages never reach the system's Send, so the wait is for the accepted ones
            // only: with 10,000 queued and 3 refused it ends at 9,997 calls. Counting the refused
            // ones too would make it spin forever.
            state.PauseTiming();
            while (fake().calls(midisys::FakeMidi::Call::Send) - before < queued - refused) std::this_thread::yield();
            state.ResumeTiming();
        }
    }
    state.counters["refused"] = static_cast<double>(refused);
    state.SetItemsProcessed(state.iterations());
    devices.reset();
    fake().remove(source);
    fake().remove(destination);
}
BENCHMARK(DeviceSendEnqueue);

} // namespace
} // namespace orvane
