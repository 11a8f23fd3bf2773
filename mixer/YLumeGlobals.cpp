// The mixer surface's desk-wide values (talkback, monitor, tape, mute groups,
// the X32's links), scenes and routing points: made for the profile, set from
// either side, reported by the console, and the OSC address of every key.
#include "midi/Utf8.h"
#include "mixer/YLume.h"
#include "mixer/YLumeInternal.h"

#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

struct GlobalDef {
    const char* name;
    const char* address;
    char type;
    float max;
};
// The order here fixes the index that a global's key carries. The sel.desk limit of 79 is the last
// slot in fromDesk's ranges.
constexpr GlobalDef kGlobals[] = {
    {"talk.a", "/-stat/talk/A", 'i', 1},         {"talk.b", "/-stat/talk/B", 'i', 1},
    {"mon.level", "/config/solo/level", 'f', 1}, {"mon.dim", "/config/solo/dim", 'i', 1},
    {"mon.mono", "/config/solo/mono", 'i', 1},   {"solo.any", "/-stat/solo", 'i', 1},
    {"tape.state", "/-stat/tape/state", 'i', 6}, {"usb", "/-stat/usbmounted", 'i', 1},
    {"sel.desk", "/-stat/selidx", 'i', 79},      {"scene.cur", "/-show/prepos/current", 'i', 99},
};
struct LinkDef {
    const char* layer;
    int links;
    const char* word;
};
constexpr LinkDef kLinks[] = {
    {"ch", 16, "chlink"}, {"aux", 4, "auxlink"}, {"fx", 4, "fxlink"}, {"bus", 8, "buslink"}, {"mtx", 3, "mtxlink"}};

} // namespace

// Has to run before buildAddressMap, which enters these addresses. It rebuilds the list, so
// pointers got from global() are void afterwards.
void YLume::makeGlobals() {
    globals.clear();
    const bool x32 = profile == "x32";
    const auto add = [&](std::string name, std::string address, char type, float max) {
        Global g;
        g.name = std::move(name);
        // Without an address a global stays local: addKey drops it and setGlobal sends nothing. It
        // then counts as known from the start, since no report will come for it.
        if (x32) g.address = std::move(address);
        g.type = type;
        g.max = max;
        g.known = !x32;
        globals.push_back(std::move(g));
    };
    for (const auto& def : kGlobals) add(def.name, def.address, def.type, def.max);
    for (auto& name : sceneNames) name.clear();
    sceneHas.fill(0);
    for (int n = 1; n <= 6; ++n) add("mg." + ylume::decimal(n), "/config/mute/" + ylume::decimal(n), 'i', 1);
    if (x32) {
        // Link n joins strips 2n-1 and 2n: link.ch.16 has the address /config/chlink/31-32.
        for (const auto& link : kLinks)
            for (int n = 1; n <= link.links; ++n)
                add(std::string("link.") + link.layer + "." + ylume::decimal(n),
                    std::string("/config/") + link.word + "/" + ylume::decimal(2 * n - 1) + "-" + ylume::decimal(2 * n),
                    'i', 1);
    } else {
        // Dereferenced without a test because kGlobals puts mon.level in for every profile;
        // without that row global() would return null here.
        global("mon.level")->value = 0.75f;
    }
}

YLume::Global* YLume::global(const std::string& name) {
    for (auto& g : globals)
        if (g.name == name) return &g;
    return nullptr;
}

// An unknown name reads as 0, just like a global that is off.
float YLume::gval(const std::string& name) const {
    for (const auto& g : globals)
        if (g.name == name) return g.value;
    return 0;
}

void YLume::setGlobal(const std::string& name, float value, Source source) {
    Global* g = global(name);
    // A console can send NaN; it would pass every limit below.
    if (g == nullptr || !std::isfinite(value)) return;
    // Held to 0..max first and rounded after: tape.state set to 7.4 becomes 6. The 'i' globals
    // have whole limits, so rounding cannot pass them.
    float v = value < 0 ? 0 : std::min(value, g->max);
    if (g->type == 'i') v = std::round(v);
    g->value = v;
    // A value that came from the desk is not sent back, which would echo its own change.
    if (source == Source::Desk || g->address.empty()) return;
    sendOsc(g->address, {g->type == 'f' ? osc::floatArg(v) : osc::intArg(static_cast<int32_t>(v))});
}

