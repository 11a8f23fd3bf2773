/*
 * Turns numbered sound packets that may come late, twice or not at all into steady sound added to
 * the caller's output. Arriving raw samples go straight into a ring indexed by stream position;
 * Opus packets wait in a queue and are decoded into the same ring when playout needs them. Playout
 * trails the newest position by a latency that grows on stalls, loss and underruns and shrinks
 * slowly while nothing goes wrong, with small rate changes steering it there. Frames that did not
 * arrive are concealed, and their packets are asked for again through the feedback. One mutex
 * covers this state, and the functions ending in Locked expect the caller to hold it.
 */
#include "sound/AudioReceiver.h"

#include "midi/Udp.h"
#include "sound/SoundPacket.h"

#include <opus/opus.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvane {

using namespace sound;

namespace {

// Extended positions start 2^24 frames up, so that the playout position that
// trails them never goes below zero.
constexpr uint64_t kOffset = 1ull << 24;
// A 32-bit position that appears to move by more than half its range has wrapped rather than
// jumped.
constexpr uint64_t kTwo32 = 1ull << 32;
constexpr uint64_t kHalf32 = 1ull << 31;
constexpr uint32_t kSlots = 2048;           // Opus slots, more than kMaxOpusAhead
constexpr double kOverrunFrames = 12000;    // 250 ms beyond the latency
constexpr uint64_t kShrinkFrames = 1440000; // 30 s of clean playout lowers the extra latency by 1 ms
constexpr int kFade = 48;                   // frames of crossfade from concealment back to real sound
// The longest lag tried, 960, plus the 240 frames compared at it.
constexpr int kLagWindow = 1200;
// Pairs are taken about once a second, so a full set spans some 20 s.
constexpr size_t kDriftPairs = 21;

} // namespace

void AudioReceiver::DecoderFree::operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }

// A target that is not finite leaves the default of 20 ms. Both lists get their full capacity
// here, so that filling them up to their caps never allocates.
AudioReceiver::AudioReceiver(double targetMs, uint8_t stream, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(steadyUs)), targetMs_(20), stream_(stream) {
    if (std::isfinite(targetMs)) targetMs_ = std::clamp(targetMs, 5.0, 2000.0);
    missing_.reserve(kMaxMissing);
    requests_.reserve(kMaxRequests);
    lagSignal_.resize(kLagWindow);
}

AudioReceiver::~AudioReceiver() = default;

uint64_t AudioReceiver::nowUs() const { return clock_(); }

// The playout does not jump to a new target: pull steers towards it by at most 0.5 %, or 240
// frames a second. Going from 20 to 120 ms is 4800 frames and so takes at least 20 s.
void AudioReceiver::setTarget(double ms) {
    std::lock_guard lock(mutex_);
    if (std::isfinite(ms)) targetMs_ = std::clamp(ms, 5.0, 2000.0);
}

// Zero means unknown; the users of the value then fall back on their own minimums.
void AudioReceiver::setRtt(double ms) {
    std::lock_guard lock(mutex_);
    rttMs_ = ms > 0 && std::isfinite(ms) ? ms : 0;
}

double AudioReceiver::latencyMsLocked() const { return std::min(targetMs_ + extraMs_, kMaxLatencyMs); }

void AudioReceiver::raiseExtraLocked(double ms) {
    // Beyond the cap more latency would only let new sound overwrite sound not yet played.
    extraMs_ = std::min(ms, std::max(0.0, kMaxLatencyMs - targetMs_));
    // A raise starts the 30 s wait for the next shrink again.
    cleanFrames_ = 0;
}

// One step is half the round trip, at least 5 ms, up to a ceiling of twice the round trip, at
// least 300 ms. A round trip of 200 ms gives steps of 100 ms and a ceiling of 400 ms.
void AudioReceiver::growLocked() {
    raiseExtraLocked(std::min(extraMs_ + std::max(rttMs_ * 0.5, 5.0), std::max(rttMs_ * 2, 300.0)));
}

