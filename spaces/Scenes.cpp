// Scenes: this Orvane's part of a scene as text (peer filters, the user's
// routes, hosted device settings) and bringing the live state back to one.
// Peers are named by their names, never by this run's peer ids.
#include "engine/Engine.h"
#include "mixer/DeviceHost.h"
#include "spaces/SpaceReader.h"
#include "spaces/Spaces.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <set>

namespace orvane {

namespace {

constexpr size_t kProblemsKept = 399;

// Settings that point this computer's links and outputs somewhere: they
// belong to this computer, never to a scene.
bool localSetting(std::string_view key) {
    // Both capture and recall ask this, so such a key is left out of a new scene and also ignored
    // when a scene brings one along. These match as prefixes, the two names below only as a whole.
    for (const char* prefix : {"target.", "artnet.", "sacn.", "surface:", "control.", "size."})
        if (startsWith(key, prefix)) return true;
    return key == "universes" || key == "playbacks";
}

// Lets Spaces reach the devices through the SceneHost interface. It keeps only a reference, so the
// DeviceHost has to outlive it.
class DeviceHostScenes final : public SceneHost {
public:
    explicit DeviceHostScenes(DeviceHost& host) : host(host) {}
    std::vector<Device> saved() override {
        std::vector<Device> devices;
        for (auto& device : host.saved()) devices.push_back({std::move(device.id), std::move(device.settings)});
        return devices;
    }
    std::string describe(const std::string& id) override { return host.describe(id); }
    bool set(const std::string& id, const std::string& key, const std::string& value, std::string& error) override {
        return host.set(id, key, value, error);
    }

private:
    DeviceHost& host;
};

// "peer:7" as "peer@Stage"; an id no peer has gives "".
std::string portable(const std::string& endpoint, const std::map<int32_t, std::string>& names) {
    for (const char* kind : {"peer", "port"}) {
        const std::string prefix = std::string(kind) + ":";
        if (!startsWith(endpoint, prefix)) continue;
        int32_t id = 0;
        const char* first = endpoint.data() + prefix.size();
        const char* last = endpoint.data() + endpoint.size();
        const auto read = std::from_chars(first, last, id);
        // The number must fill the rest of the endpoint: "peer:7x" gives "" just as an unknown id
        // does.
        if (read.ec != std::errc() || read.ptr != last) return {};
        const auto name = names.find(id);
        return name == names.end() ? std::string() : std::string(kind) + "@" + name->second;
    }
    // An endpoint of another kind holds no peer id and passes unchanged.
    return endpoint;
}

// "peer@Stage" back to "peer:7"; a name no peer bears gives "".
std::string local(const std::string& endpoint, const std::map<std::string, int32_t>& ids) {
    for (const char* kind : {"peer", "port"}) {
        const std::string prefix = std::string(kind) + "@";
        if (!startsWith(endpoint, prefix)) continue;
        // The inverse of portable: with Stage now at id 9, "port@Stage" becomes "port:9", whatever
        // id it had when the scene was stored.
        const auto id = ids.find(endpoint.substr(prefix.size()));
        return id == ids.end() ? std::string() : std::string(kind) + ":" + std::to_string(id->second);
    }
    return endpoint;
}

std::string filtersText(const Filters& filters) {
    char text[48];
    // recall reads the four numbers back in this order and also compares the text as a whole to
    // see whether anything changed, so equal filters must always give equal text.
    std::snprintf(text, sizeof text, "%d,%d,%d,%u", filters.clock ? 1 : 0, filters.sense ? 1 : 0, filters.sysex ? 1 : 0,
                  static_cast<unsigned>(filters.channels));
    return text;
}

std::string ruleText(const Rule& rule) {
    char map[17];
    // Each call writes one hex digit and a terminator that the next call overwrites; the last
    // terminator lands in map[16]. Values are cut to 0 to 15 to stay one digit wide.
    for (size_t i = 0; i < 16; ++i) std::snprintf(map + i, 2, "%x", static_cast<unsigned>(rule.map[i]) & 0xF);
    char text[160];
    // Seven fields parted by colons, which ruleFrom reads back with a matching pattern; the two
    // formats have to change together. A filter with only clock set writes its flags as "100".
    std::snprintf(text, sizeof text, "%s:%u:%u:%d%d%d:%u:%s:%d", Rule::name(rule.kind).c_str(),
                  static_cast<unsigned>(rule.match.types), static_cast<unsigned>(rule.match.channels),
                  rule.filter.clock ? 1 : 0, rule.filter.sense ? 1 : 0, rule.filter.sysex ? 1 : 0,
                  static_cast<unsigned>(rule.filter.channels), map, static_cast<int>(rule.amount));
    return text;
}

// The rule a piece of a route item describes; false for a piece that
// can't be read or names no kind.
bool ruleFrom(const std::string& piece, Rule& rule) {
    char name[32] = {}, flags[4] = {}, map[17] = {};
    unsigned types = 0, channels = 0, filterChannels = 0;
    int amount = 0;
    // The widths keep each text within its array with room for the terminator. Unless all seven
    // fields are read, the piece is refused and rule stays untouched.
    if (std::sscanf(piece.c_str(), "%31[^:]:%u:%u:%3[01]:%u:%16[0-9a-f]:%d", name, &types, &channels, flags,
                    &filterChannels, map, &amount) != 7)
        return false;
    // Starts from the defaults, so nothing of the caller's earlier rule survives; this also holds
    // when the kind turns out to be unknown.
    rule = Rule();
    if (!Rule::kindFromName(name, rule.kind)) return false;
    rule.match.types = types;
    rule.match.channels = static_cast<uint16_t>(channels);
    // A digit that was not there reads as 0.
    rule.filter.clock = flags[0] == '1';
    rule.filter.sense = flags[1] == '1';
    rule.filter.sysex = flags[2] == '1';
    rule.filter.channels = static_cast<uint16_t>(filterChannels);
    // A shorter map leaves the remaining entries at their defaults. The digit 'c' gives 99 - 97 +
    // 10 = 12.
    for (size_t i = 0; i < 16 && map[i] != 0; ++i)
        rule.map[i] = static_cast<uint8_t>(map[i] <= '9' ? map[i] - '0' : map[i] - 'a' + 10);
    rule.amount = amount;
    return true;
}

std::string routeValue(const Route& route) {
    // An enabled route on lane L with two rules reads "1|L|rule;rule"; without rules it ends at
    // the second bar.
    std::string value = std::string(route.enabled ? "1" : "0") + "|" + route.lane + "|";
    for (size_t i = 0; i < route.rules.size(); ++i) {
        if (i != 0) value += ';';
        value += ruleText(route.rules[i]);
    }
    return value;
}

// Automatic routes and those with a remote owner are left alone on both sides: capture does not
// store them and recall neither updates nor removes them.
bool userRoute(const Route& route) { return !route.automatic && route.remoteOwner == 0; }

// Empty pieces are kept, and an empty text gives one empty piece. For a route without rules that
// piece fails in ruleFrom, so the route gets none.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace

std::unique_ptr<SceneHost> hostScenes(DeviceHost& devices) { return std::make_unique<DeviceHostScenes>(devices); }

// substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isSafe(const std::string& key, const std::vector<std::string>& prefixes) {
    for (const auto& prefix : prefixes)
        if (!prefix.empty() && startsWith(key, prefix)) return true;
    return false;
}

std::vector<SceneItem> Spaces::capture() {
    std::vector<SceneItem> part;
    std::map<int32_t, std::string> names;
    for (const auto& peer : engine.peers()) {
        // The names have to be complete before the routes below are translated with them.
        names[peer.id] = peer.name;
        part.push_back({"filter:" + peer.name, filtersText(peer.filters)});
    }
    for (const auto& route : engine.routes()) {
        if (!userRoute(route)) continue;
        const std::string from = portable(route.from, names), to = portable(route.to, names);
        // A route to a peer that is not in the list has no name to be found by later, so it is
        // left out.
        if (from.empty() || to.empty()) continue;
        part.push_back({"route:" + from + ">" + to, routeValue(route)});
    }
    if (host == nullptr) return part;
    for (const auto& device : host->saved()) {
        const std::string head = "device:" + device.id + "/";
        std::map<std::string, size_t> count;
        // Counted ahead of the loop below, because the first appearance of a key must already know
        // whether more follow.
        for (const auto& [key, value] : device.settings) ++count[key];
        std::vector<std::pair<std::string, std::string>> lists; // in the order first seen
        for (const auto& setting : device.settings) {
            const std::string& key = setting.first;
            const std::string& value = setting.second;
            if (localSetting(key)) continue;
            // A key that appears once is a plain setting. "map.add" and "cue.add" are treated as
            // lists even with a single entry, since recall empties the old entries before it adds
            // the stored ones.
            if (count[key] == 1 && key != "map.add" && key != "cue.add") {
                part.push_back({head + key, value});
                continue;
            }
            auto seen = std::find_if(lists.begin(), lists.end(), [&](const auto& list) { return list.first == key; });
            if (seen == lists.end())
                lists.emplace_back(key, value);
            else
                seen->second += "\n" + value;
        }
        // Two "cue.add" settings a and b become one item whose key ends in "cue.add[]" and whose
        // value is "a\nb"; recall splits it at the line break.
        for (const auto& [key, values] : lists) part.push_back({head + key + "[]", values});
        if (count.find("map.add") == count.end()) part.push_back({head + "map.add[]", ""}); // clears the mappings
    }
    return part;
}

std::string Spaces::recall(const std::vector<SceneItem>& items, const std::vector<std::string>& safe, int32_t& changed,
                           int32_t& sceneSafe) {
    changed = sceneSafe = 0;
    std::string problems;
    const auto problem = [&problems](const std::string& text) {
        // Tested before appending, so no message is cut in the middle; the last one may carry the
        // text past the limit.
        if (problems.size() > kProblemsKept) return;
        if (!problems.empty()) problems += "; ";
        problems += text;
    };

    std::map<std::string, std::string> present;
    // A snapshot from before the first change. It is not refreshed while items are applied, so
    // same() always compares with the state at the start of the recall.
    for (auto& item : capture()) present[item.key] = std::move(item.value);
    const auto same = [&present](const SceneItem& item) {
        const auto now = present.find(item.key);
        return now != present.end() && now->second == item.value;
    };
    std::map<std::string, int32_t> ids;
    std::map<int32_t, std::string> names;
    for (const auto& peer : engine.peers()) {
        ids[peer.name] = peer.id;
        names[peer.id] = peer.name;
    }
    // Keys are built just as in capture, so that a route stored in a scene finds the id of its
    // live counterpart.
    std::map<std::string, int32_t> routes;
    for (const auto& route : engine.routes())
        if (userRoute(route))
            routes["route:" + portable(route.from, names) + ">" + portable(route.to, names)] = route.id;
    std::set<std::string> wanted;
    for (const auto& item : items) wanted.insert(item.key);

    // User routes that the scene does not name are removed before any are added or updated; a safe
    // one stays and is counted instead.
    for (const auto& [key, id] : routes) {
        if (wanted.count(key) != 0) continue;
        if (isSafe(key, safe))
            ++sceneSafe;
        else if (engine.removeRoute(id))
            ++changed;
    }

    std::set<std::string> cleared; // devices whose cues were deleted in this recall
    const auto applyItem = [&](const SceneItem& item) {
        const std::string& key = item.key;
        if (startsWith(key, "device:")) {
            const size_t slash = key.find('/');
            std::string setting = slash == std::string::npos ? std::string() : key.substr(slash + 1);
            // The list ending is taken off first, so that "universes[]" is recognised as
            // "universes".
            if (setting.size() >= 2 && setting.compare(setting.size() - 2, 2, "[]") == 0)
                setting.resize(setting.size() - 2);
            // Comes before the safe test, so a local setting is dropped silently and does not add
            // to sceneSafe.
            if (localSetting(setting)) return;
        }
        // A safe item is counted even if its value already equals the live one.
        if (isSafe(key, safe)) {
            ++sceneSafe;
            return;
        }
        if (startsWith(key, "route:")) {
            if (same(item)) return;
            const size_t gt = key.find('>', 6);
            if (gt == std::string::npos) return;
            // "route:peer@Stage>port@Desk" splits at the '>' into "peer@Stage" and "port@Desk",
            // and each is turned into an endpoint with the id of this run.
            const std::string from = local(key.substr(6, gt - 6), ids), to = local(key.substr(gt + 1), ids);
            if (from.empty() || to.empty()) return problem("no connection for " + key.substr(6));
            const size_t bar1 = item.value.find('|');
            const size_t bar2 = bar1 == std::string::npos ? bar1 : item.value.find('|', bar1 + 1);
            if (bar2 == std::string::npos) return;
            Route route;
            route.from = from;
            route.to = to;
            route.enabled = item.value.substr(0, bar1) == "1";
            route.lane = item.value.substr(bar1 + 1, bar2 - bar1 - 1);
            // A piece that can't be read is left out and the route is still set with the rules
            // that remain.
            for (const auto& piece : split(item.value.substr(bar2 + 1), ';'))
                if (Rule rule; ruleFrom(piece, rule)) route.rules.push_back(rule);
            std::string error;
            const auto existing = routes.find(key);
            // A route that is already there keeps its id and is changed in place; only a missing
            // one is added.
            const bool done = existing != routes.end() ? engine.updateRoute(existing->second, route, error)
                                                       : engine.addRoute(route, error);
            if (done)
                ++changed;
            else
                problem(error);
            return;
        }
        if (startsWith(key, "filter:")) {
            if (same(item)) return;
            const std::string name = key.substr(7);
            const auto peer = ids.find(name);
            if (peer == ids.end()) return problem("no connection " + name);
            int clock = 0, sense = 0, sysex = 0;
            // Kept if the text ends before the fourth number; the three flags then stay off
            // wherever they were not read.
            unsigned channels = 0xFFFF;
            std::sscanf(item.value.c_str(), "%d,%d,%d,%u", &clock, &sense, &sysex, &channels);
            Filters filters;
            filters.clock = clock != 0;
            filters.sense = sense != 0;
            filters.sysex = sysex != 0;
            filters.channels = static_cast<uint16_t>(channels);
            engine.setFilters(peer->second, filters);
            ++changed;
            return;
        }
        if (!startsWith(key, "device:") || host == nullptr) return;
        const size_t slash = key.find('/');
        if (slash == std::string::npos) return;
        const std::string device = key.substr(7, slash - 7);
        std::string setting = key.substr(slash + 1);
        // An empty description means the host does not know the device, which is reported once for
        // each of its items that gets this far.
        if (host->describe(device).empty()) return problem("no device " + device);
        const auto set = [&](const std::string& name, const std::string& value) {
            std::string error;
            if (host->set(device, name, value, error)) return true;
            problem(device + " " + name + ": " + error);
            return false;
        };
        if (key.size() >= 3 && key.compare(key.size() - 2, 2, "[]") == 0) {
            setting.resize(setting.size() - 2);
            if (same(item)) return;
            std::string ignored;
            // Adding does not replace, so the old mappings have to go first or they would remain
            // beside those of the scene.
            if (setting == "map.add") host->set(device, "map.clear", "1", ignored);
            if (setting == "cue.add") {
                const sj::V cues = sj::parse(host->describe(device))["cues"];
                const size_t count = cues.type == sj::V::array ? cues.items.size() : 0;
                // Deletes from the highest number down, 3, 2, 1 for three cues, so that no
                // deletion can shift the number of a cue still to come.
                for (size_t n = count; n >= 1; --n) host->set(device, "cue.delete", std::to_string(n), ignored);
                cleared.insert(device);
            }
            // An empty value means an empty list; split would turn it into one empty piece and
            // pass that to the device.
            if (!item.value.empty())
                for (const auto& value : split(item.value, '\n')) set(setting, value);
            // The list counts as one change, however many values it holds.
            ++changed;
            return;
        }
        // Once a device's cues were deleted, the snapshot may no longer describe it, so its plain
        // settings are sent again even where they look the same.
        if (cleared.count(device) == 0 && same(item)) return;
        if (set(setting, item.value)) ++changed;
    };
    const auto isList = [](const std::string& key) {
        return key.size() >= 3 && key.compare(key.size() - 2, 2, "[]") == 0;
    };
    // Lists go first: clearing and refilling them may disturb plain settings, and cleared must be
    // complete before the second pass consults it.
    for (const auto& item : items)
        if (isList(item.key)) applyItem(item);
    for (const auto& item : items)
        if (!isList(item.key)) applyItem(item);
    return problems;
}

} // namespace orvane
