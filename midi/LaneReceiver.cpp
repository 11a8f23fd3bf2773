/*
 * Puts incoming lane messages in order. onData first settles where the lane stands, then files the
 * message in held, releases the unbroken run that starts at expected, and fills the
 * acknowledgement from what remains. Releasing comes before acknowledging, so that next already
 * covers a message released by the same call.
 */
#include "midi/LaneReceiver.h"

#include "midi/LaneStore.h"

namespace orvane {

void LaneReceiver::onData(const lane::Data& data, std::vector<Out>& outs, lane::Ack& ack, uint32_t ourToken,
                          uint64_t now, uint64_t transit) {
    if (!known || data.lane != lane) {
        known = true;
        lane = data.lane;
        expected = data.base;
        held.clear();
        LaneStore::RecvPos stored;
        if (store != nullptr && store->recvPosition(lane, stored)) {
            uint32_t position = stored.delivered;
            if (stored.delivering && stored.deliveringSeq == position) {
                // It was being handed on when the engine stopped: it may have
                // reached the app, so it is reported, never repeated.
                uncertainSeqs.push_back(position);
                ++uncertain;
                ++position;
            }
            if (lane::before(data.base, position)) expected = position;
            ++resumed;
        }
    } else if (lane::before(expected, data.base)) {
        // With expected 5 and base 8, skipped grows by 3; a held 6 is among them and is erased
        // undelivered.
        skipped += data.base - expected;
        for (auto it = held.begin(); it != held.end();)
            it = lane::before(it->first, data.base) ? held.erase(it) : std::next(it);
        expected = data.base;
    }

    if (lane::before(data.seq, expected) || held.count(data.seq) != 0) {
        ++duplicates;
    } else if (data.seq - expected <= kMaxAhead) {
        Held& h = held[data.seq];
        h.bytes = data.payload;
        // A deadline of 0 would mean none, so a message whose time is used up gets 1. At now
        // 1000000, with 250000 left and transit 20000, it becomes 1230000.
        if (data.timed) h.deadline = transit < data.deadline ? now + data.deadline - transit : 1;
    }

    for (auto it = held.find(expected); it != held.end(); it = held.find(expected)) {
        if (it->second.deadline != 0 && it->second.deadline < now) {
            lateSeqs.push_back(expected);
            ++late;
        } else {
            outs.push_back(Out{expected, std::move(it->second.bytes)});
            ++delivered;
        }
        held.erase(it);
        // A late message moves expected on too; otherwise it would hold back every later one.
        ++expected;
    }

    ack.token = ourToken;
    ack.lane = lane;
    ack.next = expected;
    ack.bits = {};
    for (const auto& [seq, h] : held) {
        uint32_t bit = seq - expected - 1;
        if (bit <= 127) ack.bits[bit / 32] |= 1u << (bit % 32);
    }
}

void LaneReceiver::onData(const lane::Data& data, std::vector<std::vector<uint8_t>>& out, lane::Ack& ack,
                          uint32_t ourToken) {
    std::vector<Out> outs;
    onData(data, outs, ack, ourToken, 0, 0);
    for (Out& o : outs) out.push_back(std::move(o.bytes));
}

} // namespace orvane
