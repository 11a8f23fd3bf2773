// Engine figures: the cost of one received RTP-MIDI packet, the send path
// from a routed message to sendto, and the time a middle engine adds when it
// forwards notes between two plain AppleMIDI peers on 127.0.0.1.
#include "tests/engine/engine_support.h"

#include "midi/Rtp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPeerSsrc = 0x11223344;

Bytes rtpNote(uint32_t ssrc, uint16_t seq) {
    Bytes packet;
    RtpHeader header;
    header.seq = seq;
    header.timestamp = seq * 10u;
    header.ssrc = ssrc;
    rtp::writeHeader(header, packet);
    rtp::writeCommandSection({{0, {0x90, static_cast<uint8_t>(seq & 0x7F), 100}}}, packet, false, false, false, true);
    return packet;
}

Engine::Peer& connectedPeer(Engine& engine, uint16_t port) {
    std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
    auto peer = internals(engine).newPeer(false);
    peer->name = "Bench";
    peer->ip = kLocal;
    peer->port = port;
    peer->dataPort = static_cast<uint16_t>(port + 1);
    peer->session = std::make_unique<Session>(engine.token(), "Bench", false, 1);
    peer->session->state = Session::connected;
    peer->session->peerSsrc = kPeerSsrc;
    peer->seenState = Session::connected;
    return *peer;
}

// One received packet through sequence tracking, delivery, the filters, the
// MIDI state, the log and the route table (to the peer's port route).
void BM_onRtp(benchmark::State& state) {
    Engine engine(quietConfig("Bench", 5008));
    Engine::Peer& peer = connectedPeer(engine, 6008);
    std::vector<Bytes> packets;
    for (int i = 0; i < 4096; ++i) packets.push_back(rtpNote(kPeerSsrc, static_cast<uint16_t>(i)));
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    size_t i = 0;
    for (auto _ : state) {
        const Bytes& p = packets[i++ % packets.size()];
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).onRtp(peer, p.data(), p.size());
        if ((i & 1023) == 0) {
            state.PauseTiming();
            engine.takeLog(log, dropped);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_onRtp);

// A message from the peer's app-facing port through the route table, the
// peer send path and the RTP-MIDI writer to sendto on a real socket; the
// median of single sends is reported.
void BM_routeOutToSendto(benchmark::State& state) {
    auto config = quietConfig("Bench");
    Engine engine(config);
    std::string error;
    if (!engine.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Socket sink;
    Socket sinkData(static_cast<uint16_t>(sink.port + 1));
    const int id = engine.connect("127.0.0.1", sink.port, "Sink", false, nullptr);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        auto peer = internals(engine).byId(id);
        peer->session->state = Session::connected;
        peer->seenState = Session::connected;
    }
    std::vector<double> us;
    const Bytes note{0x90, 60, 100};
    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.send(id, note.data(), note.size());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (us.size() % 1024 == 0) {
            state.PauseTiming();
            engine.takeLog(log, dropped);
            while (!sinkData.receive(0).empty()) {
            }
            state.ResumeTiming();
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}
BENCHMARK(BM_routeOutToSendto)->Iterations(100000);

// Two plain peers on sockets, both invited into the middle engine, with a
// route from the first to the second.
struct Middle {
    Middle() : left(freePair()), right(freePair()) {
        auto config = quietConfig("Middle");
        config.extensions = false; // plain peers: no hellos to wait for
        engine = std::make_unique<Engine>(config);
        std::string error;
        ok = engine->start(error);
        ok = ok && join(left, 1, "Left") && join(right, 2, "Right");
        Route route;
        route.from = "peer:1";
        route.to = "peer:2";
        ok = ok && engine->addRoute(route, error);
    }
    bool join(FakePeer& fake, uint32_t token, const char* name) {
        fake.ssrc = 0x1000 + token;
        fake.control.sendTo(engine->controlPort(), applePacket(apple::Cmd::IN, token, fake.ssrc, name));
        fake.control.receive();
        fake.data.sendTo(engine->controlPort() + 1, applePacket(apple::Cmd::IN, token, fake.ssrc, name));
        fake.data.receive();
        return waitFor([&] { return peerInfo(*engine, static_cast<int>(token)).state == "connected"; });
    }
    // The next RTP-MIDI packet on the right side; journal-only guard
    // packets too unless `midiOnly`.
    Bytes next(int ms, bool midiOnly = true) {
        return right.data.receiveIf(
            [midiOnly](const Bytes& b) {
                rtp::Packet p;
                return rtp::parsePacket(b.data(), b.size(), p) && (!midiOnly || !p.commands.empty());
            },
            ms);
    }
    std::unique_ptr<Engine> engine;
    FakePeer left, right;
    bool ok = false;
};

// 1,000 notes a second for 10 s: the time from the left peer's sendto to the
// right peer's receive, which is what the middle engine adds plus two
// loopback hops.
void BM_forwardLatency(benchmark::State& state) {
    Middle m;
    if (!m.ok) {
        state.SkipWithError("the middle engine did not connect");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        auto due = Clock::now();
        for (int i = 0; i < 10000; ++i) {
            due += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(due);
            const auto packet = rtpNote(m.left.ssrc, static_cast<uint16_t>(i));
            const auto t0 = Clock::now();
            m.left.data.sendTo(m.engine->controlPort() + 1, packet);
            if (m.next(100).empty()) continue;
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["samples"] = static_cast<double>(us.size());
    state.counters["p50_us"] = us.empty() ? 0 : us[us.size() / 2];
    state.counters["p99_us"] = us.empty() ? 0 : us[us.size() * 99 / 100];
}
BENCHMARK(BM_forwardLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// 20,000 notes a second for 10 s through the middle engine: every packet
// must arrive, with no gap in the middle engine's sequence numbers.
void BM_forward20k(benchmark::State& state) {
    Middle m;
    if (!m.ok) {
        state.SkipWithError("the middle engine did not connect");
        return;
    }
    uint64_t received = 0, gaps = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread reader([&] {
            int32_t last = -1;
            while (true) {
                const auto p = m.next(done ? 200 : 1000, false);
                if (p.empty()) {
                    if (done) break;
                    continue;
                }
                const uint16_t seq = get16(p.data() + 2);
                if (last >= 0 && seq != static_cast<uint16_t>(last + 1)) ++gaps;
                last = seq;
                rtp::Packet parsed;
                if (rtp::parsePacket(p.data(), p.size(), parsed) && !parsed.commands.empty()) ++received;
            }
        });
        auto due = Clock::now();
        for (int i = 0; i < 200000; ++i) {
            if (i % 20 == 0) {
                due += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(due);
            }
            m.left.data.sendTo(m.engine->controlPort() + 1, rtpNote(m.left.ssrc, static_cast<uint16_t>(i)));
        }
        done = true;
        reader.join();
    }
    const auto row = peerInfo(*m.engine, 1);
    state.counters["sent"] = 200000;
    state.counters["received"] = static_cast<double>(received);
    state.counters["gaps"] = static_cast<double>(gaps);
    state.counters["middle_lost"] = static_cast<double>(row.lost);
    state.counters["middle_in"] = static_cast<double>(row.packetsIn);
    state.counters["middle_out"] = static_cast<double>(peerInfo(*m.engine, 2).packetsOut);
}
BENCHMARK(BM_forward20k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