// Puts the playout one full latency behind the head, forwards or backwards, and forgets the
// averaged lag and any concealment under way. The head and the latency must have their new values
// before the call.
void AudioReceiver::restartLocked() {
    const double before = play_;
    play_ = static_cast<double>(head_) - latencyFramesLocked();
    if (play_ > before && before > 0) {
        // Frames jumped over keep their slots marked; two seconds on, a lost
        // packet there would play that old sound instead of being concealed.
        // Slots that alias the sound from the new position to the head stay.
        const auto to = static_cast<uint64_t>(play_);
        // The live frames from the new position to the head own that many slots, so only the kRing
        // - live positions just below the new one can be cleared without wiping sound still to be
        // played.
        const uint64_t live = head_ > to ? head_ - to : 0;
        const uint64_t reach = live < static_cast<uint64_t>(kRing) ? static_cast<uint64_t>(kRing) - live : 0;
        for (auto p = std::max(static_cast<uint64_t>(before), to > reach ? to - reach : 0); p < to; ++p) {
            have_[p % kRing] = 0;
            quiet_[p % kRing] = 0;
        }
    }
    framesSinceRestart_ = 0;
    rate_ = 1;
    // Negative means no average yet; the next pull starts it from the lag it measures.
    smoothedLag_ = -1;
    concealing_ = false;
    fade_ = 0;
}

// A frame in the ring has one of two marks: have_ for received sound, quiet_ for anything else
// that may be played as it stands. A frame with neither is concealed by pull. The loop ends after
// one ring length, since further positions would only reach the same slots again.
void AudioReceiver::markQuietLocked(uint64_t upTo) {
    // Silence before the first sound is silence, not something to conceal.
    const auto from = static_cast<uint64_t>(std::max(play_, 0.0));
    for (uint64_t p = from; p < upTo && p - from < static_cast<uint64_t>(kRing); ++p) quiet_[p % kRing] = 1;
}

void AudioReceiver::clearDriftLocked() {
    driftFirst_ = 0;
    driftCount_ = 0;
}

void AudioReceiver::clearQueueLocked() {
    for (auto& slot : queue_) slot.used = false;
    queued_ = 0;
}

void AudioReceiver::resetDecoderLocked() {
    if (decoder_) opus_decoder_ctl(decoder_.get(), OPUS_RESET_STATE);
}

// Makes the given packet the newest sound, even if that moves the head back. For Opus the decoder
// continues at this very packet, so what was queued for the old timeline is dropped, and so is the
// decoder's state, which carries over from packet to packet.
void AudioReceiver::reanchorLocked(uint64_t position, int frames, uint32_t sequence) {
    head_ = position + static_cast<uint64_t>(frames);
    ++st_.restarts;
    restartLocked();
    clearDriftLocked();
    if (codec_ == kOpus) {
        decodeSeq_ = sequence;
        decodePos_ = position;
        clearQueueLocked();
        resetDecoderLocked();
    }
}

// Tells whether the number was still being waited for, and takes it off the list.
bool AudioReceiver::removeMissingLocked(uint32_t sequence) {
    if (missing_.empty()) return false;
    // Entries are appended in sequence order; distances from the first keep that order across a wrap.
    const uint32_t base = missing_.front().seq;
    // With a first entry of 0xFFFFFFFE, number 1 has distance 3 and sorts after 0xFFFFFFFF at
    // distance 1. A number from before the first entry gets a huge distance and is not found.
    auto it = std::lower_bound(missing_.begin(), missing_.end(), sequence - base,
                               [base](const Missing& m, uint32_t distance) { return m.seq - base < distance; });
    if (it == missing_.end() || it->seq != sequence) return false;
    missing_.erase(it);
    return true;
}

