/*
 * Builds RTP-MIDI datagrams and takes them apart. A sender calls writeHeader and then
 * writeCommandSection, and both append to the same buffer. On the receiving side parsePacket steps
 * over the header's optional parts, splits the command list into whole messages and SysEx
 * segments, and leaves the journal as a pointer into the datagram. segmentSysex cuts a long SysEx
 * into pieces that fit a packet, and SysexAssembler joins such pieces again. Only the assembler
 * keeps state between calls, so it needs one stream's segments in order.
 */
#include "midi/Rtp.h"

#include "midi/Bytes.h"

namespace orvane::rtp {

namespace {

// The flags fill the upper four bits of the section's first byte; the lower four belong to the
// list length.
constexpr uint8_t kFlagB = 0x80; // two-byte command section header
constexpr uint8_t kFlagJ = 0x40;
constexpr uint8_t kFlagZ = 0x20;
constexpr uint8_t kFlagP = 0x10;

bool isStatus(uint8_t b) { return b >= 0x80; }

// Appends `count` data bytes from `from` after `status`; false when one of
// them is missing or is a status byte.
bool takeData(const uint8_t* from, const uint8_t* end, int count, uint8_t status, std::vector<uint8_t>& bytes) {
    // Tested before the copy, so nothing at or past `end` is read. A count of 0, as for F6, leaves
    // the status byte alone.
    if (end - from < count) return false;
    bytes.clear();
    bytes.push_back(status);
    for (int k = 0; k < count; ++k) {
        if (isStatus(from[k])) return false;
        bytes.push_back(from[k]);
    }
    return true;
}

} // namespace

// For example 0x90 gives 2, 0xC0 gives 1 and 0xF2 gives 2. parsePacket handles F0, F4 and F5
// before it asks, so the -1 never enters its pointer arithmetic.
int dataLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xC0) return 2;
    if (status < 0xE0) return 1;
    if (status < 0xF0) return 2;
    static constexpr int kSystem[6] = {-1, 1, 2, 1, -1, -1}; // F0 to F5
    if (status <= 0xF5) return kSystem[status - 0xF0];
    return 0;
}

bool isRealTime(uint8_t status) { return status >= 0xF8; }

// Four groups of seven bits hold 28 bits, so higher bits are cut off. 200 is 1 * 128 + 72 and
// becomes 81 48: the top bit marks that another byte follows.
void writeDelta(uint32_t value, std::vector<uint8_t>& out) {
    value &= 0x0FFFFFFF;
    int groups = 1;
    while (groups < 4 && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        uint8_t b = (value >> (7 * g)) & 0x7F;
        out.push_back(g > 0 ? b | 0x80 : b);
    }
}

// On false both outputs are 0, and the caller must not advance. The bytes 81 48 give the value 200
// with 2 bytes used.
bool readDelta(const uint8_t* bytes, size_t available, uint32_t& value, size_t& used) {
    value = 0;
    used = 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
        if (k >= available) return false;
        v = v << 7 | (bytes[k] & 0x7F);
        if (!(bytes[k] & 0x80)) {
            value = v;
            used = k + 1;
            return true;
        }
    }
    // A fourth byte that still says "more" is read as a five-byte delta of 0.
    if (available < 5) return false;
    used = 5;
    return true;
}

// Appends 12 bytes behind what `out` already holds, with the numbers most significant byte first
// whatever the host's byte order.
void writeHeader(const RtpHeader& header, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + 12);
    uint8_t* p = out.data() + at;
    p[0] = 0x80; // version 2, no padding, no extension, no CSRC
    p[1] = static_cast<uint8_t>((header.payloadType & 0x7F) | (header.marker ? 0x80 : 0));
    const uint32_t words[3] = {header.seq, header.timestamp, header.ssrc};
    p[2] = static_cast<uint8_t>(words[0] >> 8);
    p[3] = static_cast<uint8_t>(words[0]);
    for (int w = 1; w < 3; ++w)
        for (int b = 0; b < 4; ++b) p[4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
}

