// The command dispatcher: one fixed chain of tests, in order, so that the
// families found by a leading part and the service-mode check stand exactly
// where they must relative to the names they would otherwise hide.
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "midi/Utf8.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"
#include "service/update/Version.h"

#include <unistd.h>

namespace orvane {

namespace {

// Keys of every request and of the busiest reply, made once (see ApiMessages).
const juce::Identifier kCmdKey{"cmd"};
const juce::Identifier kPidKey{"pid"};
const juce::Identifier kVersionKey{"version"};
const juce::Identifier kFiltersKey{"filters"};
const juce::Identifier kRoleKey{"role"};
const juce::Identifier kSetsKey{"sets"};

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
           name == "device.remove" || name == "proposal.accept" || (name == "setPeer" && has(request, kFiltersKey));
}

// A "device.set" whose key, or the key of any two-item entry of its "sets",
// changes a device's set-up rather than operating it.
bool deviceSetUp(const juce::var& request) {
    if (has(request, kRoleKey) && Spaces::needFor(request[kRoleKey].toString().toStdString()) == needSetUp) return true;
    if (const auto* sets = request[kSetsKey].getArray())
        for (const auto& entry : *sets)
            if (const auto* pair = entry.getArray(); pair != nullptr && pair->size() == 2)
                if (Spaces::needFor((*pair)[0].toString().toStdString()) == needSetUp) return true;
    return false;
}

juce::var ping() {
    juce::var reply = obj();
    put(reply, kPidKey, static_cast<int>(getpid()));
    put(reply, kVersionKey, kVersion);
    return reply;
}

struct Entry {
    const char* name;
    commands::Command run;
};

// The message log, connections and peers.
constexpr Entry kPeerCommands[] = {
    {"log", commands::log},
    {"history", commands::history},
    {"connect", commands::connect},
    {"connectDiscovered", commands::connectDiscovered},
    {"disconnect", commands::disconnect},
    {"setPeer", commands::setPeer},
    {"kill", commands::kill},
    {"send", commands::send},
};

// Engine-wide settings, discovery, remote devices, network endpoints,
// tracing and traffic ("quit" stands among them, handled in place).
constexpr Entry kEngineCommands[] = {
    {"settings", commands::settings},
    {"face", commands::face},
    {"rescan", commands::rescan},
    {"remoteDevices", commands::remoteDevices},
    {"selectRemote", commands::selectRemote},
    {"ipmidi", commands::ipmidi},
    {"ipmidi.set", commands::ipmidiSet},
    {"osc.list", commands::oscList},
    {"osc.set", commands::oscSet},
    {"osc.remove", commands::oscRemove},
    {"route.budget", commands::routeBudget},
    {"route.test", commands::routeTest},
    {"trace", commands::trace},
    {"follow", commands::follow},
    {"traces", commands::traces},
    {"traffic", commands::traffic},
    {"traffic.settings", commands::trafficSettings},
    {"export", commands::exportFile},
};

// The front's other commands that this engine has: sound, the device
// catalogue, the calls to another Orvane, the updater and device profiles.
constexpr Entry kFrontCommands[] = {
    {"audio", commands::audio},
    {"audio.set", commands::audioSet},
    {"catalog", commands::catalog},
    {"mappings", commands::mappings},
    {"device.mappable", commands::deviceMappable},
    {"device.events", commands::deviceEvents},
    {"devices", commands::devices},
    {"device", commands::device},
    {"device.add", commands::deviceAdd},
    {"device.remove", commands::deviceRemove},
    {"peerRemote", commands::peerRemote},
    {"peerDevice", commands::peerDevice},
    {"device.set", commands::deviceSet},
    {"update", commands::update},
    {"update.check", commands::updateCheck},
    {"update.install", commands::updateInstall},
    {"update.set", commands::updateSet},
    {"scanDesks", commands::scanDesks},
    {"proposal.accept", commands::proposalAccept},
    {"proposal.decline", commands::proposalDecline},
    {"profiles", commands::profiles},
    {"profiles.reload", commands::profilesReload},
    {"profiles.plan", commands::profilesPlan},
    {"device.fromProfile", commands::deviceFromProfile},
};

// Only in test mode: the commands with which test tools disturb the engine.
constexpr Entry kTestCommands[] = {
    {"device.midi", commands::deviceMidi}, {"testLoss", commands::testLoss},
    {"testDelay", commands::testDelay},    {"testSuspend", commands::testSuspend},
    {"testResume", commands::testResume},  {"testLinkDown", commands::testLinkDown},
    {"testRebind", commands::testRebind},  {"tap", commands::tap},
    {"tapTake", commands::tapTake},
};

template <size_t N> commands::Command find(const Entry (&table)[N], const juce::String& name) {
    for (const auto& entry : table)
        if (name == entry.name) return entry.run;
    return nullptr;
}

} // namespace

