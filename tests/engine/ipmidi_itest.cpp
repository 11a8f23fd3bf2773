// ipMIDI ports against raw multicast datagrams. Multicast must never leave
// the machine: everything runs between two network namespaces joined by a
// veth pair ("this computer" in A at 198.18.0.1, "another computer" in B at
// 198.18.0.2). The test skips when it cannot make them (it needs root).
#include "engine/NetEndpoints.h"
#include "ipmidi_namespaces.h"
#include "net_endpoints_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using orvane::IpMidiConfig;
using orvane::NetEndpoints;
using orvane::NetEndpointStatus;
using orvane::test::bytes;
using orvane::test::Collector;
using orvane::test::hex;
using orvane::test::ipv4;
using orvane::test::waitFor;

namespace {

using orvane::test::kGroup;
using orvane::test::kHere;
using orvane::test::kThere;
using orvane::test::Namespaces;

// One pair of namespaces serves the whole suite. Peer uses this pointer unchecked, so a Peer may
// only be made inside a test whose SetUp has passed.
Namespaces* spaces = nullptr;

// A raw ipMIDI peer on the other computer: joins the group on one UDP port
// and sends from a port of its own.
class Peer {
public:
    // A socket belongs to the network namespace its thread is in when socket() is called, and
    // stays there. So the constructor steps into B, makes both sockets and steps back to A, and
    // later calls on them still act as the other computer. A `fromPort` of 0 lets the system pick
    // a free source port.
    explicit Peer(uint16_t port = 21928, uint16_t fromPort = 0) {
        spaces->enterB();
        listen = socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        // Must come before the bind: tests keep several peers open at once, all bound to the same
        // group and port.
        setsockopt(listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(listen, IPPROTO_IP, IP_RECVTTL, &one, sizeof one);
        // Binding to the group address instead of any address keeps out datagrams sent to this
        // port but not to the group.
        bindTo(listen, kGroup, port);
        ip_mreq join{};
        join.imr_multiaddr.s_addr = ipv4(kGroup);
        join.imr_interface.s_addr = ipv4(kThere);
        setsockopt(listen, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
        talk = socket(AF_INET, SOCK_DGRAM, 0);
        // Only a chosen port may be shared: with SO_REUSEADDR on both, the
        // system may hand two peers the same free port, and the engine then
        // takes them for one sender.
        if (fromPort != 0) setsockopt(talk, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bindTo(talk, kThere, fromPort);
        in_addr via{};
        via.s_addr = ipv4(kThere);
        // Sets the interface for outgoing multicast; the membership above only covers what is
        // received.
        setsockopt(talk, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
        spaces->enterA();
    }
    ~Peer() {
        close(listen);
        close(talk);
    }

    // `fixture` is hex text such as "90 3C 40", sent as one datagram of three bytes. It leaves
    // through `talk`, so its source port is this peer's own, and that port is what tells two peers
    // at the same address apart.
    void send(const char* fixture, uint16_t port = 21928, const char* group = kGroup) const {
        auto data = bytes(fixture);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ipv4(group);
        to.sin_port = htons(port);
        ASSERT_EQ(sendto(talk, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(data.size()));
    }

    // Empty `data` means that nothing was heard in time or that receiving failed. A `ttl` of -1
    // means that no TTL came with the datagram.
    struct Heard {
        std::string data; // hex
        uint16_t fromPort = 0;
        int ttl = -1;
    };

    // The next datagram on the group port that did not come from this peer.
    Heard hear(int timeoutMs = 2000) const {
        // Each skipped datagram starts the timeout again, so the whole wait can be longer than
        // `timeoutMs`.
        for (;;) {
            pollfd p{listen, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return {};
            uint8_t buffer[2048];
            char control[256];
            sockaddr_in from{};
            iovec io{buffer, sizeof buffer};
            msghdr m{};
            m.msg_name = &from;
            m.msg_namelen = sizeof from;
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(listen, &m, 0);
            if (n < 0) return {};
            // The check is on the address alone, so datagrams from every other Peer are skipped
            // too, not just this one's. What is left comes from the engine's side.
            if (from.sin_addr.s_addr == ipv4(kThere)) continue; // our own, looped back
            Heard heard;
            heard.data = hex(buffer, static_cast<size_t>(n));
            heard.fromPort = ntohs(from.sin_port);
            // The TTL is not part of the payload: it comes as a control message, and only because
            // IP_RECVTTL was set on the socket.
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    heard.ttl = *reinterpret_cast<int*>(CMSG_DATA(c));
            return heard;
        }
    }

private:
    // A void function of its own because gtest's ASSERT macros return from the function they stand
    // in, which a constructor does not allow.
    static void bindTo(int fd, const char* address, uint16_t port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = ipv4(address);
        sa.sin_port = htons(port);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << address << ":" << port;
    }

    int listen = -1;
    int talk = -1;
};

// Fields not set here keep the defaults of IpMidiConfig. An empty `iface` leaves the choice of
// interface to the system.
IpMidiConfig settings(std::vector<int32_t> ports, const char* iface = kHere) {
    IpMidiConfig c;
    c.on = true;
    c.ports = std::move(ports);
    c.iface = iface;
    return c;
}

// The namespaces are made once per suite, but each test gets its own NetEndpoints and Collector,
// so counters and received messages start from nothing.
class IpMidiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { spaces = new Namespaces; }
    static void TearDownTestSuite() {
        delete spaces;
        spaces = nullptr;
    }

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test sees `net` as null.
        if (!spaces->ready()) GTEST_SKIP() << spaces->why;
        // Must come before NetEndpoints is made and started: its sockets have to belong to A, and
        // threads inherit the namespace of the thread that starts them.
        spaces->enterA();
        net = std::make_unique<NetEndpoints>([this](const std::string& e, const uint8_t* d, size_t n) { got(e, d, n); },
                                             "");
        net->start();
    }

    void apply(const IpMidiConfig& c) {
        std::string error;
        ASSERT_TRUE(net->setIpMidi(c, error)) << error;
    }

    // Returns a copy taken at this moment, so a wait has to call it again on each try. An unknown
    // id marks the test as failed but lets it go on with an empty row.
    NetEndpointStatus row(const std::string& id) {
        for (auto& r : net->status())
            if (r.id == id) return r;
        ADD_FAILURE() << "no status row " << id;
        return {};
    }

    // Sends from the peer and waits until port 1 has taken the datagram in:
    // datagrams from different sockets may overtake each other on the way
    // (the veth pair queues per CPU), and these tests depend on their order.
    void settled(const Peer& peer, const char* fixture) {
        // Read before sending, or a fast delivery would already be in the starting value. Bytes
        // are counted instead of messages because half a message, such as "90 3C", raises
        // `bytesIn` without handing anything to the collector.
        const uint64_t before = row("ipmidi:1").bytesIn;
        peer.send(fixture);
        const uint64_t length = bytes(fixture).size();
        ASSERT_TRUE(waitFor([&] { return row("ipmidi:1").bytesIn == before + length; })) << fixture;
    }

    // An empty fixture gives a length of 0, which the engine refuses. `text`, when given, receives
    // the description of the send or the reason it failed.
    bool sendOut(const std::string& id, const char* fixture, std::string* text = nullptr) {
        auto data = bytes(fixture);
        return net->send(id, data.data(), data.size(), nullptr, text);
    }

    // Declared before `net` and therefore destroyed after it, since the callback given to `net`
    // writes into this collector.
    Collector got;
    std::unique_ptr<NetEndpoints> net;
};

using Seen = std::vector<std::string>;

} // namespace

TEST_F(IpMidiTest, PortsAreSortedWithoutRepeatsAndHearTheirOwnUdpPort) {
    apply(settings({3, 1, 3}));
    EXPECT_EQ(net->ipMidi().ports, (std::vector<int32_t>{1, 3}));
    auto rows = net->status();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "ipmidi:1");
    EXPECT_EQ(rows[0].name, "ipMIDI 1");
    EXPECT_EQ(rows[0].kind, "ipMidi");
    EXPECT_EQ(rows[0].state, "live");
    EXPECT_EQ(rows[1].id, "ipmidi:3");

    // With the interface set, the receive sockets still hear the group.
    Peer peer;
    // Port n listens on the base port plus n - 1, so 21928 belongs to port 1 and 21930 to port 3.
    peer.send("90 3C 40", 21930);
    peer.send("B0 07 10", 21928);
    ASSERT_TRUE(waitFor([&] { return got.count() == 2; }));
    // The two datagrams go to different sockets, so either may be handed on first.
    EXPECT_THAT(got.taken(), ::testing::UnorderedElementsAre("ipmidi:3: 90 3C 40", "ipmidi:1: B0 07 10"));
    auto r = row("ipmidi:3");
    EXPECT_EQ(r.msgsIn, 1u);
    EXPECT_EQ(r.bytesIn, 3u);
    // rfind with position 0 tests for a prefix. The rest is the peer's source port, which the
    // system chose.
    EXPECT_EQ(r.lastFrom.rfind(std::string(kThere) + ":", 0), 0u) << r.lastFrom;
}

TEST_F(IpMidiTest, TheSystemsChoiceOfInterfaceWorksToo) {
    apply(settings({1}, ""));
    Peer peer;
    peer.send("FA");
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; }));
    ASSERT_TRUE(sendOut("ipmidi:1", "FC"));
    EXPECT_EQ(peer.hear().data, "FC");
}

