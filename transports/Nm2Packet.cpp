/*
 * Converts between Network MIDI 2.0 datagrams and Command values, and builds the commands a
 * session sends, keeping no state between calls. Outgoing, a builder such as makeInvitation()
 * fills a Command, begin() writes the signature and append() adds commands behind it; begin() has
 * to come first because parse() refuses bytes that don't open with the signature. Incoming,
 * parse() recovers the commands and wordsText() the text in their payloads. Text is zero-padded to
 * whole words and its byte length is not sent, so a reader stops at the first zero byte.
 */
#include "transports/Nm2Packet.h"

#include "midi/Bytes.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace orvane::nm2 {

namespace {

constexpr uint8_t kSignature[4] = {'M', 'I', 'D', 'I'};
constexpr size_t kMaxPayload = 255;
constexpr size_t kMaxUserBytes = 988;
constexpr size_t kMaxNoteBytes = 200; // Bye and NAK texts

// Rounds up to whole words and leaves unfilled bytes zero: 5 bytes give 2 words, the last byte on
// top of the second with three zero bytes below it.
std::vector<uint32_t> pack(const uint8_t* bytes, size_t size) {
    std::vector<uint32_t> words((size + 3) / 4, 0);
    for (size_t i = 0; i < size; ++i) words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (24 - 8 * (i % 4));
    return words;
}

// The system random source; should it ever fail, the standard library's
// own system source stands in rather than leaving the bytes predictable.
void random(uint8_t* out, size_t size) {
    if (crypto::randomBytes(out, size)) return;
    std::random_device device;
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(device());
}

// An empty name still takes one zero word. The word count goes into the high byte of `specific`,
// and Session::receive() refuses a new invitation whose count is 0.
std::vector<uint32_t> nameWords(std::string_view name) {
    auto words = textWords(name, kMaxNameBytes);
    if (words.empty()) words.push_back(0);
    return words;
}

std::vector<uint32_t> productWords(std::string_view productId) {
    std::string clean;
    // Bytes outside printable ASCII are skipped and don't count toward the limit.
    for (char c : productId)
        if (c >= 0x20 && c <= 0x7E && clean.size() < kMaxProductIdBytes) clean.push_back(c);
    return textWords(clean, kMaxProductIdBytes);
}

} // namespace

std::vector<uint32_t> textWords(std::string_view text, size_t maxBytes) {
    const std::string prefix = utf8Prefix(text, maxBytes);
    return pack(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
}

std::string wordsText(const uint32_t* words, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>(words[i] >> shift);
            if (c == 0) return text;
            text.push_back(c);
        }
    return text;
}

std::array<uint32_t, 8> digestWords(const crypto::Digest& digest) {
    std::array<uint32_t, 8> words{};
    for (size_t i = 0; i < 8; ++i) words[i] = get32(digest.data() + 4 * i);
    return words;
}

crypto::Digest sha256(std::string_view text) {
    crypto::Digest digest{};
    crypto::sha256({crypto::Bytes(text)}, digest);
    return digest;
}

std::string randomNonce() {
    uint8_t bytes[16];
    random(bytes, sizeof bytes);
    std::string nonce(16, ' ');
    // The remainder is 0 to 93, so characters run from 33 ('!') to 126 ('~'). None is zero, so
    // wordsText() gives back all 16.
    for (size_t i = 0; i < 16; ++i) nonce[i] = static_cast<char>(33 + bytes[i] % 94);
    return nonce;
}

