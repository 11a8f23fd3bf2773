/*
 * Turns routes and their rules into JSON records and back, and rewrites route ends between peer
 * numbers and peer names. routeJson calls ruleJson for each rule, and routeFrom calls ruleFrom the
 * same way, both sides sharing the identifiers in key so that a field is spelled alike in each
 * direction. Records carry more than is read back: counters and other live facts go out only.
 * nameEnd and resolveEnd are a pair for route ends that belong to a peer, and both pass local ends
 * through as they are.
 */
#include "service/RouteRecords.h"

#include "service/FrontJson.h"
#include "service/Values.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// Made once: the state record and every save write these many times over.
namespace key {
// Writer and reader use the same identifiers; changing one string here makes records written
// earlier lose that field when they are read.
const juce::Identifier id{"id"}, from{"from"}, to{"to"}, enabled{"enabled"}, automatic{"automatic"}, lane{"lane"},
    remoteOwner{"remoteOwner"}, tripped{"tripped"}, passed{"passed"}, dropped{"dropped"}, priority{"priority"},
    rateLimit{"rateLimit"}, thin{"thin"}, thinned{"thinned"}, held{"held"}, overflow{"overflow"}, delayed{"delayed"},
    rules{"rules"}, kind{"kind"}, types{"types"}, channels{"channels"}, clock{"clock"}, sense{"sense"}, sysex{"sysex"},
    filterChannels{"filterChannels"}, map{"map"}, amount{"amount"}, lo{"lo"}, hi{"hi"}, ccFrom{"ccFrom"}, ccTo{"ccTo"},
    inLo{"inLo"}, inHi{"inHi"}, outLo{"outLo"}, outHi{"outHi"}, curve{"curve"}, text{"text"}, fLo{"fLo"}, fHi{"fHi"},
    describe{"describe"};
} // namespace key

// juce::var has no unsigned 64-bit form, so counters go out as signed; a value above 2^63 - 1
// would come out negative.
juce::var big(uint64_t value) { return static_cast<juce::int64>(value); }

// Writes every field whatever the rule's kind, so the record always has the same shape. "describe"
// is text for a reader; ruleFrom ignores it.
juce::var ruleJson(const Rule& rule) {
    juce::var out = obj();
    put(out, key::kind, u8(Rule::name(rule.kind)));
    // Widened to 64 bits because a mask with its top bit set would turn negative as an int:
    // 0xFFFFFFFF stays 4294967295.
    put(out, key::types, static_cast<juce::int64>(rule.match.types));
    put(out, key::channels, static_cast<int>(rule.match.channels));
    put(out, key::clock, rule.filter.clock);
    put(out, key::sense, rule.filter.sense);
    put(out, key::sysex, rule.filter.sysex);
    put(out, key::filterChannels, static_cast<int>(rule.filter.channels));
    juce::Array<juce::var> map;
    map.ensureStorageAllocated(16);
    for (const uint8_t channel : rule.map) map.add(static_cast<int>(channel));
    put(out, key::map, map);
    put(out, key::amount, rule.amount);
    put(out, key::lo, rule.lo);
    put(out, key::hi, rule.hi);
    put(out, key::ccFrom, rule.ccFrom);
    put(out, key::ccTo, rule.ccTo);
    put(out, key::inLo, rule.inLo);
    put(out, key::inHi, rule.inHi);
    put(out, key::outLo, rule.outLo);
    put(out, key::outHi, rule.outHi);
    put(out, key::curve, u8(rule.curve));
    put(out, key::text, u8(rule.text));
    put(out, key::fLo, static_cast<double>(rule.fLo));
    put(out, key::fHi, static_cast<double>(rule.fHi));
    put(out, key::describe, u8(rule.describe()));
    return out;
}

// Cuts a number to a 16-bit channel mask instead of refusing it: 70000 becomes 4464.
uint16_t low16(const juce::var& value) { return static_cast<uint16_t>(int64Of(value) & 0xFFFF); }

// Overlays a record on the rule it is given: most fields missing from the record keep the value
// the rule already had, so the caller passes a fresh Rule to get its defaults. An unknown kind is
// the one thing refused; numbers are not checked against a range here.
bool ruleFrom(const juce::var& record, Rule& rule, std::string& error) {
    const std::string kind = textOf(record[key::kind]);
    if (!Rule::kindFromName(kind, rule.kind)) {
        error = "Unknown rule \"" + kind + "\".";
        return false;
    }
    if (has(record, key::types)) rule.match.types = static_cast<uint32_t>(int64Of(record[key::types]) & 0xFFFFFFFF);
    if (has(record, key::channels)) rule.match.channels = low16(record[key::channels]);
    rule.filter.clock = flagOf(record[key::clock]);
    rule.filter.sense = flagOf(record[key::sense]);
    rule.filter.sysex = flagOf(record[key::sysex]);
    if (has(record, key::filterChannels)) rule.filter.channels = low16(record[key::filterChannels]);
    // A shorter list changes only its first channels and entries past 16 are ignored. The mask
    // keeps each target between 0 and 15, so 17 becomes 1.
    if (const auto* map = record[key::map].getArray())
        for (int i = 0; i < map->size() && i < 16; ++i)
            rule.map[static_cast<size_t>(i)] = static_cast<uint8_t>(int64Of(map->getReference(i)) & 0x0F);
    rule.amount = intOf(record[key::amount]);
    if (has(record, key::lo)) rule.lo = intOf(record[key::lo]);
    if (has(record, key::hi)) rule.hi = intOf(record[key::hi]);
    if (has(record, key::ccFrom)) rule.ccFrom = intOf(record[key::ccFrom]);
    if (has(record, key::ccTo)) rule.ccTo = intOf(record[key::ccTo]);
    if (has(record, key::inLo)) rule.inLo = intOf(record[key::inLo]);
    if (has(record, key::inHi)) rule.inHi = intOf(record[key::inHi]);
    // A velocity curve without a stated lower output starts at 1, since in MIDI a note-on with
    // velocity 0 counts as a note-off. A stated 0 is kept.
    if (has(record, key::outLo))
        rule.outLo = intOf(record[key::outLo]);
    else if (rule.kind == Rule::Kind::velocityCurve)
        rule.outLo = 1;
    if (has(record, key::outHi)) rule.outHi = intOf(record[key::outHi]);
    if (has(record, key::curve)) rule.curve = textOf(record[key::curve]);
    if (has(record, key::text)) rule.text = textOf(record[key::text]);
    if (has(record, key::fLo)) rule.fLo = floatOf(record[key::fLo]);
    if (has(record, key::fHi)) rule.fHi = floatOf(record[key::fHi]);
    return true;
}

} // namespace

