// The Network MIDI 2.0 host on loopback: its port, its endpoints, the
// answers to devices without a session, invitations both ways between two
// hosts, the worker's timers on a stepped clock, and the list of found
// devices over the in-process DNS-SD daemon.
#include "transports/NetMidi2.h"

#include "host/LocalAddresses.h"
#include "midi/Udp.h"
#include "platform/dnssd/InProcess.h"
#include "tests/support/Ports.h"
#include "tests/support/SteppedClock.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <mutex>

namespace orvane::nm2 {
namespace {

using test::UdpPeer;
using test::waitFor;
using Datagram = std::vector<uint8_t>;

// What the host's callbacks reported. They may run on another thread than the test, so both lists
// are filled under `lock`.
struct Heard {
    std::mutex lock;
    std::vector<std::tuple<std::string, std::string, bool>> endpoints;
    std::vector<std::pair<std::string, Datagram>> midi;
    // Counts reports, not endpoints that are up now: after one connection has come and gone,
    // ups(true) and ups(false) are both 1.
    size_t ups(bool up) {
        std::lock_guard hold(lock);
        size_t n = 0;
        for (const auto& e : endpoints) n += std::get<2>(e) == up;
        return n;
    }
};

// Keeps the host on loopback and off DNS-SD, so that tests neither meet real devices nor each
// other. A test that needs the found list turns `advertise` and `browse` on again.
NetMidi2::Config settings(const std::string& name, uint16_t port) {
    NetMidi2::Config config;
    config.name = name;
    config.port = port;
    config.bind = "127.0.0.1";
    config.advertise = config.browse = false;
    config.session.name = name;
    return config;
}

// A host whose callbacks fill `heard`, on a clock the test steps.
struct Host {
    // Declared before `host` and so destroyed after it: the callbacks write here through `this`
    // for as long as the host lives.
    Heard heard;
    std::shared_ptr<test::SteppedClock> clock = std::make_shared<test::SteppedClock>();
    std::unique_ptr<NetMidi2> host;
    explicit Host(NetMidi2::Config config) {
        host = std::make_unique<NetMidi2>(
            std::move(config),
            [this](const std::string& endpoint, const uint8_t* bytes, size_t length) {
                std::lock_guard hold(heard.lock);
                heard.midi.emplace_back(endpoint, Datagram(bytes, bytes + length));
            },
            [this](const std::string& endpoint, const std::string& name, bool up) {
                std::lock_guard hold(heard.lock);
                heard.endpoints.emplace_back(endpoint, name, up);
            });
        // Set before start, so that the timers run on the stepped clock from the beginning.
        host->setClock(clock);
    }
    bool start() {
        std::string error;
        const bool ok = host->start(error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    NetMidi2* operator->() { return host.get(); }
    // Steps the clock by `ms` in steps of 100 ms, letting the worker pass after each.
    void advance(uint64_t ms) {
        // The clock counts in microseconds, so 100'000 is one step of 100 ms. A length that is no
        // multiple of 100 is rounded up: 150 would move 200. Small steps with a short real sleep
        // let the worker act on timers in their order; one big jump would make several fall due
        // together. advance(9500) takes 95 steps, about half a second of real time.
        for (uint64_t done = 0; done < ms; done += 100) {
            clock->advance(100'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Returns a copy of the row as it is now, or nothing when the id is not listed. Fetch it again
    // to see a change.
    std::optional<NetMidi2::Peer> row(int32_t id) {
        for (auto& p : host->peers())
            if (p.id == id) return p;
        return std::nullopt;
    }
};

// Puts all the commands into one datagram behind a single signature.
Datagram datagram(const std::vector<Command>& commands) {
    Datagram d;
    begin(d);
    for (const auto& c : commands) append(d, c);
    return d;
}

std::vector<Command> commandsOf(const Datagram& d) {
    std::vector<Command> out;
    parse(d.data(), d.size(), out);
    return out;
}

// The first command of the next datagram that reaches `peer`; code 0 when none comes.
Command next(UdpPeer& peer, int timeoutMs = 2000) {
    // Further commands of the same datagram are dropped. A datagram that holds no readable command
    // also gives code 0, just like a timeout.
    const auto commands = commandsOf(peer.receive(timeoutMs));
    return commands.empty() ? Command{} : commands.front();
}

TEST(Nm2Host, ATakenPortMovesToTheNextAndTwentyTakenPortsFailNamingTheFirst) {
    // One port more than the host tries, all free in a row, so that the ports the test takes and
    // the one after them are its own.
    const uint16_t base = test::freeRun(NetMidi2::kPorts + 1);
    ASSERT_NE(base, 0);
    std::vector<std::unique_ptr<UdpPeer>> taken;
    taken.push_back(std::make_unique<UdpPeer>("127.0.0.1", base));
    {
        // Lives in a block of its own: its end frees base + 1, which the loop below has to take.
        Host host(settings("Desk", base));
        ASSERT_TRUE(host.start());
        EXPECT_EQ(host->port(), base + 1);
    }
    for (int i = 1; i < NetMidi2::kPorts; ++i)
        taken.push_back(std::make_unique<UdpPeer>("127.0.0.1", static_cast<uint16_t>(base + i)));
    // With base to base + kPorts - 1 taken, every try fails, and the message names the port asked
    // for, not the last one tried. Port 0 is refused with the same text instead of letting the
    // system pick a port.
    for (const auto& [port, text] : std::vector<std::pair<uint16_t, std::string>>{
             {base, "No free UDP port for Network MIDI 2.0 from " + std::to_string(base) + "."},
             {0, "No free UDP port for Network MIDI 2.0 from 0."}}) {
        Host host(settings("Desk", port));
        std::string error;
        EXPECT_FALSE(host->start(error));
        EXPECT_EQ(error, text);
        // A failed start leaves the host as if it had not been started: no port and not running.
        EXPECT_EQ(host->port(), 0);
        EXPECT_FALSE(host->isRunning());
    }
}

TEST(Nm2Host, EndpointNamesAreUniqueAmongLiveConnectionsAndFreeAgainAfterADisconnect) {
    Host host(settings("Desk", test::freeRun(NetMidi2::kPorts)));
    ASSERT_EQ(host->connect("127.0.0.1", 5673, "x", false, "", ""), 0) << "not running yet";
    ASSERT_TRUE(host.start());
    struct Case {
        std::string name;
        std::string endpoint;
    };
    // The carriage return and the line feed each turn into a space, hence two spaces in the first
    // endpoint. A name already in use gets the next free number, starting at (2).
    const std::vector<Case> cases = {
        {"Left\r\nRight", "m2:Left  Right"},
        {"Keys", "m2:Keys"},
        {"Keys", "m2:Keys (2)"},
        {"Keys", "m2:Keys (3)"},
    };
    std::vector<int32_t> ids;
    for (const auto& c : cases) {
        // Nothing has to answer at this port: the endpoint name is settled when connect returns,
        // before any session stands.
        const int32_t id = host->connect("127.0.0.1", 9, c.name, false, "", "");
        ASSERT_NE(id, 0);
        ids.push_back(id);
        EXPECT_EQ(host.row(id)->endpoint, c.endpoint) << c.name;
    }
    // Frees the plain name while (2) and (3) stay in use, so the next "Keys" takes the plain name
    // and not (4).
    host->disconnect(ids[1]);
    const int32_t again = host->connect("127.0.0.1", 9, "Keys", false, "", "");
    EXPECT_EQ(host.row(again)->endpoint, "m2:Keys");
    EXPECT_FALSE(host.row(ids[1])) << "a disconnected connection is not reported";
    // Without a name: the host text, a colon and the port.
    const int32_t plain = host->connect("127.0.0.1", 5673, "", true, "", "");
    EXPECT_EQ(host.row(plain)->endpoint, "m2:127.0.0.1:5673");
    EXPECT_EQ(host.row(plain)->name, "127.0.0.1:5673");
}

TEST(Nm2Host, ConnectRefusesPortZeroAndNamesThatDoNotResolve) {
    // Makes every look-up fail with address 0, so the test does not depend on the network's name
    // server. The empty function at the end takes the stub away again for later tests.
    setNameLookUp([](const std::string&) { return uint32_t{0}; });
    Host host(settings("Desk", test::freeRun(NetMidi2::kPorts)));
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host->connect("127.0.0.1", 0, "", true, "", ""), 0);
    EXPECT_EQ(host->connect("no-such-device.invalid", 5673, "", true, "", ""), 0);
    // This one parses as an address, but 0 is also the mark of a failed look-up and is refused the
    // same way.
    EXPECT_EQ(host->connect("0.0.0.0", 5673, "", true, "", ""), 0);
    EXPECT_TRUE(host->peers().empty());
    setNameLookUp({});
}

TEST(Nm2Host, DevicesWithoutASessionGetTheirFixedAnswersAndNothingIsKept) {
    Host host(settings("Desk", test::freeRun(NetMidi2::kPorts)));
    ASSERT_TRUE(host.start());
    UdpPeer device;
    const uint16_t port = host->port();
    struct Case {
        const char* what;
        Command sent;
        uint8_t answer; // 0: none
        uint16_t specific;
    };
    const uint32_t word = 0x20903C64;
    // A ping comes back with its own payload and a Bye is acknowledged, even with no session. Data
    // and retransmit requests make sense just inside one, so they are answered with a Bye whose
    // reason, 5, is in the high byte of 0x0500. A reset gets no answer.
    const std::vector<Case> cases = {
        {"ping", makeSimple(ping, 0, {0x12345678}), pingReply, 0},
        {"bye", makeBye(0x01, ""), byeReply, 0},
        {"UMP data", makeUmp(7, &word, 1), bye, 0x0500},
        {"retransmit request", makeSimple(retransmitRequest, 3, {1}), bye, 0x0500},
        {"session reset", makeSimple(sessionReset, 0, {}), 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(device.sendTo("127.0.0.1", port, datagram({c.sent})));
        // Where silence is expected the full wait passes in each run, so it is kept to 200 ms; an
        // expected answer gets 2 s and normally ends the wait early.
        const Command got = next(device, c.answer ? 2000 : 200);
        EXPECT_EQ(got.code, c.answer) << c.what;
        if (c.answer == bye) {
            EXPECT_EQ(got.specific, c.specific) << c.what;
        }
        if (c.answer == pingReply) {
            EXPECT_EQ(got.payload, std::vector<uint32_t>{0x12345678});
        }
    }
    // Too short, without the signature, empty: no answer.
    for (const Datagram& d : {Datagram{'M', 'I', 'D', 'I'}, Datagram{'X', 'I', 'D', 'I', 0x20, 0, 0, 0}, Datagram{}})
        device.sendTo("127.0.0.1", port, d);
    EXPECT_EQ(next(device, 200).code, 0);
    // None of the exchanges above may leave a row behind, or anyone sending datagrams could fill
    // the list.
    EXPECT_TRUE(host->peers().empty());
}

// Invitations from many source ports: accepted connections that never come
// up count against the limit, so the list stays bounded.
TEST(Nm2Host, InvitationsBeyondTheLimitAreAnsweredTooManyAndMakeNoConnection) {
    NetMidi2::Config config = settings("Desk", test::freeRun(NetMidi2::kPorts));
    config.maxSessions = 3;
    config.pin = "1234"; // so that no invitation comes up by itself
    Host host(config);
    ASSERT_TRUE(host.start());
    std::vector<std::unique_ptr<UdpPeer>> devices;
    size_t tooMany = 0;
    // Each device has its own socket and so its own source port, which makes it a separate peer.
    // Of the 8 invitations the first 3 fill the limit, waiting for a PIN, and the other 5 are
    // turned away.
    for (int i = 0; i < 8; ++i) {
        devices.push_back(std::make_unique<UdpPeer>());
        devices.back()->sendTo("127.0.0.1", host->port(),
                               datagram({makeInvitation("Pad " + std::to_string(i), "ZJ-1", kCanPin)}));
        const Command got = next(*devices.back());
        // The reason of a Bye is the high byte of its specific field. The first three answers have
        // another code or reason and are not counted.
        if (got.code == bye && got.specific >> 8 == kByeTooMany) ++tooMany;
    }
    EXPECT_EQ(tooMany, 5u);
    EXPECT_EQ(host->peers().size(), 3u);

    NetMidi2::Config closed = settings("Booth", test::freeRun(NetMidi2::kPorts));
    // A host that accepts nobody gives the same answer as a full one, from the first invitation
    // on.
    closed.accept = false;
    Host refusing(closed);
    ASSERT_TRUE(refusing.start());
    UdpPeer device;
    device.sendTo("127.0.0.1", refusing->port(), datagram({makeInvitation("Pad", "ZJ-1", 0)}));
    const Command got = next(device);
    EXPECT_EQ(got.code, bye);
    EXPECT_EQ(got.specific >> 8, kByeTooMany);
    EXPECT_TRUE(refusing->peers().empty());
}

TEST(Nm2Host, ANamelessInvitationMakesAConnectionThatGoesTenSecondsAfterItsSessionEnded) {
    Host host(settings("Desk", test::freeRun(NetMidi2::kPorts)));
    ASSERT_TRUE(host.start());
    UdpPeer device;
    // The invitation has no payload and so no name. It is answered with a Bye, yet it leaves a
    // closed connection, listed under a general name.
    device.sendTo("127.0.0.1", host->port(), datagram({makeSimple(invitation, 0, {})}));
    EXPECT_EQ(next(device).code, bye);
    ASSERT_TRUE(waitFor([&] { return host->peers().size() == 1; }));
    EXPECT_EQ(host->peers()[0].endpoint, "m2:Network MIDI 2.0");
    EXPECT_EQ(host->peers()[0].state, "closed");
    // 9.5 s on the stepped clock is still inside the 10 s the row is kept; the next second takes
    // it to 10.5 s and the row goes.
    host.advance(9500);
    EXPECT_EQ(host->peers().size(), 1u);
    host.advance(1000);
    EXPECT_TRUE(waitFor([&] { return host->peers().empty(); }));
}

// Two hosts on loopback: one invites the other.
struct TwoHosts : ::testing::Test {
    Host a{settings("Alpha", test::freeRun(NetMidi2::kPorts))};
    // Held by pointer so that a test can destroy this host while the other one runs on.
    std::unique_ptr<Host> b = std::make_unique<Host>(settings("Bravo", test::freeRun(NetMidi2::kPorts)));
    void SetUp() override {
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b->start());
    }
    int32_t connect(bool keep, const std::string& protocol = "") {
        // Asks the device for its port rather than using the configured one, since start may have
        // moved on to a later port. The name is left empty, so the row can take the name the
        // device tells.
        return a->connect("127.0.0.1", (*b)->port(), "", keep, "", protocol);
    }
    // Up on both sides: the device has also reported the endpoint (a session
    // that comes and goes within one of its passes is never reported).
    bool connected(int32_t id) {
        // Looks the row up afresh on each poll, and a missing row counts as not connected yet.
        return waitFor([&] {
            const auto row = a.row(id);
            return row && row->state == "connected" && b->heard.ups(true) >= 1;
        });
    }
};

TEST_F(TwoHosts, AnInvitationComesUpBothWaysAndCarriesMidiBothWays) {
    const int32_t id = connect(false, "midi2");
    ASSERT_NE(id, 0);
    const uint8_t note[] = {0x90, 60, 100};
    UdpPeer silent; // a device that never answers the invitation
    const int32_t waiting = a->connect("127.0.0.1", silent.localPort, "Silent", false, "", "");
    // Receiving the invitation proves that the connection is under way, so the refused send below
    // is due to the missing session and not to a connection that has not started.
    EXPECT_EQ(next(silent).code, invitation);
    EXPECT_FALSE(a->send(a.row(waiting)->endpoint, note, sizeof note)) << "not live before the session stands";
    ASSERT_TRUE(connected(id));
    const auto row = *a.row(id);
    EXPECT_EQ(row.name, "Bravo") << "the device's own name once it told it";
    EXPECT_EQ(row.productId, (*b)->productId());
    EXPECT_EQ(row.protocol, "MIDI 2.0");
    EXPECT_TRUE(row.client);
    // Exactly one each: the silent device is listed as a row but never reported as up.
    ASSERT_TRUE(waitFor([&] { return a.heard.ups(true) == 1 && b->heard.ups(true) == 1; }));
    EXPECT_EQ(std::get<1>(a.heard.endpoints[0]), "Bravo");
    const auto accepted = (*b)->peers();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_FALSE(accepted[0].client);
    // The accepting side names the endpoint after the name in the invitation.
    EXPECT_EQ(accepted[0].endpoint, "m2:Alpha");

    ASSERT_TRUE(a->send(row.endpoint, note, sizeof note));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard hold(b->heard.lock);
        return !b->heard.midi.empty();
    }));
    // The session speaks MIDI 2.0, yet the bytes come out as they went in: velocity 100 survives
    // the way there and back.
    EXPECT_EQ(b->heard.midi[0], std::make_pair(std::string("m2:Alpha"), Datagram{0x90, 60, 100}));
    const uint8_t off[] = {0x80, 60, 0};
    ASSERT_TRUE((*b)->send("m2:Alpha", off, sizeof off));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard hold(a.heard.lock);
        return !a.heard.midi.empty();
    }));
    EXPECT_EQ(a.heard.midi[0].second, (Datagram{0x80, 60, 0}));
}