void AudioReceiver::push(const uint8_t* data, size_t length) {
    if (!data || !isSoundPacket(data, length)) return;
    Header h;
    readHeader(data, length, h);

    std::lock_guard lock(mutex_);
    const uint64_t us = nowUs();
    const uint64_t ms = us / 1000;
    st_.lastPacketMs = ms;

    // A pause in arrivals: hold that much more sound from now on.
    if (active_ && lastArrivalUs_ != 0 && lastArrivalUs_ < us) {
        const double gap = static_cast<double>(us - lastArrivalUs_) / 1000.0;
        // Shorter gaps pass as ordinary jitter; a gap of a second or more is taken as a stop and
        // not as something to buffer for.
        if (gap > 40 && gap < 1000) {
            // A gap of 100 ms asks for 140 ms of extra latency.
            const double wanted = std::min(gap * 1.2 + 20, std::max(300.0, rttMs_ * 2));
            if (extraMs_ < std::min(wanted, std::max(0.0, kMaxLatencyMs - targetMs_))) {
                raiseExtraLocked(wanted);
                ++st_.stalls;
            }
        }
    }
    lastArrivalUs_ = us;
    ++st_.packets;

    // What is buffered still plays out; pull then stops without counting an underrun. The next
    // packet with sound clears the mark.
    if (h.flags & kEndFlag) {
        ended_ = true;
        return;
    }
    if (h.frames == 0) return;
    ended_ = false;

    // Any of these changes makes the buffered sound unusable, so everything tied to the old stream
    // is rebuilt for the new one.
    if (!active_ || h.channels != channels_ || h.codec != codec_ || h.token != token_) {
        const bool was = active_;
        channels_ = h.channels;
        codec_ = h.codec;
        token_ = h.token;
        decoder_.reset();
        clearQueueLocked();
        if (codec_ == kOpus) {
            int error = OPUS_OK;
            OpusDecoder* made = opus_decoder_create(kRate, channels_, &error);
            if (!made || error != OPUS_OK) {
                if (made) opus_decoder_destroy(made);
                // While inactive, each further packet with sound comes through here and tries to
                // create the decoder again.
                active_ = false;
                return;
            }
            decoder_.reset(made);
            if (queue_.empty()) {
                queue_.resize(kSlots);
                // The bytes start uninitialised, which is fine because a slot is read only after
                // its queue entry was marked used.
                payloads_ = std::make_unique_for_overwrite<uint8_t[]>(kSlots * kMaxOpusBytes);
            }
            // These two move together: the number of the next packet to decode and the position
            // where its sound begins.
            decodeSeq_ = h.sequence;
            decodePos_ = h.position + kOffset;
        }
        ring_.assign(static_cast<size_t>(channels_) * kRing, 0.0f);
        have_.assign(kRing, 0);
        quiet_.assign(kRing, 0);
        missing_.clear();
        wrap_ = 0;
        lastRaw_ = h.position;
        // Gives the first packet a distance of 0 below, so it counts neither as a gap nor as a
        // duplicate.
        nextSeq_ = h.sequence;
        head_ = h.position + kOffset + h.frames;
        if (was) ++st_.restarts;
        active_ = true;
        restartLocked();
        clearDriftLocked(); // the old stream's positions say nothing about this one's clock
        // Must follow the restart, which sets where playout begins. With a latency of 960 frames
        // and a first packet of 240, that is 720 frames before the packet, and these play as the
        // zeros just assigned.
        markQuietLocked(h.position + kOffset);
    }
    framesPerPacket_ = h.frames;

    // Extend the 32-bit position to 64 bits.
    const uint32_t raw = h.position;
    uint64_t position;
    // After 0xFFFFFF00 a raw position of 0x40 counts as a wrap, and the extended position moves on
    // by 320 frames.
    if (raw < lastRaw_ && lastRaw_ - raw > kHalf32) {
        wrap_ += kTwo32;
        lastRaw_ = raw;
        position = raw + kOffset + wrap_;
    } else if (raw > lastRaw_ && raw - lastRaw_ > kHalf32 && wrap_ >= kTwo32) {
        position = raw + kOffset + wrap_ - kTwo32; // a straggler from before the wrap
    } else {
        position = raw + kOffset + wrap_;
        // Reordered packets leave lastRaw_ at the newest position, so they cannot make the next
        // packet look like a wrap.
        if (raw > lastRaw_) lastRaw_ = raw;
    }
    const int frames = h.frames;
    const uint32_t sequence = h.sequence;
    const bool opus = codec_ == kOpus;

    // An Opus packet is late once the decoder has passed its number, even if its frames are not
    // yet due, because packets can only be decoded in order. The signed difference holds across a
    // wrap of the numbers.
    const bool late = (opus && static_cast<int32_t>(sequence - decodeSeq_) < 0) ||
                      play_ >= static_cast<double>(position + static_cast<uint64_t>(frames));
    if (late) {
        ++lateRun_;
        if (lateRun_ == 1) lateSince_ = ms;
        // Both limits must be passed. With late packets 5 ms apart the twentieth comes after 95
        // ms, yet they are dropped until 500 ms have gone by.
        if (lateRun_ < 20 || ms - lateSince_ <= 499) {
            ++st_.late;
            return;
        }
        // Everything has come late for a while: the sender's timeline moved, so follow it.
        reanchorLocked(position, frames, sequence);
        // The listed numbers belong to the old timeline, and this packet now becomes the expected
        // one.
        missing_.clear();
        nextSeq_ = sequence;
        markQuietLocked(position);
    }
    lateRun_ = 0;

    // If 10 is expected and 12 arrives, d is 2: three numbers were due and two are missing.
    // Packets filling a gap later do not correct these counts, so the loss figure reflects the
    // network before any recovery.
    const auto d = static_cast<int32_t>(sequence - nextSeq_);
    if (d >= 0) {
        expected_ += static_cast<uint64_t>(d) + 1;
        gaps_ += static_cast<uint64_t>(d);
    }
    if (ms - lossCheckMs_ >= 250) {
        // A window with fewer than 20 packets says too little and leaves the estimate alone,
        // though its counts are still cleared.
        if (expected_ >= 20) {
            // 5 missing of 100 give 0.05 at once and so at least 20 ms extra; a clean window after
            // that lowers the estimate to 0.045.
            const double q = static_cast<double>(gaps_) / static_cast<double>(expected_);
            loss_ = std::max(0.9 * loss_ + 0.1 * q, q); // a rise counts at once, a fall decays
        }
        const double floor = loss_ > 0.1 ? 40 : loss_ > 0.03 ? 20 : 0;
        if (extraMs_ < floor) raiseExtraLocked(floor);
        lossCheckMs_ = ms;
        expected_ = 0;
        gaps_ = 0;
    }

    if (d < 0) {
        // A number from behind that is not listed has come before, was given up, or found the list
        // full.
        if (!removeMissingLocked(sequence)) {
            ++st_.duplicates;
            return;
        }
        ++st_.recovered;
    } else if (d == 0) {
        nextSeq_ = sequence + 1;
    } else {
        st_.lost += static_cast<uint64_t>(d);
        // A packet far ahead fills the list and stops there, not after 2^31 steps.
        for (uint32_t s = nextSeq_; s != sequence && missing_.size() < kMaxMissing; ++s) {
            // Assumes that the missing packets are as long as this one: at 240 frames, a packet
            // two numbers back starts 480 frames earlier.
            const uint64_t back = static_cast<uint64_t>(sequence - s) * static_cast<uint64_t>(frames);
            // Saturated: a gap reaching before the stream's start is due at once and then given up.
            missing_.push_back({s, position > back ? position - back : 0, 0});
        }
        nextSeq_ = sequence + 1;
    }

    // A jump of over a second past the newest sound is followed as a new timeline instead of being
    // concealed frame by frame.
    if (position > head_ + static_cast<uint64_t>(kRate)) reanchorLocked(position, frames, sequence);

    if (static_cast<double>(position + static_cast<uint64_t>(frames)) <= play_) {
        ++st_.late;
        return;
    }
    if (opus) {
        // Only so far ahead of the decoder: a flood of numbers never reached stays bounded.
        if (sequence - decodeSeq_ >= kMaxOpusAhead) return;
        // kSlots exceeds the distance allowed above, so two packets still waiting for the decoder
        // cannot share a slot.
        const uint32_t slot = sequence % kSlots;
        const size_t size = length - kHeaderSize;
        Queued& q = queue_[slot];
        // Counts a slot only when it is newly taken, which keeps queued_ equal to the number of
        // used slots.
        if (!q.used) ++queued_;
        q.used = true;
        q.seq = sequence;
        q.size = static_cast<uint16_t>(size);
        std::copy(data + kHeaderSize, data + length, payloads_.get() + static_cast<size_t>(slot) * kMaxOpusBytes);
    } else {
        const auto from = static_cast<uint64_t>(std::max(play_, 0.0));
        const uint8_t* sample = data + kHeaderSize;
        const size_t width = static_cast<size_t>(channels_);
        for (int k = 0; k < frames; ++k, sample += 3 * width) {
            const uint64_t p = position + static_cast<uint64_t>(k);
            // The slot of a frame already played belongs to the position one ring later; filling
            // it would play old sound there.
            if (p < from) continue;
            const size_t slot = p % kRing;
            float* to = ring_.data() + slot * width;
            for (size_t c = 0; c < width; ++c) to[c] = getSample(sample + 3 * c);
            have_[slot] = 1;
            quiet_[slot] = 0;
        }
    }
    // For Opus the head moves as soon as a packet is queued. Lag therefore includes sound not yet
    // decoded, and decodeLocked can tell from the head whether later packets have come.
    head_ = std::max(head_, position + static_cast<uint64_t>(frames));
}

