/*
 * Turns the engine's records of peers, traces, traffic samples, filters, ipMIDI and OSC settings
 * into JSON, and reads filters, ipMIDI and OSC settings and byte lists back. On the way out most
 * records go through a table that pairs a JSON key with a member, or with a small function where
 * the value needs shaping, and writeRecord or writeRecords goes through the table. Lists inside a
 * record use the table of their element type, which has to be declared first. On the way back each
 * settings reader starts from defaults or a given base and overwrites it from the JSON value.
 */
#include "service/records/PeerRecords.h"

#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/TextWidth.h"
#include "midi/Values.h"
#include "service/records/RecordWriter.h"
#include "service/update/Version.h"
#include "service/update/Versions.h"

#include <algorithm>

namespace orvane {

namespace {

// Counts characters, not bytes, so a character of several bytes is not split. Shorter text stays
// as it is.
juce::String cut(const juce::String& text, int characters) { return text.substring(0, characters); }

// The peer's hello record, in the few members the interface shows; void
// when there is none or it is no object.
juce::var orvaneInfo(const OrvaneHello& hello) {
    if (!hello.record()) return {};
    // Built once, at the first call, and reused for each peer. Key i belongs to shown()[i], so the
    // keys have to keep the order of OrvaneHello::kShown.
    static const auto shownKeys = [] {
        std::array<juce::Identifier, OrvaneHello::kShown.size()> keys;
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = OrvaneHello::kShown[i];
        return keys;
    }();
    static const juce::Identifier capsKey{"caps"}, comparedKey{"compared"};
    juce::var out = obj();
    // A text the peer did not send leaves its key out, which the interface can tell from an empty
    // text.
    for (size_t i = 0; i < shownKeys.size(); ++i)
        if (const auto& text = hello.shown()[i]) put(out, shownKeys[i], cut(u8(*text), 80));
    // No list from the peer leaves "caps" out; an empty list is written as an empty array.
    if (const auto& caps = hello.caps()) {
        juce::Array<juce::var> list;
        for (const auto& cap : *caps) list.add(cut(u8(cap), 24));
        put(out, capsKey, list);
    }
    // The peer's version comes first, so the word describes the peer: a peer at 1.2 with this
    // engine at 1.3 gives an order below zero and "older".
    const int order = compareVersions(hello.version(), kVersion);
    put(out, comparedKey, order < 0 ? "older" : order > 0 ? "newer" : "same");
    return out;
}

// The quoted text is the JSON key and the template argument the member it comes from. Renaming a
// member leaves the JSON alone; changing a key changes what readers of the JSON have to look for.
const Field<PathInfo> pathFields[] = {
    field<&PathInfo::id>("id"),
    field<&PathInfo::kind>("kind"),
    field<&PathInfo::describe>("describe"),
    field<&PathInfo::up>("up"),
    field<&PathInfo::session>("session"),
    field<&PathInfo::packetsIn>("packetsIn"),
    field<&PathInfo::packetsOut>("packetsOut"),
    field<&PathInfo::lastHeard>("lastHeard"),
};

const Field<PeerInfo::RemoteDevice> remoteDeviceFields[] = {
    field<&PeerInfo::RemoteDevice::input>("input"),
    field<&PeerInfo::RemoteDevice::name>("name"),
    field<&PeerInfo::RemoteDevice::state>("state"),
};

using Selection = std::pair<std::string, std::string>;
// A pair only has first and second; this table gives them the names they carry in the JSON.
const Field<Selection> selectionFields[] = {
    field<&Selection::first>("key"),
    field<&Selection::second>("status"),
};

// filtersFrom reads these same four keys. A filter added here needs its line there too, or it is
// written but not read back.
const Field<Filters> filterFields[] = {
    field<&Filters::clock>("clock"),
    field<&Filters::sense>("sense"),
    field<&Filters::sysex>("sysex"),
    field<&Filters::channels>("channels"),
};

// Entries with a function are those whose JSON differs from the member: the hello record is
// reduced by orvaneInfo, the filters and lists go through their own writers. "paths" is only the
// number of paths, while "pathList" holds the paths themselves: two paths give 2 and an array of
// two records.
const Field<PeerInfo> peerFields[] = {
    field<&PeerInfo::id>("id"),
    field<&PeerInfo::name>("name"),
    field<&PeerInfo::address>("address"),
    field<&PeerInfo::host>("host"),
    field<&PeerInfo::port>("port"),
    field<&PeerInfo::initiator>("initiator"),
    field<&PeerInfo::keep>("keep"),
    field<&PeerInfo::orvane>("orvane"),
    {"orvaneInfo", [](const PeerInfo& p) { return orvaneInfo(p.orvaneInfo); }, true},
    field<&PeerInfo::state>("state"),
    field<&PeerInfo::reason>("reason"),
    field<&PeerInfo::hasLatency>("hasLatency"),
    field<&PeerInfo::rtt>("rtt"),
    field<&PeerInfo::rttMean>("rttMean"),
    field<&PeerInfo::rttMin>("rttMin"),
    field<&PeerInfo::jitter>("jitter"),
    field<&PeerInfo::rtpJitter>("rtpJitter"),
    field<&PeerInfo::syncs>("syncs"),
    field<&PeerInfo::packetsIn>("packetsIn"),
    field<&PeerInfo::packetsOut>("packetsOut"),
    field<&PeerInfo::messagesIn>("messagesIn"),
    field<&PeerInfo::messagesOut>("messagesOut"),
    field<&PeerInfo::bytesIn>("bytesIn"),
    field<&PeerInfo::bytesOut>("bytesOut"),
    field<&PeerInfo::lost>("lost"),
    field<&PeerInfo::outOfOrder>("outOfOrder"),
    field<&PeerInfo::duplicates>("duplicates"),
    field<&PeerInfo::recoveries>("recoveries"),
    field<&PeerInfo::repaired>("repaired"),
    field<&PeerInfo::panics>("panics"),
    field<&PeerInfo::droppedForTest>("droppedForTest"),
    field<&PeerInfo::guardPackets>("guardPackets"),
    field<&PeerInfo::filteredIn>("filteredIn"),
    field<&PeerInfo::filteredOut>("filteredOut"),
    field<&PeerInfo::probationDrops>("probationDrops"),
    field<&PeerInfo::copiesSent>("copiesSent"),
    field<&PeerInfo::reconnects>("reconnects"),
    field<&PeerInfo::laneSent>("laneSent"),
    field<&PeerInfo::laneResent>("laneResent"),
    field<&PeerInfo::laneAcked>("laneAcked"),
    field<&PeerInfo::laneDelivered>("laneDelivered"),
    field<&PeerInfo::laneDuplicates>("laneDuplicates"),
    field<&PeerInfo::laneExpired>("laneExpired"),
    field<&PeerInfo::laneSkipped>("laneSkipped"),
    field<&PeerInfo::lanePending>("lanePending"),
    field<&PeerInfo::lossPct>("lossPct"),
    field<&PeerInfo::notesHeld>("notesHeld"),
    field<&PeerInfo::redundancy>("redundancy"),
    field<&PeerInfo::copyGapMs>("copyGapMs"),
    field<&PeerInfo::reliablePcSysex>("reliablePcSysex"),
    field<&PeerInfo::connectedAt>("connectedAt"),
    field<&PeerInfo::startedAt>("startedAt"),
    field<&PeerInfo::lastIn>("lastIn"),
    field<&PeerInfo::lastOut>("lastOut"),
    field<&PeerInfo::ssrc>("ssrc"),
    field<&PeerInfo::portName>("portName"),
    field<&PeerInfo::portState>("portState"),
    field<&PeerInfo::portError>("portError"),
    {"filters", [](const PeerInfo& p) { return filtersJson(p.filters); }},
    {"paths", [](const PeerInfo& p) { return juce::var(static_cast<int>(p.pathList.size())); }},
    field<&PeerInfo::dualPath>("dualPath"),
    field<&PeerInfo::jitterMs>("jitterMs"),
    field<&PeerInfo::jitterAll>("jitterAll"),
    field<&PeerInfo::clockRegen>("clockRegen"),
    field<&PeerInfo::deadAfterMs>("deadAfterMs"),
    field<&PeerInfo::holdS>("holdS"),
    field<&PeerInfo::asleep>("asleep"),
    field<&PeerInfo::endedBy>("endedBy"),
    field<&PeerInfo::jitterPlayed>("jitterPlayed"),
    field<&PeerInfo::jitterLate>("jitterLate"),
    field<&PeerInfo::jitterDepth>("jitterDepth"),
    field<&PeerInfo::jitterSpreadMs>("jitterSpreadMs"),
    field<&PeerInfo::clockLocked>("clockLocked"),
    field<&PeerInfo::mtcLocked>("mtcLocked"),
    field<&PeerInfo::clockBpm>("clockBpm"),
    field<&PeerInfo::clockErrorUs>("clockErrorUs"),
    field<&PeerInfo::clockTicksIn>("clockTicksIn"),
    field<&PeerInfo::clockTicksOut>("clockTicksOut"),
    field<&PeerInfo::clockFilled>("clockFilled"),
    field<&PeerInfo::mtcIn>("mtcIn"),
    field<&PeerInfo::mtcFilled>("mtcFilled"),
    field<&PeerInfo::laneLate>("laneLate"),
    field<&PeerInfo::laneUncertain>("laneUncertain"),
    field<&PeerInfo::laneRestored>("laneRestored"),
    field<&PeerInfo::laneResumed>("laneResumed"),
    {"pathList", [](const PeerInfo& p) { return writeRecords(p.pathList, pathFields); }},
    field<&PeerInfo::allowRemote>("allowRemote"),
    field<&PeerInfo::theyAllowUs>("theyAllowUs"),
    field<&PeerInfo::remoteListAt>("remoteListAt"),
    {"remoteDevices", [](const PeerInfo& p) { return writeRecords(p.remoteDevices, remoteDeviceFields); }},
    {"remoteSelections", [](const PeerInfo& p) { return writeRecords(p.remoteSelections, selectionFields); }},
};

// At most the first 16 bytes of a step are written, so a SysEx message of 300 bytes does not
// repeat in full at each step. A step with 3 bytes gives all 3.
const Field<TraceStep> stepFields[] = {
    field<&TraceStep::where>("where"),
    field<&TraceStep::what>("what"),
    field<&TraceStep::state>("state"),
    {"bytes", [](const TraceStep& s) { return bytesJson(s.bytes.data(), std::min<size_t>(s.bytes.size(), 16)); }},
};

// "in" is not cut here as the bytes of the steps are. The steps are written with stepFields, so
// that table has to stand above this one.
const Field<Trace> traceFields[] = {
    field<&Trace::id>("id"),
    field<&Trace::t>("t"),
    field<&Trace::from>("from"),
    {"in", [](const Trace& trace) { return bytesJson(trace.in); }},
    field<&Trace::delivered>("delivered"),
    field<&Trace::dropped>("dropped"),
    field<&Trace::waiting>("waiting"),
    {"steps", [](const Trace& trace) { return writeRecords(trace.steps, stepFields); }},
};

// ipMidiFrom reads these keys back, so a changed or added key has to be changed in both places.
const Field<IpMidiConfig> ipMidiFields[] = {
    field<&IpMidiConfig::on>("on"),
    field<&IpMidiConfig::iface>("iface"),
    field<&IpMidiConfig::loopback>("loopback"),
    field<&IpMidiConfig::ttl>("ttl"),
    field<&IpMidiConfig::group>("group"),
    field<&IpMidiConfig::basePort>("basePort"),
    {"ports", [](const IpMidiConfig& settings) { return valueList(settings.ports); }},
};

const Field<OscMapEntry> oscMapFields[] = {
    field<&OscMapEntry::address>("address"), field<&OscMapEntry::kind>("kind"), field<&OscMapEntry::ch>("ch"),
    field<&OscMapEntry::num>("num"),         field<&OscMapEntry::lo>("lo"),     field<&OscMapEntry::hi>("hi"),
    field<&OscMapEntry::way>("way"),
};

// The "map" entries go through oscMapFields, and oscFrom reads both levels back under the same
// keys.
const Field<OscConfig> oscFields[] = {
    field<&OscConfig::id>("id"),
    field<&OscConfig::name>("name"),
    field<&OscConfig::listenPort>("listenPort"),
    field<&OscConfig::sendHost>("sendHost"),
    field<&OscConfig::sendPort>("sendPort"),
    field<&OscConfig::generic>("generic"),
    {"map", [](const OscConfig& settings) { return writeRecords(settings.map, oscMapFields); }},
};

} // namespace

// Writes each byte as a plain number from 0 to 255: the bytes 0x90 0x3C become [144, 60]. The room
// is reserved up front, so the list does not grow step by step. A length of 0 gives an empty array
// and reads nothing.
juce::var bytesJson(const uint8_t* bytes, size_t length) {
    juce::Array<juce::var> list;
    list.ensureStorageAllocated(static_cast<int>(length));
    for (size_t i = 0; i < length; ++i) list.add(static_cast<int>(bytes[i]));
    return list;
}

// The way back from bytesJson. A value that is no array gives an empty vector, the same as an
// empty array does, so callers cannot tell the two apart by the result.
std::vector<uint8_t> bytesFrom(const juce::var& value) {
    std::vector<uint8_t> out;
    if (const auto* list = value.getArray()) {
        out.reserve(static_cast<size_t>(list->size()));
        // Keeps the low 8 bits of each number and refuses none: 255 stays 255, 256 becomes 0, 300
        // becomes 44 and -1 becomes 255.
        for (const auto& element : *list) out.push_back(static_cast<uint8_t>(int64Of(element) & 0xFF));
    }
    return out;
}

juce::var peerJson(const PeerInfo& p) { return writeRecord(p, peerFields); }

juce::var traceJson(const Trace& trace) { return writeRecord(trace, traceFields); }

// Writes an array without keys, so the place of a value is its meaning: the time, four rates, then
// six counts, 11 values in all. A new value belongs at the end, or readers that go by position
// take one number for another.
juce::var sampleJson(const TrafficSample& s) {
    juce::Array<juce::var> out;
    out.ensureStorageAllocated(11);
    out.add(big(s.t));
    for (const float rate : {s.msgsIn, s.msgsOut, s.kbIn, s.kbOut}) out.add(static_cast<double>(rate));
    // Widened to 64 bits because a count above 2147483647 does not fit a signed 32-bit integer.
    for (const uint32_t count : {s.lost, s.recovered, s.resent, s.dropped, s.held, s.thinned})
        out.add(static_cast<juce::int64>(count));
    return out;
}

juce::var filtersJson(const Filters& filters) { return writeRecord(filters, filterFields); }

// A value that is no object gives the filters as Filters sets them up. From an object the three
// flags are read whether or not they are there, so this reads a whole record and does not merge
// into existing filters.
Filters filtersFrom(const juce::var& value) {
    Filters filters;
    if (!isObject(value)) return filters;
    filters.clock = flagOf(value["clock"]);
    filters.sense = flagOf(value["sense"]);
    filters.sysex = flagOf(value["sysex"]);
    // Without the key the value Filters starts with stays. Otherwise the low 16 bits count: 65535
    // sets all of them, 65536 gives 0.
    if (has(value, "channels")) filters.channels = static_cast<uint16_t>(int64Of(value["channels"]) & 0xFFFF);
    return filters;
}

juce::var ipMidiJson(const IpMidiConfig& settings) { return writeRecord(settings, ipMidiFields); }

IpMidiConfig ipMidiDefaults() {
    IpMidiConfig settings;
    settings.on = false;
    settings.ports = {1};
    settings.iface.clear();
    settings.loopback = true;
    // With a ttl of 1 multicast packets stay on the local network segment, as routers do not pass
    // them on.
    settings.ttl = 1;
    settings.group = "225.0.0.37";
    settings.basePort = 21928;
    return settings;
}

// Merges a partial record into base: a key that is missing keeps base's value, so a request may
// name just the settings it changes. The result is a copy and base stays untouched.
IpMidiConfig ipMidiFrom(const juce::var& record, const IpMidiConfig& base) {
    IpMidiConfig settings = base;
    if (has(record, "on")) settings.on = flagOf(record["on"]);
    if (has(record, "iface")) settings.iface = textOf(record["iface"]);
    if (has(record, "loopback")) settings.loopback = flagOf(record["loopback"]);
    if (has(record, "ttl")) settings.ttl = intOf(record["ttl"]);
    if (has(record, "group")) settings.group = textOf(record["group"]);
    // The limits are applied to the 64-bit number, before it is narrowed: 70000 becomes 65500,
    // where narrowing first would have wrapped it to 4464. 0 becomes 1.
    if (has(record, "basePort"))
        settings.basePort = static_cast<uint16_t>(std::clamp<int64_t>(int64Of(record["basePort"]), 1, 65500));
    // A list replaces the old one as a whole and is not added to it: [2, 3] over [1] gives [2, 3],
    // and an empty list leaves no ports. A missing or wrongly typed "ports" keeps base's list.
    if (const auto* ports = record["ports"].getArray()) {
        settings.ports.clear();
        for (const auto& port : *ports) settings.ports.push_back(intOf(port));
    }
    return settings;
}

juce::var oscJson(const OscConfig& settings) { return writeRecord(settings, oscFields); }

// Builds the settings from nothing but the record, with no base as ipMidiFrom has. A caller has to
// send the whole record, since what it leaves out does not keep an earlier value.
OscConfig oscFrom(const juce::var& record) {
    // Limits the number before it is narrowed to 16 bits: -5 becomes 0 and 70000 becomes 65535
    // instead of wrapping to 4464.
    const auto port = [](const juce::var& value) {
        return static_cast<uint16_t>(std::clamp<int64_t>(int64Of(value), 0, 65535));
    };
    OscConfig settings;
    settings.generic = true;
    settings.id = textOf(record["id"]);
    settings.name = textOf(record["name"]);
    settings.listenPort = port(record["listenPort"]);
    // Counts bytes, as the text is a std::string; a shorter host stays whole.
    settings.sendHost = textOf(record["sendHost"]).substr(0, 255);
    settings.sendPort = port(record["sendPort"]);
    // Generic is on unless the record says otherwise, so leaving the key out does not turn it off.
    if (has(record, "generic")) settings.generic = flagOf(record["generic"]);
    // Without an array the map stays empty. Entries keep the order of the list.
    if (const auto* map = record["map"].getArray()) {
        for (const auto& item : *map) {
            OscMapEntry entry;
            entry.address = textOf(item["address"]);
            // Without "kind", and likewise "way" below, the entry keeps the value that OscMapEntry
            // starts with.
            if (has(item, "kind")) entry.kind = textOf(item["kind"]);
            entry.ch = has(item, "ch") ? intOf(item["ch"]) : 1;
            entry.num = intOf(item["num"]);
            // has tells a missing limit from a zero that was sent: without "hi" the upper limit is
            // 1, with "hi" at 0 it stays 0. An entry with neither runs from 0 to 1.
            entry.lo = has(item, "lo") ? floatOf(item["lo"]) : 0.0f;
            entry.hi = has(item, "hi") ? floatOf(item["hi"]) : 1.0f;
            if (has(item, "way")) entry.way = textOf(item["way"]);
            settings.map.push_back(std::move(entry));
        }
    }
    return settings;
}

} // namespace orvane