// Checks only the length and version 2, and leaves `header` untouched on false. Padding, extension
// and CSRC entries are left to parsePacket.
bool readHeader(const uint8_t* bytes, size_t length, RtpHeader& header) {
    if (length < 12 || (bytes[0] & 0xC0) != 0x80) return false;
    header.marker = bytes[1] & 0x80;
    header.payloadType = bytes[1] & 0x7F;
    header.seq = get16(bytes + 2);
    header.timestamp = get32(bytes + 4);
    header.ssrc = get32(bytes + 8);
    return true;
}

void writeCommandSection(const std::vector<MidiCommand>& commands, std::vector<uint8_t>& out, bool journal,
                         bool firstDelta, bool phantom, bool runningStatus) {
    const uint8_t flags = (journal ? kFlagJ : 0) | (firstDelta ? kFlagZ : 0) | (phantom ? kFlagP : 0);
    // One short command without a delta, the packet of nearly every message:
    // its bytes as they are behind the short header.
    if (commands.size() == 1 && !firstDelta && commands[0].bytes.size() < 16) {
        const auto& bytes = commands[0].bytes;
        out.push_back(static_cast<uint8_t>(flags | bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
        return;
    }
    // The list is written after room for the long header; a short list then
    // moves down one byte. That saves a scratch buffer per packet.
    const size_t headerAt = out.size();
    out.push_back(0);
    out.push_back(0);
    // 0 is no status byte, so the first channel message is written with its own status even when
    // running status is on.
    uint8_t previous = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i > 0 || firstDelta) writeDelta(commands[i].delta, out);
        const auto& bytes = commands[i].bytes;
        if (bytes.empty()) continue;
        uint8_t first = bytes[0];
        if (first >= 0xF0 && first <= 0xF7) {
            // System messages from F0 to F7 end running status. The next channel message must
            // repeat its status byte, because parsePacket forgets it at the same place.
            previous = 0;
            out.insert(out.end(), bytes.begin(), bytes.end());
        } else if (first >= 0xF8 || first < 0x80) {
            // Real-time bytes leave running status alone, as the receiver does.
            out.insert(out.end(), bytes.begin(), bytes.end());
        } else {
            // With running status, 90 3C 40 followed by 90 40 40 is written as 90 3C 40, a delta,
            // then 40 40.
            bool skip = runningStatus && first == previous;
            out.insert(out.end(), bytes.begin() + (skip ? 1 : 0), bytes.end());
            previous = first;
        }
    }
    // The two reserved header bytes are not part of the list length.
    const size_t length = out.size() - headerAt - 2;
    if (length < 16) {
        out[headerAt] = static_cast<uint8_t>(flags | length);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(headerAt) + 1);
    } else {
        // The length is split over four and eight bits: 300 is 0x12C, so 1 goes into this byte and
        // 2C into the next.
        out[headerAt] = static_cast<uint8_t>(kFlagB | flags | ((length >> 8) & 0x0F));
        out[headerAt + 1] = static_cast<uint8_t>(length);
    }
}

bool parsePacket(const uint8_t* bytes, size_t length, Packet& packet) {
    RtpHeader header;
    if (readHeader(bytes, length, header)) return parsePacket(bytes, length, header, packet);
    // With length 0 the other overload resets the fields and empties the command list, then stops
    // before it reads a byte.
    parsePacket(bytes, 0, RtpHeader{}, packet); // the packet as on any failure
    return false;
}