TEST_F(IpMidiTest, RunningStatusCarriesAcrossDatagramsAndSendersNeverMix) {
    apply(settings({1}));
    Peer one, two;
    // Sender one leaves 90 as its running status, so its "3C 00" becomes 90 3C 00. Then both
    // senders have half a message open at once: "40" completes one's 90 3C and "41" completes
    // two's 90 3D. With state shared between senders, the halves would run into each other.
    settled(one, "90 3C 40");
    settled(one, "3C 00");
    settled(one, "90 3C");
    settled(two, "90 3D");
    settled(one, "40");
    settled(two, "41");
    ASSERT_TRUE(waitFor([&] { return got.count() == 4; })); // handed on just after the lock is let go
    EXPECT_EQ(got.taken(),
              (Seen{"ipmidi:1: 90 3C 40", "ipmidi:1: 90 3C 00", "ipmidi:1: 90 3C 40", "ipmidi:1: 90 3D 41"}));
}

TEST_F(IpMidiTest, OwnMulticastIsCountedAsEchoAndNotDelivered) {
    apply(settings({1}));
    Peer peer;
    std::string text;
    ASSERT_TRUE(sendOut("ipmidi:1", "90 3C 40", &text));
    EXPECT_EQ(text, "ipMIDI multicast 225.0.0.37:21928 (3 bytes)");
    // Hearing the datagram on the other computer proves that it really went out, and gives the
    // port of the engine's send socket for the lookalike below.
    const auto heard = peer.hear();
    EXPECT_EQ(heard.data, "90 3C 40");
    ASSERT_TRUE(waitFor([&] { return row("ipmidi:1").ownEcho == 1; }));
    auto r = row("ipmidi:1");
    EXPECT_EQ(r.msgsOut, 1u);
    EXPECT_EQ(r.bytesOut, 3u);
    EXPECT_GT(r.lastOut, 0u);
    EXPECT_EQ(r.bytesIn, 0u);

    // Another computer that happens to send from our send socket's port is heard.
    Peer lookalike(21928, heard.fromPort);
    lookalike.send("90 3C 40");
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; }));
    EXPECT_EQ(got.taken()[0], "ipmidi:1: 90 3C 40");
    // Still 1: the port matches but the address does not, so both must count when an echo is
    // recognised.
    EXPECT_EQ(row("ipmidi:1").ownEcho, 1u);
}

