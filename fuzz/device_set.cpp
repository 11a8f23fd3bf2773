// The device host's settings from the API, on a panel: any key and value,
// then the panel must still describe itself as JSON and its saved settings
// must rebuild a panel that describes the same.
#include "devices/AddressBook.h"
#include "devices/PadSend.h"
#include "fuzz/SettingLines.h"
#include "midi/JsonReader.h"
#include "midi/Udp.h"
#include "mixer/DeviceHost.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::DeviceHost host;
    std::string error;
    const std::string id = host.add("panel", "p", "", error);
    // Lines of "key=value"; keys that press pads send nowhere (no output set).
    for (const auto& [key, value] : settingLines(data, size)) {
        // Pads send OSC only to this machine: a name would be looked up (a DNS
        // query and a wait) and another address would leave the machine.
        const std::string target = orvane::sendHost(value);
        if (!target.empty() && (orvane::AddressBook::isName(target) || orvane::resolveIPv4(target) >> 24 != 127))
            continue;
        host.set(id, key, value, error);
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
