// Reliable-lane datagrams from the network: the parsers, and a receiver and
// sender fed with whatever parses. The input is one datagram, and also a
// series of datagrams each preceded by a 16-bit length.
#include "midi/LaneDatagram.h"
#include "midi/LaneReceiver.h"
#include "midi/LaneSender.h"

#include <cstring>

namespace lane = orvane::lane;

namespace {

void laneCheck(bool ok) {
    if (!ok) __builtin_trap();
}

// Both parsers get the same bytes. rx and tx outlive the call, so each datagram meets the state
// that earlier ones left.
void laneOne(const uint8_t* bytes, size_t size, orvane::LaneReceiver& rx, orvane::LaneSender& tx, uint64_t now) {
    lane::Data data;
    if (lane::parseData(bytes, size, data)) {
        auto again = lane::buildData(data);
        // Rebuilding must give the input back byte for byte, so a datagram with spare or altered
        // bytes must not parse.
        laneCheck(again.size() == size && std::memcmp(again.data(), bytes, size) == 0);
        std::vector<orvane::LaneReceiver::Out> outs;
        lane::Ack ack;
        rx.onData(data, outs, ack, 1, now, 1500);
        // Messages released by one datagram must run on without gap or repeat, such as 5, 6, 7.
        for (size_t i = 1; i < outs.size(); ++i) laneCheck(outs[i].seq == outs[i - 1].seq + 1);
        laneCheck(ack.next == rx.expected && rx.held.size() <= orvane::LaneReceiver::kMaxAhead);
    }
    lane::Ack ack;
    if (lane::parseAck(bytes, size, ack)) {
        auto again = lane::buildAck(ack);
        laneCheck(again.size() == size && std::memcmp(again.data(), bytes, size) == 0);
        tx.onAck(ack, now);
        std::vector<std::vector<uint8_t>> out;
        tx.due(now, true, 2, out, true, nullptr);
        for (const auto& wire : out) laneCheck(lane::parseData(wire.data(), wire.size(), data));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    orvane::LaneReceiver rx;
    orvane::LaneSender tx;
    // Queued first so that acks have messages to act on. Even entries pass 50000 to 88000 as the
    // last argument, odd ones 0.
    for (int i = 0; i < 40; ++i) tx.push({0xC0, static_cast<uint8_t>(i)}, 0, i % 2 ? 0 : 50000 + 1000 * i);
    laneOne(bytes, size, rx, tx, 1000);
    uint64_t now = 1000;
    // The clamp below keeps at from passing size, so the unsigned subtraction cannot wrap. A
    // single byte left over ends the loop.
    for (size_t at = 0; size - at >= 2;) {
        // High byte first: 01 02 asks for 258 bytes, and with 10 left the record gets 10.
        size_t length = std::min<size_t>(bytes[at] << 8 | bytes[at + 1], size - at - 2);
        laneOne(bytes + at + 2, length, rx, tx, now += 997);
        at += 2 + length;
    }
    return 0;
}
