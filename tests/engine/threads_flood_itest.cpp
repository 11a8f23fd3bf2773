// Bad input with the threads running: a flood of garbage, made-up session
// and extension packets and invitations that are never finished, on both
// session ports at once. Every other session stays up, MIDI still goes
// through afterwards, and neither engine thread misses its beat.
#include "engine/Stall.h"
#include "engine_support.h"
#include "midi/Bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<Engine> floodStarted(const std::string& name) {
    auto engine = std::make_unique<Engine>(quietConfig(name));
    std::string error;
    EXPECT_TRUE(engine->start(error)) << error;
    return engine;
}

// One datagram of the flood: plain noise, or something that gets past the
// first checks of a parser and then lies.
Bytes junk(std::mt19937& random) {
    Bytes b(random() % 300);
    for (auto& byte : b) byte = static_cast<uint8_t>(random());
    switch (random() % 6) {
    case 0: // an invitation that is never finished, from a name of its own
        b = applePacket(apple::Cmd::IN, random(), random(), "Ghost " + std::to_string(random() % 100));
        break;
    case 1: // an extension packet of any kind, of any length
        if (b.size() >= 4) {
            b[0] = b[1] = 0xFF;
            b[2] = 'J';
            b[3] = static_cast<uint8_t>("HKQLSPVWZUXDMIART"[random() % 17]);
        }
        break;
    case 2: // RTP-MIDI from nobody
        if (b.size() >= 12) {
            b[0] = 0x80;
            b[1] = 0x61;
        }
        break;
    case 3: { // a session packet cut short
        const apple::Cmd kinds[] = {apple::Cmd::IN, apple::Cmd::OK, apple::Cmd::NO, apple::Cmd::BY,
                                    apple::Cmd::CK, apple::Cmd::RS, apple::Cmd::RL};
        b = applePacket(kinds[random() % 7], random(), random());
        b.resize(random() % b.size());
        break;
    }
    default:
        break;
    }
    return b;
}

TEST(EngineFlood, GarbageOnBothPortsLeavesOtherSessionsUpAndTheThreadsBeating) {
    auto flooded = floodStarted("Flooded");
    auto friendly = floodStarted("Friendly");
    const int id = friendly->connect("127.0.0.1", flooded->controlPort(), "Flooded", true, nullptr);
    ASSERT_TRUE(waitFor([&] { return peerInfo(*friendly, id).orvane; }, std::chrono::milliseconds(5000)));
    ASSERT_TRUE(waitFor([&] { return !flooded->peers().empty() && flooded->peers()[0].orvane; }));
    const int back = flooded->peers()[0].id;
    Route route;
    route.from = "dev:keys";
    route.to = peerEp(id);
    std::string error;
    ASSERT_TRUE(friendly->addRoute(route, error)) << error;
    Tapped tapped;
    tapped.attach(*flooded);

    std::mutex reportsLock;
    std::vector<std::string> reports;
    // The engine program's threshold: an idle aux thread beats every 500 ms,
    // so a threshold of 500 ms would report its ordinary wait.
    stall::start(
        [&](const std::string& text) {
            std::lock_guard<std::mutex> hold(reportsLock);
            reports.push_back(text);
        },
        1000);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> sent{0};
    std::vector<std::thread> flood;
    for (uint16_t side = 0; side < 2; ++side) {
        flood.emplace_back([&, side] {
            Socket from;
            std::mt19937 random(side + 7u);
            while (!done) {
                from.sendTo(static_cast<uint16_t>(flooded->controlPort() + side), junk(random));
                ++sent;
            }
        });
    }
    // At least 3 s and 10,000 datagrams: a slow or busy machine floods longer.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3) ||
           (sent.load() <= 10000u && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    for (auto& f : flood) f.join();
    stall::stop();

    EXPECT_GT(sent.load(), 10000u);
    EXPECT_EQ(peerInfo(*friendly, id).state, "connected");
    EXPECT_EQ(peerInfo(*flooded, back).state, "connected");
    const Bytes note{0x90, 64, 90};
    ASSERT_TRUE(waitFor([&] {
        friendly->fromVirtualDevice("dev:keys", note.data(), note.size());
        return tapped.size() > 0;
    }));
    std::lock_guard<std::mutex> hold(reportsLock);
    for (const auto& text : reports) {
        EXPECT_NE(text.rfind("STALL: the network ", 0), 0u) << text;
        EXPECT_NE(text.rfind("STALL: the aux ", 0), 0u) << text;
    }
}

} // namespace
} // namespace orvane::test
