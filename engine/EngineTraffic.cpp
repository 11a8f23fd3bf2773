// The engine's side of the traffic statistics: once a second the running
// counters of every peer, endpoint, network endpoint and route go to the
// sampler, whose alerts become engine alerts; and the front's reads.
#include "engine/Engine.h"
#include "engine/NetEndpoints.h"
#include "engine/Peer.h"

namespace orvane {

namespace {

// Turns the part of an endpoint key before the colon into the sampler's kind; a prefix not listed
// is its own kind.
std::string kindOf(const std::string& prefix) {
    if (prefix == "port") return "midiPort";
    if (prefix == "midiin") return "midiIn";
    if (prefix == "midiout") return "midiOut";
    if (prefix == "dev") return "device";
    if (prefix == "ipmidi") return "ipMidi";
    return prefix;
}

} // namespace

// Call with engineLock held. The order of the loops matters: peers fill portNames for the router
// loop, and network endpoints come after the router's counts because they replace them.
void Engine::sampleTrafficLocked(uint64_t) {
    std::map<std::string, TrafficCounters> input;
    std::map<std::string, std::string> portNames;
    for (const auto& p : peerList) {
        const Peer& peer = *p;
        TrafficCounters& c = input[peerEp(peer.id)];
        c.kind = "rtpPeer";
        c.name = peer.name;
        c.msgsIn = peer.messagesIn;
        c.msgsOut = peer.messagesOut;
        c.bytesIn = peer.bytesIn();
        c.bytesOut = peer.bytesOut();
        c.packets = peer.packetsIn();
        c.lost = peer.rtpIn.lost;
        c.recovered = peer.rtpIn.recoveries;
        // A peer without an outgoing lane reports 0 resent instead of following a null pointer.
        c.resent = peer.laneOut ? peer.laneOut->resent : 0;
        c.dropped = peer.filteredIn + peer.filteredOut;
        // Keyed like the router's endpoint for this peer's port, so peer 3 gives the display name
        // for "port:3", which would otherwise show as just "3".
        portNames["port:" + std::to_string(peer.id)] = "Orvane \u00B7 " + peer.name;
    }
    for (const auto& [key, count] : router.counts) {
        // Peer rows come from the loop above; taking the router's counts as well would overwrite
        // their names and totals.
        if (key.rfind("peer:", 0) == 0) continue;
        // Only the first colon splits: "midiin:A:B" gets kind "midiIn" and name "A:B". A key
        // without a colon serves as both kind and name.
        const size_t colon = key.find(':');
        TrafficCounters& c = input[key];
        c.kind = kindOf(colon == std::string::npos ? key : key.substr(0, colon));
        const auto named = portNames.find(key);
        c.name = named != portNames.end() ? named->second : (colon == std::string::npos ? key : key.substr(colon + 1));
        c.msgsIn = count.msgsIn;
        c.bytesIn = count.bytesIn;
        c.msgsOut = count.msgsOut;
        c.bytesOut = count.bytesOut;
        c.dropped = count.dropped;
    }
    if (netEndpoints) {
        for (const auto& row : netEndpoints->status()) {
            TrafficCounters& c = input[row.id];
            // The router may have filled a row under the same id. It is wiped so that the
            // endpoint's own counters replace those figures and are not mixed with them.
            c = TrafficCounters{};
            c.kind = row.kind;
            c.name = row.name;
            c.msgsIn = row.msgsIn;
            c.msgsOut = row.msgsOut;
            c.bytesIn = row.bytesIn;
            c.bytesOut = row.bytesOut;
            c.dropped = row.unmapped; // what came in and could not be turned into MIDI
        }
    }
    for (const auto& route : router.routes) {
        // The "route:" prefix keeps a route's number apart from a peer or port with the same
        // number. msgsOut holds what the route passed on.
        TrafficCounters& c = input["route:" + std::to_string(route.id)];
        c.kind = "route";
        c.name = route.from + " \u2192 " + route.to;
        c.msgsOut = route.passed;
        c.dropped = route.dropped;
        c.held = route.held;
        c.thinned = route.thinned;
    }
    traffic.sample(wallNowMs(), input);
    std::vector<Traffic::Alert> raised;
    // The swap empties the sampler's list, so an alert is raised once and not again next second,
    // and the loop runs over a local list that alert() cannot change.
    raised.swap(traffic.alerts);
    for (const auto& a : raised) alert(0, a.level.c_str(), a.text);
}

std::vector<Traffic::Row> Engine::trafficNow() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return traffic.current();
}

// The result is handed back by value, so the caller can work on it after the lock is released.
std::vector<TrafficSample> Engine::trafficHistory(const std::string& key, uint64_t since) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return traffic.history(key, since);
}

void Engine::setTrafficKeep(int minutes) {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    traffic.setKeep(minutes);
}

int Engine::trafficKeep() {
    std::lock_guard<std::recursive_mutex> hold(engineLock);
    return traffic.keepMinutes;
}

std::string Engine::trafficExport(bool json) {
    // A whole history takes long to write: copy it under the lock, write it outside.
    Traffic copy;
    {
        std::lock_guard<std::recursive_mutex> hold(engineLock);
        // json() and csv() run on this partial copy. If either comes to read another field of
        // Traffic, that field must be copied here too, or the export will show its default.
        copy.series = traffic.series;
        copy.keepMinutes = traffic.keepMinutes;
    }
    return json ? copy.json() : copy.csv();
}

} // namespace orvane
