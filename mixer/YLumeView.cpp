// The mixer surface's state view for the interface.
#include "midi/Json.h"
#include "mixer/YLume.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane {

// The X32 fader law as the interface shows it (off reads -90).
double YLume::x32Db(double f) {
    // The four straight pieces meet at their borders, so the curve has no jumps: 0.5 gives -10
    // from either side, 0.25 gives -30 and 0.0625 gives -60. A fader at 0.75 reads 0 dB and one at
    // 1 reads +10. Values above 1 are not clamped.
    if (f <= 0) return -90;
    if (f >= 0.5) return f * 40 - 30;
    if (f >= 0.25) return f * 80 - 50;
    if (f >= 0.0625) return f * 160 - 70;
    return f * 480 - 90;
}

// Interpolates linearly between nine evenly spaced dB points. A fader at 0.8 gives at = 6.4, so
// below is 6 and the result is 0 + 5 * 0.4 = 2 dB. Holding below at 7 keeps below + 1 inside the
// table when f is exactly 1.
double YLume::ylumeDb(double f) {
    static constexpr double kDb[9] = {-90, -50, -30, -20, -10, -5, 0, 5, 10};
    f = std::clamp(f, 0.0, 1.0);
    const double at = f * 8;
    const int below = std::min(static_cast<int>(at), 7);
    return kDb[below] + (kDb[below + 1] - kDb[below]) * (at - below);
}

namespace {

// Writes a raw number with its display text as a two-element array; the key must already be
// written. The closing bracket is appended to the text directly, so first has to be cleared by
// hand for the next element to be separated, as after every hand-closed bracket in describe().
void pair(Json& json, double value, const std::string& text) {
    json.open('[');
    json.num(value).str(text);
    json.text += ']';
    json.first = false;
}

} // namespace