// Packs the list in place and keeps its order, on which the search in removeMissingLocked relies.
void AudioReceiver::expireLocked() {
    size_t kept = 0;
    for (const Missing& m : missing_) {
        if (static_cast<double>(m.position + static_cast<uint64_t>(framesPerPacket_)) <= play_)
            ++st_.unrecovered; // its sound can no longer be played
        else
            missing_[kept++] = m;
    }
    missing_.resize(kept);
}

// Writes a message and returns true when a request is due or 50 ms have passed since the last
// regular report. Expired entries go first, so nothing is requested that could no longer be
// played.
bool AudioReceiver::feedback(std::vector<uint8_t>& out) {
    std::lock_guard lock(mutex_);
    const uint64_t ms = nowUs() / 1000;
    if (!active_ || ended_) return false;
    expireLocked();

    // A round trip of 50 ms repeats a request every 25 ms; the shortest interval is 3 ms.
    const double interval = std::floor(std::max(rttMs_ * 0.5, 3.0));
    requests_.clear();
    for (Missing& m : missing_) {
        // The oldest entries, whose sound is due soonest, get the places; the rest wait for a
        // later call.
        if (requests_.size() == static_cast<size_t>(kMaxRequests)) break;
        if (m.askedMs == 0 || static_cast<double>(ms - m.askedMs) >= interval) {
            m.askedMs = ms;
            requests_.push_back(m.seq);
        }
    }
    bool due = !requests_.empty();
    if (ms - lastFeedbackMs_ >= 50) {
        lastFeedbackMs_ = ms;
        due = true;
    }
    if (!due) return false;
    // The acknowledged number is the oldest one still wanted, or the next expected if none is.
    const uint32_t ack = missing_.empty() ? nextSeq_ : missing_.front().seq;
    writeFeedback(out, stream_, ack, requests_.data(), static_cast<int>(requests_.size()));
    st_.nacks += requests_.size();
    return true;
}

