// "lane.state" as read at start: any bytes replay without harm, and the
// compacted form the store writes back replays to the same state.
#include "midi/LaneStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    orvane::LaneStore store;
    store.replay(bytes, size);
    auto compacted = store.serialize();
    orvane::LaneStore again;
    again.replay(compacted.data(), compacted.size());
    if (again.serialize() != compacted) __builtin_trap();
    return 0;
}
