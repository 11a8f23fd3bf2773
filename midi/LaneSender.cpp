/*
 * Keeps a queue of numbered messages and decides when each one goes out. push gives a number and
 * records the message in the store, due drops what has expired and builds datagrams for what is
 * ready, and onAck takes away what the peer has. nextDueAt tells the owner when due has work
 * again, so the two must apply the same conditions. attach joins the queue to its stored state and
 * may come after messages were already pushed.
 */
#include "midi/LaneSender.h"

#include "midi/LaneStore.h"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {
constexpr double kMinRtoUs = 15000;
constexpr double kMaxFirstRtoUs = 1500000;
constexpr uint64_t kMaxRtoUs = 3000000;
} // namespace

// The limit depends on the form: 65485 bytes without a deadline, 65481 with one, because the timed
// header is 4 bytes longer.
bool LaneSender::refuse(const std::vector<uint8_t>& bytes, uint64_t deadline) {
    std::string why;
    if (bytes.empty() || (bytes[0] & 0x80) == 0) {
        // The receiver rejects such a datagram: it would be sent for ever
        // and hold back every later message.
        why = "A reliable message that does not begin with a MIDI status byte was dropped.";
    } else if (bytes.size() > lane::maxPayload(deadline != 0)) {
        why = "A reliable message of " + std::to_string(bytes.size()) +
              " bytes was dropped: one message on the reliable lane can be at most " +
              std::to_string(lane::maxPayload(deadline != 0)) + " bytes.";
    } else {
        return false;
    }
    ++dropped;
    notices.push_back({"warning", std::move(why)});
    return true;
}

void LaneSender::record(const Item& item) {
    if (store == nullptr) return;
    uint64_t wall = 0;
    // The store keeps wall-clock milliseconds, which still mean something after a restart. With an
    // offset of 995000000, the local deadline 5250000 is stored as 1000250.
    if (item.deadline != 0) wall = static_cast<uint64_t>(static_cast<int64_t>(item.deadline) + wallOffsetUs) / 1000;
    store->pushed(lane, item.seq, wall, item.bytes);
}

bool LaneSender::push(std::vector<uint8_t> bytes, uint64_t /*now*/, uint64_t deadline) {
    // Refusing comes before numbering, so a refused message leaves no gap in the sequence.
    if (refuse(bytes, deadline)) return false;
    Item item;
    item.seq = next++;
    item.bytes = std::move(bytes);
    item.deadline = deadline;
    // Must come before the move into the queue, which takes the bytes out of item.
    record(item);
    items.push_back(std::move(item));
    return true;
}

uint64_t LaneSender::attach(LaneStore* to, const std::string& name, uint64_t now, uint64_t wallMs) {
    if (to == nullptr || !to->isOpen()) return 0;
    store = to;
    wallOffsetUs = static_cast<int64_t>(wallMs * 1000) - static_cast<int64_t>(now);
    std::deque<Item> waiting;
    // Messages pushed before attach are set aside, so that the restored, older ones come first.
    waiting.swap(items);

    uint64_t count = 0;
    LaneStore::SendState state;
    if (store->sendState(name, state)) {
        lane = state.lane;
        next = state.next;
        // Oldest first, also when the numbers wrapped past 2^32: every
        // pending number lies before next.
        std::vector<std::pair<uint32_t, LaneStore::Pending*>> order;
        for (auto& [seq, pending] : state.pending) order.emplace_back(seq, &pending);
        std::sort(order.begin(), order.end(),
                  [&](const auto& a, const auto& b) { return next - a.first > next - b.first; });
        for (auto& [seq, pending] : order) {
            Item item;
            item.seq = seq;
            item.bytes = std::move(pending->bytes);
            if (pending->deadline != 0) {
                int64_t local = static_cast<int64_t>(pending->deadline * 1000) - wallOffsetUs;
                // A deadline that already passed becomes 1, not 0, which would mean none; the next
                // due then drops it as expired.
                item.deadline = local > 1 ? static_cast<uint64_t>(local) : 1;
            }
            // Only a damaged file holds such a message; it could never be delivered.
            if (refuse(item.bytes, item.deadline)) {
                store->dropped(lane, seq);
                continue;
            }
            items.push_back(std::move(item));
            ++count;
        }
        restored += count;
    }
    // The bind must precede the records below: the store ignores a pushed message whose lane it
    // does not know.
    store->bindSender(name, lane, next);
    for (Item& item : waiting) {
        // With a stored next of 10, messages waiting as 0 and 1 become 10 and 11. Their send state
        // starts afresh, since the peer has not seen these numbers.
        item.seq = next++;
        item.nextSend = 0;
        item.sends = 0;
        item.acked = false;
        record(item);
        items.push_back(std::move(item));
    }
    return count;
}

