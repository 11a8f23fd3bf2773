// Link packets, the handshake and sealed datagrams of one internet link
// against an independent Noise implementation (Python's dissononce) in both
// roles, over real packets on loopback, with the service's clock stepped by
// the test. The link's direct address and the relay are both the test's
// socket, so every packet the service sends arrives here.
#include "engine/Engine.h"
#include "midi/Bytes.h"
#include "support/Hex.h"
#include "support/NoisePeer.h"
#include "wan/RelayDatagram.h"
#include "wan/Wan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::bytes;
using test::hexText;
using test::NoisePeer;

// Device ids travel as the payload of the Noise handshake, which is how each side learns which
// device holds the other key.
const std::string kOurs = "t0123456789abcdef01234567";
const std::string kTheirs = "tfedcba9876543210fedcba98";
// Eight bytes in hex. They stand at offsets 4 to 11 of every link packet and are also part of the
// Noise prologue.
const std::string kLinkId = "0011223344556677";
// The service's times count microseconds. They are passed in as arguments, so the tests can check
// limits to a single microsecond without waiting.
constexpr uint64_t kLinkSecond = 1000000;

// These texts are compared word for word with the link's reason, and again in the alert behind the
// link's name.
constexpr const char* kPinChanged = "The other Orvane's safety code changed since the last time. Orvane did not "
                                    "connect: check with its owner, then forget and add it again.";
constexpr const char* kRelayKeyDiffers = "The other Orvane's key does not match what the relay says. Orvane did "
                                         "not connect.";
constexpr const char* kCheckDiffers = "The other Orvane's key does not match the invitation code. Orvane did not "
                                      "connect.";

