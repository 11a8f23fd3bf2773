// The saved-device record: one hosted device with its settings, as
// "engine.json" keeps it.
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/front/Service.h"

namespace orvane {

// Turns a hosted device into a JSON record and makes a device again from such a record. deviceJson
// stores each setting as a two-element array of key and value, the shape addDevice demands before
// it passes a setting to the host.
juce::var Service::deviceJson(const DeviceHost::Saved& device) {
    juce::var record = obj();
    put(record, "id", u8(device.id));
    put(record, "kind", u8(device.kind));
    put(record, "name", u8(device.name));
    juce::Array<juce::var> settings;
    for (const auto& [key, value] : device.settings) settings.add(juce::Array<juce::var>{u8(key), u8(value)});
    put(record, "settings", settings);
    return record;
}

void Service::addDevice(const juce::var& record) {
    std::string error;
    // The settings below go to the id the host returns, not to the record's own.
    const std::string id = host.add(textOf(record["kind"]), textOf(record["id"]), textOf(record["name"]), error);
    if (id.empty()) return;
    if (const auto* settings = record["settings"].getArray())
        for (const auto& entry : *settings)
            if (const auto* pair = entry.getArray(); pair != nullptr && pair->size() == 2)
                host.set(id, textOf((*pair)[0]), textOf((*pair)[1]), error);
}

} // namespace orvane
