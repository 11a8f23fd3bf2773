#pragma once
// The packetiser of one outgoing sound stream: cuts interleaved 48 kHz float
// sound into Opus or 24-bit PCM packets, numbers them, keeps the last 800 for
// resending, adds redundant copies of earlier packets (one more while the far
// side reports loss) and answers feedback packets by sending the requested
// packets again. It has no lock: its owner serialises every call.
#include "sound/SoundPacket.h"

#include <cstdint>
#include <memory>
#include <vector>

struct OpusEncoder;

namespace orvane {

class AudioSender {
public:
    // Settings, set by the owner before the first feed; any may change between calls.
    int copies = 0;     // redundant copies per packet, 0..3
    int copyStride = 0; // packets between a packet and its next copy
    uint8_t codec = 0;  // 2 Opus; anything else 24-bit PCM
    int bitrate = 0;    // Opus bits per second, taken when the encoder is made
    uint8_t stream = 0; // 0 program sound, 1 talkback

    // Counters for the owner's report.
    uint64_t packets = 0;    // packets emitted
    uint64_t copiesSent = 0; // redundant copies sent
    uint64_t resent = 0;     // requested packets found and sent again
    uint32_t acked = 0;      // the newest acknowledgement received
    uint64_t nacked = 0;     // sequence numbers requested
    uint64_t tooOld = 0;     // requests for packets no longer kept
    uint64_t bytes = 0;      // bytes of packets and copies (resends not counted)
    int extraCopies = 0;     // 0 or 1: the extra copy while the far side loses packets

    static constexpr size_t kHistory = 800;

    AudioSender();
    ~AudioSender();
    AudioSender(const AudioSender&) = delete;
    AudioSender& operator=(const AudioSender&) = delete;
    AudioSender(AudioSender&&) noexcept;
    AudioSender& operator=(AudioSender&&) noexcept;

    // Appends one block of `frames` interleaved frames of `channels` samples;
    // each packet it completes is added to `out`, followed by its copies.
    // Channels beyond the eighth (the second for Opus) are dropped.
    void feed(const float* samples, int frames, int channels, sound::Packets& out);
    // Takes one feedback packet; each requested packet still kept is added to
    // `out` twice. Anything that is not a whole feedback packet is ignored.
    void onFeedback(const uint8_t* data, size_t length, sound::Packets& out);
    // The header that ends the stream, at the current sequence and position.
    // It does not advance the sequence and is not kept.
    std::vector<uint8_t> endPacket() const;

    uint32_t seq() const { return seq_; }           // sequence of the next packet
    uint64_t position() const { return position_; } // frames packed so far
    size_t kept() const { return historyCount_; }   // packets held for resending

private:
    struct Kept {
        uint32_t seq = 0;
        std::vector<uint8_t> bytes;
    };
    struct EncoderFree {
        void operator()(OpusEncoder* encoder) const;
    };

    void emit(sound::Packets& out);
    void keep(uint32_t sequence);
    const std::vector<uint8_t>* find(uint32_t sequence) const;
    int packetChannels() const;

    std::vector<float> pending_; // interleaved samples not yet packed
    int channels_ = 0;           // the caller's channel count, held to 1..8
    uint8_t codecInUse_ = 0;
    std::unique_ptr<OpusEncoder, EncoderFree> encoder_;
    uint32_t seq_ = 0;
    uint64_t position_ = 0;
    std::vector<uint8_t> packet_;  // the packet being built
    std::vector<uint8_t> encoded_; // the encoder's fixed output area
    std::vector<Kept> history_;    // a ring of kHistory packets in sequence order
    size_t historyFirst_ = 0;      // slot of the oldest
    size_t historyCount_ = 0;
    uint64_t windowPackets_ = 0; // packets in the current loss window
    uint64_t windowResent_ = 0;  // and resends among them
};

} // namespace orvane