// A link packet as the other side builds it: QL, 1, type, link id, then the rest.
std::vector<uint8_t> packet(uint8_t type, const std::vector<uint8_t>& rest, const std::string& linkId = kLinkId) {
    // Offset 2 holds the 01 and offset 3 the type. With the eight bytes of link id after them, the
    // rest starts at offset 12.
    std::vector<uint8_t> p = bytes("'QL' 01");
    p.push_back(type);
    const std::vector<uint8_t> id = bytes(linkId);
    p.insert(p.end(), id.begin(), id.end());
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// The key id takes offsets 12 to 15 of the finished packet, so what follows it starts at 16, where
// noisePart cuts.
std::vector<uint8_t> withKeyId(uint32_t keyId, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> p;
    put32(p, keyId);
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// Empty bytes mean that nothing came. A relay datagram that is not a forwarded link packet is kept
// whole, so check for 'Q' 'L' before reading it as a link packet.
struct Arrived {
    std::vector<uint8_t> bytes; // the link packet
    bool viaRelay = false;
};

// Sets up a Wan by hand instead of logging in to a relay, then plays both the relay and the other
// device. Packets go in through take, time through tick, and what the service sends is read from
// the wire socket. The service's state is guarded by wan->mutex, so tests hold it for direct calls
// and use read for single fields.
class LinkPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a usable peer script the whole test is skipped, and wan and wire keep their
        // initial values.
        if (!script.why.empty()) GTEST_SKIP() << script.why;
        EngineConfig quiet;
        // With these switched off, the engine does not mix the machine's own MIDI devices or
        // network neighbours into the test.
        quiet.advertise = quiet.browse = quiet.virtualPorts = quiet.localMidi = quiet.systemNotices = false;
        engine = std::make_unique<Engine>(quiet);
        WanConfig c;
        c.name = "Desk";
        c.seal = false;
        wan = std::make_unique<Wan>(engine.get(), c);
        ASSERT_TRUE(wancrypto::x25519Generate(wan->keys));
        ASSERT_TRUE(wancrypto::x25519Generate(theirs));
        wan->deviceId = kOurs;
        // Port 0 lets the system choose a free port, so parallel runs do not collide.
        wan->sock = Wan::openSocket(htonl(INADDR_LOOPBACK), 0);
        wire = Wan::openSocket(htonl(INADDR_LOOPBACK), 0);
        ASSERT_GE(wan->sock, 0);
        ASSERT_GE(wire, 0);
        // Only after binding is the chosen port known. The service needs it as the relay's port
        // and as the link's direct candidate.
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        getsockname(wire, reinterpret_cast<sockaddr*>(&bound), &size);
        wirePort = ntohs(bound.sin_port);
        wan->relayIp = htonl(INADDR_LOOPBACK);
        wan->relayPort = wirePort;
        // Any 32 bytes do, as long as the relay datagrams a test frames itself use the same key.
        wan->ticketKey.assign(32, 7);
        // No login takes place, so the relay has to be marked as reachable by hand.
        wan->relayUp = true;
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no Wan and wire is still -1.
        if (wan) close(wan->sock);
        if (wire >= 0) close(wire);
    }

    // The link to the other side as a relay's offer leaves it; its datagram
    // messages are kept in `delivered`.
    Wan::Link& link(bool weStart) {
        // The lock ends with this function, though the returned reference lives on. A test that
        // clears wan->links has to call link again and must not use the old reference.
        std::lock_guard hold(wan->mutex);
        Wan::Link& l = wan->getLink(kTheirs);
        l.name = "B";
        const std::vector<uint8_t> id = bytes(kLinkId);
        std::copy(id.begin(), id.end(), l.linkId.begin());
        l.hasLinkId = true;
        l.initiator = weStart;
        l.cands = {{htonl(INADDR_LOOPBACK), wirePort}};
        // The relay's word on the other side's key. It matches the key the peer really uses, so a
        // plain handshake passes this check.
        l.relayKey = theirs.publicKey;
        l.hasRelayKey = true;
        l.state = "handshake";
        // The receiver gets the channel byte and the bytes behind it, without the kind byte: the
        // plain text 01 01 90 3C 64 arrives as channel 1 with 90 3C 64.
        wan->path(kTheirs)->setReceiver([this](uint8_t channel, const uint8_t* b, size_t n) {
            delivered.emplace_back(channel, std::vector<uint8_t>(b, b + n));
        });
        return l;
    }
    std::unique_ptr<NoisePeer> peer(bool theyStart) {
        // Both sides mix the prologue into the handshake without sending it. If the label or the
        // link id differed by one byte, the messages would not authenticate.
        std::vector<uint8_t> prologue(wancrypto::kPrologueLabel.begin(), wancrypto::kPrologueLabel.end());
        const std::vector<uint8_t> id = bytes(kLinkId);
        prologue.insert(prologue.end(), id.begin(), id.end());
        // The script takes its role, the prologue, its private key and its payload, here their
        // device id. "i" starts the handshake and "r" answers.
        return std::make_unique<NoisePeer>(
            script.path,
            std::vector<std::string>{theyStart ? "i" : "r", hexText(prologue), hexText(theirs.privateKey.data(), 32),
                                     hexText(std::vector<uint8_t>(kTheirs.begin(), kTheirs.end()))});
    }

    void take(const std::vector<uint8_t>& p, uint64_t now, bool viaRelay = true) {
        std::lock_guard hold(wan->mutex);
        // A relayed packet has no sender address of its own, hence the zeros. A direct one would
        // come from loopback, port 9.
        wan->onLinkPacket(p.data(), p.size(), viaRelay, viaRelay ? 0 : htonl(INADDR_LOOPBACK), viaRelay ? 0 : 9, now);
    }
    void tick(uint64_t now) {
        std::lock_guard hold(wan->mutex);
        wan->tickLocked(now);
    }

    // The next packet the service sent, out of a relay datagram or direct;
    // empty when none comes within the time.
    Arrived next(int waitMs = 2000) {
        pollfd wait{wire, POLLIN, 0};
        if (poll(&wait, 1, waitMs) <= 0) return {};
        uint8_t buffer[2048];
        const ssize_t got = recv(wire, buffer, sizeof buffer, 0);
        // Too short to hold a type byte. The caller sees the same empty result as when nothing
        // came.
        if (got < 4) return {};
        Arrived a;
        if (buffer[0] == 'Q' && buffer[1] == 'R') {
            // A forwarded link packet has 12 bytes in front of it and 16 behind. Other relay
            // messages, and forwards shorter than those 28 bytes, are returned uncut so that tests
            // can look at them.
            if (buffer[3] != relay::kForward || got < 4 + 8 + 16) return {{buffer, buffer + got}, true};
            a.bytes.assign(buffer + 12, buffer + got - 16);
            a.viaRelay = true;
        } else {
            a.bytes.assign(buffer, buffer + got);
        }
        return a;
    }
    // Drops what already arrived (loopback delivers at once).
    void flush() {
        // Waits for nothing, so it removes only what is already in the socket's queue.
        while (!next(0).bytes.empty()) {
        }
    }
    // The next packet of that type (others are skipped).
    Arrived nextOf(uint8_t type, int waitMs = 2000) {
        // The wait starts again with each skipped packet, so the total can exceed waitMs. An empty
        // result means the wire stayed quiet for that long.
        for (;;) {
            Arrived a = next(waitMs);
            if (a.bytes.empty() || (a.bytes.size() > 3 && a.bytes[3] == type && a.bytes[0] == 'Q' && a.bytes[1] == 'L'))
                return a;
        }
    }
    // How many packets of that type came through the relay until the wire fell quiet.
    int countViaRelay(uint8_t type) {
        int count = 0;
        // Reads and discards everything until 50 ms pass without a packet. Tests therefore also
        // call this just to drain the wire, ignoring the count.
        for (Arrived a = next(50); !a.bytes.empty(); a = next(50))
            count += a.viaRelay && a.bytes[0] == 'Q' && a.bytes[1] == 'L' && a.bytes[3] == type;
        return count;
    }
    static std::vector<uint8_t> noisePart(const Arrived& a) {
        // A packet without a complete header gives an empty Noise message instead of reading past
        // its end.
        return a.bytes.size() < 16 ? std::vector<uint8_t>{} : std::vector<uint8_t>(a.bytes.begin() + 16, a.bytes.end());
    }
    static uint32_t keyIdOf(const Arrived& a) { return a.bytes.size() < 16 ? 0 : get32(a.bytes.data() + 12); }

    // The whole handshake with the peer in the given role, at `now`; the
    // peer then holds the keys.
    void handshake(NoisePeer& p, bool weStart, uint64_t now, uint32_t theirKeyId = 0x0A0B0C0D) {
        // Leftover packets from an earlier exchange could otherwise be taken for this handshake's
        // messages.
        flush();
        if (weStart) {
            {
                // The lock has to end before take is called, which locks the same mutex.
                std::lock_guard hold(wan->mutex);
                wan->startHandshake(*wan->find(kTheirs), now);
            }
            // We start, so the key id is ours: it is read from message 1 and sent back in message
            // 2. theirKeyId is not used in this branch.
            const Arrived one = nextOf(0x11);
            p.send(hexText(noisePart(one)));
            take(packet(0x12, withKeyId(keyIdOf(one), bytes(p.line()))), now);
            p.send(hexText(noisePart(nextOf(0x13))));
        } else {
            // They start, so they choose the key id, and messages 1 and 3 must carry the same one.
            take(packet(0x11, withKeyId(theirKeyId, bytes(p.line()))), now);
            p.send(hexText(noisePart(nextOf(0x12))));
            take(packet(0x13, withKeyId(theirKeyId, bytes(p.line()))), now);
        }
        // The script prints these five lines once the handshake is done. They must all be read
        // here, or a later seal or open would take one of them for its answer.
        for (int i = 0; i < 5; ++i) keysLine[i] = p.line(); // their key, our payload, our key, their send and receive
    }
    // A sealed datagram from the peer under the key id, with its counter.
    std::vector<uint8_t> sealedBy(NoisePeer& p, uint32_t keyId, uint64_t counter, const std::string& plain) {
        // The header is 24 bytes: 12 of link packet, 4 of key id and 8 of counter. It travels in
        // the clear but is sealed as associated data, so changing any of it spoils the tag.
        std::vector<uint8_t> header = packet(0x20, withKeyId(keyId, {}));
        // The upper half of the counter goes first, the order in which relay::rd64 reads it back.
        put32(header, static_cast<uint32_t>(counter >> 32));
        put32(header, static_cast<uint32_t>(counter));
        // The caller chooses the counter, so a test can skip numbers, repeat them or start
        // anywhere.
        p.send("seal " + std::to_string(counter) + " " + hexText(header) + " " + hexText(bytes(plain)));
        const std::vector<uint8_t> sealed = bytes(p.line());
        header.insert(header.end(), sealed.begin(), sealed.end());
        return header;
    }
    std::vector<std::string> alerts() {
        std::vector<std::string> texts;
        // Taking has to empty the engine's list, since tests that call this repeatedly expect only
        // the newest alert.
        for (const Alert& a : engine->takeAlerts()) texts.push_back(a.text);
        return texts;
    }
    // Copies one field of their link under the lock. The link must exist, because the result of
    // find is not checked.
    template <typename T> T read(T Wan::Link::*member) {
        std::lock_guard hold(wan->mutex);
        return wan->find(kTheirs)->*member;
    }

    test::NoisePeerScript script;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Wan> wan;
    wancrypto::KeyPair theirs;
    // -1 until SetUp opens it, so TearDown knows whether there is anything to close.
    int wire = -1;
    uint16_t wirePort = 0;
    std::string keysLine[5];
    // Channel and content of each datagram message, in order of arrival. It outlives a cleared
    // link, so a test that runs several rounds empties it itself.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> delivered;
};

