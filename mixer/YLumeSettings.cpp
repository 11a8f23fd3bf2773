// The mixer surface's settings and saved settings, its link to the console
// and its control surfaces as far as they stand, and its MIDI input.
#include "devices/TextScan.h"
#include "midi/JsonReader.h"
#include "mixer/YLume.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

// Only exactly "1" and "true" switch something on; any other text, "yes" and "TRUE" included,
// means off.
bool flag(const std::string& value) { return value == "1" || value == "true"; }

// A leading floating-point number that is finite; false for anything else.
bool numberOf(const std::string& value, float& out) {
    const char* start = value.c_str();
    char* end = nullptr;
    const double d = jr::cNumber(start, &end);
    // A text without a number leaves end at start and is refused. The limit lies just under the
    // largest float, so the conversion below cannot overflow.
    if (end == start || !std::isfinite(d) || std::fabs(d) > 3.0e38) return false;
    out = static_cast<float>(d);
    return true;
}

// Fixed notation with six decimals, so 0.75 is saved as "0.750000", a form numberOf reads back.
std::string sixDigits(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v));
    return text;
}

} // namespace

// Applies one setting or command, and returns false with a message in err when it is refused.
// Fixed keys are tested first, then prefixes, then detail parameters and strip roles, and what is
// left goes to applyAction. A new key must be placed before the general steps, or they will take
// it for a role or an action.
bool YLume::set(const std::string& key, const std::string& value, std::string& err) {
    if (key == "target.profile") {
        if (value != "x32" && value != "xair" && value != "ylume" && value != "cc" && value != "none" &&
            !desk::isDriver(value)) {
            err = "Unknown desk profile \"" + value + "\".";
            return false;
        }
        // Compared before profile is overwritten. Setting the same profile again leaves the MIDI
        // channel alone, while a new one brings its usual channel unless one was set explicitly.
        const bool same = value == profile;
        profile = value;
        driverSizes = {};
        // This driver is made just to learn its sizes and is gone after the statement; the one
        // that runs is made in linkTo. A profile without a driver leaves driverSizes cleared.
        if (const auto scratch = desk::make(profile)) driverSizes = scratch->sizes();
        if (!same && !midiChannelSet) midiChannel = profile == "ah-dlive" || profile == "ah-avantis" ? 12 : 1;
        // A port that was set by hand survives a change of profile; a default one follows the new
        // profile.
        if (port == 0 || portDefault) {
            port = defaultPort();
            portDefault = true;
        }
        applySizes();
        // Comes last, since it starts the new link with the profile, port and sizes as they then
        // stand.
        restartTarget();
        return true;
    }
    if (key == "target.host") {
        host = value;
        restartTarget();
        return true;
    }
    if (key == "target.midich") {
        const int64_t channel = scan::leading(value);
        if (channel < 1 || channel > 16) {
            err = "A MIDI channel is 1-16.";
            return false;
        }
        midiChannel = static_cast<int>(channel);
        // Marks the channel as chosen, so that changing the profile keeps it and config saves it.
        midiChannelSet = true;
        restartTarget();
        return true;
    }
    if (key == "target.port") {
        const int64_t n = scan::leading(value);
        if (n < 0 || n > 65535) {
            err = "A port is 1-65535.";
            return false;
        }
        // Zero is accepted and means the profile's own port. config writes 0 for it, so a saved
        // default keeps following the profile.
        portDefault = n == 0;
        port = portDefault ? defaultPort() : static_cast<uint16_t>(n);
        restartTarget();
        return true;
    }
    if (key.rfind("size.", 0) == 0) {
        const int kind = kindIndex(std::string_view(key).substr(5));
        if (kind < 0 || kind > 5) {
            err = "Size of ch, aux, fx, bus, mtx or dca.";
            return false;
        }
        const int64_t n = scan::leading(value);
        if (n < 0 || n > (kind == 0 ? 128 : 64)) {
            err = "Too many.";
            return false;
        }
        // An OSC profile has fixed sizes, so the setting is refused and sizeSettings stays as it
        // was.
        if (oscP()) {
            err = "This profile has the desk's own sizes.";
            return false;
        }
        sizeSettings[kind] = static_cast<int>(n);
        applySizes();
        return true;
    }
    if (key == "control.mackie") {
        mackie = flag(value);
        return true;
    }
    if (key == "control.follow") {
        follow = flag(value);
        return true;
    }
    if (key == "control.layer") {
        // "out" is a view and not a kind of strip, so it is handled apart from kindIndex. The main
        // and mono strips are kinds but cannot be chosen as a layer.
        int view = value == "out" ? kOut : kindIndex(value);
        if (view < 0 || view == kMain || view == kMono) {
            err = "Layer is ch, aux, fx, bus, mtx or dca.";
            return false;
        }
        layer = view;
        // The old bank could lie past the end of the new layer, so it starts again from the first
        // strip.
        bank = 0;
        resetFeedback();
        return true;
    }
    if (key == "control.bank") {
        const int64_t v = scan::leading(value);
        const int n = viewSize();
        // Held within the strips of the view: with 32 strips, 40 becomes 31. An empty view and
        // negative values give 0.
        bank = v < 0 ? 0 : static_cast<int>(std::min<int64_t>(v, std::max(n - 1, 0)));
        resetFeedback();
        return true;
    }
    if (key == "select") {
        Key strip;
        if (!parseStrip(value, strip)) {
            err = "Select a strip like ch:3.";
            return false;
        }
        selectStrip(strip.kind, strip.index, Source::Setting);
        return true;
    }
    if (key == "sync") {
        // Starting the link again throws away everything heard, so all values are asked for
        // afresh.
        restartTarget();
        return true;
    }
    if (key.rfind("surface:", 0) == 0) return setSurface(key, value, err);
    if (key.rfind("route:", 0) == 0) {
        // A routing point is named by its OSC address and looked up in the link's own map, so it
        // exists only while that map does. The kind is checked because the same map also leads to
        // strips and details, whose index would mean something else here.
        const auto found = keyOf.find(key.substr(6));
        if (found == keyOf.end() || profile != "x32" || found->second.kind != kRouting || found->second.index < 0 ||
            static_cast<size_t>(found->second.index) >= routing.size()) {
            err = "No such routing point on this desk.";
            return false;
        }
        RouteItem& point = routing[static_cast<size_t>(found->second.index)];
        const int64_t n = scan::leading(value);
        if (n < 0 || n > point.max) {
            err = "Out of range.";
            return false;
        }
        point.value = static_cast<int>(n);
        sendOsc(point.address, {osc::intArg(point.value)});
        return true;
    }
    if (key.find(".x:") != std::string::npos) {
        // setLeaf reports failure only through err, so a message left over from an earlier call
        // would make this one look failed.
        err.clear();
        setLeaf(key, value, err, Source::Setting);
        return err.empty();
    }
    Key role;
    if (parseRole(key, role)) {
        if (role.param == pName) {
            change(role, 0, value, Source::Setting);
            return true;
        }
        float v = 0;
        if (value == "toggle") {
            // A toggle flips around the middle: a current value above 0.5 becomes 0, any other
            // becomes 1.
            v = current(role) > 0.5f ? 0.0f : 1.0f;
        } else if (!numberOf(value, v)) {
            err = "A number please.";
            return false;
        }
        change(role, v, std::string(), Source::Setting);
        return true;
    }
    // "toggle" leaves v at -1, and midiIn likewise treats a negative value as a request to flip.
    float v = -1;
    if (value != "toggle" && !numberOf(value, v)) {
        err = "A number please.";
        return false;
    }
    if (key.rfind("jog:", 0) == 0) {
        // Whole steps only, cut towards zero, so 2.7 gives 2. Converting a float outside the range
        // of int is undefined, and INT_MAX itself rounds up when made a float, so the limit is
        // half the range.
        const float steps = std::clamp(std::trunc(v), static_cast<float>(INT_MIN / 2), static_cast<float>(INT_MAX / 2));
        jog(key.substr(4), static_cast<int>(steps), Source::Setting);
        return true;
    }
    if (applyAction(key, v, Source::Setting)) return true;
    err = "Unknown role \"" + key + "\".";
    return false;
}

