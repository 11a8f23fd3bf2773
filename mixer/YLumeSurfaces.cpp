// The control surfaces of the mixer surface: the surface slots and their
// settings, CC maps, the input of Mackie Control and plain-CC surfaces, and
// what the surfaces are sent back (motor faders, lamps, rings, displays,
// colours and meters), only what changed.
#include "devices/TextScan.h"
#include "midi/Utf8.h"
#include "mixer/YLume.h"
#include "mixer/YLumeInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>

namespace orvane {

namespace {

// One row of the model table. setSurface copies the flags into the slot, so input and output read
// the slot and not this table. With cc set, surfaceOutput sends through sendCcSurface, otherwise
// through mackieOutput.
struct Model {
    const char* name;
    int strips;
    bool master, motor, display, colors, cc;
};
constexpr Model kModels[] = {
    {"behringer-xtouch", 8, true, true, true, true, false},
    {"behringer-xtouch-ext", 8, false, true, true, true, false},
    {"behringer-xtouch-one", 1, false, true, true, false, false},
    {"mackie-mcu", 8, true, true, true, false, false},
    {"mackie-mcu-xt", 8, false, true, true, false, false},
    {"presonus-faderport", 1, false, true, false, false, false},
    {"presonus-faderport8", 8, true, true, true, false, false},
    {"presonus-faderport16", 8, true, true, true, false, false},
    {"icon-platform-m", 8, true, true, false, false, false},
    {"nektar-panorama", 1, false, true, false, false, false},
    {"korg-nanokontrol-studio-mackie", 8, true, false, false, false, false},
    {"korg-nanokontrol-studio", 8, false, false, false, false, true},
    {"generic-cc-surface", 8, false, false, false, false, true},
    {"generic-mackie-motor", 8, true, true, true, false, false},
};
// Any other text, a misspelt one too: a Mackie Control surface without motors.
constexpr Model kOtherModel = {"", 8, true, false, true, false, false};

// The one model that comes with a map of its own.
constexpr const char* kMapModel = "korg-nanokontrol-studio-mackie";
// These numbers are matched by fromMackie: the buttons against note numbers, but jog against
// control change numbers. Mapped notes are looked up before the fixed ones, so 91 to 95 here go
// through fnOf and not through the fixed tape table.
constexpr const char* kBuiltInMap = "ch=1;btn.trackPrev=46;btn.trackNext=47;btn.cycle=86;btn.rew=91;btn.ff=92;"
                                    "btn.stop=93;btn.play=94;btn.rec=95;btn.jog=60";

// Single buttons by their index in kSingles.
constexpr int kSet = 3;
// The last of the 13 single controls. Loops over the note buttons stop at 12 to leave it out,
// because a jog wheel arrives as a control change.
constexpr int kJog = 12;

constexpr int kMaxTaught = 16;
constexpr int kMaxListed = 16; // numbers a range adds to one list of a map

// Indices count from 1, so index 1 is element 0 of the list. Both the configured size and the real
// list length are checked, as the list may be shorter. The pointer refers into the model and must
// not be kept across a change to the strip lists.
const YLume::Strip* stripAt(const YLume& m, int kind, int index) {
    if (kind < 0 || kind >= YLume::kLayers || index < 1 || index > m.sizes[kind]) return nullptr;
    const auto& list = m.strips[kind];
    return static_cast<size_t>(index) <= list.size() ? &list[static_cast<size_t>(index - 1)] : nullptr;
}

// The strip shown at one layer position; null when the position is empty.
struct Shown {
    // Index 0 is no valid strip, so a default Shown stands for an empty position.
    int kind = 0, index = 0;
    const YLume::Strip* strip = nullptr;
};
// The position counts across the whole layer; callers pass bank plus slot offset plus the strip on
// the surface. Kind and index are filled even when no strip is found, so test strip before using
// them to reach a strip.
Shown shownAt(const YLume& m, int position) {
    Shown s;
    std::tie(s.kind, s.index) = m.viewStrip(position);
    s.strip = stripAt(m, s.kind, s.index);
    return s;
}

// Sends ride the faders only in the views of strips that have sends.
bool sendView(int layer) { return layer >= 0 && layer <= 2; }

// Drops the memory of what the surface shows, so that the next output sends it again. The -1
// differs from both lamp values, 0 and 127, and the empty colour text can't equal the eight codes
// mackieOutput builds.
void forgetSent(YLume::Surface& slot) {
    slot.sent.fill(YLume::Sent{});
    slot.colorsSent.clear();
    slot.fnSent.fill(-1);
}

// Keeps the order in which controls were first used. Repeats are dropped, and once the list holds
// 16 numbers later ones are ignored.
void addTaught(YLume::Surface& slot, int number) {
    if (static_cast<int>(slot.taught.size()) >= kMaxTaught) return;
    if (std::find(slot.taught.begin(), slot.taught.end(), number) != slot.taught.end()) return;
    slot.taught.push_back(number);
}

// A whole number of a map or setting, read the way a formatted read takes it
// and held within an int's range.
int wholeOf(std::string_view text) {
    // The clamp comes before the cast, so a 64-bit number too large for an int becomes the nearest
    // int limit instead of wrapping to an unrelated value.
    return static_cast<int>(std::clamp<int64_t>(scan::leading(text), INT32_MIN, INT32_MAX));
}

// Starts at 1 because byte 0 is the status byte, which has its top bit set. Callers check the
// length first. After this test data bytes are 0-127, so they can't match the -1 of an unassigned
// control.
bool dataBytesOk(const uint8_t* bytes, size_t length) {
    for (size_t i = 1; i < length; ++i)
        if (bytes[i] & 0x80) return false;
    return true;
}

} // namespace

// ---- slots and models ----

bool YLume::setSurface(const std::string& key, const std::string& value, std::string& error) {
    // The caller must already have matched the "surface:" prefix; it is not checked again here.
    size_t at = 8; // after "surface:"
    int64_t n = 0;
    const size_t dot = key.find('.', at);
    // Slot 0 is refused: it is the plain Mackie surface with a fixed eight strips and no offset,
    // and it takes no settings through this method.
    if (!scan::digits(key, at, n) || n < 1 || n >= kSlots || dot == std::string::npos) {
        error = "Surfaces are surface:1-4.";
        return false;
    }
    Surface& slot = slots[static_cast<size_t>(n)];
    const std::string_view field = std::string_view(key).substr(dot + 1);
    if (field == "model") {
        const std::string model = utf8Prefix(cleanUtf8(value), 48);
        // The fallback row stands unless a name matches exactly. An empty model gets it too, but
        // leaves the slot inactive.
        const Model* row = &kOtherModel;
        for (const Model& m : kModels)
            if (model == m.name) row = &m;
        // A cleared model only takes the slot out of use: its map stays.
        if (model != slot.model && !model.empty()) {
            // Reached only when the model really changes, so setting the same model again keeps an
            // edited map. The map model loads its built-in map, other Mackie models start from an
            // empty one, and a change to a plain-CC model keeps the map the slot already had.
            std::string ignored;
            if (model == kMapModel)
                parseMap(kBuiltInMap, slot.map, ignored);
            else if (!row->cc)
                slot.map = CcMap{};
        }
        slot.model = model;
        slot.strips = row->strips;
        slot.master = row->master;
        slot.motor = row->motor;
        slot.display = row->display;
        slot.colors = row->colors;
        slot.cc = row->cc;
        slot.active = !model.empty();
        // The records must go when the model changes: the new device has not been sent them, and
        // plain-CC output uses some of the same fields for other lamps.
        forgetSent(slot);
        // A touch left over from the old device might never be released here, and mackieOutput
        // would then hold that fader back for good.
        slot.touched.fill(false);
        slot.shift = false;
        return true;
    }
    if (field == "offset") {
        // Text such as "200" becomes 120. Every position may now show another strip, so what was
        // sent before no longer counts.
        slot.offset = std::clamp(wholeOf(value), 0, 120);
        forgetSent(slot);
        return true;
    }
    if (field == "map") {
        // parseMap writes the slot's map only on success, so rejected text leaves the old map
        // working and the sent records intact.
        if (!parseMap(value, slot.map, error)) return false;
        forgetSent(slot);
        return true;
    }
    if (field == "teach") {
        // Any text that is not empty turns teaching on: both input methods then collect control
        // numbers and act on nothing. Empty text ends it. Clearing the list also lets the next
        // message of a plain-CC surface set the channel again.
        slot.teach = utf8Prefix(cleanUtf8(value), 24);
        slot.taught.clear();
        return true;
    }
    error = "A surface has a model, an offset, a map and teach.";
    return false;
}

// ---- CC maps ----

int YLume::singleIndex(std::string_view name) {
    // The index found here is also the position in a map's btn array and in fnSent, so the order
    // of kSingles must match the numbered cases in singleLit, kSet and kJog.
    for (int i = 0; i < 13; ++i)
        if (name == kSingles[i].name) return i;
    return -1;
}

std::string YLume::defaultFn(int function, bool shift) {
    // An index outside the table, such as the -1 of singleIndex, gives an empty action.
    if (function < 0 || function >= 13) return {};
    return shift ? kSingles[function].shifted : kSingles[function].action;
}

// Reads parts split by semicolons into a fresh map, so controls the text does not name get the
// defaults of CcMap and not their former numbers. For example "ch=2;fader=0-7" stores channel 1
// and gives the eight faders the numbers 0 to 7.
bool YLume::parseMap(std::string_view text, CcMap& out, std::string& error) {
    CcMap map;
    std::vector<int64_t> list;
    // The test allows start to equal the length, which yields one last empty part. It has no
    // equals sign and is skipped, so empty text and a trailing semicolon are both accepted.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = part.substr(0, eq);
        const std::string_view value = part.substr(eq + 1);
        // "fn." sets the plain action of a control and "sfn." the one used while shift is held.
        // Only the control name is checked here; the action text is stored as given after cleaning
        // and cutting.
        const bool shifted = ylume::startsWith(key, "sfn.");
        if (shifted || ylume::startsWith(key, "fn.")) {
            const std::string_view name = key.substr(shifted ? 4 : 3);
            if (singleIndex(name) < 0) {
                error = "No control \"" + std::string(name) + "\".";
                return false;
            }
            (shifted ? map.sfn : map.fn)[std::string(name)] = utf8Prefix(cleanUtf8(std::string(value)), 48);
            continue;
        }
        list.clear();
        for (size_t from = 0; from <= value.size();) {
            size_t comma = value.find(',', from);
            if (comma == std::string_view::npos) comma = value.size();
            const std::string_view item = value.substr(from, comma - from);
            from = comma + 1;
            if (item.empty()) continue;
            // The search starts at the second character so that a leading minus stays a sign: "-1"
            // is the number -1, while "0-7" is a range.
            const size_t dash = item.find('-', 1);
            if (dash == std::string_view::npos) {
                list.push_back(scan::leading(item));
                continue;
            }
            // Read saturating and walked with a 64-bit counter, so no range
            // can overflow or run long.
            const int64_t a = scan::leading(item.substr(0, dash));
            const int64_t b = scan::leading(item.substr(dash + 1));
            // A range that runs backwards, such as "7-0", adds nothing, and neither does a range
            // met when the list is already full.
            for (int64_t v = a; v <= b && list.size() < kMaxListed; ++v) {
                list.push_back(v);
                // Leaving before the increment keeps v from overflowing when b is the largest
                // 64-bit value.
                if (v == b) break;
            }
        }
        for (const int64_t number : list) {
            // -1 is allowed because it marks a control as unassigned. The whole list is checked
            // before use, so the narrowing to int in nth loses nothing.
            if (number < -1 || number > 127) {
                error = "CC numbers are 0-127.";
                return false;
            }
        }
        // Numbers that are not given become -1. So "mute=48,49" assigns the first two strips and
        // unassigns the other six.
        const auto nth = [&](size_t i) { return i < list.size() ? static_cast<int>(list[i]) : -1; };
        std::array<int, 8>* row = key == "fader"    ? &map.fader
                                  : key == "knob"   ? &map.knob
                                  : key == "mute"   ? &map.mute
                                  : key == "solo"   ? &map.solo
                                  : key == "rec"    ? &map.rec
                                  : key == "select" ? &map.select
                                                    : nullptr;
        if (row != nullptr) {
            for (size_t i = 0; i < row->size(); ++i) (*row)[i] = nth(i);
        } else if (key == "ch") {
            // Channels are 1-16 in the text but stored as 0-15, the form found in the low half of
            // a status byte. An empty value reads as -1 and is refused.
            const int channel = nth(0);
            if (channel < 1 || channel > 16) {
                error = "Channel is 1-16.";
                return false;
            }
            map.channel = channel - 1;
        } else if (key == "bank" || key == "track") {
            const bool bank = key == "bank";
            // One part sets a pair of buttons, the first number for the lower index and the second
            // for the higher. With "bank=46" the second button becomes unassigned.
            map.btn[bank ? 0 : 4] = nth(0);
            map.btn[bank ? 1 : 5] = nth(1);
        } else if (ylume::startsWith(key, "btn.")) {
            const int index = singleIndex(key.substr(4));
            if (index < 0) {
                error = "No control \"" + std::string(key.substr(4)) + "\".";
                return false;
            }
            map.btn[static_cast<size_t>(index)] = nth(0);
        } else {
            error = "Unknown part \"" + std::string(key) + "\" in a map.";
            return false;
        }
    }
    // The only write to the result. Each error returns before it, so callers keep their old map.
    out = std::move(map);
    return true;
}

