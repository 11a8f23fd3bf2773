/*
 * Runs one side of a three-message handshake as a state machine counted by step. The initiator
 * writes at steps 0 and 2 and reads at step 1, and the responder does the reverse. Each message
 * feeds the running hash h, and each Diffie-Hellman result feeds the chaining key ck and replaces
 * the cipher key k. Both sides must mix the same values in the same order, or the next tag does
 * not open. After the third message, split turns ck into the two transport keys.
 */
#include "wan/NoiseXX.h"

#include "host/Crypto.h"

#include <algorithm>

namespace orvane::wancrypto {
namespace {

constexpr size_t kKey = 32;
constexpr size_t kNoiseTag = 16;

} // namespace

NoiseXX::NoiseXX(bool initiator_, const KeyPair& staticKeys, const std::vector<uint8_t>& prologue)
    : initiator(initiator_), s(staticKeys) {
    static_assert(kProtocol.size() <= 32);
    // The name has 28 bytes, so it is used directly with four zero bytes behind it instead of
    // being hashed.
    std::copy(kProtocol.begin(), kProtocol.end(), h.begin()); // the rest stays zero
    ck = h;
    // Both sides must pass the same prologue: a difference shows up when the initiator opens the
    // first tag, in the second message.
    mixHash(prologue.data(), prologue.size());
}

NoiseXX::~NoiseXX() {
    crypto::wipe(s.privateKey.data(), kKey);
    crypto::wipe(e.privateKey.data(), kKey);
    crypto::wipe(k.data(), kKey);
    crypto::wipe(ck.data(), kKey);
    if (fixedEphemeral) crypto::wipe(fixedEphemeral->data(), kKey);
}

void NoiseXX::mixHash(const uint8_t* bytes, size_t length) {
    Hash next{};
    crypto::sha256({{h.data(), h.size()}, {bytes, length}}, next);
    h = next;
}

void NoiseXX::mixKey(const uint8_t input[32]) {
    Hash nextCk{}, nextK{};
    hkdf(ck.data(), input, kKey, nextCk, nextK);
    ck = nextCk;
    k = nextK;
    crypto::wipe(nextCk.data(), kKey);
    crypto::wipe(nextK.data(), kKey);
    // Counting can restart because k is new; without the reset the two sides' nonces would also
    // have to match across keys.
    n = 0;
    hasKey = true;
}

bool NoiseXX::encryptAndHash(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out) {
    std::vector<uint8_t> cipher;
    if (hasKey) {
        const bool sealed = gcmSeal(k.data(), n, h.data(), h.size(), bytes, length, cipher);
        ++n; // a nonce is never used twice, not even after a failure
        if (!sealed) return false;
    } else {
        cipher.assign(bytes, bytes + length);
    }
    // The hash takes the ciphertext and tag, just as the reader sees them. Until this line h is
    // still the state before this field, which served as its associated data.
    mixHash(cipher.data(), cipher.size());
    out.insert(out.end(), cipher.begin(), cipher.end());
    return true;
}

bool NoiseXX::decryptAndHash(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out) {
    std::vector<uint8_t> plain;
    if (hasKey) {
        // A failed open returns before n, h or out is changed.
        if (!gcmOpen(k.data(), n, h.data(), h.size(), bytes, length, plain)) return false;
        ++n;
    } else {
        plain.assign(bytes, bytes + length);
    }
    // The received bytes are mixed, not the plain text, to match what the writer hashed.
    mixHash(bytes, length);
    out = std::move(plain);
    return true;
}

bool NoiseXX::makeEphemeral() {
    return fixedEphemeral ? x25519FromPrivate(fixedEphemeral->data(), e) : x25519Generate(e);
}

bool NoiseXX::dh(const KeyPair& own, const Key& publicKey, Hash& out) {
    return x25519(own, publicKey.data(), out.data());
}

// Without a key the first message is the 32-byte ephemeral key and a readable payload. The second
// has 32 + 48 bytes and the third 48 before a sealed payload, whose tag adds 16 more.
bool NoiseXX::writeMessage(const std::vector<uint8_t>& payload, std::vector<uint8_t>& out) {
    out.clear();
    if (failed) return false;
    Hash shared{};
    bool ok = true;
    if (initiator && step == 0) {
        ok = makeEphemeral();
        if (ok) {
            out.insert(out.end(), e.publicKey.begin(), e.publicKey.end());
            mixHash(e.publicKey.data(), kKey);
        }
    } else if (!initiator && step == 1) {
        ok = makeEphemeral();
        if (ok) {
            out.insert(out.end(), e.publicKey.begin(), e.publicKey.end());
            mixHash(e.publicKey.data(), kKey);
        }
        ok = ok && dh(e, re, shared);
        if (ok) mixKey(shared.data());
        // The static key is sealed under the ephemeral secret alone. Only then is the secret of s
        // and re mixed in, so the payload is under a newer key than the static key was.
        ok = ok && encryptAndHash(s.publicKey.data(), kKey, out) && dh(s, re, shared);
        if (ok) mixKey(shared.data());
    } else if (initiator && step == 2) {
        ok = encryptAndHash(s.publicKey.data(), kKey, out) && dh(s, re, shared);
        if (ok) mixKey(shared.data());
    } else {
        // A call out of turn leaves failed and step as they were, so the right call can still
        // follow.
        return false;
    }
    crypto::wipe(shared.data(), kKey);
    if (!ok || !encryptAndHash(payload.data(), payload.size(), out)) {
        failed = true;
        out.clear();
        return false;
    }
    ++step;
    return true;
}

bool NoiseXX::readMessage(const uint8_t* bytes, size_t length, std::vector<uint8_t>& payload) {
    payload.clear();
    if (failed) return false;
    Hash shared{};
    size_t rest = 0; // where the payload part starts
    bool ok = true;
    // Reads 48 bytes, a sealed key and its tag, and relies on the caller having checked the
    // length. It fills rs before the payload is verified; only a true result from readMessage
    // shows that the remote also holds the matching private key.
    const auto readStatic = [&](const uint8_t* at) {
        std::vector<uint8_t> key;
        if (!decryptAndHash(at, kKey + kNoiseTag, key) || key.size() != kKey) return false;
        std::copy(key.begin(), key.end(), rs.begin());
        hasRs = true;
        return true;
    };
    if (!initiator && step == 0) {
        ok = length >= kKey;
        if (ok) {
            std::copy(bytes, bytes + kKey, re.begin());
            mixHash(re.data(), kKey);
            rest = kKey;
        }
    } else if (initiator && step == 1) {
        // The least second message is 32 + 32 + 16 + 16 = 96 bytes, with an empty payload.
        ok = length >= kKey + kKey + kNoiseTag + kNoiseTag;
        if (ok) {
            std::copy(bytes, bytes + kKey, re.begin());
            mixHash(re.data(), kKey);
        }
        ok = ok && dh(e, re, shared);
        if (ok) mixKey(shared.data());
        // The initiator's e with rs gives the same secret as the responder's s with re, so both
        // sides mix equal input here.
        ok = ok && readStatic(bytes + kKey) && dh(e, rs, shared);
        if (ok) mixKey(shared.data());
        rest = kKey + kKey + kNoiseTag;
    } else if (!initiator && step == 2) {
        ok = length >= kKey + kNoiseTag + kNoiseTag && readStatic(bytes) && dh(e, rs, shared);
        if (ok) mixKey(shared.data());
        rest = kKey + kNoiseTag;
    } else {
        return false;
    }
    crypto::wipe(shared.data(), kKey);
    // When ok is false the subtraction is not reached, so a short message cannot make it wrap
    // around.
    if (!ok || !decryptAndHash(bytes + rest, length - rest, payload)) {
        failed = true;
        payload.clear();
        return false;
    }
    ++step;
    return true;
}

// Meant for after the third message, when ck holds all three shared secrets. The responder swaps
// the outputs so that one side's send key is the other's receive key.
void NoiseXX::split(Key& send, Key& receive) const {
    Hash first{}, second{};
    hkdf(ck.data(), nullptr, 0, first, second);
    send = initiator ? first : second;
    receive = initiator ? second : first;
    crypto::wipe(first.data(), kKey);
    crypto::wipe(second.data(), kKey);
}

} // namespace orvane::wancrypto