// Lists the state as key and value pairs that set understands. The profile comes first, so that
// when the list is applied in order, the sizes and the port meet the profile they belong to.
std::vector<std::pair<std::string, std::string>> YLume::config() {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("target.profile", profile);
    // A size below 0 was not set by hand and is left out.
    for (int kind = 0; kind <= 5; ++kind)
        if (sizeSettings[kind] >= 0)
            out.emplace_back(std::string("size.") + kKind[kind], std::to_string(sizeSettings[kind]));
    out.emplace_back("target.host", host);
    out.emplace_back("target.port", portDefault ? "0" : std::to_string(port));
    if (midiChannelSet) out.emplace_back("target.midich", std::to_string(midiChannel));
    out.emplace_back("control.mackie", mackie ? "1" : "0");
    out.emplace_back("control.follow", follow ? "1" : "0");
    out.emplace_back("control.layer", layerName());
    // Starts at 1, so slot 0 gets no surface lines, and inactive slots are skipped.
    for (int n = 1; n < kSlots; ++n) {
        const Surface& slot = slots[static_cast<size_t>(n)];
        if (!slot.active) continue;
        const std::string prefix = "surface:" + std::to_string(n) + ".";
        out.emplace_back(prefix + "model", slot.model);
        out.emplace_back(prefix + "offset", std::to_string(slot.offset));
        out.emplace_back(prefix + "map", mapText(slot.map));
    }
    // Only a virtual mixer keeps its values: a console keeps its own.
    if (profile == "none" || profile == "cc") {
        for (int kind = 0; kind < kLayers; ++kind) {
            for (int i = 1; i <= sizes[kind]; ++i) {
                const Strip& s = strips[kind][static_cast<size_t>(i - 1)];
                const std::string name = stripName(kind, i);
                out.emplace_back(name + ".fader", sixDigits(s.fader));
                out.emplace_back(name + ".on", s.on ? "1" : "0");
                // Colour 0 and an empty name are left out as being the defaults, and strips of
                // kind 5 get no pan line.
                if (s.color != 0) out.emplace_back(name + ".color", std::to_string(s.color));
                if (kind != 5) out.emplace_back(name + ".pan", sixDigits(s.pan));
                if (!s.name.empty()) out.emplace_back(name + ".name", s.name);
            }
        }
    }
    return out;
}

