// Remote device calls between two engines on 127.0.0.1: the whole round trip
// of remoteDeviceCall (request V, the answering worker and handler, the W
// chunks back and their joining) for a 1 KB answer and for the largest
// answer that may be sent, 2,200,000 bytes in 2,000 chunks.
#include "tests/engine/engine_support.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace orvane;
using namespace orvane::test;

struct Pair {
    std::unique_ptr<Engine> asking;
    std::unique_ptr<Engine> answering;
    int peer = 0; // the answering engine, as the asking one knows it
};

// Two engines that know each other as Orvanes; empty on failure with `error` set.
bool join(Pair& pair, std::string& error) {
    pair.asking = std::make_unique<Engine>(quietConfig("Asking"));
    pair.answering = std::make_unique<Engine>(quietConfig("Answering"));
    if (!pair.asking->start(error) || !pair.answering->start(error)) return false;
    pair.peer = pair.asking->connect("127.0.0.1", pair.answering->controlPort(), "Answering", true, nullptr);
    const bool ok = waitFor(
        [&] {
            const auto rows = pair.answering->peers();
            return peerInfo(*pair.asking, pair.peer).orvane && rows.size() == 1 && rows[0].orvane;
        },
        std::chrono::milliseconds(5000));
    if (!ok) error = "The two engines did not connect.";
    return ok;
}

void roundTrip(benchmark::State& state, size_t answerBytes) {
    Pair pair;
    std::string error;
    if (!join(pair, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string reply(answerBytes, 'a');
    pair.answering->setDeviceRequestHandler([&reply](int, bool, const std::string&) { return reply; });
    std::string answer;
    for (auto _ : state) {
        if (!pair.asking->remoteDeviceCall(pair.peer, R"({"cmd":"device.list"})", answer, 4000) ||
            answer.size() != answerBytes) {
            state.SkipWithError("A call went unanswered.");
            break;
        }
    }
    pair.answering->setDeviceRequestHandler({});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answerBytes));
}

void BM_remoteCall1K(benchmark::State& state) { roundTrip(state, 1024); }
BENCHMARK(BM_remoteCall1K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_remoteCall2200K(benchmark::State& state) { roundTrip(state, 2'200'000); }
BENCHMARK(BM_remoteCall2200K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