TEST_F(LinkPeer, BothRolesComeUpAndCarrySealedDatagramsUnderDissononcesSplitKeys) {
    for (const bool weStart : {true, false}) {
        SCOPED_TRACE(weStart ? "we start" : "they start");
        delivered.clear();
        // The second round needs a link without keys, pin or counters from the first.
        wan->links.clear();
        Wan::Link& l = link(weStart);
        auto p = peer(!weStart);
        handshake(*p, weStart, kLinkSecond);
        ASSERT_EQ(read(&Wan::Link::state), "up");
        EXPECT_EQ(read(&Wan::Link::handshakes), 1u);
        // link sets no pin, so it was the completed handshake that stored the key seen at this
        // first contact.
        EXPECT_TRUE(read(&Wan::Link::pinned));
        EXPECT_EQ(read(&Wan::Link::pin), theirs.publicKey);
        // The peer prints the payload it decrypted, which proves that our device id arrived under
        // the handshake's protection.
        EXPECT_EQ(keysLine[1], hexText(std::vector<uint8_t>(kOurs.begin(), kOurs.end())));
        EXPECT_EQ(keysLine[3], hexText(l.rxKey.data(), 32)); // their send key is our receive key
        EXPECT_EQ(keysLine[4], hexText(l.txKey.data(), 32));
        const uint32_t keyId = read(&Wan::Link::keyId);

        // Theirs, sealed by dissononce: a datagram message for the session's data side.
        take(sealedBy(*p, keyId, 0, "01 01 90 3C 64"), 2 * kLinkSecond);
        ASSERT_EQ(delivered.size(), 1u);
        // The first 01 of the plain text is the kind and the second is the channel.
        EXPECT_EQ(delivered[0].first, 1);
        EXPECT_EQ(delivered[0].second, bytes("90 3C 64"));

        // Ours, opened by dissononce: the header is the associated data, counters start at 0.
        for (const uint64_t counter : {0u, 1u}) {
            {
                std::lock_guard hold(wan->mutex);
                // The plain text 01 00 F8 is kind 1, channel 0 and one MIDI byte.
                ASSERT_TRUE(wan->sealAndSend(l, bytes("01 00 F8"), 0, htonl(INADDR_LOOPBACK), wirePort));
            }
            const Arrived sealed = nextOf(0x20);
            ASSERT_GE(sealed.bytes.size(), 24u);
            EXPECT_EQ(get32(sealed.bytes.data() + 12), keyId);
            EXPECT_EQ(relay::rd64(sealed.bytes.data() + 16), counter);
            // The peer opens with the loop's counter, not the one in the packet, so a sender that
            // started at 1 or skipped a number would fail here.
            p->send("open " + std::to_string(counter) + " " + hexText(sealed.bytes.data(), 24) + " " +
                    hexText(sealed.bytes.data() + 24, sealed.bytes.size() - 24));
            EXPECT_EQ(p->line(), "0100f8");
        }
    }
}

