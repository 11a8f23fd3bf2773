// The mixer surface's detail parameters: the X32's per-strip settings and
// its effects rack, made when the console link starts.
#include "mixer/YLume.h"

#include <cstdio>

namespace orvane {

namespace {

// Strip families of a definition.
constexpr int fCh = 1, fAux = 2, fFx = 4, fBus = 8, fMtx = 16, fMain = 32, fMono = 64;
// One bit for each kind, so a definition can name several kinds at once. Kind 5 has no bit and
// therefore matches no definition.
constexpr int kFamily[YLume::kLayers] = {fCh, fAux, fFx, fBus, fMtx, 0, fMain, fMono};
// These are the kinds that buildAddressMap gives dynamics keys; a change to one list calls for the
// same change to the other.
constexpr int fDyn = fCh | fBus | fMtx | fMain | fMono;

// One row makes a leaf on each strip whose bit is in kinds; path serves as both the leaf's name
// and the end of its address.
struct LeafDef {
    const char* path;
    char type;  // 'i' an integer, 'f' a float 0..1
    char scale; // as YLume::Leaf
    float lo, hi;
    const char* unit;
    int kinds;
    const char* group;
    const char* options;
};

constexpr const char* kFilters = "Low cut 6|Low cut 12|High cut 6|High cut 12|Band 1.0|Band 2.0|Band 3.0|Band 5.0|"
                                 "Band 10.0";

// In rows with options, hi is the number of options less one: insert/sel lists Off, sixteen effect
// sides and six aux, 23 in all, so it runs 0..22. Adding an option means raising hi.
constexpr LeafDef kLeafDefs[] = {
    {"config/icon", 'i', 'N', 1, 74, "", fCh | fAux | fFx | fBus | fMtx | fMain, "config", ""},
    {"delay/on", 'i', 'B', 0, 1, "", fCh, "config", ""},
    {"delay/time", 'f', 'L', 0.3f, 500, "ms", fCh, "config", ""},
    {"automix/group", 'i', 'O', 0, 2, "", fCh, "config", "Off|X|Y"},
    {"automix/weight", 'f', 'L', -12, 12, "dB", fCh, "config", ""},
    {"preamp/trim", 'f', 'L', -18, 18, "dB", fCh | fAux, "preamp", ""},
    {"preamp/invert", 'i', 'B', 0, 1, "", fCh | fAux | fMtx, "preamp", ""},
    {"preamp/hpslope", 'i', 'O', 0, 2, "", fCh, "preamp", "12 dB/oct|18 dB/oct|24 dB/oct"},
    {"gate/mode", 'i', 'O', 0, 4, "", fCh, "gate", "Expander 2:1|Expander 3:1|Expander 4:1|Gate|Ducker"},
    {"gate/range", 'f', 'L', 3, 60, "dB", fCh, "gate", ""},
    {"gate/attack", 'f', 'L', 0, 120, "ms", fCh, "gate", ""},
    {"gate/hold", 'f', 'G', 0.02f, 2000, "ms", fCh, "gate", ""},
    {"gate/release", 'f', 'G', 5, 4000, "ms", fCh, "gate", ""},
    {"gate/keysrc", 'i', 'N', 0, 64, "", fCh, "gate", ""},
    {"gate/filter/on", 'i', 'B', 0, 1, "", fCh, "gate", ""},
    {"gate/filter/type", 'i', 'O', 0, 8, "", fCh, "gate", kFilters},
    {"gate/filter/f", 'f', 'G', 20, 20000, "Hz", fCh, "gate", ""},
    {"dyn/mode", 'i', 'O', 0, 1, "", fDyn, "dyn", "Compressor|Expander"},
    {"dyn/det", 'i', 'O', 0, 1, "", fDyn, "dyn", "Peak|RMS"},
    {"dyn/env", 'i', 'O', 0, 1, "", fDyn, "dyn", "Linear|Logarithmic"},
    {"dyn/knee", 'f', 'L', 0, 5, "", fDyn, "dyn", ""},
    {"dyn/hold", 'f', 'G', 0.02f, 2000, "ms", fDyn, "dyn", ""},
    {"dyn/pos", 'i', 'O', 0, 1, "", fDyn, "dyn", "Pre EQ|Post EQ"},
    {"dyn/keysrc", 'i', 'N', 0, 64, "", fCh | fBus, "dyn", ""},
    {"dyn/mix", 'f', 'L', 0, 100, "%", fDyn, "dyn", ""},
    {"dyn/auto", 'i', 'B', 0, 1, "", fDyn, "dyn", ""},
    {"dyn/filter/on", 'i', 'B', 0, 1, "", fCh, "dyn", ""},
    {"dyn/filter/type", 'i', 'O', 0, 8, "", fCh, "dyn", kFilters},
    {"dyn/filter/f", 'f', 'G', 20, 20000, "Hz", fCh, "dyn", ""},
    {"insert/on", 'i', 'B', 0, 1, "", fDyn, "insert", ""},
    {"insert/pos", 'i', 'O', 0, 1, "", fDyn, "insert", "Pre|Post"},
    {"insert/sel", 'i', 'O', 0, 22, "", fDyn, "insert",
     "Off|FX1 L|FX1 R|FX2 L|FX2 R|FX3 L|FX3 R|FX4 L|FX4 R|FX5 L|FX5 R|FX6 L|FX6 R|FX7 L|FX7 R|FX8 L|FX8 R|Aux 1|"
     "Aux 2|Aux 3|Aux 4|Aux 5|Aux 6"},
    {"mix/st", 'i', 'B', 0, 1, "", fCh | fAux | fFx | fBus, "main", ""},
    {"mix/mono", 'i', 'B', 0, 1, "", fCh | fAux | fFx | fBus, "main", ""},
    {"mix/mlevel", 'f', 'F', 0, 1, "dB", fCh | fAux | fFx | fBus, "main", ""},
};

// The rack's effects: name · the console's short name. Slots 1-4 offer
// their own list followed by the whole list of slots 5-8.
constexpr const char* kFxTypes2 =
    "Dual GEQ · GEQ2|Stereo GEQ · GEQ|Dual TruEQ · TEQ2|Stereo TruEQ · TEQ|Dual de-esser · DES2|"
    "Stereo de-esser · DES|Stereo Xtec EQ1 · P1A|Dual Xtec EQ1 · P1A2|Stereo Xtec EQ5 · PQ5|Dual Xtec EQ5 · PQ5S|"
    "Wave designer · WAVD|Precision limiter · LIM|Combinator · CMB|Stereo Combinator · CMB2|"
    "Fair compressor · FAC|Mono Fair comp · FAC1M|Dual Fair comp · FAC2|Leisure compressor · LEC|"
    "Dual Leisure comp · LEC2|Ultimo compressor · ULC|Dual Ultimo comp · ULC2|Dual enhancer · ENH2|"
    "Stereo enhancer · ENH|Dual exciter · EXC2|Stereo exciter · EXC|Stereo imager · IMG|Edison EX1 · EDI|"
    "Sound maxer · SON|Dual guitar amp · AMP2|Stereo guitar amp · AMP|Dual tube stage · DRV2|"
    "Stereo tube stage · DRV|Dual pitch · PIT2|Stereo pitch · PIT";
// These 27 types come before the 34 shared ones, so Dual GEQ is value 27 on slots 1-4 and 0 on
// slots 5-8.
constexpr const char* kFxTypes1Own =
    "Hall · HALL|Ambience · AMBI|Rich plate · RPLT|Room · ROOM|Chamber · CHAM|Plate · PLAT|Vintage reverb · VREV|"
    "Vintage room · VRM|Gated reverb · GATE|Reverse · RVRS|Delay · DLY|3-tap delay · 3TAP|4-tap delay · 4TAP|"
    "Chorus · CRS|Flanger · FLNG|Phaser · PHAS|Dimension · DIMC|Mood filter · FILT|Rotary · ROTA|"
    "Tremolo / pan · PAN|Sub octaver · SUB|Delay + reverb · D/RV|Chorus + reverb · CR/R|Flanger + reverb · FL/R|"
    "Delay + chorus · D/CR|Delay + flanger · D/FL|Modulation delay · MODD";

constexpr const char* kFxSources = "Insert|Mix 1|Mix 2|Mix 3|Mix 4|Mix 5|Mix 6|Mix 7|Mix 8|Mix 9|Mix 10|Mix 11|"
                                   "Mix 12|Mix 13|Mix 14|Mix 15|Mix 16|M/C";
constexpr const char* kSendTaps = "Input / low cut|Pre EQ|Post EQ|Pre fader|Post fader|Group";

} // namespace

// Appends one leaf and returns its position, which leafIndex, headamps and the address map's keys
// use to find it. With a socket open the new address joins the map at once, so a leaf added during
// a link can be answered.
int YLume::addLeaf(int kind, int index, std::string name, std::string path, char type, char scale, float lo, float hi,
                   const char* unit, const char* choices, const char* group) {
    const int at = static_cast<int>(leaves.size());
    // Ids read like rack:1.type, or the strip's name followed by .delay/on. The name has to be
    // used here, before it is moved into the leaf further down.
    std::string id = kind == kRack ? "rack:" + std::to_string(index) : stripName(kind, index);
    id.reserve(id.size() + 1 + name.size());
    id.append(1, '.').append(name);
    // A repeated id is pointed at the newest leaf; the older one keeps its place in the list, so
    // positions do not shift.
    leafIndex.insert_or_assign(std::move(id), at);
    Leaf& leaf = leaves.emplace_back();
    leaf.kind = kind;
    leaf.index = index;
    leaf.name = std::move(name);
    leaf.address = std::move(path);
    leaf.oscType = type;
    leaf.scale = scale;
    leaf.lo = lo;
    leaf.hi = hi;
    leaf.unit = unit;
    leaf.choices = choices;
    leaf.group = group;
    // While no OSC link runs there is no map: the link's start enters every leaf.
    if (udp.sock >= 0) addKey(leaf.address, Key{kLeaf, at, pNone, 0});
    return at;
}

// Has to run before buildAddressMap, which reads the finished list and its length. On the X32 the
// list is kept for as long as the console's shape stays the same; other profiles end with it
// empty.
void YLume::makeLeaves() {
    const std::string shape = consoleShape();
    // The list may have grown past madeLeaves since it was built, hence the >= test. Cutting it
    // back gives the exact length buildAddressMap asks for before it reuses its own map.
    if (profile == "x32" && shape == leavesFor && madeLeaves > 0 && leaves.size() >= madeLeaves) {
        // The same console: forget what the last link learnt.
        leaves.resize(madeLeaves);
        // Addresses and ranges stay; the reported values go, so that nothing old passes for an
        // answer from this link.
        for (Leaf& leaf : leaves) {
            leaf.value = 0;
            leaf.text.clear();
            leaf.known = false;
        }
        // Ids of the leaves cut off above must go too, or a lookup would return a position past
        // the end of the list.
        std::erase_if(leafIndex,
                      [this](const auto& entry) { return entry.second < 0 || size_t(entry.second) >= madeLeaves; });
        return;
    }
    leaves.clear();
    leafIndex.clear();
    headamps.clear();
    // Cleared before the early return, so that coming back to the X32 after another profile builds
    // the list anew.
    leavesFor.clear();
    madeLeaves = 0;
    if (profile != "x32") return;
    leaves.reserve(4300);
    static constexpr const char* kBases[kLayers] = {"/ch/",  "/auxin/", "/fxrtn/",  "/bus/",
                                                    "/mtx/", "",        "/main/st", "/main/m"};
    for (int kind = 0; kind < kLayers; ++kind) {
        if (kind == 5) continue;
        const int family = kFamily[kind];
        const int sends = kind <= 2 ? 16 : (kind == 3 || kind == kMain ? 6 : 0);
        for (int n = 1; n <= sizes[kind]; ++n) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", n);
            // Main and mono are single strips whose path takes no number: /main/st/dyn/mode
            // against /ch/01/dyn/mode.
            const std::string base = std::string(kBases[kind]) + (kind < kMain ? number : "");
            for (const LeafDef& def : kLeafDefs)
                if ((def.kinds & family) != 0)
                    addLeaf(kind, n, def.path, base + "/" + def.path, def.type, def.scale, def.lo, def.hi, def.unit,
                            def.options, def.group);
            for (int s = 1; s <= sends; ++s) {
                std::snprintf(number, sizeof number, "%02d", s);
                const std::string send = std::string("mix/") + number;
                const auto add = [&](const char* last, char type, char scale, float lo, float hi, const char* unit,
                                     const char* options) {
                    const std::string name = send + last;
                    addLeaf(kind, n, name, base + "/" + name, type, scale, lo, hi, unit, options, "sends");
                };
                add("/on", 'i', 'B', 0, 1, "", "");
                add("/level", 'f', 'F', 0, 1, "dB", "");
                // Pan and tap belong to a pair of sends and sit on its odd member. A channel thus
                // gets 16 x 2 + 8 x 2 = 48 send leaves, a bus 6 x 2 + 3 x 2 = 18.
                if (s % 2 == 1) {
                    add("/pan", 'f', 'L', -100, 100, "", "");
                    add("/type", 'i', 'O', 0, 5, "", kSendTaps);
                }
            }
            if (kind <= 1) {
                // The number counts from 0, with the aux strips after the channels: channel 1 is
                // 00 and aux 1 is 32.
                std::snprintf(number, sizeof number, "%02d", kind == 0 ? n - 1 : n + 31);
                const int at = addLeaf(kind, n, "headamp/index", std::string("/-ha/") + number + "/index", 'i', 'N', -1,
                                       127, "", "", "preamp");
                // Keyed by the leaf's position, which still holds when the list is kept for the
                // next link, since the cut takes leaves off the end alone.
                headamps[at] = stripName(kind, n);
            }
        }
    }
    // Static, so the pointer that c_str() hands to addLeaf stays valid after this function
    // returns.
    static const std::string kFxTypes1 = std::string(kFxTypes1Own) + "|" + kFxTypes2;
    for (int slot = 1; slot <= 8; ++slot) {
        const std::string base = "/fx/" + std::to_string(slot) + "/";
        addLeaf(kRack, slot, "type", base + "type", 'i', 'O', 0, slot <= 4 ? 60 : 33, "",
                slot <= 4 ? kFxTypes1.c_str() : kFxTypes2, "fx");
        // The first four slots have two more leaves each for their sources; 17 is the last entry
        // of kFxSources, counted from 0.
        if (slot <= 4)
            for (const char* side : {"source/l", "source/r"})
                addLeaf(kRack, slot, side, base + side, 'i', 'O', 0, 17, "", kFxSources, "fx");
    }
    // Written once the list is complete: madeLeaves is then the border between these leaves and
    // those a link adds later.
    leavesFor = shape;
    madeLeaves = leaves.size();
}

} // namespace orvane