AudioReceiver::Stats AudioReceiver::stats() {
    std::lock_guard lock(mutex_);
    const uint64_t ms = nowUs() / 1000;
    Stats s = st_;
    s.channels = channels_;
    s.codec = codec_;
    s.pending = queued_;
    s.pendingFirst = 0;
    if (queued_ > 0) {
        // Searches in decoding order, as slot order says nothing about which packet is next once
        // the numbers have gone round the queue.
        for (uint32_t i = 0; i < kMaxOpusAhead; ++i) {
            const Queued& q = queue_[(decodeSeq_ + i) % kSlots];
            if (q.used && q.seq == decodeSeq_ + i) {
                s.pendingFirst = q.seq;
                break;
            }
        }
    }
    s.decodeSeq = decodeSeq_;
    s.decodedAheadMs = codec_ == kOpus ? (static_cast<double>(decodePos_) - play_) * 1000.0 / kRate : 0;
    s.targetMs = latencyMsLocked();
    s.boostMs = extraMs_;
    s.bufferMs = active_ ? (static_cast<double>(head_) - play_) * 1000.0 / kRate : 0;
    s.driftPpm = driftPpm_;
    // 1e-12 is exactly -120 dB, so the scale meets its floor without a step.
    s.levelDb = meanPower_ > 1e-12 ? 10 * std::log10(meanPower_) : -120;
    s.ended = ended_;
    s.active = active_ && !ended_ && ms - st_.lastPacketMs < 1000;
    return s;
}

