#include "mixer/YLume.h"

#include "devices/TextScan.h"
#include "midi/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

constexpr int kDefaultSizes[YLume::kLayers] = {16, 0, 0, 4, 0, 4, 1, 0};
constexpr int kX32Sizes[YLume::kLayers] = {32, 8, 8, 16, 6, 8, 1, 1};
constexpr int kXairSizes[YLume::kLayers] = {16, 1, 4, 6, 0, 4, 1, 0};
constexpr int kYlumeSizes[YLume::kLayers] = {16, 0, 4, 8, 8, 4, 1, 0};

struct GlobalDef {
    const char* name;
    const char* address;
    char type;
    float max;
};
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

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Rounded to the nearest whole number (halves away from zero) and held in
// lo..hi before it becomes an int, so no value is out of an int's range.
int roundedIn(double v, int lo, int hi) {
    const double r = std::round(v);
    if (!(r >= lo)) return lo;
    if (r > hi) return hi;
    return static_cast<int>(r);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The leading integer of `text` from `at` on, as a formatted read takes it;
// 0 when there are no digits. Large numbers are held, never overflowed.
int64_t numberAt(std::string_view text, size_t at) {
    int64_t n = 0;
    if (at <= text.size()) scan::integer(text, at, n);
    return n;
}

bool pressed(float v) { return v > 0.5f || v < 0; }

std::string decimal(int64_t n) { return std::to_string(n); }

} // namespace

const YLume::Single YLume::kSingles[13] = {
    {"trackPrev", "bank-", "bank1-"},          {"trackNext", "bank+", "bank1+"},
    {"cycle", "sof.toggle", "solo.clear"},     {"set", "shift", "shift"},
    {"markerPrev", "view-", "sof-"},           {"markerNext", "view+", "sof+"},
    {"rew", "tape.rew", "tape.rew"},           {"ff", "tape.ff", "tape.ff"},
    {"stop", "tape.stop", "tape.pause"},       {"play", "tape.play", "tape.play"},
    {"rec", "tape.rec", "tape.rec"},           {"scene", "talk.a", "knobs.next"},
    {"jog", "jog:sel.fader", "jog:mon.level"},
};

YLume::YLume() {
    makeGlobals();
    applySizes();
}

std::unique_ptr<Device> makeYLume() { return std::make_unique<YLume>(); }

// ---- keys, roles and values ----

int YLume::kindIndex(std::string_view word) {
    for (int i = 0; i < kLayers; ++i)
        if (word == kKind[i]) return i;
    return -1;
}

std::string YLume::stripName(int kind, int index) {
    if (kind == kMain) return "main";
    if (kind == kMono) return "mono";
    if (kind < 0 || kind >= kLayers) return {};
    return std::string(kKind[kind]) + ":" + decimal(index);
}

