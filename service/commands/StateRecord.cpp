// The state record: everything the interface shows, gathered afresh from the
// live objects on every "state" request. Each part is copied under its own
// lock and let go before the next; no lock is held while JSON is built.
#include "engine/Engine.h"
#include "engine/NetEndpoints.h"
#include "host/LocalAddresses.h"
#include "host/LocalMidi.h"
#include "host/SystemNotices.h"
#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "midi/TextWidth.h"
#include "midi/Values.h"
#include "service/front/Service.h"
#include "service/records/PeerRecords.h"
#include "service/records/RecordWriter.h"
#include "service/records/RouteRecords.h"
#include "service/update/Version.h"

#include <unistd.h>

namespace orvane {

namespace {

// The kernel's link to the running program gives its path. A failed read gives an empty string.
std::string executablePath() {
    char path[4096];
    // readlink() writes no closing zero, so the string is built from the returned length. A path
    // of more than 4095 bytes comes back cut.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The number is the alert's place in the history and goes out as its id; the alert itself doesn't
// carry one.
juce::var alertJson(uint64_t number, const Alert& alert) {
    juce::var entry = obj();
    put(entry, "id", big(number));
    put(entry, "t", big(alert.t));
    put(entry, "peer", alert.peer);
    put(entry, "level", u8(alert.level));
    put(entry, "text", u8(alert.text));
    return entry;
}

// In these tables field<> names a member to be written as it is, and a row in braces brings its
// own function for a value that must be converted first. The key is what the reader of the record
// looks for, so renaming a member needs no new key, while a changed key changes the record.
const Field<LocalMidi::Device> localDeviceFields[] = {
    field<&LocalMidi::Device::id>("id"),
    field<&LocalMidi::Device::name>("name"),
    field<&LocalMidi::Device::input>("input"),
    field<&LocalMidi::Device::ours>("ours"),
    field<&LocalMidi::Device::present>("present"),
    field<&LocalMidi::Device::wanted>("wanted"),
    field<&LocalMidi::Device::state>("state"),
    field<&LocalMidi::Device::error>("error"),
    field<&LocalMidi::Device::messages>("messages"),
    field<&LocalMidi::Device::lastMs>("lastMs"),
    field<&LocalMidi::Device::echoDropped>("echoDropped"),
};

const Field<Discovered> discoveredFields[] = {
    field<&Discovered::name>("name"),
    field<&Discovered::host>("host"),
    field<&Discovered::address>("address"),
    field<&Discovered::port>("port"),
    field<&Discovered::self>("self"),
    field<&Discovered::peerId>("peerId"),
    {"addresses", [](const Discovered& d) { return valueList(d.addresses); }},
};

const Field<EndpointInfo> endpointFields[] = {
    field<&EndpointInfo::id>("id"),         field<&EndpointInfo::kind>("kind"), field<&EndpointInfo::name>("name"),
    field<&EndpointInfo::peerId>("peerId"), field<&EndpointInfo::live>("live"),
};

// Has to stand before netFields, whose last row uses it to write the nested list.
const Field<NetEndpointStatus::Recent> recentFields[] = {
    field<&NetEndpointStatus::Recent::t>("t"),
    field<&NetEndpointStatus::Recent::address>("address"),
    field<&NetEndpointStatus::Recent::args>("args"),
    field<&NetEndpointStatus::Recent::became>("became"),
};

const Field<NetEndpointStatus> netFields[] = {
    field<&NetEndpointStatus::id>("id"),
    field<&NetEndpointStatus::kind>("kind"),
    field<&NetEndpointStatus::name>("name"),
    field<&NetEndpointStatus::state>("state"),
    field<&NetEndpointStatus::error>("error"),
    field<&NetEndpointStatus::msgsIn>("msgsIn"),
    field<&NetEndpointStatus::msgsOut>("msgsOut"),
    field<&NetEndpointStatus::bytesIn>("bytesIn"),
    field<&NetEndpointStatus::bytesOut>("bytesOut"),
    field<&NetEndpointStatus::unmapped>("unmapped"),
    field<&NetEndpointStatus::ownEcho>("ownEcho"),
    field<&NetEndpointStatus::lastIn>("lastIn"),
    field<&NetEndpointStatus::lastOut>("lastOut"),
    field<&NetEndpointStatus::lastFrom>("lastFrom"),
    {"recent", [](const NetEndpointStatus& s) { return writeRecords(s.recent, recentFields); }},
};

// The totals lie one level down, inside Row::totals, where a pointer to a member of Row can't
// reach. Those rows therefore use functions.
const Field<Traffic::Row> trafficRowFields[] = {
    field<&Traffic::Row::key>("key"),
    field<&Traffic::Row::kind>("kind"),
    field<&Traffic::Row::name>("name"),
    {"now", [](const Traffic::Row& row) { return sampleJson(row.now); }},
    {"msgsIn", [](const Traffic::Row& row) { return big(row.totals.msgsIn); }},
    {"msgsOut", [](const Traffic::Row& row) { return big(row.totals.msgsOut); }},
    {"lost", [](const Traffic::Row& row) { return big(row.totals.lost); }},
    {"recovered", [](const Traffic::Row& row) { return big(row.totals.recovered); }},
    {"resent", [](const Traffic::Row& row) { return big(row.totals.resent); }},
    {"dropped", [](const Traffic::Row& row) { return big(row.totals.dropped); }},
};

// Turns each item into JSON with the given function and keeps the order. An empty vector gives an
// empty array rather than null, so the reader finds a list either way.
template <typename T, typename F> juce::var list(const std::vector<T>& items, F&& json) {
    juce::Array<juce::var> out;
    out.ensureStorageAllocated(static_cast<int>(items.size()));
    for (const auto& item : items) out.add(json(item));
    return out;
}

} // namespace

// Builds the whole record from copies. Without an engine the record still has its full shape: the
// engine's lists are empty, its counts are 0, and bind and autoReconnect come from the stored
// config. The wan, ble, m2 and spaces members are there only while their objects exist.
juce::var Service::stateJson() {
    // The engine's own facts, each read under the engine lock.
    std::string name, bind = config.bind, ip, advertiseError;
    // These start values are what the record shows when there is no engine; the block below
    // replaces them when there is one.
    uint16_t port = 0;
    uint32_t ssrc = 0;
    bool advertising = false, autoReconnect = config.autoReconnect;
    uint64_t wakes = 0, netChanges = 0;
    Engine::MidiHealth midi;
    if (engine) {
        // Copied once, so that bind and autoReconnect come from the same settings. They replace
        // the values from config because the engine's are the ones in use.
        const EngineConfig settings = engine->config();
        name = engine->name();
        port = engine->controlPort();
        bind = settings.bind;
        autoReconnect = settings.autoReconnect;
        ssrc = engine->token();
        ip = engine->primaryIp();
        advertising = engine->advertising();
        advertiseError = engine->advertiseError();
        midi = engine->midiHealth();
        wakes = engine->wakeCount();
        netChanges = engine->networkChanges();
    }
    juce::var facts_ = obj();
    put(facts_, "name", u8(name));
    put(facts_, "port", static_cast<int>(port));
    put(facts_, "bind", u8(bind));
    put(facts_, "ip", u8(ip));
    put(facts_, "advertising", advertising);
    put(facts_, "advertiseError", u8(advertiseError));
    put(facts_, "portsEngine", u8(narrow(midi.backend)));
    put(facts_, "portsError", u8(narrow(midi.error)));
    put(facts_, "portsStuck", midi.ports.stuck);
    put(facts_, "portsBusyMs", big(midi.ports.busyMs));
    put(facts_, "portsBusyWith", u8(narrow(midi.ports.busyWith)));
    // Widened because a 32-bit unsigned value such as 3000000000 doesn't fit an int and would turn
    // negative.
    put(facts_, "ssrc", static_cast<juce::int64>(ssrc));
    put(facts_, "pid", static_cast<int>(getpid()));
    put(facts_, "startedAt", big(startedAt));
    put(facts_, "now", big(Engine::wallMs()));
    put(facts_, "version", kVersion);
    put(facts_, "build", kBuild);
    put(facts_, "platform", "linux");
    put(facts_, "update", updateJson());
    put(facts_, "allowManage", allowManage.load());
    put(facts_, "testBuild", true);
    put(facts_, "wakes", big(wakes));
    put(facts_, "netChanges", big(netChanges));
    put(facts_, "autoReconnect", autoReconnect);
    put(facts_, "dataDir", u8(dataDir));
    put(facts_, "computer", u8(mac::computerName()));

    // Send counts, and firewall facts that nothing on this system fills in.
    juce::var sends = obj();
    // The four counters are loaded one by one, so they may differ by a send that happens in
    // between.
    put(sends, "sent", big(macSendErrors.sent.load()));
    put(sends, "noBufs", big(macSendErrors.noBufs.load()));
    put(sends, "wouldBlock", big(macSendErrors.wouldBlock.load()));
    put(sends, "other", big(macSendErrors.other.load()));
    put(facts_, "macSendErrors", sends);
    juce::var firewall = obj();
    put(firewall, "known", false);
    put(firewall, "private", "n/a");
    put(firewall, "public", "n/a");
    put(firewall, "profile", "linux");
    // The one entry here that is looked up; the rest are fixed values that keep the record's shape
    // for its reader.
    put(firewall, "program", u8(executablePath()));
    put(firewall, "applicable", false);
    put(facts_, "firewall", firewall);

    // The computer's addresses.
    std::vector<LocalAddress> network;
    // Without an engine the vector stays empty and "network" is written as an empty list.
    if (engine) network = engine->localNetwork();
    put(facts_, "network", list(network, [](const LocalAddress& a) {
            juce::var entry = obj();
            put(entry, "ip", u8(ipText(a.ip)));
            put(entry, "prefix", a.prefix);
            put(entry, "gateway", a.gateway);
            put(entry, "adapter", u8(a.adapter));
            return entry;
        }));
    juce::var root = obj();
    put(root, "engine", facts_);

    // Peers, discovered services, routes and endpoints: copies from the
    // engine, each under its lock, then JSON.
    juce::var peers, discovered, routes, endpoints;
    {
        // The four lists are separate copies taken one after another, so a peer that leaves in
        // between can be missing from one and still be named in another. A reader has to cope with
        // an id that has no match.
        std::vector<PeerInfo> peerList;
        std::vector<Discovered> found;
        std::vector<Route> routeList;
        std::vector<EndpointInfo> endpointList;
        if (engine) {
            peerList = engine->peers();
            found = engine->discovered();
            routeList = engine->routes();
            endpointList = engine->endpoints();
        }
        // Built here from the copies, which are freed at the end of the block, and attached to the
        // record further down.
        peers = list(peerList, peerJson);
        discovered = writeRecords(found, discoveredFields);
        routes = list(routeList, routeJson);
        endpoints = writeRecords(endpointList, endpointFields);
    }

    // The alerts, copied under the history lock.
    std::vector<std::pair<uint64_t, Alert>> alerts;
    {
        // The alerts and the next log number are read under one lock, so they belong to the same
        // moment. The alerts are turned into JSON later, from the copy.
        std::lock_guard lock(historyMutex);
        alerts.assign(alertHistory.entries().begin(), alertHistory.entries().end());
        put(root, "logNext", big(logHistory.nextNumber()));
    }

    // This computer's MIDI devices, the hosted ones and the proposals
    // waiting for the user.
    std::vector<LocalMidi::Device> devices;
    if (engine) devices = engine->localDevices();
    put(root, "devices", writeRecords(devices, localDeviceFields));
    // host.list() gives JSON as text. Parsing it puts a real list in the record, where the bare
    // text would arrive as one long string.
    put(root, "virtualDevices", parseJson(u8(host.list())));
    std::vector<Proposal> proposed;
    {
        // The lock covers just the copy, so code that adds or settles a proposal doesn't wait for
        // the JSON.
        std::lock_guard lock(proposalsMutex);
        proposed = proposals;
    }
    put(root, "proposals", list(proposed, proposalJson));

    // The lists, with the monotonic time they were taken at.
    put(root, "tickMs", big(monotonicMs()));
    // These were built above from the engine's copies; here they are only attached.
    put(root, "peers", peers);
    put(root, "discovered", discovered);
    put(root, "routes", routes);
    put(root, "endpoints", endpoints);
    juce::Array<juce::var> alertList;
    alertList.ensureStorageAllocated(static_cast<int>(alerts.size()));
    // The history keeps each alert as a pair of number and alert, and the number becomes the "id"
    // of its entry.
    for (const auto& [number, alert] : alerts) alertList.add(alertJson(number, alert));
    put(root, "alerts", alertList);

    // Network endpoints, traffic, budgets and the router's counts.
    put(root, "ipmidi", ipMidiJson(engine ? engine->ipMidi() : ipMidiDefaults()));
    // As above, empty lists and zeros stand for a missing engine.
    std::vector<NetEndpointStatus> net;
    std::vector<OscConfig> osc;
    std::vector<Traffic::Row> traffic;
    std::map<std::string, uint32_t> budgets;
    size_t waiting = 0;
    uint64_t clockTicks = 0;
    // Shown only when there is no engine to ask.
    int trafficKeep = 10;
    if (engine) {
        // Each call takes its own snapshot, so the traffic rows and the router's counts can be a
        // moment apart.
        net = engine->netStatus();
        osc = engine->oscList();
        traffic = engine->trafficNow();
        budgets = engine->budgets();
        waiting = engine->routerWaiting();
        clockTicks = engine->clockTicks();
        trafficKeep = engine->trafficKeep();
    }
    put(root, "net", writeRecords(net, netFields));
    put(root, "osc", list(osc, oscJson));
    put(root, "traffic", writeRecords(traffic, trafficRowFields));
    juce::var budgetObject = obj();
    // The budgets become one object with the destination as key, not a list: a budget of 200 for
    // destination A is written as "A": 200. An entry with an empty destination is passed over,
    // since a juce::Identifier must not be empty.
    for (const auto& [destination, perSecond] : budgets)
        if (!destination.empty()) put(budgetObject, juce::Identifier(u8(destination)), big(perSecond));
    put(root, "budgets", budgetObject);
    juce::var router = obj();
    put(router, "waiting", big(waiting));
    put(router, "clockTicks", big(clockTicks));
    put(router, "trafficKeep", trafficKeep);
    put(root, "router", router);

    // The internet links and the wireless front when they run, the front's
    // own settings, the account and the presets.
    if (wan) put(root, "wan", wanJson());
    // Without the wireless front neither "ble" nor "m2" is written, so a reader must check that
    // they are there.
    if (wireless) {
        juce::var state;
        {
            // stateLocked() is called with this lock already held. The result is kept in a
            // variable outside the block, so the lock is free again before the two parts are
            // attached.
            std::lock_guard hold(wireless->lock);
            state = wireless->stateLocked();
        }
        put(root, "ble", state["ble"]);
        put(root, "m2", state["m2"]);
    }
    // Always an empty list here, so a reader that walks it finds nothing to do.
    put(root, "notYet", juce::Array<juce::var>());
    {
        std::lock_guard lock(faceMutex);
        put(root, "face", face);
    }
    put(root, "account", account.status());
    {
        // Guards the presets and the name of the last one together, so both come from the same
        // moment.
        std::lock_guard hold(mutex);
        juce::Array<juce::var> names;
        // getArray() gives null when presets isn't an array, for instance before any are stored;
        // the names are then an empty list. Only the names go out, not the presets' contents.
        if (const auto* stored = presets.getArray())
            for (const auto& preset : *stored) names.add(preset["name"]);
        put(root, "presets", names);
        put(root, "lastPreset", u8(lastPreset));
    }
    // Like the virtual devices, this comes as JSON text and is parsed so that it nests in the
    // record.
    if (spaces) put(root, "spaces", parseJson(u8(spaces->json())));
    return root;
}

} // namespace orvane
