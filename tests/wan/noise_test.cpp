// The link handshake against the published Noise vectors and against itself.
#include "support/Hex.h"
#include "wan/NoiseXX.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace orvane {
namespace {

using test::bytes;
using test::hex;
using namespace wancrypto;

// Debian's golang-github-flynn-noise-dev.
constexpr const char* kVectors = "/usr/share/gocode/src/github.com/flynn/noise/vectors.txt";

// Takes at most 32 bytes and leaves the rest of the key zero, so input of any length stays within
// the array.
Key noiseKeyOf(const std::vector<uint8_t>& b) {
    Key key{};
    std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), 32)), key.begin());
    return key;
}

// The vectors list private keys alone, and the public half is computed from them. EXPECT is used
// because an ASSERT cannot stand in a function that returns a value.
KeyPair pairOf(const std::vector<uint8_t>& privateKey) {
    KeyPair pair;
    EXPECT_TRUE(x25519FromPrivate(noiseKeyOf(privateKey).data(), pair));
    return pair;
}

// The entries of one handshake name, each as its "name=hex" lines.
std::vector<std::map<std::string, std::string>> entries(const std::string& handshake) {
    std::vector<std::map<std::string, std::string>> found;
    std::ifstream file(kVectors);
    std::string line;
    std::map<std::string, std::string> entry;
    // Closes the entry gathered so far. Looking up "handshake" in an empty entry gives an empty
    // string, so several blank lines in a row add nothing.
    const auto keep = [&] {
        if (entry["handshake"] == handshake) found.push_back(entry);
        entry.clear();
    };
    while (std::getline(file, line)) {
        const size_t equals = line.find('=');
        // Any line without an equals sign ends an entry, be it blank or not.
        if (equals == std::string::npos) {
            keep();
            continue;
        }
        entry[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // The last entry may end with the file and not with a blank line.
    keep();
    return found;
}

TEST(NoiseXX, ReplaysThePublishedVectorsByteForByte) {
    if (!std::ifstream(kVectors)) GTEST_SKIP() << kVectors << " is missing: install golang-github-flynn-noise-dev";
    const auto list = entries("Noise_XX_25519_AESGCM_SHA256");
    // Also guards the loop below: with an empty list it would pass without having tested anything.
    ASSERT_EQ(list.size(), 4u); // with and without prologue and payloads
    // A copy, because operator[] needs a map it can change. A field that an entry lacks then reads
    // as empty, as with a vector that has no prologue.
    for (auto entry : list) {
        SCOPED_TRACE(entry["prologue"] + " / " + entry["msg_0_payload"]);
        const std::vector<uint8_t> prologue = bytes(entry["prologue"]);
        NoiseXX initiator(true, pairOf(bytes(entry["init_static"])), prologue);
        NoiseXX responder(false, pairOf(bytes(entry["resp_static"])), prologue);
        // The ephemeral keys are normally random. They are fixed before the first message, as
        // otherwise no output could match the published bytes.
        initiator.useEphemeralForTest(noiseKeyOf(bytes(entry["gen_init_ephemeral"])));
        responder.useEphemeralForTest(noiseKeyOf(bytes(entry["gen_resp_ephemeral"])));

        // Messages 0 and 2 are the initiator's, message 1 the responder's. Each is compared with
        // the vector and then read by the other side, since the next message builds on the state
        // of both.
        for (int i = 0; i < 3; ++i) {
            const std::string name = "msg_" + std::to_string(i);
            NoiseXX& writer = i % 2 == 0 ? initiator : responder;
            NoiseXX& reader = i % 2 == 0 ? responder : initiator;
            std::vector<uint8_t> message, payload;
            ASSERT_TRUE(writer.writeMessage(bytes(entry[name + "_payload"]), message)) << name;
            EXPECT_EQ(hex(message), hex(bytes(entry[name + "_ciphertext"]))) << name;
            ASSERT_TRUE(reader.readMessage(message.data(), message.size(), payload)) << name;
            EXPECT_EQ(hex(payload), hex(bytes(entry[name + "_payload"]))) << name;
        }
        // After three messages each side must hold the other's static public key, which it was not
        // given beforehand.
        EXPECT_EQ(hex(initiator.rs.data(), 32), hex(responder.s.publicKey.data(), 32));
        EXPECT_EQ(hex(responder.rs.data(), 32), hex(initiator.s.publicKey.data(), 32));

        // The transport messages alternate from the initiator, each direction
        // counting its own nonces from 0, with no associated data.
        Key initiatorSend, initiatorReceive, responderSend, responderReceive;
        initiator.split(initiatorSend, initiatorReceive);
        responder.split(responderSend, responderReceive);
        EXPECT_EQ(initiatorSend, responderReceive);
        EXPECT_EQ(responderSend, initiatorReceive);
        // The transport messages go on from number 3 until the entry has no more. count() is used
        // because operator[] would insert the name it looks for.
        for (int i = 3; entry.count("msg_" + std::to_string(i) + "_ciphertext") > 0; ++i) {
            const std::string name = "msg_" + std::to_string(i);
            const bool fromInitiator = (i - 3) % 2 == 0;
            const Key& send = fromInitiator ? initiatorSend : responderSend;
            const Key& receive = fromInitiator ? responderReceive : initiatorReceive;
            // Each direction counts by itself: messages 3 and 4 both have nonce 0, messages 5 and
            // 6 both have nonce 1.
            const uint64_t nonce = static_cast<uint64_t>((i - 3) / 2);
            const std::vector<uint8_t> plain = bytes(entry[name + "_payload"]);
            std::vector<uint8_t> sealed, opened;
            ASSERT_TRUE(gcmSeal(send.data(), nonce, nullptr, 0, plain.data(), plain.size(), sealed));
            EXPECT_EQ(hex(sealed), hex(bytes(entry[name + "_ciphertext"]))) << name;
            EXPECT_TRUE(gcmOpen(receive.data(), nonce, nullptr, 0, sealed.data(), sealed.size(), opened));
            EXPECT_EQ(opened, plain);
        }
    }
}

// A handshake between two fresh sides with the link's prologue.
struct Pair {
    // Equal arguments give both sides the same link id, and different ones a pair whose handshake
    // must fail. message and payload are scratch buffers for the tests to reuse from step to step.
    explicit Pair(uint8_t initiatorLink = 1, uint8_t responderLink = 1) {
        x25519Generate(initiatorKeys);
        x25519Generate(responderKeys);
        initiator = std::make_unique<NoiseXX>(true, initiatorKeys, prologue(initiatorLink));
        responder = std::make_unique<NoiseXX>(false, responderKeys, prologue(responderLink));
    }
    static std::vector<uint8_t> prologue(uint8_t link) {
        std::vector<uint8_t> p(kPrologueLabel.begin(), kPrologueLabel.end());
        // Eight bytes counting up from link: 1 gives 01 to 08, and 2 gives 02 to 09.
        for (int i = 0; i < 8; ++i) p.push_back(static_cast<uint8_t>(link + i));
        return p;
    }
    KeyPair initiatorKeys, responderKeys;
    std::unique_ptr<NoiseXX> initiator, responder;
    std::vector<uint8_t> message, payload;
};

TEST(NoiseXX, MessagesHaveTheirSizesAndBothSidesSplitTheSameKeys) {
    for (const size_t p : {size_t{0}, size_t{25}, size_t{300}}) {
        Pair pair;
        const std::vector<uint8_t> payload(p, 0x5A);
        ASSERT_TRUE(pair.initiator->writeMessage({}, pair.message));
        // Message 1 is the bare ephemeral key. Message 2 adds a sealed static key (48) and a tag
        // (16), so 96 + p; message 3 has no ephemeral key, so 64 + p. With p = 25 that makes 121
        // and 89.
        EXPECT_EQ(pair.message.size(), 32u);
        ASSERT_TRUE(pair.responder->readMessage(pair.message.data(), pair.message.size(), pair.payload));
        ASSERT_TRUE(pair.responder->writeMessage(payload, pair.message));
        EXPECT_EQ(pair.message.size(), 96 + p);
        ASSERT_TRUE(pair.initiator->readMessage(pair.message.data(), pair.message.size(), pair.payload));
        EXPECT_EQ(pair.payload, payload);
        ASSERT_TRUE(pair.initiator->writeMessage(payload, pair.message));
        EXPECT_EQ(pair.message.size(), 64 + p);
        ASSERT_TRUE(pair.responder->readMessage(pair.message.data(), pair.message.size(), pair.payload));
        EXPECT_EQ(pair.payload, payload);
        EXPECT_EQ(pair.initiator->rs, pair.responderKeys.publicKey);
        EXPECT_EQ(pair.responder->rs, pair.initiatorKeys.publicKey);

        Key is, ir, rs, rr;
        pair.initiator->split(is, ir);
        pair.responder->split(rs, rr);
        EXPECT_EQ(is, rr);
        EXPECT_EQ(ir, rs);
        // Both directions count their nonces from 0, so with one shared key two different messages
        // would be sealed under the same key and nonce.
        EXPECT_NE(is, ir);
    }
}

TEST(NoiseXX, ALinkIdThatDiffersFailsAtMessageTwo) {
    Pair pair(1, 2);
    ASSERT_TRUE(pair.initiator->writeMessage({}, pair.message));
    // Message 1 is read without complaint although the prologues differ, because it holds no tag
    // that could fail.
    ASSERT_TRUE(pair.responder->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    ASSERT_TRUE(pair.responder->writeMessage(bytes("'t0123'"), pair.message));
    EXPECT_FALSE(pair.initiator->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    EXPECT_TRUE(pair.initiator->failed);
}

TEST(NoiseXX, AShortMessageTwoFailsEveryLaterStep) {
    Pair pair;
    ASSERT_TRUE(pair.initiator->writeMessage({}, pair.message));
    ASSERT_TRUE(pair.responder->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    ASSERT_TRUE(pair.responder->writeMessage({}, pair.message));
    ASSERT_EQ(pair.message.size(), 96u);
    // One byte below the smallest possible message 2, so there is no room for all its parts. The
    // buffer itself still holds all 96 bytes.
    EXPECT_FALSE(pair.initiator->readMessage(pair.message.data(), 95, pair.payload));
    EXPECT_TRUE(pair.initiator->failed);
    // Even the whole message no longer helps, and nothing more is written.
    EXPECT_FALSE(pair.initiator->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    // Starts with a byte in it, so the check for an empty result shows that the refused write
    // cleared the buffer.
    std::vector<uint8_t> out{1};
    EXPECT_FALSE(pair.initiator->writeMessage({}, out));
    EXPECT_TRUE(out.empty());
}

TEST(NoiseXX, AStepOutOfTurnIsRefusedWithoutSpoilingTheHandshake) {
    Pair pair;
    // At the start it is the initiator's turn to write. The responder may not write yet, nor may
    // the initiator read; both calls are refused before they touch the handshake state, so failed
    // stays false.
    EXPECT_FALSE(pair.responder->writeMessage({}, pair.message));
    EXPECT_FALSE(pair.initiator->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    EXPECT_FALSE(pair.responder->failed);
    EXPECT_FALSE(pair.initiator->failed);
    ASSERT_TRUE(pair.initiator->writeMessage({}, pair.message));
    EXPECT_FALSE(pair.initiator->writeMessage({}, pair.message)); // message 2 is not the initiator's
    // The refused second write did not advance the step either: it is still 1, where message 2 is
    // awaited.
    ASSERT_TRUE(pair.initiator->step == 1 && !pair.initiator->failed);
}

TEST(NoiseXX, AZeroOrLowOrderKeyFailsTheStepThatUsesIt) {
    // Little-endian 0 and 1 are points of low order on the curve. X25519 with either gives an
    // all-zero secret whatever the private key, so a side that accepted it would derive keys that
    // anyone could compute.
    for (const uint8_t low : {0, 1}) {
        Pair pair;
        // Message 1 naming a low-order ephemeral key: the responder cannot answer.
        std::vector<uint8_t> forged(32, 0);
        forged[0] = low;
        // Reading message 1 merely takes in the key. It is first used in a key agreement when
        // message 2 is written, and that is the step that fails.
        ASSERT_TRUE(pair.responder->readMessage(forged.data(), forged.size(), pair.payload));
        EXPECT_FALSE(pair.responder->writeMessage({}, pair.message));
        EXPECT_TRUE(pair.responder->failed);

        // Message 2 naming one: the initiator refuses it.
        Pair other;
        ASSERT_TRUE(other.initiator->writeMessage({}, other.message));
        ASSERT_TRUE(other.responder->readMessage(other.message.data(), other.message.size(), other.payload));
        ASSERT_TRUE(other.responder->writeMessage({}, other.message));
        // Replaces the ephemeral key, the first 32 bytes of message 2. The initiator uses it in a
        // key agreement while reading, so here the reading itself is refused.
        std::fill(other.message.begin(), other.message.begin() + 32, 0);
        other.message[0] = low;
        EXPECT_FALSE(other.initiator->readMessage(other.message.data(), other.message.size(), other.payload));
        EXPECT_TRUE(other.initiator->failed);
    }
}

TEST(NoiseXX, AChangedStaticKeyInMessageThreeIsRefused) {
    Pair pair;
    ASSERT_TRUE(pair.initiator->writeMessage({}, pair.message));
    ASSERT_TRUE(pair.responder->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    ASSERT_TRUE(pair.responder->writeMessage({}, pair.message));
    ASSERT_TRUE(pair.initiator->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    ASSERT_TRUE(pair.initiator->writeMessage(bytes("'t0123'"), pair.message));
    // Byte 5 lies in the first 48 bytes of message 3, the sealed static key with its tag. The
    // responder must refuse it before it takes over a key or hands out a payload, as the checks
    // below show.
    pair.message[5] ^= 0x01;
    EXPECT_FALSE(pair.responder->readMessage(pair.message.data(), pair.message.size(), pair.payload));
    EXPECT_FALSE(pair.responder->hasRs);
    EXPECT_TRUE(pair.payload.empty());
}

} // namespace
} // namespace orvane
