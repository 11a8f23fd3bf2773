// Mapping texts as users type them and profiles carry them: what parses is
// written back and parses to the same mapping.
#include "devices/Device.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvane::Mapping mapping;
    std::string error;
    if (!orvane::Mapping::parse(text, mapping, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (mapping.role.find('|') != std::string::npos) std::abort();
    orvane::Mapping again;
    if (!orvane::Mapping::parse(mapping.saved(), again, error) || again.saved() != mapping.saved()) std::abort();
    orvane::MidiControl control;
    if (!orvane::MidiControl::parse(mapping.control.text(), control) || !control.same(mapping.control)) std::abort();
    return 0;
}
