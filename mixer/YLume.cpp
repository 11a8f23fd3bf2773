// The mixer surface's model: its strips and their keys, roles and values,
// the strip counts of each profile, and a change to a strip value with the
// touch it reports and the bank follow it brings. Desk-wide values, actions,
// settings, the state view, the console link and the control surfaces have
// files of their own.
#include "mixer/YLume.h"

#include "midi/Utf8.h"
#include "mixer/YLumeInternal.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The columns follow the layer numbers: channels, aux inputs, effect returns, buses, matrices,
// DCAs, main and mono. This first row is the fallback for a profile with neither fixed counts nor
// a driver.
constexpr int kDefaultSizes[YLume::kLayers] = {16, 0, 0, 4, 0, 4, 1, 0};
constexpr int kX32Sizes[YLume::kLayers] = {32, 8, 8, 16, 6, 8, 1, 1};
constexpr int kXairSizes[YLume::kLayers] = {16, 1, 4, 6, 0, 4, 1, 0};
constexpr int kYlumeSizes[YLume::kLayers] = {16, 0, 4, 8, 8, 4, 1, 0};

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

// The strips do not exist until applySizes has made them. It has to run again whenever the
// profile, the size settings or the driver's counts change, because `sizes` and `strips` are
// derived there.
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

// The counterpart of parseStrip. Main and mono exist once and carry no index; any other kind
// outside the layers gives an empty name.
std::string YLume::stripName(int kind, int index) {
    if (kind == kMain) return "main";
    if (kind == kMono) return "mono";
    if (kind < 0 || kind >= kLayers) return {};
    return std::string(kKind[kind]) + ":" + ylume::decimal(index);
}

// Whether a name is valid depends on the current counts: channel 20 is refused with 16 channels
// and accepted with 32. `out` may have been written even when the answer is false.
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
    const int64_t index = ylume::numberAt(text, colon + 1);
    // Compared while still 64 bits wide, so a huge index is refused before the cast below could
    // wrap it into range.
    if (kind < 0 || index < 1 || index > sizes[kind]) return false;
    out.kind = kind;
    out.index = static_cast<int>(index);
    return true;
}

