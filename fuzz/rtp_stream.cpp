// A run of RTP-MIDI datagrams from one peer, as the stream receiver meets
// them: gaps, duplicates, probation, journals and SysEx across packets in
// any order. Each datagram in the input is one byte of milliseconds since the
// last, one byte of length, then that many bytes. Whatever the receiver hands
// on must be a whole message, and its counts must add up.
#include "midi/RtpReceiver.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct Check : orvane::RtpReceiver::Sink {
    explicit Check(orvane::RtpReceiver& r) : receiver(r) {}
    void repaired(const uint8_t* bytes, size_t length) override { whole(bytes, length); }
    void received(const uint8_t* bytes, size_t length, uint32_t, bool) override {
        whole(bytes, length);
        receiver.midi.apply(bytes, length);
    }
    void silenced() override {}
    static void whole(const uint8_t* bytes, size_t length) {
        if (length == 0 || bytes[0] < 0x80) std::abort();
    }
    orvane::RtpReceiver& receiver;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::RtpReceiver receiver;
    Check check(receiver);
    uint64_t nowUs = 0, datagrams = 0;
    for (size_t at = 0; at + 2 <= size;) {
        nowUs += static_cast<uint64_t>(data[at]) * 1000;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        receiver.onPacket(data + at + 2, length, nowUs, check);
        ++datagrams;
        at += 2 + length;
    }
    if (receiver.packets > datagrams || receiver.duplicates > datagrams) std::abort();
    return 0;
}