// Adds to what the buffer already holds and leaves it untouched when there is nothing to play.
void AudioReceiver::pull(float* out, int frames, int channels, float gain) {
    std::lock_guard lock(mutex_);
    if (!out || frames <= 0 || channels <= 0 || !active_) return;
    const uint64_t us = nowUs();
    // After 100 ms without a pull, the count of output frames no longer follows real time and
    // would falsify the drift.
    if (lastPullUs_ != 0 && us - lastPullUs_ > 100000) clearDriftLocked();
    lastPullUs_ = us;
    if (us - lastArrivalUs_ > 1000000) {
        // Nothing for a second: hold the position until the sender is back.
        clearDriftLocked();
        sinceDriftSample_ = 0;
        return;
    }

    double latency = latencyFramesLocked();
    double lag = static_cast<double>(head_) - play_;
    // This block would read past the newest sound. The latency grows before the restart so that
    // the restart already uses the larger value.
    if (rate_ * frames > lag) {
        if (ended_) return; // played out
        ++st_.underruns;
        growLocked();
        restartLocked();
        lowSince_ = 0;
        latency = latencyFramesLocked();
        lag = static_cast<double>(head_) - play_;
    } else if (smoothedLag_ >= 0 && latency - smoothedLag_ > std::max(0.5 * latency, kOverrunFrames)) {
        // Steering alone regains at most 240 frames a second, so the 12000 frames missing here
        // would take 50 s. If the shortage lasts two seconds, the playout is moved instead.
        if (lowSince_ == 0) {
            lowSince_ = us;
        } else if (us - lowSince_ >= 2000001) {
            lowSince_ = 0;
            ++st_.restarts;
            restartLocked();
            lag = static_cast<double>(head_) - play_;
        }
    } else {
        lowSince_ = 0;
    }
    // Too much sound is waiting, so the playout jumps ahead and skips some of it.
    if (lag > latency + kOverrunFrames) {
        ++st_.overruns;
        restartLocked();
        lag = static_cast<double>(head_) - play_;
    }

    cleanFrames_ += static_cast<uint64_t>(frames);
    if (extraMs_ > 0 && cleanFrames_ >= kShrinkFrames) {
        extraMs_ = std::max(extraMs_ - 1, 0.0);
        cleanFrames_ = 0;
        latency = latencyFramesLocked();
    }

    // Comes after the restarts, which move the playout. The rate stays at or below 1.005 and
    // interpolation reads one frame further, so 1 % and two frames of margin cover the whole
    // block.
    decodeLocked(static_cast<uint64_t>(std::floor(1.01 * frames + play_)) + 2);

    // An average over about two thirds of a second, so that the uneven arrival of packets does not
    // wobble the pitch.
    smoothedLag_ = smoothedLag_ < 0 ? lag : smoothedLag_ + std::min(frames / 48000.0 * 1.5, 1.0) * (lag - smoothedLag_);
    // 0.1 % faster per 100 frames of surplus, at most 0.5 %.
    rate_ = 1 + std::clamp((smoothedLag_ - latency) * 1e-5, -0.005, 0.005);

    outFrames_ += frames;
    sinceDriftSample_ += frames;
    framesSinceRestart_ += frames;
    if (sinceDriftSample_ >= kRate) {
        sinceDriftSample_ = 0;
        // The first five seconds after a restart are left out while the averaged lag settles.
        if (framesSinceRestart_ >= 5.0 * kRate) {
            // Pairs the frames put out with the smoothed position of the sender's head; the slope
            // between such pairs compares the two clocks.
            drift_[(driftFirst_ + driftCount_) % drift_.size()] = {outFrames_, play_ + std::max(smoothedLag_, 0.0)};
            if (++driftCount_ > kDriftPairs) {
                driftFirst_ = (driftFirst_ + 1) % drift_.size();
                driftCount_ = kDriftPairs;
            }
            if (driftCount_ >= 11) {
                const auto& oldest = drift_[driftFirst_];
                const auto& newest = drift_[(driftFirst_ + driftCount_ - 1) % drift_.size()];
                // If the head moved 480048 frames while 480000 were put out, the result is 100
                // ppm, a sender running fast.
                const double ppm = ((newest.second - oldest.second) / (newest.first - oldest.first) - 1) * 1e6;
                // More than 2 % is a jump in the stream and not a clock, so the history is dropped
                // and the last figure stays.
                if (std::abs(ppm) <= 20000)
                    driftPpm_ = ppm;
                else
                    clearDriftLocked();
            }
        }
    }

    const size_t width = static_cast<size_t>(channels_);
    const int used = std::max(1, std::min(channels_, channels));
    double energy = 0;
    float s[8];
    for (int i = 0; i < frames; ++i) {
        const auto K = static_cast<uint64_t>(play_);
        const size_t k = K % kRing;
        const size_t k1 = (K + 1) % kRing;
        // Both neighbours must hold something playable before they are interpolated, so the frame
        // after the current one is concealed early if need be.
        if (!have_[k] && !quiet_[k]) concealLocked(K);
        if (!have_[k1] && !quiet_[k1]) concealLocked(K + 1);
        if (have_[k] && concealing_) {
            concealing_ = false;
            fade_ = kFade;
        }
        // The weight of the repeated sound falls from 1 to 1/48, which hides the seam where real
        // sound returns.
        const float w = fade_ > 0 ? static_cast<float>(fade_) / kFade : 0.0f;
        const auto frac = static_cast<float>(play_ - static_cast<double>(K));
        const float* a = ring_.data() + k * width;
        const float* b = ring_.data() + k1 * width;
        const float* repeated = ring_.data() + ((K - static_cast<uint64_t>(lag_)) % kRing) * width;
        for (int c = 0; c < used; ++c) {
            float v = a[c] + (b[c] - a[c]) * frac;
            if (w > 0) v = v * (1 - w) + repeated[c] * w;
            s[c] = v;
        }
        float* o = out + static_cast<size_t>(i) * static_cast<size_t>(channels);
        o[0] += gain * s[0];
        // A mono stream goes to every output channel; otherwise outputs beyond the stream's
        // channels are left as they are.
        for (int j = 1; j < channels; ++j) {
            if (channels_ == 1)
                o[j] += gain * s[0];
            else if (j < channels_)
                o[j] += gain * s[j];
        }
        energy += static_cast<double>(s[0]) * s[0];
        if (fade_ > 0) --fade_;
        const double next = play_ + rate_;
        const auto end = static_cast<uint64_t>(next);
        // Frames passed lose their marks, so the slot counts as empty when the ring comes round.
        // When the position stays within the same frame, nothing is cleared and it is read again.
        for (uint64_t q = K; q < end; ++q) {
            have_[q % kRing] = 0;
            quiet_[q % kRing] = 0;
        }
        play_ = next;
    }

    expireLocked();
    meanPower_ += std::min(frames / 48000.0 / 0.3, 1.0) * (energy / frames - meanPower_); // 300 ms time constant
}

