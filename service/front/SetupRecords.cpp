// The user's set-up as "engine.json" and presets keep it: the peers this
// engine connects to by itself, with their per-peer settings, and the
// user's routes with their peer ends named.
#include "engine/Engine.h"
#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/front/Service.h"
#include "service/records/PeerRecords.h"
#include "service/records/RecordWriter.h"

namespace orvane {

namespace {

// Decides which picks outlive a restart. "waiting" is matched as a prefix, so any text after it
// makes no difference; a pick with another status is left out of the record.
bool remotePickKept(const std::string& status) {
    return status == "on" || status == "asking" || status.rfind("waiting", 0) == 0;
}

// A peer the engine connects to by itself, as the set-up keeps it.
const Field<PeerInfo> knownFields[] = {
    field<&PeerInfo::name>("name"),
    field<&PeerInfo::address>("host"),
    field<&PeerInfo::port>("port"),
    {"keep", [](const PeerInfo&) { return juce::var(true); }},
    {"filters", [](const PeerInfo& peer) { return filtersJson(peer.filters); }},
    field<&PeerInfo::redundancy>("redundancy"),
    field<&PeerInfo::reliablePcSysex>("reliablePcSysex"),
    field<&PeerInfo::allowRemote>("allowRemote"),
    field<&PeerInfo::dualPath>("dualPath"),
    field<&PeerInfo::jitterMs>("jitterMs"),
    field<&PeerInfo::jitterAll>("jitterAll"),
    field<&PeerInfo::clockRegen>("clockRegen"),
    field<&PeerInfo::deadAfterMs>("deadAfterMs"),
    field<&PeerInfo::holdS>("holdS"),
    {"remotePicks",
     [](const PeerInfo& peer) {
         juce::Array<juce::var> picks;
         // The selection key is saved whole; applyKnown takes it apart again by its prefix.
         for (const auto& [selection, status] : peer.remoteSelections)
             if (remotePickKept(status)) picks.add(u8(selection));
         return juce::var(picks);
     }},
};

} // namespace

juce::var Service::knownJson(const PeerInfo& peer) { return writeRecord(peer, knownFields); }

// With number 0 it connects a new peer from the record; with another number it applies the
// settings to that peer and does not read host, port or keep. Returns the peer's number, or 0 when
// there is no engine or the connection was refused, with the reason left to connect to put in
// error.
int32_t Service::applyKnown(const juce::var& record, std::string& error, int32_t number) {
    if (!engine) return 0;
    const std::string name = textOf(record["name"]);
    if (number == 0) {
        // Only the low 16 bits count: 70540 becomes 5004.
        const auto port = static_cast<uint16_t>(int64Of(record["port"]) & 0xFFFF);
        const bool keep = has(record, "keep") ? flagOf(record["keep"]) : true;
        number = engine->connect(textOf(record["host"]), port, name, keep, &error);
        if (number == 0) return 0;
    }
    // A record without filters means nothing filtered.
    engine->setFilters(number, filtersFrom(record["filters"]));
    // Unlike filters, a setting the record lacks is not touched.
    if (has(record, "redundancy")) engine->setRedundancy(number, intOf(record["redundancy"]), 0);
    if (has(record, "reliablePcSysex")) engine->setReliablePcSysex(number, flagOf(record["reliablePcSysex"]));
    if (has(record, "allowRemote")) engine->setAllowRemote(number, flagOf(record["allowRemote"]));
    applyReliability(number, record);
    // Picks are only switched on here; one that the record does not list is not switched off.
    if (const auto* picks = record["remotePicks"].getArray()) {
        for (const auto& pick : *picks) {
            const std::string key = textOf(pick);
            // "in:Keys" selects "Keys" with true, "out:Synth" selects "Synth" with false. The size
            // test keeps substr(4) inside the string, and shorter keys are skipped.
            if (key.rfind("in:", 0) == 0)
                engine->selectRemote(number, true, key.substr(3), true);
            else if (key.size() >= 4)
                engine->selectRemote(number, false, key.substr(4), true);
        }
    }
    return number;
}

void Service::applyReliability(int32_t number, const juce::var& record) {
    if (!engine) return;
    if (has(record, "dualPath")) engine->setDualPath(number, flagOf(record["dualPath"]));
    // setJitter takes both values at once, so the one the record lacks is filled from the live
    // peer: a record with only jitterMs 5 keeps the peer's present jitterAll.
    if (has(record, "jitterMs") || has(record, "jitterAll")) {
        int ms = 0;
        bool all = false;
        for (const auto& peer : engine->peers()) {
            if (peer.id != number) continue;
            ms = peer.jitterMs;
            all = peer.jitterAll;
            break;
        }
        if (has(record, "jitterMs")) ms = intOf(record["jitterMs"]);
        if (has(record, "jitterAll")) all = flagOf(record["jitterAll"]);
        engine->setJitter(number, ms, all);
    }
    if (has(record, "clockRegen")) engine->setClockRegen(number, flagOf(record["clockRegen"]));
    // One call carries both values: a missing deadAfterMs goes in as 0, a missing holdS as -1.
    if (has(record, "deadAfterMs") || has(record, "holdS"))
        engine->setTimeouts(number, has(record, "deadAfterMs") ? intOf(record["deadAfterMs"]) : 0,
                            has(record, "holdS") ? intOf(record["holdS"]) : -1);
}

// Closed peers are included here, so a route end that points at one can still be named.
PeerNames Service::namesNow() {
    PeerNames names;
    if (engine)
        for (const auto& peer : engine->peers()) names[peer.id] = peer.name;
    return names;
}

// A snapshot without closed peers. Take it after the connections are made, as secondRead does, or
// routes to the new peers will not resolve. When two peers share a name, the later one in the list
// wins.
PeerIds Service::idsNow() {
    PeerIds ids;
    if (engine)
        for (const auto& peer : engine->peers())
            if (peer.state != "closed") ids[peer.name] = peer.id;
    return ids;
}

// Works on a copy, so the route passed in keeps its numbered ends.
Route Service::routeByName(const Route& route, const PeerNames& names) {
    Route named = route;
    named.from = nameEnd(route.from, names);
    named.to = nameEnd(route.to, names);
    return named;
}

// True only when both ends were found and the engine took the route. On false, secondRead keeps
// the record if it names a connection still waiting.
bool Service::addRouteByName(const juce::var& record, const PeerIds& ids) {
    if (!engine) return false;
    Route route;
    std::string error;
    if (!routeFrom(record, route, error)) return false;
    const bool from = resolveEnd(route.from, ids, route.from);
    const bool to = resolveEnd(route.to, ids, route.to);
    return from && to && engine->addRoute(route, error, nullptr);
}

juce::var Service::namedRoutes() {
    juce::Array<juce::var> list;
    if (!engine) return list;
    const PeerNames names = namesNow();
    for (const auto& route : engine->routes()) {
        // Automatic routes and those with a remote owner stay out of the saved list.
        if (route.automatic || route.remoteOwner != 0) continue;
        const Route named = routeByName(route, names);
        // An end without a name could not be found again in the next run, so the whole route is
        // dropped.
        if (named.from.empty() || named.to.empty()) continue;
        list.add(routeJson(named));
    }
    return list;
}

} // namespace orvane
