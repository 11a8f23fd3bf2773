// The state record: everything the interface shows, gathered afresh from the
// live objects on every "state" request. Each part is copied under its own
// lock, and no lock is held while JSON is built.
#include "service/FrontJson.h"
#include "service/Service.h"
#include "service/Version.h"

#include "host/SystemNotices.h"

#include <unistd.h>

namespace orvane {

namespace {

// The id is the number the history gave the alert, not its place in the list.
juce::var alertJson(uint64_t number, const Alert& alert) {
    juce::var entry = obj();
    put(entry, "id", static_cast<juce::int64>(number));
    put(entry, "t", static_cast<juce::int64>(alert.t));
    put(entry, "peer", alert.peer);
    put(entry, "level", u8(alert.level));
    put(entry, "text", u8(alert.text));
    return entry;
}

} // namespace

// Copies the engine's facts under its lock, lets go, then copies the history under historyMutex;
// the two locks are never held together here, so no order between them arises. Without an engine
// the record still has every field: name, bind and ip empty, port and ssrc 0, and autoReconnect
// from the front's own config.
juce::var Service::stateJson() {
    std::string name, bind;
    uint16_t port = 0;
    uint32_t ssrc = 0;
    bool autoReconnect = config.autoReconnect;
    std::string ip;
    bool advertising = false;
    if (engine) {
        {
            std::lock_guard hold(engine->lock());
            name = engine->name();
            port = engine->controlPort();
            bind = engine->config().bind;
            ssrc = engine->token();
            autoReconnect = engine->config().autoReconnect;
        }
        // Asked after the engine's lock is released, so these two values may be slightly newer
        // than the ones copied above.
        ip = engine->primaryIp();
        advertising = engine->advertising();
    }

    juce::var facts = obj();
    put(facts, "name", u8(name));
    put(facts, "port", port);
    put(facts, "bind", u8(bind));
    put(facts, "ip", u8(ip));
    put(facts, "advertising", advertising);
    put(facts, "ssrc", static_cast<juce::int64>(ssrc));
    put(facts, "pid", static_cast<int>(getpid()));
    put(facts, "startedAt", static_cast<juce::int64>(startedAt));
    // Wall-clock time like startedAt, so the two can be subtracted; tickMs below is monotonic and
    // must not be mixed with them.
    put(facts, "now", static_cast<juce::int64>(Engine::wallMs()));
    put(facts, "version", kVersion);
    put(facts, "build", kBuild);
    put(facts, "platform", "linux");
    put(facts, "testBuild", true);
    put(facts, "autoReconnect", autoReconnect);
    put(facts, "dataDir", u8(dataDir));
    put(facts, "computer", u8(mac::computerName()));

    std::vector<std::pair<uint64_t, Alert>> alerts;
    uint64_t logNext = 0;
    {
        std::lock_guard lock(historyMutex);
        // A full copy, so threads adding alerts wait only for the copying and not for the JSON.
        alerts.assign(alertHistory.entries().begin(), alertHistory.entries().end());
        // Read under the same lock as the alerts, so both describe one moment.
        logNext = logHistory.nextNumber();
    }
    juce::Array<juce::var> alertList;
    for (const auto& [number, alert] : alerts) alertList.add(alertJson(number, alert));

    juce::var root = obj();
    put(root, "engine", facts);
    put(root, "logNext", static_cast<juce::int64>(logNext));
    put(root, "tickMs", static_cast<juce::int64>(monotonicMs()));
    put(root, "alerts", alertList);
    put(root, "notYet", juce::Array<juce::var>());
    return root;
}

} // namespace orvane