// ---- what the knobs drive ----

bool YLume::knobTarget(int knob, Key& key, float& value) const {
    // Finds which parameter of the selected strip a knob drives in the current knob mode. It does
    // not depend on bank or offset, so the knobs of several surfaces reach the same eight targets.
    // On false the key may be half filled and must be ignored.
    if (knob < 0 || knob > 7 || stripAt(*this, selKind, selIndex) == nullptr) return false;
    const int kind = selKind;
    key = Key{kind, selIndex, 0, 0};
    switch (knobs) {
    case 3: // send
        // Sends count from 1 in a key, so knob 0 drives send 1. Knobs beyond the number of sends
        // have no target.
        if (!sendView(kind) || knob >= numSends()) return false;
        key.param = pSend;
        key.sub = knob + 1;
        return true;
    case 2: { // dyn
        static constexpr int dp[8] = {pGateThr, pDynThr, pDynRatio, pDynAttack, pDynRelease, pDynGain, pHpF, pDynOn};
        // Knobs 0 and 6 apply to strips of kind 0 alone; the other six also work on the further
        // kinds listed in dyn.
        const bool chOnly = knob == 0 || knob == 6;
        const bool dyn = kind == 0 || kind == 3 || kind == 4 || kind == kMain || kind == kMono;
        if (chOnly ? kind != 0 : !dyn) return false;
        key.param = dp[knob];
        // Turns a 0-1 level into a step number from 0 to 11: a controller value of 64 is 0.504,
        // times 11 is 5.54, so step 6. fromMackie passes a dummy here and works out its own step.
        if (key.param == pDynRatio) value = std::round(value * 11); // one ratio step per detent
        return true;
    }
    case 1: // eq
        if (kind == 5) return false;
        // Knobs go in pairs, even for gain and odd for frequency. Knobs 0 and 1 drive band 1,
        // knobs 6 and 7 band 4.
        key.param = knob % 2 == 0 ? pBandG : pBandF;
        key.sub = knob / 2 + 1;
        return true;
    default: // pan: the caller's own
        return false;
    }
}

