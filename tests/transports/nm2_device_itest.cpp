// Our session against an independent Network MIDI 2.0 device (a small
// Python program written from the published datagram layout) over
// loopback UDP, in both roles.
#include "transports/Nm2Session.h"

#include "midi/Udp.h"
#include "support/LineProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace orvane::nm2;
using orvane::test::LineProcess;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Our session on a UDP socket of its own; the device is at devicePort.
// The session's time follows the real clock, but moves at most kMostMs per
// step: a test thread that a loaded machine holds up must not find a gap
// older than the session waits for a retransmission before it even asked.
struct Ours {
    static constexpr uint64_t kMostMs = 5;

    orvane::Udp udp;
    uint16_t devicePort = 0;
    std::vector<std::vector<uint8_t>> midi;
    std::unique_ptr<Session> session;
    uint64_t now = orvane::steadyMs();
    uint64_t real = now;

    Ours(bool initiator, Session::Config config) {
        EXPECT_TRUE(udp.open(0, false, false)) << udp.error;
        session = std::make_unique<Session>(
            initiator, std::move(config),
            [this](const std::vector<uint8_t>& d) { udp.sendTo(kLoopback, devicePort, d.data(), d.size()); },
            [this](const uint8_t* b, size_t n) { midi.emplace_back(b, b + n); });
    }
    Session* operator->() { return session.get(); }
    // Takes what came and ticks; time stands still unless `move`.
    void step(bool move = true) {
        const uint64_t at = orvane::steadyMs();
        if (move) now += std::min(at - real, kMostMs);
        real = at;
        uint8_t buffer[2048];
        uint32_t ip = 0;
        uint16_t port = 0;
        int32_t n;
        while ((n = udp.receive(buffer, sizeof buffer, ip, port)) >= 0)
            if (ip == kLoopback && port == devicePort) session->receivePacket(buffer, static_cast<size_t>(n), now);
        session->tick(now);
    }
};

class Nm2Device : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("ORVANE_SOURCE_DIR");
        script_ = std::filesystem::path(source ? source : ".") / "tests/transports/nm2_device.py";
        if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        ASSERT_TRUE(std::filesystem::exists(script_)) << script_;
    }

    std::unique_ptr<LineProcess> device(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/python3", script_.string()});
        return std::make_unique<LineProcess>(args);
    }

    // Steps our side until `done` holds or 20 s pass (a loaded machine starts Python slowly); the
    // device's events gather in `seen`. While the device has not yet seen a
    // retransmission we asked for, our time stands still: Python may be slow
    // to answer, and the answer must not find the gap given up.
    bool until(Ours& ours, LineProcess& dev, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            const auto asked = std::count_if(seen_.begin(), seen_.end(),
                                             [](const std::string& e) { return e.rfind("asked ", 0) == 0; });
            ours.step(ours->stats.retransmitAsked <= static_cast<uint64_t>(asked));
            for (auto& e : dev.events()) seen_.push_back(e);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool saw(const std::string& event) const { return std::find(seen_.begin(), seen_.end(), event) != seen_.end(); }
    uint16_t readyPort(Ours& ours, LineProcess& dev) {
        uint16_t port = 0;
        until(ours, dev, [&] {
            for (const auto& e : seen_)
                if (e.rfind("ready ", 0) == 0) port = static_cast<uint16_t>(std::stoi(e.substr(6)));
            return port != 0;
        });
        return port;
    }
    std::string seenText() const {
        std::string all;
        for (const auto& e : seen_) all += e + "\n";
        return all;
    }

    std::filesystem::path script_;
    std::vector<std::string> seen_;
};

std::vector<uint8_t> deviceKeys(const Ours& ours) {
    std::vector<uint8_t> out;
    for (const auto& m : ours.midi) out.push_back(m[1]);
    return out;
}

} // namespace

