// The commands on hosted devices: list, describe, add, remove (with the
// routes to and from the device), settings, mappings, the device event log
// and, in test mode, MIDI played straight into a device's endpoint.
#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/Values.h"
#include "service/Commands.h"
#include "service/PeerRecords.h"
#include "service/Service.h"

#include <algorithm>

namespace orvane::commands {

namespace {

// The host's JSON text as a value: texts repaired first, so a device name
// with a broken byte cannot break the reply.
juce::var parsed(const std::string& text) { return parseJson(u8(text)); }

// rfind from position 0 can match only at the start, so this is a prefix test: with base
// "dev:panel-1", "dev:panel-1/a" belongs to the device.
bool ownEndpoint(const std::string& endpoint, const std::string& base) {
    return endpoint == base || endpoint.rfind(base + "/", 0) == 0;
}

} // namespace

juce::var devices(Service& service, const juce::var&, juce::String&) { return parsed(service.host.list()); }

// A command that fails sets error and returns an empty value; one that succeeds with nothing to
// tell returns obj() instead. The host reports an unknown device as an empty text.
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
    // The device goes first: an unknown id ends here, before any route is touched.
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

// Takes either "sets", an array of [key, value] pairs, or a single "role" with its "value".
// Entries that are not pairs are passed over in silence, and an empty "sets" succeeds without
// setting anything.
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
    // The first refusal ends the command and nothing is undone: if the second of three settings
    // fails, the first stays and the third is never tried.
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
    // A negative number counts as 0; cast directly, -1 would become 18446744073709551615.
    return parsed(service.host.events(since < 0 ? 0 : static_cast<uint64_t>(since)));
}

juce::var scanDesks(Service& service, const juce::var& request, juce::String&) {
    // The limits hold for a wait that was given: 50 becomes 100 and 10000 becomes 3000. Without
    // one it is 700 ms.
    const int waitMs = has(request, "waitMs") ? std::clamp(intOf(request["waitMs"]), 100, 3000) : 700;
    return service.scanDesks(waitMs);
}

namespace {

// Takes the proposal off the list, so that a failed accept can't be tried again.
bool takeProposal(Service& service, const juce::var& request, Service::Proposal& out, juce::String& error) {
    const int id = intOf(request["proposal"]);
    // Search and removal share one hold of the lock, so of two requests for the same proposal only
    // one gets it. The lock is let go on return, before the host is called.
    std::lock_guard hold(service.proposalsMutex);
    const auto found = std::find_if(service.proposals.begin(), service.proposals.end(),
                                    [&](const Service::Proposal& p) { return p.id == id; });
    if (found == service.proposals.end()) {
        error = "That request is gone.";
        return false;
    }
    out = std::move(*found);
    service.proposals.erase(found);
    return true;
}

} // namespace

// The kind and name come from the proposal, the host and port from the request. Only a refused add
// fails the command, and it returns before anything is shared; a setting that is refused later is
// passed over.
juce::var proposalAccept(Service& service, const juce::var& request, juce::String& error) {
    Service::Proposal proposal;
    if (!takeProposal(service, request, proposal, error)) return {};
    std::string why;
    const std::string id = service.host.add(proposal.kind, "", proposal.name, why);
    if (id.empty()) {
        error = u8(why);
        return {};
    }
    const std::string host = textOf(request["host"]);
    const std::string port = textOf(request["port"]);
    // What the proposal brings is not checked: the user sees the device and can mend it.
    if (proposal.kind == "ylume") {
        service.host.set(id, "target.profile", proposal.profile.empty() ? "none" : proposal.profile, why);
        if (!host.empty()) service.host.set(id, "target.host", host, why);
        if (!port.empty()) service.host.set(id, "target.port", port, why);
    } else {
        // Any output other than "sacn", an empty one included, becomes "artnet". The protocol is
        // the first part of the keys: "sacn" gives "sacn.host", "sacn.port" and "sacn.on".
        const std::string protocol = proposal.output == "sacn" ? "sacn" : "artnet";
        if (!host.empty()) service.host.set(id, protocol + ".host", host, why);
        if (!port.empty()) service.host.set(id, protocol + ".port", port, why);
        // Switched on last, when the host and port have already been set.
        service.host.set(id, protocol + ".on", "1", why);
    }
    // Without "share" nothing is called, so a permission the peer already has stays as it is.
    if (flagOf(request["share"]) && service.engine) service.engine->setAllowRemote(proposal.peer, true);
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "id", u8(id));
    return reply;
}

juce::var proposalDecline(Service& service, const juce::var& request, juce::String& error) {
    // Taking the proposal off the list is the whole act, and the copy ends with this call.
    // Declining it a second time gives the error.
    Service::Proposal proposal;
    if (!takeProposal(service, request, proposal, error)) return {};
    return obj();
}

juce::var deviceMidi(Service& service, const juce::var& request, juce::String&) {
    const std::vector<uint8_t> bytes = bytesFrom(request["bytes"]);
    // What midiIn makes of the bytes is not reported: the reply is the same for any endpoint.
    service.host.midiIn(textOf(request["endpoint"]), bytes.data(), bytes.size());
    return obj();
}

} // namespace orvane::commands
