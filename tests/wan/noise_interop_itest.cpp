// The link handshake and sealed datagrams against an independent Noise
// implementation (Python's dissononce), in both roles.
#include "support/Hex.h"
#include "support/NoisePeer.h"
#include "wan/NoiseXX.h"
#include "wan/WanText.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::bytes;
using test::hexText;
using Peer = test::NoisePeer;
using namespace wancrypto;

// Plays our handshake against a Python process that talks in lines of hex. Each test makes its own
// keys and starts its own peer for each role.
class NoiseInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // The script object gives its reason when the peer cannot run here, and the test is then
        // skipped with it.
        if (!peerScript.why.empty()) GTEST_SKIP() << peerScript.why;
        script = peerScript.path;
    }

    // The fixed label followed by the bytes of the link id. Both sides mix it into the handshake
    // hash, so the handshake holds only if they mean the same link.
    static std::vector<uint8_t> prologue(const std::string& linkId) {
        std::vector<uint8_t> p(kPrologueLabel.begin(), kPrologueLabel.end());
        const std::vector<uint8_t> id = bytes(linkId);
        p.insert(p.end(), id.begin(), id.end());
        return p;
    }

    test::NoisePeerScript peerScript;
    std::string script;
};

TEST_F(NoiseInterop, BothRolesAgreeOnKeysAndSealedDatagramsWithDissononce) {
    const std::string ourDevice = "t0123456789abcdef01234567", theirDevice = "tfedcba9876543210fedcba98";
    const std::string linkId = "0011223344556677";
    for (const bool weInitiate : {true, false}) {
        SCOPED_TRACE(weInitiate ? "we initiate" : "they initiate");
        KeyPair ours, theirs;
        ASSERT_TRUE(x25519Generate(ours));
        ASSERT_TRUE(x25519Generate(theirs));
        NoiseXX noise(weInitiate, ours, prologue(linkId));
        // The peer takes the opposite role, then the prologue, its private key and the payload it
        // is to send, the last three in hex.
        Peer peer(script, {weInitiate ? "r" : "i", hexText(prologue(linkId)), hexText(theirs.privateKey.data(), 32),
                           hexText(std::vector<uint8_t>(theirDevice.begin(), theirDevice.end()))});
        const std::vector<uint8_t> payload(ourDevice.begin(), ourDevice.end());
        std::vector<uint8_t> message, got;
        // The initiator writes messages 1 and 3 and reads 2. The device id travels in the message
        // that also carries the sender's static key: message 3 for the initiator, message 2 for
        // the responder. Message 1 is not encrypted and stays empty.
        if (weInitiate) {
            ASSERT_TRUE(noise.writeMessage({}, message));
            peer.send(hexText(message));
            const std::vector<uint8_t> two = bytes(peer.line());
            ASSERT_TRUE(noise.readMessage(two.data(), two.size(), got));
            ASSERT_TRUE(noise.writeMessage(payload, message));
            peer.send(hexText(message));
        } else {
            const std::vector<uint8_t> one = bytes(peer.line());
            ASSERT_TRUE(noise.readMessage(one.data(), one.size(), got));
            ASSERT_TRUE(noise.writeMessage(payload, message));
            peer.send(hexText(message));
            const std::vector<uint8_t> three = bytes(peer.line());
            ASSERT_TRUE(noise.readMessage(three.data(), three.size(), got));
        }
        // got was last filled by message 2 or 3, depending on the role, and in both cases that
        // message carries the peer's device id.
        EXPECT_EQ(std::string(got.begin(), got.end()), theirDevice);
        // The peer reports in a fixed order: its public key, the payload it received, our public
        // key as it learnt it, then its send key and its receive key. Reading one line too few
        // would shift all that follows.
        EXPECT_EQ(peer.line(), hexText(theirs.publicKey.data(), 32));
        EXPECT_EQ(peer.line(), hexText(payload));
        EXPECT_EQ(peer.line(), hexText(ours.publicKey.data(), 32));
        EXPECT_EQ(noise.rs, theirs.publicKey);
        Key send, receive;
        noise.split(send, receive);
        EXPECT_EQ(peer.line(), hexText(receive.data(), 32)); // their send key
        EXPECT_EQ(peer.line(), hexText(send.data(), 32));    // their receive key

        // Sealed datagrams both ways, the counter as the nonce and the
        // datagram header as associated data.
        const std::vector<uint8_t> header = bytes("'QL' 01 20 0011223344556677 00000001 0000010000000003");
        const std::vector<uint8_t> plain = bytes("01 00 F0 7E 7F 09 01 F7");
        // The second counter is 2^40 + 3. Were it cut to 32 bits on one side, the nonce would be
        // that of 3 and opening would fail. The header's last eight bytes hold this value, but it
        // serves unchanged for both counters, as GCM just takes it as bytes.
        for (const uint64_t counter : {uint64_t{0}, uint64_t{0x10000000003}}) {
            peer.send("seal " + std::to_string(counter) + " " + hexText(header) + " " + hexText(plain));
            const std::vector<uint8_t> sealed = bytes(peer.line());
            std::vector<uint8_t> opened;
            EXPECT_TRUE(
                gcmOpen(receive.data(), counter, header.data(), header.size(), sealed.data(), sealed.size(), opened));
            EXPECT_EQ(opened, plain);

            std::vector<uint8_t> mine;
            ASSERT_TRUE(gcmSeal(send.data(), counter, header.data(), header.size(), plain.data(), plain.size(), mine));
            peer.send("open " + std::to_string(counter) + " " + hexText(header) + " " + hexText(mine));
            EXPECT_EQ(peer.line(), hexText(plain));
            // The last byte belongs to the GCM tag, so one changed bit there must make the peer
            // refuse the whole datagram.
            mine.back() ^= 1;
            peer.send("open " + std::to_string(counter) + " " + hexText(header) + " " + hexText(mine));
            EXPECT_EQ(peer.line().rfind("FAIL", 0), 0u);
        }
    }
}