TEST_F(TwoHosts, ADisconnectSaysByeAndTheRowGoesAtOnceTheConnectionThreeSecondsLater) {
    const int32_t id = connect(true);
    ASSERT_TRUE(connected(id));
    a->disconnect(id);
    // The row is gone when disconnect returns, although the other side has yet to hear of it.
    EXPECT_FALSE(a.row(id));
    a->disconnect(id); // an unknown or ended id does nothing
    // The report comes from the Bye: no clock has been moved, so no timer can have ended the
    // session.
    ASSERT_TRUE(waitFor([&] { return b->heard.ups(false) == 1; }));
    const auto& rows = (*b)->peers();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reason, "Ended by the other side.") << "Bye 1 said the user ended it";
    EXPECT_EQ(rows[0].state, "closed");
    // The accepted side drops the connection 10 s after its session ended.
    b->advance(10500);
    EXPECT_TRUE(waitFor([&] { return (*b)->peers().empty(); }));
}

TEST_F(TwoHosts, AKeptConnectionIsInvitedAgainEveryThreeSecondsAndCountsItsReconnects) {
    const int32_t id = connect(true);
    ASSERT_TRUE(connected(id));
    const uint16_t port = (*b)->port();
    b.reset(); // the device goes away with a goodbye
    // A kept connection becomes "lost" where one that is not kept would close, and stays in the
    // list to be invited again.
    ASSERT_TRUE(waitFor([&] { return a.row(id)->state == "lost"; }));
    EXPECT_EQ(a.heard.ups(false), 1u);
    // Something listens at the old port and counts invitations.
    UdpPeer device("127.0.0.1", port);
    ASSERT_GE(device.fd, 0);
    // 31 steps of 100 ms, just past the 3000 ms between tries.
    a.advance(3100);
    // The answer to the old device's goodbye may still reach its port.
    Command first = next(device);
    if (first.code == byeReply) first = next(device);
    EXPECT_EQ(first.code, invitation);
    EXPECT_TRUE(waitFor([&] { return a.row(id)->reconnects == 1; }));
    EXPECT_EQ(a.row(id)->state, "connecting");
    // The try fell between 3000 and 3100 ms, so the next is due no earlier than 6000. At 4100 ms
    // the count has to stand at 1.
    a.advance(1000);
    EXPECT_EQ(a.row(id)->reconnects, 1) << "no second try within 3000 ms";
}