// ---- detail parameters ----

void YLume::setLeaf(const std::string& key, const std::string& value, std::string& error, Source source) {
    // Sets one detail parameter and sends it to the console. The key is a strip, ".x:" and a name,
    // and the index joins the two with a dot: "ch:3.x:headamp/gain" is looked up as
    // "ch:3.headamp/gain". A key without ".x:" is ignored without an error, so callers test for it
    // first.
    const size_t x = key.find(".x:");
    if (x == std::string::npos) return;
    const std::string name = key.substr(x + 3);
    const auto found = leafIndex.find(key.substr(0, x) + "." + name);
    if (found == leafIndex.end() || found->second < 0 || static_cast<size_t>(found->second) >= leaves.size()) {
        error = "No such setting on this desk (" + name + ").";
        return;
    }
    Leaf& leaf = leaves[static_cast<size_t>(found->second)];
    float v = 0;
    if (value == "toggle") {
        v = leaf.value > 0.5f ? 0.0f : 1.0f;
    } else if (!numberOf(value, v)) {
        error = "A number please.";
        return;
    }
    // Whole-number leaves are held to lo and hi and then rounded, with 0 and 1 as the limits of a
    // 'B' leaf. The others travel as a position from 0 to 1 and not in their own unit: the headamp
    // gain has the limits -12 and 60, yet a value of 24 is cut to 1 here.
    if (leaf.oscType == 'i') {
        const float lo = leaf.scale == 'B' ? 0.0f : leaf.lo;
        const float hi = leaf.scale == 'B' ? 1.0f : leaf.hi;
        v = std::round(std::clamp(v, lo, hi));
    } else {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    leaf.value = v;
    // A value from a controller is reported as a touch of the strip; one from the settings is not.
    if (source != Source::Setting && leaf.kind >= 0 && leaf.kind < kLayers)
        touchOf(std::string(leaf.group), stripName(leaf.kind, leaf.index), source);
    sendOsc(leaf.address, {leaf.oscType == 'i' ? osc::intArg(static_cast<int32_t>(v)) : osc::floatArg(v)});
}

// Writes a surface's controller map as one line of parts split by semicolons, such as
// "ch=1;fader=...;knob=...". The channel is held from 0 and written from 1, so 0 becomes "ch=1".
std::string YLume::mapText(const CcMap& map) {
    std::string out = "ch=" + std::to_string(map.channel + 1);
    const auto row = [&](const char* name, const std::array<int, 8>& numbers) {
        out += ";";
        out += name;
        out += "=";
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (i != 0) out += ',';
            out += std::to_string(numbers[i]);
        }
    };
    row("fader", map.fader);
    row("knob", map.knob);
    row("solo", map.solo);
    row("mute", map.mute);
    row("rec", map.rec);
    row("select", map.select);
    // A button with a negative number has no controller and is left out, whereas the rows above
    // write all eight numbers.
    for (size_t i = 0; i < map.btn.size(); ++i)
        if (map.btn[i] >= 0) out += std::string(";btn.") + kSingles[i].name + "=" + std::to_string(map.btn[i]);
    for (const auto& [name, action] : map.fn) out += ";fn." + name + "=" + action;
    for (const auto& [name, action] : map.sfn) out += ";sfn." + name + "=" + action;
    return out;
}

