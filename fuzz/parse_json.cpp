// JSON text from the API and from files. The front cleans UTF-8 before it
// parses, but the reader must hold for any text, broken bytes included.
#include "midi/ParseJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    // Kept byte for byte, as juce::String keeps them.
    const juce::String raw(juce::CharPointer_UTF8(text), juce::CharPointer_UTF8(text + size));
    juce::var v = orvane::parseJson(raw);
    (void)juce::JSON::toString(v, true);
    return 0;
}
