// The mixer surface's actions: what a button, a mapped control or a setting
// does beyond one strip value (banks and views, sends on fader, talkback and
// monitor, tape, solo clear, links, scenes, select, jog).
#include "mixer/YLume.h"
#include "mixer/YLumeInternal.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Turns action names into changes of the mixer's state. applyAction tests a name against its
// branches in order and hands what is left to applyStripRole, so an exact name must be tested
// before a prefix that also fits it. The value says how a control moved: above 0.5 is a press, 0
// to 0.5 a release, and a negative value a press without a position, which many actions read as
// "toggle". Branches change the model, then send through setGlobal, toTarget, sendOsc or the
// driver, reset feedback where the view changed, and note the touch.
bool pressed(float v) { return v > 0.5f || v < 0; }

} // namespace

// Reads `sof` as it stands, so call it after the change: sends on fader being off gives an empty
// strip, bus 3 gives "bus:3". Settings leave no touch.
void YLume::sofTouch(Source source) {
    if (source != Source::Setting) touchOf("sof", sof == 0 ? std::string() : "bus:" + ylume::decimal(sof), source);
}

void YLume::globalTouch(const std::string& name, Source source) {
    if (source != Source::Setting) touchOf("global", name, source);
}

// Returns false for a value that is not finite and for a name or number it does not accept. A
// release of a button action still returns true, because the name was understood even though
// nothing changes.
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
    if (ylume::startsWith(name, "view:")) {
        const int kind = kindIndex(std::string_view(name).substr(5));
        // Only kinds 0 to 5 have a view of their own; main and mono are reached through
        // "view:out". A layer without strips is refused, on a release too.
        if (kind < 0 || kind > 5 || sizes[kind] < 1) return false;
        if (press) {
            layer = kind;
            bank = 0;
            resetFeedback();
            touchIf("view", layerName());
        }
        return true;
    }
    if (ylume::startsWith(name, "knobs.")) {
        const std::string_view mode = std::string_view(name).substr(6);
        int next = -1;
        // The cycle wraps: from mode 3, (3 + 1) % 4 gives 0. The mode is worked out before the
        // press test so that an unknown word is refused either way.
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
        // The bounds lie one step outside the valid 0 to `sends`, so a number held at either bound
        // still fails the test below instead of passing as a valid bus.
        const int n = ylume::roundedIn(value, -1, sends + 1);
        if (n < 0 || n > sends) return false;
        if (n != 0) lastSof = n;
        sof = n;
        resetFeedback();
        return true;
    }
    if (name == "sof.toggle") {
        if (press) {
            if (sof == 0) {
                // The number of sends may have shrunk since `lastSof` was stored: with 6
                // remembered and 4 sends left, bus 4 is used. Without sends it stays 0, which is
                // off.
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
            // While sends on fader is off, stepping starts from the remembered bus, so the press
            // also switches it on at that bus's neighbour.
            const int c = sof != 0 ? sof : lastSof;
            const int step = name == "sof+" ? 1 : -1;
            // Buses count from 1, the remainder from 0, and the extra `+ sends` lifts a negative
            // remainder. With 4 sends, stepping up from 4 gives 4 % 4 + 1 = 1, and stepping down
            // from 1 gives (-1 + 4) % 4 + 1 = 4.
            const int next = (((c - 1 + step) % sends) + sends) % sends + 1;
            sof = lastSof = next;
            resetFeedback();
            sofTouch(source);
        }
        return true;
    }
    if (ylume::startsWith(name, "sof:")) {
        const int64_t n = ylume::numberAt(name, 4);
        if (n < 1 || n > sends) return false;
        if (press) {
            // Pressing the bus that is already active switches sends on fader off; `lastSof` keeps
            // it either way, so a later toggle returns to it.
            sof = sof == n ? 0 : static_cast<int>(n);
            lastSof = static_cast<int>(n);
            resetFeedback();
            sofTouch(source);
        }
        return true;
    }
    if (name == "talk.a" || name == "talk.b" || name == "mon.dim" || name == "mon.mono") {
        // There is no press test here: a release passes its 0 on and switches the value off, which
        // makes a button momentary. The latch actions below ignore the release instead.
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
        // A negative value carries no position, so the level goes to 0.75.
        setGlobal(name, value < 0 ? 0.75f : value, source);
        globalTouch(name, source);
        return true;
    }
    if (name == "solo.clear") {
        if (press) {
            // All flags are cleared before anything is sent, since toTarget is given the strip
            // itself. The X32 takes one command for the whole console; other targets get one solo
            // value per strip.
            for (int kind = 0; kind < kLayers; ++kind)
                for (auto& strip : strips[kind]) strip.solo = false;
            if (profile == "x32") {
                sendOsc("/-action/clearsolo", {osc::intArg(1)});
            } else {
                for (int kind = 0; kind < kLayers; ++kind)
                    for (int i = 1; i <= sizes[kind]; ++i)
                        toTarget(Key{kind, i, pSolo, 0}, strips[kind][static_cast<size_t>(i - 1)]);
            }
            // Passed as a change from the desk, so the summary value is updated here without being
            // sent out.
            setGlobal("solo.any", 0, Source::Desk);
            globalTouch("solo.clear", source);
        }
        return true;
    }
    if (ylume::startsWith(name, "tape.")) {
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
    if (ylume::startsWith(name, "mg.") && global(name) != nullptr) {
        const float next = value < 0 ? (gval(name) > 0.5f ? 0.0f : 1.0f) : value;
        setGlobal(name, next, source);
        globalTouch(name, source);
        return true;
    }
    if (ylume::startsWith(name, "link:")) {
        const size_t second = name.find(':', 5);
        if (second == std::string::npos) return false;
        // The clamp keeps `n + 1` below from overflowing on a huge number.
        const int64_t n = std::clamp<int64_t>(ylume::numberAt(name, second + 1), -1'000'000'000, 1'000'000'000);
        // Strips are linked in pairs numbered from 1: strips 5 and 6 both give pair 3, as (5 + 1)
        // / 2 and (6 + 1) / 2 in whole numbers. A pair that has no desk-wide value is refused
        // next.
        const std::string g = "link." + name.substr(5, second - 5) + "." + ylume::decimal((n + 1) / 2);
        if (global(g) == nullptr) return false;
        if (press) {
            setGlobal(g, gval(g) > 0.5f ? 0.0f : 1.0f, source);
            globalTouch(g, source);
        }
        return true;
    }
    if (ylume::startsWith(name, "scene:") || name == "scene+" || name == "scene-")
        return sceneAction(name, value, source);
    if (ylume::startsWith(name, "select:")) {
        Key key;
        if (!parseStrip(std::string_view(name).substr(7), key)) return false;
        if (press) selectStrip(key.kind, key.index, source);
        return true;
    }
    if (ylume::startsWith(name, "sel."))
        return applyStripRole(stripName(selKind, selIndex) + name.substr(3), value, source);
    if (ylume::startsWith(name, "jog:")) return true;
    return applyStripRole(name, value, source);
}

// Recalls a scene by number or steps to the next filled slot. Nothing to recall, or a number
// outside 0 to 499, still counts as handled; only a driver's refusal returns false.
bool YLume::sceneAction(const std::string& name, float value, Source source) {
    if (!pressed(value)) return true;
    int64_t n = 0;
    if (ylume::startsWith(name, "scene:")) {
        n = ylume::numberAt(name, 6);
    } else {
        const bool up = name == "scene+";
        int c = static_cast<int>(gval("scene.cur"));
        // With no current scene the search starts just outside the slots, so stepping up tries
        // slot 0 first and stepping down slot 99.
        if (c < 0) c = up ? -1 : 100;
        n = -1;
        for (int k = 1; k <= kSceneSlots && n < 0; ++k) {
            // Wraps in both directions: from slot 0 down, (-1 % 100 + 100) % 100 is 99. The last
            // round, k = 100, comes back to the current slot, so a lone filled scene is recalled
            // again.
            const int slot = ((c + (up ? k : -k)) % kSceneSlots + kSceneSlots) % kSceneSlots;
            if (sceneHas[static_cast<size_t>(slot)] != 0) n = slot;
        }
        if (n < 0) return true;
    }
    if (n < 0 || n > 499) return true;
    // The 3000 ms hold on following begins before the recall goes out, and stays set even if the
    // driver refuses the scene.
    followHoldUntil = clock() + 3000;
    if (driver) {
        // A driver is given numbers up to 499 and decides itself; without one, only the 100 slots
        // of the model count.
        if (!driver->scene(static_cast<int>(n))) return false;
    } else if (n >= kSceneSlots) {
        return true;
    }
    if (profile == "x32") sendOsc("/-action/goscene", {osc::intArg(static_cast<int32_t>(n))});
    if (source != Source::Setting) touchOf("scene", ylume::decimal(n), source);
    // Stored directly, as any recall has already gone out above. The next "scene+" or "scene-"
    // counts from this number.
    if (Global* g = global("scene.cur")) g->value = static_cast<float>(n);
    return true;
}

// Group assignments are handled first because they change one bit of a mask; every other role goes
// through parseRole and change.
bool YLume::applyStripRole(const std::string& role, float value, Source source) {
    const size_t dot = role.find('.');
    if (dot != std::string::npos) {
        const std::string_view rest = std::string_view(role).substr(dot + 1);
        const bool dcaGroup = ylume::startsWith(rest, "dca:");
        if (dcaGroup || ylume::startsWith(rest, "mg:")) {
            Key key;
            if (!parseStrip(std::string_view(role).substr(0, dot), key)) return false;
            const int64_t n = ylume::numberAt(rest, dcaGroup ? 4 : 3);
            const int limit = dcaGroup ? std::max(8, sizes[5]) : 6;
            // Groups count from 1. A DCA strip (kind 5) cannot itself be assigned to a group.
            if (n < 1 || n > limit || key.kind == 5) return false;
            if (pressed(value)) {
                Strip& s = *stripOf(key);
                int& mask = dcaGroup ? s.dcas : s.mgs;
                const int bit = 1 << (n - 1);
                // Only a negative value can take the strip out of a group; a plain press always
                // puts it in. For group 3 the bit is 1 << 2 = 4, so a mask of 5 toggles to 1.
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
    // Toggles around the middle whatever the parameter: a fader at 0.75 goes to 0, one at 0.5 or
    // below to 1.
    if (value < 0) value = current(key) > 0.5f ? 0.0f : 1.0f;
    change(key, value, std::string(), source);
    return true;
}

void YLume::selectStrip(int kind, int index, Source source) {
    if (stripOf(Key{kind, index, 0, 0}) == nullptr) return;
    selKind = kind;
    selIndex = index;
    // A selection made at the desk is taken over but not sent back.
    if (source == Source::Desk) return;
    if (profile == "x32") {
        // Added to an index that starts at 1, this gives the console's own strip number from 0: ch
        // 1 is 0, aux 1 is 32, main 1 is 70, mono 1 is 71 and dca 1 is 72.
        static constexpr int kBase[kLayers] = {-1, 31, 39, 47, 63, 71, 69, 70};
        setGlobal("sel.desk", static_cast<float>(kBase[kind] + index), source);
    }
    if (source == Source::Controller) touchOf("select", stripName(kind, index), source);
}

void YLume::moveBank(int delta, Source source) {
    const int n = viewSize();
    // The last bank always shows eight strips if there are that many: with 12 strips, one step of
    // 8 from 0 stops at 4. A view of eight or fewer stays at 0.
    bank = std::clamp(bank + delta, 0, std::max(n - 8, 0));
    resetFeedback();
    if (source != Source::Setting) {
        const auto [kind, index] = viewStrip(bank);
        touchOf("bank", stripName(kind, index), source);
    }
}

void YLume::cycleView(int step) {
    static constexpr int kOrder[7] = {0, 1, 2, 3, 4, 5, kOut};
    // Turns the layer into a position in kOrder; a layer without one, such as main, counts as
    // position 0.
    const int now = layer == kOut ? 6 : (layer >= 2 && layer <= 5 ? layer : (layer == 1 ? 1 : 0));
    for (int k = 1; k <= 7; ++k) {
        const int p = ((now + k * step) % 7 + 7) % 7;
        // Empty layers are skipped, but "out" never is, so a step of 1 or -1 always finds a view.
        // With only ch, bus and dca filled, stepping up runs 0, 3, 5, out, 0.
        if (p != 6 && sizes[kOrder[p]] < 1) continue;
        layer = kOrder[p];
        bank = 0;
        resetFeedback();
        touchOf("view", layerName(), Source::Controller);
        return;
    }
}

void YLume::jog(const std::string& target, int steps, Source source) {
    // 128 steps cover the whole range from 0 to 1, so 32 steps move a value by 0.25.
    const float d = static_cast<float>(steps) / 128.0f;
    if (target == "mon.level") {
        setGlobal("mon.level", gval("mon.level") + d, source);
        return;
    }
    const std::string role =
        ylume::startsWith(target, "sel.") ? stripName(selKind, selIndex) + target.substr(3) : target;
    Key key;
    // A name is text and has no position to move.
    if (!parseRole(role, key) || key.param == pName) return;
    change(key, current(key) + d, std::string(), source);
}

} // namespace orvane