// The id, the automatic, remoteOwner and tripped fields and the counters are for whoever reads the
// record; routeFrom does not take them back.
juce::var routeJson(const Route& route) {
    juce::var out = obj();
    put(out, key::id, route.id);
    put(out, key::from, u8(route.from));
    put(out, key::to, u8(route.to));
    put(out, key::enabled, route.enabled);
    put(out, key::automatic, route.automatic);
    put(out, key::lane, u8(route.lane));
    put(out, key::remoteOwner, route.remoteOwner);
    put(out, key::tripped, route.tripped);
    put(out, key::passed, big(route.passed));
    put(out, key::dropped, big(route.dropped));
    put(out, key::priority, route.priority);
    put(out, key::rateLimit, route.rateLimit);
    put(out, key::thin, route.thin);
    put(out, key::thinned, big(route.thinned));
    put(out, key::held, big(route.held));
    put(out, key::overflow, big(route.overflow));
    put(out, key::delayed, big(route.delayed));
    juce::Array<juce::var> rules;
    rules.ensureStorageAllocated(static_cast<int>(route.rules.size()));
    for (const auto& rule : route.rules) rules.add(ruleJson(rule));
    put(out, key::rules, rules);
    return out;
}

// Expects a route without rules, since the record's rules are appended to those present. On false
// the route is left partly filled and error names the unknown rule, so the caller should drop it.
bool routeFrom(const juce::var& record, Route& route, std::string& error) {
    route.from = textOf(record[key::from]);
    route.to = textOf(record[key::to]);
    route.enabled = has(record, key::enabled) ? flagOf(record[key::enabled]) : true;
    route.lane = has(record, key::lane) ? textOf(record[key::lane]) : "auto";
    if (has(record, key::priority)) route.priority = intOf(record[key::priority]);
    // A negative limit is raised to 0.
    if (has(record, key::rateLimit)) route.rateLimit = std::max(0, intOf(record[key::rateLimit]));
    if (has(record, key::thin)) route.thin = flagOf(record[key::thin]);
    if (const auto* rules = record[key::rules].getArray()) {
        for (const auto& element : *rules) {
            Rule rule;
            // One bad rule rejects the whole route, so a route is not accepted with part of its
            // rules missing.
            if (!ruleFrom(element, rule, error)) return false;
            route.rules.push_back(std::move(rule));
        }
    }
    return true;
}

// Tells by prefix whether an end is free of any peer number. A new local kind must be added to
// this list, or nameEnd would read the digits after its colon as a peer.
bool localEp(const std::string& endpoint) {
    for (const char* prefix : {"midiin:", "midiout:", "dev:", "ipmidi:", "osc:", "ble:", "m2:", "tport:"})
        if (endpoint.rfind(prefix, 0) == 0) return true;
    return false;
}

// Replaces the peer number after the colon by that peer's name: with 7 known as "studio", "x:7"
// becomes "x@studio". Empty when there is no colon or the number has no name.
std::string nameEnd(const std::string& endpoint, const PeerNames& names) {
    if (localEp(endpoint)) return endpoint;
    const size_t colon = endpoint.find(':');
    if (colon == std::string::npos) return {};
    int64_t number = 0;
    for (size_t i = colon + 1; i < endpoint.size() && endpoint[i] >= '0' && endpoint[i] <= '9'; ++i) {
        number = number * 10 + (endpoint[i] - '0');
        // Checked after every digit, so neither the sum nor the later cast can overflow:
        // 2147483647 still passes, 2147483648 gives an empty answer.
        if (number > std::numeric_limits<int32_t>::max()) return {};
    }
    const auto found = names.find(static_cast<int32_t>(number));
    if (found == names.end()) return {};
    return endpoint.substr(0, colon) + "@" + found->second;
}

// The way back from nameEnd: "x@studio" becomes "x:7" when ids holds 7 for "studio". On false,
// endpoint is not touched.
bool resolveEnd(const std::string& named, const PeerIds& ids, std::string& endpoint) {
    if (localEp(named)) {
        endpoint = named;
        return true;
    }
    // Splits at the first "@", so a peer name may itself contain one: "x@a@b" looks up "a@b".
    const size_t at = named.find('@');
    if (at == std::string::npos) return false;
    const auto found = ids.find(named.substr(at + 1));
    if (found == ids.end()) return false;
    endpoint = named.substr(0, at) + ":" + std::to_string(found->second);
    return true;
}

} // namespace orvane
