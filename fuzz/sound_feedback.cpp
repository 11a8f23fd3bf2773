// Feedback packets from a peer into a sender that has sent 900 packets, more
// than it keeps: the whole input as one datagram, then as a series of
// datagrams each preceded by a 16-bit length. Whatever is sent again must be
// a kept packet, twice, and the counters must add up.
#include "midi/Bytes.h"
#include "sound/AudioSender.h"
#include "sound/SoundPacket.h"

#include <vector>

namespace sound = orvane::sound;

namespace {

void feedbackCheck(bool ok) {
    if (!ok) __builtin_trap();
}

void feedbackOne(orvane::AudioSender& tx, const uint8_t* bytes, size_t size) {
    // An exact-size copy, so that any read past the end trips ASan.
    std::vector<uint8_t> datagram(bytes, bytes + size);
    sound::Packets out;
    const uint64_t nacked = tx.nacked, resent = tx.resent, tooOld = tx.tooOld;
    tx.onFeedback(datagram.data(), datagram.size(), out);
    feedbackCheck(out.size() % 2 == 0);
    for (size_t i = 0; i < out.size(); i += 2) {
        feedbackCheck(out[i] == out[i + 1]);
        feedbackCheck(sound::isSoundPacket(out[i].data(), out[i].size()));
    }
    feedbackCheck(tx.resent - resent == out.size() / 2);
    feedbackCheck(tx.nacked - nacked == (tx.resent - resent) + (tx.tooOld - tooOld));
    feedbackCheck(static_cast<int32_t>(tx.seq() - tx.acked) >= 0);
}

// Feedback changes nothing but counters and the acknowledgement, so one
// sender serves every input.
orvane::AudioSender& sender() {
    static orvane::AudioSender* tx = [] {
        auto* made = new orvane::AudioSender;
        made->codec = sound::kPcm;
        made->copies = 1;
        made->copyStride = 2;
        std::vector<float> block(120, 0.25f);
        sound::Packets sent;
        for (int i = 0; i < 900; ++i) {
            sent.clear();
            made->feed(block.data(), 120, 1, sent);
        }
        return made;
    }();
    return *tx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    orvane::AudioSender& tx = sender();
    feedbackOne(tx, bytes, size);
    for (size_t at = 0; size - at >= 2;) {
        const size_t length = std::min<size_t>(orvane::get16(bytes + at), size - at - 2);
        feedbackOne(tx, bytes + at + 2, length);
        at += 2 + length;
    }
    return 0;
}
