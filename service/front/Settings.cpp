// "engine.json": the settings that survive a restart. One writer builds the
// whole document from the live state and replaces the file; start-up reads
// it twice, first for what shapes the objects still to be made, then, once
// the engine runs, for what is applied to it. Peers are numbered anew in
// every run, so the file names them (known peers by name and address, route
// ends as the prefix, "@" and the name).
#include "engine/Engine.h"
#include "engine/NetEndpoints.h"
#include "host/LocalAddresses.h"
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "service/front/Service.h"
#include "service/front/SettingsFile.h"
#include "service/records/PeerRecords.h"

#include <map>
#include <sys/stat.h>

namespace orvane {

namespace {

// The face record is kept only up to this size as one line of JSON.
constexpr int kFaceLimit = 65536;

// "audio": the sound engine's choice, the NDI settings and the sound
// service's settings as they are now.
juce::var audioSettings(Service& service) {
    juce::var audio = obj();
    put(audio, "input", u8(service.audioInputNow()));
    {
        std::lock_guard lock(service.ndiSendMutex);
        put(audio, "ndiSend", service.ndiSend);
        put(audio, "ndiName", u8(service.ndiName));
    }
    const AudioStatus status = service.audio.status();
    put(audio, "output", u8(status.output));
    put(audio, "enabled", status.enabled);
    service.sound.writeSettings(audio);
    return audio;
}

bool fitsFace(const juce::var& value) {
    return isObject(value) && jsonLine(value).size() <= static_cast<size_t>(kFaceLimit);
}

// How an alert names a saved connection: by its name, else by its host, as
// the engine names a peer.
std::string shownName(const juce::var& record) {
    const std::string name = textOf(record["name"]);
    return cleanUtf8(name.empty() ? textOf(record["host"]) : name);
}

std::string notFourNumbers(const std::string& what, const std::string& host) {
    return "its " + what + " \"" + cleanUtf8(host) + "\" is not four numbers from 0 to 255 with dots between them.";
}

} // namespace

std::string Service::settingsFile() const { return dataDir + "/engine.json"; }

std::string Service::profileDir() const { return dataDir + "/profiles"; }

void Service::frontAlert(const std::string& level, const std::string& text) {
    Alert alert;
    alert.t = Engine::wallMs();
    alert.peer = 0;
    alert.level = level;
    alert.text = text;
    {
        std::lock_guard lock(historyMutex);
        alertHistory.add(std::move(alert));
    }
    if (!dataDir.empty()) logLine(text);
}

bool Service::readSettingsFile(juce::var& document) {
    const SettingsRead read = readSettings(settingsFile(), document);
    if (read != SettingsRead::unreadable) return read == SettingsRead::object;
    // The next save would put defaults over whatever the user set up: the
    // file goes aside first, and the user hears of it.
    const std::string aside = keepAside(settingsFile());
    if (aside.empty()) {
        keepSettings = true;
        frontAlert("problem", "\"engine.json\" could not be read and could not be moved aside, so settings are not "
                              "saved until it is moved or mended.");
    } else {
        frontAlert("problem", "\"engine.json\" could not be read; it was kept as \"" +
                                  aside.substr(aside.rfind('/') + 1) +
                                  "\" and the engine started with its default settings.");
    }
    return false;
}

juce::var Service::settingsDocument() {
    std::lock_guard hold(mutex);
    juce::var doc = obj();
    put(doc, "version", 1);
    std::string name = config.name;
    bool autoReconnect = config.autoReconnect;
    if (engine) {
        name = engine->config().name;
        autoReconnect = engine->config().autoReconnect;
    }
    put(doc, "sessionName", u8(sessionNameSet.empty() ? name : sessionNameSet));
    put(doc, "autoReconnect", autoReconnect);

    juce::Array<juce::var> known;
    juce::var ipmidi = ipMidiJson(ipMidiDefaults());
    juce::Array<juce::var> osc;
    juce::var budgets = obj();
    int trafficKeep = 10;
    if (engine) {
        for (const auto& peer : engine->peers()) {
            // An internet link's bridge is connected anew by the link itself.
            if (wan && peer.address == wanSettings.engineHost && wan->isBridgePort(peer.port)) continue;
            if (peer.initiator && peer.keep) known.add(knownJson(peer));
        }
        // Saved connections not made yet stay as they were read.
        settleKept();
        for (const KeptKnown& kept : keptKnown) known.add(kept.record);
        ipmidi = ipMidiJson(engine->ipMidi());
        for (const auto& endpoint : engine->oscList()) osc.add(oscJson(endpoint));
        for (const auto& [destination, perSecond] : engine->budgets()) {
            // Per-run peer numbers mean nothing at the next start.
            if (destination.empty() || destination.rfind("peer:", 0) == 0 || destination.rfind("port:", 0) == 0)
                continue;
            put(budgets, juce::Identifier(u8(destination)), static_cast<juce::int64>(perSecond));
        }
        trafficKeep = engine->trafficKeep();
    }
    put(doc, "known", known);
    juce::var routes = namedRoutes();
    for (const auto& route : keptRoutes) routes.append(route);
    put(doc, "routes", routes);
    put(doc, "ipmidi", ipmidi);
    put(doc, "osc", osc);
    put(doc, "budgets", budgets);
    put(doc, "trafficKeep", trafficKeep);
    put(doc, "audio", audioSettings(*this));
    juce::Array<juce::var> devices;
    for (const auto& device : host.saved()) devices.add(deviceJson(device));
    put(doc, "devices", devices);
    put(doc, "presets", presets);
    put(doc, "lastPreset", u8(lastPreset));
    if (wireless) {
        std::lock_guard hold(wireless->lock);
        put(doc, "wireless", wireless->saveLocked());
    } else {
        put(doc, "wireless", wirelessSaved.isVoid() ? obj() : wirelessSaved);
    }
    {
        std::lock_guard lock(faceMutex);
        put(doc, "face", face);
    }
    {
        std::lock_guard lock(updateMutex);
        if (updateUrl != front::kUpdateList) {
            juce::var updates = obj();
            put(updates, "url", u8(updateUrl));
            put(doc, "updates", updates);
        }
    }
    put(doc, "allowManage", allowManage.load());
    if (wan) {
        const WanStatus status = wan->status();
        juce::var links = obj();
        put(links, "relay", u8(status.relay));
        put(links, "forceRelay", status.forceRelay);
        put(doc, "wan", links);
    } else if (isObject(keptWan)) {
        // Links that could not start this time keep their settings for the next.
        put(doc, "wan", keptWan);
    }
    return doc;
}

void Service::save() {
    // Cleared before the document is built: a change made while it is being
    // written is saved by the next pass, not forgotten.
    dirty.exchange(false);
    if (dataDir.empty()) return;
    std::lock_guard hold(mutex);
    if (keepSettings) return;
    const std::string text = settingsText(settingsDocument());
    mkdir(dataDir.c_str(), 0700);
    writeWhole(settingsFile(), text);
}

void Service::writeSessionName(const std::string& name) {
    std::lock_guard hold(mutex);
    sessionNameSet = name;
    if (dataDir.empty() || keepSettings) return;
    juce::var doc;
    if (!readSettingsFile(doc)) {
        if (keepSettings) return;
        doc = obj();
    }
    put(doc, "sessionName", u8(name));
    writeWhole(settingsFile(), settingsText(doc));
}

void Service::firstRead() {
    juce::var doc;
    if (!readSettingsFile(doc)) return;
    if (config.name.empty() && has(doc, "sessionName")) config.name = textOf(doc["sessionName"]);
    if (has(doc, "autoReconnect")) config.autoReconnect = flagOf(doc["autoReconnect"]);
    if (fitsFace(doc["face"])) face = doc["face"];
    if (const juce::var updates = doc["updates"]; isObject(updates)) {
        const std::string url = textOf(updates["url"]);
        if (!url.empty()) updateUrl = url;
    }
    if (has(doc, "allowManage")) allowManage = flagOf(doc["allowManage"]);
    if (has(doc, "wireless")) wirelessSaved = doc["wireless"];
    if (const juce::var wanDoc = doc["wan"]; isObject(wanDoc)) {
        if (has(wanDoc, "relay") && wanSettings.relay == kRelayService) wanSettings.relay = textOf(wanDoc["relay"]);
        wanSettings.forceRelay = flagOf(wanDoc["forceRelay"]);
        keptWan = wanDoc;
    }
}

void Service::secondRead() {
    std::lock_guard hold(mutex);
    juce::var doc;
    if (!readSettingsFile(doc)) return;
    if (doc["presets"].isArray()) presets = doc["presets"];
    lastPreset = textOf(doc["lastPreset"]);
    if (!engine) return;
    if (const auto* known = doc["known"].getArray()) {
        for (const auto& record : *known) {
            const std::string host = textOf(record["host"]), name = shownName(record);
            // Only a file edited by hand holds shorthand or a name (the engine
            // writes the address it dialled). Shorthand is not dialled as what
            // it happens to stand for, and a name may not be found before the
            // network is up: either way the record stays, and the user hears.
            if (shortIPv4(host)) {
                keptKnown.push_back({record, false});
                frontAlert("warning",
                           "The saved connection to \"" + name + "\" was not made: " + notFourNumbers("address", host) +
                               " It stays saved until you connect to \"" + name + "\" again with its whole address.");
                continue;
            }
            std::string error;
            if (applyKnown(record, error, 0) != 0 || !isHostName(host) || (int64Of(record["port"]) & 0xFFFF) == 0)
                continue;
            keptKnown.push_back({record, true});
            frontAlert("warning", "The saved connection to \"" + name + "\" was not made yet: \"" + cleanUtf8(host) +
                                      "\" could not be found. It stays saved and is made as soon as that name is "
                                      "found.");
        }
    }
    if (const auto* devices = doc["devices"].getArray())
        for (const auto& record : *devices) addDevice(record);
    // What was loaded is saved already: only later changes count.
    lastHostChanges = host.changes.load();
    if (has(doc, "ipmidi")) {
        std::string error;
        engine->setIpMidi(ipMidiFrom(doc["ipmidi"], ipMidiDefaults()), error);
    }
    if (const auto* osc = doc["osc"].getArray()) {
        for (const auto& record : *osc) {
            std::string error;
            const OscConfig settings = oscFrom(record);
            engine->setOsc(settings, error, nullptr);
            // Kept, but with nowhere to send: the user hears why.
            if (shortIPv4(settings.sendHost))
                frontAlert("warning", "The saved OSC endpoint \"" +
                                          cleanUtf8(settings.name.empty() ? "OSC" : settings.name) +
                                          "\" was not opened: " + notFourNumbers("send address", settings.sendHost) +
                                          " Set it again with its whole address.");
        }
    }
    if (has(doc, "trafficKeep")) engine->setTrafficKeep(intOf(doc["trafficKeep"]));
    const PeerIds ids = idsNow();
    if (const auto* routes = doc["routes"].getArray())
        for (const auto& record : *routes)
            if (!addRouteByName(record, ids) && namesKeptKnown(record)) keptRoutes.add(record);
    if (auto* budgets = doc["budgets"].getDynamicObject()) {
        for (const auto& member : budgets->getProperties()) {
            if (member.name.isNull()) continue;
            const int32_t perSecond = intOf(member.value);
            engine->setBudget(member.name.toString().toStdString(),
                              perSecond < 1 ? 0u : static_cast<uint32_t>(perSecond));
        }
    }
    if (const juce::var audioDoc = doc["audio"]; isObject(audioDoc)) {
        audio.configureTalk(sound.readSettings(audioDoc));
        if (has(audioDoc, "ndiSend") || has(audioDoc, "ndiName"))
            applyNdiSend(flagOf(audioDoc["ndiSend"]), textOf(audioDoc["ndiName"]));
        applyAudio(textOf(audioDoc["input"]), textOf(audioDoc["output"]), flagOf(audioDoc["enabled"]));
    }
}

void Service::settleKept() {
    std::lock_guard hold(mutex);
    if (!engine) return;
    std::set<std::string> held;
    for (const auto& peer : engine->peers())
        if (peer.initiator && peer.keep) held.insert(peer.name);
    std::erase_if(keptKnown, [&](const KeptKnown& kept) { return held.count(textOf(kept.record["name"])) != 0; });
    // A route whose connection no longer waits joins the peer of that name
    // (or goes, as any route to a peer that is not there).
    juce::Array<juce::var> waiting;
    const PeerIds ids = idsNow();
    for (const auto& route : keptRoutes) {
        if (namesKeptKnown(route))
            waiting.add(route);
        else
            addRouteByName(route, ids);
    }
    keptRoutes = waiting;
}

bool Service::namesKeptKnown(const juce::var& route) {
    std::lock_guard hold(mutex);
    for (const char* end : {"from", "to"}) {
        const std::string named = textOf(route[end]);
        const size_t at = named.find('@');
        if (localEp(named) || at == std::string::npos) continue;
        for (const KeptKnown& kept : keptKnown)
            if (textOf(kept.record["name"]) == named.substr(at + 1)) return true;
    }
    return false;
}

void Service::dialWaiting() {
    std::vector<std::string> hosts;
    {
        std::lock_guard hold(mutex);
        for (const KeptKnown& kept : keptKnown)
            if (kept.dial) hosts.push_back(textOf(kept.record["host"]));
    }
    if (wireless) {
        std::lock_guard hold(wireless->lock);
        for (const std::string& host : wireless->waitingHostsLocked()) hosts.push_back(host);
    }
    // Looked up with no lock held: a look-up may take seconds.
    std::map<std::string, uint32_t> found;
    for (const std::string& host : hosts) {
        if (quit.load()) return; // the orderly stop waits for this worker
        if (found.count(host) == 0) found[host] = resolve(host);
    }
    bool made = false;
    {
        std::lock_guard hold(mutex);
        for (auto kept = keptKnown.begin(); kept != keptKnown.end();) {
            const auto address = found.find(textOf(kept->record["host"]));
            if (!kept->dial || address == found.end() || address->second == 0) {
                ++kept;
                continue;
            }
            // The address it was found at: the engine does not look again.
            juce::var record = kept->record.clone();
            put(record, "host", u8(ipText(address->second)));
            std::string error;
            if (applyKnown(record, error, 0) == 0) {
                ++kept;
                continue;
            }
            kept = keptKnown.erase(kept);
            made = true;
        }
        settleKept();
    }
    if (wireless) {
        std::lock_guard hold(wireless->lock);
        made = wireless->dialWaitingLocked(found) || made;
    }
    if (made) dirty = true;
}

} // namespace orvane
