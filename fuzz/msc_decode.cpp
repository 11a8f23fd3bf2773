// MIDI Show Control from any MIDI input: a command that reads is written and
// read back the same.
#include "devices/ShowControl.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    orvane::show::Msc msc;
    if (!orvane::show::mscDecode(copy.data(), copy.size(), msc)) return 0;
    const std::vector<uint8_t> written = orvane::show::mscEncode(msc);
    orvane::show::Msc again;
    if (!orvane::show::mscDecode(written.data(), written.size(), again)) std::abort();
    if (again.command != msc.command || again.cue != msc.cue || again.macro != msc.macro ||
        again.control != msc.control || again.value != msc.value)
        std::abort();
    return 0;
}