TEST_F(NoiseInterop, ALinkIdThatDiffersFailsAtMessageTwoInEitherRole) {
    KeyPair ours, theirs;
    ASSERT_TRUE(x25519Generate(ours));
    ASSERT_TRUE(x25519Generate(theirs));
    // A payload of two characters; it accounts for the + 2 in the size check below.
    const std::string device = hexText(bytes("'t0'"));
    std::vector<uint8_t> message, got;
    {
        // We start; our reading of their message 2 fails.
        NoiseXX noise(true, ours, prologue("0011223344556677"));
        // The link ids differ in their last digit. Message 1 has no encrypted part, so the peer
        // accepts it and answers; the difference shows at the first tag that is checked, in
        // message 2.
        Peer peer(script, {"r", hexText(prologue("0011223344556678")), hexText(theirs.privateKey.data(), 32), device});
        ASSERT_TRUE(noise.writeMessage({}, message));
        peer.send(hexText(message));
        const std::vector<uint8_t> two = bytes(peer.line());
        // 96 bytes are the ephemeral key (32), the sealed static key (32 + 16) and the payload's
        // tag (16). The check makes sure that a whole message 2 came, so the refusal is not due to
        // a short or empty line.
        ASSERT_EQ(two.size(), 96u + 2);
        EXPECT_FALSE(noise.readMessage(two.data(), two.size(), got));
    }
    {
        // They start; their reading of our message 2 fails.
        NoiseXX noise(false, ours, prologue("0011223344556677"));
        // Here the first byte of the link id differs. Reading message 1 succeeds on our side too,
        // and the peer is the one to find the mismatch.
        Peer peer(script, {"i", hexText(prologue("ff11223344556677")), hexText(theirs.privateKey.data(), 32), device});
        const std::vector<uint8_t> one = bytes(peer.line());
        ASSERT_TRUE(noise.readMessage(one.data(), one.size(), got));
        ASSERT_TRUE(noise.writeMessage({}, message));
        peer.send(hexText(message));
        EXPECT_EQ(peer.line(), "FAIL DecryptFailedException");
    }
}

} // namespace
} // namespace orvane
