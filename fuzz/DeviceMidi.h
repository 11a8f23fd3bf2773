#pragma once
// Fuzz input read as a device's set-up and then the MIDI it hears: settings
// lines (SettingLines.h) up to a line "--", then messages, each a port byte,
// a length byte and that many bytes. Without a line "--" the whole input is
// messages. Two keys are the device host's, not the device's own: "map.add"
// adds a mapping ("cc 1 7|ch:1.fader|toggle") in place of any on the same
// control, and "learn" starts learning a role.
#include "devices/Device.h"
#include "fuzz/HarmlessSettings.h"
#include "fuzz/SettingLines.h"
#include "fuzz/WholeMidi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct DeviceMidiInput {
    std::vector<std::pair<std::string, std::string>> settings;
    const uint8_t* midi = nullptr;
    size_t midiSize = 0;
};

inline DeviceMidiInput deviceMidiInput(const uint8_t* data, size_t size) {
    DeviceMidiInput input;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t cut = std::string_view::npos;
    if (text.substr(0, 3) == "--\n")
        cut = 0;
    else if (const size_t at = text.find("\n--\n"); at != std::string_view::npos)
        cut = at + 1;
    if (cut == std::string_view::npos) {
        input.midi = data;
        input.midiSize = size;
        return input;
    }
    input.settings = settingLines(data, cut);
    input.midi = data + cut + 3;
    input.midiSize = size - cut - 3;
    return input;
}

// The host's two keys go to the device's mapping members; true when the
// line was one of them.
inline bool hostMappingLine(orvane::Device& device, const std::string& key, const std::string& value) {
    if (key == "learn") {
        device.learn = value;
        return true;
    }
    if (key != "map.add") return false;
    orvane::Mapping mapping;
    std::string error;
    if (!orvane::Mapping::parse(value, mapping, error)) return true;
    std::erase_if(device.mappings, [&](const orvane::Mapping& m) { return m.control.same(mapping.control); });
    device.mappings.push_back(std::move(mapping));
    return true;
}

// Calls each(port byte, bytes, length) for every message, in order; each
// message is an exact-size copy, so that any read past its end trips ASan.
template <class Each> void eachDeviceMessage(const DeviceMidiInput& input, Each each) {
    std::vector<uint8_t> message;
    for (size_t at = 0; at + 2 <= input.midiSize;) {
        const uint8_t port = input.midi[at];
        const size_t length = std::min<size_t>(input.midi[at + 1], input.midiSize - at - 2);
        message.assign(input.midi + at + 2, input.midi + at + 2 + length);
        at += 2 + length;
        each(port, message.data(), message.size());
    }
}

// Sets `device` up from the input's settings, then plays it every message on
// the port `portOf` gives for its port byte, moving `now` on by `stepOf` of
// that byte and ticking it after each. What it sends must be whole MIDI.
template <class PortOf, class StepOf>
void playDevice(orvane::Device& device, const DeviceMidiInput& input, uint64_t& now, PortOf portOf, StepOf stepOf) {
    std::string error;
    for (const auto& [key, value] : input.settings)
        if (!hostMappingLine(device, key, value) && harmlessDeviceSetting(key, value)) device.set(key, value, error);
    eachDeviceMessage(input, [&](uint8_t port, const uint8_t* bytes, size_t length) {
        device.midiIn(portOf(port), bytes, length);
        now += stepOf(port);
        device.tick(now);
        for (const auto& [to, message] : device.outbox)
            if (!wholeMidi(message)) std::abort();
        device.outbox.clear();
        device.actions.clear();
    });
}