TEST_F(TwoHosts, AClientSocketIgnoresDatagramsFromAnyoneButItsDevice) {
    const int32_t id = connect(false);
    ASSERT_TRUE(connected(id));
    const auto before = a.row(id)->stats.packetsIn;
    // The connection's own socket: learnt from the device side, which sees its source port.
    UdpPeer stranger;
    uint16_t clientPort = 0;
    // The device has this one connection, so the loop ends with the source port of the inviting
    // host's own socket.
    for (const auto& row : (*b)->peers()) clientPort = row.port;
    const uint32_t word = 0x20903C64;
    stranger.sendTo("127.0.0.1", clientPort, datagram({makeUmp(0, &word, 1)}));
    EXPECT_EQ(next(stranger, 200).code, 0) << "no answer";
    // There is no event to wait for when nothing should happen, so the worker gets a fixed time in
    // which it could have taken the note. The list staying empty shows that it did not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(a.row(id)->stats.packetsIn, before + 2) << "only the device's own pings";
    std::lock_guard hold(a.heard.lock);
    EXPECT_TRUE(a.heard.midi.empty());
}

TEST_F(TwoHosts, AFullOutboxDropsAndStillAnswersTrue) {
    const int32_t id = connect(false);
    ASSERT_TRUE(connected(id));
    const std::string endpoint = a.row(id)->endpoint;
    const uint8_t clock[] = {0xF8};
    // An empty message and an unknown endpoint are the calls that answer false here.
    EXPECT_FALSE(a->send(endpoint, clock, 0));
    EXPECT_FALSE(a->send("m2:Nobody", clock, 1));
    // Ten more than the outbox holds, sent faster than the worker is likely to empty it. True
    // tells that the endpoint is live, not that the message will go out, so a caller cannot learn
    // of a drop from the result.
    for (size_t i = 0; i < NetMidi2::kMaxOutbox + 10; ++i) ASSERT_TRUE(a->send(endpoint, clock, 1));
}

