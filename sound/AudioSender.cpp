/*
 * Turns blocks of float sound into numbered packets and answers losses from a ring of packets
 * already sent. Samples collect in pending_ until a packet's worth is there; each packet is built
 * behind its header, stored in the ring and followed by copies of earlier ones. Resend requests
 * are served from the same ring, and how many of them succeed decides whether an extra copy goes
 * out. Sequence and position run on through codec and channel changes.
 */
#include "sound/AudioSender.h"

#include <opus/opus.h>

#include <algorithm>

namespace orvane {

using namespace sound;

namespace {

constexpr uint64_t kLossWindow = 400; // packets per loss window
constexpr int kMaxChannels = 8;

} // namespace

void AudioSender::EncoderFree::operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }

AudioSender::AudioSender() {
    packet_.reserve(kMaxPacket);
    // Sized, not just reserved: feed passes this size to the encoder as its output limit.
    encoded_.resize(kMaxOpusBytes);
}

AudioSender::~AudioSender() = default;
AudioSender::AudioSender(AudioSender&&) noexcept = default;
AudioSender& AudioSender::operator=(AudioSender&&) noexcept = default;

// Samples per frame in a packet, at least 1. Opus packets carry at most two channels, so a
// six-channel Opus stream has a width of 2 while channels_ stays 6.
int AudioSender::packetChannels() const {
    const int channels = std::max(channels_, 1);
    return codecInUse_ == kOpus ? std::min(channels, 2) : channels;
}

