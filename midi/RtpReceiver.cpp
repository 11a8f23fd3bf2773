/*
 * Places each datagram of one stream by its distance from the highest sequence number seen.
 * Packets that move the stream forward go to accept, which counts losses, repairs the MIDI state
 * from the journal and only then hands the new messages to the sink. Late packets are merely
 * counted, and one far off sequence is held until its successor confirms the jump. onPacket parses
 * into `packet_` and accept reads it from there, so nothing may parse in between.
 */
#include "midi/RtpReceiver.h"

#include <cstdlib>
#include <utility>

namespace orvane {

namespace {

constexpr uint32_t kMaxAhead = 3000;    // further ahead than this is a jump
constexpr uint32_t kBehindFrom = 62537; // 65536 - 2999: up to 2999 behind
constexpr int32_t kJumpTicks = 2000;    // a "late" packet this far ahead in time is a jump

} // namespace

void RtpReceiver::restart() {
    started = false;
    probation = false;
    sysex.buffer.clear();
    sysex.active = false;
    midi.reset();
    transitKnown_ = false;
    // Losses counted before the restart must not mark the new stream's first messages as following
    // a loss.
    lostAtDelivery_ = lost;
}

void RtpReceiver::onPacket(const uint8_t* data, size_t length, uint64_t nowUs, Sink& sink) {
    RtpHeader header;
    if (rtp::readHeader(data, length, header)) onPacket(data, length, header, nowUs, sink);
}

void RtpReceiver::onPacket(const uint8_t* data, size_t length, const RtpHeader& header, uint64_t nowUs, Sink& sink) {
    if (!rtp::parsePacket(data, length, header, packet_)) return;
    const uint16_t s = packet_.seq;
    if (!started) {
        accept(length, nowUs, sink);
        return;
    }
    // The distance is taken modulo 65536, so it survives the wrap: from 65535 to 2 is 3, and a
    // packet five behind gives 65531.
    const uint32_t d = static_cast<uint16_t>(s - static_cast<uint16_t>(seq));
    bool jump = d > kMaxAhead && d < kBehindFrom;
    if (d >= 1 && d <= kMaxAhead) {
        accept(length, nowUs, sink);
        return;
    }
    if (!jump) {
        if (static_cast<int32_t>(packet_.timestamp - timestamp) > kJumpTicks) {
            jump = true;
        } else {
            // Turns the distance round: 65531 becomes 5 behind, 0 stays 0. The mask remembers 64
            // packets, so beyond 63 a duplicate cannot be told from a late packet.
            const uint32_t b = static_cast<uint16_t>(-static_cast<int32_t>(d)) & 0xFFFF;
            if (b > 63)
                ++outOfOrder;
            else if (mask >> b & 1)
                ++duplicates;
            else {
                ++outOfOrder;
                mask |= uint64_t{1} << b;
            }
            return; // a late packet is never delivered
        }
    }
    if (probation && s == probationSeq && !held.empty()) {
        // The jump is confirmed: the stream starts over from the held packet.
        probation = false;
        // Must come before the replay, or the held packet would be judged a jump again.
        started = false;
        --probationDrops;
        std::swap(held, spare_); // both keep their storage for the next probation
        held.clear();
        onPacket(spare_.data(), spare_.size(), nowUs, sink);
        // Parsed afresh, since the replay has overwritten `packet_`. It now stands one past the
        // held packet and is accepted.
        onPacket(data, length, nowUs, sink);
        return;
    }
    // A further unconfirmed jump replaces the packet held before.
    held.assign(data, data + length);
    probationSeq = static_cast<uint16_t>(s + 1);
    probation = true;
    ++probationDrops;
}

// packet_ holds the parsed datagram, which is in order, after a gap or the first.
void RtpReceiver::accept(size_t length, uint64_t nowUs, Sink& sink) {
    const uint16_t s = packet_.seq;
    const uint16_t lastReceived = static_cast<uint16_t>(seq); // before this packet
    bool gap = false, first = false;
    if (!started) {
        started = true;
        seq = s + 0x10000u;
        mask = 1;
        first = true;
    } else {
        const uint32_t d = static_cast<uint16_t>(s - static_cast<uint16_t>(seq));
        if (d >= 2) {
            // A distance of 4 means three packets are missing.
            lost += d - 1;
            gap = true;
        }
        seq += d;
        // Shifting a 64-bit value by 64 or more is undefined, so a larger step starts a new mask.
        mask = d < 64 ? (mask << d) | 1 : 1;
        probation = false;
    }
    ++packets;
    bytes += length;
    timestamp = packet_.timestamp;
    // Arrival time in 100 us units less the RTP time. Only changes in it count, so the two clocks
    // need no common zero.
    const int32_t transit = static_cast<int32_t>(static_cast<uint32_t>(nowUs / 100) - packet_.timestamp);
    if (transitKnown_) jitter += (std::abs(static_cast<double>(transit) - lastTransit_) - jitter) / 16;
    lastTransit_ = transit;
    transitKnown_ = true;

    if (gap || first) {
        if (gap) {
            // A missing packet may have carried a segment, so the open SysEx is given up.
            sysex.buffer.clear();
            sysex.active = false;
        }
        const MidiState::Emit emit = [&sink](const std::vector<uint8_t>& m) { sink.repaired(m.data(), m.size()); };
        if (packet_.hasJournal) {
            if (readJournal(packet_.journal, packet_.journalLength, journal_)) {
                // Does the journal reach back to the first lost packet?
                if (gap && static_cast<int16_t>(lastReceived - journal_.checkpoint) < -1) {
                    // With 10 received last, a checkpoint of 11 still covers the loss, but 12
                    // leaves packet 11 unrepaired.
                    repaired += static_cast<uint64_t>(midi.panic(emit));
                    ++panics;
                    sink.silenced();
                } else {
                    repaired += static_cast<uint64_t>(midi.recover(journal_, emit));
                    if (gap) ++recoveries;
                }
            }
        } else if (gap) {
            ++recoveries;
        }
    }

    const bool afterLoss = lost != lostAtDelivery_;
    lostAtDelivery_ = lost;
    uint32_t t = packet_.timestamp;
    for (const auto& command : packet_.commands) {
        // Deltas add up, even over empty commands: from 1000, deltas of 5 and 10 give 1005 and
        // 1015.
        t += command.delta;
        if (command.bytes.empty()) continue;
        const uint8_t status = command.bytes[0];
        if (status == 0xF0 || status == 0xF7) {
            if (sysex.feed(command.bytes, whole_) == rtp::SysexAssembler::complete)
                sink.received(whole_.data(), whole_.size(), t, afterLoss);
        } else if (status != 0xF4 && status != 0xF5) {
            sink.received(command.bytes.data(), command.bytes.size(), t, afterLoss);
        }
    }
    feedbackDue = true;
}

} // namespace orvane
