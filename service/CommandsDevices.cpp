// The commands on hosted devices: list, describe, add, remove (with the
// routes to and from the device), settings, mappings, the device event log
// and, in test mode, MIDI played straight into a device's endpoint.
#include "midi/ParseJson.h"
#include "service/Commands.h"
#include "service/FrontJson.h"
#include "service/PeerRecords.h"
#include "service/Service.h"
#include "service/Values.h"

#include <cmath>
#include <cstdio>

namespace orvane::commands {

namespace {

// The host's JSON text as a value: texts repaired first, so a device name
// with a broken byte cannot break the reply.
juce::var parsed(const std::string& text) { return parseJson(u8(text)); }

// A setting's value as the device reads it: a number with a fraction with
// six decimals, anything else as its text (true is "1", false "0").
std::string settingText(const juce::var& value) {
    if (value.isDouble()) {
        const double number = static_cast<double>(value);
        if (std::isfinite(number) && number != std::trunc(number)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.6f", number);
            return text;
        }
        if (std::isfinite(number) && std::fabs(number) < 9.2e18) return std::to_string(static_cast<int64_t>(number));
    }
    if (value.isBool()) return static_cast<bool>(value) ? "1" : "0";
    return textOf(value);
}

bool ownEndpoint(const std::string& endpoint, const std::string& base) {
    return endpoint == base || endpoint.rfind(base + "/", 0) == 0;
}

} // namespace

juce::var devices(Service& service, const juce::var&, juce::String&) { return parsed(service.host.list()); }

juce::var device(Service& service, const juce::var& request, juce::String& error) {
    const std::string text = service.host.describe(textOf(request["device"]));
    if (text.empty()) {
        error = "No such device.";
        return {};
    }
    return parsed(text);
}

juce::var deviceAdd(Service& service, const juce::var& request, juce::String& error) {
    std::string why;
    const std::string id =
        service.host.add(textOf(request["kind"]), textOf(request["device"]), textOf(request["name"]), why);
    if (id.empty()) {
        error = u8(why);
        return {};
    }
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "id", u8(id));
    return reply;
}

juce::var deviceRemove(Service& service, const juce::var& request, juce::String& error) {
    const std::string id = textOf(request["device"]);
    if (!service.host.remove(id)) {
        error = "No such device.";
        return {};
    }
    // Routes to or from the device and its sub-endpoints would lead nowhere;
    // "dev:panel-1" must not take "dev:panel-10" with it.
    if (service.engine) {
        const std::string base = "dev:" + id;
        for (const auto& route : service.engine->routes())
            if (ownEndpoint(route.from, base) || ownEndpoint(route.to, base)) service.engine->removeRoute(route.id);
    }
    service.dirty = true;
    return obj();
}

juce::var deviceSet(Service& service, const juce::var& request, juce::String& error) {
    const std::string id = textOf(request["device"]);
    std::vector<std::pair<std::string, std::string>> settings;
    if (const auto* sets = request["sets"].getArray()) {
        for (const auto& entry : *sets)
            if (const auto* pair = entry.getArray(); pair != nullptr && pair->size() == 2)
                settings.emplace_back(textOf((*pair)[0]), settingText((*pair)[1]));
    } else {
        settings.emplace_back(textOf(request["role"]), settingText(request["value"]));
    }
    for (const auto& [key, value] : settings) {
        std::string why;
        if (!service.host.set(id, key, value, why)) {
            error = u8(why);
            return {};
        }
    }
    return obj();
}

juce::var mappings(Service& service, const juce::var&, juce::String&) { return parsed(service.host.mappings()); }

juce::var deviceMappable(Service& service, const juce::var& request, juce::String&) {
    return parsed(service.host.mappable(textOf(request["device"])));
}

juce::var deviceEvents(Service& service, const juce::var& request, juce::String&) {
    const int64_t since = int64Of(request["since"]);
    return parsed(service.host.events(since < 0 ? 0 : static_cast<uint64_t>(since)));
}

juce::var deviceMidi(Service& service, const juce::var& request, juce::String&) {
    const std::vector<uint8_t> bytes = bytesFrom(request["bytes"]);
    service.host.midiIn(textOf(request["endpoint"]), bytes.data(), bytes.size());
    return obj();
}

} // namespace orvane::commands