TEST_F(IpMidiTest, OwnAddressesComeFromTheEngineWhenNoInterfaceIsSet) {
    // With an interface set, its address tells the engine which datagrams are its own. Without
    // one, the first F8 comes back and is delivered like a stranger's.
    apply(settings({1}, ""));
    ASSERT_TRUE(sendOut("ipmidi:1", "F8"));
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; })); // not known as ours yet
    net->setLocalAddresses({ipv4(kHere)});
    ASSERT_TRUE(sendOut("ipmidi:1", "F8"));
    ASSERT_TRUE(waitFor([&] { return row("ipmidi:1").ownEcho == 1; }));
    EXPECT_EQ(got.count(), 1u);
}

TEST_F(IpMidiTest, SendCompletesSysexAndNamesMissingPorts) {
    apply(settings({1, 2}));
    Peer peer(21929);
    std::string text;
    // The engine adds the missing F7, so three bytes go out as four. The complete message further
    // down stays at three.
    ASSERT_TRUE(sendOut("ipmidi:2", "F0 01 02", &text));
    EXPECT_EQ(text, "ipMIDI multicast 225.0.0.37:21929 (4 bytes)");
    EXPECT_EQ(peer.hear().data, "F0 01 02 F7");
    ASSERT_TRUE(sendOut("ipmidi:2", "F0 01 F7", &text));
    EXPECT_EQ(text, "ipMIDI multicast 225.0.0.37:21929 (3 bytes)");
    EXPECT_EQ(peer.hear().data, "F0 01 F7");
    // 3 is a valid port number but not in the settings, so the send fails with a reason instead of
    // going out.
    EXPECT_FALSE(sendOut("ipmidi:3", "F8", &text));
    EXPECT_EQ(text, "ipMIDI port 3 is not open");
    EXPECT_FALSE(sendOut("ipmidi:2", "", &text));
}

