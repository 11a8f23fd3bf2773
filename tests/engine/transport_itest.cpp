// A transport registered by the test: its endpoints in the engine's list,
// the app-facing port the engine keeps for each endpoint, the automatic
// routes both ways and the alerts as the endpoint comes, goes and returns.
#include "host_midi_support.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Stands in for a real link: it records what the engine sends and lists whatever endpoints the
// test puts into `list`.
class TestTransport : public Transport {
public:
    explicit TestTransport(std::string prefix) : prefix_(std::move(prefix)) {}
    std::string prefix() const override { return prefix_; }
    bool send(const std::string& endpoint, const uint8_t* bytes, size_t length) override {
        // The engine may send from a thread of its own, so the tests take this lock as well before
        // they read `sent`.
        std::lock_guard<std::mutex> hold(lock);
        // The bytes are copied, so the record does not depend on the caller's buffer. Returning
        // true reports each message as sent.
        sent.emplace_back(endpoint, Bytes(bytes, bytes + length));
        return true;
    }
    std::vector<EndpointInfo> endpointList() override { return list; }

    std::mutex lock;
    std::vector<std::pair<std::string, Bytes>> sent;
    std::vector<EndpointInfo> list;

private:
    std::string prefix_;
};

// Keeps the order of the engine's list, on which the checks of routes[0] and routes[1] rest.
std::vector<Route> routesAt(Engine& engine, const std::string& endpoint) {
    std::vector<Route> out;
    for (auto& route : engine.routes())
        if (route.from == endpoint || route.to == endpoint) out.push_back(route);
    return out;
}

// Returns a copy, because callers pass the engine's list as a temporary that is gone after the
// statement.
std::optional<EndpointInfo> listed(const std::vector<EndpointInfo>& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const EndpointInfo& e) { return e.id == id; });
    if (it == list.end()) return std::nullopt;
    return *it;
}

// An engine on the fake MIDI system with one transport registered, whose endpoints the tests bring
// up and take away by calling the engine as a transport would.
class Transports : public ::testing::Test {
protected:
    void SetUp() override {
        fake();
        engine = started(midiConfig("Host"));
        engine->addTransport(&ble);
    }
    void TearDown() override {
        // The engine holds a bare pointer to the transport, so that is taken back before the
        // engine goes.
        engine->removeTransport(&ble);
        engine.reset();
        fake().takeReceived(0);
    }
    // Declared before the engine and so destroyed after it: the pointer stays valid even if
    // TearDown did not run to its end.
    TestTransport ble{"ble"};
    std::unique_ptr<Engine> engine;
};

TEST_F(Transports, AnEndpointThatComesUpGetsAPortAndRoutesBothWaysOnceAndKeepsThemWhileItIsAway) {
    engine->transportEndpoint("ble:Keys", "", true, false);
    // Reading the alerts also empties them, so later checks see just what came since.
    EXPECT_EQ(alertTexts(*engine), std::vector<std::string>{"info: Keys connected."});
    const auto routes = routesAt(*engine, "tport:ble:Keys");
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_TRUE(routes[0].automatic && routes[0].from == "tport:ble:Keys" && routes[0].to == "ble:Keys");
    EXPECT_TRUE(routes[1].automatic && routes[1].from == "ble:Keys" && routes[1].to == "tport:ble:Keys");
    // The entry and its routes are there at once, but the port behind it is opened in the
    // background and turns live later.
    ASSERT_TRUE(waitFor([&] {
        const auto entry = listed(engine->endpoints(), "tport:ble:Keys");
        return entry && entry->live;
    }));
    const auto entry = listed(engine->endpoints(), "tport:ble:Keys");
    EXPECT_EQ(entry->kind, "midiPort");
    EXPECT_EQ(entry->name, "Orvane \u00B7 Keys");
    EXPECT_EQ(entry->peerId, 0);

    // Coming up again renames it and adds nothing.
    engine->transportEndpoint("ble:Keys", "Piano", true, false);
    EXPECT_TRUE(alertTexts(*engine).empty());
    EXPECT_EQ(routesAt(*engine, "tport:ble:Keys").size(), 2u);
    EXPECT_EQ(listed(engine->endpoints(), "tport:ble:Keys")->name, "Orvane \u00B7 Piano");

    // No name is given this time, and the alert still says Piano: the engine remembers the last
    // name it was told.
    engine->transportEndpoint("ble:Keys", "", false, false);
    EXPECT_EQ(alertTexts(*engine),
              std::vector<std::string>{"warning: Piano went away; Orvane keeps its port and reconnects."});
    EXPECT_EQ(routesAt(*engine, "tport:ble:Keys").size(), 2u);
    // The system port made under the first name is still open; the new name has changed the
    // engine's list, not that port.
    EXPECT_NE(fake().ownSource("Orvane \u00B7 Keys"), 0u);

    // Away and never seen are both quiet otherwise.
    engine->transportEndpoint("ble:Other", "", false, false);
    engine->transportEndpoint("ble:Other", "", false, true);
    EXPECT_TRUE(alertTexts(*engine).empty());
    EXPECT_FALSE(listed(engine->endpoints(), "tport:ble:Other").has_value());
}

