// Presets: named snapshots of the peers this engine connects to by itself
// and of the user's routes. Loading one replaces the current set-up with it.
// Everything here runs with the service lock held by the preset command, so
// a save never sees a half-loaded preset.
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"

#include <set>

namespace orvane {

namespace {

// Saves, loads, renames and removes entries of one array of presets held by the service, each
// found by its name. Saving turns the live peers and routes into an object; loading goes the other
// way: it drops what the preset lacks, makes its connections, then adds its routes, which find
// their peers by name. Each change sets dirty and, except for a load, answers with the new list.
constexpr int kMostPresets = 100;
constexpr int kLongestName = 60;

int count(const juce::var& list) { return list.isArray() ? list.size() : 0; }

juce::String presetName(const juce::var& value) {
    // Names to store and names to look up are both cut here, so a 70-character name is saved as
    // its first 60 and still found when given in full.
    return juce::String::fromUTF8(textOf(value).c_str()).trim().substring(0, kLongestName);
}

juce::var presetListLocked(Service& service) { return service.presetList(); }

} // namespace

juce::var Service::presetList() {
    juce::Array<juce::var> summaries;
    if (const auto* list = presets.getArray()) {
        for (const auto& preset : *list) {
            juce::var summary = obj();
            put(summary, "name", preset["name"]);
            put(summary, "savedAt", preset["savedAt"]);
            put(summary, "connections", count(preset["known"]));
            put(summary, "routes", count(preset["routes"]));
            juce::Array<juce::var> names;
            if (const auto* known = preset["known"].getArray())
                for (const auto& record : *known) names.add(record["name"]);
            put(summary, "names", names);
            summaries.add(summary);
        }
    }
    juce::var out = obj();
    put(out, "presets", summaries);
    put(out, "last", u8(lastPreset));
    return out;
}

// Ignores case, so "live" finds "Live" and no two presets can differ by case alone. Returns -1
// when nothing matches or presets holds no array.
int Service::presetIndex(const std::string& name) {
    const auto* list = presets.getArray();
    if (list == nullptr) return -1;
    const juce::String wanted = juce::String::fromUTF8(name.c_str());
    for (int i = 0; i < list->size(); ++i)
        if (juce::String::fromUTF8(textOf(list->getReference(i)["name"]).c_str()).equalsIgnoreCase(wanted)) return i;
    return -1;
}

// Takes only peers that have both initiator and keep set, the same test by which loadPreset picks
// the ones to disconnect. Without an engine the list of connections is empty.
juce::var Service::snapshot(const std::string& name) {
    juce::var preset = obj();
    put(preset, "name", u8(name));
    put(preset, "savedAt", static_cast<juce::int64>(Engine::wallMs()));
    juce::Array<juce::var> known;
    if (engine)
        for (const auto& peer : engine->peers())
            if (peer.initiator && peer.keep) known.add(knownJson(peer));
    put(preset, "known", known);
    put(preset, "routes", namedRoutes());
    return preset;
}

juce::var Service::loadPreset(const juce::var& preset) {
    int connections = 0;
    int added = 0;
    juce::Array<juce::var> refused;
    if (engine) {
        std::set<std::string> names;
        const auto* known = preset["known"].getArray();
        if (known != nullptr)
            for (const auto& record : *known) names.insert(textOf(record["name"]));
        // Peers whose name is in the preset stay connected and are passed to applyKnown by id
        // below.
        for (const auto& peer : engine->peers())
            if (peer.initiator && peer.keep && names.count(peer.name) == 0) engine->disconnect(peer.id, true);
        // Automatic routes and those with a remote owner stay. The rest go even if the preset has
        // them too, because all its routes are added again below.
        for (const auto& route : engine->routes())
            if (!route.automatic && route.remoteOwner == 0) engine->removeRoute(route.id);
        // Saved connections that wait to be made are replaced alike.
        std::erase_if(keptKnown, [&](const KeptKnown& kept) { return names.count(textOf(kept.record["name"])) == 0; });
        keptRoutes.clear();
        if (known != nullptr) {
            for (const auto& record : *known) {
                // Looked up afresh for each record, since applying the one before may have changed
                // the peers. An unknown name passes 0 as its id.
                const PeerIds ids = idsNow();
                const auto found = ids.find(textOf(record["name"]));
                std::string error;
                if (applyKnown(record, error, found == ids.end() ? 0 : found->second) != 0)
                    ++connections;
                else
                    refused.add(u8(textOf(record["name"]) + ": the address could not be used."));
            }
        }
        // Taken after the last connection, so that routes can find peers made just now.
        const PeerIds ids = idsNow();
        if (const auto* routes = preset["routes"].getArray())
            for (const auto& record : *routes)
                if (addRouteByName(record, ids)) ++added;
    }
    juce::var result = obj();
    put(result, "connections", connections);
    put(result, "routes", added);
    put(result, "refused", refused);
    return result;
}

namespace commands {

juce::var preset(Service& service, const juce::String& command, const juce::var& request, juce::String& error) {
    std::lock_guard hold(service.mutex);
    // Answered before the name check, as a list needs no name.
    if (command == "preset.list") return presetListLocked(service);

    Args args(request);
    // Read only so that refused can judge it; the value used comes from presetName.
    args.text("name");
    if (command == "preset.rename") args.text("to");
    if (args.refused(error)) return {};
    const juce::String name = presetName(request["name"]);
    if (name.isEmpty()) {
        error = "Give the preset a name.";
        return {};
    }
    const int index = service.presetIndex(name.toStdString());
    auto* list = service.presets.getArray();
    if (list == nullptr) {
        service.presets = juce::Array<juce::var>();
        // The pointer must be fetched again from the new array. The index stays right: without an
        // array it was already -1.
        list = service.presets.getArray();
    }

    if (command == "preset.save") {
        const juce::var snapshot = service.snapshot(name.toStdString());
        // Replacing comes before the limit, so with 100 presets stored an existing one can still
        // be saved again.
        if (index >= 0) {
            list->set(index, snapshot);
        } else if (list->size() >= kMostPresets) {
            error = "That is 100 presets: remove one first.";
            return {};
        } else {
            list->add(snapshot);
        }
        service.lastPreset = name.toStdString();
        service.dirty = true;
        return service.presetList();
    }
    if (index < 0) {
        error = "There is no preset \"" + name + "\".";
        return {};
    }
    // A copy of the value, not a reference into the list, so it outlasts the changes to the list
    // below.
    const juce::var stored = list->getReference(index);
    const juce::String storedName = juce::String::fromUTF8(textOf(stored["name"]).c_str());
    if (command == "preset.load") {
        const juce::var result = service.loadPreset(stored);
        // Keeps the stored spelling: a request for "live" records "Live".
        service.lastPreset = storedName.toStdString();
        service.dirty = true;
        return result;
    }
    if (command == "preset.remove") {
        list->remove(index);
        if (juce::String::fromUTF8(service.lastPreset.c_str()).equalsIgnoreCase(name)) service.lastPreset.clear();
        service.dirty = true;
        return service.presetList();
    }
    if (command == "preset.rename") {
        const juce::String to = presetName(request["to"]);
        if (to.isEmpty()) {
            error = "Give the preset a name.";
            return {};
        }
        const int other = service.presetIndex(to.toStdString());
        // Finding itself is no clash, which lets a rename change only the case, such as "live" to
        // "Live".
        if (other >= 0 && other != index) {
            error = "There is already a preset \"" + to + "\".";
            return {};
        }
        // The stored object may be shared with a list handed out before:
        // the renamed preset is a copy.
        juce::var renamed = isObject(stored) ? stored.clone() : obj();
        put(renamed, "name", to);
        list->set(index, renamed);
        if (juce::String::fromUTF8(service.lastPreset.c_str()).equalsIgnoreCase(name))
            service.lastPreset = to.toStdString();
        service.dirty = true;
        return service.presetList();
    }
    // Reached only when the name matches a preset; otherwise the missing preset is reported first.
    error = "Unknown command \"" + command + "\".";
    return {};
}

} // namespace commands
} // namespace orvane
