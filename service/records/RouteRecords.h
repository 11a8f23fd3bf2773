#pragma once
// A route of the route table as one JSON object, and the naming of its
// peer ends for storage: peers are numbered anew in every run, so a stored
// route names a peer's session or virtual port end as the prefix, "@" and
// the peer's name ("peer@Stage"), turned back into this run's number when
// the route is read again.
#include "midi/Route.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>

namespace orvane {

// Every member of the route and of each rule, in the record's order.
juce::var routeJson(const Route& route);

// Fills the route from the record over whatever it holds (callers start
// from a fresh Route). False with `Unknown rule "X".` when a rule's kind is
// not one of the twelve names; the route is not checked here.
bool routeFrom(const juce::var& record, Route& route, std::string& error);

// An end whose id means the same thing in every run ("midiin:", "midiout:",
// "dev:", "ipmidi:", "osc:", "ble:", "m2:", "tport:").
bool localEp(const std::string& endpoint);

using PeerNames = std::map<int32_t, std::string>; // peer number -> name
using PeerIds = std::map<std::string, int32_t>;   // peer name -> number

// The stored form of one end: a local end as it is, a peer end as the
// prefix, "@" and the peer's name; empty when the peer is not in the map.
std::string nameEnd(const std::string& endpoint, const PeerNames& names);
// This run's form of a stored end; false when its peer is not in the map.
bool resolveEnd(const std::string& named, const PeerIds& ids, std::string& endpoint);

} // namespace orvane
