// Delta times inside an RTP-MIDI command list.
#include "midi/Rtp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t value = 0;
    size_t used = 0;
    if (!orvane::rtp::readDelta(data, size, value, used)) {
        if (value != 0) std::abort();
        return 0;
    }
    if (used == 0 || used > 5 || used > size || value > 0x0FFFFFFF) std::abort();
    // A five-byte read passes only with a value of 0 and skips the round trip, since four groups
    // of seven bits already fill the 28 bits of 0x0FFFFFFF.
    if (used == 5) return value == 0 ? 0 : (std::abort(), 0);
    std::vector<uint8_t> out;
    orvane::rtp::writeDelta(value, out);
    uint32_t back = 0;
    size_t backUsed = 0;
    // The second read must use up all the bytes writeDelta wrote.
    if (!orvane::rtp::readDelta(out.data(), out.size(), back, backUsed) || back != value || backUsed != out.size())
        std::abort();
    return 0;
}
