#pragma once
// Space messages as MIDI system-exclusive frames on the reliable lane:
// F0 7D "QZS" 01, a more flag, a 14-bit frame index, up to 1000 bytes of the
// text packed seven bits at a time (a header byte holds bit 7 of the next
// seven bytes), F7. The receiver puts each peer's frames back together and
// queues every complete text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

inline constexpr size_t kFrameChunk = 1000;
// The 14-bit index numbers at most 16384 frames.
inline constexpr size_t kLongestSpaceText = 16384 * kFrameChunk;
// What the receiver holds of one text at most.
inline constexpr size_t kLongestAssembly = 16 * 1024 * 1024;

// The text's frames in order, one for the empty text; none for a text too
// long to number (longer than kLongestSpaceText).
std::vector<std::vector<uint8_t>> spaceFrames(std::string_view text);

class FrameReceiver {
public:
    // One frame a peer's reliable lane delivered (the engine matched its
    // first five bytes). Takes only this receiver's lock.
    void receive(int32_t peer, const std::string& name, const uint8_t* frame, size_t length);
    // Every complete (peer name, text) in the order they were completed.
    std::vector<std::pair<std::string, std::string>> take();

private:
    struct Assembly {
        std::string name; // as it came with the peer's latest frame
        std::string text; // so far; empty when none is under way
    };
    std::mutex lock; // the inbox lock
    std::map<int32_t, Assembly> table;
    std::vector<std::pair<std::string, std::string>> inbox;
};

} // namespace orvane
