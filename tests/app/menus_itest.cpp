// The menu bar's Ctrl keys in the real app, typed through the X server.
#include "app_support.h"
#include "x_keys.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

bool type(const std::string& window, const std::string& key, const std::function<bool()>& effect) {
    typeKey(window, key);
    return waitUntil(effect, 30s);
}

TEST(MenuKeys, CtrlRReloadsCtrlWHidesAndCtrlQQuitsTheAppOnly) {
    if (commandOutput("command -v xdotool").empty() || commandOutput("command -v Xvfb").empty())
        GTEST_SKIP() << "xdotool or Xvfb is not installed";
    OwnDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    const std::string title = "Orvane keys " + std::to_string(getpid());
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=" + title}));
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();
    const std::string window = windowOf(title);
    ASSERT_FALSE(window.empty());

    EXPECT_TRUE(type(window, "ctrl+r", [&] { return occurrences(app.log(), "face loaded") >= 2; })) << app.log();
    EXPECT_TRUE(type(window, "ctrl+w", [&] {
        return occurrences(app.log(), "window hidden; the menu bar item brings it back") >= 1;
    })) << app.log();
    EXPECT_TRUE(app.running());

    // A second start shows the hidden window again.
    AppRun second(root);
    ASSERT_TRUE(second.start({}, {"ORVANE_TITLE=" + title}));
    EXPECT_EQ(second.waitExit(), 0);
    ASSERT_TRUE(waitUntil([&] { return answers(app.socket); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return visible(title); }, 10s));
    EXPECT_EQ(occurrences(app.log(), "window hidden"), 1u) << "no key still held down hides it again";
    EXPECT_TRUE(type(window, "ctrl+q", [&] { return !app.running(); })) << app.log();
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    EXPECT_NE(app.log().find("app closed (the engine keeps every connection)"), std::string::npos) << app.log();
    EXPECT_TRUE(answers(app.socket)) << "the engine keeps running";
}

} // namespace
} // namespace orvane::test
