// JSON text from the API and from files, cleaned as the front cleans it.
#include "midi/ParseJson.h"
#include "midi/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = orvane::cleanUtf8(reinterpret_cast<const char*>(data), size);
    juce::var v = orvane::parseJson(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    (void)juce::JSON::toString(v, true);
    return 0;
}