bool parsePacket(const uint8_t* bytes, size_t length, const RtpHeader& header, Packet& packet) {
    packet.payloadType = header.payloadType;
    packet.marker = header.marker;
    packet.seq = header.seq;
    packet.timestamp = header.timestamp;
    packet.ssrc = header.ssrc;
    packet.hasJournal = packet.phantom = packet.firstDelta = false;
    packet.journal = nullptr;
    packet.journalLength = 0;
    // Commands already in the packet are overwritten in place, so that a
    // packet record reused for every datagram keeps its storage.
    size_t used = 0;
    // Cuts the list to the commands read in full, so that neither a half-read command nor a
    // leftover of an earlier packet stays visible. Every return has to pass through here.
    auto finish = [&](bool ok) {
        packet.commands.resize(used);
        return ok;
    };

    if (length < 12) return finish(false);
    const size_t csrc = bytes[0] & 0x0F;
    // Each CSRC entry takes four bytes: with two of them the payload starts at 20.
    size_t start = 12 + 4 * csrc;
    if (bytes[0] & 0x10) {
        if (length < 16 + 4 * csrc) return finish(false);
        // The extension has four bytes of its own, the last two counting the 32-bit words that
        // follow: a count of 3 skips 16 bytes. A count that runs past the datagram is caught by
        // the test of `start` below.
        start += 4 + 4 * size_t{get16(bytes + start + 2)};
    }
    size_t end = length;
    if (start >= end) return finish(false);
    if (bytes[0] & 0x20) {
        // The last byte counts the padding including itself, so 0 is invalid. The count may not
        // reach back before the payload.
        size_t padding = bytes[length - 1];
        if (padding == 0 || padding > end - start) return finish(false);
        end -= padding;
        if (start >= end) return finish(false);
    }

    const uint8_t head = bytes[start];
    packet.hasJournal = head & kFlagJ;
    packet.firstDelta = head & kFlagZ;
    packet.phantom = head & kFlagP;
    size_t listLength, listStart;
    if (head & kFlagB) {
        if (start + 1 >= end) return finish(false);
        listLength = size_t{head & 0x0Fu} * 256 + bytes[start + 1];
        listStart = start + 2;
    } else {
        listLength = head & 0x0F;
        listStart = start + 1;
    }
    // `listStart` is at most `end` on both paths above, so the subtraction cannot wrap.
    if (listLength > end - listStart) return finish(false);

    const uint8_t* p = bytes + listStart;
    const uint8_t* const listEnd = p + listLength;
    // Running status does not carry over from one packet to the next.
    uint8_t running = 0;
    bool first = true;
    while (p < listEnd) {
        uint32_t delta = 0;
        if (!first || packet.firstDelta) {
            size_t n;
            if (!readDelta(p, static_cast<size_t>(listEnd - p), delta, n)) return finish(false);
            p += n;
            // A trailing delta with nothing after it closes the list.
            if (p >= listEnd) break;
        }
        first = false;
        // The list grows only when this packet has more commands than the record has held so far.
        if (used == packet.commands.size()) packet.commands.emplace_back();
        MidiCommand& command = packet.commands[used];
        command.delta = delta;
        auto& out = command.bytes;
        const uint8_t b = *p;
        // A segment runs to the next status byte, which must lie within the list. F0 and F7
        // segments may close with F0, F4, F5 or F7, the other two only with F7; any other status
        // byte, real-time included, fails the packet.
        if (b == 0xF0 || b == 0xF4 || b == 0xF5 || b == 0xF7) {
            const uint8_t* q = p + 1;
            while (q < listEnd && !isStatus(*q)) ++q;
            if (q == listEnd) return finish(false);
            const uint8_t close = *q;
            bool fits = (b == 0xF0 || b == 0xF7) ? (close == 0xF0 || close == 0xF4 || close == 0xF5 || close == 0xF7)
                                                 : close == 0xF7;
            if (!fits) return finish(false);
            out.assign(p, q + 1);
            p = q + 1;
            running = 0;
        } else if (isRealTime(b)) {
            out.assign(1, b);
            ++p;
        } else if (isStatus(b)) {
            // Data bytes are taken only from within the list, so a message cut short fails the
            // packet instead of reading into the journal.
            if (!takeData(p + 1, listEnd, dataLength(b), b, out)) return finish(false);
            p += 1 + dataLength(b);
            running = b < 0xF0 ? b : 0;
        } else {
            // A data byte in front needs a status from an earlier channel message of this packet.
            if (running == 0) return finish(false);
            // The status is put back in front, so the command is a whole message, but `p` moves
            // over the data bytes alone.
            if (!takeData(p, listEnd, dataLength(running), running, out)) return finish(false);
            p += dataLength(running);
        }
        ++used;
    }

    if (packet.hasJournal) {
        const size_t after = listStart + listLength;
        // A journal shorter than three bytes fails the packet; otherwise it takes all that is left
        // before the padding.
        if (end - after < 3) return finish(false);
        packet.journal = bytes + after;
        packet.journalLength = end - after;
    }
    return finish(true);
}

