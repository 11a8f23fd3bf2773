// The menu bar in the real app, through keys typed into the X server: its Ctrl
// keys, and each item reached with the keyboard.
#include "app_support.h"
#include "x_keys.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane::test {
namespace {

bool type(const std::string& window, const std::string& key, const std::function<bool()>& effect) {
    typeKey(window, key);
    return waitFor(effect, 30s);
}

// The app on a display of its own, its window titled after the test, its
// page loaded.
class MenuKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (commandOutput("command -v xdotool").empty() || commandOutput("command -v Xvfb").empty())
            GTEST_SKIP() << "xdotool or Xvfb is not installed";
        display.emplace();
        ASSERT_TRUE(display->ready()) << "Xvfb did not start";
        ORVANE_NEED_APP();
        title = std::string("Orvane ") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + " " +
                std::to_string(getpid());
        ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=" + title}));
        ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();
        window = windowOf(title);
        ASSERT_FALSE(window.empty());
    }

    std::optional<OwnDisplay> display;
    TempFolder root;
    AppRun app{root};
    std::string title, window;
};

TEST_F(MenuKeys, CtrlRReloadsCtrlWHidesAndCtrlQQuitsTheAppOnly) {

    EXPECT_TRUE(type(window, "ctrl+r", [&] { return occurrences(app.log(), "face loaded") >= 2; })) << app.log();
    EXPECT_TRUE(type(window, "ctrl+w", [&] {
        return occurrences(app.log(), "window hidden; the menu bar item brings it back") >= 1;
    })) << app.log();
    EXPECT_TRUE(app.running());

    // A second start shows the hidden window again.
    AppRun second(root);
    ASSERT_TRUE(second.start({}, {"ORVANE_TITLE=" + title}));
    EXPECT_EQ(second.waitExit(), 0);
    ASSERT_TRUE(waitFor([&] { return answers(app.socket); }, 30s));
    ASSERT_TRUE(waitFor([&] { return visible(title); }, 10s));
    EXPECT_EQ(occurrences(app.log(), "window hidden"), 1u) << "no key still held down hides it again";
    EXPECT_TRUE(type(window, "ctrl+q", [&] { return !app.running(); })) << app.log();
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    EXPECT_NE(app.log().find("app closed (the engine keeps every connection)"), std::string::npos) << app.log();
    EXPECT_TRUE(answers(app.socket)) << "the engine keeps running";
}

// The menu bar walked with the keyboard as GTK offers it (F10 opens it; the
// arrows move; separators are passed over; Up from the first item wraps to
// the last). (Minimize asks the window manager, and there is none here.)
TEST_F(MenuKeys, EachMenuBarItemDoesItsAction) {
    ASSERT_TRUE(waitFor([&] { return answers(app.socket); }, 60s));

    // About Orvane: the about box, which Escape closes.
    typeMenuKeys(window, "F10 Down Return");
    ASSERT_TRUE(waitFor([] { return visible("About Orvane"); }, 30s));
    typeKey(windowOf("About Orvane"), "Escape");
    EXPECT_TRUE(waitFor([] { return !visible("About Orvane"); }, 30s));

    // Open at Login, past the two separators.
    typeMenuKeys(window, "F10 Down Down Return");
    EXPECT_TRUE(app.waitLog("open at login on: XDG autostart " +
                                root / "config/autostart/com.quazel.orvane.login.desktop" + " (present)",
                            1, 30s))
        << app.log();

    // Edit's last item, Select All, goes to the page.
    typeMenuKeys(window, "F10 Right Up Return");
    EXPECT_NE(
        app.jsUntil("String(window.getSelection())", [](const std::string& r) { return !r.empty(); }).find("Peers"),
        std::string::npos);

    // Window › Reload loads the page again.
    typeMenuKeys(window, "F10 Right Right Up Return");
    EXPECT_TRUE(app.waitLog("face loaded", 2, 30s)) << app.log();

    // The Orvane menu's last item quits with the engine.
    typeMenuKeys(window, "F10 Up Return");
    EXPECT_EQ(app.waitExit(60s), 0) << app.log();
    EXPECT_TRUE(app.waitLog("quit with the engine (menu)", 1, 5s)) << app.log();
    EXPECT_TRUE(waitFor([&] { return !answers(app.socket); }, 30s)) << "the engine was stopped";
}

} // namespace
} // namespace orvane::test
