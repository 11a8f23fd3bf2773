/*
 * Builds and takes apart the datagrams of network sound and converts samples between float and
 * 24-bit PCM. Sound and feedback packets share one header: appendHeader writes the fields in the
 * order that readHeader and readFeedback pick up at fixed offsets, so a change to the layout has
 * to be made in all three. A feedback packet carries its ack in the sequence field and its request
 * count in the frames field.
 */
#include "sound/SoundPacket.h"

#include "midi/Bytes.h"

#include <algorithm>

namespace orvane::sound {

namespace {

bool hasMarker(const uint8_t* data) { return data[0] == 0xFF && data[1] == 0xFF && data[2] == 'J' && data[3] == 'O'; }

} // namespace

std::vector<uint8_t> header(int channels, uint32_t sequence, uint32_t position, int frames, int flags, uint8_t codec,
                            uint8_t stream) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize);
    appendHeader(out, channels, sequence, position, frames, flags, codec, stream);
    return out;
}

void appendHeader(std::vector<uint8_t>& out, int channels, uint32_t sequence, uint32_t position, int frames, int flags,
                  uint8_t codec, uint8_t stream) {
    out.insert(out.end(), {0xFF, 0xFF, 'J', 'O'});
    put32(out, 0); // the engine writes its session token here when it sends
    out.push_back(stream);
    out.push_back(static_cast<uint8_t>(flags));
    out.push_back(static_cast<uint8_t>(channels));
    out.push_back(codec);
    put32(out, sequence);
    put32(out, position);
    put16(out, static_cast<uint32_t>(frames));
}

bool readHeader(const uint8_t* data, size_t length, Header& out) {
    // The length test has to come first, because hasMarker reads four bytes without checking.
    if (length < kHeaderSize || !hasMarker(data)) return false;
    out.token = get32(data + 4);
    out.stream = data[8];
    out.flags = data[9];
    out.channels = data[10];
    out.codec = data[11];
    out.sequence = get32(data + 12);
    out.position = get32(data + 16);
    out.frames = get16(data + 20);
    return true;
}

bool isSoundPacket(const uint8_t* data, size_t length) {
    Header h;
    if (!readHeader(data, length, h)) return false;
    // A feedback packet is written with 0 channels, so it already drops out here.
    if (h.channels < 1 || h.channels > 8) return false;
    // Two channels of 120 frames must be exactly 22 + 3 * 2 * 120 = 742 bytes long.
    if (h.codec == kPcm) return length == kHeaderSize + 3u * h.channels * h.frames;
    if (h.codec != kOpus || h.channels > 2) return false;
    if (h.frames != kOpusFrames && h.frames != 0) return false;
    if (length == kHeaderSize) return h.frames == 0;
    return length - kHeaderSize <= kMaxOpusBytes;
}

// One channel would allow 400 frames and is held at 120; eight channels give 1200 / 24 = 50. The
// lower bound of 16 is not reached with the 8 channels isSoundPacket accepts.
int pcmFrames(int channels) { return std::clamp(1200 / (3 * std::max(channels, 1)), 16, 120); }

void writeSample(uint8_t* at, float sample) {
    int32_t v = 0; // NaN
    if (sample >= -1.0f && sample <= 1.0f) {
        // Halves away from zero. The product of a float and the full scale is
        // exact in a double and never lies closer to a half than the sum's
        // rounding step, so this agrees with lround for every float.
        const double scaled = static_cast<double>(sample) * kFullScale;
        // 0.5 scales to 4194303.5 and becomes 4194304; -0.5 becomes -4194304.
        v = scaled >= 0 ? static_cast<int32_t>(scaled + 0.5) : -static_cast<int32_t>(0.5 - scaled);
    } else if (sample > 1.0f) {
        v = 8388607;
    } else if (sample < -1.0f) {
        v = -8388607;
    }
    const auto u = static_cast<uint32_t>(v);
    at[0] = static_cast<uint8_t>(u);
    at[1] = static_cast<uint8_t>(u >> 8);
    at[2] = static_cast<uint8_t>(u >> 16);
}

void putSample(std::vector<uint8_t>& out, float sample) {
    out.resize(out.size() + 3);
    writeSample(out.data() + out.size() - 3, sample);
}

float getSample(const uint8_t* p) {
    int32_t v = p[0] | p[1] << 8 | p[2] << 16;
    // Extends the sign from bit 23: the bytes FF FF FF read as 16777215, and less 16777216 that is
    // -1.
    if (v & 0x800000) v -= 0x1000000;
    return static_cast<float>(v / kFullScale);
}

uint32_t Feedback::request(size_t i) const { return get32(requests + 4 * i); }

bool readFeedback(const uint8_t* data, size_t length, Feedback& out) {
    if (length < kHeaderSize || !hasMarker(data) || data[11] != kFeedback) return false;
    const uint16_t count = get16(data + 20);
    // Keeps request(i) inside the datagram for each i below count.
    if (length < kHeaderSize + 4u * count) return false;
    out.stream = data[8];
    out.ack = get32(data + 12);
    out.count = count;
    out.requests = data + kHeaderSize;
    return true;
}

void writeFeedback(std::vector<uint8_t>& out, uint8_t stream, uint32_t ack, const uint32_t* requests, int count) {
    out.clear();
    appendHeader(out, 0, ack, 0, count, 0, kFeedback, stream);
    for (int i = 0; i < count; ++i) put32(out, requests[i]);
}

void Packets::add(const std::vector<uint8_t>& packet) {
    // A new buffer is made only when all the kept ones are in use; otherwise assign overwrites one
    // left over from before clear().
    if (count_ == buffers_.size()) buffers_.emplace_back().reserve(kMaxPacket);
    buffers_[count_++].assign(packet.begin(), packet.end());
}

} // namespace orvane::sound
