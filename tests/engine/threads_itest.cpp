// The engine's own threads: the stall watchdog sees the network thread held
// up by the engine lock (in real time), a pass gap (on a stepped clock) or a
// resume runs the wake recovery once, datagrams on a link marked down are
// dropped, and address choice for found services.
#include "engine/Extension.h"
#include "engine/Stall.h"
#include "engine_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <time.h>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::HasSubstr;
using testing::StartsWith;

std::unique_ptr<Engine> threadsStarted(const std::string& name, std::shared_ptr<SteppedClock> clock = nullptr) {
    auto config = quietConfig(name);
    config.clock = clock;
    auto engine = std::make_unique<Engine>(config);
    std::string error;
    EXPECT_TRUE(engine->start(error)) << error;
    return engine;
}

size_t count(const std::vector<Alert>& alerts, const std::string& text) {
    return static_cast<size_t>(
        std::count_if(alerts.begin(), alerts.end(), [&](const Alert& a) { return a.text == text; }));
}

const std::string kWoke = "The computer woke up (or the engine was paused): checking every connection.";

struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;

    stall::Report callback() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(text);
            changed.notify_all();
        };
    }
    std::vector<std::string> network() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        for (const auto& t : texts)
            if (t.rfind("STALL: the network ", 0) == 0 || t.rfind("STALL over: the network ", 0) == 0)
                found.push_back(t);
        return found;
    }
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit,
                                [&] { return std::find(texts.begin(), texts.end(), text) != texts.end(); });
    }
};