TEST_F(Transports, MusicProgramsPlayIntoTheEndpointThroughItsPortAndHearItFromThePort) {
    engine->transportEndpoint("ble:Keys", "Piano", true, false);
    // The pair is made on a worker: the source may show before the destination.
    ASSERT_TRUE(waitFor([&] {
        return fake().ownSource("Orvane \u00B7 Piano") != 0 && fake().ownDestination("Orvane \u00B7 Piano") != 0;
    }));
    // A port can be visible in the system before the engine marks it live, so both are waited for.
    ASSERT_TRUE(waitFor([&] { return listed(engine->endpoints(), "tport:ble:Keys")->live; }));
    const midisys::Ref portIn = fake().ownDestination("Orvane \u00B7 Piano");
    const midisys::Ref portOut = fake().ownSource("Orvane \u00B7 Piano");

    // There is no wait after this: what a program writes into the port has to reach the transport
    // before the write returns.
    ASSERT_TRUE(fake().write(portIn, {bytes("90 3C 40")}));
    {
        std::lock_guard<std::mutex> hold(ble.lock);
        ASSERT_EQ(ble.sent.size(), 1u);
        EXPECT_EQ(ble.sent[0].first, "ble:Keys");
        EXPECT_EQ(ble.sent[0].second, bytes("90 3C 40"));
    }

    // Throws away what came earlier, so that the comparison below sees the two calls that follow
    // and nothing else.
    fake().takeReceived(portOut);
    engine->fromTransport("ble:Keys", bytes("80 3C 00").data(), 3);
    engine->fromTransport("ble:Keys", bytes("3C 00").data(), 2); // no status byte: nothing at all
    EXPECT_EQ(fake().takeReceived(portOut), std::vector<Bytes>{bytes("80 3C 00")});

    std::vector<LogEntry> log;
    uint64_t dropped = 0;
    engine->takeLog(log, dropped);
    const auto in = std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return !e.out; });
    ASSERT_NE(in, log.end());
    // One incoming entry shows that the bytes without a status were not logged either, and that
    // what the program wrote into the port does not count as incoming.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogEntry& e) { return !e.out; }), 1);
    EXPECT_EQ(in->kind, kLogBle);
    // The log holds a device number, which leads to the name given and not to the identifier
    // ble:Keys.
    EXPECT_EQ(engine->deviceName(in->device), "Piano");
}