// ---- input of plain-CC surfaces ----

void YLume::fromCcSurface(int n, const uint8_t* bytes, size_t length) {
    // Takes control changes and nothing else. Slot 0 is excluded because it is the plain Mackie
    // surface, which has no CC map to follow.
    if (n < 1 || n >= kSlots || bytes == nullptr || length < 3 || (bytes[0] & 0xF0) != 0xB0 || !dataBytesOk(bytes, 3))
        return;
    Surface& slot = slots[static_cast<size_t>(n)];
    CcMap& map = slot.map;
    const int channel = bytes[0] & 0x0F;
    const int c = bytes[1];
    const int v = bytes[2];
    if (!slot.teach.empty()) {
        // The first control used while teaching decides the map's channel. Later ones are listed
        // whatever channel they come on, and none of them moves anything in the mixer.
        if (slot.taught.empty()) map.channel = channel;
        addTaught(slot, c);
        return;
    }
    if (channel != map.channel) return;
    const float level = static_cast<float>(v) / 127.0f;
    // The first match wins and ends the method: strips from left to right, within a strip fader,
    // knob, then buttons, and the single buttons last. A number given twice in a map therefore
    // drives only its first place in this order.
    for (int k = 0; k < 8; ++k) {
        const size_t i = static_cast<size_t>(k);
        const Shown at = shownAt(*this, bank + slot.offset + k);
        if (c == map.fader[i]) {
            if (at.strip != nullptr) {
                // While sof is set, a fader in a view with sends moves that send of its strip
                // instead of the strip's own fader.
                const bool sends = sendView(layer) && sof != 0;
                change(Key{at.kind, at.index, sends ? pSend : pFader, sends ? sof : 0}, level, std::string(),
                       Source::Controller);
            }
            // Returns for an empty position too, so the number can't fall through to another
            // control.
            return;
        }
        if (c == map.knob[i]) {
            // Without shift, a mode other than pan goes to the selected strip. If the knob has no
            // target there, it goes on to the pan of the strip shown above it; fromMackie does
            // nothing in that case.
            if (!slot.shift && knobs != 0) {
                Key key;
                float value = level;
                if (knobTarget(k, key, value)) {
                    change(key, value, std::string(), Source::Controller);
                    return;
                }
            }
            if (at.strip == nullptr) return;
            // With shift the knob sets a send level: the one in sof, or lastSof when none is
            // active. Otherwise it sets pan, which on the kOut layer works for kMain alone and is
            // left out on layers 4 and 5.
            if (sendView(layer) && slot.shift && numSends() > 0)
                change(Key{at.kind, at.index, pSend, sof != 0 ? sof : lastSof}, level, std::string(),
                       Source::Controller);
            else if (layer == kOut ? at.kind == kMain : layer != 4 && layer != 5)
                change(Key{at.kind, at.index, pPan, 0}, level, std::string(), Source::Controller);
            return;
        }
        // Rows are 0 record, 1 solo, 2 mute and 3 select, the same numbers fromMackie derives from
        // its notes.
        const int row = c == map.solo[i] ? 1 : c == map.mute[i] ? 2 : c == map.rec[i] ? 0 : c == map.select[i] ? 3 : -1;
        if (row < 0) continue;
        // Buttons act on the press; the value 0 of a release is used up here.
        if (v == 0) return;
        // Forgets this strip's lamps so that the next output states them afresh, even where the
        // press left the mixer's state as it was.
        slot.sent[i] = Sent{};
        const std::string name = stripName(at.kind, at.index);
        if (!slot.shift) {
            if (row == 1)
                applyAction(name + ".solo", -1, Source::Controller);
            else if (row == 2)
                applyAction(name + ".on", -1, Source::Controller);
            else if (row == 0)
                applyAction("sof:" + ylume::decimal(slot.offset + k + 1), 1, Source::Controller);
            else
                selectStrip(at.kind, at.index, Source::Controller);
        } else if (row == 1) {
            // Only the first six buttons of this shifted row have an action; the last two are used
            // up silently.
            if (k < 6) applyAction("sel.mg:" + ylume::decimal(k + 1), -1, Source::Controller);
        } else if (row == 2) {
            applyAction("sel.dca:" + ylume::decimal(k + 1), -1, Source::Controller);
        } else if (row == 0) {
            if (k < 6) applyAction("mg." + ylume::decimal(k + 1), -1, Source::Controller);
        } else if (at.kind <= 5 && (layer != kOut || at.kind == 4)) {
            applyAction("link:" + std::string(kKind[at.kind]) + ":" + ylume::decimal(at.index), 1, Source::Controller);
        }
        return;
    }
    for (int b = 0; b < 13; ++b) {
        if (c != map.btn[static_cast<size_t>(b)]) continue;
        if (b == kSet) {
            // Shift lasts as long as the button is held: any value above 0 turns it on and 0 turns
            // it off.
            slot.shift = v != 0;
            return;
        }
        const std::string f = fnOf(map, b, slot.shift);
        if (ylume::startsWith(f, "jog:")) {
            // Relative steps in seven-bit two's complement: 1 is one step forward, 127 is 127 -
            // 128 = -1. The value 64 would be -64 and is dropped below.
            const int d = v < 64 ? v : v - 128;
            if (d != 0 && v != 64) jog(f.substr(4), d, Source::Controller);
        } else if (f == "talk.a" || f == "talk.b") {
            // The talk actions need the release as well, as they last only while the button is
            // held. The other actions below run on the press alone.
            applyAction(f, v != 0 ? 1.0f : 0.0f, Source::Controller);
        } else if (v != 0) {
            applyAction(f, 1, Source::Controller);
        }
        return;
    }
}