bool YLume::parseStrip(std::string_view text, Key& out) const {
    if (text == "main") {
        out.kind = kMain;
        out.index = 1;
        return true;
    }
    if (text == "mono") {
        out.kind = kMono;
        out.index = 1;
        return sizes[kMono] >= 1;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const int kind = kindIndex(text.substr(0, colon));
    const int64_t index = numberAt(text, colon + 1);
    if (kind < 0 || index < 1 || index > sizes[kind]) return false;
    out.kind = kind;
    out.index = static_cast<int>(index);
    return true;
}

bool YLume::parseRole(std::string_view text, Key& out) const {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos || !parseStrip(text.substr(0, dot), out)) return false;
    out.sub = 0;
    const std::string_view p = text.substr(dot + 1);
    const int k = out.kind;
    const bool dca = k == 5;
    const auto is = [&](int param, bool allowed) {
        out.param = param;
        return allowed;
    };
    if (p == "fader") return is(pFader, true);
    if (p == "on") return is(pOn, true);
    if (p == "mute") {
        out.sub = -1;
        return is(pOn, true);
    }
    if (p == "pan") return is(pPan, !dca);
    if (p == "name") return is(pName, true);
    if (p == "color") return is(pColor, true);
    if (p == "source") return is(pSource, k == 0 || k == 1);
    if (p == "solo") return is(pSolo, true);
    if (p == "eq.on") return is(pEqOn, !dca);
    if (startsWith(p, "eq:")) {
        size_t at = 3;
        int64_t band = 0;
        if (dca || !scan::integer(p, at, band)) return false;
        const size_t bandDot = p.find('.', 3);
        if (bandDot == std::string_view::npos) return false;
        if (band < 1 || band > (k <= 2 ? 4 : 6)) return false;
        const std::string_view x = p.substr(bandDot + 1);
        out.sub = static_cast<int>(band);
        if (x == "type") return is(pBandType, true);
        if (x == "f") return is(pBandF, true);
        if (x == "g") return is(pBandG, true);
        if (x == "q") return is(pBandQ, true);
        return false;
    }
    if (p == "hp.on") return is(pHpOn, k == 0);
    if (p == "hp.f") return is(pHpF, k == 0);
    if (p == "gate.on") return is(pGateOn, k == 0);
    if (p == "gate.thr") return is(pGateThr, k == 0);
    if (startsWith(p, "dyn.")) {
        const bool dyn = k == 0 || k == 3 || k == 4 || k == 6 || k == 7;
        const std::string_view x = p.substr(4);
        if (x == "on") return is(pDynOn, dyn);
        if (x == "thr") return is(pDynThr, dyn);
        if (x == "ratio") return is(pDynRatio, dyn);
        if (x == "attack") return is(pDynAttack, dyn);
        if (x == "release") return is(pDynRelease, dyn);
        if (x == "gain") return is(pDynGain, dyn);
        return false;
    }
    if (p == "dcas") return is(pDcas, !dca);
    if (p == "mgs") return is(pMgs, k < 5);
    if (startsWith(p, "send:")) {
        const int64_t n = numberAt(p, 5);
        if (k > 2 || n < 1 || n > numSends()) return false;
        out.sub = static_cast<int>(n);
        return is(pSend, true);
    }
    return false;
}

YLume::Strip* YLume::stripOf(const Key& key) {
    return const_cast<Strip*>(static_cast<const YLume*>(this)->stripOf(key));
}

const YLume::Strip* YLume::stripOf(const Key& key) const {
    if (key.kind < 0 || key.kind >= kLayers || key.index < 1 || key.index > sizes[key.kind]) return nullptr;
    const auto& layerStrips = strips[key.kind];
    if (static_cast<size_t>(key.index) > layerStrips.size()) return nullptr;
    return &layerStrips[key.index - 1];
}

float YLume::current(const Key& key) const {
    const Strip* s = stripOf(key);
    if (s == nullptr) return 0;
    const bool band = key.sub >= 1 && key.sub <= 6;
    switch (key.param) {
    case pFader:
        return s->fader;
    case pOn:
        return (key.sub == -1 ? !s->on : s->on) ? 1.0f : 0.0f;
    case pPan:
        return s->pan;
    case pSend:
        return key.sub >= 1 && static_cast<size_t>(key.sub) <= s->sends.size() ? s->sends[key.sub - 1] : 0.0f;
    case pSolo:
        return s->solo ? 1.0f : 0.0f;
    case pEqOn:
        return s->eqOn ? 1.0f : 0.0f;
    case pBandType:
        return band ? s->bands[key.sub - 1].type / 5.0f : 0.0f;
    case pBandF:
        return band ? s->bands[key.sub - 1].freq : 0.0f;
    case pBandG:
        return band ? s->bands[key.sub - 1].gain : 0.0f;
    case pBandQ:
        return band ? s->bands[key.sub - 1].q : 0.0f;
    case pHpOn:
        return s->hpOn ? 1.0f : 0.0f;
    case pHpF:
        return s->hpf;
    case pGateOn:
        return s->gateOn ? 1.0f : 0.0f;
    case pGateThr:
        return s->gateThr;
    case pDynOn:
        return s->dynOn ? 1.0f : 0.0f;
    case pDynThr:
        return s->dynThr;
    case pDynRatio:
        return static_cast<float>(s->dynRatio) / 11.0f;
    case pDynAttack:
        return s->dynAtt;
    case pDynRelease:
        return s->dynRel;
    case pDynGain:
        return s->dynMg;
    default:
        return 0;
    }
}

