// Internet links through address translators, in network namespaces: the
// relay stand-in in an "internet" namespace, each computer behind a router
// namespace that translates with nftables. A port-preserving home router
// lets the punches open the direct way; a symmetric one (a new port for
// every destination) keeps the link on the relay. Addresses of 198.18.0.0/15
// only, inside the namespaces.
#include "midi/Base64.h"
#include "support/NetNamespaces.h"
#include "support/RelayStandIn.h"
#include "support/Wait.h"
#include "wan/Wan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>

namespace orvane {
namespace {

using test::quietly;
using test::RelayStandIn;
using test::waitFor;
using namespace std::chrono_literals;

// Also the internet namespace's end of the wire to RA. B is on the other /30 and reaches this
// address through its default route, as the namespace accepts packets for any of its own
// addresses.
constexpr const char* kRelayAddress = "198.18.0.1";
constexpr const char* kPublicA = "198.18.0.2";
constexpr const char* kPublicB = "198.18.0.6";

// Hosts A and B (the pair), routers RA and RB and the internet I. A sits at
// 198.19.1.2 behind RA (public 198.18.0.2), B at 198.19.2.2 behind RB
// (public 198.18.0.6); I routes between the routers and holds the relay.
class Translated : public test::NamespacePair {
public:
    Translated(bool symmetric) : NamespacePair("orvnat", "the translator tests make network namespaces: run as root") {
        // The process id in the names keeps two runs on one machine from sharing namespaces.
        const std::string tag = std::to_string(getpid());
        inet = "orvnati-" + tag;
        ra = "orvnatr-" + tag;
        rb = "orvnats-" + tag;
        // The base class has already found a reason not to run. Nothing has been made here yet,
        // and extra is still false, so the destructor removes nothing of this class.
        if (!why.empty()) return;
        if (quietly("nft --version") != 0) {
            why = "nftables is missing: install the Debian package nftables";
            return;
        }
        // Set before the first command runs, so that the destructor also clears up after a setup
        // that broke off halfway.
        extra = true;
        std::vector<std::string> steps;
        for (const std::string& n : {inet, ra, rb}) {
            steps.push_back("ip netns add " + n);
            steps.push_back("ip -n " + n + " link set lo up");
            // Without forwarding these namespaces would drop the packets that are meant for
            // others, and the three of them do little else.
            steps.push_back("ip netns exec " + n + " sysctl -qw net.ipv4.ip_forward=1");
        }
        // Makes a cable between two namespaces. Both ends are created right inside their
        // namespaces, so names such as "lan" and "wan" can be used in each router without a clash.
        const auto wire = [&](const std::string& n1, const std::string& if1, const std::string& addr1,
                              const std::string& n2, const std::string& if2, const std::string& addr2) {
            steps.push_back("ip link add " + if1 + " netns " + n1 + " type veth peer name " + if2 + " netns " + n2);
            steps.push_back("ip -n " + n1 + " addr add " + addr1 + " dev " + if1);
            steps.push_back("ip -n " + n2 + " addr add " + addr2 + " dev " + if2);
            steps.push_back("ip -n " + n1 + " link set " + if1 + " up");
            steps.push_back("ip -n " + n2 + " link set " + if2 + " up");
        };
        wire(a, "lan", "198.19.1.2/24", ra, "lan", "198.19.1.1/24");
        wire(b, "lan", "198.19.2.2/24", rb, "lan", "198.19.2.1/24");
        // Each /30 holds just two usable addresses: .1 and .2 for RA's wire, .5 and .6 for RB's.
        // Traffic between the two public addresses therefore has to be routed by the internet
        // namespace.
        wire(ra, "wan", std::string(kPublicA) + "/30", inet, "toa", "198.18.0.1/30");
        wire(rb, "wan", std::string(kPublicB) + "/30", inet, "tob", "198.18.0.5/30");
        steps.push_back("ip -n " + a + " route add default via 198.19.1.1");
        steps.push_back("ip -n " + b + " route add default via 198.19.2.1");
        // The internet namespace gets no routes of its own: it is attached to both /30 networks,
        // and the private 198.19 addresses do not reach it once the routers have translated them.
        steps.push_back("ip -n " + ra + " route add default via 198.18.0.1");
        steps.push_back("ip -n " + rb + " route add default via 198.18.0.5");
        for (const auto& [router, publicAddress] : {std::pair{ra, kPublicA}, std::pair{rb, kPublicB}}) {
            const std::string nft = "ip netns exec " + router + " nft ";
            steps.push_back(nft + "add table ip nat");
            // The single quotes keep the shell from taking the semicolon as the end of the
            // command.
            steps.push_back(nft + "'add chain ip nat post { type nat hook postrouting priority 100 ; }'");
            // Plain masquerade keeps the sender's port if it is free, so the port the relay sees
            // also serves for the other computer. With "random" each new destination gets a port
            // of its own, and the one learnt through the relay is of no use to the other side.
            steps.push_back(nft + "add rule ip nat post oifname wan masquerade" + (symmetric ? " random" : ""));
            // What arrives for the router itself, outside a translation, goes nowhere.
            steps.push_back(nft + "add table ip filter");
            steps.push_back(nft + "'add chain ip filter input { type filter hook input priority 0 ; }'");
            // Replies are translated back before this hook and pass by it. A punch that comes too
            // early is dropped without an ICMP error and before a connection is recorded for it,
            // so the router's own punch to that peer can still keep its port.
            steps.push_back(nft + "add rule ip filter input ip daddr " + publicAddress + " drop");
        }
        make(steps);
    }
    ~Translated() {
        if (extra)
            for (const std::string& n : {inet, ra, rb}) quietly("ip netns del " + n);
    }
    // setns moves the calling thread alone. Sockets stay in the namespace they were created in,
    // and new threads and child processes inherit it, so whatever is started between enter() and
    // leave() lives there for good.
    void enter(const std::string& name) const {
        const int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
        close(fd);
    }

