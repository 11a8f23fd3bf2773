// Random settings on a fresh mixer surface: lines of "key=value" go through
// its settings; no input may crash it, and its state view stays valid JSON.
#include "fuzz/SettingLines.h"
#include "midi/JsonReader.h"
#include "mixer/YLume.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::YLume mixer;
    std::string error;
    for (const auto& [key, value] : settingLines(data, size)) {
        // A host brings no link here, but keep every name off the network.
        if (key == "target.host") continue;
        mixer.set(key, value, error);
    }
    if (orvane::jr::parse(mixer.describe()).type == orvane::jr::V::Null) std::abort();
    return 0;
}
