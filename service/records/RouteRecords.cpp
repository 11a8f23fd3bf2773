/*
 * Converts a route and its rules to JSON and back, and renames the peer ends of routes between
 * this run's numbers and lasting names. Writing is driven by two tables: routeFields lists a
 * route's keys, and its "rules" entry runs ruleFields over each rule. Reading is by hand in
 * routeFrom, which calls ruleFrom for each element, so a new member needs an entry in a table and
 * a line in a reader. nameEnd and resolveEnd are each other's inverse for peer ends and pass local
 * ends through unchanged.
 */
#include "service/records/RouteRecords.h"

#include "midi/FrontJson.h"
#include "midi/Values.h"
#include "service/records/RecordWriter.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// Made once: every read of a stored route reads these many times over.
namespace routeKey {
// Used by the readers alone; the tables below make their own keys from the same texts, so renaming
// one means changing both places.
const juce::Identifier from{"from"}, to{"to"}, enabled{"enabled"}, lane{"lane"}, priority{"priority"},
    rateLimit{"rateLimit"}, thin{"thin"}, rules{"rules"}, kind{"kind"}, types{"types"}, channels{"channels"},
    clock{"clock"}, sense{"sense"}, sysex{"sysex"}, filterChannels{"filterChannels"}, map{"map"}, amount{"amount"},
    lo{"lo"}, hi{"hi"}, ccFrom{"ccFrom"}, ccTo{"ccTo"}, inLo{"inLo"}, inHi{"inHi"}, outLo{"outLo"}, outHi{"outHi"},
    curve{"curve"}, text{"text"}, fLo{"fLo"}, fHi{"fHi"};
} // namespace routeKey

// The order here is the order in the JSON, and a rule writes all of these whatever its kind.
// "channels" belongs to the match and "filterChannels" to the filter. "describe" is written for
// display and is not read back by ruleFrom.
const Field<Rule> ruleFields[] = {
    {"kind", [](const Rule& rule) { return juce::var(u8(Rule::name(rule.kind))); }},
    {"types", [](const Rule& rule) { return fieldJson(rule.match.types); }},
    {"channels", [](const Rule& rule) { return fieldJson(rule.match.channels); }},
    {"clock", [](const Rule& rule) { return fieldJson(rule.filter.clock); }},
    {"sense", [](const Rule& rule) { return fieldJson(rule.filter.sense); }},
    {"sysex", [](const Rule& rule) { return fieldJson(rule.filter.sysex); }},
    {"filterChannels", [](const Rule& rule) { return fieldJson(rule.filter.channels); }},
    {"map",
     [](const Rule& rule) {
         // Built by hand because fieldJson has no form for a list; it would stop the build.
         juce::Array<juce::var> map;
         map.ensureStorageAllocated(16);
         for (const uint8_t channel : rule.map) map.add(static_cast<int>(channel));
         return juce::var(map);
     }},
    field<&Rule::amount>("amount"),
    field<&Rule::lo>("lo"),
    field<&Rule::hi>("hi"),
    field<&Rule::ccFrom>("ccFrom"),
    field<&Rule::ccTo>("ccTo"),
    field<&Rule::inLo>("inLo"),
    field<&Rule::inHi>("inHi"),
    field<&Rule::outLo>("outLo"),
    field<&Rule::outHi>("outHi"),
    field<&Rule::curve>("curve"),
    field<&Rule::text>("text"),
    field<&Rule::fLo>("fLo"),
    field<&Rule::fHi>("fHi"),
    {"describe", [](const Rule& rule) { return juce::var(u8(rule.describe())); }},
};

// "id", "automatic", "remoteOwner", "tripped" and the counters go out only: routeFrom ignores
// them, so a stored record cannot set them.
const Field<Route> routeFields[] = {
    field<&Route::id>("id"),
    field<&Route::from>("from"),
    field<&Route::to>("to"),
    field<&Route::enabled>("enabled"),
    field<&Route::automatic>("automatic"),
    field<&Route::lane>("lane"),
    field<&Route::remoteOwner>("remoteOwner"),
    field<&Route::tripped>("tripped"),
    field<&Route::passed>("passed"),
    field<&Route::dropped>("dropped"),
    field<&Route::priority>("priority"),
    field<&Route::rateLimit>("rateLimit"),
    field<&Route::thin>("thin"),
    field<&Route::thinned>("thinned"),
    field<&Route::held>("held"),
    field<&Route::overflow>("overflow"),
    field<&Route::delayed>("delayed"),
    {"rules", [](const Route& route) { return writeRecords(route.rules, ruleFields); }},
};

// Masks and does not clamp: 65537 gives 1, and -1 gives 65535.
uint16_t low16(const juce::var& value) { return static_cast<uint16_t>(int64Of(value) & 0xFFFF); }

