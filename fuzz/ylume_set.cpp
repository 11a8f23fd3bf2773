// Random settings on a fresh mixer surface: lines of "key=value" go through
// its settings; no input may crash it, and its state view stays valid JSON.
#include "midi/JsonReader.h"
#include "mixer/YLume.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    orvane::YLume mixer;
    std::string error;
    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        // A host brings no link here, but keep every name off the network.
        if (key == "target.host") continue;
        mixer.set(key, value, error);
    }
    if (orvane::jr::parse(mixer.describe()).type == orvane::jr::V::Null) std::abort();
    return 0;
}
