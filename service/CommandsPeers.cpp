// Commands on the message log, connections and peers, the engine-wide
// settings and the requests that reach another Orvane.
#include "engine/Engine.h"
#include "midi/FrontJson.h"
#include "midi/JsonText.h"
#include "midi/ParseJson.h"
#include "midi/Session.h"
#include "midi/Values.h"
#include "service/Commands.h"
#include "service/PeerRecords.h"
#include "service/Service.h"

#include <algorithm>

namespace orvane::commands {

namespace {

// The size of a log reply when the request names no limit; kLogMost caps what a request may ask
// for.
constexpr int kLogDefault = 300;
constexpr int kLogMost = 5000;
// Counted in characters of the JSON text that jsonLine makes of the face object, not in
// properties.
constexpr int kFaceLimit = 65536;

// Made once: "log" writes these for up to 5000 entries per request.
namespace logKey {
const juce::Identifier n{"n"}, t{"t"}, us{"us"}, peer{"peer"}, out{"out"}, kind{"kind"}, size{"size"}, bytes{"bytes"},
    device{"device"};
} // namespace logKey

// The engine, when the peer the request names is one it knows: an unknown
// id is an error and changes nothing.
Engine* needPeer(Service& service, const juce::var& request, juce::String& error) {
    // A null engine has already set its own error in runningEngine, and the null test comes first
    // so that hasPeer is not called on it. Callers return at once on null, which leaves whichever
    // error was set in place.
    Engine* engine = runningEngine(service, error);
    if (engine != nullptr && !engine->hasPeer(peerId(request))) {
        error = "There is no connection with that id.";
        return nullptr;
    }
    return engine;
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
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    // A timeoutMs in the request replaces the command's own default, and a negative one counts as
    // 0.
    const int timeoutMs = std::max(0, has(request, "timeoutMs") ? intOf(request["timeoutMs"]) : defaultTimeout);
    std::string answer;
    if (!engine->remoteDeviceCall(peerId(request), jsonLine(req), answer, timeoutMs)) {
        error = "No answer from that Orvane.";
        return {};
    }
    const juce::var parsed = parseJson(u8(answer));
    // Success needs a real JSON true. An answer with ok as 1 or as the text "true" fails isBool
    // and is handled as a refusal, as is one with no ok at all.
    if (flagOf(parsed["ok"]) && parsed["ok"].isBool()) return parsed["result"];
    const std::string refusal = textOf(parsed["error"]);
    // A refusal that gives no text still has to set an error, or the caller could not tell it from
    // an empty result.
    error = refusal.empty() ? juce::String("Refused.") : u8(refusal);
    return {};
}

} // namespace

// Sets the error only when there is no engine, so callers test the pointer and return. The service
// keeps ownership of the engine; the pointer is borrowed for the length of the command.
Engine* runningEngine(Service& service, juce::String& error) {
    if (!service.engine) error = "The engine is not running.";
    return service.engine.get();
}

int32_t peerId(const juce::var& request) { return intOf(request["id"]); }

juce::var log(Service& service, const juce::var& request, juce::String&) {
    // A limit of 0 or less becomes 1 and one of 9000 becomes 5000, so the subtraction from next
    // below works with a positive number.
    const int64_t limit =
        std::clamp<int64_t>(has(request, "limit") ? intOf(request["limit"]) : kLogDefault, 1, kLogMost);
    const auto since = static_cast<uint64_t>(int64Of(request["since"]));
    std::vector<std::pair<uint64_t, LogEntry>> entries;
    uint64_t next = 0, lost = 0;
    {
        // The next number, the lost count and the copied entries are taken under one lock so that
        // they describe the same moment. The JSON is built from the copies afterwards, which keeps
        // the lock short.
        std::lock_guard lock(service.historyMutex);
        next = service.logHistory.nextNumber();
        lost = service.logLost;
        // The limit wins over an older since. With next at 1000 and a limit of 300, newest is 700:
        // a since of 650 starts at 700, a since of 900 starts at 900. While next is no larger than
        // the limit, newest stays 0 and since alone decides, which also keeps the unsigned
        // subtraction from wrapping.
        const uint64_t newest = next > static_cast<uint64_t>(limit) ? next - static_cast<uint64_t>(limit) : 0;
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
        // The entry's size can be larger than its byte store, so the smaller of the two bounds the
        // read. The "size" written above still reports the full figure.
        put(item, logKey::bytes, bytesJson(e.bytes.data(), std::min<size_t>(e.size, e.bytes.size())));
        // The key is left out when the entry has no device or the engine is not running. The rest
        // of the log can be read without an engine.
        if (e.device >= 0 && service.engine) put(item, logKey::device, u8(service.engine->deviceName(e.device)));
        list.add(item);
    }
    juce::var reply = obj();
    put(reply, "entries", list);
    // The test on since is inclusive, so a client can pass this number back as since to carry on
    // from here.
    put(reply, "next", static_cast<juce::int64>(next));
    put(reply, "lost", static_cast<juce::int64>(lost));
    return reply;
}

juce::var history(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    juce::Array<juce::var> samples;
    const auto since = static_cast<uint64_t>(int64Of(request["since"]));
    // Each sample becomes a pair, time first and rtt second, instead of an object with keys.
    for (const auto& sample : engine->latencyHistory(peerId(request), since))
        samples.add(juce::Array<juce::var>{static_cast<juce::int64>(sample.time), sample.rtt});
    juce::var reply = obj();
    put(reply, "samples", samples);
    return reply;
}

juce::var connect(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    // Keeps the low 16 bits: 5004 stays 5004, while 65536 becomes 0.
    const auto port = static_cast<uint16_t>(int64Of(request["port"]) & 0xFFFF);
    const bool keep = has(request, "keep") ? flagOf(request["keep"]) : true;
    std::string why;
    // An id of 0 means failure. The engine may leave why empty, so a general sentence stands in
    // for it, and dirty is set only once there is a connection.
    const int id = engine->connect(textOf(request["host"]), port, textOf(request["name"]), keep, &why);
    if (id == 0) {
        error = why.empty() ? juce::String("That address could not be used.") : u8(why);
        return {};
    }
    service.dirty = true;
    return idReply(id);
}

juce::var connectDiscovered(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = runningEngine(service, error);
    if (engine == nullptr) return {};
    const bool keep = has(request, "keep") ? flagOf(request["keep"]) : true;
    std::string why;
    // Works as connect does, with the same meaning of 0, but the engine finds the address from the
    // name of a discovered device.
    const int id = engine->connectDiscovered(textOf(request["name"]), keep, &why);
    if (id == 0) {
        error = why.empty() ? juce::String("That device isn't on the list any more.") : u8(why);
        return {};
    }
    service.dirty = true;
    return idReply(id);
}

juce::var disconnect(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    // A request that leaves out forget forgets the peer; it takes an explicit false to disconnect
    // without that.
    engine->disconnect(peerId(request), has(request, "forget") ? flagOf(request["forget"]) : true);
    service.dirty = true;
    return obj();
}

// Applies just the settings whose keys are present, so a client can send one and leave the others
// as they are. The steps run in order and none reports a failure.
juce::var setPeer(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    const int32_t id = peerId(request);
    if (has(request, "filters")) engine->setFilters(id, filtersFrom(request["filters"]));
    if (has(request, "keep")) engine->setKeep(id, flagOf(request["keep"]));
    if (has(request, "redundancy")) engine->setRedundancy(id, intOf(request["redundancy"]), 0);
    if (has(request, "reliablePcSysex")) engine->setReliablePcSysex(id, flagOf(request["reliablePcSysex"]));
    if (has(request, "allowRemote")) engine->setAllowRemote(id, flagOf(request["allowRemote"]));
    // Gets the whole request, because it picks out its own keys, and runs whichever of the keys
    // above were present.
    service.applyReliability(id, request);
    service.dirty = true;
    return obj();
}

juce::var kill(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    engine->kill(peerId(request), textOf(request["reason"]));
    service.dirty = true;
    return obj();
}

juce::var send(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    const std::vector<uint8_t> bytes = bytesFrom(request["bytes"]);
    // Tested before the lane is chosen, so neither kind of send is given an empty message.
    if (bytes.empty()) {
        error = "Nothing to send.";
        return {};
    }
    juce::var reply = obj();
    // The lane decides the shape of the reply: "reliable" answers with the lane that was used,
    // anything else with the result of the plain send under "sent".
    if (textOf(request["lane"]) == "reliable") {
        // A negative deadline is raised to 0 before the cast, which would otherwise turn it into a
        // huge unsigned number.
        const auto deadline = static_cast<uint64_t>(std::max<int64_t>(0, int64Of(request["deadlineMs"])));
        const int sent = engine->sendReliable(peerId(request), bytes.data(), bytes.size(), deadline);
        // A result of 2 means the message went by the realtime lane although reliable was asked
        // for. "none" is an ordinary reply too, so a client has to read the lane and not just look
        // for an error.
        put(reply, "lane", sent == 1 ? "reliable" : sent == 2 ? "realtime" : "none");
    } else {
        put(reply, "sent", engine->send(peerId(request), bytes.data(), bytes.size()));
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
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    // Only asks: the empty reply carries no devices.
    engine->requestRemoteDevices(peerId(request));
    return obj();
}

juce::var selectRemote(Service& service, const juce::var& request, juce::String& error) {
    Engine* engine = needPeer(service, request, error);
    if (engine == nullptr) return {};
    engine->selectRemote(peerId(request), flagOf(request["input"]), textOf(request["name"]), flagOf(request["on"]));
    service.dirty = true;
    return obj();
}

juce::var peerRemote(Service& service, const juce::var& request, juce::String& error) {
    const juce::var req = request["req"];
    // The prefix is tested before the engine or the peer is looked up, so "state" is refused here
    // even when nothing is running, while a name such as "remote.x" goes on to callPeer.
    if (!isObject(req) || !u8(textOf(req["cmd"])).startsWith("remote.")) {
        error = "Not a remote command.";
        return {};
    }
    return callPeer(service, request, req, 20000, error);
}

juce::var peerDevice(Service& service, const juce::var& request, juce::String& error) {
    // Shares callPeer's handling of answers with peerRemote, but waits 1500 ms by default where
    // that one waits 20000.
    return callPeer(service, request, request["req"], 1500, error);
}

juce::var settings(Service& service, const juce::var& request, juce::String& error) {
    // Only this setting needs the engine. It comes first, so a request with both keys and no
    // engine fails before the session name is written.
    if (has(request, "autoReconnect")) {
        Engine* engine = runningEngine(service, error);
        if (engine == nullptr) return {};
        engine->setAutoReconnect(flagOf(request["autoReconnect"]));
    }
    if (has(request, "sessionName")) {
        service.writeSessionName(textOf(request["sessionName"]));
        juce::var reply = obj();
        put(reply, "restartNeeded", true);
        return reply;
    }
    service.dirty = true;
    return obj();
}

juce::var face(Service& service, const juce::var& request, juce::String& error) {
    // Held from the test to the return, so the reply is the face this request set and not one that
    // another thread put in between.
    std::lock_guard lock(service.faceMutex);
    if (has(request, "set")) {
        const juce::var set = request["set"];
        if (!isObject(set)) {
            error = "Face settings must be an object.";
            return {};
        }
        // Exactly 65536 is accepted and 65537 refused. Both refusals return before the assignment,
        // so the earlier face stays.
        if (jsonLine(set).size() > static_cast<size_t>(kFaceLimit)) {
            error = "Face settings are too large (64 KB at most).";
            return {};
        }
        service.face = set;
        service.dirty = true;
    }
    return service.face;
}

} // namespace orvane::commands
