#pragma once
// The Network MIDI 2.0 (UDP) datagram: the signature "MIDI", then commands,
// each a one-word header (code, payload length in words, two bytes of
// command-specific data) and its payload words, all big-endian.
#include "host/Crypto.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::nm2 {

struct Command {
    uint8_t code = 0;
    uint8_t unused = 0;
    uint16_t specific = 0; // data 1 in the high byte, data 2 in the low byte
    std::vector<uint32_t> payload;
};

enum Code : uint8_t {
    invitation = 0x01,
    invitationAuth = 0x02,
    invitationUserAuth = 0x03,
    replyAccepted = 0x10,
    replyPending = 0x11,
    replyAuthRequired = 0x12,
    replyUserAuthRequired = 0x13,
    ping = 0x20,
    pingReply = 0x21,
    retransmitRequest = 0x80,
    retransmitError = 0x81,
    sessionReset = 0x82,
    sessionResetReply = 0x83,
    nak = 0x8F,
    bye = 0xF0,
    byeReply = 0xF1,
    umpData = 0xFF,
};

// Invitation capabilities.
constexpr uint8_t kCanPin = 0x01;
constexpr uint8_t kCanUserAuth = 0x02;

// NAK reasons.
constexpr uint8_t kNakNotSupported = 1;
constexpr uint8_t kNakNotExpected = 2;
constexpr uint8_t kNakMalformed = 3;

// Bye reasons this side sends.
constexpr uint8_t kByeUser = 0x01;
constexpr uint8_t kByePowerDown = 0x02;
constexpr uint8_t kByeTimedOut = 0x04;
constexpr uint8_t kByeNoSession = 0x05;
constexpr uint8_t kByeNoInvitation = 0x06;
constexpr uint8_t kByeProtocol = 0x07;
constexpr uint8_t kByeTooMany = 0x40;
constexpr uint8_t kByeAuthWithoutInvitation = 0x41;
constexpr uint8_t kByeWrongPin = 0x43;
constexpr uint8_t kByeNoCommonAuth = 0x45;
constexpr uint8_t kByeCancelled = 0x80;

constexpr size_t kMaxNameBytes = 98;
constexpr size_t kMaxProductIdBytes = 42;

// The longest prefix of at most `maxBytes` that ends on a whole UTF-8
// character, four bytes to a word, first byte on top, zero-padded.
std::vector<uint32_t> textWords(std::string_view text, size_t maxBytes);
// The bytes of at most `count` words, top byte first, up to the first zero.
std::string wordsText(const uint32_t* words, size_t count);
std::array<uint32_t, 8> digestWords(const crypto::Digest& digest);
crypto::Digest sha256(std::string_view text);
// 16 printable ASCII characters ("!" to "~") from the system random source.
std::string randomNonce();
// "ZJ-" and 12 upper-case hex digits from the system random source.
std::string makeProductId();

// False without the signature; commands are appended to `out`. A command
// whose length runs past the end is dropped with everything after it.
bool parse(const uint8_t* bytes, size_t length, std::vector<Command>& out);
// Empties the datagram and writes the signature.
void begin(std::vector<uint8_t>& datagram);
// Writes one command at the end; at most 255 payload words.
void append(std::vector<uint8_t>& datagram, const Command& command);
// The header word as a NAK quotes it.
uint32_t headerWord(const Command& command);

Command makeInvitation(std::string_view name, std::string_view productId, uint8_t capabilities);
Command makeReply(uint8_t code, std::string_view name, std::string_view productId);
Command makeAuthRequired(uint8_t code, std::string_view nonce, uint8_t authState, std::string_view name,
                         std::string_view productId);
Command makeInvitationAuth(const crypto::Digest& digest);
Command makeInvitationUserAuth(const crypto::Digest& digest, std::string_view user);
Command makeBye(uint8_t reason, std::string_view text);
Command makeNak(uint8_t reason, uint32_t header, std::string_view text);
Command makeSimple(uint8_t code, uint16_t specific, std::vector<uint32_t>&& words);
Command makeUmp(uint16_t sequence, const uint32_t* words, size_t count);

} // namespace orvane::nm2