TEST(EngineThreads, TheEngineLockHeldForASecondAndAHalfIsAStallOfTheNamedNetworkThread) {
    auto engine = threadsStarted("Held");
    Reports reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // both threads beat
    stall::start(reports.callback(), 1000);
    {
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    const bool over = reports.waitFor("STALL over: the network thread runs again", std::chrono::seconds(2));
    stall::stop();
    ASSERT_TRUE(over);
    const auto texts = reports.network();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_THAT(texts[0], StartsWith("STALL: the network thread has not run for 1"));
    const int ms = std::stoi(texts[0].substr(std::string("STALL: the network thread has not run for ").size()));
    EXPECT_GT(ms, 1000);
    EXPECT_LT(ms, 2000);
    EXPECT_THAT(texts[0], HasSubstr(" \"orvane-network\"\n    "));
    EXPECT_THAT(texts[0], HasSubstr(" \"orvane-aux\"\n    "));
    EXPECT_EQ(texts[1], "STALL over: the network thread runs again");
    EXPECT_EQ(count(engine->takeAlerts(), kWoke), 0u); // 1.5 s is no wake
}

TEST(EngineThreads, APassGapOfOverThreeSecondsRunsTheWakeRecoveryOnceAndTellsTheOrvanes) {
    auto clock = std::make_shared<SteppedClock>();
    auto engine = threadsStarted("Paused", clock);
    FakePeer fake(freePair());
    const uint16_t port = engine->controlPort();
    fake.control.sendTo(port, applePacket(apple::Cmd::IN, 5, fake.ssrc, "Fake"));
    fake.data.sendTo(port + 1, applePacket(apple::Cmd::IN, 5, fake.ssrc, "Fake"));
    ASSERT_TRUE(waitFor([&] {
        auto rows = engine->peers();
        return !rows.empty() && rows[0].state == "connected";
    }));
    fake.control.sendTo(port, orvanePacket('H', fake.ssrc, 0));
    ASSERT_TRUE(waitFor([&] { return engine->peers()[0].orvane; }));
    for (const uint64_t gap : {3'000'000, 3'000'001}) { // exactly 3 s is no wake yet
        ASSERT_TRUE(settle({engine.get()}));
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        while (!fake.control.receive(0).empty()) {
        }
        clock->advance(gap);
    }
    // The first extension packets after the pause: awake, then a keepalive.
    std::vector<char> kinds;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (kinds.size() < 2 && std::chrono::steady_clock::now() < end) {
        const Bytes b = fake.control.receive(20);
        if (b.size() == 8 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 'J') {
            EXPECT_EQ(b, orvanePacket(static_cast<char>(b[3]), engine->token()));
            kinds.push_back(static_cast<char>(b[3]));
        }
    }
    EXPECT_EQ(kinds, (std::vector<char>{'U', 'K'}));
    std::vector<Alert> alerts;
    ASSERT_TRUE(waitFor([&] {
        for (auto& a : engine->takeAlerts()) alerts.push_back(a);
        return count(alerts, kWoke) > 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& a : engine->takeAlerts()) alerts.push_back(a);
    EXPECT_EQ(count(alerts, kWoke), 1u);
    EXPECT_EQ(engine->peers()[0].state, "connected");
}

TEST(EngineThreads, AfterResumeWhatArrivedWhileSuspendedIsDiscardedAndTheWakeRecoveryRunsOnce) {
    auto engine = threadsStarted("Sleepy");
    Socket stranger;
    const Bytes keepalive = {0xFF, 0xFF, 'J', 'K', 1, 2, 3, 4}; // a stray keepalive gets an end notice
    engine->suspend(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stranger.sendTo(engine->controlPort(), keepalive);
    EXPECT_TRUE(stranger.receive(200).empty());
    engine->resume();
    std::vector<Alert> alerts;
    ASSERT_TRUE(waitFor([&] {
        for (auto& a : engine->takeAlerts()) alerts.push_back(a);
        return count(alerts, kWoke) > 0;
    }));
    EXPECT_TRUE(stranger.receive(100).empty()); // discarded, not answered late
    stranger.sendTo(engine->controlPort(), keepalive);
    EXPECT_FALSE(stranger.receive(1000).empty());
    for (auto& a : engine->takeAlerts()) alerts.push_back(a);
    EXPECT_EQ(count(alerts, kWoke), 1u);
}

TEST(EngineThreads, ADatagramOnTheMainLinkMarkedDownIsDroppedEvenWhenItWasAlreadyWaiting) {
    auto engine = threadsStarted("Cut");
    Socket stranger;
    const Bytes keepalive = {0xFF, 0xFF, 'J', 'K', 1, 2, 3, 4};
    {
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock()); // the network thread waits for the lock
        stranger.sendTo(engine->controlPort(), keepalive);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine->setMainLinkDown(true);
    }
    EXPECT_TRUE(stranger.receive(200).empty());
    stranger.sendTo(engine->controlPort(), keepalive);
    EXPECT_TRUE(stranger.receive(200).empty());
    engine->setMainLinkDown(false);
    stranger.sendTo(engine->controlPort(), keepalive);
    EXPECT_FALSE(stranger.receive(1000).empty());
}

TEST(EngineThreads, ASimulatedCrashLeavesEverySessionWithoutAGoodbye) {
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "crash" : "stop");
        auto engine = threadsStarted("Doomed");
        FakePeer fake(freePair());
        for (Socket* s : {&fake.control, &fake.data})
            s->sendTo(s == &fake.control ? engine->controlPort() : engine->controlPort() + 1,
                      applePacket(apple::Cmd::IN, 0x77, fake.ssrc, "Fake"));
        ASSERT_TRUE(waitFor([&] {
            auto rows = engine->peers();
            return !rows.empty() && rows[0].state == "connected";
        }));
        if (crash) engine->crashForTest();
        engine->stop();
        const auto by =
            fake.control.receiveIf([](const Bytes& b) { return b.size() > 4 && b[2] == 'B' && b[3] == 'Y'; }, 300);
        EXPECT_EQ(by.empty(), crash);
    }
}

TEST(EngineThreads, AFoundServiceIsReachedAtLoopbackWhenItIsThisComputerElseInASharedSubnet) {
    auto engine = threadsStarted("Here");
    const auto mine = engine->localNetwork();
    auto choose = [&](const std::string& name, uint16_t port, std::vector<uint32_t> addresses, bool& self) {
        Mdns::Service service;
        service.name = name;
        service.port = port;
        service.addresses = std::move(addresses);
        std::lock_guard<std::recursive_mutex> hold(internals(*engine).lock());
        return internals(*engine).chooseAddress(service, self);
    };
    bool self = true;
    EXPECT_EQ(choose("Other", 5004, {}, self), "");
    EXPECT_FALSE(self);
    const uint32_t far = parseIp("203.0.113.7"), farther = parseIp("198.51.100.9");
    EXPECT_EQ(choose("Other", 5004, {far, farther}, self), "203.0.113.7");
    if (mine.empty()) GTEST_SKIP() << "this computer has no usable address";
    const uint32_t ours = mine.front().ip;
    EXPECT_EQ(choose("Other", 5004, {far, ours}, self), "127.0.0.1");
    EXPECT_FALSE(self);
    EXPECT_EQ(choose("HERE", engine->controlPort(), {ours}, self), "127.0.0.1");
    EXPECT_TRUE(self);
    if (mine.front().prefix < 1 || mine.front().prefix > 30) return;
    const uint32_t neighbour = htonl(ntohl(ours) ^ 1u); // same subnet, another host
    EXPECT_EQ(choose("Other", 5004, {far, neighbour}, self), ipText(neighbour));
    EXPECT_FALSE(self);
}

// What the scheduler counted for one thread, in nanoseconds: its time on a
// core and its time ready to run but waiting for one.
struct Scheduled {
    uint64_t ranNs = 0;
    uint64_t waitedNs = 0;
};

Scheduled scheduledFrom(const std::string& path) {
    Scheduled s;
    std::ifstream(path) >> s.ranNs >> s.waitedNs;
    return s;
}

// The calling thread's: its time on a core read from its own clock, which
// also counts the run under way.
Scheduled scheduledHere() {
    Scheduled s = scheduledFrom("/proc/thread-self/schedstat");
    timespec ran{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ran) == 0)
        s.ranNs = std::max<uint64_t>(s.ranNs, static_cast<uint64_t>(ran.tv_sec) * 1'000'000'000u +
                                                  static_cast<uint64_t>(ran.tv_nsec));
    return s;
}

