#pragma once
// Queries leave in paced batches, so that asking for every value of a large
// console never floods it.
#include <cstddef>
#include <cstdint>

namespace orvane::desk {

// Sends at most `batch` of the queue through `send` (each dropped whatever
// happens to it). A full batch is followed by at least 2 ms without
// sending; a tick inside that pause does not lengthen it, so ticks that come
// every millisecond still empty the queue.
template <typename Queue, typename Send>
void drain(Queue& queue, uint64_t& drainAt, uint64_t now, size_t batch, Send send) {
    if (queue.empty()) return;
    if (now - drainAt <= 1) return;
    for (size_t k = 0; k < batch && !queue.empty(); ++k) {
        send(queue.front());
        queue.pop_front();
    }
    if (!queue.empty()) drainAt = now;
}

} // namespace orvane::desk
