// The virtual ports and the local MIDI devices on a real JACK server (the
// dummy backend, started here under a name of its own), seen and used by
// another JACK client.
#include "host/LocalMidi.h"
#include "host/VirtualPorts.h"
#include "midi/TextWidth.h"
#include "support/Hex.h"
#include "support/Jack.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace orvane {
namespace {

using test::bytes;
using test::waitFor;

// The JACK server answers slowly on a loaded machine.
constexpr std::chrono::seconds kJackPatience{30};
using Messages = std::vector<std::vector<uint8_t>>;

// Set up before the tests run and shared by them, so the ports and the tester clients meet on the
// same server.
const test::JackServer& jack = test::JackServer::add("orvane-hostmidi-test", "the JACK backend is not tried.");

// Skipping in SetUp() keeps the test body from running, so a computer without a usable JACK server
// reports skipped tests and not failures.
class OnJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!jack.skipWhy().empty()) GTEST_SKIP() << jack.skipWhy();
    }
};

TEST_F(OnJack, VirtualPortPairIsSeenWrittenAndReadByAnotherClient) {
    VirtualPorts ports;
    std::wstring backend, error;
    ASSERT_TRUE(ports.load(backend, error)) << narrow(error);
    EXPECT_EQ(backend, L"JACK");
    // The callback may run on another thread than the test, so got is touched only under this
    // lock. The bytes are copied there, so they outlive the call.
    std::mutex lock;
    Messages got;
    int id = ports.open(portName(L"Orvane \u00B7 ", L"Bob"), [&](const uint8_t* b, size_t n) {
        std::lock_guard guard(lock);
        got.emplace_back(b, b + n);
    });
    // open() hands back an id before the port is ready, so the test waits for the work to finish
    // before it reads the state.
    ASSERT_TRUE(ports.idle(30000));
    ASSERT_EQ(ports.info(id).state, VirtualPorts::kOpen) << narrow(ports.info(id).status);

    std::string lsp = jack.listed();
    // The list names ports as client:port, one on each line. The line break in the search makes
    // sure that the name ends there.
    EXPECT_NE(lsp.find("Orvane:Orvane \u00B7 Bob in\n"), std::string::npos) << lsp;
    EXPECT_NE(lsp.find("Orvane:Orvane \u00B7 Bob out\n"), std::string::npos) << lsp;

    test::JackTester tester(jack.name(), "to orvane", "from orvane");
    ASSERT_TRUE(tester.ok());
    // Directions are seen from the program: what the tester plays into the "in" port reaches the
    // callback, and what ports.send() sends comes from the "out" port.
    ASSERT_TRUE(tester.playInto("Orvane:Orvane \u00B7 Bob in"));
    ASSERT_TRUE(tester.hearFrom("Orvane:Orvane \u00B7 Bob out"));

    tester.send(bytes("90 3C 40"));
    // A short System Exclusive message follows a plain note, and each must arrive as one callback
    // of its own, in this order.
    tester.send(bytes("F0 7E 7F 06 01 F7"));
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard guard(lock);
            return got.size() >= 2;
        },
        kJackPatience))
        << tester.cycleReport();
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(got, (Messages{bytes("90 3C 40"), bytes("F0 7E 7F 06 01 F7")}));
    }

    const std::vector<uint8_t> off = bytes("80 3C 00");
    ASSERT_TRUE(ports.send(id, off.data(), off.size()));
    // Each look appends what received() returns, which relies on a message being handed over only
    // once.
    Messages out;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& m : tester.received()) out.push_back(m);
            return !out.empty();
        },
        kJackPatience))
        << tester.cycleReport();
    EXPECT_EQ(out, Messages{off});

    // The longest System Exclusive message a port takes, both ways: JACK
    // carries it in pieces, each side joins them.
    std::vector<uint8_t> longest(65535, 0x55);
    // The 65535 bytes include the start byte F0 and the end byte F7. The filling 0x55 is below
    // 0x80, as MIDI data bytes must be.
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    ASSERT_TRUE(ports.send(id, longest.data(), longest.size()));
    std::vector<uint8_t> joined;
    Messages events;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& m : tester.received()) {
                // The bytes are copied before the message is moved into events, since a moved
                // vector no longer holds them. The wait counts bytes because the number of pieces
                // is up to JACK.
                joined.insert(joined.end(), m.begin(), m.end());
                events.push_back(std::move(m));
            }
            return joined.size() >= longest.size();
        },
        kJackPatience))
        << tester.cycleReport();
    // Compared as a bool so that a failure prints a short report and not two lists of 65535 bytes.
    EXPECT_TRUE(joined == longest) << joined.size() << " bytes; " << test::eventsReport(events) << "; "
                                   << tester.cycleReport();
    std::vector<uint8_t> pieces(1000, 0x66);
    pieces.front() = 0xF0;
    pieces.back() = 0xF7;
    // The 1000 bytes go out as 400, 400 and 200, with std::min stopping the last piece at the end.
    // Only the first piece starts with F0 and only the last ends with F7, so the port has to join
    // them.
    for (size_t at = 0; at < pieces.size(); at += 400)
        tester.send(std::vector<uint8_t>(pieces.begin() + at, pieces.begin() + std::min(at + 400, pieces.size())));
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard guard(lock);
            return got.size() >= 3;
        },
        kJackPatience))
        << tester.cycleReport();
    {
        std::lock_guard guard(lock);
        // Entries 0 and 1 are the two messages from before, so the joined message must be a single
        // entry at index 2.
        EXPECT_EQ(got[2], pieces);
    }

    ports.close(id);
    // Closing is waited for like opening, otherwise the list could still show the port.
    ASSERT_TRUE(ports.idle(30000));
    EXPECT_EQ(jack.listed().find("Bob"), std::string::npos);
}

