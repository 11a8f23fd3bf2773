#pragma once
// The AppleMIDI session packets that run beside RTP-MIDI on a session's port
// pair: invitation, acceptance, refusal, end, clock sync, receiver feedback.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::apple {

// Each value is the command's two ASCII letters read big-endian.
enum class Cmd : uint16_t {
    IN = 0x494E, // invitation
    OK = 0x4F4B, // invitation accepted
    NO = 0x4E4F, // invitation refused
    BY = 0x4259, // end of session
    CK = 0x434B, // clock synchronisation
    RS = 0x5253, // receiver feedback
    RL = 0x524C, // read only: its SSRC is taken
};

struct Packet {
    Cmd cmd = Cmd{0};
    uint32_t version = 2;
    uint32_t token = 0;              // the initiator's token
    uint32_t ssrc = 0;               // the sender's SSRC
    std::string name;                // IN and OK only, valid UTF-8
    uint8_t count = 0;               // CK stage 0, 1 or 2
    uint64_t t1 = 0, t2 = 0, t3 = 0; // CK timestamps in 100 us units
    uint16_t seq = 0;                // RS sequence number
};

// False for datagrams that are too short or not a session packet we know.
// Names are cut to 256 bytes and cleaned, never refused.
bool parse(const uint8_t* bytes, size_t length, Packet& packet);
std::vector<uint8_t> build(const Packet& packet);
// The same into `out`, which it empties first and whose storage it keeps.
void build(const Packet& packet, std::vector<uint8_t>& out);

} // namespace orvane::apple
