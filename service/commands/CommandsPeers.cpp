// Commands on the message log, connections and peers, the engine-wide
// settings and the requests that reach another Orvane.
#include "engine/Engine.h"
#include "midi/Arguments.h"
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "midi/Session.h"
#include "midi/Values.h"
#include "service/commands/Commands.h"
#include "service/front/Service.h"
#include "service/records/PeerRecords.h"

#include <algorithm>

namespace orvane::commands {

namespace {

// A log request that names no limit gets 300 entries. Whatever it does name is held to 1..5000, so
// 0 becomes 1 and 9000 becomes 5000 rather than being refused.
constexpr int kLogDefault = 300;
constexpr int kLogMost = 5000;
// Counted in bytes of the settings written out as one line of JSON. Exactly 65536 still passes,
// since only a larger size is refused.
constexpr int kFaceLimit = 65536;

// Made once: "log" writes these for up to 5000 entries per request.
namespace logKey {
const juce::Identifier n{"n"}, t{"t"}, us{"us"}, peer{"peer"}, out{"out"}, kind{"kind"}, size{"size"}, bytes{"bytes"},
    device{"device"};
} // namespace logKey

// The engine, when the peer the request names is one it knows: an unknown
// id is an error and changes nothing. The rest of the request is read
// first, so that a wrong value refuses before anything is looked up.
Engine* needPeer(Service& service, const Args& args, int32_t id, juce::String& error) {
    if (args.refused(error)) return nullptr;
    Engine* engine = runningEngine(service, error);
    // When the engine is not running, the error is already set by runningEngine, so the peer test
    // is skipped and the null falls through to the return below. Callers therefore need one null
    // check for three failures: a wrong value, no engine and an unknown id.
    if (engine != nullptr && !engine->hasPeer(id)) {
        error = "There is no connection with that id.";
        return nullptr;
    }
    return engine;
}

// The reliability keys of "setPeer", checked before any of them is applied
// (the stored records read them leniently elsewhere).
void reliabilityKeys(Args& args) {
    // The values read here are dropped on purpose: reading them lets args note a value of the
    // wrong kind, which needPeer then reports. The values that take effect are read again from the
    // raw request by applyReliability, so a key added there needs a line here to be checked.
    args.flag("dualPath");
    args.integer("jitterMs");
    args.flag("jitterAll");
    args.flag("clockRegen");
    args.integer("deadAfterMs");
    args.integer("holdS");
}

juce::var idReply(int32_t id) {
    juce::var reply = obj();
    put(reply, "id", id);
    return reply;
}

// Sends a request to another Orvane and turns its one-line answer into the
// reply, or its refusal into the error.
juce::var callPeer(Service& service, const juce::var& request, const juce::var& req, int defaultTimeout,
                   juce::String& error) {
    // Both the id and the timeout are read before needPeer, because needPeer is where a wrong
    // value in either becomes the error.
    Args args(request);
    const int32_t id = args.id("id");
    // A negative timeout becomes 0, and a missing one takes the caller's default: 20000 for
    // peerRemote, 1500 for peerDevice.
    const int timeoutMs = std::max(0, args.integer("timeoutMs", defaultTimeout));
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    std::string answer;
    // A false return means that nothing usable came back, which is kept apart from an answer that
    // arrived and said no. The text in answer is looked at only after this call succeeds.
    if (!engine->remoteDeviceCall(id, jsonLine(req), answer, timeoutMs)) {
        error = "No answer from that Orvane.";
        return {};
    }
    const juce::var parsed = parseJson(u8(answer));
    // Only a real boolean true counts as success. An "ok" of 1 or "true" fails the isBool test and
    // is handled as a refusal, as is an answer with no "ok" at all.
    if (flagOf(parsed["ok"]) && parsed["ok"].isBool()) return parsed["result"];
    const std::string refusal = textOf(parsed["error"]);
    error = refusal.empty() ? juce::String("Refused.") : u8(refusal);
    return {};
}

} // namespace

// Sets the error itself when there is no engine, so callers just return on null. The service keeps
// ownership: the pointer is for use within the command and must not be stored or deleted.
Engine* runningEngine(Service& service, juce::String& error) {
    if (!service.engine) error = "The engine is not running.";
    return service.engine.get();
}

// Replies with the entries from "since" on, cut to the newest "limit" of them. "next" is the
// number to send as "since" in the following request, so that a reader who polls sees each kept
// entry once. Entries are copied under the lock and turned into JSON after it is released.
juce::var log(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int64_t limit = std::clamp<int64_t>(args.integer("limit", kLogDefault), 1, kLogMost);
    const auto since = static_cast<uint64_t>(args.integer64("since"));
    if (args.refused(error)) return {};
    std::vector<std::pair<uint64_t, LogEntry>> entries;
    uint64_t next = 0, lost = 0;
    {
        // The next number, the lost count and the entries are taken under one lock so that they
        // agree. If "next" were read later, an entry added in between would be skipped by the
        // reader's following request.
        std::lock_guard lock(service.historyMutex);
        next = service.logHistory.nextNumber();
        lost = service.logLost;
        // The lowest number that still fits the limit: with next at 1000 and a limit of 300 it is
        // 700, which leaves 700 to 999. The comparison comes first because the numbers are
        // unsigned, and 200 minus 300 would wrap to a huge value.
        const uint64_t newest = next > static_cast<uint64_t>(limit) ? next - static_cast<uint64_t>(limit) : 0;
        // Takes the later of the two starts. With newest at 700, a since of 650 starts at 700 and
        // drops the older 50, while a since of 900 starts at 900 and gives at most 100 entries.
        const uint64_t first = newest != 0 && newest >= since ? newest : since;
        for (const auto& entry : service.logHistory.entries())
            if (entry.first >= first) entries.push_back(entry);
    }
    // Device names come from the engine, outside the history lock.
    juce::Array<juce::var> list;
    list.ensureStorageAllocated(static_cast<int>(entries.size()));
    for (const auto& [number, e] : entries) {
        juce::var item = obj();
        put(item, logKey::n, static_cast<juce::int64>(number));
        put(item, logKey::t, static_cast<juce::int64>(e.t));
        put(item, logKey::us, static_cast<juce::int64>(e.us));
        put(item, logKey::peer, e.peer);
        put(item, logKey::out, e.out != 0);
        put(item, logKey::kind, static_cast<int>(e.kind));
        put(item, logKey::size, static_cast<juce::int64>(e.size));
        // The size may be larger than the bytes the entry holds, so the copy stops at whichever is
        // smaller. The full size is still reported under its own key, which lets a reader tell
        // that a message was cut.
        put(item, logKey::bytes, bytesJson(e.bytes.data(), std::min<size_t>(e.size, e.bytes.size())));
        // The key is left out, not sent empty, when the entry has no device (a negative number) or
        // the engine is not running. The log itself can be read without an engine.
        if (e.device >= 0 && service.engine) put(item, logKey::device, u8(service.engine->deviceName(e.device)));
        list.add(item);
    }
    juce::var reply = obj();
    put(reply, "entries", list);
    put(reply, "next", static_cast<juce::int64>(next));
    put(reply, "lost", static_cast<juce::int64>(lost));
    return reply;
}

juce::var history(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("id");
    const auto since = static_cast<uint64_t>(args.integer64("since"));
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    juce::Array<juce::var> samples;
    // Each sample is a two-element array, time first and round trip second, rather than an object
    // with keys. Readers depend on that order.
    for (const auto& sample : engine->latencyHistory(id, since))
        samples.add(juce::Array<juce::var>{static_cast<juce::int64>(sample.time), sample.rtt});
    juce::var reply = obj();
    put(reply, "samples", samples);
    return reply;
}

// All values are read and checked before the engine is asked, so a bad request opens nothing.
// "keep" counts as true when left out.
juce::var connect(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string host = args.host("host");
    // The session's data port is the one after it, so the last port can't be a control port.
    const auto port = static_cast<uint16_t>(args.whole("port", 1, 65534));
    const std::string name = args.name("name");
    const bool keep = args.flag("keep", true);
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    std::string why;
    const int id = engine->connect(host, port, name, keep, &why);
    // An id of 0 is the engine's sign of failure, so it must never reach the reply as a peer's id.
    // The engine's reason is used when it gives one, and the general sentence only when it does
    // not.
    if (id == 0) {
        error = why.empty() ? juce::String("That address could not be used.") : u8(why);
        return {};
    }
    service.dirty = true;
    return idReply(id);
}

// Works as connect does, with the same meaning of 0 and the same default for "keep", but the peer
// is chosen by its name among the discovered devices, so there is no host or port to check.
juce::var connectDiscovered(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const std::string name = args.text("name");
    const bool keep = args.flag("keep", true);
    if (args.refused(error)) return {};
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    std::string why;
    const int id = engine->connectDiscovered(name, keep, &why);
    if (id == 0) {
        error = why.empty() ? juce::String("That device isn't on the list any more.") : u8(why);
        return {};
    }
    service.dirty = true;
    return idReply(id);
}

juce::var disconnect(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("id");
    // Leaving "forget" out means true, so a caller that wants the peer remembered must send false.
    const bool forget = args.flag("forget", true);
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    engine->disconnect(id, forget);
    service.dirty = true;
    return obj();
}

// Changes only the settings the request names. It runs in two passes: first every key is read for
// its kind, then needPeer settles the refusals and the id, and only then do the setters run. A
// wrong value in the last key thus leaves the earlier ones unapplied too.
juce::var setPeer(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("id");
    // Filters given as anything but an object filter nothing, as in the stored records.
    if (const juce::var filters = request["filters"]; isObject(filters) && !filters.isArray()) {
        Args inner(filters, "filters");
        inner.flag("clock");
        inner.flag("sense");
        inner.flag("sysex");
        inner.integer64("channels");
        // Passes what the inner reader refused on to the outer one. Without it a wrong value
        // inside "filters" would not stop the command, since needPeer asks only args.
        args.take(inner);
    }
    const bool keep = args.flag("keep");
    const int32_t redundancy = args.integer("redundancy");
    const bool reliablePcSysex = args.flag("reliablePcSysex");
    const bool allowRemote = args.flag("allowRemote");
    reliabilityKeys(args);
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    if (has(request, "filters")) engine->setFilters(id, filtersFrom(request["filters"]));
    // The presence test matters because reading a missing key still yields a value. Without it, a
    // request that only sets "redundancy" would also overwrite "keep" and the flags below.
    if (args.has("keep")) engine->setKeep(id, keep);
    if (args.has("redundancy")) engine->setRedundancy(id, redundancy, 0);
    if (args.has("reliablePcSysex")) engine->setReliablePcSysex(id, reliablePcSysex);
    if (args.has("allowRemote")) engine->setAllowRemote(id, allowRemote);
    // Gets the whole request, not single values, and so depends on reliabilityKeys having checked
    // those keys above.
    service.applyReliability(id, request);
    service.dirty = true;
    return obj();
}

juce::var kill(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("id");
    const std::string reason = args.text("reason");
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    engine->kill(id, reason);
    service.dirty = true;
    return obj();
}

juce::var send(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("id");
    const std::vector<uint8_t> bytes = args.bytes("bytes");
    const std::string lane = args.text("lane");
    // A negative deadline is raised to 0 before the cast, as -1 would otherwise turn into the
    // largest unsigned value. Only the reliable lane uses it.
    const auto deadline = static_cast<uint64_t>(std::max<int64_t>(0, args.integer64("deadlineMs")));
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    // Tested after needPeer, so a wrong value or an unknown id is reported ahead of an empty
    // message.
    if (bytes.empty()) {
        error = "Nothing to send.";
        return {};
    }
    juce::var reply = obj();
    if (lane == "reliable") {
        const int sent = engine->sendReliable(id, bytes.data(), bytes.size(), deadline);
        // The reply names the lane the message really took, which can differ from the one asked
        // for: 1 is reliable, 2 is realtime, and any other result is "none".
        put(reply, "lane", sent == 1 ? "reliable" : sent == 2 ? "realtime" : "none");
    } else {
        // Any lane other than the exact word "reliable", including none, goes this way. The reply
        // then has "sent" in place of "lane".
        put(reply, "sent", engine->send(id, bytes.data(), bytes.size()));
    }
    return reply;
}

juce::var rescan(Service& service, const juce::var&, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    engine->rescan();
    engine->rescanDevices();
    return obj();
}

juce::var remoteDevices(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("id");
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    engine->requestRemoteDevices(id);
    return obj();
}

juce::var selectRemote(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const int32_t id = args.id("id");
    const bool input = args.flag("input");
    const std::string name = args.exact("name");
    const bool on = args.flag("on");
    Engine* engine = needPeer(service, args, id, error);
    if (engine == nullptr) return {};
    engine->selectRemote(id, input, name, on);
    service.dirty = true;
    return obj();
}

juce::var peerRemote(Service& service, const juce::var& request, juce::String& error) {
    const juce::var req = request["req"];
    // The prefix is tested before anything else, so a request with both a wrong command and an
    // unknown id gets this error. The dot belongs to the prefix: "remote" alone is refused.
    if (!isObject(req) || !u8(textOf(req["cmd"])).startsWith("remote.")) {
        error = "Not a remote command.";
        return {};
    }
    return callPeer(service, request, req, 20000, error);
}

juce::var peerDevice(Service& service, const juce::var& request, juce::String& error) {
    return callPeer(service, request, request["req"], 1500, error);
}

// Only "autoReconnect" needs a running engine. A session name on its own can be written while the
// engine is stopped, and the reply then says that a restart is needed for it.
juce::var settings(Service& service, const juce::var& request, juce::String& error) {
    Args args(request);
    const bool autoReconnect = args.flag("autoReconnect");
    const std::string sessionName = args.name("sessionName");
    if (args.refused(error)) return {};
    if (args.has("autoReconnect")) {
        Engine* engine = runningEngine(service, error);
        if (engine == nullptr) return {};
        engine->setAutoReconnect(autoReconnect);
    }
    if (args.has("sessionName")) {
        service.writeSessionName(sessionName);
        juce::var reply = obj();
        put(reply, "restartNeeded", true);
        return reply;
    }
    service.dirty = true;
    return obj();
}

juce::var face(Service& service, const juce::var& request, juce::String& error) {
    // Held for the whole command, so that the check, the replacement and the reply concern the
    // same settings even when two requests come at once.
    std::lock_guard lock(service.faceMutex);
    if (has(request, "set")) {
        const juce::var set = request["set"];
        if (!isObject(set)) {
            error = "Face settings must be an object.";
            return {};
        }
        if (jsonLine(set).size() > static_cast<size_t>(kFaceLimit)) {
            error = "Face settings are too large (64 KB at most).";
            return {};
        }
        // The new object replaces the old one whole, with no merging: a key missing from "set" is
        // gone afterwards. A request without "set" skips this block and simply reads the settings.
        service.face = set;
        service.dirty = true;
    }
    return service.face;
}

} // namespace orvane::commands
