// The commands on device profiles: the list with the folder's error lines, a
// reload of the store, the plan of a profile manifest and a new hosted device
// made from a profile.
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"

namespace orvane::commands {

// The store gives its list as JSON text, which is parsed again so that the reply holds real
// objects and not one long string.
juce::var profiles(Service& service, const juce::var&, juce::String&) {
    std::string list;
    juce::Array<juce::var> errors;
    {
        // Covers both the list and the error lines, so that they belong to the same load. The
        // parsing is left until the lock is released.
        std::lock_guard hold(service.profilesMutex);
        list = service.profiles.list();
        for (const std::string& line : service.profileErrors) errors.add(u8(line));
    }
    juce::var reply = obj();
    put(reply, "profiles", parseJson(u8(list)));
    put(reply, "folder", u8(service.profileDir()));
    put(reply, "errors", errors);
    return reply;
}

// Replies with an empty object whatever the loading finds. The error lines are read with the
// profiles command.
juce::var profilesReload(Service& service, const juce::var&, juce::String&) {
    service.loadProfiles();
    return obj();
}

juce::var profilesPlan(Service& service, const juce::var& request, juce::String& error) {
    // The manifest is written back to text because planUpdate takes a string. The url in each
    // reply entry is only passed on: nothing is fetched here.
    const std::string manifest = jsonLine(request["manifest"]);
    std::string why;
    std::vector<ProfileStore::Wanted> plan;
    {
        std::lock_guard hold(service.profilesMutex);
        plan = service.profiles.planUpdate(manifest, why);
    }
    // A non-empty reason is the only sign of failure. An empty plan without one is a good answer
    // and gives an empty list.
    if (!why.empty()) {
        error = u8(why);
        return {};
    }
    juce::Array<juce::var> reply;
    for (const auto& wanted : plan) {
        juce::var entry = obj();
        put(entry, "id", u8(wanted.id));
        put(entry, "have", u8(wanted.have));
        put(entry, "want", u8(wanted.version));
        put(entry, "url", u8(wanted.url));
        reply.add(entry);
    }
    return reply;
}

juce::var deviceFromProfile(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string wanted = args.text("profile");
    const std::string device = args.exact("device");
    const std::string name = args.text("name");
    if (args.refused(error)) return {};
    Profile profile;
    {
        std::lock_guard hold(service.profilesMutex);
        const Profile* found = service.profiles.find(wanted);
        if (found == nullptr) {
            error = "No such profile.";
            return {};
        }
        // A full copy, because found points into the store and may only be used while the lock is
        // held. Host calls below then run without blocking the store.
        profile = *found;
    }
    if (profile.status == "planned") {
        error = "That profile is planned, not built yet.";
        return {};
    }
    std::string why;
    // An empty name in the request falls back to the profile's own name.
    const std::string id = service.host.add(profile.kind, device, name.empty() ? profile.name : name, why);
    if (id.empty()) {
        error = u8(why);
        return {};
    }
    // Settings are applied one by one to the device just added, and the first failure removes it
    // again. The error names the key that failed.
    for (const auto& [key, value] : profile.settings) {
        if (service.host.set(id, key, value, why)) continue;
        // No half-made device is left behind.
        service.host.remove(id);
        error = u8(key + ": " + why);
        return {};
    }
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "id", u8(id));
    return reply;
}

} // namespace orvane::commands
