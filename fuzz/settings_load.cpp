// "engine.json" as a user's disk might hold it, read the way the engine
// front starts: the first read, an engine made from what it gave (never
// started: no socket, nothing leaves the process), the second read. Beyond
// not crashing: what the front then saves, a second front reads back and
// saves again unchanged (but for the routes' ids, which every run numbers
// anew).
//
// The input is the file's text, in a folder of its own under /tmp; names
// find nothing (Offline.h). A file whose set-up would reach beyond this
// process is left alone: an OSC endpoint on a fixed port (another
// program's), network MIDI or sound switched on, and device settings
// HarmlessSettings.h refuses.
#include "fuzz/HarmlessSettings.h"
#include "fuzz/Offline.h"
#include "midi/JsonText.h"
#include "midi/Values.h"
#include "service/front/Service.h"
#include "service/front/SettingsFile.h"
#include "service/records/PeerRecords.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

bool settingsStayHere(const juce::var& doc) {
    if (orvane::has(doc, "ipmidi") && orvane::ipMidiFrom(doc["ipmidi"], orvane::ipMidiDefaults()).on) return false;
    if (const auto* osc = doc["osc"].getArray())
        for (const auto& record : *osc) {
            const orvane::OscConfig config = orvane::oscFrom(record);
            if (config.listenPort != 0) return false;
        }
    if (const juce::var audio = doc["audio"]; orvane::isObject(audio))
        if (orvane::flagOf(audio["enabled"]) || orvane::flagOf(audio["ndiSend"])) return false;
    if (const auto* devices = doc["devices"].getArray())
        for (const auto& record : *devices)
            if (const auto* settings = record["settings"].getArray())
                for (const auto& entry : *settings)
                    if (const auto* pair = entry.getArray(); pair != nullptr && pair->size() == 2)
                        if (!harmlessDeviceSetting(orvane::textOf((*pair)[0]), orvane::textOf((*pair)[1])))
                            return false;
    return true;
}

// The saved file, less the routes' ids: the route table numbers its routes
// anew in every run.
std::string settingsSaved(const orvane::test::TempFolder& folder) {
    juce::var doc;
    if (orvane::readSettings(folder / "engine.json", doc) != orvane::SettingsRead::object) std::abort();
    if (const auto* routes = doc["routes"].getArray())
        for (const auto& route : *routes)
            if (auto* object = route.getDynamicObject()) object->removeProperty("id");
    return orvane::jsonLines(doc);
}

// A front over the folder's "engine.json", started as far as its reads go,
// then saved.
void settingsRound(const orvane::test::TempFolder& folder) {
    orvane::Service service;
    service.dataDir = folder.path();
    service.firstRead();
    orvane::EngineConfig config = service.config;
    config.advertise = config.browse = config.virtualPorts = config.localMidi = config.systemNotices = false;
    config.autoLinks = false;
    service.engine = std::make_unique<orvane::Engine>(config);
    service.secondRead();
    service.save();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOffline();
    orvane::test::TempFolder folder;
    std::ofstream(folder / "engine.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    juce::var doc;
    if (orvane::readSettings(folder / "engine.json", doc) == orvane::SettingsRead::object && !settingsStayHere(doc))
        return 0;
    settingsRound(folder);
    const std::string first = settingsSaved(folder);
    settingsRound(folder);
    if (settingsSaved(folder) != first) std::abort();
    return 0;
}
