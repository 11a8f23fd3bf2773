#pragma once
// One side of the handshake that secures an internet link: Noise XX with
// X25519, AES-256-GCM and SHA-256 ("Noise_XX_25519_AESGCM_SHA256"). Plain
// computation on what the caller passes in; the link owns one while the
// handshake runs.
#include "wan/LinkKeys.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::wancrypto {

class NoiseXX {
public:
    static constexpr std::string_view kProtocol = "Noise_XX_25519_AESGCM_SHA256";

    NoiseXX(bool initiator, const KeyPair& staticKeys, const std::vector<uint8_t>& prologue);
    ~NoiseXX();
    NoiseXX(const NoiseXX&) = delete;
    NoiseXX& operator=(const NoiseXX&) = delete;

    void mixHash(const uint8_t* bytes, size_t length);
    void mixKey(const uint8_t input[32]);
    // Appends the ciphertext (the plain text itself while there is no key).
    bool encryptAndHash(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);
    // Replaces out with the plain text.
    bool decryptAndHash(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);

    // This side's next handshake message. False for a message that is not
    // this side's to write (the object stays usable) or when a step fails
    // (then every later step fails too).
    bool writeMessage(const std::vector<uint8_t>& payload, std::vector<uint8_t>& out);
    // The remote's next handshake message and its payload; false as above.
    bool readMessage(const uint8_t* bytes, size_t length, std::vector<uint8_t>& payload);
    // The two transport keys: the initiator sends with the first.
    void split(Key& send, Key& receive) const;

    // Tests only: the ephemeral private key to use in place of a random one,
    // so that published handshakes can be replayed byte for byte.
    void useEphemeralForTest(const Key& privateKey) { fixedEphemeral = privateKey; }

    bool initiator;
    KeyPair s; // this side's static pair
    KeyPair e; // this side's ephemeral pair, made with its first message
    Key re{};  // the remote's ephemeral public key
    Key rs{};  // the remote's static public key, once read
    Hash h{};  // handshake hash
    Hash ck{}; // chaining key
    Key k{};   // current cipher key
    bool hasKey = false;
    bool hasRs = false;
    bool failed = false;
    uint64_t n = 0; // nonce of the next encryption or decryption under k
    int step = 0;   // handshake messages written or read so far

private:
    bool makeEphemeral();
    bool dh(const KeyPair& own, const Key& publicKey, Hash& out);

    std::optional<Key> fixedEphemeral;
};

} // namespace orvane::wancrypto