TEST_F(LinkPeer, SealedDatagramsThatAreShortCopiedOrForgedCountAsTheyShould) {
    link(false);
    auto p = peer(true);
    handshake(*p, false, kLinkSecond);
    const uint32_t keyId = read(&Wan::Link::keyId);
    const std::vector<uint8_t> one = sealedBy(*p, keyId, 1, "09"); // one byte of a kind nobody reads
    // 24 bytes of header, 1 of text and 16 of tag. That makes 41 the smallest sealed datagram with
    // any content, and one byte less is the case just below the limit.
    ASSERT_EQ(one.size(), 41u);
    // A fresh counter, so the datagram fails because of its tag and not as a replay.
    std::vector<uint8_t> badTag = sealedBy(*p, keyId, 2, "09");
    badTag.back() ^= 1;
    // The peer seals with the right keys, but the service has no keys under this id and cannot try
    // to open it.
    std::vector<uint8_t> otherKey = sealedBy(*p, keyId + 1, 3, "09");

    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        uint64_t packetsIn, replays, rejected; // added
    } cases[] = {
        {"40 bytes", std::vector<uint8_t>(one.begin(), one.end() - 1), 0, 0, 0},
        {"41 bytes", one, 1, 0, 0},
        {"a copy", one, 0, 1, 0},
        {"a bad tag", badTag, 0, 0, 1},
        {"an unknown key id", otherKey, 0, 0, 1},
    };
    // The order matters: the copy only counts as a replay because the 41-byte case before it was
    // accepted. The 40-byte case uses the same counter and must not use it up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The link's counts keep running through all cases, so each case checks only the
        // difference it makes.
        const uint64_t in = read(&Wan::Link::packetsIn), replays = read(&Wan::Link::replays),
                       rejected = read(&Wan::Link::rejected);
        take(c.datagram, 2 * kLinkSecond);
        EXPECT_EQ(read(&Wan::Link::packetsIn) - in, c.packetsIn);
        EXPECT_EQ(read(&Wan::Link::replays) - replays, c.replays);
        EXPECT_EQ(read(&Wan::Link::rejected) - rejected, c.rejected);
    }
    EXPECT_EQ(read(&Wan::Link::state), "up");
    // Even the accepted datagram is not handed on, since its kind 09 is not a datagram message.
    EXPECT_TRUE(delivered.empty());
}