void LaneSender::forgetAll() {
    items.clear();
    // Every queued number lies before next, so this one record clears them all from the store.
    // next itself stays, and no number is used twice.
    if (store != nullptr) store->acked(lane, next);
}

uint64_t LaneSender::rto(int sends) const {
    double base = 2 * rttMs * 1000 + 10000;
    if (!(base >= kMinRtoUs)) base = kMinRtoUs; // also a round trip that is not a number
    if (base > kMaxFirstRtoUs) base = kMaxFirstRtoUs;
    uint64_t result = static_cast<uint64_t>(base);
    // At a round trip of 2 ms the base of 14000 us is raised to 15000; the second send waits
    // 30000, the fourth 120000, and from the ninth on the limit of 3000000 holds.
    for (int n = 1; n < sends && result < kMaxRtoUs; ++n) result *= 2;
    return std::min(result, kMaxRtoUs);
}

void LaneSender::due(uint64_t now, bool allowed, uint32_t token, std::vector<std::vector<uint8_t>>& out,
                     bool withDeadline, std::vector<bool>* firstFlags) {
    for (auto it = items.begin(); it != items.end();) {
        // Expired messages go even when sending is not allowed, and before base is taken from the
        // front, so that base tells the receiver which numbers were given up.
        if (it->deadline != 0 && it->deadline < now) {
            expiredSeqs.push_back(it->seq);
            ++expired;
            if (store != nullptr) store->dropped(lane, it->seq);
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    if (!allowed || items.empty()) return;

    lane::Data data;
    data.token = token;
    data.lane = lane;
    data.base = items.front().seq;
    uint64_t looked = 0;
    for (Item& item : items) {
        if (looked++ >= window) break;
        if (item.acked || now < item.nextSend) continue;
        data.seq = item.seq;
        data.timed = withDeadline && item.deadline != 0;
        // The subtraction cannot go below zero: the loop above erased every item whose deadline
        // lies before now.
        data.deadline = data.timed ? static_cast<uint32_t>(std::min<uint64_t>(item.deadline - now, 0xFFFFFFFF)) : 0;
        data.payload = item.bytes;
        out.push_back(lane::buildData(data));
        bool first = item.sends == 0;
        if (firstFlags != nullptr) firstFlags->push_back(first);
        ++(first ? sent : resent);
        ++item.sends;
        item.nextSend = now + rto(item.sends);
    }
}

uint64_t LaneSender::nextDueAt(bool allowed) const {
    uint64_t at = ~0ull;
    uint64_t looked = 0;
    for (const Item& item : items) {
        if (item.deadline != 0) at = std::min(at, item.deadline + 1); // dropped once it lies before now
        if (allowed && looked++ < window && !item.acked) at = std::min(at, item.nextSend);
    }
    return at;
}

void LaneSender::onAck(const lane::Ack& ack, uint64_t /*now*/) {
    if (ack.lane != lane) return;
    bool removed = false;
    while (!items.empty() && lane::before(items.front().seq, ack.next)) {
        // Messages reported only by the bitmap stay queued, unsent, until the cumulative number
        // passes them.
        items.pop_front();
        ++acked;
        removed = true;
    }
    if (removed && store != nullptr) store->acked(lane, ack.next);
    // Queued numbers rise one by one from the front, and no acknowledgement
    // reaches past its next + 128, which is never below the front's number:
    // only the first 129 messages can be or have been marked.
    const size_t reach = std::min<size_t>(items.size(), 129);
    for (size_t i = 0; i < reach; ++i) {
        Item& item = items[i];
        uint32_t bit = item.seq - ack.next - 1;
        // The newest bitmap replaces the mark, so it can also clear one. For the number equal to
        // next, bit wraps to 0xFFFFFFFF and counts as not received.
        item.acked = bit <= 127 && (ack.bits[bit / 32] >> (bit % 32) & 1) != 0;
    }
}

void LaneSender::relink() {
    // sends is kept, so the back-off goes on from where it was.
    for (Item& item : items) item.nextSend = 0;
}

} // namespace orvane