// Takes the console's reports for globals, scenes and routing points; keys of other kinds change
// nothing here. Just the first argument is read.
void YLume::fromDesk(const Key& key, const osc::Message& message) {
    if (message.args.empty()) return;
    const osc::Arg& arg = message.args.front();
    const float v = arg.type == 'i' ? static_cast<float>(arg.i) : arg.f;
    if (!std::isfinite(v)) return;
    // The fraction is dropped before roundedIn sees the value, so 2.9 becomes 2; the call then
    // keeps it inside an int's range.
    const int whole = ylume::roundedIn(std::trunc(v), INT32_MIN, INT32_MAX);
    // Answers to our own questions are the desk's state, not its user's touches.
    const bool answeredAll = synced.size() >= wanted.size() && !ownAnswer;
    if (key.kind == kGlobal) {
        if (key.index < 0 || static_cast<size_t>(key.index) >= globals.size()) return;
        Global& g = globals[static_cast<size_t>(key.index)];
        g.value = v;
        g.known = true;
        if (g.name == "sel.desk") {
            // The console's select index: 0-31 ch, 32-39 aux, 40-47 fx,
            // 48-63 bus, 64-69 mtx, 70 main, 71 mono, 72-79 dca.
            struct Range {
                int from, to, kind;
            };
            // The first slot of a range is index 1: 50 falls in 48..63 and gives kind 3, index 50
            // - 48 + 1 = 3. DCAs come after main and mono although their kind is lower.
            constexpr Range kRanges[] = {{0, 31, 0},  {32, 39, 1}, {40, 47, 2}, {48, 63, 3},
                                         {64, 69, 4}, {70, 70, 6}, {71, 71, 7}, {72, 79, 5}};
            for (const auto& r : kRanges) {
                if (whole < r.from || whole > r.to) continue;
                const int index = whole - r.from + 1;
                const Key strip{r.kind, index, 0, 0};
                // A strip this surface lacks, or the one already selected, ends the search, so a
                // repeated report neither touches nor follows again.
                if (stripOf(strip) == nullptr || (selKind == r.kind && selIndex == index)) break;
                selectStrip(r.kind, index, Source::Desk);
                // An answer to our own question still moves the selection and the follow, but does
                // not count as a touch.
                if (!ownAnswer) touchOf("select", stripName(r.kind, index), Source::Desk);
                followStrip(r.kind, index, Source::Desk);
                break;
            }
        } else if (g.name == "tape.state") {
            if (answeredAll) touchOf("usb", "", Source::Desk);
        } else if (g.name == "scene.cur") {
            followHoldUntil = clock() + 3000;
            if (answeredAll) touchOf("scene", ylume::decimal(whole), Source::Desk);
        }
    } else if (key.kind == kScene) {
        if (key.index < 0 || key.index >= kSceneSlots) return;
        if (key.param == pName)
            sceneNames[static_cast<size_t>(key.index)] = arg.type == 's' ? utf8Prefix(cleanUtf8(arg.s), 32) : "";
        else if (key.param == pOn)
            sceneHas[static_cast<size_t>(key.index)] = whole;
    } else if (key.kind == kRouting) {
        if (key.index < 0 || static_cast<size_t>(key.index) >= routing.size()) return;
        RouteItem& point = routing[static_cast<size_t>(key.index)];
        point.value = whole;
        if (answeredAll) touchOf("routing", point.address, Source::Desk);
    }
}

// A key whose index lies beyond the current list gives an empty string, the same answer as for a
// value without an address.
std::string YLume::address(const Key& key) const {
    const auto at = [](const auto& list, int index) { return index >= 0 && static_cast<size_t>(index) < list.size(); };
    switch (key.kind) {
    case kRouting:
        return at(routing, key.index) ? routing[static_cast<size_t>(key.index)].address : std::string();
    case kGlobal:
        return at(globals, key.index) ? globals[static_cast<size_t>(key.index)].address : std::string();
    case kScene: {
        if (key.index < 0 || key.index >= kSceneSlots || (key.param != pOn && key.param != pName)) return {};
        // With a three-digit slot the longer form, /-show/showfile/scene/007/hasdata, takes 33
        // characters plus the closing null.
        char text[48];
        std::snprintf(text, sizeof text, "/-show/showfile/scene/%03d/%s", key.index,
                      key.param == pOn ? "hasdata" : "name");
        return text;
    }
    case kLeaf:
        return at(leaves, key.index) ? leaves[static_cast<size_t>(key.index)].address : std::string();
    default:
        // stripAddress relies on this range test, as it indexes its tables by kind.
        return key.kind >= 0 && key.kind < kLayers ? stripAddress(key) : std::string();
    }
}

} // namespace orvane