int YLume::numSends() const {
    if (profile == "x32") return 16;
    if (profile == "xair") return 6;
    if (profile == "ylume") return 8;
    if (desk::isDriver(profile)) return std::min(sizes[3], driverSizes.sends);
    return sizes[3];
}

uint16_t YLume::defaultPort() const {
    if (profile == "x32") return 10023;
    if (profile == "xair") return 10024;
    if (profile == "ylume") return 9000;
    if (const auto scratch = desk::make(profile)) return scratch->defaultPort();
    return 0;
}

bool YLume::oscP() const { return profile == "x32" || profile == "xair" || profile == "ylume"; }

int YLume::viewSize() const { return layer == kOut ? 1 + sizes[kMono] + sizes[4] : sizes[std::clamp(layer, 0, 7)]; }

std::pair<int, int> YLume::viewStrip(int position) const {
    if (layer != kOut) return {layer, position + 1};
    if (position <= 0) return {kMain, 1};
    if (sizes[kMono] > 0) return position == 1 ? std::pair{kMono, 1} : std::pair{4, position - 1};
    return {4, position};
}

std::string YLume::layerName() const { return layer == kOut ? "out" : kKind[std::clamp(layer, 0, 7)]; }

bool YLume::mappedValue(const std::string& role, float& value) {
    Key key;
    if (parseRole(role, key)) {
        if (key.param == pName) return false;
        value = current(key);
        return true;
    }
    if (const Global* g = global(role)) {
        value = g->value;
        return true;
    }
    if (startsWith(role, "sof:")) {
        value = sof == numberAt(role, 4) ? 1.0f : 0.0f;
        return true;
    }
    return false;
}

int YLume::bankBase(const std::string& /*role*/) { return bank; }