TEST_F(LinkPeer, ARekeyStaysUpAndThePreviousKeysHoldFiveSecondsOnly) {
    link(false);
    auto first = peer(true);
    handshake(*first, false, kLinkSecond, 0x1111);
    auto second = peer(true);
    // The second handshake completes at 10 s, so the first keys are good until just before 15 s.
    handshake(*second, false, 10 * kLinkSecond, 0x2222);
    EXPECT_EQ(read(&Wan::Link::state), "up");
    EXPECT_EQ(read(&Wan::Link::handshakes), 2u);
    EXPECT_EQ(read(&Wan::Link::keyId), 0x2222u);

    take(sealedBy(*second, 0x2222, 0, "01 00 A1"), 10 * kLinkSecond);
    // Counters 7 and 8 are both new to the first keys, so age alone decides: one microsecond
    // before the limit A2 is accepted, and exactly at the limit A3 is rejected.
    take(sealedBy(*first, 0x1111, 7, "01 00 A2"), 15 * kLinkSecond - 1);
    take(sealedBy(*first, 0x1111, 8, "01 00 A3"), 15 * kLinkSecond);
    ASSERT_EQ(delivered.size(), 2u);
    // Entry 0 is A1 under the new keys. Their counter 0 is valid because each set of keys counts
    // for itself.
    EXPECT_EQ(delivered[1].second, bytes("A2"));
    EXPECT_EQ(read(&Wan::Link::rejected), 1u);
}

TEST_F(LinkPeer, RepeatedMessagesGetTheLastAnswerAgain) {
    {
        // They repeat message 1: message 2 again, the same bytes.
        link(false);
        auto p = peer(true);
        const std::vector<uint8_t> one = packet(0x11, withKeyId(0x77, bytes(p->line())));
        take(one, kLinkSecond);
        const Arrived two = nextOf(0x12);
        // A repeat means message 2 may have been lost. The same bytes must go out again, because a
        // newly made answer would carry a new ephemeral key and no longer fit if the first one
        // arrived after all.
        take(one, kLinkSecond + 1);
        EXPECT_EQ(nextOf(0x12).bytes, two.bytes);
    }
    {
        // We finished; they repeat message 2: message 3 again.
        wan->links.clear();
        link(true);
        auto p = peer(false);
        {
            std::lock_guard hold(wan->mutex);
            wan->startHandshake(*wan->find(kTheirs), kLinkSecond);
        }
        const Arrived one = nextOf(0x11);
        p->send(hexText(noisePart(one)));
        const std::vector<uint8_t> two = packet(0x12, withKeyId(keyIdOf(one), bytes(p->line())));
        take(two, kLinkSecond);
        const Arrived three = nextOf(0x13);
        ASSERT_EQ(read(&Wan::Link::state), "up");
        // The link is already up, but the repeat shows that message 3 may not have arrived.
        // Without it the other side could never finish.
        take(two, 2 * kLinkSecond);
        EXPECT_EQ(nextOf(0x13).bytes, three.bytes);
    }
}

TEST_F(LinkPeer, MessageOneGoesAtMost21TimesAndMessageThreeUntilTheFirstSealedDatagram) {
    link(true);
    {
        std::lock_guard hold(wan->mutex);
        wan->config.forceRelay = true; // no punches in the count; relay copies only
        wan->startHandshake(*wan->find(kTheirs), 0);
    }
    // 151 passes, far more than the limit. The first of the 21 copies comes from startHandshake
    // itself and the other 20 are repeats from these passes.
    for (uint64_t now = 0; now <= 15 * kLinkSecond; now += kLinkSecond / 10) tick(now);
    EXPECT_EQ(countViaRelay(0x11), 21);

    wan->links.clear();
    link(true);
    auto p = peer(false);
    handshake(*p, true, 20 * kLinkSecond);
    ASSERT_EQ(read(&Wan::Link::state), "up");
    // Drains what the handshake left on the wire. forceRelay is still set, as clearing the links
    // does not touch the configuration.
    countViaRelay(0x13);
    // Just over half a second after the handshake one repeat is due, as nothing sealed has arrived
    // yet to show that they have the keys.
    tick(20 * kLinkSecond + kLinkSecond / 2 + 1);
    EXPECT_EQ(countViaRelay(0x13), 1);
    // A datagram sealed under the new keys can only come from a side that received message 3, so
    // it confirms the link and ends the repeats.
    take(sealedBy(*p, read(&Wan::Link::keyId), 0, "02 00 00 00 09 00"), 21 * kLinkSecond);
    EXPECT_TRUE(read(&Wan::Link::confirmed));
    for (uint64_t now = 21 * kLinkSecond; now <= 25 * kLinkSecond; now += kLinkSecond / 10) tick(now);
    EXPECT_EQ(countViaRelay(0x13), 0);
}

