// RTP-MIDI datagrams from the network: parsePacket must refuse or read them
// without going past the end, and what it reads must survive being written
// back and read again.
#include "midi/Rtp.h"

#include <cstdlib>
#include <cstring>

namespace rtp = orvane::rtp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtp::Packet p;
    if (!rtp::parsePacket(data, size, p)) return 0;
    if (p.hasJournal) {
        if (p.journal < data || p.journal + p.journalLength > data + size || p.journalLength < 3) std::abort();
    } else if (p.journal || p.journalLength) {
        std::abort();
    }
    for (const auto& c : p.commands)
        if (c.bytes.empty() || c.bytes[0] < 0x80) std::abort();

    std::vector<uint8_t> again;
    orvane::RtpHeader h;
    h.payloadType = p.payloadType;
    h.seq = p.seq;
    h.timestamp = p.timestamp;
    h.ssrc = p.ssrc;
    orvane::rtp::writeHeader(h, again);
    rtp::writeCommandSection(p.commands, again, false, p.firstDelta, p.phantom, false);
    // Spelling out every status byte may push the list past what the
    // header can say; such a list cannot be sent, so there is nothing to check.
    if (again.size() - 12 - 2 >= 4096) return 0;
    rtp::Packet q;
    if (!rtp::parsePacket(again.data(), again.size(), q)) std::abort();
    if (q.commands.size() != p.commands.size()) std::abort();
    for (size_t i = 0; i < p.commands.size(); ++i) {
        if (q.commands[i].bytes != p.commands[i].bytes) std::abort();
        if ((i > 0 || p.firstDelta) && q.commands[i].delta != p.commands[i].delta) std::abort();
    }
    return 0;
}