bool YLume::parseRole(std::string_view text, Key& out) const {
    const size_t dot = text.find('.');
    // The first dot separates strip and parameter. "ch:3.eq:2.f" splits into "ch:3" and "eq:2.f",
    // which becomes parameter pBandF with band 2 in `sub`.
    if (dot == std::string_view::npos || !parseStrip(text.substr(0, dot), out)) return false;
    out.sub = 0;
    const std::string_view p = text.substr(dot + 1);
    const int k = out.kind;
    const bool dca = k == 5;
    // Sets the parameter even when the strip's layer does not have it; the result alone tells
    // whether the role is valid.
    const auto is = [&](int param, bool allowed) {
        out.param = param;
        return allowed;
    };
    if (p == "fader") return is(pFader, true);
    if (p == "on") return is(pOn, true);
    if (p == "mute") {
        // Mute has no value of its own. It is the on switch with `sub` at -1, which makes both
        // current and change invert the value.
        out.sub = -1;
        return is(pOn, true);
    }
    if (p == "pan") return is(pPan, !dca);
    if (p == "name") return is(pName, true);
    if (p == "color") return is(pColor, true);
    if (p == "source") return is(pSource, k == 0 || k == 1);
    if (p == "solo") return is(pSolo, true);
    if (p == "eq.on") return is(pEqOn, !dca);
    if (ylume::startsWith(p, "eq:")) {
        size_t at = 3;
        int64_t band = 0;
        if (dca || !scan::integer(p, at, band)) return false;
        const size_t bandDot = p.find('.', 3);
        if (bandDot == std::string_view::npos) return false;
        // Channels, aux inputs and effect returns have four bands, the other layers six.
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
    if (ylume::startsWith(p, "dyn.")) {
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
    if (ylume::startsWith(p, "send:")) {
        const int64_t n = ylume::numberAt(p, 5);
        // Only the first three layers have sends, in line with applySizes, which leaves the send
        // list of the others empty.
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
    // The pointer stays good only until applySizes resizes the layer. Null covers every key
    // outside the current counts, so callers need no range test of their own.
    if (key.kind < 0 || key.kind >= kLayers || key.index < 1 || key.index > sizes[key.kind]) return nullptr;
    const auto& layerStrips = strips[key.kind];
    if (static_cast<size_t>(key.index) > layerStrips.size()) return nullptr;
    return &layerStrips[key.index - 1];
}

float YLume::current(const Key& key) const {
    const Strip* s = stripOf(key);
    if (s == nullptr) return 0;
    const bool band = key.sub >= 1 && key.sub <= 6;
    // The tables are asked first, and a parameter without an entry gives a null member pointer and
    // falls through to the next test. What neither a table nor a case below knows reads as 0.
    if (const auto level = ylume::fieldAt(ylume::kLevels, key.param)) return s->*level;
    if (const auto on = ylume::fieldAt(ylume::kSwitches, key.param)) return s->*on ? 1.0f : 0.0f;
    if (const auto level = ylume::fieldAt(ylume::kBandLevels, key.param))
        return band ? s->bands[key.sub - 1].*level : 0.0f;
    switch (key.param) {
    case pOn:
        return (key.sub == -1 ? !s->on : s->on) ? 1.0f : 0.0f;
    case pSend:
        return key.sub >= 1 && static_cast<size_t>(key.sub) <= s->sends.size() ? s->sends[key.sub - 1] : 0.0f;
    case pBandType:
        // Scaled to the range 0 to 1, so type 2 reads as 0.4, whereas change takes the type as a
        // whole number from 0 to 5.
        return band ? s->bands[key.sub - 1].type / 5.0f : 0.0f;
    case pDynRatio:
        return static_cast<float>(s->dynRatio) / 11.0f;
    default:
        return 0;
    }
}

int YLume::numSends() const {
    if (profile == "x32") return 16;
    if (profile == "xair") return 6;
    if (profile == "ylume") return 8;
    // A size setting can hold the buses below what the driver offers, and no strip gets more sends
    // than there are buses.
    if (desk::isDriver(profile)) return std::min(sizes[3], driverSizes.sends);
    return sizes[3];
}

uint16_t YLume::defaultPort() const {
    if (profile == "x32") return 10023;
    if (profile == "xair") return 10024;
    if (profile == "ylume") return 9000;
    // The driver object is made only to be asked for its port and is dropped at once. A profile
    // without a driver gets 0.
    if (const auto scratch = desk::make(profile)) return scratch->defaultPort();
    return 0;
}

bool YLume::oscP() const { return profile == "x32" || profile == "xair" || profile == "ylume"; }

// The out view joins main, mono if present, and the matrices: 1 + 1 + 6 = 8 positions with the x32
// counts.
int YLume::viewSize() const { return layer == kOut ? 1 + sizes[kMono] + sizes[4] : sizes[std::clamp(layer, 0, 7)]; }

std::pair<int, int> YLume::viewStrip(int position) const {
    // Positions count from 0, indices from 1. In the out view with a mono strip, position 0 is
    // main, 1 is mono and 2 is matrix 1; without mono, matrix 1 moves up to position 1. The end is
    // not checked here, so a position past it gives an index that stripOf answers with null.
    if (layer != kOut) return {layer, position + 1};
    if (position <= 0) return {kMain, 1};
    if (sizes[kMono] > 0) return position == 1 ? std::pair{kMono, 1} : std::pair{4, position - 1};
    return {4, position};
}

std::string YLume::layerName() const { return layer == kOut ? "out" : kKind[std::clamp(layer, 0, 7)]; }

bool YLume::mappedValue(const std::string& role, float& value) {
    Key key;
    if (parseRole(role, key)) {
        // A name is a valid role but has no number to report.
        if (key.param == pName) return false;
        value = current(key);
        return true;
    }
    if (const Global* g = global(role)) {
        value = g->value;
        return true;
    }
    if (ylume::startsWith(role, "sof:")) {
        value = sof == ylume::numberAt(role, 4) ? 1.0f : 0.0f;
        return true;
    }
    return false;
}

int YLume::bankBase(const std::string& /*role*/) { return bank; }

std::string YLume::resolveRole(const std::string& role) {
    if (!ylume::startsWith(role, "layer:@")) return Device::resolveRole(role);
    size_t end = 7;
    int64_t n = 0;
    // The cap keeps a long run of digits from overflowing, and leaves room to add the bank after
    // the cast to int.
    while (end < role.size() && role[end] >= '0' && role[end] <= '9')
        n = std::min<int64_t>(n * 10 + (role[end++] - '0'), 1'000'000'000);
    const size_t dot = role.find('.');
    if (n <= 0 || dot == std::string::npos) return role;
    // With the bank at 8, "layer:@3.fader" means position 3 + 8 - 1 = 10, which is the fader of
    // strip 11 in an ordinary layer. The same role thus points at another strip after each bank
    // move.
    const auto [kind, index] = viewStrip(static_cast<int>(n) + bank - 1);
    return stripName(kind, index) + role.substr(dot);
}

// ---- strip counts ----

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
            // A setting can lower the driver's count but not raise it: 24 against a driver with 16
            // gives 16. A negative setting means none was made.
            c = sizeSettings[i] < 0 ? d : std::min(sizeSettings[i], d);
        } else {
            c = sizeSettings[i] >= 0 ? sizeSettings[i] : kDefaultSizes[i];
        }
        if (i == kMain) c = 1;
        if (i == kMono && profile != "x32") c = 0;
        sizes[i] = std::max(c, 0);
        // Strips that remain keep their values, those past the new end are lost, and added ones
        // start with defaults.
        strips[i].resize(static_cast<size_t>(sizes[i]));
    }
    // Has to come after the loop above, as numSends may read the new bus count.
    const size_t sends = static_cast<size_t>(std::max(numSends(), 0));
    for (int i = 0; i < kLayers; ++i)
        for (auto& strip : strips[i]) strip.sends.resize(i <= 2 ? sends : 0, 0.0f);

    int f = 0;
    if (layer == kOut) {
        f = sizes[kMono] + sizes[4] + 1;
    } else {
        // Main and mono are no layers to page through; they are shown in the out view, so the DCAs
        // are the last ordinary choice.
        layer = std::min(layer, 5);
        f = sizes[layer];
    }
    if (f == 0) {
        layer = 0;
        f = sizes[0];
    }
    // Keeps the bank on an existing position: going from 40 strips to 16 with the bank at 24
    // leaves it at 15.
    bank = std::min(bank, std::max(f, 1) - 1);
    resetFeedback();
}

// Forgets what each slot was last sent, so values that have not changed are no longer taken for
// already shown.
void YLume::resetFeedback() {
    for (auto& slot : slots) {
        slot.sent.fill(Sent{});
        slot.colorsSent.clear();
        slot.fnSent.fill(-1);
    }
    feedbackCache.clear();
}

// ---- changes, touches and follow ----

void YLume::change(const Key& key, float value, const std::string& text, Source source) {
    // A console can send NaN; it would pass the limits and reach a rounding.
    if (key.param != pName && !std::isfinite(value)) return;
    Strip* s = stripOf(key);
    if (s == nullptr) return;
    Key k = key;
    // Turns mute into its opposite, so that mute 1 is stored as on 0 and everything below deals
    // with the on switch alone.
    if (k.param == pOn && k.sub == -1) {
        value = value > 0.5f ? 0.0f : 1.0f;
        k.sub = 0;
    }
    const std::string name = stripName(k.kind, k.index);
    // An answer to one of our questions is the console's state, not a move at the desk.
    const bool deskMove = source == Source::Desk && !ownAnswer;
    // A setting is no touch, and a desk value counts as one only on a connected console and when
    // nobody asked for it. Otherwise reading the console's state would look like somebody moving
    // every strip.
    if (source != Source::Setting && (source != Source::Desk || (deskMove && status == "connected"))) {
        // The labels depend on the order of the parameter constants: the equaliser and dynamics
        // ranges are tested by their first and last members, so a constant inserted between them
        // takes on that label.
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
    // Only these five parameters can make the bank follow. The old value has to be taken before
    // the store below, or there would be nothing to compare with.
    const bool armed = (source != Source::Desk || deskMove) &&
                       (k.param == pFader || k.param == pOn || k.param == pPan || k.param == pSend || k.param == pSolo);
    const float before = armed ? current(k) : 0.0f;
    const bool band = k.sub >= 1 && k.sub <= 6;
    if (const auto level = ylume::fieldAt(ylume::kLevels, k.param)) {
        s->*level = ylume::clamp01(value);
    } else if (const auto on = ylume::fieldAt(ylume::kSwitches, k.param)) {
        s->*on = value > 0.5f;
    } else if (const auto whole = ylume::fieldAt(ylume::kWholes, k.param)) {
        s->*whole = ylume::roundedIn(value, 0, ylume::kMostWhole[static_cast<size_t>(k.param)]);
    } else if (const auto bandLevel = ylume::fieldAt(ylume::kBandLevels, k.param)) {
        if (band) s->bands[k.sub - 1].*bandLevel = ylume::clamp01(value);
    } else {
        switch (k.param) {
        case pOn:
            s->on = ylume::clamp01(value) > 0.5f;
            break;
        case pName:
            s->name = utf8Prefix(cleanUtf8(text), profile == "x32" || profile == "xair" ? 12 : 32);
            break;
        case pSend:
            if (k.sub >= 1 && static_cast<size_t>(k.sub) <= s->sends.size())
                s->sends[k.sub - 1] = ylume::clamp01(value);
            break;
        case pBandType:
            if (band) s->bands[k.sub - 1].type = static_cast<float>(ylume::roundedIn(value, 0, 5));
            break;
        default:
            break;
        }
    }
    // A value that came from the desk is not sent back to it, which would echo each move.
    if (source != Source::Desk) toTarget(k, *s);
    // The threshold keeps repeated values and tiny rounding differences from moving the bank.
    if (armed && std::fabs(current(k) - before) > 0.0005f) followStrip(k.kind, k.index, source);
}

void YLume::touchOf(const std::string& what, const std::string& strip, Source source) {
    // The number goes up on each touch, so two touches of the same strip in a row can be told
    // apart.
    ++touch.seq;
    touch.what = what;
    touch.strip = strip;
    touch.from = source == Source::Desk ? "desk" : "controller";
}

void YLume::followStrip(int kind, int index, Source source) {
    // Main and mono never move the bank, and neither does a controller, whose strips would
    // otherwise shift under the hand that moves them.
    if (kind < 0 || kind > 5 || source == Source::Controller || !follow || sizes[kind] == 0) return;
    // Desk moves count only once every wanted value has been synced and the hold time is over.
    if (source == Source::Desk && (status != "connected" || synced.size() < wanted.size() || clock() < followHoldUntil))
        return;
    // The width of the surfaces in strips: 8 for the Mackie one, or the farthest strip that an
    // active slot reaches. Without any surface there is nothing to move.
    int w = mackie ? 8 : 0;
    for (int n = 1; n < kSlots; ++n)
        if (slots[n].active) w = std::max(w, slots[n].offset + slots[n].strips);
    if (w <= 0) return;
    const bool outCase = layer == kOut && kind == 4;
    int position = index - 1;
    int n = sizes[kind];
    if (outCase) {
        // The inverse of viewStrip: matrix 1 stands at position 2 behind main and mono, or at 1
        // without mono.
        position = sizes[kMono] > 0 ? index + 1 : index;
        n = sizes[4] + sizes[kMono] + 1;
    }
    if ((outCase || layer == kind) && bank <= position && position < bank + w) return;
    if (!outCase) layer = kind;
    // Goes to the start of the page that holds the strip: at width 8, position 20 gives bank 16.
    // The upper limit avoids a mostly empty last page: with 14 strips, position 13 would give 8
    // but is held at 6, showing positions 6 to 13.
    bank = std::clamp(position - position % w, 0, std::max(n - 8, 0));
    resetFeedback();
    if (source != Source::Setting) touchOf("bank", stripName(kind, index), source);
}

} // namespace orvane