TEST_F(OnJack, AnotherClientsPortsAreDevicesThatOpenCarryAndUnplug) {
    test::JackTester tester(jack.name(), "keys", "synth");
    ASSERT_TRUE(tester.ok());
    std::mutex lock;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> got;
    LocalMidi devices(L"Orvane \u00B7 ", [&](const std::string& id, const uint8_t* b, size_t n) {
        std::lock_guard guard(lock);
        got.emplace_back(id, std::vector<uint8_t>(b, b + n));
    });
    // An id is made of direction, client and port. The tester's output "keys" is an "in" device
    // because its messages come into the program, and its input "synth" is an "out" device.
    const std::string in = "in:tester:keys", out = "out:tester:synth";
    devices.setWanted({in, out});
    // Gives an empty text while a device is not listed, so the wait below simply goes on until
    // both have appeared and opened.
    auto state = [&](const std::string& id) {
        for (auto& d : devices.devices())
            if (d.id == id) return d.state;
        return std::string();
    };
    ASSERT_TRUE(waitFor([&] { return state(in) == "open" && state(out) == "open"; }, kJackPatience))
        << state(in) << state(out);

    tester.send(bytes("B0 07 64"));
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard guard(lock);
            return !got.empty();
        },
        kJackPatience))
        << tester.cycleReport();
    {
        std::lock_guard guard(lock);
        // The callback names the device with each message, so input from several devices can be
        // told apart.
        EXPECT_EQ(got[0].first, in);
        EXPECT_EQ(got[0].second, bytes("B0 07 64"));
    }

    // A program change has only two bytes and must arrive with that length, not filled up to
    // three.
    const std::vector<uint8_t> program = bytes("C0 05");
    ASSERT_TRUE(devices.send(out, program.data(), program.size()));
    Messages arrived;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& m : tester.received()) arrived.push_back(m);
            return !arrived.empty();
        },
        kJackPatience))
        << tester.cycleReport();
    EXPECT_EQ(arrived, Messages{program});

    tester.dropOutput();
    // A wanted device whose port has gone stays in the list as "unplugged". Were it removed,
    // state() would give an empty text and the wait would fail.
    EXPECT_TRUE(waitFor([&] { return state(in) == "unplugged"; }, kJackPatience)) << state(in);
}

} // namespace
} // namespace orvane