// The id of this process's thread named `name`; 0 when none.
pid_t threadNamed(const std::string& name) {
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string comm;
            std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), comm);
            if (comm == name) {
                const pid_t tid = static_cast<pid_t>(std::atol(entry->d_name));
                closedir(dir);
                return tid;
            }
        }
        closedir(dir);
    }
    return 0;
}

// An idle network thread sleeps past its 2 ms pass. A message held by a
// route's delay meanwhile wakes it, and it passes every 2 ms until the
// message leaves: asleep to its next timer it would pass once, late.
TEST(EngineThreads, AMessageHeldByARouteWakesTheIdleNetworkThreadWhichPassesUntilItLeaves) {
    auto engine = threadsStarted("Idle");
    std::mutex lock;
    std::condition_variable arrived;
    uint64_t passesAtArrival = 0;
    std::chrono::steady_clock::time_point arrivedAt;
    Scheduled atArrival;
    engine->setDevices(
        [&](const std::string& endpoint, const uint8_t*, size_t) {
            if (endpoint != "dev:out") return;
            const Scheduled here = scheduledHere(); // on the network thread
            std::lock_guard<std::mutex> hold(lock);
            atArrival = here;
            arrivedAt = std::chrono::steady_clock::now();
            passesAtArrival = internals(*engine).networkPasses();
            arrived.notify_all();
        },
        [] { return std::vector<EndpointInfo>{}; });
    Route route;
    route.from = "dev:in";
    route.to = "dev:out";
    Rule delay;
    delay.kind = Rule::Kind::delay;
    delay.amount = 40;
    route.rules.push_back(delay);
    std::string error;
    ASSERT_TRUE(engine->addRoute(route, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // past the start: nothing is due
    const pid_t network = threadNamed("orvane-network");
    ASSERT_NE(network, 0);
    const std::string networkStat = "/proc/self/task/" + std::to_string(network) + "/schedstat";
    const uint8_t note[] = {0x90, 60, 100};
    const uint64_t passesAtSend = internals(*engine).networkPasses();
    const Scheduled atSend = scheduledFrom(networkStat);
    const auto sentAt = std::chrono::steady_clock::now();
    engine->fromVirtualDevice("dev:in", note, sizeof note);
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(arrived.wait_for(hold, std::chrono::seconds(5), [&] { return passesAtArrival != 0; }));
    // At least five passes in the 40 ms hold, as when the thread has a core
    // to itself: one for every 8 ms it slept (2 ms are due; the rest allows a
    // timer's slack and waits for the engine lock or for the host of a
    // virtual machine). Time on a core, or ready and waiting for one (most of
    // the hold on a loaded machine), misses no pass; the sleep before the
    // delivering pass (2 ms at most) counts none. Asleep to its next timer,
    // the thread sleeps the whole hold without a pass.
    const uint64_t passes = passesAtArrival - passesAtSend;
    const auto us = [](uint64_t ns) { return static_cast<int64_t>(ns / 1000); };
    const int64_t heldUs = std::chrono::duration_cast<std::chrono::microseconds>(arrivedAt - sentAt).count();
    const int64_t waitedUs = us(atArrival.waitedNs - atSend.waitedNs);
    const int64_t asleepUs = heldUs - us(atArrival.ranNs - atSend.ranNs) - waitedUs;
    EXPECT_GE(static_cast<int64_t>(passes) * 8000 + 2000, asleepUs)
        << "a held message keeps the 2 ms pass: " << passes << " passes while the network thread slept "
        << asleepUs / 1000 << " ms of the " << heldUs / 1000 << " ms hold (" << waitedUs / 1000
        << " ms waiting for a core)";
}

} // namespace
} // namespace orvane::test
