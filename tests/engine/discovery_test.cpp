// The engine on DNS-SD, over the in-process daemon: its own advertisement,
// the sessions it lists and connects to by name, the address it chooses for
// each, and lost peers found again under a new address.
#include "engine_support.h"
#include "platform/dnssd/InProcess.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::test {
namespace {

using dnssd::InProcessDaemon;
using Bytes = std::vector<uint8_t>;
const std::string kType = "_apple-midi._udp";

// Gives each test a fresh in-process daemon and at most one engine that advertises and browses on
// it. Tests make services come and go on the daemon, then read the engine's list through found(),
// which waits for the engine to catch up.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        daemon = InProcessDaemon::make();
        // Installed before start() creates an engine, so that the engine's advertisement and
        // browse go to this daemon.
        daemon->install();
        daemon->setAddresses("studio.local.", {kLocal}); // this computer's own host
    }
    void TearDown() override {
        engine.reset(); // before the daemon goes
        InProcessDaemon::uninstall();
    }

    // Replaces the engine held by the fixture, so a reference from an earlier call would dangle. A
    // failed start is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    Engine& start(const std::string& name, bool autoReconnect = true) {
        auto config = quietConfig(name);
        config.advertise = config.browse = true;
        config.autoReconnect = autoReconnect;
        engine = std::make_unique<Engine>(config);
        std::string error;
        EXPECT_TRUE(engine->start(error)) << error;
        return *engine;
    }
    // The list once every daemon event is in and the aux thread (every
    // 500 ms) took it as `done` wants it.
    std::vector<Discovered> found(const std::function<bool(const std::vector<Discovered>&)>& done) {
        // flush settles the daemon's side, but the engine takes the events over in its own time,
        // so its list has to be polled. Five seconds cover about ten turns of the aux thread. On a
        // timeout the last list is returned, so callers check it again.
        daemon->flush();
        std::vector<Discovered> list;
        EXPECT_TRUE(waitFor(
            [&] {
                list = engine->discovered();
                return done(list);
            },
            std::chrono::seconds(5)));
        return list;
    }
    // Waits for exactly this many entries, this engine's own included, each with a known port.
    // Port 0 marks an entry that was found but not resolved yet; an address is not required here.
    std::vector<Discovered> found(size_t count) {
        return found([count](const std::vector<Discovered>& list) {
            if (list.size() != count) return false;
            for (const auto& entry : list)
                if (entry.port == 0) return false;
            return true;
        });
    }
    // Returns a pointer into the given list, valid as long as that list lives and is not changed,
    // or null if the name is absent. The comparison is exact, including letter case.
    static const Discovered* named(const std::vector<Discovered>& list, const std::string& name) {
        for (const auto& entry : list)
            if (entry.name == name) return &entry;
        return nullptr;
    }

    std::shared_ptr<InProcessDaemon> daemon;
    std::unique_ptr<Engine> engine;
};

TEST_F(Discovery, ListsTheSessionsFoundMarksItsOwnAndConnectsByNameInAnyLetterCase) {
    Engine& here = start("Booth");
    FakePeer left(freePair());
    daemon->appear("Stage Left", kType, 1, "left.local.", left.control.port);
    daemon->setAddresses("left.local.", {kLocal});
    daemon->appear("Unresolved", kType, 1, "nowhere.local.", 7000);

    // Waiting for a count of three is not enough: the address is a separate event from the
    // service, so Stage Left may be listed before it can be called.
    const auto list = found([](const std::vector<Discovered>& list) {
        const Discovered* stage = named(list, "Stage Left");
        return list.size() == 3 && stage != nullptr && !stage->address.empty();
    });
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Booth") << "in the order of the lower-cased names";
    EXPECT_TRUE(list[0].self);
    EXPECT_EQ(list[0].port, here.controlPort());
    const Discovered* stage = named(list, "Stage Left");
    ASSERT_NE(stage, nullptr);
    EXPECT_FALSE(stage->self);
    EXPECT_EQ(stage->address, "127.0.0.1");
    EXPECT_EQ(stage->addresses, std::vector<std::string>{"127.0.0.1"});
    // The daemon was given "left.local." with the closing dot of a full DNS name; the list shows
    // it without.
    EXPECT_EQ(stage->host, "left.local");
    EXPECT_EQ(stage->port, left.control.port);
    EXPECT_EQ(stage->peerId, 0);
    EXPECT_TRUE(named(list, "Unresolved")->address.empty());

    EXPECT_EQ(here.connectDiscovered("booth", true, nullptr), 0) << "never this engine itself";
    EXPECT_EQ(here.connectDiscovered("unresolved", true, nullptr), 0) << "no address to call";
    EXPECT_EQ(here.connectDiscovered("Nobody", true, nullptr), 0);
    const int id = here.connectDiscovered("sTAGE lEFT", true, nullptr);
    ASSERT_NE(id, 0);
    // An AppleMIDI command packet starts with two FF bytes followed by two letters, "IN" for an
    // invitation. The size check comes first so that shorter packets are not read past their end.
    const auto in = left.control.receiveIf([](const Bytes& b) { return b.size() > 4 && b[2] == 'I' && b[3] == 'N'; });
    EXPECT_FALSE(in.empty()) << "the invitation goes to the service's address and port";
    const auto row = peerInfo(here, id);
    EXPECT_EQ(row.name, "Stage Left");
    EXPECT_EQ(row.port, left.control.port);
    // The pointer leads into a temporary list, which lives until the end of this full expression;
    // keeping the pointer for a later line would leave it dangling.
    EXPECT_EQ(named(here.discovered(), "Stage Left")->peerId, id);
    for (const auto& alert : here.takeAlerts())
        EXPECT_EQ(alert.text.find("advertising again"), std::string::npos) << "the start advertised on that address";
}

