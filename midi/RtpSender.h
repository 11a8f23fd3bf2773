#pragma once
// The sending side of one RTP-MIDI stream: numbers the packets, writes each
// with the recovery journal of what the receiver has not confirmed yet,
// remembers what it sent for the next journals, and says when a journal-only
// guard packet is due. It owns no socket and reads no clock: its owner hands
// it each message with the current time and sends the bytes it gets back.
// No lock here: the owner serialises every call.
#include "midi/Journal.h"
#include "midi/JournalSender.h"
#include "midi/Rtp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class RtpSender {
public:
    RtpSender();

    // Numbering starts again at `first` (the low 16 bits go on the wire),
    // with nothing in the journal: a new connection.
    void restart(uint32_t first);
    // The whole datagram for one message or SysEx segment at `nowUs`
    // (microseconds; the RTP time is that / 100), or with no message a
    // journal-only guard packet. Valid until the next call.
    const std::vector<uint8_t>& packet(const uint8_t* message, size_t length, uint64_t nowUs, bool guard);
    // The receiver's feedback: it has every packet up to `highest`.
    void acknowledged(uint16_t highest);
    // The journal holds what the receiver has not confirmed and the last
    // packet left long enough ago: 20, 60, 150, 400 ms, then every second.
    bool guardDue(uint64_t nowUs) const;
    // When the next guard packet is due; ~0 when none is.
    uint64_t guardAt() const;

    uint32_t ssrc = 0;      // ours: the session token
    uint32_t seq = 0x10000; // the next packet's number
    JournalSender journal;
    uint64_t lastSentAt = 0; // microseconds
    int32_t guardRun = 0;    // guard packets in a row
    uint64_t packets = 0, bytes = 0, guardPackets = 0;

private:
    std::vector<MidiCommand> commands_; // one, kept with its storage, as are the two below
    const std::vector<MidiCommand> none_;
    std::vector<uint8_t> packet_;
};

} // namespace orvane
