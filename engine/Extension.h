#pragma once
// Extension packets between Orvanes, on the control port of the session
// pair: FF FF 'J', a kind letter and the sender's session token, then the
// kind's fields (big-endian). Builders and parsers over bytes; the parsers
// answer false for a packet too short for its kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

inline constexpr char kExtensionKinds[] = "HKQLSPVWZUXDMI";
inline constexpr uint16_t kExtensionVersion = 2;
inline constexpr size_t kInfoMax = 1200;
inline constexpr size_t kEndReasonMax = 300;
inline constexpr size_t kMaxPathEntries = 8;
inline constexpr size_t kChunkMax = 1100;
inline constexpr size_t kAnswerMax = 2'200'000;
inline constexpr size_t kDeviceNameMax = 120;
inline constexpr size_t kSelectNameMax = 200;
inline constexpr size_t kRefusalMax = 200;

// At least 8 bytes, FF FF 'J' and one of the fourteen kind letters.
bool isExtension(const uint8_t* bytes, size_t length);

// The 8-byte header; a hello H adds the version 2 and the flags.
std::vector<uint8_t> orvanePacket(char kind, uint32_t token, uint16_t flags = 0);
// I with the text cut to its first 1200 bytes.
std::vector<uint8_t> orvaneInfoPacket(uint32_t token, const std::string& text);

// X: ended. flag bit 0: 1 the sender ended the session, 0 it has no such session.
struct EndNotice {
    uint32_t addressee = 0;
    uint8_t flag = 0;
    std::string reason; // raw bytes, at most 300
};
std::vector<uint8_t> endPacket(uint32_t token, const EndNotice& notice);
bool parseEnd(const uint8_t* bytes, size_t length, EndNotice& out);

// M: the sender's session ports.
std::vector<uint8_t> movedPacket(uint32_t token, uint16_t controlPort, uint16_t dataPort);
bool parseMoved(const uint8_t* bytes, size_t length, uint16_t& controlPort, uint16_t& dataPort);

// D: the sender's extra addresses (IPv4 in network order, as in a socket address).
struct PathEntry {
    uint32_t ip = 0;
    uint16_t port = 0;
    uint16_t dataPort = 0;
};
std::vector<uint8_t> pathsPacket(uint32_t token, const std::vector<PathEntry>& entries); // first 8 only
// False when the count is above 8 or the entries it names are not all there.
bool parsePaths(const uint8_t* bytes, size_t length, std::vector<PathEntry>& out);

// Requests (Q, S, V) and answers (L, P, W): the request id follows the header.
std::vector<uint8_t> requestPacket(char kind, uint32_t token, uint32_t id, const std::vector<uint8_t>& payload);
bool requestId(const uint8_t* bytes, size_t length, uint32_t& id); // bytes 8-11

// L: a device list.
struct DeviceEntry {
    bool input = false; // 'i': an input of the answering computer
    char state = 'c';
    std::string name;
};
// The payload after the request id: allow, count, entries while they fit;
// a name over 120 bytes is left out.
std::vector<uint8_t> deviceListPayload(bool allow, const std::vector<DeviceEntry>& entries);
struct DeviceList {
    uint32_t id = 0;
    bool allow = false;
    std::vector<DeviceEntry> entries; // an entry running past the end is not taken
};
bool parseDeviceList(const uint8_t* bytes, size_t length, DeviceList& out);
// The state text of a state letter.
std::string deviceStateText(char letter);

// S: select a device side of the asked computer.
struct Select {
    uint32_t id = 0;
    bool on = false;
    bool input = false; // 'i'
    std::string name;
};
// Empty for a name of 0 or more than 200 bytes: such a select is never sent.
std::vector<uint8_t> selectPayload(const Select& select);
bool parseSelect(const uint8_t* bytes, size_t length, Select& out);

// P: the answer to S; a refusal carries its reason (cut to 200 bytes).
struct SelectAnswer {
    uint32_t id = 0;
    bool accepted = false;
    std::string reason;
};
std::vector<uint8_t> selectAnswerPayload(bool accepted, const std::string& reason);
bool parseSelectAnswer(const uint8_t* bytes, size_t length, SelectAnswer& out);

// V: a remote call; the text runs to the end of the datagram.
bool parseRemoteCall(const uint8_t* bytes, size_t length, uint32_t& id, std::string& text);

// W: the answer cut into chunks of 1100 bytes (one empty chunk for an empty
// answer); nothing at all for an answer above 2,200,000 bytes.
std::vector<std::vector<uint8_t>> answerChunks(uint32_t token, uint32_t id, const std::string& answer);
struct Chunk {
    uint32_t id = 0;
    uint16_t index = 0;
    uint16_t count = 0;
    std::string bytes;
};
bool parseChunk(const uint8_t* bytes, size_t length, Chunk& out);

} // namespace orvane
