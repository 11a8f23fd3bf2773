#pragma once
// The receiving side of one RTP-MIDI stream: where each packet stands in the
// sequence (loss, duplicates, late packets, a probation for packets far off
// sequence), repair through the recovery journal or silencing when the loss
// reaches further back than the journal, SysEx reassembly across packets and
// the interarrival jitter. It owns no socket and reads no clock: its owner
// hands it every datagram with the arrival time and takes the MIDI through a
// sink. No lock here: the owner serialises every call.
#include "midi/Journal.h"
#include "midi/MidiState.h"
#include "midi/Rtp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class RtpReceiver {
public:
    class Sink {
    public:
        // A repair or silencing message made here, already taken into `midi`.
        virtual void repaired(const uint8_t* bytes, size_t length) = 0;
        // One received message (a whole SysEx once its last segment is in) at
        // its RTP time; `afterLoss` when packets were lost since the last one.
        virtual void received(const uint8_t* bytes, size_t length, uint32_t rtpTime, bool afterLoss) = 0;
        // The loss reached further back than the journal: held notes were silenced.
        virtual void silenced() = 0;

    protected:
        ~Sink() = default;
    };

    // Forgets the stream: the next packet starts it afresh, as on a new
    // connection. The counters stay.
    void restart();
    // One datagram; `nowUs` is the arrival time in microseconds.
    void onPacket(const uint8_t* bytes, size_t length, uint64_t nowUs, Sink& sink);
    // The same, with the header the caller has already read from it.
    void onPacket(const uint8_t* bytes, size_t length, const RtpHeader& header, uint64_t nowUs, Sink& sink);
    // The highest sequence number received, for the receiver feedback.
    uint16_t highest() const { return static_cast<uint16_t>(seq); }

    // The picture of the peer's MIDI that repair works from; the owner takes
    // every message it passes on into it.
    MidiState midi;
    rtp::SysexAssembler sysex;
    bool feedbackDue = false; // a packet came since the last feedback
    double jitter = 0;        // RFC 3550 interarrival jitter, 100 us units

    uint64_t packets = 0, bytes = 0; // accepted packets
    uint64_t lost = 0, outOfOrder = 0, duplicates = 0, recoveries = 0, repaired = 0, panics = 0;
    uint64_t probationDrops = 0; // held packets not (yet) confirmed

    // Sequence state
    bool started = false;
    uint32_t seq = 0;  // highest extended sequence number
    uint64_t mask = 0; // bit n: packet seq - n arrived
    uint32_t timestamp = 0;
    bool probation = false;
    uint16_t probationSeq = 0; // the number that confirms the held packet
    std::vector<uint8_t> held;

private:
    void accept(size_t length, uint64_t nowUs, Sink& sink);

    int32_t lastTransit_ = 0;
    bool transitKnown_ = false;
    uint64_t lostAtDelivery_ = 0;
    rtp::Packet packet_; // kept, so that parsing reuses its storage
    Journal journal_;
    std::vector<uint8_t> whole_;
    std::vector<uint8_t> spare_;
};

} // namespace orvane
