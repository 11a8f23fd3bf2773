// The device host's settings from the API, on a panel: any key and value,
// then the panel must still describe itself as JSON and its saved settings
// must rebuild a panel that describes the same.
#include "midi/JsonReader.h"
#include "mixer/DeviceHost.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    orvane::DeviceHost host;
    std::string error;
    const std::string id = host.add("panel", "p", "", error);
    // Lines of "key=value"; keys that press pads send nowhere (no output set).
    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        const size_t equals = line.find('=');
        host.set(id, line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1), error);
        at = end + 1;
    }
    host.pass();
    const std::string described = host.describe(id);
    if (orvane::jr::parse(described).type == orvane::jr::V::Null) std::abort();
    const auto saved = host.saved();
    orvane::DeviceHost again;
    const std::string copy = again.add("panel", "p", saved[0].name, error);
    for (const auto& [key, value] : saved[0].settings) again.set(copy, key, value, error);
    if (again.saved()[0].settings != saved[0].settings) std::abort();
    return 0;
}
