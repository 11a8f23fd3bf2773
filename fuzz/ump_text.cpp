// Name messages from a device, in any order and of any format: the text never
// grows past 98 bytes.
#include "transports/UmpStream.h"

#include <cstdlib>
#include <cstring>

namespace stream = orvane::ump::stream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    stream::TextAssembler a;
    for (size_t p = 0; p + 16 <= size; p += 16) {
        uint32_t words[4];
        std::memcpy(words, data + p, 16);
        const bool done = a.add(words);
        const uint32_t format = words[0] >> 26 & 3;
        if (done != (format == 0 || format == 3)) std::abort();
        if (a.text.size() > 98 || a.text.find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