// Decodes strictly in number order until the ring is filled up to the given position or the next
// packet may still arrive.
void AudioReceiver::decodeLocked(uint64_t upTo) {
    if (codec_ != kOpus || !decoder_) return;
    const auto perPacket = static_cast<uint64_t>(framesPerPacket_);
    const auto from = static_cast<uint64_t>(std::max(play_, 0.0));
    if (decodePos_ + perPacket < from) {
        // Fallen behind the playout: skip to it and start the decoder afresh.
        const uint64_t skip = (from - decodePos_) / perPacket;
        decodeSeq_ += static_cast<uint32_t>(skip);
        decodePos_ += skip * perPacket;
        for (auto& q : queue_) {
            if (q.used && static_cast<int32_t>(q.seq - decodeSeq_) < 0) {
                q.used = false;
                --queued_;
            }
        }
        resetDecoderLocked();
    }
    const size_t width = static_cast<size_t>(channels_);
    decoded_.resize(perPacket * width);
    while (decodePos_ < upTo) {
        Queued& q = queue_[decodeSeq_ % kSlots];
        int got;
        bool real;
        if (q.used && q.seq == decodeSeq_) {
            got = opus_decode_float(decoder_.get(),
                                    payloads_.get() + static_cast<size_t>(decodeSeq_ % kSlots) * kMaxOpusBytes, q.size,
                                    decoded_.data(), static_cast<int>(perPacket), 0);
            q.used = false;
            --queued_;
            real = true;
        } else if (head_ < decodePos_ + perPacket) {
            return; // it may still come
        } else {
            // Later sound has arrived and this packet is due, so it is given up. Opus makes up a
            // replacement from its own state when it gets no data.
            got = opus_decode_float(decoder_.get(), nullptr, 0, decoded_.data(), static_cast<int>(perPacket), 0);
            st_.concealed += perPacket;
            if (removeMissingLocked(decodeSeq_)) ++st_.unrecovered;
            growLocked();
            real = false;
        }
        // A payload that cannot be decoded becomes one packet of silence, and decoding goes on
        // with the next.
        if (got < 1) {
            std::fill(decoded_.begin(), decoded_.end(), 0.0f);
            got = static_cast<int>(perPacket);
        }
        const auto playFrom = static_cast<uint64_t>(std::max(play_, 0.0));
        for (int i = 0; i < got; ++i) {
            const uint64_t p = decodePos_ + static_cast<uint64_t>(i);
            if (p < playFrom) continue;
            const size_t slot = p % kRing;
            std::copy_n(decoded_.data() + static_cast<size_t>(i) * width, width, ring_.data() + slot * width);
            // Made-up sound is marked quiet, so pull plays it without concealing it a second time.
            have_[slot] = real ? 1 : 0;
            quiet_[slot] = real ? 0 : 1;
        }
        ++decodeSeq_;
        decodePos_ += perPacket;
    }
}

