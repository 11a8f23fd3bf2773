// The account's record while a request hangs at the service, "remote.status"
// with a 50 MB "engine-log.txt", and how closely a test burst of 500
// messages a second for 10 s keeps its times.
#include "service/account/Account.h"
#include "tests/support/ManagedFront.h"
#include "tests/support/TinyHttp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using orvane::test::ManagedFront;
using orvane::test::TinyServer;

void BM_AccountRecordWhileAPollHangs(benchmark::State& state) {
    TinyServer silent([](const std::string&) { return std::string(); }); // takes the request, never answers
    orvane::Account account;
    account.base = silent.url("");
    account.signIn.deviceCode = "dc";
    account.signIn.expires = INT64_MAX;
    std::thread poll([&] { account.pollSignIn(); });
    while (silent.lastRequest().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto _ : state) benchmark::DoNotOptimize(account.status());
    account.stop(); // ends the hanging request
    poll.join();
}
BENCHMARK(BM_AccountRecordWhileAPollHangs)->Unit(benchmark::kMicrosecond);

void BM_RemoteStatusWithA50MbLog(benchmark::State& state) {
    ManagedFront front;
    {
        std::ofstream log(front.folder / "engine-log.txt", std::ios::binary);
        const std::string line = "16 Dec 2026 20:00:00  " + std::string(100, 'x') + "\r\n";
        for (size_t written = 0; written < (50u << 20); written += line.size()) log << line;
    }
    for (auto _ : state) {
        const std::string reply = front.ask(R"({"cmd":"remote.status"})");
        if (reply.find("\"ok\": true") == std::string::npos) state.SkipWithError(reply.c_str());
    }
}
BENCHMARK(BM_RemoteStatusWithA50MbLog)->Unit(benchmark::kMillisecond);

// One burst of 10 s at 500 a second into a peer of an engine that is made
// but not started (sending then only queues): how late the burst's end is
// against its schedule, and how many it sent.
void BM_TestBurstSchedule(benchmark::State& state) {
    for (auto _ : state) {
        ManagedFront front;
        const auto start = std::chrono::steady_clock::now();
        front.ask(R"({"cmd":"remote.testSend","seconds":10,"rate":500})");
        while (!front.service.burstRunning.load()) std::this_thread::yield();
        while (front.service.burstRunning.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The last message (number 4999) is due 9998 ms after the start and
        // the worker ends at 10000 ms.
        state.counters["lateMs"] = took - 10000.0;
        std::ifstream in(front.folder / "engine-log.txt", std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        state.counters["sent5000"] = log.find(": 5000 sent, ") != std::string::npos ? 1 : 0;
    }
}
BENCHMARK(BM_TestBurstSchedule)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