TEST_F(TwoHosts, StopClosesEverySessionAndLeavesNothing) {
    const int32_t id = connect(false);
    ASSERT_TRUE(connected(id));
    a->stop();
    EXPECT_TRUE(a->peers().empty());
    EXPECT_EQ(a->port(), 0);
    // A second stop finds nothing to close and must do no harm.
    a->stop();
    // The other host's clock has not moved, so it learnt of the end from the goodbye and not from
    // a silence timeout.
    EXPECT_TRUE(waitFor([&] { return b->heard.ups(false) == 1; }));
}

// The found list over the in-process DNS-SD daemon.
class Nm2Found : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the test makes its host, so that advertising and browsing reach this
        // daemon and not the system's. The host is local to the test body and is gone before
        // TearDown uninstalls it.
        daemon = dnssd::InProcessDaemon::make();
        daemon->install();
    }
    void TearDown() override { dnssd::InProcessDaemon::uninstall(); }
    std::shared_ptr<dnssd::InProcessDaemon> daemon;
};

TEST_F(Nm2Found, EntriesTakeTheirNameAddressAndSelfAsTheDeviceListSays) {
    EXPECT_TRUE(NetMidi2(settings("Desk", 0), nullptr, nullptr).found().empty()) << "before start";
    NetMidi2::Config config = settings("Desk", test::freeRun(NetMidi2::kPorts));
    config.advertise = config.browse = true;
    Host host(config);
    ASSERT_TRUE(host.start());
    const std::string type = "_midi2._udp";
    // 0 when the computer has no address besides loopback. The "Other" entry is then left out, and
    // three entries are expected instead of four.
    const uint32_t local = primaryAddress();
    const auto ip = [](const char* text) { return parseIp(text); };
    daemon->appear("Far", type, 1, "far.local.", 5673, {{"UMPEndpointName", "Far Keys"}, {"ProductInstanceId", "F"}});
    daemon->setAddresses("far.local.", {ip("10.0.0.5"), ip("192.168.1.20")});
    daemon->appear("Loop", type, 1, "loop.local.", 5680, {{"UMPEndpointName", ""}});
    daemon->setAddresses("loop.local.", {ip("127.0.0.2")});
    // Gets no addresses and must therefore not be listed. What remains is Far, Loop, the host's
    // own Desk and, with a local address, Other.
    daemon->appear("Unresolved", type, 1, "none.local.", 5681);
    if (local != 0) {
        daemon->appear("Other", type, 1, "other.local.", 5690, {{"ProductInstanceId", host->productId()}});
        daemon->setAddresses("other.local.", {ip("10.9.9.9"), local});
    }
    // No entry made above uses this name; it is where the host's own advertisement gets its
    // address.
    daemon->setAddresses("studio.local.", {ip("127.0.0.1")});
    daemon->flush();
    std::vector<NetMidi2::Found> list;
    // Entries come in through callbacks one by one, so the list is fetched anew until it is
    // complete; the last one fetched is checked below.
    ASSERT_TRUE(waitFor([&] {
        list = host->found();
        return list.size() == (local != 0 ? 4u : 3u);
    })) << list.size();
    std::map<std::string, NetMidi2::Found> by;
    for (const auto& f : list) by[f.instance] = f;
    EXPECT_EQ(by["Far"].name, "Far Keys");
    EXPECT_EQ(by["Far"].address, "10.0.0.5") << "the first address, whatever the subnets";
    EXPECT_EQ(by["Far"].productId, "F");
    EXPECT_FALSE(by["Far"].self);
    EXPECT_EQ(by["Loop"].name, "Loop") << "an empty endpoint name gives the instance name";
    EXPECT_EQ(by["Loop"].address, "127.0.0.1");
    EXPECT_EQ(by["Desk"].address, "127.0.0.1") << by["Desk"].host;
    EXPECT_TRUE(by["Desk"].self);
    EXPECT_EQ(by["Desk"].name, "Desk");
    // "Other" has the host's own product id but port 5690. Comparing the id alone would take it
    // for the host itself.
    if (local != 0) {
        EXPECT_FALSE(by["Other"].self) << "the same id at another port is not this host";
        EXPECT_EQ(by["Other"].address, "127.0.0.1") << "one of its addresses is this computer's";
    }
    // connectFound skips the host's own entry and invites the first other one.
    EXPECT_EQ(host->connectFound("Desk", true), 0);
    EXPECT_EQ(host->connectFound("Nothing", true), 0);
    const int32_t id = host->connectFound("Loop", false);
    ASSERT_NE(id, 0);
    EXPECT_EQ(host.row(id)->address, "127.0.0.1");
    // Address and port both come from the found entry, as the call gave a name and nothing else to
    // go by.
    EXPECT_EQ(host.row(id)->port, 5680);
}

} // namespace
} // namespace orvane::nm2