std::string makeProductId() {
    uint8_t b[6];
    random(b, sizeof b);
    char text[16];
    std::snprintf(text, sizeof text, "ZJ-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

bool parse(const uint8_t* bytes, size_t length, std::vector<Command>& out) {
    if (length < 4 || std::memcmp(bytes, kSignature, 4) != 0) return false;
    size_t p = 4;
    // p never passes length, so the unsigned subtraction can't wrap. One to three bytes left over
    // are too few for a header and are ignored.
    while (length - p >= 4) {
        const size_t words = bytes[p + 1];
        // With 12 bytes left and a stated length of 3 words, 8 is less than 12 and the loop stops;
        // 2 words would fit exactly.
        if (length - p - 4 < 4 * words) break; // cut short: it and the rest are dropped
        Command& c = out.emplace_back();
        c.code = bytes[p];
        c.specific = get16(bytes + p + 2);
        c.payload.resize(words);
        for (size_t i = 0; i < words; ++i) c.payload[i] = get32(bytes + p + 4 + 4 * i);
        p += 4 + 4 * words;
    }
    return true;
}

void begin(std::vector<uint8_t>& datagram) { datagram.assign(kSignature, kSignature + 4); }

void append(std::vector<uint8_t>& datagram, const Command& command) {
    // The length field is one byte, so a longer payload is cut here and the written count still
    // matches the words that follow.
    const size_t words = std::min(command.payload.size(), kMaxPayload);
    datagram.push_back(command.code);
    datagram.push_back(static_cast<uint8_t>(words));
    put16(datagram, command.specific);
    for (size_t i = 0; i < words; ++i) put32(datagram, command.payload[i]);
}

uint32_t headerWord(const Command& command) {
    return static_cast<uint32_t>(command.code) << 24 |
           static_cast<uint32_t>(std::min(command.payload.size(), kMaxPayload)) << 16 | command.specific;
}

Command makeInvitation(std::string_view name, std::string_view productId, uint8_t capabilities) {
    Command c;
    c.code = invitation;
    c.payload = nameWords(name);
    // Taken before the product id is added, because the receiver splits the two texts by this
    // count. A 10-byte name takes 3 words, so with capabilities 0x01 the value is 0x0301.
    c.specific = static_cast<uint16_t>(c.payload.size() << 8 | capabilities);
    const auto product = productWords(productId);
    c.payload.insert(c.payload.end(), product.begin(), product.end());
    return c;
}

Command makeReply(uint8_t code, std::string_view name, std::string_view productId) {
    Command c = makeInvitation(name, productId, 0);
    c.code = code;
    return c;
}

Command makeAuthRequired(uint8_t code, std::string_view nonce, uint8_t authState, std::string_view name,
                         std::string_view productId) {
    Command c;
    c.code = code;
    c.payload = textWords(nonce, 16);
    // A shorter nonce is padded to exactly 4 words, since Session reads the names from word 4 on.
    c.payload.resize(4, 0);
    const auto names = nameWords(name);
    const auto product = productWords(productId);
    c.specific = static_cast<uint16_t>(names.size() << 8 | authState);
    c.payload.insert(c.payload.end(), names.begin(), names.end());
    c.payload.insert(c.payload.end(), product.begin(), product.end());
    return c;
}

Command makeInvitationAuth(const crypto::Digest& digest) {
    const auto words = digestWords(digest);
    return makeSimple(invitationAuth, 0, std::vector<uint32_t>(words.begin(), words.end()));
}

Command makeInvitationUserAuth(const crypto::Digest& digest, std::string_view user) {
    const auto words = digestWords(digest);
    Command c = makeSimple(invitationUserAuth, 0, std::vector<uint32_t>(words.begin(), words.end()));
    // 8 digest words plus at most 988 bytes (247 words) of user name make 255, the most append()
    // writes.
    const auto name = textWords(user, kMaxUserBytes);
    c.payload.insert(c.payload.end(), name.begin(), name.end());
    return c;
}

Command makeBye(uint8_t reason, std::string_view text) {
    return makeSimple(bye, static_cast<uint16_t>(reason << 8), textWords(text, kMaxNoteBytes));
}

Command makeNak(uint8_t reason, uint32_t header, std::string_view text) {
    // The refused header comes first, so the receiver can read the refused code from its top byte.
    Command c = makeSimple(nak, static_cast<uint16_t>(reason << 8), {header});
    const auto words = textWords(text, kMaxNoteBytes);
    c.payload.insert(c.payload.end(), words.begin(), words.end());
    return c;
}

Command makeSimple(uint8_t code, uint16_t specific, std::vector<uint32_t>&& words) {
    Command c;
    c.code = code;
    c.specific = specific;
    c.payload = std::move(words);
    return c;
}

Command makeUmp(uint16_t sequence, const uint32_t* words, size_t count) {
    return makeSimple(umpData, sequence, std::vector<uint32_t>(words, words + count));
}

} // namespace orvane::nm2
