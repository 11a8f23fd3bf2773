/*
 * Converts between the engine's plain structs and the JSON records of its interface. The writers
 * build a fresh juce::var tree from a struct, nested records first; the readers take a record
 * apart again and fall back to defaults, or to a given base, where members are absent. Peers,
 * traces and traffic samples are only written, while filters, ipMIDI and OSC settings go both
 * ways, so a member renamed in a writer has to be renamed in its reader too. No state is kept
 * between calls apart from the shared keys, which are constant.
 */
#include "service/PeerRecords.h"

#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/TextWidth.h"
#include "midi/Values.h"
#include "service/Version.h"
#include "service/Versions.h"

#include <algorithm>

namespace orvane {

namespace {

// Keys of the records the state record writes many times over, made once:
// an Identifier made from text takes the string pool's lock every time.
namespace peerKey {
// The text in braces is the member name in the record, and the readers look members up by the same
// keys. Changing one therefore changes what is written and what is accepted at once.
const juce::Identifier id{"id"}, name{"name"}, address{"address"}, host{"host"}, port{"port"}, initiator{"initiator"},
    keep{"keep"}, orvane{"orvane"}, orvaneInfo{"orvaneInfo"}, state{"state"}, reason{"reason"},
    hasLatency{"hasLatency"}, rtt{"rtt"}, rttMean{"rttMean"}, rttMin{"rttMin"}, jitter{"jitter"},
    rtpJitter{"rtpJitter"}, syncs{"syncs"}, packetsIn{"packetsIn"}, packetsOut{"packetsOut"}, messagesIn{"messagesIn"},
    messagesOut{"messagesOut"}, bytesIn{"bytesIn"}, bytesOut{"bytesOut"}, lost{"lost"}, outOfOrder{"outOfOrder"},
    duplicates{"duplicates"}, recoveries{"recoveries"}, repaired{"repaired"}, panics{"panics"},
    droppedForTest{"droppedForTest"}, guardPackets{"guardPackets"}, filteredIn{"filteredIn"},
    filteredOut{"filteredOut"}, probationDrops{"probationDrops"}, copiesSent{"copiesSent"}, reconnects{"reconnects"},
    laneSent{"laneSent"}, laneResent{"laneResent"}, laneAcked{"laneAcked"}, laneDelivered{"laneDelivered"},
    laneDuplicates{"laneDuplicates"}, laneExpired{"laneExpired"}, laneSkipped{"laneSkipped"},
    lanePending{"lanePending"}, lossPct{"lossPct"}, notesHeld{"notesHeld"}, redundancy{"redundancy"},
    copyGapMs{"copyGapMs"}, reliablePcSysex{"reliablePcSysex"}, connectedAt{"connectedAt"}, startedAt{"startedAt"},
    lastIn{"lastIn"}, lastOut{"lastOut"}, ssrc{"ssrc"}, portName{"portName"}, portState{"portState"},
    portError{"portError"}, filters{"filters"}, paths{"paths"}, dualPath{"dualPath"}, jitterMs{"jitterMs"},
    jitterAll{"jitterAll"}, clockRegen{"clockRegen"}, deadAfterMs{"deadAfterMs"}, holdS{"holdS"}, asleep{"asleep"},
    endedBy{"endedBy"}, jitterPlayed{"jitterPlayed"}, jitterLate{"jitterLate"}, jitterDepth{"jitterDepth"},
    jitterSpreadMs{"jitterSpreadMs"}, clockLocked{"clockLocked"}, mtcLocked{"mtcLocked"}, clockBpm{"clockBpm"},
    clockErrorUs{"clockErrorUs"}, clockTicksIn{"clockTicksIn"}, clockTicksOut{"clockTicksOut"},
    clockFilled{"clockFilled"}, mtcIn{"mtcIn"}, mtcFilled{"mtcFilled"}, laneLate{"laneLate"},
    laneUncertain{"laneUncertain"}, laneRestored{"laneRestored"}, laneResumed{"laneResumed"}, pathList{"pathList"},
    allowRemote{"allowRemote"}, theyAllowUs{"theyAllowUs"}, remoteListAt{"remoteListAt"},
    remoteDevices{"remoteDevices"}, remoteSelections{"remoteSelections"}, input{"input"}, kind{"kind"},
    describe{"describe"}, up{"up"}, session{"session"}, lastHeard{"lastHeard"}, status{"status"}, clock{"clock"},
    sense{"sense"}, sysex{"sysex"}, channels{"channels"}, version{"version"}, build{"build"}, platform{"platform"},
    os{"os"}, protocol{"protocol"}, caps{"caps"}, compared{"compared"}, t{"t"}, from{"from"}, in{"in"},
    delivered{"delivered"}, dropped{"dropped"}, waiting{"waiting"}, steps{"steps"}, where{"where"}, what{"what"},
    bytes{"bytes"};
} // namespace peerKey

// Counts characters of the decoded text, not bytes, so a cut cannot fall inside a UTF-8 sequence.
// Shorter text comes back whole.
juce::String cut(const juce::String& text, int characters) { return text.substring(0, characters); }

// The peer's hello record, in the few members the interface shows; void
// when there is none or it is no object.
juce::var orvaneInfo(const std::string& info) {
    if (info.empty()) return {};
    // The hello is text the peer supplied, so nothing is assumed about its shape: anything but an
    // object ends here with a void result, and peerJson then leaves the member out.
    const juce::var hello = parseJson(u8(info));
    if (!isObject(hello)) return {};
    juce::var out = obj();
    for (const auto* member :
         {&peerKey::version, &peerKey::build, &peerKey::platform, &peerKey::os, &peerKey::protocol})
        if (has(hello, *member)) put(out, *member, cut(u8(textOf(hello[*member])), 80));
    // The list is bounded in both directions, at 32 entries of 24 characters, so that a long hello
    // cannot swell a record that is written for each peer. Without an array in the hello there is
    // no "caps" member at all, which differs from an empty list.
    if (const auto* caps = hello[peerKey::caps].getArray()) {
        juce::Array<juce::var> list;
        for (int i = 0; i < caps->size() && i < 32; ++i) list.add(cut(u8(textOf(caps->getReference(i))), 24));
        put(out, peerKey::caps, list);
    }
    // The peer's version is the left operand, so a negative order means that the peer is the older
    // side. The full version text is compared here, not the copy cut to 80 characters above.
    const int order = compareVersions(textOf(hello[peerKey::version]), kVersion);
    put(out, peerKey::compared, order < 0 ? "older" : order > 0 ? "newer" : "same");
    return out;
}

// One link of a peer, as an entry of the "pathList" array that peerJson writes.
juce::var pathJson(const PathInfo& path) {
    juce::var out = obj();
    put(out, peerKey::id, path.id);
    put(out, peerKey::kind, u8(path.kind));
    put(out, peerKey::describe, u8(path.describe));
    put(out, peerKey::up, path.up);
    put(out, peerKey::session, path.session);
    put(out, peerKey::packetsIn, big(path.packetsIn));
    put(out, peerKey::packetsOut, big(path.packetsOut));
    put(out, peerKey::lastHeard, big(path.lastHeard));
    return out;
}

} // namespace

// Bytes become an array of plain numbers from 0 to 255, not a text: 0x90 0x3C 0x7F is written as
// [144, 60, 127]. With length 0 the pointer is not read and the array is empty.
juce::var bytesJson(const uint8_t* bytes, size_t length) {
    juce::Array<juce::var> list;
    list.ensureStorageAllocated(static_cast<int>(length));
    for (size_t i = 0; i < length; ++i) list.add(static_cast<int>(bytes[i]));
    return list;
}

// The reverse of bytesJson. A value that is no array gives an empty result, the same as an empty
// array, so a caller cannot tell the two apart.
std::vector<uint8_t> bytesFrom(const juce::var& value) {
    std::vector<uint8_t> out;
    if (const auto* list = value.getArray()) {
        out.reserve(static_cast<size_t>(list->size()));
        // Only the low eight bits are kept, so a number out of range wraps instead of being
        // refused: 400 (0x190) becomes 144 and -1 becomes 255.
        for (const auto& element : *list) out.push_back(static_cast<uint8_t>(int64Of(element) & 0xFF));
    }
    return out;
}

// Writes one peer as a flat object, with arrays of small objects for its links, remote devices and
// selections. Members are written even when zero or empty, with "orvaneInfo" the one exception, so
// a reader has to test for that one alone.
juce::var peerJson(const PeerInfo& p) {
    juce::var out = obj();
    put(out, peerKey::id, p.id);
    put(out, peerKey::name, u8(p.name));
    put(out, peerKey::address, u8(p.address));
    put(out, peerKey::host, u8(p.host));
    put(out, peerKey::port, static_cast<int>(p.port));
    put(out, peerKey::initiator, p.initiator);
    put(out, peerKey::keep, p.keep);
    put(out, peerKey::orvane, p.orvane);
    // Left out when the peer sent no usable hello, so that its absence can be told from a hello
    // with few members.
    if (juce::var info = orvaneInfo(p.orvaneInfo); isObject(info)) put(out, peerKey::orvaneInfo, info);
    put(out, peerKey::state, u8(p.state));
    put(out, peerKey::reason, u8(p.reason));
    put(out, peerKey::hasLatency, p.hasLatency);
    put(out, peerKey::rtt, p.rtt);
    put(out, peerKey::rttMean, p.rttMean);
    put(out, peerKey::rttMin, p.rttMin);
    put(out, peerKey::jitter, p.jitter);
    put(out, peerKey::rtpJitter, p.rtpJitter);
    put(out, peerKey::syncs, p.syncs);
    put(out, peerKey::packetsIn, big(p.packetsIn));
    put(out, peerKey::packetsOut, big(p.packetsOut));
    put(out, peerKey::messagesIn, big(p.messagesIn));
    put(out, peerKey::messagesOut, big(p.messagesOut));
    put(out, peerKey::bytesIn, big(p.bytesIn));
    put(out, peerKey::bytesOut, big(p.bytesOut));
    put(out, peerKey::lost, big(p.lost));
    put(out, peerKey::outOfOrder, big(p.outOfOrder));
    put(out, peerKey::duplicates, big(p.duplicates));
    put(out, peerKey::recoveries, big(p.recoveries));
    put(out, peerKey::repaired, big(p.repaired));
    put(out, peerKey::panics, big(p.panics));
    put(out, peerKey::droppedForTest, big(p.droppedForTest));
    put(out, peerKey::guardPackets, big(p.guardPackets));
    put(out, peerKey::filteredIn, big(p.filteredIn));
    put(out, peerKey::filteredOut, big(p.filteredOut));
    put(out, peerKey::probationDrops, big(p.probationDrops));
    put(out, peerKey::copiesSent, big(p.copiesSent));
    put(out, peerKey::reconnects, big(p.reconnects));
    put(out, peerKey::laneSent, big(p.laneSent));
    put(out, peerKey::laneResent, big(p.laneResent));
    put(out, peerKey::laneAcked, big(p.laneAcked));
    put(out, peerKey::laneDelivered, big(p.laneDelivered));
    put(out, peerKey::laneDuplicates, big(p.laneDuplicates));
    put(out, peerKey::laneExpired, big(p.laneExpired));
    put(out, peerKey::laneSkipped, big(p.laneSkipped));
    put(out, peerKey::lanePending, big(p.lanePending));
    put(out, peerKey::lossPct, p.lossPct);
    put(out, peerKey::notesHeld, p.notesHeld);
    put(out, peerKey::redundancy, p.redundancy);
    put(out, peerKey::copyGapMs, p.copyGapMs);
    put(out, peerKey::reliablePcSysex, p.reliablePcSysex);
    put(out, peerKey::connectedAt, big(p.connectedAt));
    put(out, peerKey::startedAt, big(p.startedAt));
    put(out, peerKey::lastIn, big(p.lastIn));
    put(out, peerKey::lastOut, big(p.lastOut));
    // An SSRC uses all 32 bits. As a plain int, values from 0x80000000 up would come out negative,
    // so it is widened to 64 bits.
    put(out, peerKey::ssrc, static_cast<juce::int64>(p.ssrc));
    // The port's name and error are wide strings in the engine, unlike the other texts here, and
    // need narrowing before u8 takes them.
    put(out, peerKey::portName, u8(narrow(p.portName)));
    put(out, peerKey::portState, u8(p.portState));
    put(out, peerKey::portError, u8(narrow(p.portError)));
    put(out, peerKey::filters, filtersJson(p.filters));
    // "paths" is the number of links and "pathList" below holds their records; both come from the
    // same vector, so they agree within one record.
    put(out, peerKey::paths, static_cast<int>(p.pathList.size()));
    put(out, peerKey::dualPath, p.dualPath);
    put(out, peerKey::jitterMs, p.jitterMs);
    put(out, peerKey::jitterAll, p.jitterAll);
    put(out, peerKey::clockRegen, p.clockRegen);
    put(out, peerKey::deadAfterMs, p.deadAfterMs);
    put(out, peerKey::holdS, p.holdS);
    put(out, peerKey::asleep, p.asleep);
    put(out, peerKey::endedBy, u8(p.endedBy));
    put(out, peerKey::jitterPlayed, big(p.jitterPlayed));
    put(out, peerKey::jitterLate, big(p.jitterLate));
    put(out, peerKey::jitterDepth, big(p.jitterDepth));
    put(out, peerKey::jitterSpreadMs, p.jitterSpreadMs);
    put(out, peerKey::clockLocked, p.clockLocked);
    put(out, peerKey::mtcLocked, p.mtcLocked);
    put(out, peerKey::clockBpm, p.clockBpm);
    put(out, peerKey::clockErrorUs, p.clockErrorUs);
    put(out, peerKey::clockTicksIn, big(p.clockTicksIn));
    put(out, peerKey::clockTicksOut, big(p.clockTicksOut));
    put(out, peerKey::clockFilled, big(p.clockFilled));
    put(out, peerKey::mtcIn, big(p.mtcIn));
    put(out, peerKey::mtcFilled, big(p.mtcFilled));
    put(out, peerKey::laneLate, big(p.laneLate));
    put(out, peerKey::laneUncertain, big(p.laneUncertain));
    put(out, peerKey::laneRestored, big(p.laneRestored));
    put(out, peerKey::laneResumed, big(p.laneResumed));
    // The array is filled before it is put into the record: a juce::var made from a juce::Array
    // holds its own copy, and entries added afterwards would not show up in it.
    juce::Array<juce::var> paths;
    for (const auto& path : p.pathList) paths.add(pathJson(path));
    put(out, peerKey::pathList, paths);
    put(out, peerKey::allowRemote, p.allowRemote);
    put(out, peerKey::theyAllowUs, p.theyAllowUs);
    put(out, peerKey::remoteListAt, big(p.remoteListAt));
    juce::Array<juce::var> devices;
    for (const auto& device : p.remoteDevices) {
        // A new object is needed in each pass. A juce::var refers to its object rather than
        // copying it, so one reused entry would make all rows show the last device.
        juce::var entry = obj();
        put(entry, peerKey::input, device.input);
        put(entry, peerKey::name, u8(device.name));
        put(entry, peerKey::state, u8(device.state));
        devices.add(entry);
    }
    put(out, peerKey::remoteDevices, devices);
    juce::Array<juce::var> selections;
    // The selections map a key to a status. They are written as an array of pairs, not as an
    // object with the keys as member names, so any text can serve as a key.
    for (const auto& [selection, status] : p.remoteSelections) {
        juce::var entry = obj();
        put(entry, "key", u8(selection));
        put(entry, peerKey::status, u8(status));
        selections.add(entry);
    }
    put(out, peerKey::remoteSelections, selections);
    return out;
}

// Writes a trace with its steps in the order the engine recorded them. The incoming message is
// given in full, while the bytes of each step are shortened.
juce::var traceJson(const Trace& trace) {
    juce::var out = obj();
    put(out, peerKey::id, big(trace.id));
    put(out, peerKey::t, big(trace.t));
    put(out, peerKey::from, u8(trace.from));
    put(out, peerKey::in, bytesJson(trace.in));
    put(out, peerKey::delivered, trace.delivered);
    put(out, peerKey::dropped, trace.dropped);
    put(out, peerKey::waiting, trace.waiting);
    juce::Array<juce::var> steps;
    for (const auto& step : trace.steps) {
        juce::var entry = obj();
        put(entry, peerKey::where, u8(step.where));
        put(entry, peerKey::what, u8(step.what));
        put(entry, peerKey::state, step.state);
        // At most the first 16 bytes of a step are shown, which keeps a long SysEx from being
        // repeated in full at each step: a step of 300 bytes gives 16 numbers, one of 3 bytes
        // gives 3.
        put(entry, peerKey::bytes, bytesJson(step.bytes.data(), std::min<size_t>(step.bytes.size(), 16)));
        steps.add(entry);
    }
    put(out, peerKey::steps, steps);
    return out;
}

// A sample is an array without member names, which keeps a long history small. Position is
// therefore the meaning: time at 0, the four rates at 1 to 4 and the six counts at 5 to 10, so
// "lost" is element 5. Inserting or reordering a value would shift the meaning of the others for a
// reader.
juce::var sampleJson(const TrafficSample& s) {
    juce::Array<juce::var> out;
    // One time, four rates and six counts: 1 + 4 + 6 = 11.
    out.ensureStorageAllocated(11);
    out.add(big(s.t));
    for (const float rate : {s.msgsIn, s.msgsOut, s.kbIn, s.kbOut}) out.add(static_cast<double>(rate));
    // The counts are unsigned 32-bit numbers, and those above 2147483647 would not fit an int,
    // hence the 64-bit cast.
    for (const uint32_t count : {s.lost, s.recovered, s.resent, s.dropped, s.held, s.thinned})
        out.add(static_cast<juce::int64>(count));
    return out;
}

// The channel setting goes out as one number from 0 to 65535, which filtersFrom reads back
// unchanged.
juce::var filtersJson(const Filters& filters) {
    juce::var out = obj();
    put(out, peerKey::clock, filters.clock);
    put(out, peerKey::sense, filters.sense);
    put(out, peerKey::sysex, filters.sysex);
    put(out, peerKey::channels, static_cast<int>(filters.channels));
    return out;
}

Filters filtersFrom(const juce::var& value) {
    Filters filters;
    // Anything but an object gives the defaults of Filters, not an error.
    if (!isObject(value)) return filters;
    // The three flags are assigned whether or not the record has them, so an absent flag takes
    // what flagOf makes of a void value. The channels below differ: when absent, they keep the
    // struct's default.
    filters.clock = flagOf(value[peerKey::clock]);
    filters.sense = flagOf(value[peerKey::sense]);
    filters.sysex = flagOf(value[peerKey::sysex]);
    if (has(value, peerKey::channels))
        filters.channels = static_cast<uint16_t>(int64Of(value[peerKey::channels]) & 0xFFFF);
    return filters;
}

// The members match those ipMidiFrom looks for, so a record written here can be stored and read
// back.
juce::var ipMidiJson(const IpMidiConfig& settings) {
    juce::var out = obj();
    put(out, "on", settings.on);
    put(out, "iface", u8(settings.iface));
    put(out, "loopback", settings.loopback);
    put(out, "ttl", settings.ttl);
    put(out, "group", u8(settings.group));
    put(out, "basePort", static_cast<int>(settings.basePort));
    juce::Array<juce::var> ports;
    for (const int32_t port : settings.ports) ports.add(port);
    put(out, "ports", ports);
    return out;
}

// Sets each field that the record carries, so these defaults do not hang on the struct's own
// initial values. ipMIDI starts switched off, and a multicast TTL of 1 keeps its packets from
// being forwarded by routers.
IpMidiConfig ipMidiDefaults() {
    IpMidiConfig settings;
    settings.on = false;
    settings.ports = {1};
    settings.iface.clear();
    settings.loopback = true;
    settings.ttl = 1;
    settings.group = "225.0.0.37";
    settings.basePort = 21928;
    return settings;
}

// Applies a record on top of existing settings: a member that is absent keeps the value from base.
// A record holding just "ttl" 4 changes the TTL and leaves the group, the interface and the rest
// alone. The base itself is not modified.
IpMidiConfig ipMidiFrom(const juce::var& record, const IpMidiConfig& base) {
    IpMidiConfig settings = base;
    if (has(record, "on")) settings.on = flagOf(record["on"]);
    if (has(record, "iface")) settings.iface = textOf(record["iface"]);
    if (has(record, "loopback")) settings.loopback = flagOf(record["loopback"]);
    if (has(record, "ttl")) settings.ttl = intOf(record["ttl"]);
    if (has(record, "group")) settings.group = textOf(record["group"]);
    // Clamped as a 64-bit number before it is narrowed: 70000 becomes 65500, where a bare cast
    // would have wrapped to 4464. The upper limit also leaves 35 port numbers free above the base.
    if (has(record, "basePort"))
        settings.basePort = static_cast<uint16_t>(std::clamp<int64_t>(int64Of(record["basePort"]), 1, 65500));
    // The list is replaced as a whole, not merged: [2, 3] drops an earlier 1, and an empty array
    // clears the list. Without an array here, the ports of base stay.
    if (const auto* ports = record["ports"].getArray()) {
        settings.ports.clear();
        for (const auto& port : *ports) settings.ports.push_back(intOf(port));
    }
    return settings;
}

// Writes one OSC endpoint with its address map in order. The map's "lo" and "hi" are floats in the
// struct and are widened to double, which changes no value.
juce::var oscJson(const OscConfig& settings) {
    juce::var out = obj();
    put(out, peerKey::id, u8(settings.id));
    put(out, peerKey::name, u8(settings.name));
    put(out, "listenPort", static_cast<int>(settings.listenPort));
    put(out, "sendHost", u8(settings.sendHost));
    put(out, "sendPort", static_cast<int>(settings.sendPort));
    put(out, "generic", settings.generic);
    juce::Array<juce::var> map;
    for (const auto& entry : settings.map) {
        juce::var item = obj();
        put(item, "address", u8(entry.address));
        put(item, peerKey::kind, u8(entry.kind));
        put(item, "ch", entry.ch);
        put(item, "num", entry.num);
        put(item, "lo", static_cast<double>(entry.lo));
        put(item, "hi", static_cast<double>(entry.hi));
        put(item, "way", u8(entry.way));
        map.add(item);
    }
    put(out, "map", map);
    return out;
}

// Builds the settings from the record alone. Unlike ipMidiFrom it has no base to fall back on, so
// a record for a change has to carry the whole endpoint, including its map.
OscConfig oscFrom(const juce::var& record) {
    // Limits before narrowing, so out-of-range ports stop at the ends instead of wrapping: 70000
    // gives 65535 and -5 gives 0. Zero is let through here, unlike for the ipMIDI base port.
    const auto port = [](const juce::var& value) {
        return static_cast<uint16_t>(std::clamp<int64_t>(int64Of(value), 0, 65535));
    };
    OscConfig settings;
    // Set before the record is read, so that a record without "generic" means on.
    settings.generic = true;
    settings.id = textOf(record[peerKey::id]);
    settings.name = textOf(record[peerKey::name]);
    settings.listenPort = port(record["listenPort"]);
    // Cut to 255 bytes, which leaves room for any valid DNS host name.
    settings.sendHost = textOf(record["sendHost"]).substr(0, 255);
    settings.sendPort = port(record["sendPort"]);
    if (has(record, "generic")) settings.generic = flagOf(record["generic"]);
    if (const auto* map = record["map"].getArray()) {
        // Each item adds one entry, in order, with gaps filled from defaults. An item with only an
        // address and "num" 7 gets channel 1 and the range 0 to 1, while its kind and way keep the
        // defaults of OscMapEntry.
        for (const auto& item : *map) {
            OscMapEntry entry;
            entry.address = textOf(item["address"]);
            if (has(item, peerKey::kind)) entry.kind = textOf(item[peerKey::kind]);
            entry.ch = has(item, "ch") ? intOf(item["ch"]) : 1;
            entry.num = intOf(item["num"]);
            entry.lo = has(item, "lo") ? floatOf(item["lo"]) : 0.0f;
            entry.hi = has(item, "hi") ? floatOf(item["hi"]) : 1.0f;
            if (has(item, "way")) entry.way = textOf(item["way"]);
            settings.map.push_back(std::move(entry));
        }
    }
    return settings;
}

} // namespace orvane
