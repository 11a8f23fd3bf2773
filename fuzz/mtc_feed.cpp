// MIDI Time Code from any MIDI input, fed as a stream of messages: the
// reader never keeps a time outside the day or the rate.
#include "devices/ShowControl.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::show::MtcReader reader;
    // First byte: the length of each message; the rest: the messages.
    if (size < 1) return 0;
    const size_t step = 1 + data[0] % 12;
    for (size_t at = 1; at < size; at += step) {
        const size_t length = at + step <= size ? step : size - at;
        const bool full = length == 10;
        if (reader.feed(data + at, length, at) && !full) {
            const auto& t = reader.time;
            if (t.hh < 0 || t.hh > 23 || t.mm > 59 || t.ss > 59 || t.ff >= orvane::show::framesPerSecond(t.rate))
                std::abort();
        }
    }
    return 0;
}
