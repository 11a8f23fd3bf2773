#include "midi/RtpSender.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr uint8_t kPayloadType = 97;
constexpr uint8_t kJournalFollows = 0x40; // the command section's J flag
// Gaps after the last packet before the next guard packet, by guard packets in a row.
constexpr uint64_t kGuardGapUs[5] = {20000, 60000, 150000, 400000, 1000000};

} // namespace

RtpSender::RtpSender() : commands_(1) {}

void RtpSender::restart(uint32_t first) {
    seq = first;
    journal.reset(first);
}

const std::vector<uint8_t>& RtpSender::packet(const uint8_t* message, size_t length, uint64_t nowUs, bool guard) {
    const uint32_t number = seq++;
    const uint64_t nowMs = nowUs / 1000;
    packet_.clear();
    RtpHeader header;
    header.payloadType = kPayloadType;
    header.seq = static_cast<uint16_t>(number);
    header.timestamp = static_cast<uint32_t>(nowUs / 100);
    header.ssrc = ssrc;
    rtp::writeHeader(header, packet_);
    // The command section says whether a journal follows: its first byte is
    // written without that flag and gains it once the journal is there.
    const size_t section = packet_.size();
    if (length != 0 && length < 16) {
        // One short message, the packet of nearly every one: behind the short header as it is.
        packet_.push_back(static_cast<uint8_t>(length));
        packet_.insert(packet_.end(), message, message + length);
    } else {
        if (length != 0) commands_[0].bytes.assign(message, message + length);
        rtp::writeCommandSection(length != 0 ? commands_ : none_, packet_, false, false, false, true);
    }
    if (journal.write(number, nowMs, packet_)) packet_[section] |= kJournalFollows;
    if (length != 0) journal.record(message, length, number, nowMs);
    ++packets;
    bytes += packet_.size();
    lastSentAt = nowUs;
    if (guard) {
        ++guardPackets;
        ++guardRun;
    } else {
        guardRun = 0;
    }
    return packet_;
}

void RtpSender::acknowledged(uint16_t highest) {
    const uint32_t last = seq - 1;
    const int16_t behind = static_cast<int16_t>(static_cast<uint16_t>(last) - highest);
    if (behind >= 0) journal.acknowledge(last - static_cast<uint32_t>(behind));
}

bool RtpSender::guardDue(uint64_t nowUs) const {
    const auto& j = journal;
    const uint64_t gap = kGuardGapUs[std::min(guardRun, 4)];
    return j.dirty && static_cast<int32_t>(j.lastSeq - seq) < 0 &&
           static_cast<int32_t>(j.lastSeq - j.checkpoint) >= 0 && nowUs > lastSentAt && nowUs - lastSentAt >= gap;
}

uint64_t RtpSender::guardAt() const {
    const auto& j = journal;
    if (!j.dirty || static_cast<int32_t>(j.lastSeq - seq) >= 0 || static_cast<int32_t>(j.lastSeq - j.checkpoint) < 0)
        return ~0ull;
    return lastSentAt + std::max<uint64_t>(kGuardGapUs[std::min(guardRun, 4)], 1);
}

} // namespace orvane