TEST_F(Transports, AnEndpointGoneForGoodTakesItsPortAndEveryRouteAtItWithIt) {
    engine->transportEndpoint("ble:Keys", "", true, false);
    ASSERT_TRUE(waitFor([&] { return fake().ownSource("Orvane \u00B7 Keys") != 0; }));
    // A route made by hand at the port. It has to go together with the two automatic ones, and
    // just those two return when the endpoint does.
    Route mine;
    mine.from = "tport:ble:Keys";
    mine.to = "peer:7";
    std::string error;
    ASSERT_TRUE(engine->addRoute(mine, error)) << error;
    // Clears the alert of the connection, so that the check below proves that leaving for good is
    // silent.
    alertTexts(*engine);

    engine->transportEndpoint("ble:Keys", "", false, true);
    EXPECT_TRUE(routesAt(*engine, "tport:ble:Keys").empty());
    EXPECT_FALSE(listed(engine->endpoints(), "tport:ble:Keys").has_value());
    EXPECT_TRUE(alertTexts(*engine).empty());
    // Routes and list entry are gone at once; the system port is closed in the background and
    // needs the wait.
    EXPECT_TRUE(waitFor([&] { return fake().ownSource("Orvane \u00B7 Keys") == 0; }));

    // Back again: a fresh port and a fresh pair of routes.
    engine->transportEndpoint("ble:Keys", "", true, false);
    EXPECT_EQ(routesAt(*engine, "tport:ble:Keys").size(), 2u);
    engine->transportEndpoint("ble:Keys", "", false, true);
}

TEST_F(Transports, TheDisplayNameIsGivenOrElseTheTextAfterTheFirstColon) {
    // Only the first colon separates: ble:Hall:Desk gives Hall:Desk. Without a colon the whole
    // identifier is shown, and a given name wins over both.
    const struct {
        const char* endpoint;
        const char* given;
        const char* display;
    } cases[] = {
        {"ble:Keys", "", "Keys"},
        {"ble:Hall:Desk", "", "Hall:Desk"},
        {"Loose", "", "Loose"},
        {"ble:AA-BB", "Drum pads", "Drum pads"},
    };
    for (const auto& c : cases) {
        engine->transportEndpoint(c.endpoint, c.given, true, false);
        EXPECT_EQ(alertTexts(*engine), std::vector<std::string>{std::string("info: ") + c.display + " connected."})
            << c.endpoint;
        const auto entry = listed(engine->endpoints(), std::string("tport:") + c.endpoint);
        ASSERT_TRUE(entry.has_value()) << c.endpoint;
        EXPECT_EQ(entry->name, std::string("Orvane \u00B7 ") + c.display);
        // Leaving for good raises no alert, so the next round finds its own connection alert alone
        // in the queue.
        engine->transportEndpoint(c.endpoint, "", false, true);
    }
}

TEST_F(Transports, ATransportIsListedOnceHoweverOftenItRegistersAndNotAfterItLeaves) {
    ble.list = {{"ble:Keys", "ble", "Keys", 0, true}};
    // The second registration, after the one in SetUp. Were it kept twice, the endpoint would be
    // listed twice.
    engine->addTransport(&ble);
    auto count = [&] {
        const auto list = engine->endpoints();
        return std::count_if(list.begin(), list.end(), [](const EndpointInfo& e) { return e.id == "ble:Keys"; });
    };
    EXPECT_EQ(count(), 1);

    Route route;
    route.from = "dev:Pads";
    route.to = "ble:Keys";
    std::string error;
    ASSERT_TRUE(engine->addRoute(route, error)) << error;
    // This message goes out through the transport and is the one expected in `sent`; the one after
    // the removal must not be added to it.
    engine->fromVirtualDevice("dev:Pads", bytes("90 24 7F").data(), 3);
    // TearDown removes the transport again, so taking away one that is no longer registered
    // happens here too.
    engine->removeTransport(&ble);
    EXPECT_EQ(count(), 0);
    engine->fromVirtualDevice("dev:Pads", bytes("80 24 00").data(), 3); // no transport owns "ble" now
    std::lock_guard<std::mutex> hold(ble.lock);
    EXPECT_EQ(ble.sent.size(), 1u);
}

} // namespace
} // namespace orvane::test
