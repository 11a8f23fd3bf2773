// The handshake reader over changed and cut messages, in each role and step.
// The first byte picks the message to read (1, 2 or 3); the rest is XORed
// onto the genuine message of fixed keys, which is cut or lengthened to its
// length, so an all-zero input is the genuine message itself. Beyond not
// crashing: messages 2 and 3 are read only when they are genuine, and a
// failed read fails every later step.
#include "wan/NoiseXX.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace orvane::wancrypto;

KeyPair pair(uint8_t seed) {
    Key privateKey{};
    for (size_t i = 0; i < privateKey.size(); ++i) privateKey[i] = static_cast<uint8_t>(seed + i);
    KeyPair keys;
    x25519FromPrivate(privateKey.data(), keys);
    return keys;
}

Key ephemeral(uint8_t seed) {
    Key key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed * 7 + i);
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const KeyPair initiatorKeys = pair(1), responderKeys = pair(100);
    const std::vector<uint8_t> prologue{'O', 'r', 'v', 'a', 'n', 'e', ' ', 'l', 'i', 'n', 'k',
                                        ' ', '1', 1,   2,   3,   4,   5,   6,   7,   8};
    const std::vector<uint8_t> device{'t', '0', '1', '2', '3'};
    NoiseXX initiator(true, initiatorKeys, prologue), responder(false, responderKeys, prologue);
    initiator.useEphemeralForTest(ephemeral(3));
    responder.useEphemeralForTest(ephemeral(4));

    const int step = data[0] % 3;
    std::vector<uint8_t> genuine, payload;
    NoiseXX* reader = &responder;
    if (!initiator.writeMessage({}, genuine)) __builtin_trap();
    if (step >= 1) {
        if (!responder.readMessage(genuine.data(), genuine.size(), payload) || !responder.writeMessage(device, genuine))
            __builtin_trap();
        reader = &initiator;
    }
    if (step == 2) {
        if (!initiator.readMessage(genuine.data(), genuine.size(), payload) || !initiator.writeMessage(device, genuine))
            __builtin_trap();
        reader = &responder;
    }

    std::vector<uint8_t> message = genuine;
    message.resize(size - 1);
    for (size_t i = 1; i < size; ++i) message[i - 1] ^= data[i];
    const bool read = reader->readMessage(message.data(), message.size(), payload);
    if (step == 0 && read != (message.size() >= 32)) __builtin_trap();
    if (step > 0 && read != (message == genuine)) __builtin_trap();
    if (read && step > 0 && payload != device) __builtin_trap();
    if (!read) {
        if (!reader->failed) __builtin_trap();
        if (reader->readMessage(genuine.data(), genuine.size(), payload) || !payload.empty()) __builtin_trap();
    }
    return 0;
}
