// The consoles' fader laws at their edges and breakpoints.
#include "mixer/desk/Levels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace orvane::desk;

// The laws turn decibels into the console's own steps and back, holding values beyond either end.
// The two directions need not undo each other, since steps are whole numbers: on the dLive 0 dB is
// step 107, and step 107 reads as -0.0787 dB. Silence comes back as -1000.
TEST(DeskLevels, EveryLawMeetsItsEdgesAndBreakpoints) {
    struct ToLevel {
        const char* law;
        int (*f)(float);
        float db;
        int level;
    } toLevel[] = {
        {"qu", quFader, -80, 0},
        {"qu", quFader, -79.9f, 1},
        {"qu", quFader, -60, 7},
        {"qu", quFader, -45, 12},
        {"qu", quFader, -10, 63},
        {"qu", quFader, 0, 98},
        {"qu", quFader, 5, 114},
        {"qu", quFader, 9.99f, 127},
        {"qu", quFader, 10, 127},
        {"qu", quFader, -500, 0},
        {"qu", quFader, 40, 127},
        {"qu", quFader, NAN, 0},
        {"sq", sqFader, -80, 0},
        {"sq", sqFader, -60, 993},
        {"sq", sqFader, -40, 1984},
        {"sq", sqFader, -20, 5952},
        {"sq", sqFader, 0, 12544},
        {"sq", sqFader, 5, 14432},
        {"sq", sqFader, 10, 16320},
        {"sq", sqFader, 90, 16320},
        {"dlive", dliveFader, -54, 0},
        {"dlive", dliveFader, 0, 107},
        {"dlive", dliveFader, 10, 127},
        {"dlive", dliveFader, 30, 127},
        {"yamaha", yamahaLevel, -138, -32768},
        {"yamaha", yamahaLevel, -137.99f, -13799},
        {"yamaha", yamahaLevel, 0, 0},
        {"yamaha", yamahaLevel, 12, 1000},
        {"yamaha", yamahaLevel, -1000, -32768},
    };
    // The points just inside an edge matter most: on the Yamaha law -137.99 dB is still -13799,
    // but -138 drops to -32768.
    for (const auto& k : toLevel) EXPECT_EQ(k.f(k.db), k.level) << k.law << " at " << k.db << " dB";

    struct ToDb {
        const char* law;
        float (*f)(int);
        int level;
        float db;
    } toDb[] = {
        {"qu", quDb, 1, -1000},
        {"qu", quDb, 0, -1000},
        {"qu", quDb, 2, -76.818f},
        {"qu", quDb, 12, -45},
        {"qu", quDb, 13, -43.75f},
        {"qu", quDb, 16, -40},
        {"qu", quDb, 98, 0},
        {"qu", quDb, 114, 5},
        {"qu", quDb, 115, 5.3846f},
        {"qu", quDb, 126, 9.6154f},
        {"qu", quDb, 127, 10},
        {"sq", sqDb, 1, -1000},
        {"sq", sqDb, 1984, -40},
        {"sq", sqDb, 12544, 0},
        {"sq", sqDb, 16320, 10},
        {"sq", sqDb, 16383, 10},
        {"dlive", dliveDb, 0, -1000},
        {"dlive", dliveDb, 127, 10},
        {"dlive", dliveDb, 107, -0.0787f},
        {"yamaha", yamahaDb, -32768, -1000},
        {"yamaha", yamahaDb, -13800, -1000},
        {"yamaha", yamahaDb, -13799, -137.99f},
        {"yamaha", yamahaDb, 1000, 10},
    };
    // Between breakpoints the reading is a straight line, hence the fractions: Qu steps 12 to 16
    // cover -45 to -40 dB, 1.25 dB each, so step 13 is -43.75. The tolerance covers the rounded
    // decimals in the table.
    for (const auto& k : toDb) EXPECT_NEAR(k.f(k.level), k.db, 0.001f) << k.law << " at level " << k.level;
}

// A float outside the int range has no defined conversion in C++, so the helpers must hold it at
// the limits, and NaN has to become 0.
TEST(DeskLevels, RoundingGoesHalvesAwayFromZeroAndHoldsTheIntRange) {
    EXPECT_EQ(roundInt(2.5f), 3);
    EXPECT_EQ(roundInt(-2.5f), -3);
    EXPECT_EQ(roundInt(1e20f), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest int has no
    // literal of its own.
    EXPECT_EQ(roundInt(-1e20f), -2147483647 - 1);
    EXPECT_EQ(roundInt(NAN), 0);
    // intPart() drops the fraction where roundInt() would have given 6.
    EXPECT_EQ(intPart(5.9f), 5);
    EXPECT_EQ(intPart(-1e20f), -2147483647 - 1);
}

} // namespace