// Leftover frames short of a packet wait in pending_ for the next call, so one call may add no
// packet or several.
void AudioSender::feed(const float* samples, int frames, int channels, Packets& out) {
    if (!samples || frames <= 0 || channels < 1) return;
    const int held = std::min(channels, kMaxChannels);
    const uint8_t wanted = codec == kOpus ? kOpus : kPcm;
    // Compares the held count, not the packet width: going from 2 to 6 channels under Opus
    // restarts packing although the width stays 2, while 10 to 9 changes nothing because both are
    // held to 8.
    if (held != channels_ || wanted != codecInUse_) {
        // A new layout restarts packing; the numbering goes on.
        channels_ = held;
        codecInUse_ = wanted;
        pending_.clear();
        encoder_.reset();
    }
    const int width = packetChannels();
    const bool opus = codecInUse_ == kOpus;

    for (int f = 0; f < frames; ++f) {
        // Steps by the caller's channel count but copies only the first width samples, which is
        // how surplus channels drop out.
        const float* frame = samples + static_cast<size_t>(f) * static_cast<size_t>(channels);
        pending_.insert(pending_.end(), frame, frame + width);
    }

    if (opus && !encoder_) {
        int error = OPUS_OK;
        OpusEncoder* made = opus_encoder_create(kRate, width, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
        if (!made || error != OPUS_OK) {
            if (made) opus_encoder_destroy(made);
            pending_.clear(); // tried again on the next block
            return;
        }
        encoder_.reset(made);
        opus_encoder_ctl(made, OPUS_SET_BITRATE(bitrate));
        opus_encoder_ctl(made, OPUS_SET_COMPLEXITY(8));
        opus_encoder_ctl(made, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
        opus_encoder_ctl(made, OPUS_SET_PACKET_LOSS_PERC(5));
        opus_encoder_ctl(made, OPUS_SET_INBAND_FEC(1));
    }

    const int perPacket = opus ? kOpusFrames : pcmFrames(width);
    const size_t step = static_cast<size_t>(perPacket) * static_cast<size_t>(width);
    size_t taken = 0;
    // step counts samples, not frames. Packets are read at a moving offset and erased together
    // after the loop, so block stays valid and the remainder is moved only once.
    while (pending_.size() - taken >= step) {
        const float* block = pending_.data() + taken;
        taken += step;
        if (opus) {
            const int size = opus_encode_float(encoder_.get(), block, kOpusFrames, encoded_.data(),
                                               static_cast<opus_int32>(encoded_.size()));
            const uint32_t at = static_cast<uint32_t>(position_);
            // Advances even when the encode fails, so later packets keep their true place in the
            // stream.
            position_ += kOpusFrames;
            if (size <= 0) {
                ++seq_; // the receiver sees a gap and conceals it
                continue;
            }
            packet_.clear();
            appendHeader(packet_, width, seq_, at, kOpusFrames, 0, kOpus, stream);
            packet_.insert(packet_.end(), encoded_.begin(), encoded_.begin() + size);
        } else {
            packet_.clear();
            appendHeader(packet_, width, seq_, static_cast<uint32_t>(position_), perPacket, 0, kPcm, stream);
            // Three bytes for each sample of each channel, written in place after the header.
            packet_.resize(kHeaderSize + 3 * step);
            uint8_t* to = packet_.data() + kHeaderSize;
            for (size_t i = 0; i < step; ++i, to += 3) writeSample(to, block[i]);
            position_ += static_cast<uint64_t>(perPacket);
        }
        emit(out);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(taken));
}

// Expects packet_ to be built with the current seq_, which therefore moves on only at the very
// end, after the packet is kept and its copies are looked up.
void AudioSender::emit(Packets& out) {
    ++packets;
    bytes += packet_.size();
    out.add(packet_);
    keep(seq_);

    if (++windowPackets_ >= kLossWindow) {
        // Over 400 packets, 13 or more resends switch the extra copy on and 3 or fewer switch it
        // off; 4 to 12 leave it as it is, so it does not flip on small changes.
        const double resentShare = static_cast<double>(windowResent_) / static_cast<double>(windowPackets_);
        if (resentShare > 0.03)
            extraCopies = 1;
        else if (resentShare < 0.01)
            extraCopies = 0;
        windowPackets_ = 0;
        windowResent_ = 0;
    }

    const int count = copies <= 0 ? 0 : copies + extraCopies;
    // With two copies, a stride of 3 and seq_ 100, packets 97 and 94 follow. A stride of 0 sends
    // none, and neither does a distance the ring cannot hold.
    for (int i = 1; i <= count; ++i) {
        const int64_t back = static_cast<int64_t>(i) * copyStride;
        if (back <= 0 || back >= static_cast<int64_t>(kHistory)) continue;
        if (const auto* copy = find(seq_ - static_cast<uint32_t>(back))) {
            out.add(*copy);
            ++copiesSent;
            bytes += copy->size();
        }
    }
    ++seq_;
}

void AudioSender::keep(uint32_t sequence) {
    if (history_.empty()) history_.resize(kHistory);
    size_t slot;
    if (historyCount_ < kHistory) {
        slot = (historyFirst_ + historyCount_++) % kHistory;
    } else {
        slot = historyFirst_; // the oldest makes room, and lends its buffer
        historyFirst_ = (historyFirst_ + 1) % kHistory;
    }
    history_[slot].seq = sequence;
    // Room for the largest packet at once: Opus sizes vary, and a slot that
    // grew packet by packet would allocate long after the stream started.
    if (history_[slot].bytes.capacity() < kMaxPacket) history_[slot].bytes.reserve(kMaxPacket);
    history_[slot].bytes.assign(packet_.begin(), packet_.end());
}

const std::vector<uint8_t>* AudioSender::find(uint32_t sequence) const {
    if (historyCount_ == 0) return nullptr;
    // Kept packets are consecutive, so the index follows from the distance to the oldest.
    const auto index = static_cast<int32_t>(sequence - history_[historyFirst_].seq);
    if (index < 0 || static_cast<size_t>(index) >= historyCount_) return nullptr;
    const Kept& kept = history_[(historyFirst_ + static_cast<size_t>(index)) % kHistory];
    return kept.seq == sequence ? &kept.bytes : nullptr;
}

void AudioSender::onFeedback(const uint8_t* data, size_t length, Packets& out) {
    Feedback fb;
    if (!data || !readFeedback(data, length, fb)) return;
    // Serial-number order; an acknowledgement of packets never sent is not believed.
    if (static_cast<int32_t>(fb.ack - acked) > 0 && static_cast<int32_t>(seq_ - fb.ack) >= 0) acked = fb.ack;
    if (fb.count == 0) return;
    if (historyCount_ == 0) {
        // Nothing has been kept yet, so every request counts as too old.
        nacked += fb.count;
        tooOld += fb.count;
        return;
    }
    for (size_t i = 0; i < fb.count; ++i) {
        ++nacked;
        if (const auto* kept = find(fb.request(i))) {
            // Twice: a resend comes when the path already lost one packet.
            out.add(*kept);
            out.add(*kept);
            // Counts the request once, though two packets go out. windowResent_ feeds the loss
            // share that emit works out.
            ++resent;
            ++windowResent_;
        } else {
            ++tooOld;
        }
    }
}

std::vector<uint8_t> AudioSender::endPacket() const {
    // The layout of the stream's own packets, so that the receiver accepts it.
    const uint8_t layout = codecInUse_ ? codecInUse_ : (codec == kOpus ? kOpus : kPcm);
    // Before the first feed there is no layout in use, so the header falls back to the codec
    // setting and one channel.
    const int channels = codecInUse_ ? packetChannels() : std::max(channels_, 1);
    return header(channels, seq_, static_cast<uint32_t>(position_), 0, kEndFlag, layout, stream);
}

} // namespace orvane