std::string YLume::resolveRole(const std::string& role) {
    if (!startsWith(role, "layer:@")) return Device::resolveRole(role);
    size_t end = 7;
    int64_t n = 0;
    while (end < role.size() && role[end] >= '0' && role[end] <= '9')
        n = std::min<int64_t>(n * 10 + (role[end++] - '0'), 1'000'000'000);
    const size_t dot = role.find('.');
    if (n <= 0 || dot == std::string::npos) return role;
    const auto [kind, index] = viewStrip(static_cast<int>(n) + bank - 1);
    return stripName(kind, index) + role.substr(dot);
}

// ---- desk-wide values and strip counts ----

void YLume::makeGlobals() {
    globals.clear();
    const bool x32 = profile == "x32";
    const auto add = [&](std::string name, std::string address, char type, float max) {
        Global g;
        g.name = std::move(name);
        if (x32) g.address = std::move(address);
        g.type = type;
        g.max = max;
        g.known = !x32;
        globals.push_back(std::move(g));
    };
    for (const auto& def : kGlobals) add(def.name, def.address, def.type, def.max);
    for (auto& name : sceneNames) name.clear();
    sceneHas.fill(0);
    for (int n = 1; n <= 6; ++n) add("mg." + decimal(n), "/config/mute/" + decimal(n), 'i', 1);
    if (x32) {
        for (const auto& link : kLinks)
            for (int n = 1; n <= link.links; ++n)
                add(std::string("link.") + link.layer + "." + decimal(n),
                    std::string("/config/") + link.word + "/" + decimal(2 * n - 1) + "-" + decimal(2 * n), 'i', 1);
    } else {
        global("mon.level")->value = 0.75f;
    }
}

void YLume::applySizes() {
    const bool driverProfile = desk::isDriver(profile);
    const int fromDriver[6] = {driverSizes.channels, driverSizes.auxIns,   driverSizes.fxReturns,
                               driverSizes.buses,    driverSizes.matrices, driverSizes.dcas};
    for (int i = 0; i < kLayers; ++i) {
        int c = 0;
        if (profile == "x32")
            c = kX32Sizes[i];
        else if (profile == "xair")
            c = kXairSizes[i];
        else if (profile == "ylume")
            c = kYlumeSizes[i];
        else if (driverProfile) {
            const int d = i < 6 ? fromDriver[i] : (i == kMain ? 1 : 0);
            c = sizeSettings[i] < 0 ? d : std::min(sizeSettings[i], d);
        } else {
            c = sizeSettings[i] >= 0 ? sizeSettings[i] : kDefaultSizes[i];
        }
        if (i == kMain) c = 1;
        if (i == kMono && profile != "x32") c = 0;
        sizes[i] = std::max(c, 0);
        strips[i].resize(static_cast<size_t>(sizes[i]));
    }
    const size_t sends = static_cast<size_t>(std::max(numSends(), 0));
    for (int i = 0; i < kLayers; ++i)
        for (auto& strip : strips[i]) strip.sends.resize(i <= 2 ? sends : 0, 0.0f);

    int f = 0;
    if (layer == kOut) {
        f = sizes[kMono] + sizes[4] + 1;
    } else {
        layer = std::min(layer, 5);
        f = sizes[layer];
    }
    if (f == 0) {
        layer = 0;
        f = sizes[0];
    }
    bank = std::min(bank, std::max(f, 1) - 1);
    resetFeedback();
}

void YLume::resetFeedback() {
    for (auto& slot : slots) {
        slot.sent.fill(Sent{});
        slot.colorsSent.clear();
        slot.fnSent.fill(-1);
    }
    feedbackCache.clear();
}

YLume::Global* YLume::global(const std::string& name) {
    for (auto& g : globals)
        if (g.name == name) return &g;
    return nullptr;
}

float YLume::gval(const std::string& name) const {
    for (const auto& g : globals)
        if (g.name == name) return g.value;
    return 0;
}

void YLume::setGlobal(const std::string& name, float value, Source source) {
    Global* g = global(name);
    // A console can send NaN; it would pass every limit below.
    if (g == nullptr || !std::isfinite(value)) return;
    float v = value < 0 ? 0 : std::min(value, g->max);
    if (g->type == 'i') v = std::round(v);
    g->value = v;
    if (source == Source::Desk || g->address.empty()) return;
    sendOsc(g->address, {g->type == 'f' ? osc::floatArg(v) : osc::intArg(static_cast<int32_t>(v))});
}

void YLume::fromDesk(const Key& key, const osc::Message& message) {
    if (message.args.empty()) return;
    const osc::Arg& arg = message.args.front();
    const float v = arg.type == 'i' ? static_cast<float>(arg.i) : arg.f;
    if (!std::isfinite(v)) return;
    const int whole = roundedIn(std::trunc(v), INT32_MIN, INT32_MAX);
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
            constexpr Range kRanges[] = {{0, 31, 0},  {32, 39, 1}, {40, 47, 2}, {48, 63, 3},
                                         {64, 69, 4}, {70, 70, 6}, {71, 71, 7}, {72, 79, 5}};
            for (const auto& r : kRanges) {
                if (whole < r.from || whole > r.to) continue;
                const int index = whole - r.from + 1;
                const Key strip{r.kind, index, 0, 0};
                if (stripOf(strip) == nullptr || (selKind == r.kind && selIndex == index)) break;
                selectStrip(r.kind, index, Source::Desk);
                if (!ownAnswer) touchOf("select", stripName(r.kind, index), Source::Desk);
                followStrip(r.kind, index, Source::Desk);
                break;
            }
        } else if (g.name == "tape.state") {
            if (answeredAll) touchOf("usb", "", Source::Desk);
        } else if (g.name == "scene.cur") {
            followHoldUntil = clock() + 3000;
            if (answeredAll) touchOf("scene", decimal(whole), Source::Desk);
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

std::string YLume::address(const Key& key) const {
    const auto at = [](const auto& list, int index) { return index >= 0 && static_cast<size_t>(index) < list.size(); };
    switch (key.kind) {
    case kRouting:
        return at(routing, key.index) ? routing[static_cast<size_t>(key.index)].address : std::string();
    case kGlobal:
        return at(globals, key.index) ? globals[static_cast<size_t>(key.index)].address : std::string();
    case kScene: {
        if (key.index < 0 || key.index >= kSceneSlots || (key.param != pOn && key.param != pName)) return {};
        char text[48];
        std::snprintf(text, sizeof text, "/-show/showfile/scene/%03d/%s", key.index,
                      key.param == pOn ? "hasdata" : "name");
        return text;
    }
    case kLeaf:
        return at(leaves, key.index) ? leaves[static_cast<size_t>(key.index)].address : std::string();
    default:
        return key.kind >= 0 && key.kind < kLayers ? stripAddress(key) : std::string();
    }
}

// ---- changes, touches and follow ----

void YLume::change(const Key& key, float value, const std::string& text, Source source) {
    // A console can send NaN; it would pass the limits and reach a rounding.
    if (key.param != pName && !std::isfinite(value)) return;
    Strip* s = stripOf(key);
    if (s == nullptr) return;
    Key k = key;
    if (k.param == pOn && k.sub == -1) {
        value = value > 0.5f ? 0.0f : 1.0f;
        k.sub = 0;
    }
    const std::string name = stripName(k.kind, k.index);
    // An answer to one of our questions is the console's state, not a move at the desk.
    const bool deskMove = source == Source::Desk && !ownAnswer;
    if (source != Source::Setting && (source != Source::Desk || (deskMove && status == "connected"))) {
        const char* label = "mix";
        if (k.param == pSend)
            label = "send";
        else if (k.param >= pEqOn && k.param <= pHpF)
            label = "eq";
        else if (k.param >= pGateOn && k.param <= pDynGain)
            label = "dyn";
        else if (k.param == pDcas || k.param == pMgs)
            label = "groups";
        touchOf(label, name, source);
    }
    const bool armed = (source != Source::Desk || deskMove) &&
                       (k.param == pFader || k.param == pOn || k.param == pPan || k.param == pSend || k.param == pSolo);
    const float before = armed ? current(k) : 0.0f;
    const bool band = k.sub >= 1 && k.sub <= 6;
    switch (k.param) {
    case pFader:
        s->fader = clamp01(value);
        break;
    case pPan:
        s->pan = clamp01(value);
        break;
    case pOn:
        s->on = clamp01(value) > 0.5f;
        break;
    case pSolo:
        s->solo = clamp01(value) > 0.5f;
        break;
    case pName:
        s->name = utf8Prefix(cleanUtf8(text), profile == "x32" || profile == "xair" ? 12 : 32);
        break;
    case pSend:
        if (k.sub >= 1 && static_cast<size_t>(k.sub) <= s->sends.size()) s->sends[k.sub - 1] = clamp01(value);
        break;
    case pColor:
        s->color = roundedIn(value, 0, 15);
        break;
    case pSource:
        s->source = roundedIn(value, 0, 64);
        break;
    case pDcas:
        s->dcas = roundedIn(value, 0, 16777215);
        break;
    case pMgs:
        s->mgs = roundedIn(value, 0, 63);
        break;
    case pEqOn:
        s->eqOn = value > 0.5f;
        break;
    case pHpOn:
        s->hpOn = value > 0.5f;
        break;
    case pGateOn:
        s->gateOn = value > 0.5f;
        break;
    case pDynOn:
        s->dynOn = value > 0.5f;
        break;
    case pBandType:
        if (band) s->bands[k.sub - 1].type = static_cast<float>(roundedIn(value, 0, 5));
        break;
    case pBandF:
        if (band) s->bands[k.sub - 1].freq = clamp01(value);
        break;
    case pBandG:
        if (band) s->bands[k.sub - 1].gain = clamp01(value);
        break;
    case pBandQ:
        if (band) s->bands[k.sub - 1].q = clamp01(value);
        break;
    case pHpF:
        s->hpf = clamp01(value);
        break;
    case pGateThr:
        s->gateThr = clamp01(value);
        break;
    case pDynThr:
        s->dynThr = clamp01(value);
        break;
    case pDynRatio:
        s->dynRatio = roundedIn(value, 0, 11);
        break;
    case pDynAttack:
        s->dynAtt = clamp01(value);
        break;
    case pDynRelease:
        s->dynRel = clamp01(value);
        break;
    case pDynGain:
        s->dynMg = clamp01(value);
        break;
    default:
        break;
    }
    if (source != Source::Desk) toTarget(k, *s);
    if (armed && std::fabs(current(k) - before) > 0.0005f) followStrip(k.kind, k.index, source);
}

void YLume::touchOf(const std::string& what, const std::string& strip, Source source) {
    ++touch.seq;
    touch.what = what;
    touch.strip = strip;
    touch.from = source == Source::Desk ? "desk" : "controller";
}

void YLume::followStrip(int kind, int index, Source source) {
    if (kind < 0 || kind > 5 || source == Source::Controller || !follow || sizes[kind] == 0) return;
    if (source == Source::Desk && (status != "connected" || synced.size() < wanted.size() || clock() < followHoldUntil))
        return;
    int w = mackie ? 8 : 0;
    for (int n = 1; n < kSlots; ++n)
        if (slots[n].active) w = std::max(w, slots[n].offset + slots[n].strips);
    if (w <= 0) return;
    const bool outCase = layer == kOut && kind == 4;
    int position = index - 1;
    int n = sizes[kind];
    if (outCase) {
        position = sizes[kMono] > 0 ? index + 1 : index;
        n = sizes[4] + sizes[kMono] + 1;
    }
    if ((outCase || layer == kind) && bank <= position && position < bank + w) return;
    if (!outCase) layer = kind;
    bank = std::clamp(position - position % w, 0, std::max(n - 8, 0));
    resetFeedback();
    if (source != Source::Setting) touchOf("bank", stripName(kind, index), source);
}

// ---- actions ----

void YLume::sofTouch(Source source) {
    if (source != Source::Setting) touchOf("sof", sof == 0 ? std::string() : "bus:" + decimal(sof), source);
}

void YLume::globalTouch(const std::string& name, Source source) {
    if (source != Source::Setting) touchOf("global", name, source);
}

bool YLume::applyAction(const std::string& name, float value, Source source) {
    if (!std::isfinite(value)) return false;
    const bool press = pressed(value);
    const auto touchIf = [&](const std::string& what, const std::string& strip) {
        if (source != Source::Setting) touchOf(what, strip, source);
    };
    if (name == "bank+" || name == "bank-") {
        if (press) moveBank(name == "bank+" ? 8 : -8, source);
        return true;
    }
    if (name == "view+" || name == "view-") {
        if (press) cycleView(name == "view+" ? 1 : -1);
        return true;
    }
    if (name == "bank1+" || name == "bank1-") {
        if (press) moveBank(name == "bank1+" ? 1 : -1, source);
        return true;
    }
    if (name == "view:out") {
        if (press) {
            layer = kOut;
            bank = 0;
            resetFeedback();
            touchIf("view", "out");
        }
        return true;
    }
    if (startsWith(name, "view:")) {
        const int kind = kindIndex(std::string_view(name).substr(5));
        if (kind < 0 || kind > 5 || sizes[kind] < 1) return false;
        if (press) {
            layer = kind;
            bank = 0;
            resetFeedback();
            touchIf("view", layerName());
        }
        return true;
    }
    if (startsWith(name, "knobs.")) {
        const std::string_view mode = std::string_view(name).substr(6);
        int next = -1;
        if (mode == "next")
            next = (knobs + 1) % 4;
        else
            for (int i = 0; i < 4; ++i)
                if (mode == kKnobModes[i]) next = i;
        if (next < 0) return false;
        if (press) {
            knobs = next;
            static constexpr const char* kLabels[4] = {"mix", "eq", "dyn", "send"};
            touchIf(kLabels[knobs], stripName(selKind, selIndex));
        }
        return true;
    }
    if (name == "shift" || name.empty()) return true;
    const int sends = numSends();
    if (name == "sof.set") {
        const int n = roundedIn(value, -1, sends + 1);
        if (n < 0 || n > sends) return false;
        if (n != 0) lastSof = n;
        sof = n;
        resetFeedback();
        return true;
    }
    if (name == "sof.toggle") {
        if (press) {
            if (sof == 0) {
                sof = std::min(lastSof, sends);
            } else {
                lastSof = sof;
                sof = 0;
            }
            resetFeedback();
            sofTouch(source);
        }
        return true;
    }
    if (name == "sof.off") {
        if (press) {
            if (sof != 0) lastSof = sof;
            sof = 0;
            resetFeedback();
            sofTouch(source);
        }
        return true;
    }
    if (name == "sof+" || name == "sof-") {
        if (press && sends > 0) {
            const int c = sof != 0 ? sof : lastSof;
            const int step = name == "sof+" ? 1 : -1;
            const int next = (((c - 1 + step) % sends) + sends) % sends + 1;
            sof = lastSof = next;
            resetFeedback();
            sofTouch(source);
        }
        return true;
    }
    if (startsWith(name, "sof:")) {
        const int64_t n = numberAt(name, 4);
        if (n < 1 || n > sends) return false;
        if (press) {
            sof = sof == n ? 0 : static_cast<int>(n);
            lastSof = static_cast<int>(n);
            resetFeedback();
            sofTouch(source);
        }
        return true;
    }
    if (name == "talk.a" || name == "talk.b" || name == "mon.dim" || name == "mon.mono") {
        const float next = value < 0 ? (gval(name) > 0.5f ? 0.0f : 1.0f) : value;
        setGlobal(name, next, source);
        globalTouch(name, source);
        return true;
    }
    if (name == "talk.a.latch" || name == "talk.b.latch") {
        if (press) {
            const std::string which = name.substr(0, 6);
            setGlobal(which, gval(which) > 0.5f ? 0.0f : 1.0f, source);
            globalTouch(which, source);
        }
        return true;
    }
    if (name == "mon.level") {
        setGlobal(name, value < 0 ? 0.75f : value, source);
        globalTouch(name, source);
        return true;
    }
    if (name == "solo.clear") {
        if (press) {
            for (int kind = 0; kind < kLayers; ++kind)
                for (auto& strip : strips[kind]) strip.solo = false;
            if (profile == "x32") {
                sendOsc("/-action/clearsolo", {osc::intArg(1)});
            } else {
                for (int kind = 0; kind < kLayers; ++kind)
                    for (int i = 1; i <= sizes[kind]; ++i)
                        toTarget(Key{kind, i, pSolo, 0}, strips[kind][static_cast<size_t>(i - 1)]);
            }
            setGlobal("solo.any", 0, Source::Desk);
            globalTouch("solo.clear", source);
        }
        return true;
    }
    if (startsWith(name, "tape.")) {
        const std::string_view cmd = std::string_view(name).substr(5);
        const int t = static_cast<int>(gval("tape.state"));
        int next = -1;
        if (cmd == "stop")
            next = 0;
        else if (cmd == "play")
            next = 2;
        else if (cmd == "rec")
            next = 4;
        else if (cmd == "ff")
            next = 5;
        else if (cmd == "rew")
            next = 6;
        else if (cmd == "pause")
            next = t == 2 ? 1 : t == 4 ? 3 : t == 1 ? 2 : t == 3 ? 4 : t;
        if (next < 0) return false;
        if (press) {
            setGlobal("tape.state", static_cast<float>(next), source);
            touchIf("usb", "");
        }
        return true;
    }
    if (startsWith(name, "mg.") && global(name) != nullptr) {
        const float next = value < 0 ? (gval(name) > 0.5f ? 0.0f : 1.0f) : value;
        setGlobal(name, next, source);
        globalTouch(name, source);
        return true;
    }
    if (startsWith(name, "link:")) {
        const size_t second = name.find(':', 5);
        if (second == std::string::npos) return false;
        const int64_t n = std::clamp<int64_t>(numberAt(name, second + 1), -1'000'000'000, 1'000'000'000);
        const std::string g = "link." + name.substr(5, second - 5) + "." + decimal((n + 1) / 2);
        if (global(g) == nullptr) return false;
        if (press) {
            setGlobal(g, gval(g) > 0.5f ? 0.0f : 1.0f, source);
            globalTouch(g, source);
        }
        return true;
    }
    if (startsWith(name, "scene:") || name == "scene+" || name == "scene-") return sceneAction(name, value, source);
    if (startsWith(name, "select:")) {
        Key key;
        if (!parseStrip(std::string_view(name).substr(7), key)) return false;
        if (press) selectStrip(key.kind, key.index, source);
        return true;
    }
    if (startsWith(name, "sel.")) return applyStripRole(stripName(selKind, selIndex) + name.substr(3), value, source);
    if (startsWith(name, "jog:")) return true;
    return applyStripRole(name, value, source);
}

bool YLume::sceneAction(const std::string& name, float value, Source source) {
    if (!pressed(value)) return true;
    int64_t n = 0;
    if (startsWith(name, "scene:")) {
        n = numberAt(name, 6);
    } else {
        const bool up = name == "scene+";
        int c = static_cast<int>(gval("scene.cur"));
        if (c < 0) c = up ? -1 : 100;
        n = -1;
        for (int k = 1; k <= kSceneSlots && n < 0; ++k) {
            const int slot = ((c + (up ? k : -k)) % kSceneSlots + kSceneSlots) % kSceneSlots;
            if (sceneHas[static_cast<size_t>(slot)] != 0) n = slot;
        }
        if (n < 0) return true;
    }
    if (n < 0 || n > 499) return true;
    followHoldUntil = clock() + 3000;
    if (driver) {
        if (!driver->scene(static_cast<int>(n))) return false;
    } else if (n >= kSceneSlots) {
        return true;
    }
    if (profile == "x32") sendOsc("/-action/goscene", {osc::intArg(static_cast<int32_t>(n))});
    if (source != Source::Setting) touchOf("scene", decimal(n), source);
    if (Global* g = global("scene.cur")) g->value = static_cast<float>(n);
    return true;
}

bool YLume::applyStripRole(const std::string& role, float value, Source source) {
    const size_t dot = role.find('.');
    if (dot != std::string::npos) {
        const std::string_view rest = std::string_view(role).substr(dot + 1);
        const bool dcaGroup = startsWith(rest, "dca:");
        if (dcaGroup || startsWith(rest, "mg:")) {
            Key key;
            if (!parseStrip(std::string_view(role).substr(0, dot), key)) return false;
            const int64_t n = numberAt(rest, dcaGroup ? 4 : 3);
            const int limit = dcaGroup ? std::max(8, sizes[5]) : 6;
            if (n < 1 || n > limit || key.kind == 5) return false;
            if (pressed(value)) {
                Strip& s = *stripOf(key);
                int& mask = dcaGroup ? s.dcas : s.mgs;
                const int bit = 1 << (n - 1);
                if (value < 0 && (mask & bit) != 0)
                    mask &= ~bit;
                else
                    mask |= bit;
                if (source != Source::Desk) toTarget(Key{key.kind, key.index, dcaGroup ? pDcas : pMgs, 0}, s);
            }
            return true;
        }
    }
    Key key;
    if (!parseRole(role, key)) return false;
    if (value < 0) value = current(key) > 0.5f ? 0.0f : 1.0f;
    change(key, value, std::string(), source);
    return true;
}

void YLume::selectStrip(int kind, int index, Source source) {
    if (stripOf(Key{kind, index, 0, 0}) == nullptr) return;
    selKind = kind;
    selIndex = index;
    if (source == Source::Desk) return;
    if (profile == "x32") {
        static constexpr int kBase[kLayers] = {-1, 31, 39, 47, 63, 71, 69, 70};
        setGlobal("sel.desk", static_cast<float>(kBase[kind] + index), source);
    }
    if (source == Source::Controller) touchOf("select", stripName(kind, index), source);
}

void YLume::moveBank(int delta, Source source) {
    const int n = viewSize();
    bank = std::clamp(bank + delta, 0, std::max(n - 8, 0));
    resetFeedback();
    if (source != Source::Setting) {
        const auto [kind, index] = viewStrip(bank);
        touchOf("bank", stripName(kind, index), source);
    }
}

void YLume::cycleView(int step) {
    static constexpr int kOrder[7] = {0, 1, 2, 3, 4, 5, kOut};
    const int now = layer == kOut ? 6 : (layer >= 2 && layer <= 5 ? layer : (layer == 1 ? 1 : 0));
    for (int k = 1; k <= 7; ++k) {
        const int p = ((now + k * step) % 7 + 7) % 7;
        if (p != 6 && sizes[kOrder[p]] < 1) continue;
        layer = kOrder[p];
        bank = 0;
        resetFeedback();
        touchOf("view", layerName(), Source::Controller);
        return;
    }
}

void YLume::jog(const std::string& target, int steps, Source source) {
    const float d = static_cast<float>(steps) / 128.0f;
    if (target == "mon.level") {
        setGlobal("mon.level", gval("mon.level") + d, source);
        return;
    }
    const std::string role = startsWith(target, "sel.") ? stripName(selKind, selIndex) + target.substr(3) : target;
    Key key;
    if (!parseRole(role, key) || key.param == pName) return;
    change(key, current(key) + d, std::string(), source);
}

} // namespace orvane
