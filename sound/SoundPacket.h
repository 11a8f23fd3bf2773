#pragma once
// The datagrams of network sound: the sound packet (a 22-byte big-endian
// header, then an Opus frame or 24-bit PCM samples) and the feedback packet
// that the receiving side sends back with its resend requests.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::sound {

constexpr size_t kHeaderSize = 22;
constexpr uint8_t kPcm = 1;
constexpr uint8_t kOpus = 2;
constexpr uint8_t kFeedback = 16; // codec byte of a feedback packet
constexpr uint8_t kEndFlag = 1;   // flags bit 0: the stream ends here
constexpr int kRate = 48000;      // every position counts frames at this rate
constexpr int kOpusFrames = 480;  // 10 ms per Opus packet
constexpr size_t kMaxOpusBytes = 1400;
constexpr size_t kMaxPacket = kHeaderSize + kMaxOpusBytes; // PCM packets stay within 22 + 1200
constexpr int kMaxRequests = 64;                           // sequence numbers in one feedback packet
constexpr double kFullScale = 8388607.0;                   // 24-bit PCM, symmetric: -8388608 never occurs

// The header's fields; the token is the sending engine's, 0 until it sends.
struct Header {
    uint32_t token = 0;
    uint8_t stream = 0; // 0 program sound, 1 talkback
    uint8_t flags = 0;
    uint8_t channels = 0;
    uint8_t codec = 0;
    uint32_t sequence = 0;
    uint32_t position = 0; // low 32 bits of the sender's frame count
    uint16_t frames = 0;
};

// The 22-byte header with a zero token.
std::vector<uint8_t> header(int channels, uint32_t sequence, uint32_t position, int frames, int flags, uint8_t codec,
                            uint8_t stream);
// The same header appended to `out`, for callers that reuse one buffer.
void appendHeader(std::vector<uint8_t>& out, int channels, uint32_t sequence, uint32_t position, int frames, int flags,
                  uint8_t codec, uint8_t stream);
// False when the datagram is shorter than a header or lacks the marker.
bool readHeader(const uint8_t* data, size_t length, Header& out);

// Whether a receiver takes the datagram as sound: a PCM packet exactly as long
// as its channels and frames say, or an Opus packet of one or two channels, 480
// frames (0 for a header alone) and at most 1400 payload bytes.
bool isSoundPacket(const uint8_t* data, size_t length);

// PCM frames per packet for a channel count: the payload stays within 1200 bytes.
int pcmFrames(int channels);
// One sample as 3 bytes, least significant first; beyond ±1 is held at full scale.
void writeSample(uint8_t* at, float sample);
void putSample(std::vector<uint8_t>& out, float sample);
float getSample(const uint8_t* p);

// A feedback packet as read: the requests stay in the datagram, `count`
// big-endian sequence numbers from `requests` on.
struct Feedback {
    uint8_t stream = 0;
    uint32_t ack = 0; // the lowest sequence still missed, or the next one expected
    uint16_t count = 0;
    const uint8_t* requests = nullptr;
    uint32_t request(size_t i) const;
};

// False for a datagram that is not a feedback packet or is shorter than its count says.
bool readFeedback(const uint8_t* data, size_t length, Feedback& out);
// Replaces `out` with a feedback packet (token 0) asking for `count` sequence numbers.
void writeFeedback(std::vector<uint8_t>& out, uint8_t stream, uint32_t ack, const uint32_t* requests, int count);

// Datagrams handed back by a sender. Clearing keeps every buffer, so a list
// reused from block to block stops allocating once it has grown.
class Packets {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const std::vector<uint8_t>& operator[](size_t i) const { return buffers_[i]; }
    // Mutable so that an owner may move a packet out (its buffer then goes with it).
    std::vector<uint8_t>& operator[](size_t i) { return buffers_[i]; }
    const std::vector<uint8_t>* begin() const { return buffers_.data(); }
    const std::vector<uint8_t>* end() const { return buffers_.data() + count_; }
    void clear() { count_ = 0; }
    void add(const std::vector<uint8_t>& packet);

private:
    std::vector<std::vector<uint8_t>> buffers_;
    size_t count_ = 0;
};

} // namespace orvane::sound