// Expects a fresh Rule, since an absent member mostly leaves what the rule already holds. The
// three filter flags and "amount" have no presence check: when absent they become whatever flagOf
// and intOf make of an empty value.
bool ruleFrom(const juce::var& record, Rule& rule, std::string& error) {
    const std::string kind = textOf(record[routeKey::kind]);
    // The kind must be read first, as the default of "outLo" below depends on it.
    if (!Rule::kindFromName(kind, rule.kind)) {
        error = "Unknown rule \"" + kind + "\".";
        return false;
    }
    // Read through 64 bits because the upper half of the range does not fit an int: 4294967295
    // comes back whole.
    if (has(record, routeKey::types))
        rule.match.types = static_cast<uint32_t>(int64Of(record[routeKey::types]) & 0xFFFFFFFF);
    if (has(record, routeKey::channels)) rule.match.channels = low16(record[routeKey::channels]);
    rule.filter.clock = flagOf(record[routeKey::clock]);
    rule.filter.sense = flagOf(record[routeKey::sense]);
    rule.filter.sysex = flagOf(record[routeKey::sysex]);
    if (has(record, routeKey::filterChannels)) rule.filter.channels = low16(record[routeKey::filterChannels]);
    // A value that is no array leaves the map alone, a short one changes only its first entries,
    // and elements past the sixteenth are ignored. Each keeps its low four bits, so 17 is stored
    // as 1.
    if (const auto* map = record[routeKey::map].getArray())
        for (int i = 0; i < map->size() && i < 16; ++i)
            rule.map[static_cast<size_t>(i)] = static_cast<uint8_t>(int64Of(map->getReference(i)) & 0x0F);
    rule.amount = intOf(record[routeKey::amount]);
    if (has(record, routeKey::lo)) rule.lo = intOf(record[routeKey::lo]);
    if (has(record, routeKey::hi)) rule.hi = intOf(record[routeKey::hi]);
    if (has(record, routeKey::ccFrom)) rule.ccFrom = intOf(record[routeKey::ccFrom]);
    if (has(record, routeKey::ccTo)) rule.ccTo = intOf(record[routeKey::ccTo]);
    if (has(record, routeKey::inLo)) rule.inLo = intOf(record[routeKey::inLo]);
    if (has(record, routeKey::inHi)) rule.inHi = intOf(record[routeKey::inHi]);
    // MIDI reads a note-on with velocity 0 as a note-off, so a velocity curve without "outLo"
    // starts at 1. An explicit 0 is kept, and other kinds keep the Rule's own default.
    if (has(record, routeKey::outLo))
        rule.outLo = intOf(record[routeKey::outLo]);
    else if (rule.kind == Rule::Kind::velocityCurve)
        rule.outLo = 1;
    if (has(record, routeKey::outHi)) rule.outHi = intOf(record[routeKey::outHi]);
    if (has(record, routeKey::curve)) rule.curve = textOf(record[routeKey::curve]);
    if (has(record, routeKey::text)) rule.text = textOf(record[routeKey::text]);
    if (has(record, routeKey::fLo)) rule.fLo = floatOf(record[routeKey::fLo]);
    if (has(record, routeKey::fHi)) rule.fHi = floatOf(record[routeKey::fHi]);
    return true;
}

} // namespace

juce::var routeJson(const Route& route) { return writeRecord(route, routeFields); }

// An absent "enabled" means true and an absent "lane" means "auto", whatever the route held
// before. Rules are appended to those already there. On false the route is left half filled, with
// the rules before the refused one in it, so the caller has to drop it.
bool routeFrom(const juce::var& record, Route& route, std::string& error) {
    route.from = textOf(record[routeKey::from]);
    route.to = textOf(record[routeKey::to]);
    route.enabled = has(record, routeKey::enabled) ? flagOf(record[routeKey::enabled]) : true;
    route.lane = has(record, routeKey::lane) ? textOf(record[routeKey::lane]) : "auto";
    if (has(record, routeKey::priority)) route.priority = intOf(record[routeKey::priority]);
    // A negative limit is stored as 0.
    if (has(record, routeKey::rateLimit)) route.rateLimit = std::max(0, intOf(record[routeKey::rateLimit]));
    if (has(record, routeKey::thin)) route.thin = flagOf(record[routeKey::thin]);
    if (const auto* rules = record[routeKey::rules].getArray()) {
        for (const auto& element : *rules) {
            Rule rule;
            if (!ruleFrom(element, rule, error)) return false;
            route.rules.push_back(std::move(rule));
        }
    }
    return true;
}

// Searching backwards from position 0 can match only at the very start, so this is a plain prefix
// test.
bool localEp(const std::string& endpoint) {
    for (const char* prefix : {"midiin:", "midiout:", "dev:", "ipmidi:", "osc:", "ble:", "m2:", "tport:"})
        if (endpoint.rfind(prefix, 0) == 0) return true;
    return false;
}

// With 7 named "Stage", "peer:7" becomes "peer@Stage". Digits are read up to the first other
// character, and what follows them is dropped.
std::string nameEnd(const std::string& endpoint, const PeerNames& names) {
    if (localEp(endpoint)) return endpoint;
    const size_t colon = endpoint.find(':');
    if (colon == std::string::npos) return {};
    int64_t number = 0;
    for (size_t i = colon + 1; i < endpoint.size() && endpoint[i] >= '0' && endpoint[i] <= '9'; ++i) {
        // Tested after every digit, so the number is at most 2147483647 before it is multiplied
        // and the 64-bit sum cannot overflow however long the text is.
        number = number * 10 + (endpoint[i] - '0');
        if (number > std::numeric_limits<int32_t>::max()) return {};
    }
    const auto found = names.find(static_cast<int32_t>(number));
    if (found == names.end()) return {};
    return endpoint.substr(0, colon) + "@" + found->second;
}

// With "Stage" now numbered 3, "peer@Stage" becomes "peer:3". On false the endpoint is left as it
// was.
bool resolveEnd(const std::string& named, const PeerIds& ids, std::string& endpoint) {
    if (localEp(named)) {
        endpoint = named;
        return true;
    }
    // Split at the first "@", so a peer's name may contain one itself: "peer@A@B" looks up "A@B".
    const size_t at = named.find('@');
    if (at == std::string::npos) return false;
    const auto found = ids.find(named.substr(at + 1));
    if (found == ids.end()) return false;
    endpoint = named.substr(0, at) + ":" + std::to_string(found->second);
    return true;
}

} // namespace orvane
