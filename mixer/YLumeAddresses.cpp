// The mixer surface's console addresses: where each strip value lives on an
// X32, an X Air and the Y-Lume app, and the map from address to key that
// the console link answers through.
#include "mixer/YLume.h"

#include <cstdio>

namespace orvane {

namespace {

// "%02d" without printf: the X32 map formats thousands of these.
std::string two(int n) {
    if (n < 0 || n > 99) return std::to_string(n);
    return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

} // namespace

bool YLume::beh() const { return profile == "x32" || profile == "xair"; }

// Gives a strip's zero-based select index. `index` counts from 1, so a base is one less than the
// layer's first slot: bus 3 is 47 + 3 = 50. The ranges in fromDesk undo this sum and must change
// with it.
int YLume::deskIndex(int kind, int index) {
    static constexpr int kBase[kLayers] = {-1, 31, 39, 47, 63, 71, 69, 70};
    if (kind < 0 || kind >= kLayers) return -1;
    if (kind == kMain) return 70;
    if (kind == kMono) return 71;
    return kBase[kind] + index;
}

// An empty result means the profile has no such value, and addKey then leaves the key out. The
// kind indexes the tables unchecked, so it must lie in 0..kLayers-1.
std::string YLume::stripAddress(const Key& key) const {
    const int k = key.kind;
    const int p = key.param;
    const bool dca = k == 5;
    if (profile == "ylume") {
        const std::string base = k == kMain ? std::string("/ylume/master")
                                            : "/ylume/" + std::string(kKind[k]) + "/" + std::to_string(key.index);
        switch (p) {
        case pFader:
            return base + "/fader";
        case pOn:
            return base + "/mute";
        case pPan:
            return dca ? std::string() : base + "/pan";
        case pName:
            return base + "/name";
        case pSend:
            // Sends count from 1 in keys and from 0 in this profile: sub 1 becomes /send0.
            return base + "/send" + std::to_string(key.sub - 1);
        case pSolo:
            return k == kMain ? std::string() : base + "/solo";
        default:
            return {};
        }
    }
    if (!beh()) return {};
    const bool x32 = profile == "x32";
    std::string base;
    if (x32) {
        static constexpr const char* kBases[kLayers] = {"/ch/",  "/auxin/", "/fxrtn/",  "/bus/",
                                                        "/mtx/", "/dca/",   "/main/st", "/main/m"};
        // Solo switches sit outside the strip's path and count from 1 across the layers: channel 1
        // is 01, main is 71 and DCA 8 is 71 + 8 + 1 = 80.
        if (p == pSolo) return "/-stat/solosw/" + two(deskIndex(k, key.index) + 1);
        base = kBases[k];
        if (dca)
            base += std::to_string(key.index);
        else if (k < kMain)
            base += two(key.index);
    } else {
        static constexpr const char* kBases[kLayers] = {"/ch/", "/rtn/aux", "/rtn/", "/bus/", "", "/dca/", "/lr", ""};
        if (k == 4 || k == kMono) return {};
        base = kBases[k];
        // Channels take two digits and the other numbered layers one, as in /ch/01 and /bus/1; the
        // aux return and main are single paths without a number.
        if (k == 0)
            base += two(key.index);
        else if (k != 1 && k != kMain)
            base += std::to_string(key.index);
    }
    // The values both consoles of the family share.
    switch (p) {
    case pFader:
        return base + (dca ? "/fader" : "/mix/fader");
    case pOn:
        return base + (dca ? "/on" : "/mix/on");
    case pPan:
        return dca || (x32 && (k == 4 || k == kMono)) ? std::string() : base + "/mix/pan";
    case pName:
        return base + "/config/name";
    case pSend:
        return dca ? std::string() : base + "/mix/" + two(key.sub) + "/level";
    case pColor:
        return base + "/config/color";
    default:
        break;
    }
    // The X Air stops here: the parameters below yield no address on it, though buildAddressMap
    // offers the same keys for both consoles.
    if (!x32) return {};
    switch (p) {
    case pSource:
        return k <= 1 ? base + "/config/source" : std::string();
    case pDcas:
        return dca ? std::string() : base + "/grp/dca";
    case pMgs:
        return dca || k >= kMain ? std::string() : base + "/grp/mute";
    case pEqOn:
        return base + "/eq/on";
    case pBandType:
    case pBandF:
    case pBandG:
    case pBandQ: {
        // Indexed by distance from pBandType, so the four band parameters must stay consecutive
        // and in this order. Band 2's gain gives /eq/2/g.
        static constexpr const char* kParts[4] = {"/type", "/f", "/g", "/q"};
        return base + "/eq/" + std::to_string(key.sub) + kParts[p - pBandType];
    }
    default:
        break;
    }
    // Preamp, gate and dynamics.
    static constexpr const char* kDetail[] = {"/preamp/hpon", "/preamp/hpf", "/gate/on",   "/gate/thr",
                                              "/dyn/on",      "/dyn/thr",    "/dyn/ratio", "/dyn/attack",
                                              "/dyn/release", "/dyn/mgain"};
    // kDetail likewise follows the parameters from pHpOn to pDynGain one for one. No kind is
    // refused here; buildAddressMap chooses which strips get these.
    return p >= pHpOn && p <= pDynGain ? base + kDetail[p - pHpOn] : std::string();
}

void YLume::addKey(std::string address, const Key& key) {
    if (address.empty()) return;
    // emplace keeps the first key entered for an address, so the order of calls in buildAddressMap
    // decides which key wins a shared one. The later key still joins wanted.
    keyOf.emplace(std::move(address), key);
    if (wanted.insert(key).second && mainKey(key)) ++mainWanted;
}

bool YLume::eligible(const Key& key) const { return beh() || key.param == pName; }

// Equal text means the same profile, strip counts and sends, which lets makeLeaves and
// buildAddressMap keep earlier work. The commas keep sizes 1,12 apart from 11,2.
std::string YLume::consoleShape() const {
    std::string shape = profile;
    for (const int size : sizes) shape += "," + std::to_string(size);
    return shape + "," + std::to_string(numSends());
}

// Needs globals and leaves already made, because their addresses and counts go into the map. Keys
// hold positions in those lists, so a list that is reordered needs a new map.
void YLume::buildAddressMap() {
    keyOf.clear();
    wanted.clear();
    mainWanted = 0;
    makeRouting();
    const std::string shape =
        consoleShape() + "," + std::to_string(leaves.size()) + "," + std::to_string(globals.size());
    if (!keptKeyOf.empty() && shape == mapFor && leaves.size() == madeLeaves) {
        // The members were cleared above, so the swap leaves the kept copies empty and they cannot
        // be taken twice.
        keyOf.swap(keptKeyOf);
        wanted.swap(keptWanted);
        mainWanted = keptMainWanted;
        // Less the keys of leaves the last link learnt, gone with it.
        const auto learnt = [this](const Key& key) { return key.kind == kLeaf && size_t(key.index) >= leaves.size(); };
        std::erase_if(keyOf, [&](const auto& entry) { return learnt(entry.second); });
        std::erase_if(wanted, [&](const Key& key) {
            if (!learnt(key)) return false;
            if (mainKey(key)) --mainWanted;
            return true;
        });
        return;
    }
    keptKeyOf.clear();
    keptWanted.clear();
    keyOf.reserve(profile == "x32" ? 8192 : 512);
    const int sends = numSends();
    for (int kind = 0; kind < kLayers; ++kind) {
        for (int i = 1; i <= sizes[kind]; ++i) {
            const auto add = [&](int param, int sub) {
                const Key key{kind, i, param, sub};
                addKey(stripAddress(key), key);
            };
            // Kinds 0 to 2 have four bands and the others six; at four parameters a band, a
            // channel gets 16 keys.
            if (kind != 5)
                for (int b = 1; b <= (kind <= 2 ? 4 : 6); ++b)
                    for (int param = pBandType; param <= pBandQ; ++param) add(param, b);
            const bool dyn = kind == 0 || kind == 3 || kind == 4 || kind == kMain || kind == kMono;
            for (const int param : {pEqOn, pHpOn, pHpF, pGateOn, pGateThr, pDynOn, pDynThr, pDynRatio, pDynAttack,
                                    pDynRelease, pDynGain}) {
                // These range tests lean on the parameters' order: pHpOn to pGateThr are preamp
                // and gate, kept for channels, and the dynamics start at pDynOn.
                if (param >= pHpOn && param <= pGateThr && kind != 0) continue;
                if (param == pEqOn && kind == 5) continue;
                if (param >= pDynOn && !dyn) continue;
                add(param, 0);
            }
            for (const int param : {pFader, pOn, pPan, pName, pColor, pSource, pSolo, pDcas, pMgs}) add(param, 0);
            if (kind <= 2)
                for (int n = 1; n <= sends; ++n) add(pSend, n);
        }
    }
    for (size_t g = 0; g < globals.size(); ++g) addKey(globals[g].address, Key{kGlobal, static_cast<int>(g), pNone, 0});
    if (profile == "x32") {
        for (int s = 0; s < kSceneSlots; ++s) {
            addKey(address(Key{kScene, s, pOn, 0}), Key{kScene, s, pOn, 0});
            addKey(address(Key{kScene, s, pName, 0}), Key{kScene, s, pName, 0});
        }
    }
    // Entered after the strips, so where both name an address, as with /ch/01/mix/01/level, a
    // message finds the strip's send key and not the leaf's.
    for (size_t n = 0; n < leaves.size(); ++n) addKey(leaves[n].address, Key{kLeaf, static_cast<int>(n), pNone, 0});
    for (size_t r = 0; r < routing.size(); ++r)
        addKey(routing[r].address, Key{kRouting, static_cast<int>(r), pNone, 0});
    mapFor = shape;
}

// The list depends on the profile alone, so its order repeats with each call and the routing keys
// of a kept map still point at the right entries.
void YLume::makeRouting() {
    routing.clear();
    if (profile == "x32") {
        struct Block {
            const char* name;
            int blocks, width, max;
        };
        static constexpr Block kBlocks[] = {{"IN", 4, 8, 19},   {"AES50A", 6, 8, 25}, {"AES50B", 6, 8, 25},
                                            {"CARD", 4, 8, 25}, {"OUT", 4, 4, 25},    {"PLAY", 4, 8, 25}};
        // A row yields consecutive ranges counted from 1: IN with width 8 gives 1-8, 9-16, 17-24
        // and 25-32, while OUT with width 4 ends at 13-16.
        for (const Block& b : kBlocks)
            for (int n = 0; n < b.blocks; ++n)
                routing.push_back({std::string("/config/routing/") + b.name + "/" + std::to_string(n * b.width + 1) +
                                       "-" + std::to_string((n + 1) * b.width),
                                   b.max, -1});
        struct Outputs {
            const char* name;
            int count;
        };
        static constexpr Outputs kOutputs[] = {{"main", 16}, {"aux", 6}, {"p16", 16}, {"aes", 2}, {"rec", 2}};
        for (const Outputs& o : kOutputs)
            for (int n = 1; n <= o.count; ++n)
                routing.push_back({std::string("/outputs/") + o.name + "/" + two(n) + "/src", 76, -1});
    }
}

} // namespace orvane