TEST_F(LinkPeer, KeysThatFailACheckAreRefusedInTheirOwnWords) {
    // A real key, but not the one the peer uses. Each case plants it in just one place, and link
    // leaves the rest matching, so only one check can fail.
    wancrypto::KeyPair other;
    ASSERT_TRUE(wancrypto::x25519Generate(other));
    struct Case {
        const char* text;
        std::function<void(Wan::Link&)> setUp;
    } cases[] = {
        {kPinChanged,
         [&](Wan::Link& l) {
             l.pin = other.publicKey;
             l.pinned = true;
         }},
        {kRelayKeyDiffers, [&](Wan::Link& l) { l.relayKey = other.publicKey; }},
        {kCheckDiffers, [&](Wan::Link& l) { l.check = wancrypto::keyCheck(other.publicKey.data()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wan->links.clear();
        c.setUp(link(true));
        auto p = peer(false);
        {
            std::lock_guard hold(wan->mutex);
            wan->startHandshake(*wan->find(kTheirs), kLinkSecond);
        }
        const Arrived one = nextOf(0x11);
        p->send(hexText(noisePart(one)));
        // Message 2 brings the other side's static key, so this is the first moment at which it
        // can be compared.
        take(packet(0x12, withKeyId(keyIdOf(one), bytes(p->line()))), kLinkSecond);
        EXPECT_EQ(read(&Wan::Link::state), "refused");
        EXPECT_EQ(read(&Wan::Link::reason), c.text);
        EXPECT_FALSE(read(&Wan::Link::keysReady));
        // The alert puts the link's name in front of the same text that reason holds.
        EXPECT_EQ(alerts(), std::vector<std::string>{std::string("\"B\": ") + c.text});
        EXPECT_TRUE(nextOf(0x13, 100).bytes.empty()); // nothing goes to the other side
    }
}

TEST_F(LinkPeer, AnOfferWithNineCandidatesAndTheKeyAfterTheNinthComesUp) {
    // There is no call to link in this test: the offer alone has to create the link, with its
    // name, addresses and key.
    std::vector<uint8_t> offer = bytes(kLinkId + " 01");
    relay::putStr8(offer, kTheirs);
    relay::putStr8(offer, "B");
    relay::putAddress(offer, {htonl(INADDR_LOOPBACK), wirePort});
    offer.push_back(9);
    // Addresses from the range reserved for benchmarks, each different, so none can be taken for
    // another or for loopback.
    for (uint16_t i = 1; i <= 9; ++i) relay::putAddress(offer, {htonl(0xC6120000u + i), static_cast<uint16_t>(i)});
    // The key follows all nine candidates. A reader that stopped after the eight it keeps would
    // take the ninth address for the start of the key, and message 2 would then be refused.
    offer.insert(offer.end(), theirs.publicKey.begin(), theirs.publicKey.end());
    std::vector<uint8_t> datagram;
    // Framed with the key set in SetUp, as the relay would do it.
    relay::frame(datagram, wan->ticketKey.data(), relay::kOffer, offer.data(), offer.size());
    auto p = peer(false);
    {
        std::lock_guard hold(wan->mutex);
        wan->onRelay(datagram.data(), datagram.size(), kLinkSecond);
        ASSERT_NE(wan->find(kTheirs), nullptr);
        // 1 + 8: the ninth candidate is read past but not stored.
        EXPECT_EQ(wan->find(kTheirs)->cands.size(), 9u); // the public address and the first 8
        wan->find(kTheirs)->cands.resize(1);             // the others lead nowhere
    }
    const Arrived one = nextOf(0x11);
    p->send(hexText(noisePart(one)));
    take(packet(0x12, withKeyId(keyIdOf(one), bytes(p->line()))), kLinkSecond);
    EXPECT_EQ(read(&Wan::Link::state), "up");
}

TEST_F(LinkPeer, MisbehavingPacketsAreCountedOrDroppedAndNeverTakeTheLinkDown) {
    link(true);
    auto p = peer(false);
    handshake(*p, true, kLinkSecond);
    const uint32_t keyId = read(&Wan::Link::keyId);
    ASSERT_EQ(read(&Wan::Link::state), "up");
    // For datagrams that are dropped without a trace: the rejected count stays as it was and the
    // link stays up.
    const auto quiet = [&](const std::vector<uint8_t>& datagram) {
        const uint64_t rejected = read(&Wan::Link::rejected);
        take(datagram, 2 * kLinkSecond);
        EXPECT_EQ(read(&Wan::Link::rejected), rejected);
        EXPECT_EQ(read(&Wan::Link::state), "up");
    };
    quiet(bytes("'QL' 01 20 0011223344556677 000000")); // 11 bytes
    std::vector<uint8_t> elsewhere = sealedBy(*p, keyId, 1, "01 00 90 3C 64");
    // Offset 11 is the last byte of the link id. The packet is dropped as belonging to no link
    // here, before any attempt to open it, so it does not count as rejected.
    elsewhere[11] ^= 1; // another link id
    quiet(elsewhere);
    EXPECT_TRUE(delivered.empty());

    // A rekey whose message 2 names another device: rejected, the old keys kept.
    {
        std::lock_guard hold(wan->mutex);
        wan->startHandshake(*wan->find(kTheirs), 3 * kLinkSecond);
    }
    const Arrived one = nextOf(0x11);
    // It has the right prologue and even the right private key, so the handshake itself and the
    // key checks pass. Only the device id in its payload is wrong.
    NoisePeer impostor(script.path, {"r", hexText(std::vector<uint8_t>([] {
                                         std::vector<uint8_t> v(wancrypto::kPrologueLabel.begin(),
                                                                wancrypto::kPrologueLabel.end());
                                         const auto id = bytes(kLinkId);
                                         v.insert(v.end(), id.begin(), id.end());
                                         return v;
                                     }())),
                                     hexText(theirs.privateKey.data(), 32), hexText(bytes("'tsomeoneelse'"))});
    impostor.send(hexText(noisePart(one)));
    take(packet(0x12, withKeyId(keyIdOf(one), bytes(impostor.line()))), 3 * kLinkSecond);
    // The first rejection on this link, since the packets above were dropped uncounted.
    EXPECT_EQ(read(&Wan::Link::rejected), 1u);
    EXPECT_EQ(read(&Wan::Link::keyId), keyId);
    EXPECT_TRUE(read(&Wan::Link::keysReady));
    // Counter 2 under the old keys still opens, so the failed rekey did not replace or clear them.
    take(sealedBy(*p, keyId, 2, "01 00 90 3C 64"), 3 * kLinkSecond);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(LinkPeer, AForgedOrFloodingMessageOneLeavesAnUpLinkUp) {
    link(false);
    auto p = peer(true);
    handshake(*p, false, kLinkSecond);
    const uint32_t keyId = read(&Wan::Link::keyId);
    wancrypto::KeyPair junk;
    // Each message 1 is just a fresh public key, which anyone can make without knowing a secret.
    // It may therefore start a handshake but must not touch the working keys.
    for (uint32_t i = 0; i < 200; ++i) {
        ASSERT_TRUE(wancrypto::x25519Generate(junk));
        take(packet(0x11, withKeyId(0x5000 + i, {junk.publicKey.begin(), junk.publicKey.end()})), 2 * kLinkSecond);
    }
    EXPECT_EQ(read(&Wan::Link::state), "up");
    EXPECT_EQ(read(&Wan::Link::keyId), keyId);
    // The pending handshake is simply replaced by the newest one, so the flood leaves a single one
    // behind, while keyId above still names the live keys.
    EXPECT_EQ(read(&Wan::Link::hsKeyId), 0x5000u + 199);
    take(sealedBy(*p, keyId, 1, "01 00 90 3C 64"), 2 * kLinkSecond);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(LinkPeer, AByeEndsTheLinkAndADisconnectSaysGoodbyeAndEndsItAtTheRelay) {
    link(false);
    auto p = peer(true);
    handshake(*p, false, kLinkSecond);
    // Kind 04 is the bye. It arrives sealed, so only the holder of the keys can end the link this
    // way.
    take(sealedBy(*p, read(&Wan::Link::keyId), 0, "04"), 2 * kLinkSecond);
    EXPECT_EQ(read(&Wan::Link::state), "ended");
    EXPECT_EQ(read(&Wan::Link::reason), "The other side disconnected.");
    // No longer wanted, so the service does not try to bring back a link the other side has
    // closed.
    EXPECT_FALSE(read(&Wan::Link::wanted));
    EXPECT_EQ(alerts(), std::vector<std::string>{"\"B\": The other side disconnected."});

    wan->links.clear();
    link(false);
    auto again = peer(true);
    handshake(*again, false, 3 * kLinkSecond);
    // Removes sealed datagrams left from the handshake, so the next one read is the bye.
    countViaRelay(0x20);
    wan->disconnect(kTheirs, "");
    const Arrived bye = nextOf(0x20);
    ASSERT_TRUE(bye.viaRelay);
    // Counter 0, because the bye is the first datagram sealed under these new keys.
    again->send("open 0 " + hexText(bye.bytes.data(), 24) + " " +
                hexText(bye.bytes.data() + 24, bye.bytes.size() - 24));
    EXPECT_EQ(again->line(), hexText(bytes("04 'Desk disconnected.'")));
    const Arrived ended = next();
    // next returns this relay message uncut. The 18 is the length of "Desk disconnected.", the
    // same text the bye carried.
    ASSERT_EQ(ended.bytes.size(), 4u + 8 + 1 + 18 + 16);
    EXPECT_EQ(ended.bytes[3], relay::kEndLink);
    EXPECT_EQ(read(&Wan::Link::state), "closed");
    // Disconnecting gives up the wish to connect but not the remembered key, so a later connection
    // is still checked against it.
    EXPECT_TRUE(read(&Wan::Link::pinned));
    EXPECT_FALSE(read(&Wan::Link::wanted));
}

TEST_F(LinkPeer, SilenceTakesAnUpLinkDownAndAnUnwantedOneIdle) {
    link(false);
    auto p = peer(true);
    handshake(*p, false, kLinkSecond);
    ASSERT_TRUE(read(&Wan::Link::wanted)); // a device that completed a handshake is remembered
    // The last sign of life was the handshake at 1 s. Exactly six seconds of silence are still
    // allowed, and one microsecond more is not.
    tick(kLinkSecond + 6 * kLinkSecond);
    EXPECT_EQ(read(&Wan::Link::state), "up");
    flush();
    tick(kLinkSecond + 6 * kLinkSecond + 1);
    EXPECT_EQ(read(&Wan::Link::state), "down");
    EXPECT_EQ(alerts(), std::vector<std::string>{"\"B\" is not answering over the internet; trying again."});
    // The connect request goes out at the next pass.
    tick(kLinkSecond + 6 * kLinkSecond + 2);
    bool asked = false;
    // A relay message that is not a forward keeps its own header, so byte 3 is the relay's type.
    for (Arrived a = next(50); !a.bytes.empty(); a = next(50)) asked = asked || a.bytes[3] == relay::kConnect;
    EXPECT_TRUE(asked);

    tick(kLinkSecond + 18 * kLinkSecond + 1);
    EXPECT_EQ(read(&Wan::Link::state), "down"); // a wanted link keeps its keys
    {
        std::lock_guard hold(wan->mutex);
        // Only this flag changes between the two passes, so it alone decides whether the silent
        // link goes idle and loses its keys.
        wan->find(kTheirs)->wanted = false;
    }
    tick(kLinkSecond + 18 * kLinkSecond + 2);
    EXPECT_EQ(read(&Wan::Link::state), "idle");
    EXPECT_FALSE(read(&Wan::Link::keysReady));
}

TEST_F(LinkPeer, WithEveryLinkThroughTheRelayOnlyRelayPingsLeave) {
    link(false);
    auto p = peer(true);
    handshake(*p, false, kLinkSecond);
    {
        std::lock_guard hold(wan->mutex);
        wan->config.forceRelay = true;
        wan->find(kTheirs)->directIp = htonl(INADDR_LOOPBACK); // a known direct address is not probed either
        wan->find(kTheirs)->directPort = wirePort;
    }
    flush();
    int direct = 0, relayPings = 0;
    // 60 passes over three seconds, many more than pings are due, so a ping sent on every pass
    // would show in the count.
    for (uint64_t now = 2 * kLinkSecond; now < 5 * kLinkSecond; now += kLinkSecond / 20) {
        tick(now);
        for (Arrived a = next(0); !a.bytes.empty(); a = next(0)) {
            direct += !a.viaRelay;
            if (a.viaRelay && a.bytes[3] == 0x20) {
                // The counter is taken from the packet, as other sealed datagrams may go out
                // between the pings.
                p->send("open " + std::to_string(relay::rd64(a.bytes.data() + 16)) + " " + hexText(a.bytes.data(), 24) +
                        " " + hexText(a.bytes.data() + 24, a.bytes.size() - 24));
                const std::string plain = p->line();
                // Six bytes are twelve hex digits. A relay ping has kind 02 in front and 00 as its
                // last byte, and the four bytes between them are not checked.
                relayPings += plain.size() == 12 && plain.rfind("02", 0) == 0 && plain.substr(10) == "00";
            }
        }
    }
    EXPECT_EQ(direct, 0);
    // One ping for each of the three seconds.
    EXPECT_EQ(relayPings, 3);
    EXPECT_EQ(read(&Wan::Link::path), "relay");
}

} // namespace
} // namespace orvane