std::string YLume::fnOf(const CcMap& map, int function, bool shift) {
    if (function < 0 || function >= 13) return {};
    // The map's own action for the key, plain or shifted, wins over the default. An entry with an
    // empty action also counts as found, so it switches the default off.
    const auto& actions = shift ? map.sfn : map.fn;
    const auto found = actions.find(kSingles[function].name);
    if (found != actions.end()) return found->second;
    return defaultFn(function, shift);
}

// The link is served on every call, but the surfaces get output at most every 20 ms and meters at
// most every 100 ms. The surface part does not depend on an answering console.
void YLume::tick(uint64_t nowMs) {
    linkTick(nowMs);
    if (stopped || nowMs - lastFeedbackMs < 20) return;
    lastFeedbackMs = nowMs;
    const bool meters = nowMs - lastMeterMs >= 100;
    if (meters) lastMeterMs = nowMs;
    surfaceOutput(meters);
    mappedFeedback(kOwnPort);
}

void YLume::sockets(std::vector<unsigned long>& out) {
    if (udp.sock >= 0) out.push_back(static_cast<unsigned long>(udp.sock));
    if (driver) driver->sockets(out);
}

// After this linkTick, poll and toTarget return at once, so nothing reopens the link or sends on
// it. The driver is stopped but not destroyed.
void YLume::stop() {
    stopped = true;
    udp.close();
    if (driver) driver->stop();
}

std::vector<int> YLume::surfaces() {
    std::vector<int> out;
    for (int n = 1; n < kSlots; ++n)
        if (slots[static_cast<size_t>(n)].active) out.push_back(n);
    return out;
}

// A surface whose output opened after its picture went out gets all of it again.
void YLume::outputOpened(int port) {
    if (port < 0 || port >= kSlots) return;
    Surface& slot = slots[static_cast<size_t>(port)];
    // Forgets what the surface was last sent, so the next round of output finds everything
    // changed. -1 marks a value as not yet sent.
    slot.sent.fill(Sent{});
    slot.colorsSent.clear();
    slot.fnSent.fill(-1);
    if (port == 0) feedbackCache.clear();
}

// ---- MIDI input ----

