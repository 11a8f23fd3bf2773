// Datagrams from a peer into a receiver that already plays a stream (PCM or
// Opus, chosen by the first byte), with playout, feedback and figures taken
// between them on a stepped clock. Each record is a 16-bit length, a control
// byte and the datagram: bit 0 writes the sound marker over its first bytes,
// bit 1 the running stream's token, channel count and codec (so that most
// datagrams stay in that stream rather than start another), bit 2 pulls a
// block after it, bit 3 asks for feedback, and the high nibble moves the
// clock on by that many ms.
#include "midi/Bytes.h"
#include "sound/AudioReceiver.h"
#include "sound/SoundPacket.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace sound = orvane::sound;

namespace {

void pushCheck(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr uint32_t kPushToken = 0x0A0B0C0D;

std::vector<uint8_t> firstPacket(bool opus) {
    std::vector<uint8_t> p;
    if (opus) {
        p = sound::header(2, 100, 48000, 480, 0, sound::kOpus, 0);
        p.resize(p.size() + 40, 0x33);
    } else {
        p = sound::header(2, 100, 48000, 120, 0, sound::kPcm, 0);
        for (int i = 0; i < 240; ++i) sound::putSample(p, 0.1f);
    }
    for (int i = 0; i < 4; ++i) p[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(kPushToken >> (24 - 8 * i));
    return p;
}

void checkFeedback(const std::vector<uint8_t>& out) {
    sound::Feedback fb;
    pushCheck(sound::readFeedback(out.data(), out.size(), fb));
    pushCheck(fb.count <= sound::kMaxRequests && out.size() == sound::kHeaderSize + 4u * fb.count);
    for (size_t i = 1; i < fb.count; ++i) pushCheck(static_cast<int32_t>(fb.request(i) - fb.request(i - 1)) > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint64_t now = 5'000'000;
    orvane::AudioReceiver rx(20, 0, [&now] { return now; });
    rx.setRtt(static_cast<double>(data[0] >> 1));
    const auto first = firstPacket(data[0] & 1);
    rx.push(first.data(), first.size());

    std::vector<float> out(2 * 240);
    std::vector<uint8_t> reply;
    // At most 64 records and 8 pulls (a pull may start a concealment run and
    // its period search): a run stays short, so the fuzzer explores rather than waits.
    int pulls = 0;
    for (size_t at = 1, records = 0; size - at >= 3 && records < 64; ++records) {
        const size_t length = std::min<size_t>(orvane::get16(data + at), size - at - 3);
        const uint8_t control = data[at + 2];
        // An exact-size copy, so that any read past the end trips ASan.
        std::vector<uint8_t> datagram(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        if ((control & 1) && datagram.size() >= 4)
            std::memcpy(datagram.data(),
                        "\xFF\xFF"
                        "JO",
                        4);
        if ((control & 2) && datagram.size() >= 12) {
            for (int i = 0; i < 4; ++i)
                datagram[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(kPushToken >> (24 - 8 * i));
            datagram[10] = 2;
            datagram[11] = first[11];
        }
        rx.push(datagram.data(), datagram.size());
        now += static_cast<uint64_t>(control >> 4) * 1000;
        if ((control & 4) && pulls++ < 8) {
            std::fill(out.begin(), out.end(), 0.0f);
            rx.pull(out.data(), 240, 2, 1.0f);
            for (float v : out) pushCheck(std::isfinite(v));
        }
        if ((control & 8) && rx.feedback(reply)) checkFeedback(reply);
        const auto s = rx.stats();
        pushCheck(s.pending <= orvane::AudioReceiver::kMaxOpusAhead);
        pushCheck(s.targetMs <= orvane::AudioReceiver::kMaxLatencyMs && s.targetMs >= 5);
        pushCheck(std::isfinite(s.bufferMs) && std::isfinite(s.levelDb));
    }
    return 0;
}