// The scale letter picks how the stored value becomes text. F, G and the default treat it as a
// position along a range, O and N as a plain number, B as a switch with its threshold at 0.5, and
// T ignores it for the leaf's own text.
std::string YLume::leafText(const Leaf& leaf) const {
    char text[96];
    const double v = leaf.value;
    switch (leaf.scale) {
    case 'B':
        return v > 0.5 ? "On" : "Off";
    case 'O': {
        // Clamping before the cast keeps large values within int, and a negative value selects
        // choice 0.
        const int n = std::max(0, static_cast<int>(std::clamp(v, -1.0, 1e6)));
        size_t start = 0;
        // Each pass moves start just past the next bar: with choices "A|B|C" and n = 1, start
        // becomes 2 and the text is "B". When the bars run out before n is reached, the number
        // itself is shown.
        for (int i = 0; i < n && start != std::string::npos; ++i) {
            start = leaf.choices.find('|', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos || leaf.choices.empty()) return std::to_string(n);
        // For the last choice the inner find returns npos, which still leaves a length past the
        // end, so substr takes the rest.
        return std::string(leaf.choices.substr(start, leaf.choices.find('|', start) - start));
    }
    case 'F': {
        // Values up to about 0.0002 come out at -89.9 dB or lower and also read as off, not as a
        // number near the bottom of the law.
        const double db = x32Db(v);
        if (v <= 0 || db <= -89.9) return "-inf";
        std::snprintf(text, sizeof text, "%+.1f dB", db);
        return text;
    }
    case 'G': {
        // Equal steps of v multiply by equal factors, so lo must not be zero. With a range of 20
        // to 20000 Hz, v = 0.5 gives 632 Hz. The unit reaches snprintf through data() and so must
        // be null-terminated, here and in the default case.
        const double x = leaf.lo * std::pow(leaf.hi / leaf.lo, v);
        if (leaf.unit == "Hz" && x >= 1000)
            std::snprintf(text, sizeof text, "%.2f kHz", x / 1000);
        else
            std::snprintf(text, sizeof text, x < 10 ? "%.2f %s" : "%.0f %s", x, leaf.unit.data());
        return text;
    }
    case 'N':
        return std::to_string(static_cast<int>(std::clamp(v, -1e9, 1e9)));
    case 'T':
        return leaf.text;
    default: {
        // Linear range. The plus sign appears just for dB ranges that also reach below zero: -15
        // to 15 at v = 0.75 reads "+7.5 dB", while a range starting at 0 stays unsigned.
        const double x = leaf.lo + (leaf.hi - leaf.lo) * v;
        if (leaf.unit == "ms" && x >= 10)
            std::snprintf(text, sizeof text, "%.0f %s", x, leaf.unit.data());
        else if (leaf.unit == "dB" && leaf.lo < 0 && x > 0)
            std::snprintf(text, sizeof text, "+%.1f %s", x, leaf.unit.data());
        else
            std::snprintf(text, sizeof text, "%.1f %s", x, leaf.unit.data());
        return text;
    }
    }
}

// Builds the interface's whole state as one JSON text. openDescribe() begins the outer object, and
// the last bracket pair appended before the return closes it, so new members must go in before
// that.
std::string YLume::describe() {
    Json j = openDescribe();

    j.key("target").open('{');
    j.key("profile").str(profile);
    j.key("host").str(host);
    j.key("port").integer(port);
    j.key("midich").integer(midiChannel);
    j.key("status").str(status);
    j.key("detail").str(detail);
    j.key("model").str(model);
    j.key("synced").integer(static_cast<int64_t>(synced.size()));
    j.key("total").integer(static_cast<int64_t>(wanted.size()));
    j.key("pagesLoading").boolean(status == "connected" && synced.size() < wanted.size());
    j.key("sent").integer(static_cast<int64_t>(sentCount));
    j.key("received").integer(static_cast<int64_t>(receivedCount));
    // A lastInMs of 0 means nothing has arrived yet and is told apart from a real age by -1.
    j.key("lastInAgoMs").integer(lastInMs == 0 ? -1 : static_cast<int64_t>(clock() - lastInMs));
    j.key("missing").open('[');
    int missing = 0;
    for (const Key& key : wanted) {
        // At most twelve unsynced addresses are listed, in the order of wanted; synced and total
        // above carry the full counts.
        if (missing == 12) break;
        if (synced.count(key) != 0) continue;
        j.str(address(key));
        ++missing;
    }
    j.text += "]}";
    j.first = false;

    // x32Law covers two profiles and also decides below whether strips carry a db value. Other
    // desk drivers, soundcraft-ui apart, name the same law but get no db member in their strips.
    const bool x32Law = profile == "x32" || profile == "xair";
    j.key("law").str(x32Law || (desk::isDriver(profile) && profile != "soundcraft-ui") ? "x32"
                     : profile == "ylume"                                              ? "ylume"
                                                                                       : "none");
    j.key("sizes").open('{');
    for (int i = 0; i < kLayers; ++i) j.key(kKind[i]).integer(sizes[i]);
    j.text += '}';
    j.first = false;
    j.key("sends").integer(numSends());

    j.key("control").open('{');
    j.key("mackie").boolean(mackie);
    j.key("layer").str(layerName());
    j.key("knobs").str(kKnobModes[std::clamp(knobs, 0, 3)]);
    j.key("bank").integer(bank);
    j.key("follow").boolean(follow);
    // Looks at all slots, slot 0 included, although the surfaces list below starts at 1.
    j.key("shift").boolean(std::any_of(slots.begin(), slots.end(), [](const Surface& s) { return s.shift; }));
    writeControl(j);
    j.key("surfaces").open('[');
    // Inactive slots are skipped, so a surface is identified by n and not by its place in the
    // array.
    for (int n = 1; n < kSlots; ++n) {
        const Surface& s = slots[static_cast<size_t>(n)];
        if (!s.active) continue;
        j.open('{');
        j.key("n").integer(n);
        j.key("model").str(s.model);
        j.key("offset").integer(s.offset);
        j.key("strips").integer(s.strips);
        j.key("motor").boolean(s.motor);
        j.key("colors").boolean(s.colors);
        j.key("master").boolean(s.master);
        // One bit per touched fader, lowest bit first: faders 0 and 3 give 1 + 8 = 9.
        int touched = 0;
        for (size_t i = 0; i < s.touched.size(); ++i)
            if (s.touched[i]) touched |= 1 << i;
        j.key("touched").integer(touched);
        j.key("cc").boolean(s.cc);
        j.key("map").str(mapText(s.map));
        j.key("teach").str(s.teach);
        j.key("taught").open('[');
        for (const int cc : s.taught) j.integer(cc);
        j.text += ']';
        j.first = false;
        j.key("functions").open('[');
        // The index f must mean the same button in kSingles, in map.btn and for fnOf(), which is
        // asked once for the plain and once for the shifted function.
        for (int f = 0; f < 13; ++f) {
            j.open('{');
            j.key("name").str(kSingles[f].name);
            j.key("cc").integer(s.map.btn[static_cast<size_t>(f)]);
            j.key("fn").str(fnOf(s.map, f, false));
            j.key("sfn").str(fnOf(s.map, f, true));
            j.text += '}';
            j.first = false;
        }
        j.text += ']';
        j.first = false;
        j.key("shift").boolean(s.shift);
        j.text += '}';
        j.first = false;
    }
    j.text += "]}";
    j.first = false;

    j.key("selected").str(stripName(selKind, selIndex));
    j.key("strips").open('{');
    for (int i = 0; i < kLayers; ++i) {
        j.key(kKind[i]).open('[');
        // Strips are numbered from 1 but stored from 0, and each strips[i] must hold at least
        // sizes[i] entries.
        for (int n = 1; n <= sizes[i]; ++n) {
            const Strip& s = strips[i][static_cast<size_t>(n - 1)];
            j.open('{');
            j.key("n").integer(n);
            j.key("name").str(s.name);
            j.key("fader").num(s.fader);
            j.key("on").boolean(s.on);
            j.key("pan").num(s.pan);
            j.key("meter").num(s.meter);
            j.key("color").integer(s.color);
            // A negative source means there is none to show, and the key is then left out.
            if (s.source >= 0) j.key("source").integer(s.source);
            j.key("solo").boolean(s.solo);
            j.key("dcas").integer(s.dcas);
            j.key("mgs").integer(s.mgs);
            if (x32Law) j.key("db").num(x32Db(s.fader));
            if (profile == "ylume") j.key("db").num(ylumeDb(s.fader));
            // Send levels are written for the first three kinds alone, and an empty list leaves
            // the key out.
            if (i <= 2 && !s.sends.empty()) {
                j.key("send").open('[');
                for (const float level : s.sends) j.num(level);
                j.text += ']';
                j.first = false;
            }
            j.text += '}';
            j.first = false;
        }
        j.text += ']';
        j.first = false;
    }
    j.text += '}';
    j.first = false;
    j.key("sof").integer(sof);
    j.key("touch").open('{');
    j.key("seq").integer(static_cast<int64_t>(touch.seq));
    j.key("what").str(touch.what);
    j.key("strip").str(touch.strip);
    j.key("from").str(touch.from);
    j.text += '}';
    j.first = false;

    // The detail object exists just while the selection points at a strip within the current
    // sizes; otherwise the key is absent.
    if (selIndex >= 1 && selKind >= 0 && selKind < kLayers && selIndex <= sizes[selKind]) {
        const Strip& s = strips[selKind][static_cast<size_t>(selIndex - 1)];
        const int k = selKind;
        // Kinds 0 to 2 have four bands, kind 5 has no equaliser and the rest have six.
        const int bands = k <= 2 ? 4 : (k == 5 ? 0 : 6);
        j.key("detail").open('{');
        j.key("strip").str(stripName(selKind, selIndex));
        j.key("bands").integer(bands);
        j.key("eqOn").boolean(s.eqOn);
        j.key("eq").open('[');
        for (int b = 0; b < bands; ++b) {
            const Band& band = s.bands[static_cast<size_t>(b)];
            j.open('[');
            j.num(band.type).num(band.freq).num(band.gain).num(band.q);
            // After the four stored values come the same settings in real units: freq 0.5 is 632
            // Hz, gain 0.75 is +7.5 dB, and q runs backwards from 10 at 0 down to 0.3 at 1.
            j.num(20 * std::pow(1000.0, band.freq)).num((band.gain - 0.5) * 30).num(10 * std::pow(0.03, band.q));
            j.text += ']';
            j.first = false;
        }
        j.text += ']';
        j.first = false;
        if (k == 0) {
            j.key("hpOn").boolean(s.hpOn);
            j.key("hpf").num(s.hpf);
            // The high-pass spans 20 to 400 Hz on a logarithmic scale, so 0.5 is about 89 Hz. The
            // gate threshold below is linear from -80 to 0 dB.
            j.key("hpHz").num(20 * std::pow(20.0, s.hpf));
            j.key("gateOn").boolean(s.gateOn);
            j.key("gateThr").num(s.gateThr);
            j.key("gateDb").num(s.gateThr * 80.0 - 80);
        }
        // Each dynamics setting is given raw and then converted. Release is logarithmic from 5 to
        // 4000 ms, so 0.5 is about 141 ms, while threshold, attack and make-up gain are linear.
        // The ratio index is clamped for the table lookup but reported unclamped.
        if (k == 0 || k == 3 || k == 4 || k == 6 || k == 7) {
            j.key("dynOn").boolean(s.dynOn);
            j.key("dynThr").num(s.dynThr);
            j.key("dynDb").num(s.dynThr * 60.0 - 60);
            j.key("dynRatio").integer(s.dynRatio);
            j.key("ratio").num(kRatios[std::clamp(s.dynRatio, 0, 11)]);
            j.key("dynAtt").num(s.dynAtt);
            j.key("attMs").num(s.dynAtt * 120.0);
            j.key("dynRel").num(s.dynRel);
            j.key("relMs").num(5 * std::pow(800.0, s.dynRel));
            j.key("dynMg").num(s.dynMg);
            j.key("mgDb").num(s.dynMg * 24.0);
        }
        j.key("x").open('{');
        // The final dot keeps out strips whose names merely begin with this one. As leafIndex is
        // sorted, lower_bound finds the first matching key and the loop can stop at the first that
        // no longer matches.
        const std::string prefix = stripName(selKind, selIndex) + ".";
        for (auto at = leafIndex.lower_bound(prefix); at != leafIndex.end() && at->first.rfind(prefix, 0) == 0; ++at) {
            // An index entry may point to no leaf, so it is checked before use, and leaves without
            // a known value are left out.
            if (at->second < 0 || static_cast<size_t>(at->second) >= leaves.size()) continue;
            const Leaf& leaf = leaves[static_cast<size_t>(at->second)];
            if (!leaf.known) continue;
            j.key(at->first.substr(prefix.size())).open('[');
            if (leaf.scale == 'T')
                j.str(leaf.text);
            else
                j.num(leaf.value);
            j.str(leafText(leaf));
            j.text += ']';
            j.first = false;
        }
        j.text += "}}";
        j.first = false;
    }
    // All eight rack slots are written even when nothing is known about them; such a slot has just
    // its number.
    if (profile == "x32") {
        j.key("rack").open('[');
        for (int r = 1; r <= 8; ++r) {
            j.open('{');
            j.key("n").integer(r);
            for (const char* leafName : {"type", "source/l", "source/r"}) {
                const auto found = leafIndex.find("rack:" + std::to_string(r) + "." + leafName);
                if (found == leafIndex.end() || found->second < 0 ||
                    static_cast<size_t>(found->second) >= leaves.size())
                    continue;
                const Leaf& leaf = leaves[static_cast<size_t>(found->second)];
                if (!leaf.known) continue;
                j.key(leafName);
                pair(j, leaf.value, leafText(leaf));
            }
            j.text += '}';
            j.first = false;
        }
        j.text += ']';
        j.first = false;
    }
    j.key("scenes").open('[');
    for (int n = 0; n < kSceneSlots; ++n) {
        // Empty slots are skipped, so each entry carries its slot number beside the name.
        if (sceneHas[static_cast<size_t>(n)] == 0) continue;
        j.open('[');
        j.integer(n).str(sceneNames[static_cast<size_t>(n)]);
        j.text += ']';
        j.first = false;
    }
    j.text += ']';
    j.first = false;
    j.key("globals").open('{');
    for (const Global& g : globals) j.key(g.name).num(g.value);
    j.text += '}';
    j.first = false;
    j.key("routing").open('[');
    for (const RouteItem& point : routing) {
        j.open('[');
        j.str(point.address).integer(point.value);
        j.text += ']';
        j.first = false;
    }
    j.text += "]}";
    return j.text;
}

} // namespace orvane