void YLume::midiIn(int port, const uint8_t* bytes, size_t length) {
    // Takes a MIDI message from a port and finds who it is for. A negative port is the CC target
    // itself. On the other ports a surface being taught comes first, then learned mappings, and
    // last the surface's own protocol.
    if (length < 2 || bytes == nullptr) return;
    if (port < 0) {
        if (profile != "cc" || length < 3 || (bytes[0] & 0xF0) != 0xB0) return;
        // Channel (from 1) to the layer and value it carries.
        struct Cc {
            int kind, param;
        };
        // The reverse of the channel table in toTarget, with channels counted from 0: kind 1 sends
        // its fader on channel 9 and is found here at entry 8. A change to one table must be made
        // in the other.
        static constexpr Cc kLayout[14] = {{0, pFader}, {0, pOn}, {0, pPan},       {3, pFader}, {3, pOn},
                                           {5, pFader}, {5, pOn}, {kMain, pFader}, {1, pFader}, {1, pOn},
                                           {2, pFader}, {2, pOn}, {4, pFader},     {4, pOn}};
        const int channel = bytes[0] & 0x0F;
        if (channel >= 14) return;
        const int controller = bytes[1] & 0x7F;
        Key key{kLayout[channel].kind, controller + 1, kLayout[channel].param, 0};
        // The main strip shares one channel, so the controller picks the value: 0 is the fader and
        // 1 is on.
        if (key.kind == kMain) {
            if (controller > 1) return;
            key = Key{kMain, 1, controller == 0 ? pFader : pOn, 0};
        }
        if (stripOf(key) == nullptr) return;
        change(key, static_cast<float>(bytes[2] & 0x7F) / 127.0f, std::string(), Source::Desk);
        return;
    }
    if (port >= 1 && port < kSlots) {
        const Surface& slot = slots[static_cast<size_t>(port)];
        // While a surface is being taught, its messages must not set off a learned mapping, so
        // they go straight to the surface.
        if (slot.cc && !slot.teach.empty()) {
            fromCcSurface(port, bytes, length);
            return;
        }
    }
    std::string role;
    float value = 0;
    bool taken = false;
    if (learnOrMap(bytes, length, role, value, taken)) {
        Key key;
        if (parseRole(role, key)) {
            // A negative value from a mapping means toggle, so it is replaced by the opposite of
            // the current state.
            if (value < 0) value = current(key) > 0.5f ? 0.0f : 1.0f;
            change(key, value, std::string(), Source::Controller);
            return;
        }
        const size_t x = role.find(".x:");
        if (x != std::string::npos) {
            const auto found = leafIndex.find(role.substr(0, x) + "." + role.substr(x + 3));
            if (found == leafIndex.end() || found->second < 0 || static_cast<size_t>(found->second) >= leaves.size())
                return;
            const Leaf& leaf = leaves[static_cast<size_t>(found->second)];
            std::string text;
            if (leaf.scale == 'B') {
                // A switch reacts to a clear press or release. A value such as 0.3 is ignored, 0
                // switches off, anything above 0.5 switches on and a negative value toggles.
                if (value > 0 && value <= 0.5f) return;
                text = value < 0 ? "toggle" : value > 0.5f ? "1" : "0";
            } else if (leaf.scale == 'O' || leaf.scale == 'N') {
                // The controller's 0 to 1 is spread over the leaf's range and rounded: with limits
                // 0 and 4, 0.6 gives 2.4 and so 2. The clamp keeps the rounding within what a long
                // long holds, and setLeaf applies the leaf's own limits.
                const double n = value < 0 ? 0.0 : leaf.lo + static_cast<double>(value) * (leaf.hi - leaf.lo);
                text = std::to_string(static_cast<long long>(std::llround(std::clamp(n, -1e9, 1e9))));
            } else if (leaf.scale == 'T') {
                return;
            } else {
                char number[32];
                // setLeaf expects these leaves as a position, so the value is passed on without
                // scaling to lo and hi.
                std::snprintf(number, sizeof number, "%.5f", static_cast<double>(std::clamp(value, 0.0f, 1.0f)));
                text = number;
            }
            std::string ignored;
            setLeaf(role, text, ignored, Source::Controller);
            return;
        }
        if (role.rfind("jog:", 0) == 0) {
            if (length != 3) return;
            const int v = bytes[2] & 0x7F;
            if (v == 0 || v == 64) return;
            // An endless knob sends its steps as a signed seven-bit number: 1 is one step forward,
            // 127 is 127 - 128 = -1 and 65 is -63. The values 0 and 64 count as no movement.
            jog(role.substr(4), v < 64 ? v : v - 128, Source::Controller);
            return;
        }
        applyAction(role, value, Source::Controller);
        return;
    }
    // taken means that learnOrMap used up the message without naming a role, so the surface must
    // not act on it as well.
    if (taken || port > 4) return;
    if (port == kOwnPort) {
        // The own port speaks the Mackie protocol only while control.mackie is on; the surface
        // ports further down depend on their slot being active instead.
        if (mackie) fromMackie(0, bytes, length);
        return;
    }
    const Surface& slot = slots[static_cast<size_t>(port)];
    if (!slot.active) return;
    if (slot.cc)
        fromCcSurface(port, bytes, length);
    else
        fromMackie(port, bytes, length);
}

} // namespace orvane