TEST_F(Discovery, ANameTooLongForDnsSdIsAdvertisedCutAtACharacterAndStillKnownAsItsOwn) {
    // The name has 62 + 2 + 4 = 68 bytes, while a DNS-SD instance name holds at most 63. Byte 63
    // is the first half of the two-byte character, so the whole character goes and 62 bytes
    // remain.
    const std::string name = std::string(62, 'a') + "\xC3\xA9" + "bbbb"; // the cut falls inside the e-acute
    start(name);
    const auto list = found(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, std::string(62, 'a'));
    // The listed name differs from the configured one, so recognising itself has to work with the
    // shortened name.
    EXPECT_TRUE(list[0].self);
}

TEST_F(Discovery, TheAddressChosenIsThisComputerThenOneInALocalNetworkThenTheFirst) {
    Engine& here = start("Desk");
    const auto local = localAddresses();
    // Runs chooseAddress on a made-up service and returns the address, with " self" added if it
    // was taken for this engine. self starts as true, so a chooseAddress that leaves it untouched
    // shows up in the result. The engine's lock is held during the call, as the running engine's
    // threads share this state.
    auto choose = [&](std::vector<uint32_t> addresses, uint16_t port = 5004, const std::string& name = "Other") {
        Mdns::Service service;
        service.name = name;
        service.port = port;
        service.addresses = std::move(addresses);
        bool self = true;
        std::lock_guard<std::recursive_mutex> hold(internals(here).lock());
        const std::string chosen = internals(here).chooseAddress(service, self);
        return chosen + (self ? " self" : "");
    };
    // Both addresses come from ranges reserved for documentation, so no local network is expected
    // to contain them.
    const uint32_t far = parseIp("198.51.100.7"), farther = parseIp("203.0.113.9");
    EXPECT_EQ(choose({}), "");
    EXPECT_EQ(choose({far, kLocal}), "127.0.0.1");
    // An entry counts as this engine itself when address, port and name all fit, the name in any
    // letter case. The next two lines change the name alone and then the port alone, and each is
    // enough to make it another session.
    EXPECT_EQ(choose({kLocal}, here.controlPort(), "DESK"), "127.0.0.1 self");
    EXPECT_EQ(choose({kLocal}, here.controlPort(), "Other"), "127.0.0.1");
    EXPECT_EQ(choose({kLocal}, 5004, "Desk"), "127.0.0.1");
    if (local.empty() || local[0].prefix < 1 || local[0].prefix > 30) return; // no local network to lie in
    // A neighbour: the first local address with its last bit flipped.
    const uint32_t neighbour = htonl(ntohl(local[0].ip) ^ 1u);
    EXPECT_EQ(choose({far, neighbour}), ipText(neighbour));
    EXPECT_EQ(choose({far, farther}), "198.51.100.7");
    // An address of this computer's own interfaces is replaced by loopback, even when a far
    // address stands before it.
    EXPECT_EQ(choose({far, local[0].ip}), "127.0.0.1");
}

