#pragma once
// The commands of the local API that work on the engine and the front's own
// records. The dispatcher (Service::handle) finds them in its fixed order;
// each reads its arguments from the request, fills `error` when it fails
// (and then answers null) and sets the settings-changed flag when it changed
// something "engine.json" keeps.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace orvane {

class Engine;
class Service;

namespace commands {

using Command = juce::var (*)(Service& service, const juce::var& request, juce::String& error);

// The running engine; null, with `error` set, when there is none.
Engine* runningEngine(Service& service, juce::String& error);

// Status and peers.
juce::var log(Service& service, const juce::var& request, juce::String& error);
juce::var history(Service& service, const juce::var& request, juce::String& error);
juce::var connect(Service& service, const juce::var& request, juce::String& error);
juce::var connectDiscovered(Service& service, const juce::var& request, juce::String& error);
juce::var disconnect(Service& service, const juce::var& request, juce::String& error);
juce::var setPeer(Service& service, const juce::var& request, juce::String& error);
juce::var kill(Service& service, const juce::var& request, juce::String& error);
juce::var send(Service& service, const juce::var& request, juce::String& error);
juce::var rescan(Service& service, const juce::var& request, juce::String& error);
juce::var remoteDevices(Service& service, const juce::var& request, juce::String& error);
juce::var selectRemote(Service& service, const juce::var& request, juce::String& error);
juce::var peerRemote(Service& service, const juce::var& request, juce::String& error);
juce::var peerDevice(Service& service, const juce::var& request, juce::String& error);

// Engine-wide settings.
juce::var settings(Service& service, const juce::var& request, juce::String& error);
juce::var face(Service& service, const juce::var& request, juce::String& error);

// Routes. The route-number check of "updateRoute" and "removeRoute" comes
// first: false with its error when "routeId" names no route of the table.
bool routeNumber(Service& service, const juce::String& command, const juce::var& request, juce::String& error);
juce::var addRoute(Service& service, const juce::var& request, juce::String& error);
juce::var updateRoute(Service& service, const juce::var& request, juce::String& error);
juce::var removeRoute(Service& service, const juce::var& request, juce::String& error);
juce::var routeBudget(Service& service, const juce::var& request, juce::String& error);
juce::var routeTest(Service& service, const juce::var& request, juce::String& error);
juce::var trace(Service& service, const juce::var& request, juce::String& error);
juce::var follow(Service& service, const juce::var& request, juce::String& error);
juce::var traces(Service& service, const juce::var& request, juce::String& error);

// Network endpoints.
juce::var ipmidi(Service& service, const juce::var& request, juce::String& error);
juce::var ipmidiSet(Service& service, const juce::var& request, juce::String& error);
juce::var oscList(Service& service, const juce::var& request, juce::String& error);
juce::var oscSet(Service& service, const juce::var& request, juce::String& error);
juce::var oscRemove(Service& service, const juce::var& request, juce::String& error);

// Traffic and export.
juce::var traffic(Service& service, const juce::var& request, juce::String& error);
juce::var trafficSettings(Service& service, const juce::var& request, juce::String& error);
juce::var exportFile(Service& service, const juce::var& request, juce::String& error);
// The text with every line ending in CR LF.
std::string withCrLf(const std::string& text);
// The text written whole over the file (mode 0600); false when that failed.
bool writeFile(const std::string& path, const std::string& text);
// A space's log, as the spaces' "space.export" reply holds it, written into
// a file in the data folder; the reply names the file and its rows.
juce::var sessionLog(Service& service, const std::string& reply, juce::String& error);

// Sound: the sound record and the sound settings.
juce::var audio(Service& service, const juce::var& request, juce::String& error);
juce::var audioSet(Service& service, const juce::var& request, juce::String& error);

// The built-in device catalogue.
juce::var catalog(Service& service, const juce::var& request, juce::String& error);

// Hosted devices ("device.midi" in test mode only).
juce::var devices(Service& service, const juce::var& request, juce::String& error);
juce::var device(Service& service, const juce::var& request, juce::String& error);
juce::var deviceAdd(Service& service, const juce::var& request, juce::String& error);
juce::var deviceRemove(Service& service, const juce::var& request, juce::String& error);
juce::var deviceSet(Service& service, const juce::var& request, juce::String& error);
juce::var mappings(Service& service, const juce::var& request, juce::String& error);
juce::var deviceMappable(Service& service, const juce::var& request, juce::String& error);
juce::var deviceEvents(Service& service, const juce::var& request, juce::String& error);
juce::var deviceMidi(Service& service, const juce::var& request, juce::String& error);

// Devices other Orvanes propose, and the search for consoles to propose.
juce::var scanDesks(Service& service, const juce::var& request, juce::String& error);
juce::var proposalAccept(Service& service, const juce::var& request, juce::String& error);
juce::var proposalDecline(Service& service, const juce::var& request, juce::String& error);

// Device profiles.
juce::var profiles(Service& service, const juce::var& request, juce::String& error);
juce::var profilesReload(Service& service, const juce::var& request, juce::String& error);
juce::var profilesPlan(Service& service, const juce::var& request, juce::String& error);
juce::var deviceFromProfile(Service& service, const juce::var& request, juce::String& error);

// Test mode only.
juce::var testLoss(Service& service, const juce::var& request, juce::String& error);
juce::var testDelay(Service& service, const juce::var& request, juce::String& error);
juce::var testSuspend(Service& service, const juce::var& request, juce::String& error);
juce::var testResume(Service& service, const juce::var& request, juce::String& error);
juce::var testLinkDown(Service& service, const juce::var& request, juce::String& error);
juce::var testRebind(Service& service, const juce::var& request, juce::String& error);
juce::var tap(Service& service, const juce::var& request, juce::String& error);
juce::var tapTake(Service& service, const juce::var& request, juce::String& error);

// The preset family, with the service lock held throughout.
juce::var preset(Service& service, const juce::String& command, const juce::var& request, juce::String& error);

// The updater.
juce::var update(Service& service, const juce::var& request, juce::String& error);
juce::var updateCheck(Service& service, const juce::var& request, juce::String& error);
juce::var updateInstall(Service& service, const juce::var& request, juce::String& error);
juce::var updateSet(Service& service, const juce::var& request, juce::String& error);

} // namespace commands
} // namespace orvane