    std::string inet, ra, rb;

private:
    bool extra = false;
};

// lock guards got, which a receiver fills from another thread. TearDown resets wan while both
// still exist.
struct Device {
    std::string id;
    wancrypto::KeyPair keys;
    std::unique_ptr<Wan> wan;
    std::mutex lock;
    std::vector<std::vector<uint8_t>> got; // datagram messages from the other side
};

// The parameter chooses the routers: false for port-preserving ones, true for symmetric ones. The
// Wans run without an engine, so the tests talk to their datagram paths directly.
class NatLinks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!RelayStandIn::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        net = std::make_unique<Translated>(GetParam());
        if (!net->ready()) GTEST_SKIP() << net->why;
        net->enter(net->inet);
        standIn = std::make_unique<RelayStandIn>(std::vector<std::string>{"--bind", kRelayAddress});
        ASSERT_TRUE(standIn->ready());
        a.id = "t00000000000000000000000a";
        b.id = "t00000000000000000000000b";
        prepare(a, "A");
        prepare(b, "B");
        net->leave();
        start(a, "A", net->a);
        start(b, "B", net->b);
        ASSERT_TRUE(waitFor([&] { return a.wan->status().relayUp && b.wan->status().relayUp; }, 15s));
    }
    void TearDown() override {
        a.wan.reset();
        b.wan.reset();
        if (net && net->ready()) net->enter(net->inet);
        standIn.reset();
        if (net && net->ready()) net->leave();
    }