TEST_F(IpMidiTest, TimeToLiveIsClampedAndLoopbackCanBeOff) {
    // The limits are 1 and 32: 0 is raised to 1, 5 passes unchanged and 100 is cut to 32. No
    // router lies between the namespaces, so the peer sees the TTL just as it was sent.
    for (auto [asked, sent] : {std::pair{0, 1}, std::pair{5, 5}, std::pair{100, 32}}) {
        auto c = settings({1});
        c.ttl = asked;
        c.loopback = false;
        apply(c);
        Peer peer;
        ASSERT_TRUE(sendOut("ipmidi:1", "FE"));
        EXPECT_EQ(peer.hear().ttl, sent) << asked;
    }
    // Without loopback this computer never heard itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // That something does not happen cannot be waited for, hence the short sleep before these two
    // checks.
    EXPECT_EQ(row("ipmidi:1").ownEcho, 0u);
    EXPECT_EQ(got.count(), 0u);
}

TEST_F(IpMidiTest, MoreThanSixtyFourSendersStartTheSenderMapAfresh) {
    apply(settings({1}));
    Peer first;
    settled(first, "90 3C"); // half a message, kept for this sender
    std::vector<std::unique_ptr<Peer>> crowd;
    for (int k = 0; k < 64; ++k) {
        // Held by pointer because ~Peer closes the sockets, which a copied Peer would do to its
        // original. All stay open so that the system cannot give a later peer the same source
        // port, which would make it a known sender.
        crowd.push_back(std::make_unique<Peer>());
        settled(*crowd.back(), "F8");
    }
    settled(first, "40"); // 65 senders known: the half message still waited
    // 64 clock bytes from the crowd plus the one completed note.
    ASSERT_TRUE(waitFor([&] { return got.count() == 65; }));
    EXPECT_EQ(got.taken().back(), "ipmidi:1: 90 3C 40");

    settled(first, "90 3C");
    Peer newcomer; // the 66th: the map is emptied first
    settled(newcomer, "F8");
    // The dropped byte still counts in `bytesIn`, so settled() works here too.
    settled(first, "40"); // a fresh framer: no status, dropped
    settled(newcomer, "FA");
    // 65 from before, then F8 and FA from the newcomer.
    ASSERT_TRUE(waitFor([&] { return got.count() == 67; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // nothing more may follow
    EXPECT_EQ(got.count(), 67u);
    EXPECT_EQ(got.taken().back(), "ipmidi:1: FA");
}

TEST_F(IpMidiTest, RefusedSettingsLeaveTheOpenPortsAsTheyWere) {
    apply(settings({1}));
    Peer peer;
    // One bad value refuses the whole configuration, even when port 1 beside it is valid.
    struct Case {
        IpMidiConfig c;
        const char* error;
    } cases[] = {
        {settings({1, 0}), "ipMIDI has ports 1 to 20."},
        {settings({21}), "ipMIDI has ports 1 to 20."},
        {[] {
             auto c = settings({1});
             c.group = "192.168.1.1";
             return c;
         }(),
         "\"192.168.1.1\" is not a multicast group."},
        {[] {
             auto c = settings({1});
             c.group = "ipmidi.local";
             return c;
         }(),
         "\"ipmidi.local\" is not a multicast group."},
        {settings({1}, "en0"), "\"en0\" is not an address of this computer."},
        {settings({1}, "0.0.0.0"), "\"0.0.0.0\" is not an address of this computer."},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(net->setIpMidi(c.c, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    // The last two cases asked for other interfaces, so this shows that a refused configuration is
    // not stored. The datagram below shows that the old socket still receives.
    EXPECT_EQ(net->ipMidi().iface, kHere);
    peer.send("FB");
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; }));
    EXPECT_EQ(got.taken()[0], "ipmidi:1: FB");
}

TEST_F(IpMidiTest, OtherGroupsAndBasePortsAreHonoured) {
    auto c = settings({2});
    c.group = "224.0.0.1"; // all-hosts: accepted as a group
    std::string error;
    EXPECT_TRUE(net->setIpMidi(c, error)) << error;
    c.group = "239.1.2.3";
    // Port 2 is then at 30000 + 1 = 30001.
    c.basePort = 30000;
    apply(c);
    Peer peer;
    // Only the peer's send socket matters here, so it may go on listening on the default group.
    peer.send("F6", 30001, "239.1.2.3");
    ASSERT_TRUE(waitFor([&] { return got.count() == 1; }));
    EXPECT_EQ(got.taken()[0], "ipmidi:2: F6");
}

TEST_F(IpMidiTest, AnInterfaceThisComputerLacksFailsThePortsWithTheReason) {
    std::string error;
    // A well-formed address passes the check of the settings and fails only when the group is
    // joined. Unlike refused settings, the ports are then listed, each with the state "failed".
    EXPECT_FALSE(net->setIpMidi(settings({1, 2}, "198.18.0.99"), error));
    EXPECT_EQ(error, "Could not join the ipMIDI group 225.0.0.37 (19)");
    auto rows = net->status();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, "failed");
    EXPECT_EQ(rows[0].error, error);
    EXPECT_EQ(rows[1].state, "failed");
    EXPECT_FALSE(sendOut("ipmidi:1", "F8"));
}

TEST_F(IpMidiTest, SwitchingOffClosesEveryPortButKeepsTheList) {
    apply(settings({1, 4}));
    auto c = settings({1, 4});
    c.on = false;
    apply(c);
    EXPECT_TRUE(net->status().empty());
    EXPECT_EQ(net->ipMidi().ports, (std::vector<int32_t>{1, 4}));
    EXPECT_FALSE(net->ipMidi().on);
    // The group ports are free again.
    Peer peer;
    peer.send("F8");
    // Gives a datagram that was wrongly taken in time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.count(), 0u);
}