TEST_F(Discovery, ALostOutgoingPeerWhoseSessionShowsUpElsewhereGetsThatAddress) {
    // No reconnecting: nothing is ever sent to these addresses.
    Engine& here = start("Wings", false);
    struct Case {
        const char* name;
        const char* ip;
        bool initiator;
        bool live;
        const char* service; // the address its service shows up under
        const char* expected;
    };
    // The first row meets all the conditions for a move. Each of the others breaks one: a loopback
    // address, a session the other side started, a session still live, and a service that is this
    // engine itself.
    const Case cases[] = {
        {"Moved", "198.51.100.20", true, false, "198.51.100.21", "198.51.100.21"},
        {"Loopback", "127.0.0.1", true, false, "198.51.100.22", "127.0.0.1"},
        {"Invited us", "198.51.100.23", false, false, "198.51.100.24", "198.51.100.23"},
        {"Still live", "127.0.0.5", true, true, "198.51.100.25", "127.0.0.5"},
        {"Wings", "198.51.100.26", true, false, "127.0.0.1", "198.51.100.26"}, // that service is this engine
    };
    std::vector<std::shared_ptr<Engine::Peer>> peers;
    for (const auto& c : cases) {
        // "Wings" is not announced here because the engine already advertises a service of that
        // name, which is the one the last case is about.
        if (std::string(c.name) != "Wings") {
            const std::string host = std::string(c.name) + ".local.";
            daemon->appear(c.name, kType, 1, host, 7000);
            daemon->setAddresses(host, {parseIp(c.service)});
        }
    }
    // Four services announced above plus the engine's own. They must be in the list before the
    // lock is taken, since the pass below works on what has been found.
    found(5); // with this engine itself
    // Held to the end of the test, so that the engine's threads cannot work on these peers between
    // their setup, the one pass run by hand and the checks. The lock is recursive, so calls on
    // this thread may take it again.
    std::lock_guard<std::recursive_mutex> hold(internals(here).lock());
    for (const auto& c : cases) {
        auto peer = internals(here).newPeer(c.initiator);
        peer->name = c.name;
        peer->ip = parseIp(c.ip);
        peer->port = 5004;
        // Any value but 0 would do: a moved peer has it reset to 0, which would not show if it had
        // started there.
        peer->retryAt = 99;
        if (c.live) peer->session = std::make_unique<Session>(here.token(), "Wings", true, 1);
        peers.push_back(peer);
    }
    internals(here).discoveryLocked(here.nowUs());
    for (size_t i = 0; i < peers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(ipText(peers[i]->ip), cases[i].expected);
        // A case counts as moved when the expected address differs from its first one. It must
        // then also have taken the service's port 7000, with the data port one above; the others
        // keep 5004.
        const bool moved = std::string(cases[i].expected) != cases[i].ip;
        EXPECT_EQ(peers[i]->port, moved ? 7000 : 5004);
        if (moved) {
            EXPECT_EQ(peers[i]->dataPort, 7001);
            EXPECT_EQ(peers[i]->host, cases[i].expected);
            EXPECT_EQ(peers[i]->retryAt, 0u) << "called again at the next tick";
        }
    }
}

TEST_F(Discovery, ASessionEndedByTheOtherSideIsCalledAgainOnlyAfterItsServiceCameBack) {
    Engine& here = start("Mixer");
    FakePeer box(freePair());
    daemon->appear("Box", kType, 1, "box.local.", box.control.port);
    daemon->setAddresses("box.local.", {kLocal});
    found(2);
    const int id = here.connect("127.0.0.1", box.control.port, "Box", true, nullptr);
    auto isInvitation = [](const Bytes& b) { return b.size() > 4 && b[2] == 'I' && b[3] == 'N'; };
    // The order matters: AppleMIDI invites on the control port first, and the invitation on the
    // data port follows once that one is accepted. Each answer repeats the token of its invitation
    // and goes to the matching port of the engine, the data port being the control port plus one.
    for (Socket* socket : {&box.control, &box.data}) {
        const auto in = socket->receiveIf(isInvitation);
        apple::Packet p;
        ASSERT_TRUE(apple::parse(in.data(), in.size(), p));
        socket->sendTo(socket == &box.control ? here.controlPort() : here.controlPort() + 1,
                       applePacket(apple::Cmd::OK, p.token, box.ssrc, "Box"));
    }
    ASSERT_TRUE(waitFor([&] { return peerInfo(here, id).state == "connected"; }));
    // BY is the other side's goodbye. It leaves the peer in the state "ended", although
    // reconnecting is switched on in this engine.
    box.control.sendTo(here.controlPort(), applePacket(apple::Cmd::BY, 0, box.ssrc));
    ASSERT_TRUE(waitFor([&] { return peerInfo(here, id).state == "ended"; }));

    EXPECT_TRUE(box.control.receiveIf(isInvitation, 2500).empty()) << "same service: not called again";
    daemon->disappear("Box", kType, 1);
    // The engine must have noticed the loss before the service returns; announced again too early,
    // the service might look as if it had been there all along.
    found([](const std::vector<Discovered>& list) { return named(list, "Box") == nullptr; });
    daemon->appear("Box", kType, 1, "box.local.", box.control.port);
    found(2);
    EXPECT_FALSE(box.control.receiveIf(isInvitation, 4000).empty()) << "the service came back: called again";
}

TEST_F(Discovery, AfterAWakeTheBrowseIsRestartedByTheAuxThread) {
    Engine& here = start("Lobby");
    found(1);
    ASSERT_EQ(daemon->running(InProcessDaemon::Kind::browse), 1u);
    // The restart stops the browse and starts a new one, which is made to fail.
    daemon->failNext(InProcessDaemon::Kind::browse, -1);
    here.resume();
    // The count stays at 0 because the new browse fails. With a successful restart the gap could
    // be too short for this polling to catch.
    EXPECT_TRUE(waitFor([&] { return daemon->running(InProcessDaemon::Kind::browse) == 0; }));
}

} // namespace
} // namespace orvane::test