std::vector<std::vector<uint8_t>> segmentSysex(const std::vector<uint8_t>& sysex, size_t maxData) {
    std::vector<std::vector<uint8_t>> segments;
    if (sysex.size() < 2 || sysex[0] != 0xF0) return segments;
    // The loop below steps by maxData, so 0 would never advance.
    if (maxData == 0) maxData = 1;
    auto dataBegin = sysex.begin() + 1;
    // A missing final F7 is accepted, since both paths below write the closing byte themselves.
    auto dataEnd = sysex.back() == 0xF7 ? sysex.end() - 1 : sysex.end();
    const size_t count = static_cast<size_t>(dataEnd - dataBegin);
    if (count <= maxData) {
        auto& whole = segments.emplace_back(sysex.begin(), dataEnd);
        whole.push_back(0xF7);
        return segments;
    }
    // Ten data bytes with maxData 4 give F0 and four bytes closed by F0, F7 and four closed by F0,
    // then F7 and two closed by F7.
    for (size_t at = 0; at < count; at += maxData) {
        size_t run = std::min(maxData, count - at);
        bool firstRun = at == 0;
        bool lastRun = at + run == count;
        auto& segment = segments.emplace_back();
        segment.reserve(run + 2);
        segment.push_back(firstRun ? 0xF0 : 0xF7);
        segment.insert(segment.end(), dataBegin + static_cast<std::ptrdiff_t>(at),
                       dataBegin + static_cast<std::ptrdiff_t>(at + run));
        segment.push_back(lastRun ? 0xF7 : 0xF0);
    }
    return segments;
}

void SysexAssembler::clear() {
    buffer.clear();
    active = false;
}

int SysexAssembler::feed(const std::vector<uint8_t>& segment, std::vector<uint8_t>& out) {
    if (segment.size() < 2) return ignored;
    const uint8_t first = segment.front();
    const uint8_t last = segment.back();
    if (first == 0xF0) {
        // A new F0 discards whatever unfinished message was being collected.
        clear();
        if (last == 0xF7 || last == 0xF5) {
            out.assign(segment.begin(), segment.end() - 1);
            out.push_back(0xF7);
            return complete;
        }
        if (last == 0xF4) return cancelled;
        buffer.assign(segment.begin(), segment.end() - 1);
        // A limit set below one segment's size holds for the first one too.
        if (buffer.size() > limit) {
            clear();
            return ignored;
        }
        active = true;
        return more;
    }
    if (first == 0xF7) {
        // Without an open message the segment has nothing to continue. That also skips the rest of
        // a message given up for its size.
        if (!active) return ignored;
        if (last == 0xF4) {
            clear();
            return cancelled;
        }
        // Both framing bytes are left off, so F0 01 02 F0 and F7 03 04 F7 join to F0 01 02 03 04
        // F7.
        buffer.insert(buffer.end(), segment.begin() + 1, segment.end() - 1);
        if (buffer.size() > limit) {
            clear();
            return ignored;
        }
        if (last == 0xF0) return more;
        buffer.push_back(0xF7);
        out = std::move(buffer);
        // The move leaves the buffer in an unspecified state; clearing it makes it empty for the
        // next message.
        clear();
        return complete;
    }
    return ignored;
}

} // namespace orvane::rtp
