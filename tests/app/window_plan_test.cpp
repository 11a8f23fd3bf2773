// The window's size at the start and the page's start address.
#include "app/WindowPlan.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

// A setting is used whole or dropped whole: 1300x699 misses the smallest height by one and loses
// its width too, so the screen decides with 1280 - 40 by 800 - 60, that is 1240x740. A valid
// setting isn't held to the screen: 1400x900 stays.
TEST(WindowSize, ASettingBelowTheSmallestOrUnreadableGivesWayToTheScreen) {
    const WindowSize screen{1280, 800};
    const struct {
        const char* setting;
        WindowSize size;
    } cases[] = {
        {"1400x900", {1400, 900}},
        {"1024x700", {1024, 700}},
        {"1300x800 and more", {1300, 800}},
        {"800x600", {1240, 740}},
        {"1300x699", {1240, 740}},
        {"1023x900", {1240, 740}},
        {"", {1240, 740}},
        {"x", {1240, 740}},
        {"1300", {1240, 740}},
        {"1300x", {1240, 740}},
        {"x1300x900", {1240, 740}},
        {"-1300x900", {1240, 740}},
        {"99999x900", {1240, 740}},
        {"1300x99999999999999999999", {1240, 740}},
    };
    for (const auto& c : cases) EXPECT_EQ(contentSize(c.setting, screen), c.size) << c.setting;
}

// Each side is cut and limited by itself: 1100x2000 becomes 1060x1940, and the height alone comes
// down to 800. The lower limit, 1024x700, also serves when no screen is known.
TEST(WindowSize, TheScreenLessItsMarginsIsKeptWithinTheStartLimits) {
    const struct {
        std::optional<WindowSize> usable;
        WindowSize size;
    } cases[] = {
        {WindowSize{1280, 800}, {1240, 740}}, {WindowSize{3840, 2160}, {1280, 800}},
        {WindowSize{800, 600}, {1024, 700}},  {WindowSize{1100, 2000}, {1060, 800}},
        {std::nullopt, {1024, 700}},
    };
    for (const auto& c : cases) EXPECT_EQ(contentSize("", c.usable), c.size);
}

// An empty part takes its separator with it.
TEST(StartUrl, HoldsOnlyTheSetPartsInOrder) {
    EXPECT_EQ(startUrl("", "", ""), "orvane://app/index.html");
    EXPECT_EQ(startUrl("light", "", "routes"), "orvane://app/index.html?theme=light&v=routes");
    EXPECT_EQ(startUrl("dark", "2", "peers"), "orvane://app/index.html?theme=dark&s=2&v=peers");
    EXPECT_EQ(startUrl("", "", "a b"), "orvane://app/index.html?v=a b");
}

} // namespace
} // namespace orvane::app
