// The command dispatcher: one fixed chain of tests, in order, so that the
// families found by a leading part and the service-mode check stand exactly
// where they must relative to the names they would otherwise hide.
#include "service/FrontJson.h"
#include "service/Service.h"
#include "service/Version.h"

#include <unistd.h>

namespace orvane {

namespace {

// Keys of every request and of the busiest reply, made once (see ApiMessages).
const juce::Identifier kCmdKey{"cmd"};
const juce::Identifier kPidKey{"pid"};
const juce::Identifier kVersionKey{"version"};

// "cmd" as text. Numbers and flags count as their text form; an object or
// an array has none that would mean anything to the user, so it counts as
// no name at all.
juce::String commandName(const juce::var& request) {
    const juce::var cmd = request[kCmdKey];
    if (cmd.isObject() || cmd.isArray()) return {};
    return cmd.toString();
}

bool setupChange(const juce::String& name, const juce::var& request) {
    return name == "addRoute" || name == "updateRoute" || name == "removeRoute" || name == "device.add" ||
           name == "device.remove" || name == "proposal.accept" ||
           (name == "setPeer" && request.hasProperty("filters"));
}

juce::var ping() {
    juce::var reply = obj();
    put(reply, kPidKey, static_cast<int>(getpid()));
    put(reply, kVersionKey, kVersion);
    return reply;
}

} // namespace

bool Service::blocked(std::string& reason) { return spaces && spaces->changesBlocked(reason); }

juce::var Service::handle(const juce::var& request, juce::String& error) {
    const juce::String name = commandName(request);

    if (setupChange(name, request)) {
        std::string reason;
        if (blocked(reason)) {
            error = u8(reason);
            return {};
        }
    }
    if (name == "ping") return ping();
    if (name.startsWith("ble.") || name.startsWith("m2.")) {
        error = "Bluetooth MIDI and Network MIDI 2.0 are not running.";
        return obj();
    }
    if (name == "state") return stateJson();
    if (name.startsWith("wan.")) {
        error = "Internet links are not running.";
        return {};
    }
    if (name == "quit") {
        quit = true;
        return obj();
    }
    error = "Unknown command \"" + name + "\".";
    return {};
}

} // namespace orvane
