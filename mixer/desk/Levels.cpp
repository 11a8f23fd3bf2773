/*
 * Converts levels between dB and the numbers consoles use, in both directions. Qu and SQ
 * interpolate in straight lines between breakpoints, dLive uses one straight line, and Yamaha
 * counts hundredths of a dB. Going out, levels at or below a scale's bottom, and NaN, become its
 * off number; coming back, the lowest numbers become kOffDb.
 */
#include "mixer/desk/Levels.h"

#include "mixer/desk/Driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace orvane::desk {

namespace {

struct Point {
    float db;
    int level;
};

// The consoles' own breakpoints.
constexpr Point kQu[] = {{-80, 1},  {-45, 12}, {-40, 16}, {-30, 31}, {-20, 47}, {-15, 54},
                         {-10, 63}, {-5, 79},  {0, 98},   {5, 114},  {10, 127}};
constexpr Point kSq[] = {{-80, 1}, {-40, 1984}, {-20, 5952}, {0, 12544}, {10, 16320}};

template <size_t N> int tableLevel(const Point (&law)[N], float db) {
    // Written as a negated comparison because NaN fails every comparison and so lands here too.
    if (!(db > law[0].db)) return 0; // at or below the bottom, and NaN: off, not the table's first level
    if (db >= law[N - 1].db) return law[N - 1].level;
    size_t k = 1;
    while (law[k].db < db) ++k;
    const Point& a = law[k - 1];
    const Point& b = law[k];
    // For Qu, -3 dB lies between -5 (79) and 0 (98): 79 + 19 * 2 / 5 = 86.6, so level 87.
    return roundInt(static_cast<float>(a.level) + static_cast<float>(b.level - a.level) * (db - a.db) / (b.db - a.db));
}

template <size_t N> float tableDb(const Point (&law)[N], int level) {
    // Levels from 2 up lie above the first breakpoint, so the search can start at k = 1 and law[k
    // - 1] always exists.
    if (level < 2) return kOffDb; // the bottom breakpoint reads as off too
    if (level > law[N - 1].level - 1) return law[N - 1].db;
    size_t k = 1;
    while (law[k].level < level) ++k;
    const Point& a = law[k - 1];
    const Point& b = law[k];
    return a.db + (b.db - a.db) * static_cast<float>(level - a.level) / static_cast<float>(b.level - a.level);
}

} // namespace

int roundInt(float value) {
    if (std::isnan(value)) return 0;
    // As a float this limit is 2147483648, so whatever passes both checks fits an int.
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(std::lround(value));
}

int intPart(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(value);
}

int quFader(float db) { return tableLevel(kQu, db); }
float quDb(int level) {
    // A moving fader on a Qu reports every step: its 128 levels are looked up.
    static const auto levels = [] {
        std::array<float, 128> out{};
        for (int k = 0; k < 128; ++k) out[static_cast<size_t>(k)] = tableDb(kQu, k);
        return out;
    }();
    // Numbers outside the table still get an answer: off below 0, 10 dB above 127.
    return level >= 0 && level < 128 ? levels[static_cast<size_t>(level)] : tableDb(kQu, level);
}
int sqFader(float db) { return std::clamp(tableLevel(kSq, db), 0, 16383); }
float sqDb(int level) { return tableDb(kSq, level); }

int dliveFader(float db) {
    if (!(db > -54.0f)) return 0;
    // 0 dB gives 54 / 64 * 127 = 107.2, so 107, which reads back as about -0.08 dB.
    return std::clamp(roundInt((db + 54.0f) / 64.0f * 127.0f), 0, 127);
}

float dliveDb(int level) {
    if (level < 1) return kOffDb;
    return static_cast<float>(level) / 127.0f * 64.0f - 54.0f;
}

int yamahaLevel(float db) {
    if (!(db > -138.0f)) return -32768; // the console's minus infinity
    return std::clamp(roundInt(db * 100.0f), -13800, 1000);
}

float yamahaDb(int level) {
    // -13800 already reads as off, so the lowest real level is -137.99 dB.
    if (level < -13799) return kOffDb;
    return static_cast<float>(level) / 100.0f;
}

int yamahaNumber(int param, float value) {
    if (param == kFader) return yamahaLevel(value);
    if (param == kOn) return value > 0.5f ? 1 : 0;
    // Every code but kFader and kOn takes the pan scale, kSend included, so a send level must be
    // passed as kFader. Pan 0.5 gives 31.5, rounded to 32.
    return std::clamp(roundInt(value * 63.0f), -63, 63);
}

float yamahaValue(int param, int number) {
    if (param == kFader) return yamahaDb(number);
    if (param == kOn) return number != 0 ? 1.0f : 0.0f;
    return std::clamp(static_cast<float>(number) / 63.0f, -1.0f, 1.0f);
}

} // namespace orvane::desk