TEST_F(Nm2Device, AsClientWeGiveThePinAndRecoverLossesBothWays) {
    auto dev = device({"--role", "host", "--pin", "2468", "--name", "PyHost"});
    Session::Config config;
    config.name = "Orvane";
    config.pin = "2468";
    Ours ours(true, config);
    ours.devicePort = readyPort(ours, *dev);
    ASSERT_NE(ours.devicePort, 0) << seenText();

    ours->start(ours.now);
    ASSERT_TRUE(until(ours, *dev, [&] { return ours->state == Session::established && saw("established "); }))
        << seenText() << ours->reason;
    EXPECT_EQ(ours->peerName, "PyHost");
    EXPECT_EQ(ours->peerProductId, "ZJ-DEVICE");

    // Our MIDI reaches the device.
    const uint8_t note[3] = {0x90, 0x3C, 0x40};
    ours->sendMidi(note, 3);
    ASSERT_TRUE(until(ours, *dev, [&] { return saw("ump 20903c40"); })) << seenText();

    // Three datagrams lost in a row: copies cannot cover the first, a retransmission does.
    dev->tell("drop 3");
    for (const char* w : {"20903d40", "20903e40", "20903f40", "20904040"}) dev->tell(std::string("send ") + w);
    ASSERT_TRUE(until(ours, *dev, [&] { return ours.midi.size() == 4; })) << seenText();
    EXPECT_EQ(deviceKeys(ours), (std::vector<uint8_t>{0x3D, 0x3E, 0x3F, 0x40}));
    EXPECT_EQ(ours->stats.recoveredRetransmit, 1u);
    EXPECT_GE(ours->stats.retransmitAsked, 1u);

    // What the device no longer holds is answered with an error, and we skip it.
    dev->tell("drop 3");
    for (const char* w : {"20904140", "20904240", "20904340"}) dev->tell(std::string("send ") + w);
    dev->tell("forget");
    dev->tell("send 20904440");
    ASSERT_TRUE(until(ours, *dev, [&] { return ours.midi.size() == 5; })) << seenText();
    EXPECT_EQ(ours.midi.back()[1], 0x44);
    EXPECT_EQ(ours->stats.retransmitFailed, 1u);
    EXPECT_EQ(ours->stats.lost, 3u);

    // Ping, reset and Bye.
    dev->tell("ping");
    ASSERT_TRUE(until(ours, *dev, [&] { return saw("pong"); })) << seenText();
    dev->tell("reset");
    ASSERT_TRUE(until(ours, *dev, [&] { return ours->stats.resets == 1; })) << seenText();
    EXPECT_EQ(ours->state, Session::established);
    ours->close(1, ours.now);
    ASSERT_TRUE(until(ours, *dev, [&] { return ours->state == Session::ended && saw("bye 1"); })) << seenText();
}

TEST_F(Nm2Device, AsHostWeAskForThePinAndServeRetransmitRequests) {
    Session::Config config;
    config.name = "Orvane";
    config.pin = "4321";
    Ours ours(false, config);
    auto dev = device({"--role", "client", "--pin", "4321", "--target", std::to_string(ours.udp.port)});
    ours.devicePort = readyPort(ours, *dev);
    ASSERT_NE(ours.devicePort, 0) << seenText();

    dev->tell("invite");
    ASSERT_TRUE(until(ours, *dev, [&] { return ours->state == Session::established && saw("established Orvane"); }))
        << seenText() << ours->reason;
    EXPECT_EQ(ours->peerName, "PyDevice");

    // The device misses three of our datagrams and asks for what copies did not bring.
    ASSERT_TRUE(until(ours, *dev, [&] { return saw("ump f0000101 0000001d 00000000 00000000"); })) << seenText();
    dev->tell("skip 3");
    ASSERT_TRUE(until(ours, *dev, [&] { return saw("skipping 3"); })) << seenText();
    for (uint8_t key = 0x30; key < 0x34; ++key) {
        const uint8_t note[3] = {0x90, key, 0x40};
        ours->sendMidi(note, 3);
        ours->flush(ours.now);
    }
    ASSERT_TRUE(until(ours, *dev, [&] { return saw("ump 20903340"); })) << seenText();
    std::vector<std::string> notes;
    for (const auto& e : seen_)
        if (e.rfind("ump 2090", 0) == 0) notes.push_back(e);
    EXPECT_EQ(notes, (std::vector<std::string>{"ump 20903040", "ump 20903140", "ump 20903240", "ump 20903340"}));
    // Where the gap starts depends on how many stream messages the device had
    // before it began to skip; that it noticed one and asked for it does not.
    EXPECT_TRUE(std::any_of(seen_.begin(), seen_.end(), [](const std::string& e) { return e.rfind("gap ", 0) == 0; }))
        << seenText();
    EXPECT_GE(ours->stats.retransmitServed, 1u);

    // Data from the device, then its Bye.
    dev->tell("send 20b00740");
    ASSERT_TRUE(until(ours, *dev, [&] { return ours.midi.size() == 1; })) << seenText();
    EXPECT_EQ(ours.midi[0], (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
    dev->tell("bye 1");
    ASSERT_TRUE(until(ours, *dev, [&] { return ours->state == Session::ended; })) << seenText();
    EXPECT_EQ(ours->reason, "Ended by the other side.");
}

TEST_F(Nm2Device, AsHostWeRefuseAWrongPin) {
    Session::Config config;
    config.name = "Orvane";
    config.pin = "4321";
    Ours ours(false, config);
    auto dev = device({"--role", "client", "--pin", "0000", "--target", std::to_string(ours.udp.port)});
    ours.devicePort = readyPort(ours, *dev);
    ASSERT_NE(ours.devicePort, 0) << seenText();
    dev->tell("invite");
    ASSERT_TRUE(until(ours, *dev, [&] { return saw("bye 67"); })) << seenText();
    EXPECT_EQ(ours->state, Session::ended);
    EXPECT_EQ(ours->reason, "A client sent a wrong PIN.");
}
