// The receiver of space frames over arbitrary frames from a few peers: the
// input is cut into frames by a 16-bit length before each, the byte after
// it picks the peer. Whatever it completes is a whole text within its limit.
#include "spaces/SpaceFrames.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::FrameReceiver receiver;
    static const std::string names[] = {"A", "B", "C", "D"};
    size_t at = 0;
    while (at + 3 <= size) {
        const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1], peer = data[at + 2] & 3;
        at += 3;
        const size_t take = length < size - at ? length : size - at;
        // Real frames start F0 7D "QZS": the engine matched those before.
        std::string frame = "\xF0\x7DQZS";
        frame.append(reinterpret_cast<const char*>(data + at), take);
        receiver.receive(static_cast<int32_t>(peer), names[peer], reinterpret_cast<const uint8_t*>(frame.data()),
                         frame.size());
        at += take;
    }
    for (const auto& [name, text] : receiver.take())
        if (text.size() > orvane::kLongestAssembly || name.empty()) __builtin_trap();
    return 0;
}