// Every request the API threads read goes to the dispatcher.
void Service::listen() {
    server = std::make_unique<api::ApiServer>(
        [this](const juce::var& request, juce::String& error) { return handle(request, error); }, quit);
    server->start(claim);
}

bool Service::blocked(std::string& reason) { return spaces && spaces->changesBlocked(reason); }

juce::var Service::handle(const juce::var& request, juce::String& error) {
    const juce::String name = commandName(request);

    if (name == "account") return account.status();
    if (name == "account.signIn") {
        juce::var started;
        std::string failure;
        if (account.startSignIn(started, failure)) return started;
        error = u8(failure);
        return {};
    }
    if (name == "account.cancel") {
        account.cancelSignIn();
        return obj();
    }
    if (name == "account.signOut") {
        account.signOut();
        return account.status();
    }

    if (name.startsWith("preset.")) return commands::preset(*this, name, request, error);
    if (setupChange(name, request) || (name == "device.set" && deviceSetUp(request))) {
        std::string reason;
        if (blocked(reason)) {
            error = u8(reason);
            return {};
        }
    }
    if (name.startsWith("space") && spaces) {
        std::string reply, failure;
        if (!spaces->command(jsonLine(request), reply, failure)) {
            error = u8(failure);
            return {};
        }
        if (name == "space.export") return commands::sessionLog(*this, reply, error);
        return parseJson(u8(reply));
    }
    if (name == "ping") return ping();
    if (name.startsWith("ble.") || name.startsWith("m2.")) {
        if (!wireless) {
            error = "Bluetooth MIDI and Network MIDI 2.0 are not running.";
            return obj();
        }
        std::string failure;
        bool save = false;
        juce::var reply = wireless->handle(request, failure, save);
        if (save) dirty = true;
        if (!failure.empty()) error = u8(failure);
        return reply;
    }
    if (name == "state") return stateJson();
    if (name.startsWith("wan.")) {
        if (wan) return handleWan(name, request, error);
        error = "Internet links are not running.";
        return {};
    }
    if (const auto run = find(kPeerCommands, name)) return run(*this, request, error);
    if ((name == "updateRoute" || name == "removeRoute") && !commands::routeNumber(*this, name, request, error))
        return {};
    if (name == "addRoute") return commands::addRoute(*this, request, error);
    if (name == "updateRoute") return commands::updateRoute(*this, request, error);
    if (name == "removeRoute") return commands::removeRoute(*this, request, error);
    if (name == "quit") {
        quit = true;
        // Before the reply: whoever asked may start the next engine at once.
        if (server) server->stopListening();
        return obj();
    }
    if (const auto run = find(kEngineCommands, name)) return run(*this, request, error);
    if (const auto run = find(kFrontCommands, name)) return run(*this, request, error);
    if (test)
        if (const auto run = find(kTestCommands, name)) return run(*this, request, error);
    error = "Unknown command \"" + name + "\".";
    return {};
}

} // namespace orvane