    // Made at the relay as a device of one account (in the internet namespace).
    void prepare(Device& d, const std::string& name) {
        // Does by hand what a sign-in would do: the relay is given the public key, and the Wan
        // gets the matching key pair, the ticket and its key. The id must be the same in both
        // places.
        ASSERT_TRUE(wancrypto::x25519Generate(d.keys));
        const wanjson::V made = standIn->control("POST", "/device",
                                                 "{\"token\":\"alice\",\"id\":\"" + d.id + "\",\"name\":\"" + name +
                                                     "\",\"key\":\"" + b64(d.keys.publicKey.data(), 32) + "\"}");
        WanConfig c;
        c.name = name;
        c.relay = std::string("http://") + kRelayAddress + ":9"; // no web requests reach it, and no name is looked up
        c.relayHost = kRelayAddress;
        c.seal = false;
        d.wan = std::make_unique<Wan>(nullptr, c);
        d.wan->deviceId = d.id;
        d.wan->keys = d.keys;
        d.wan->ticket = made["ticket"].asText();
        d.wan->ticketKey = unb64(made["key"].asText());
        d.wan->relayPort = standIn->udpPort;
    }
    // Its socket and thread belong to the namespace it starts in.
    void start(Device& d, const std::string& name, const std::string& ns) {
        net->enter(ns);
        std::string reason;
        // EXPECT and not ASSERT: an early return would leave the thread in this namespace, and the
        // next device would be started from the wrong place.
        EXPECT_TRUE(d.wan->start(reason)) << name << ": " << reason;
        net->leave();
    }
    // Gives an empty WanLinkInfo as long as there is no link, so the waits can poll from the
    // start, also on B, which learns of the link through the relay.
    static WanLinkInfo linkOf(Device& d) {
        const WanStatus s = d.wan->status();
        return s.links.empty() ? WanLinkInfo{} : s.links[0];
    }

    std::unique_ptr<Translated> net;
    std::unique_ptr<RelayStandIn> standIn;
    Device a, b;
};

TEST_P(NatLinks, TheDirectWayOpensBehindPortPreservingRoutersOnlyAndDatagramsFlowEitherWay) {
    const bool symmetric = GetParam();
    std::string error;
    ASSERT_TRUE(a.wan->connectDevice(b.id, "B", error)) << error;
    ASSERT_TRUE(waitFor([&] { return linkOf(a).state == "up" && linkOf(b).state == "up"; }, 15s));
    // Set before the test sends its note, so the note cannot arrive unheard.
    b.wan->path(a.id)->setReceiver([&](uint8_t, const uint8_t* bytes, size_t length) {
        std::lock_guard hold(b.lock);
        b.got.emplace_back(bytes, bytes + length);
    });

    if (!symmetric) {
        // Both sides are waited for, as each finds the direct way by itself. The address found is
        // the other router's public one, with the port unchanged from the computer behind it.
        ASSERT_TRUE(waitFor([&] { return linkOf(a).path == "direct" && linkOf(b).path == "direct"; }, 15s));
        EXPECT_EQ(linkOf(a).direct, std::string(kPublicB) + ":" + std::to_string(b.wan->localPort));
        EXPECT_EQ(linkOf(b).direct, std::string(kPublicA) + ":" + std::to_string(a.wan->localPort));
    } else {
        std::this_thread::sleep_for(4s); // every punch round and several direct pings
        EXPECT_EQ(linkOf(a).path, "relay");
        EXPECT_EQ(linkOf(b).path, "relay");
        // Shows that the link stayed on the relay because the direct way failed and not for want
        // of trying: punches went out, yet no direct ping was answered.
        EXPECT_GT(linkOf(a).punchesOut, 0u);
        EXPECT_EQ(linkOf(a).directPongs, 0u);
    }
    const std::vector<uint8_t> note{0x90, 60, 100};
    EXPECT_TRUE(a.wan->path(b.id)->sendDatagram(1, note.data(), note.size()));
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard hold(b.lock);
            // Exactly one copy has to arrive, whichever path carried it.
            return b.got.size() == 1 && b.got[0] == note;
        },
        15s));
}

INSTANTIATE_TEST_SUITE_P(Routers, NatLinks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Symmetric" : "PortPreserving";
                         });

} // namespace
} // namespace orvane
