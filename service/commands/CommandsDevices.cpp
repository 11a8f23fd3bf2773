// The commands on hosted devices: list, describe, add, remove (with the
// routes to and from the device), settings, mappings, the device event log
// and, in test mode, MIDI played straight into a device's endpoint.
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"
#include "service/records/PeerRecords.h"

#include <algorithm>

namespace orvane::commands {

namespace {

// The host's JSON text as a value: texts repaired first, so a device name
// with a broken byte cannot break the reply.
juce::var parsed(const std::string& text) { return parseJson(u8(text)); }

// What a device setting can be: its text, a number or a flag.
bool settingValue(const juce::var& value) {
    return value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool();
}

bool ownEndpoint(const std::string& endpoint, const std::string& base) {
    return endpoint == base || endpoint.rfind(base + "/", 0) == 0;
}

} // namespace

juce::var devices(Service& service, const juce::var&, juce::String&) { return parsed(service.host.list()); }

juce::var device(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string id = args.text("device");
    if (args.refused(error)) return {};
    const std::string text = service.host.describe(id);
    if (text.empty()) {
        error = "No such device.";
        return {};
    }
    return parsed(text);
}

juce::var deviceAdd(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string kind = args.text("kind");
    const std::string wanted = args.exact("device");
    const std::string name = args.text("name");
    if (args.refused(error)) return {};
    std::string why;
    const std::string id = service.host.add(kind, wanted, name, why);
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
    Args args(request);
    const std::string id = args.text("device");
    if (args.refused(error)) return {};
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
    Args args(request);
    const std::string id = args.text("device");
    std::vector<std::pair<std::string, std::string>> settings;
    // Entries that are no [key, value] pair are passed over, and a "sets"
    // that is no list gives way to "role" and "value", as they always have.
    if (const auto* sets = request["sets"].getArray()) {
        for (const auto& entry : *sets)
            if (const auto* pair = entry.getArray(); pair != nullptr && pair->size() == 2) {
                if (!settingValue((*pair)[0]) || (!settingValue((*pair)[1]) && !(*pair)[1].isVoid()))
                    args.refuse("\"sets\" takes a list of [key, value] pairs of texts, numbers or flags.");
                settings.emplace_back(textOf((*pair)[0]), settingText((*pair)[1]));
            }
    } else {
        const std::string role = args.text("role");
        if (has(request, "value") && !request["value"].isVoid() && !settingValue(request["value"]))
            args.refuse("\"value\" takes a text, a number or a flag.");
        settings.emplace_back(role, settingText(request["value"]));
    }
    if (args.refused(error)) return {};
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

juce::var deviceMappable(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string id = args.text("device");
    if (args.refused(error)) return {};
    return parsed(service.host.mappable(id));
}

juce::var deviceEvents(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int64_t since = args.integer64("since");
    if (args.refused(error)) return {};
    return parsed(service.host.events(since < 0 ? 0 : static_cast<uint64_t>(since)));
}

juce::var scanDesks(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int waitMs = std::clamp(args.integer("waitMs", 700), 100, 3000);
    if (args.refused(error)) return {};
    return service.scanDesks(waitMs);
}

namespace {

// Takes the proposal off the list, so that a failed accept can't be tried again.
bool takeProposal(Service& service, const Args& args, int32_t id, Service::Proposal& out, juce::String& error) {
    if (args.refused(error)) return false;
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

juce::var proposalAccept(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t number = args.id("proposal");
    const std::string host = args.text("host");
    const std::string port = args.text("port");
    const bool share = args.flag("share");
    Service::Proposal proposal;
    if (!takeProposal(service, args, number, proposal, error)) return {};
    std::string why;
    const std::string id = service.host.add(proposal.kind, "", proposal.name, why);
    if (id.empty()) {
        error = u8(why);
        return {};
    }
    // What the proposal brings is not checked: the user sees the device and can mend it.
    if (proposal.kind == "ylume") {
        service.host.set(id, "target.profile", proposal.profile.empty() ? "none" : proposal.profile, why);
        if (!host.empty()) service.host.set(id, "target.host", host, why);
        if (!port.empty()) service.host.set(id, "target.port", port, why);
    } else {
        const std::string protocol = proposal.output == "sacn" ? "sacn" : "artnet";
        if (!host.empty()) service.host.set(id, protocol + ".host", host, why);
        if (!port.empty()) service.host.set(id, protocol + ".port", port, why);
        service.host.set(id, protocol + ".on", "1", why);
    }
    if (share && service.engine) service.engine->setAllowRemote(proposal.peer, true);
    service.dirty = true;
    juce::var reply = obj();
    put(reply, "id", u8(id));
    return reply;
}

juce::var proposalDecline(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t number = args.id("proposal");
    Service::Proposal proposal;
    if (!takeProposal(service, args, number, proposal, error)) return {};
    return obj();
}

juce::var deviceMidi(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string endpoint = args.text("endpoint");
    const std::vector<uint8_t> bytes = args.bytes("bytes");
    if (args.refused(error)) return {};
    service.host.midiIn(endpoint, bytes.data(), bytes.size());
    return obj();
}

} // namespace orvane::commands
