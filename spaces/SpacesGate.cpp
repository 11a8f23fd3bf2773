// The two guards in front of this computer: service mode, which keeps a
// running show safe from local changes, and the device gate, which decides
// what another computer may do with the devices a space covers. Both answer
// from a snapshot under a lock of its own, so that neither waits for a
// space command.
#include "spaces/Spaces.h"

#include "spaces/SpaceReader.h"

#include <cstdio>

namespace orvane {

namespace {

// The PIN hash is 64-bit FNV-1a started from a value of our own ("QZSpaces"
// in ASCII), the same on every Orvane.
constexpr uint64_t kPinStart = 0x515A537061636573ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Setting keys of the hosted devices whose change counts as set-up.
constexpr std::string_view kSetup[] = {"target.",    "size.",   "surface:",     "control.",   "map.",
                                       "artnet.",    "sacn.",   "learn",        "cue.record", "cue.update",
                                       "cue.delete", "cue.add", "fade.default", "universes",  "playbacks"};
constexpr std::string_view kSetupLeaves[] = {"name", "color", "members", "source", "src"};

// "<own>/<device>"
bool names(const std::string& entry, const std::string& own, std::string_view device) {
    return entry.size() == own.size() + 1 + device.size() && startsWith(entry, own) && entry[own.size()] == '/' &&
           std::string_view(entry).substr(own.size() + 1) == device;
}

bool covers(const Spaces::GateSpace& space, const std::string& own, const std::string& device) {
    if (device.empty()) {
        if (!space.shared.empty()) return true;
        for (const auto& entry : space.devices)
            if (entry.size() > own.size() && startsWith(entry, own) && entry[own.size()] == '/') return true;
        return false;
    }
    for (const auto& entry : space.devices)
        if (names(entry, own, device) || names(entry, own, "*")) return true;
    for (const auto& entry : space.shared)
        if (entry == device || entry == "*") return true;
    return false;
}

} // namespace

std::string Spaces::pinHash(const std::string& spaceId, const std::string& pin) {
    if (pin.empty()) return {};
    uint64_t hash = kPinStart;
    const auto mix = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= kFnvPrime;
        }
    };
    mix(spaceId);
    mix("|");
    mix(pin);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void Spaces::refreshGate() {
    std::vector<GateSpace> fresh;
    fresh.reserve(list.size());
    for (const auto& space : list) {
        if (space.pending) continue;
        GateSpace& entry = fresh.emplace_back();
        entry.id = space.id;
        entry.name = space.name;
        for (const auto& member : space.members) entry.roles[member.orvane] = member.role;
        entry.devices = space.devices;
        entry.shared = space.shared;
        entry.blocked = space.serviceMode();
    }
    {
        std::lock_guard hold(gateLock);
        gateSnapshot.swap(fresh);
    }
    // The old snapshot is freed here, after the lock is let go.
}

bool Spaces::changesBlocked(std::string& why) {
    std::lock_guard hold(gateLock);
    for (const auto& space : gateSnapshot) {
        if (!space.blocked) continue;
        why = "Service mode is on in \"" + space.name +
              "\": routes, devices and mappings can't change until it is unlocked with the PIN.";
        return true;
    }
    return false;
}

Need Spaces::needFor(std::string_view path) {
    for (const auto prefix : kSetup)
        if (startsWith(path, prefix)) return needSetUp;
    if (const size_t dot = path.rfind('.'); dot != std::string_view::npos) {
        const std::string_view leaf = path.substr(dot + 1);
        for (const auto word : kSetupLeaves)
            if (leaf == word) return needSetUp;
    }
    if (startsWith(path, "/config/routing") || startsWith(path, "route")) return needSetUp;
    return needOperate;
}

int32_t Spaces::gate(const std::string& from, const std::string& device, Need need, std::string& why) {
    std::lock_guard hold(gateLock);
    int32_t best = roleNone;
    const std::string* bestSpace = nullptr;
    for (const auto& space : gateSnapshot) {
        if (!covers(space, own, device)) continue;
        const auto role = space.roles.find(from);
        if (role == space.roles.end()) continue;
        // The first space that reaches the highest role names it; a member
        // without a role is found all the same.
        if (bestSpace == nullptr || role->second > best) {
            best = role->second;
            bestSpace = &space.name;
        }
    }
    if (bestSpace == nullptr) return 0;
    if (best >= need) return 1;
    const std::string what = device.empty() ? "its devices" : "\"" + device + "\"";
    if (best == roleNone) {
        why = "\"" + from + "\" has no role in \"" + *bestSpace + "\": only its members can use " + what + ".";
        return -1;
    }
    why = "\"" + from + "\" is " + (best == roleViewer ? "a viewer" : "an operator") + " in \"" + *bestSpace +
          "\": " + (need == needSetUp ? "only an owner can change the set-up of " : "viewers can't operate ") + what +
          ".";
    return -1;
}

bool Spaces::gateRequest(const std::string& from, bool letUse, const std::string& text, std::string& why) {
    const sj::V request = sj::parse(text);
    const std::string cmd = request["cmd"].str();
    if (cmd == "propose") return true;
    Need need = needSee;
    if (cmd == "set") {
        need = needOperate;
        for (const auto& entry : request["sets"].items)
            if (entry.type == sj::V::array && entry.items.size() == 2 && needFor(entry[size_t{0}].str()) == needSetUp)
                need = needSetUp;
    }
    const std::string device = cmd == "list" ? std::string() : request["device"].str();
    const int32_t answer = gate(from, device, need, why);
    if (answer != 0) return answer == 1;
    if (letUse) return true;
    why = "This Orvane doesn't let other computers use its devices (Connection \xE2\x80\xBA MIDI devices \xE2\x80\xBA "
          "Let \xE2\x80\xA6 use).";
    return false;
}

} // namespace orvane
