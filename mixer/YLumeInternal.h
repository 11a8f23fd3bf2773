#pragma once
// What the mixer surface's files share and nothing else uses: how keys and
// values are read, held and written, and where a strip keeps the values that
// are plain levels and switches.
#include "devices/TextScan.h"
#include "mixer/YLume.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::ylume {

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Rounded to the nearest whole number (halves away from zero) and held in
// lo..hi before it becomes an int, so no value is out of an int's range.
inline int roundedIn(double v, int lo, int hi) {
    const double r = std::round(v);
    if (!(r >= lo)) return lo;
    if (r > hi) return hi;
    return static_cast<int>(r);
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The leading integer of `text` from `at` on, as a formatted read takes it;
// 0 when there are no digits. Large numbers are held, never overflowed.
inline int64_t numberAt(std::string_view text, size_t at) {
    int64_t n = 0;
    if (at <= text.size()) scan::integer(text, at, n);
    return n;
}

inline std::string decimal(int64_t n) { return std::to_string(n); }

// Where a strip keeps each value that is a plain 0..1 level, a plain switch
// (the strip's on is none: it has a mute sense), a whole number or a band's
// 0..1 level; null for the other parameters. Reading, changing and sending
// a value of one of these shapes is the same for each of them.
inline constexpr int kParams = YLume::pDynGain + 1;

template <typename Field, size_t N>
constexpr std::array<Field, kParams> byParam(const std::pair<int, Field> (&rows)[N]) {
    std::array<Field, kParams> at{};
    for (const auto& [param, field] : rows) at[static_cast<size_t>(param)] = field;
    return at;
}

using Strip = YLume::Strip;
using Band = YLume::Band;
inline constexpr auto kLevels = byParam<float Strip::*>({{YLume::pFader, &Strip::fader},
                                                         {YLume::pPan, &Strip::pan},
                                                         {YLume::pHpF, &Strip::hpf},
                                                         {YLume::pGateThr, &Strip::gateThr},
                                                         {YLume::pDynThr, &Strip::dynThr},
                                                         {YLume::pDynAttack, &Strip::dynAtt},
                                                         {YLume::pDynRelease, &Strip::dynRel},
                                                         {YLume::pDynGain, &Strip::dynMg}});
inline constexpr auto kSwitches = byParam<bool Strip::*>({{YLume::pSolo, &Strip::solo},
                                                          {YLume::pEqOn, &Strip::eqOn},
                                                          {YLume::pHpOn, &Strip::hpOn},
                                                          {YLume::pGateOn, &Strip::gateOn},
                                                          {YLume::pDynOn, &Strip::dynOn}});
// Whole-number values, held to 0..their most as they are set.
inline constexpr auto kWholes = byParam<int Strip::*>({{YLume::pColor, &Strip::color},
                                                       {YLume::pSource, &Strip::source},
                                                       {YLume::pDcas, &Strip::dcas},
                                                       {YLume::pMgs, &Strip::mgs},
                                                       {YLume::pDynRatio, &Strip::dynRatio}});
inline constexpr auto kMostWhole = byParam<int>(
    {{YLume::pColor, 15}, {YLume::pSource, 64}, {YLume::pDcas, 16777215}, {YLume::pMgs, 63}, {YLume::pDynRatio, 11}});
inline constexpr auto kBandLevels =
    byParam<float Band::*>({{YLume::pBandF, &Band::freq}, {YLume::pBandG, &Band::gain}, {YLume::pBandQ, &Band::q}});

template <typename Field> Field fieldAt(const std::array<Field, kParams>& table, int param) {
    return param >= 0 && param < kParams ? table[static_cast<size_t>(param)] : nullptr;
}

} // namespace orvane::ylume
