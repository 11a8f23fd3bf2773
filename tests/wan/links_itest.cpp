// Two engines joined over an internet link through the relay stand-in
// (tests/wan/relay_standin.py), all on loopback: the link comes up on both
// sides, the engines meet as ordinary session peers through the bridges,
// MIDI flows, the direct way opens and closes, and either side can end it.
#include "engine/engine_support.h"
#include "midi/TextWidth.h"
#include "support/RelayStandIn.h"
#include "wan/Wan.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {
namespace {

using test::peerInfo;
using test::RelayStandIn;
using test::waitFor;
using namespace std::chrono_literals;

// One side: an engine and its internet links, signed in at the stand-in.
struct Side {
    // Declared before wan, so it is destroyed after it: the Wan holds the raw engine pointer that
    // make() passes in.
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Wan> wan;

    // Copies one member of a link out under the Wan's mutex, so no reference to the link outlives
    // the lock. A device without a link yields T{}, that is an empty string, 0 or false, which
    // lets the waits poll before the link exists.
    template <typename T> T link(const std::string& device, T Wan::Link::*member) {
        std::lock_guard hold(wan->mutex);
        const Wan::Link* l = wan->find(device);
        return l != nullptr ? l->*member : T{};
    }
    std::vector<std::string> alerts() {
        std::vector<std::string> texts;
        for (const Alert& a : engine->takeAlerts()) texts.push_back(a.text);
        return texts;
    }
    // Waits until an alert with this text arrives; the alerts on the way are dropped.
    bool alerted(const std::string& text, std::chrono::milliseconds limit = 5000ms) {
        // Each poll fetches a whole batch, and a match also discards what followed it in that
        // batch. Expect alerts in the order in which they are raised, one call after the other.
        return waitFor(
            [&] {
                for (const std::string& t : alerts())
                    if (t == text) return true;
                return false;
            },
            limit);
    }
};

class Links : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves SetUp and the test body is not run, but TearDown still is. It must
        // therefore cope with sides that have no Wan and with an empty folder path.
        if (!RelayStandIn::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        standIn = std::make_unique<RelayStandIn>();
        ASSERT_TRUE(standIn->ready());
        // The process id keeps parallel runs apart and the test name keeps the tests of one run
        // apart, so no state file is carried over from another test.
        folder =
            std::filesystem::temp_directory_path() / ("wan-links-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // An ASSERT that fails inside make() leaves make() alone, and SetUp goes on. By then
        // side.wan is set, so the wait below still has an object to ask.
        make(a, "A");
        make(b, "B");
        // Both sides must be at the relay before one can ask for the other. The ids read
        // afterwards are the keys under which each side's Wan files its link to the other.
        ASSERT_TRUE(waitFor([&] { return a.wan->status().relayUp && b.wan->status().relayUp; }, 10000ms));
        aId = a.wan->status().device;
        bId = b.wan->status().device;
    }
    void TearDown() override {
        // Both Wans go first, while their engines still exist and before the folder with their
        // state files is removed.
        for (Side* side : {&a, &b}) side->wan.reset();
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed removal cannot fail the
        // test.
        std::filesystem::remove_all(folder, ignored);
    }
    void make(Side& side, const std::string& name) {
        side.engine = test::started(test::quietConfig(name));
        WanConfig c;
        c.relay = standIn->url();
        c.name = name;
        c.bind = "127.0.0.1";
        c.seal = false;
        // One file for each side, A.json and B.json, since both live in the same process and
        // folder.
        c.stateFile = widen((folder / (name + ".json")).string());
        side.wan = std::make_unique<Wan>(side.engine.get(), c);
        std::string reason;
        ASSERT_TRUE(side.wan->start(reason)) << reason;
        ASSERT_TRUE(side.wan->signIn("alice", reason)) << reason;
    }
    // A asks for B; both links come up and both engines hold a connected peer.
    void connect() {
        std::string error;
        ASSERT_TRUE(a.wan->connectDevice(bId, "B", error)) << error;
        // The links are waited for first. The engines can meet only over bridges that a link has
        // opened, so their session comes up later and has its own wait.
        ASSERT_TRUE(waitFor(
            [&] { return a.link(bId, &Wan::Link::state) == "up" && b.link(aId, &Wan::Link::state) == "up"; }, 10000ms));
        ASSERT_TRUE(waitFor(
            [&] {
                // Id 0 means that the link has no engine peer yet, and link() also gives 0 while
                // there is no link. The test for 0 comes first so that peerInfo is not asked about
                // it.
                const uint32_t id = a.link(bId, &Wan::Link::peerId);
                return id != 0 && peerInfo(*a.engine, static_cast<int>(id)).state == "connected" &&
                       b.engine->peers().size() == 1 && b.engine->peers()[0].state == "connected";
            },
            10000ms));
        // Set last, after the session is connected at both ends, because noteArrives() sends to
        // this peer.
        aPeer = static_cast<int>(a.link(bId, &Wan::Link::peerId));
    }
    // A note played into A's port for B comes out of B's port for A.
    bool noteArrives(uint8_t key) {
        // The tap is attached before the note is sent; attached afterwards it could miss a quick
        // arrival.
        test::Tapped arrived;
        arrived.attach(*b.engine);
        // A note-on for channel 1 with velocity 100. The tests pass a different key each time (60,
        // 61, 62), so a late copy of an earlier note cannot pass for the new one.
        const std::vector<uint8_t> note{0x90, key, 100};
        if (!a.engine->send(aPeer, note.data(), note.size())) return false;
        return waitFor(
            [&] {
                for (const auto& m : arrived.copy())
                    if (m == note) return true;
                return false;
            },
            5000ms);
    }

    // Declared before the sides and so destroyed after them: the relay outlives whatever still
    // talks to it.
    std::unique_ptr<RelayStandIn> standIn;
    std::filesystem::path folder;
    Side a, b;
    std::string aId, bId;
    int aPeer = 0;
};

TEST_F(Links, ConnectBridgesTheTwoEnginesAndANoteCrosses) {
    connect();
    // Exactly one handshake on each side: the link came up at the first attempt and was not keyed
    // again on the way.
    EXPECT_EQ(a.link(bId, &Wan::Link::handshakes), 1u);
    EXPECT_EQ(b.link(aId, &Wan::Link::handshakes), 1u);
    // A bridge takes two neighbouring ports, the even one p and p + 1, as a session needs a
    // control and a data port. The highest even port is 41000 + 2 * 8999 = 58998, which leaves
    // 58999 for its partner.
    const uint16_t p = a.link(bId, &Wan::Link::bridgePort);
    EXPECT_EQ(p % 2, 0);
    EXPECT_GE(p, 41000);
    EXPECT_LE(p, 58998);
    EXPECT_TRUE(a.wan->isBridgePort(p) && a.wan->isBridgePort(static_cast<uint16_t>(p + 1)));
    // To A's engine the other computer is an ordinary peer on this machine, reached at the
    // bridge's even port.
    const PeerInfo peer = peerInfo(*a.engine, aPeer);
    EXPECT_EQ(peer.address, "127.0.0.1");
    EXPECT_EQ(peer.port, p);
    EXPECT_TRUE(b.link(aId, &Wan::Link::wanted)); // the other side remembers a device that came up
    EXPECT_TRUE(noteArrives(60));
}

TEST_F(Links, TheDirectWayOpensClosesWhenBlockedAndComesBack) {
    connect();
    // On loopback nothing rewrites the source port, so the direct address that A finds for B ends
    // in the port B's own socket is bound to.
    const uint16_t bPort = b.wan->localPort;
    EXPECT_TRUE(a.alerted("\"B\": the direct way is open (127.0.0.1:" + std::to_string(bPort) + ")."));
    // The path is polled, not checked at once, because the alert and the status are read in two
    // separate calls. The test has a single link, so it is links[0].
    ASSERT_TRUE(waitFor([&] { return a.wan->status().links[0].path == "direct"; }, 5000ms));
    EXPECT_EQ(a.wan->status().links[0].direct, "127.0.0.1:" + std::to_string(bPort));

    // Blocks the direct way while the link stays up, so the link has to notice the silence itself
    // and fall back.
    a.wan->testBlockDirect = true;
    EXPECT_TRUE(a.alerted("\"B\": the direct way stopped; through the QZ relay now."));
    // No wait here: by the time the alert can be read, the status must already say relay.
    EXPECT_EQ(a.wan->status().links[0].path, "relay");
    EXPECT_TRUE(noteArrives(61));

    // With the block lifted the link has to return by itself; nothing reconnects it. The note then
    // shows that traffic survived the second change of path as well.
    a.wan->testBlockDirect = false;
    EXPECT_TRUE(a.alerted("\"B\": back on the direct way."));
    EXPECT_TRUE(noteArrives(62));
}

TEST_F(Links, TamperedAndRepeatedDatagramsAreCountedOnTheOtherSide) {
    connect();
    // The counters run on from the start of the link, so each step compares with a value read
    // beforehand instead of with a fixed number.
    const uint64_t rejected = b.link(aId, &Wan::Link::rejected);
    a.wan->testTamper = 1;
    ASSERT_TRUE(waitFor([&] { return b.link(aId, &Wan::Link::rejected) > rejected; }));
    // From mode 1, which raises B's rejected count, to mode 2, which raises its replay count.
    // Asking for more than replays + 2 means at least three further replays, so a single stray one
    // is not enough.
    a.wan->testTamper = 2;
    const uint64_t replays = b.link(aId, &Wan::Link::replays);
    ASSERT_TRUE(waitFor([&] { return b.link(aId, &Wan::Link::replays) > replays + 2; }));
    a.wan->testTamper = 0;
    // The number of sent datagrams that A still keeps. It must be above 0, or the comparison with
    // before + kept - 2 further down would prove nothing.
    const size_t kept = a.link(bId, &Wan::Link::sent).size();
    ASSERT_GT(kept, 0u);
    // Read while tampering is off and before mode 3 starts, so that the increase comes from the
    // datagrams sent again.
    const uint64_t before = b.link(aId, &Wan::Link::replays);
    a.wan->testTamper = 3;
    // Mode 3 is a single action: the Wan puts testTamper back to 0 when it has sent the kept
    // datagrams again, and the test uses that as its signal.
    ASSERT_TRUE(waitFor([&] { return a.wan->testTamper == 0; }));
    // Every kept datagram arrives once more, as a replay (a few may still be in flight).
    EXPECT_TRUE(waitFor([&] { return b.link(aId, &Wan::Link::replays) >= before + kept - 2; }));
    // The repeat also empties the store. None of the forged or repeated datagrams may have cost
    // the link its state, which the next line checks.
    EXPECT_TRUE(a.link(bId, &Wan::Link::sent).empty());
    EXPECT_EQ(b.link(aId, &Wan::Link::state), "up");
}

TEST_F(Links, ADisconnectEndsBothSidesAndKeepsThePin) {
    connect();
    a.wan->disconnect(bId, "");
    EXPECT_TRUE(b.alerted("\"A\": A disconnected."));
    // The two ends finish in different states: "closed" on the side that asked for the end,
    // "ended" on the side that was told. Both give up their bridge, seen as bridgePort 0.
    EXPECT_EQ(b.link(aId, &Wan::Link::state), "ended");
    EXPECT_EQ(b.link(aId, &Wan::Link::bridgePort), 0);
    EXPECT_EQ(a.link(bId, &Wan::Link::state), "closed");
    // The link entry outlives the connection and keeps its pin, so a later connection starts from
    // the key that was seen before.
    EXPECT_TRUE(a.link(bId, &Wan::Link::pinned));
    EXPECT_EQ(a.link(bId, &Wan::Link::bridgePort), 0);
    EXPECT_TRUE(a.engine->peers().empty());
    // The relay learns of the end over the network, so its list of links is polled until it is
    // empty.
    EXPECT_TRUE(waitFor([&] { return standIn->state()["links"].members.empty(); }));

    // Connecting again makes a new link with a new bridge.
    std::string error;
    // An empty name leaves the stored one alone: the link is still called "B" from the first
    // connectDevice.
    ASSERT_TRUE(a.wan->connectDevice(bId, "", error)) << error;
    EXPECT_TRUE(waitFor([&] { return a.link(bId, &Wan::Link::state) == "up"; }, 10000ms));
    EXPECT_EQ(a.link(bId, &Wan::Link::name), "B");
}

TEST_F(Links, AStoppedServiceSaysSoToEveryKeyedLink) {
    connect();
    // Stops the service without a disconnect first, so the goodbye has to come from stop() itself.
    // A must then show the link as ended and give the reason.
    b.wan->stop();
    EXPECT_TRUE(a.alerted("\"B\": The other computer's Orvane stopped."));
    EXPECT_EQ(a.link(bId, &Wan::Link::state), "ended");
}

TEST_F(Links, BridgeDatagramsFromElsewhereOrTooLongAreDropped) {
    connect();
    // Guards got, which the receiver fills from another thread while the test reads and clears it.
    std::mutex lock;
    std::vector<std::pair<uint8_t, size_t>> got; // channel and length of each datagram message at B
    b.wan->path(aId)->setReceiver([&](uint8_t channel, const uint8_t* bytes, size_t length) {
        if (length >= 1000 && bytes[0] == 0xAA) { // not the engines' own session traffic
            std::lock_guard hold(lock);
            got.emplace_back(channel, length);
        }
    });
    // The engine's data port is its control port plus one. The bridge accepts datagrams from these
    // two ports, and the cases are built around them.
    const uint16_t control = a.engine->controlPort();
    // Each refused case breaks one rule. 1401 bytes come from the right port but are one over the
    // limit of 1400; the 1200 bytes are short enough but come from control + 2, which is neither
    // of the engine's ports.
    struct Case {
        const char* what;
        int channel;
        size_t length;
        uint16_t from;
        bool arrives;
    } cases[] = {
        {"1400 bytes from the data port", 1, 1400, static_cast<uint16_t>(control + 1), true},
        {"1400 bytes from the control port", 0, 1400, control, true},
        {"1401 bytes", 1, 1401, static_cast<uint16_t>(control + 1), false},
        {"another local port", 0, 1200, static_cast<uint16_t>(control + 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard hold(lock);
            got.clear();
        }
        const std::vector<uint8_t> datagram(c.length, 0xAA);
        {
            // onBridge is called directly so that the test can choose the source port freely. The
            // mutex is held as the link reference from find() is used during the call. The address
            // is given in network order, the port as a plain number.
            std::lock_guard hold(a.wan->mutex);
            a.wan->onBridge(*a.wan->find(bId), c.channel, datagram.data(), datagram.size(), htonl(INADDR_LOOPBACK),
                            c.from);
        }
        // Exactly one entry is required, so a datagram delivered twice fails as well as one on the
        // wrong channel or cut short.
        const auto arrived = [&] {
            std::lock_guard hold(lock);
            return got.size() == 1 && got[0] == std::make_pair(static_cast<uint8_t>(c.channel), c.length);
        };
        // An arrival ends its wait early. An absence can only be judged by letting a fixed time
        // pass, here 200 ms for each refused case.
        if (c.arrives)
            EXPECT_TRUE(waitFor(arrived));
        else
            EXPECT_FALSE(waitFor(arrived, 200ms));
    }
    // And a datagram sent to the bridge by another program on this computer.
    test::Socket stranger;
    // This one passes through the real bridge socket. The final check for an empty got relies on
    // the last case in the table being a refused one: got was cleared for it and nothing has been
    // added since.
    stranger.sendTo(a.link(bId, &Wan::Link::bridgePort), std::vector<uint8_t>(1200, 0xAA));
    std::this_thread::sleep_for(200ms);
    std::lock_guard hold(lock);
    EXPECT_TRUE(got.empty());
}

TEST(LinkBridgePorts, PairsAreEvenInTheirRangeAndWrapAround) {
    // The port is 41000 + 2 * ((first + 2 * second) % 9000). For 8999 and 0 that is 41000 + 17998
    // = 58998. For 8999 and 1 the sum 9001 wraps to 1, which gives 41002.
    EXPECT_EQ(bridgePortFor(8999, 0), 58998);
    EXPECT_EQ(bridgePortFor(8999, 1), 41002);
    EXPECT_EQ(bridgePortFor(0, 0), 41000);
    // The sum is formed in more than 16 bits: 65535 + 398 = 65933, and modulo 9000 that is 2933,
    // so the port is 46866. Wrapping at 65536 first would give another port.
    EXPECT_EQ(bridgePortFor(65535, 199), 41000 + 2 * ((65535 + 398) % 9000));
}

TEST(LinkBridgePorts, TwoLinksGetTwoPairsThatDoNotOverlap) {
    WanConfig c;
    c.seal = false;
    Wan wan(nullptr, c);
    // The calls below work on the Wan's inner state and are made with its mutex held, although no
    // service has been started here.
    std::lock_guard hold(wan.mutex);
    // The reference to the first link is still used after the second has been made, so adding a
    // link must not move the ones already there.
    Wan::Link& one = wan.getLink("t1");
    Wan::Link& two = wan.getLink("t2");
    wan.openBridge(one);
    wan.openBridge(two);
    ASSERT_NE(one.bridgePort, 0);
    ASSERT_NE(two.bridgePort, 0);
    // Each link owns its port and the one above it. 41000 and 41002 are far enough apart, while a
    // difference of 1 would share a port.
    EXPECT_GE(std::abs(one.bridgePort - two.bridgePort), 2);
    EXPECT_TRUE(wan.isBridgePort(static_cast<uint16_t>(two.bridgePort + 1)));
    // 0 is the mark for a link without a bridge and must not count as a bridge port.
    EXPECT_FALSE(wan.isBridgePort(0));
    wan.closeBridge(one);
    wan.closeBridge(two);
    EXPECT_EQ(one.bridgeFd[0], -1);
    EXPECT_FALSE(wan.isBridgePort(two.bridgePort));
}

TEST(LinkCommands, ConnectingNeedsASignInAnotherDeviceAndAName) {
    WanConfig c;
    c.seal = false;
    Wan wan(nullptr, c);
    // The Wan is not started. Its id, and further down its ticket, are set by hand, so each check
    // in connectDevice can be reached without a relay.
    wan.deviceId = "t000000000000000000000001";
    std::string error;
    // The device is a valid other one, so the lack of a ticket is the sole reason to refuse. Each
    // later call removes the previous obstacle and meets the next check.
    EXPECT_FALSE(wan.connectDevice("t000000000000000000000002", "", error));
    EXPECT_EQ(error, "Sign in with your QZ account first.");
    wan.ticket = "tk";
    EXPECT_FALSE(wan.connectDevice("", "", error));
    EXPECT_EQ(error, "Name the device to connect to.");
    EXPECT_FALSE(wan.connectDevice(wan.deviceId, "", error));
    EXPECT_EQ(error, "That is this computer.");
    // A refused request leaves no half-made link entry behind.
    EXPECT_TRUE(wan.links.empty());
    EXPECT_FALSE(wan.disconnect("t0000000000000000000000ff", "")); // unknown: nothing happens
    EXPECT_TRUE(wan.links.empty());
}

} // namespace
} // namespace orvane