// ---- input of Mackie Control surfaces ----

void YLume::fromMackie(int n, const uint8_t* bytes, size_t length) {
    // Slot 0 is allowed here, unlike in fromCcSurface. Messages shorter than three bytes are
    // dropped whatever their type.
    if (n < 0 || n >= kSlots || bytes == nullptr || length < 3 || !dataBytesOk(bytes, 3)) return;
    Surface& slot = slots[static_cast<size_t>(n)];
    const CcMap& map = slot.map;
    const int strips = n == 0 ? 8 : slot.strips;
    const int offset = n == 0 ? 0 : slot.offset;
    const int type = bytes[0] & 0xF0;
    if (type == 0xF0) return; // SysEx and system messages
    const int number = bytes[1];
    const bool note = type == 0x80 || type == 0x90;
    // A note-on with velocity 0 counts as a release, which is how MIDI lets a device send
    // note-offs.
    const bool press = type == 0x90 && bytes[2] > 0;
    const auto act = [&](const std::string& name, float value) { applyAction(name, value, Source::Controller); };

    // Teaching swallows each message but records only presses and control changes, so moving or
    // touching a fader adds no release or pitch-bend numbers. The map's channel is left alone, as
    // Mackie input does not use it.
    if (n > 0 && !slot.teach.empty()) {
        // The V-pots turn while the user reaches for a button: not taught.
        if (press || (type == 0xB0 && (number < 16 || number > 23))) addTaught(slot, number);
        return;
    }
    if (type == 0xE0) {
        // The channel of a pitch bend names the fader: 0-7 are strips and 8 is the master.
        const int c = bytes[0] & 0x0F;
        // Two seven-bit halves, the low one first. Bytes 0 and 64 give 64 * 128 = 8192, and
        // divided by 16383 about 0.5.
        const float v = static_cast<float>(bytes[2] * 128 + bytes[1]) / 16383.0f;
        if (c < strips) {
            const Shown at = shownAt(*this, bank + offset + c);
            if (at.strip != nullptr) {
                const bool sends = sof != 0 && sendView(layer);
                change(Key{at.kind, at.index, sends ? pSend : pFader, sends ? sof : 0}, v, std::string(),
                       Source::Controller);
            }
        } else if (c == 8 && (n == 0 || slot.master)) {
            change(Key{kMain, 1, pFader, 0}, v, std::string(), Source::Controller);
        }
        // An untouched motor fader follows the value the model took.
        if (c <= 8 && !slot.touched[static_cast<size_t>(c)]) slot.sent[static_cast<size_t>(c)].fader = -2;
        return;
    }
    // Touch notes: 104-111 for the strip faders and 112 for the master, which gives index 8.
    if (note && number >= 104 && number <= 112) {
        const size_t i = static_cast<size_t>(number - 104);
        slot.touched[i] = press;
        // -2 lies outside the 0-16383 a fader can be sent, so the next output is sure to move the
        // motor to the model's value. During the touch mackieOutput held it back.
        if (!press) slot.sent[i].fader = -2;
        return;
    }
    // Note 70 works as shift in addition to the mapped button. This must come before the map loop,
    // which skips kSet.
    if (note && (number == 70 || number == map.btn[kSet])) {
        slot.shift = press;
        return;
    }
    if (note) {
        // The map is asked before the fixed notes further down, so a mapped number loses its fixed
        // meaning. Its release returns here too. Jog actions put on a button are ignored, since a
        // press carries no direction.
        for (int b = 0; b < 12; ++b) {
            if (b == kSet || number != map.btn[static_cast<size_t>(b)]) continue;
            const std::string f = fnOf(map, b, slot.shift);
            if (f == "talk.a" || f == "talk.b")
                act(f, press ? 1.0f : 0.0f);
            else if (press && !ylume::startsWith(f, "jog:"))
                act(f, 1);
            return;
        }
    }
    if (type == 0xB0) {
        // Here bit 6 is the sign and the low six bits the size, so 0x03 is 3 and 0x41 is -1. This
        // differs from the two's complement in fromCcSurface, where 0x41 is -63.
        const int d = (bytes[2] & 0x40) ? -(bytes[2] & 0x3F) : (bytes[2] & 0x3F);
        if (map.btn[kJog] >= 0 && number == map.btn[kJog]) {
            const std::string f = fnOf(map, kJog, slot.shift);
            if (d != 0 && ylume::startsWith(f, "jog:")) jog(f.substr(4), d, Source::Controller);
            return;
        }
        // The V-pots use control changes 16 to 23; a surface with fewer strips uses only the first
        // of them.
        if (number < 16 || number >= 16 + strips) return;
        const int knob = number - 16;
        const Shown at = shownAt(*this, bank + offset + knob);
        if (slot.shift && sendView(layer) && at.strip != nullptr && numSends() > 0) {
            const Key key{at.kind, at.index, pSend, sof != 0 ? sof : lastSof};
            // V-pots send steps, not positions, so each one is added to the current value: a
            // hundredth of the range per step.
            change(key, current(key) + static_cast<float>(d) * 0.01f, std::string(), Source::Controller);
        } else if (knobs != 0) {
            Key key;
            float ignored = 0;
            if (!knobTarget(knob, key, ignored)) return;
            // The ratio is counted in steps from 0 to 11. A current value of 4/11 becomes 4, and
            // one step up passes 5, the same scale knobTarget gives for a plain-CC knob.
            const float next = key.param == pDynRatio
                                   ? std::clamp(current(key) * 11 + static_cast<float>(d), 0.0f, 11.0f)
                                   : current(key) + static_cast<float>(d) * 0.01f;
            change(key, next, std::string(), Source::Controller);
        } else if (at.strip != nullptr && (at.kind <= 3 || at.kind == kMain)) {
            change(Key{at.kind, at.index, pPan, 0}, at.strip->pan + static_cast<float>(d) * 0.02f, std::string(),
                   Source::Controller);
        }
        return;
    }
    if (!press) return;
    // Notes 0-31 form four rows of eight. Note 18 is row 2 and strip 2, the mute button of the
    // third strip.
    if (number < 32 && number % 8 < strips) {
        const int s = number % 8;
        const int row = number / 8; // record, solo, mute, select
        slot.sent[static_cast<size_t>(s)] = Sent{};
        const Shown at = shownAt(*this, bank + offset + s);
        if (!slot.shift) {
            // The record row comes before the test for an empty strip because it picks a send by
            // button number and needs no strip. The bank plays no part: offset 8 and the third
            // button give "sof:11".
            if (row == 0)
                act("sof:" + ylume::decimal(s + offset + 1), 1);
            else if (at.strip == nullptr)
                return;
            else if (row == 1)
                act(stripName(at.kind, at.index) + ".solo", -1);
            else if (row == 2)
                change(Key{at.kind, at.index, pOn, 0}, at.strip->on ? 0.0f : 1.0f, std::string(), Source::Controller);
            else
                selectStrip(at.kind, at.index, Source::Controller);
        } else if (row == 0) {
            if (s < 6) act("mg." + ylume::decimal(s + 1), -1);
        } else if (row == 1) {
            if (s < 6) act("sel.mg:" + ylume::decimal(s + 1), -1);
        } else if (row == 2) {
            act("sel.dca:" + ylume::decimal(s + 1), -1);
        } else if (at.kind <= 5 && (layer != kOut || at.kind == 4)) {
            act("link:" + std::string(kKind[at.kind]) + ":" + ylume::decimal(at.index), 1);
        }
        return;
    }
    // Fixed notes, reached only if the map has not claimed them. 46 and 47 move by eight strips,
    // 48 and 49 by one.
    if (number >= 46 && number <= 49) {
        static constexpr int kMoves[4] = {-8, 8, -1, 1};
        moveBank(kMoves[number - 46], Source::Controller);
    } else if (number == 86) {
        act(slot.shift ? "solo.clear" : "sof.toggle", 1);
    } else if (number >= 91 && number <= 95) {
        static constexpr const char* kTape[5] = {"tape.rew", "tape.ff", "tape.stop", "tape.play", "tape.rec"};
        act(number == 93 && slot.shift ? "tape.pause" : kTape[number - 91], 1);
    }
}