// Fills one frame by repeating the sound one lag earlier. In a longer run the source is itself
// concealed sound, so the same period goes on. Only the first frame of a run picks the lag and
// raises the latency.
void AudioReceiver::concealLocked(uint64_t position) {
    if (!concealing_) {
        concealing_ = true;
        concealRun_ = 0;
        lag_ = findLagLocked(position);
        if (!ended_ && play_ > 0) growLocked();
    }
    // After 20 ms the repetition fades to silence over the next 20 ms.
    const float g = concealRun_ < 960 ? 1.0f : std::max(0.0f, 1.0f - static_cast<float>(concealRun_ - 960) / 960.0f);
    const size_t width = static_cast<size_t>(channels_);
    float* to = ring_.data() + (position % kRing) * width;
    const float* from = ring_.data() + ((position - static_cast<uint64_t>(lag_)) % kRing) * width;
    for (size_t c = 0; c < width; ++c) to[c] = from[c] * g;
    // Keeps the frame from being concealed again when pull reaches it as its current one; real
    // sound arriving before then still replaces it.
    quiet_[position % kRing] = 1;
    if (concealRun_ < INT_MAX) ++concealRun_;
    ++st_.concealed;
}

// Finds the period at which recent sound best repeats: the newest 240 frames are compared with
// stretches 48 to 960 frames older, which covers pitches from 1000 down to 50 Hz. The channels are
// summed first, so they share one lag.
int AudioReceiver::findLagLocked(uint64_t position) {
    if (position < kLagWindow + 1) return 120;
    const size_t width = static_cast<size_t>(channels_);
    double* x = lagSignal_.data(); // x[0] is the newest frame before the position
    for (int i = 0; i < kLagWindow; ++i) {
        const float* frame = ring_.data() + ((position - 1 - static_cast<uint64_t>(i)) % kRing) * width;
        double sum = 0;
        for (size_t c = 0; c < width; ++c) sum += frame[c];
        x[i] = sum;
    }
    constexpr int kSpan = 240; // the newest 5 ms
    double e0 = 0;
    for (int i = 0; i < kSpan; ++i) e0 += x[i] * x[i];
    // Near silence has no period to find, and 120 serves as well as any other lag.
    if (e0 < 1e-9) return 120;
    double el = 0;
    for (int k = 0; k < kSpan; ++k) el += x[k + 48] * x[k + 48];
    double best = -2;
    int found = 120;
    for (int lag = 48; lag <= 960; ++lag) {
        double c = 0;
        for (int k = 0; k < kSpan; ++k) c += x[k] * x[k + lag];
        // Dividing by both energies compares shape and not loudness. The running sum can drift
        // slightly below zero, which the square root must not see.
        const double score = c / std::sqrt(e0 * std::max(el, 0.0) + 1e-12);
        // The small margin favours the shorter lag among near equals: a 200 Hz tone matches at
        // 240, 480 and 720 frames, and 240 is kept.
        if (score > best + 1e-6) {
            best = score;
            found = lag;
        }
        // Adds the frame entering the window and removes the one leaving it, instead of summing
        // 240 squares again. The last step reads x[1199], the end of the buffer.
        if (lag < 960) el += x[lag + kSpan] * x[lag + kSpan] - x[lag] * x[lag]; // slide the window by one
    }
    return found;
}

} // namespace orvane
