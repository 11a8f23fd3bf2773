// CC map texts of the mixer surface's control surfaces: any text is read or
// refused with a sentence, and a map that was read is written back to a text
// that reads as the same map.
#include "mixer/YLume.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvane::YLume::CcMap map;
    std::string error;
    if (!orvane::YLume::parseMap(text, map, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string written = orvane::YLume::mapText(map);
    orvane::YLume::CcMap again;
    if (!orvane::YLume::parseMap(written, again, error) || orvane::YLume::mapText(again) != written) std::abort();
    return 0;
}