// ---- what the surfaces are sent ----

std::string YLume::fit(std::string_view text, int width) {
    // The result has exactly this many characters, cut or padded with spaces. Only printable ASCII
    // is kept, so each byte of an accented UTF-8 letter is left out and does not take up a display
    // cell.
    width = std::max(width, 0);
    std::string out;
    out.reserve(static_cast<size_t>(width));
    for (const char ch : text) {
        if (static_cast<int>(out.size()) == width) break;
        if (ch >= 32 && ch <= 126) out += ch;
    }
    out.resize(static_cast<size_t>(width), ' ');
    return out;
}

void YLume::lcd(int port, int position, const std::string& text) {
    // Builds a Mackie display message. Positions 0-55 are the top line and 56-111 the bottom,
    // seven cells per strip, so the third strip writes at 14 and 70. The masks keep each byte
    // below 0x80, as SysEx data must be.
    std::vector<uint8_t> m = {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, static_cast<uint8_t>(position & 0x7F)};
    for (const char ch : text) m.push_back(static_cast<uint8_t>(ch) & 0x7F);
    m.push_back(0xF7);
    outbox.emplace_back(port, std::move(m));
}

namespace {

// The lamps of the single buttons, whatever actions the map gives them.
bool singleLit(const YLume& m, const YLume::Surface& slot, int function) {
    const float tape = m.gval("tape.state");
    // Casting NaN or infinity to int is undefined, so such a value is read as 0, which lights the
    // stop lamp.
    const int t = std::isfinite(tape) ? static_cast<int>(tape) : 0;
    switch (function) {
    case 2: // cycle
        return m.sof > 0;
    case kSet:
        return slot.shift;
    case 6: // rew
        return t == 6;
    case 7: // ff
        return t == 5;
    case 8: // stop
        return t == 0;
    case 9: // play
        return t == 1 || t == 2;
    case 10: // rec
        return t == 3 || t == 4;
    case 11: // scene
        return m.gval("talk.a") > 0.5f;
    default:
        return false;
    }
}

std::string levelText(const YLume& m, const YLume::Strip& strip) {
    if (!strip.on) return " MUTE";
    const double db = m.profile == "ylume" ? YLume::ylumeDb(strip.fader) : YLume::x32Db(strip.fader);
    // Written as a negated comparison so that NaN also shows as "-inf" and not as a number.
    if (!(db > -89.9)) return "  -inf";
    char text[16];
    std::snprintf(text, sizeof text, "%+5.1f", db);
    return text;
}

// Sends a lamp only if it differs from last, and records it there. Off is a note-on with velocity
// 0. The caller must give each lamp its own record.
void note(YLume& m, int port, int number, int& last, bool on) {
    const int v = on ? 127 : 0;
    if (v == last) return;
    last = v;
    m.outbox.push_back({port, {0x90, static_cast<uint8_t>(number), static_cast<uint8_t>(v)}});
}

void mackieOutput(YLume& m, int n, bool meters) {
    YLume::Surface& slot = m.slots[static_cast<size_t>(n)];
    const int strips = n == 0 ? 8 : slot.strips;
    const int offset = n == 0 ? 0 : slot.offset;
    const bool display = n == 0 || slot.display;
    const bool master = n == 0 || slot.master;
    const auto push = [&](std::initializer_list<uint8_t> bytes) { m.outbox.push_back({n, bytes}); };
    // Entry 8 is the master fader. A surface with one strip and a master thus handles entries 0
    // and 8 and skips those between.
    for (int k = 0; k < 9; ++k) {
        if (k >= strips && (k != 8 || !master)) continue;
        YLume::Sent& sent = slot.sent[static_cast<size_t>(k)];
        const Shown at = k == 8 ? Shown{YLume::kMain, 1, stripAt(m, YLume::kMain, 1)} : shownAt(m, m.bank + offset + k);
        const YLume::Strip* s = at.strip;
        float position = 0;
        if (s != nullptr) {
            position = s->fader;
            // If the strip has fewer sends than sof asks for, its own fader position stays in use
            // and nothing is read past the end.
            if (k < 8 && sendView(m.layer) && m.sof != 0 && static_cast<int>(s->sends.size()) >= m.sof)
                position = s->sends[static_cast<size_t>(m.sof - 1)];
        }
        // Scales to 14 bits: 0.5 gives 8191.5, rounded to 8192 and sent as the bytes 0 and 64. An
        // empty position gives 0, which pulls its fader down.
        const int fader = static_cast<int>(std::lround(std::clamp(position, 0.0f, 1.0f) * 16383));
        // A touched fader is neither sent nor recorded, so the motor does not pull against the
        // hand and the difference is still there to send after the release.
        if (fader != sent.fader && !slot.touched[static_cast<size_t>(k)]) {
            sent.fader = fader;
            push(
                {static_cast<uint8_t>(0xE0 + k), static_cast<uint8_t>(fader & 0x7F), static_cast<uint8_t>(fader >> 7)});
        }
        if (k == 8) continue;
        // The lamps use the same notes as the buttons in fromMackie: record from 0, solo from 8,
        // mute from 16 and select from 24.
        note(m, n, 16 + k, sent.mute, s != nullptr && !s->on);
        note(m, n, 24 + k, sent.select, s != nullptr && at.kind == m.selKind && at.index == m.selIndex);
        note(m, n, 8 + k, sent.solo, s != nullptr && s->solo);
        note(m, n, k, sent.rec, offset + k + 1 == m.sof);
        // Ring mode 1 (boost/cut) with the position 1-11.
        const int ring = s == nullptr || m.layer == 5
                             ? 0
                             : 16 + static_cast<int>(std::lround(std::clamp(s->pan, 0.0f, 1.0f) * 10)) + 1;
        // A pan of 0.5 gives 16 + 5 + 1 = 22, the middle of the ring, and the ends are 17 and 27.
        // Empty positions and layer 5 send 0, which turns the ring off.
        if (ring != sent.ring) {
            sent.ring = ring;
            push({0xB0, static_cast<uint8_t>(48 + k), static_cast<uint8_t>(ring)});
        }
        if (display) {
            std::string top = YLume::fit(s == nullptr      ? ""
                                         : s->name.empty() ? YLume::stripName(at.kind, at.index)
                                                           : s->name,
                                         7);
            // Compares the fitted text, so a change in a long name beyond its seventh kept
            // character sends nothing.
            if (top != sent.top) {
                m.lcd(n, 7 * k, top);
                sent.top = std::move(top);
            }
            std::string bottom = YLume::fit(s == nullptr ? std::string() : levelText(m, *s), 7);
            if (bottom != sent.bottom) {
                m.lcd(n, 56 + 7 * k, bottom);
                sent.bottom = std::move(bottom);
            }
        }
    }
    // Slot 0 is left out, so it gets neither mapped lamps nor colours.
    if (n > 0) {
        for (int b = 0; b < 12; ++b)
            if (const int number = slot.map.btn[static_cast<size_t>(b)]; number >= 0)
                note(m, n, number, slot.fnSent[static_cast<size_t>(b)], singleLit(m, slot, b));
        if (slot.colors) {
            // 0 is kept for positions without a strip. A strip whose colour is a multiple of 8
            // gets 7, and colour 10 gets 2. One changed code sends all eight again, as the message
            // carries the whole row.
            std::string codes(8, '\0');
            for (int k = 0; k < 8; ++k)
                if (const YLume::Strip* s = shownAt(m, m.bank + offset + k).strip)
                    codes[static_cast<size_t>(k)] = static_cast<char>(s->color % 8 == 0 ? 7 : s->color % 8);
            if (codes != slot.colorsSent) {
                std::vector<uint8_t> sysex = {0xF0, 0x00, 0x00, 0x66, 0x14, 0x72};
                sysex.insert(sysex.end(), codes.begin(), codes.end());
                sysex.push_back(0xF7);
                m.outbox.emplace_back(n, std::move(sysex));
                slot.colorsSent = std::move(codes);
            }
        }
    }
    if (!meters) return;
    for (int k = 0; k < std::min(strips, 8); ++k) {
        const YLume::Strip* s = shownAt(m, m.bank + offset + k).strip;
        if (s == nullptr) continue;
        // Maps -60 to 0 dB onto the levels 0 to 12, so -30 gives 6. Values outside are clamped,
        // and one that is not finite counts as 0.
        const double scaled = std::round((static_cast<double>(s->meter) + 60) / 60 * 12);
        const int level = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, 0.0, 12.0)) : 0;
        int& sent = slot.sent[static_cast<size_t>(k)].meter;
        // A Mackie meter falls by itself: a level above 0 is sent again each time.
        if (level > 0 || level != sent) push({0xD0, static_cast<uint8_t>(k * 16 + level)});
        // Recording the level makes 0 go out once and then rest. In the message the strip is the
        // high half of the byte: strip 2 at level 6 is 38.
        sent = level;
    }
}

} // namespace

