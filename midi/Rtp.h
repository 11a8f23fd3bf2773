#pragma once
// RTP-MIDI payloads (RFC 6295): the RTP header, the MIDI command section with
// delta times and running status, SysEx segmentation and reassembly. The
// recovery journal after the command section is read elsewhere; here we only
// find where it starts.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

struct RtpHeader {
    uint8_t payloadType = 97; // 7 significant bits
    bool marker = false;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

struct MidiCommand {
    uint32_t delta = 0; // RTP timestamp units before this command
    // One whole MIDI message with its status byte, or one SysEx segment from
    // its opening to its closing status byte.
    std::vector<uint8_t> bytes;
};

namespace rtp {

struct Packet {
    uint8_t payloadType = 97;
    bool marker = false;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    std::vector<MidiCommand> commands;
    bool hasJournal = false; // J
    bool phantom = false;    // P
    bool firstDelta = false; // Z
    // Borrows the parsed datagram: valid only while that buffer lives.
    const uint8_t* journal = nullptr;
    size_t journalLength = 0;
};

// Data bytes after a status byte: -1 for the SysEx-like F0, F4 and F5.
int dataLength(uint8_t status);
bool isRealTime(uint8_t status);

// Delta times: 1 to 4 bytes of 7 bits, most significant first.
void writeDelta(uint32_t value, std::vector<uint8_t>& out);
bool readDelta(const uint8_t* bytes, size_t available, uint32_t& value, size_t& used);

void writeHeader(const RtpHeader& header, std::vector<uint8_t>& out);
bool readHeader(const uint8_t* bytes, size_t length, RtpHeader& header);

// The command list must stay below 4,096 bytes; the caller sees to that.
void writeCommandSection(const std::vector<MidiCommand>& commands, std::vector<uint8_t>& out, bool journal,
                         bool firstDelta, bool phantom, bool runningStatus);

// One whole RTP-MIDI datagram. False on any inconsistency; the packet is then
// partly filled and must not be used.
bool parsePacket(const uint8_t* bytes, size_t length, Packet& packet);
// The same, for a datagram whose header the caller has read with readHeader.
bool parsePacket(const uint8_t* bytes, size_t length, const RtpHeader& header, Packet& packet);

// Segments to send for one SysEx: one when it fits in maxData data bytes,
// else F0 ... F0, F7 ... F0, ..., F7 ... F7. Empty for what is not a SysEx.
std::vector<std::vector<uint8_t>> segmentSysex(const std::vector<uint8_t>& sysex, size_t maxData);

// Joins received SysEx segments back into whole messages.
class SysexAssembler {
public:
    enum Result { more = 0, complete = 1, cancelled = 2, ignored = 3 };

    // 0 more to come, 1 a whole SysEx (F0 ... F7) is in out, 2 cancelled,
    // 3 ignored (stray, too short, or over the limit).
    int feed(const std::vector<uint8_t>& segment, std::vector<uint8_t>& out);

    uint64_t limit = 65536; // most bytes one reassembled SysEx may collect
    std::vector<uint8_t> buffer;
    bool active = false;

private:
    void clear();
};

} // namespace rtp
} // namespace orvane
