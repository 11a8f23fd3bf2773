// The menu bar's Ctrl keys in the real app, typed through the X server.
#include "app_support.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

// The X window of the app's main window, found by its title.
std::string windowOf(const std::string& title) {
    std::string id;
    waitUntil(
        [&] {
            id = commandOutput("DISPLAY=" + testDisplay() + " xdotool search --name '^" + title + "$' 2>/dev/null");
            return !id.empty();
        },
        30s);
    if (const size_t end = id.find('\n'); end != std::string::npos) id.resize(end);
    return id;
}

// Sends one key to the window, whatever else has the focus on the display.
void type(const std::string& window, const std::string& key) {
    commandOutput("DISPLAY=" + testDisplay() + " xdotool key --window " + window + " " + key + " 2>&1");
}

TEST(MenuKeys, CtrlRReloadsCtrlWHidesAndCtrlQQuitsTheAppOnly) {
    ORVANE_NEED_APP();
    if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    TempFolder root;
    AppRun app(root);
    const std::string title = "Orvane keys " + std::to_string(getpid());
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=" + title}));
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();
    const std::string window = windowOf(title);
    ASSERT_FALSE(window.empty());

    type(window, "ctrl+r");
    EXPECT_TRUE(app.waitLog("face loaded", 2)) << app.log();

    type(window, "ctrl+w");
    EXPECT_TRUE(app.waitLog("window hidden; the menu bar item brings it back")) << app.log();
    EXPECT_TRUE(app.running());

    // A second start shows the hidden window again.
    AppRun second(root);
    ASSERT_TRUE(second.start({}, {"ORVANE_TITLE=" + title}));
    EXPECT_EQ(second.waitExit(), 0);
    ASSERT_TRUE(waitUntil([&] { return answers(app.socket); }, 30s));
    type(window, "ctrl+q");
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    EXPECT_NE(app.log().find("app closed (the engine keeps every connection)"), std::string::npos) << app.log();
    EXPECT_TRUE(answers(app.socket)) << "the engine keeps running";
}

} // namespace
} // namespace orvane::test