void YLume::sendCcSurface(int n) {
    if (n < 1 || n >= kSlots) return;
    Surface& slot = slots[static_cast<size_t>(n)];
    const CcMap& map = slot.map;
    const uint8_t status = static_cast<uint8_t>(0xB0 | (map.channel & 0x0F));
    // Unassigned controls are skipped before anything is recorded. The other lamps go out as 127
    // or 0 on the map's channel, and only when they change.
    const auto led = [&](int control, int& last, bool on) {
        if (control < 0) return;
        const int v = on ? 127 : 0;
        if (v == last) return;
        last = v;
        outbox.push_back({n, {status, static_cast<uint8_t>(control), static_cast<uint8_t>(v)}});
    };
    for (int k = 0; k < 8; ++k) {
        const size_t i = static_cast<size_t>(k);
        const Shown at = shownAt(*this, bank + slot.offset + k);
        const Strip* s = at.strip;
        // A CC surface's records keep its solo LED where a Mackie surface
        // keeps its ring, and its rec LED where a Mackie surface keeps its meter.
        Sent& sent = slot.sent[i];
        // Faders and knobs get nothing back here; only the four button lamps of each strip are
        // kept up to date.
        led(map.mute[i], sent.mute, s != nullptr && !s->on);
        led(map.solo[i], sent.ring, s != nullptr && s->solo);
        led(map.rec[i], sent.meter, slot.offset + k + 1 == sof);
        led(map.select[i], sent.select, s != nullptr && at.kind == selKind && at.index == selIndex);
    }
    for (int b = 0; b < 13; ++b)
        led(map.btn[static_cast<size_t>(b)], slot.fnSent[static_cast<size_t>(b)], singleLit(*this, slot, b));
}

// Slot 0 runs under the mackie switch, the others under their own active flag. Calling this often
// is cheap, since both senders compare with the slot's records; apart from meters above 0, an
// unchanged mixer sends nothing. The meters flag has no effect on plain-CC surfaces.
void YLume::surfaceOutput(bool meters) {
    for (int n = 0; n < kSlots; ++n) {
        const Surface& slot = slots[static_cast<size_t>(n)];
        if (n == 0 ? !mackie : !slot.active) continue;
        if (slot.cc)
            sendCcSurface(n);
        else
            mackieOutput(*this, n, meters);
    }
}

} // namespace orvane
