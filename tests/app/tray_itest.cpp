// The tray item in the real app, shown by a tray host stand-in on a session
// bus of the test's own: its title and menu, each item's action, "--tray",
// and a host that goes away or is not there.
#include "app_support.h"
#include "tests/support/Process.h"
#include "tray_stand_in.h"
#include "x_keys.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

bool standInUsable() {
    // The last command prints the import's exit code, so exactly "0" and a line end means it
    // worked in silence; a warning, merged in by 2>&1, also counts as not usable.
    return !commandOutput("command -v dbus-daemon").empty() && !commandOutput("command -v xdotool").empty() &&
           commandOutput(Watcher::python() + " -c 'import gi' 2>&1; echo $?") == "0\n";
}

TEST(Tray, TheItemCarriesItsMenuAndEachItemDoesItsAction) {
    ORVANE_NEED_APP();
    if (!standInUsable()) GTEST_SKIP() << "dbus-daemon, xdotool or python3-gi is missing";
    TempFolder root;
    SessionBus bus(root);
    Watcher watcher;
    ASSERT_EQ(watcher.await("ready"), "ready");

    AppRun app(root);
    // The process id keeps the window search from finding a window of another test run.
    const std::string title = "Orvane tray " + std::to_string(getpid());
    const std::vector<std::string> env = {"ORVANE_TITLE=" + title, "ORVANE_NO_TRAY",
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus.address};
    ASSERT_TRUE(app.start({"--tray"}, env));
    ASSERT_EQ(watcher.await("registered"), "registered") << app.log() << app.output();
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log();
    // The app starts its engine in the background; quitting before it is up
    // would leave no engine to keep.
    ASSERT_TRUE(waitFor([&] { return answers(app.socket); }, 60s)) << app.log();
    EXPECT_NE(app.log().find("opened in the menu bar only (--tray / at login)"), std::string::npos) << app.log();
    EXPECT_FALSE(visible(title));

    EXPECT_EQ(watcher.ask("title", "title"), "Orvane");
    // Each entry is a label and its check mark: null for an item without one, 0 for off, 1 for on.
    // "-" is a separator.
    const std::string menu = "[[\"Open Orvane\", null], [\"Open at Login\", 0], [\"-\", null], "
                             "[\"Quit Orvane (connections stay up)\", null], "
                             "[\"Quit and stop the engine (every connection ends)\", null]]";
    EXPECT_EQ(watcher.ask("menu", "menu"), menu);

    watcher.ask("click Open Orvane", "clicked");
    EXPECT_TRUE(waitFor([&] { return visible(title); }, 10s));

    const std::string entry = root / "config/autostart/com.quazel.orvane.login.desktop";
    watcher.ask("click Open at Login", "clicked");
    EXPECT_TRUE(app.waitLog("open at login on: XDG autostart " + entry + " (present)", 1, 10s)) << app.log();
    const std::string marked = "[\"Open at Login\", 1]", unmarked = "[\"Open at Login\", 0]";
    EXPECT_NE(watcher.ask("menu", "menu").find(marked), std::string::npos);
    watcher.ask("click Open at Login", "clicked");
    EXPECT_TRUE(app.waitLog("open at login off: XDG autostart " + entry + " (absent)", 1, 10s)) << app.log();
    // The log's word is checked against the disk: switching off removes the entry itself.
    EXPECT_EQ(access(entry.c_str(), F_OK), -1);

    // A switch that fails says why in an alert, logs the state asked for and
    // leaves the mark as it really is.
    rmdir((root / "config/autostart").c_str());
    // A plain file takes the folder's place, so the entry cannot be written. The rmdir before it
    // works only because switching off left the folder empty.
    std::ofstream(root / "config/autostart") << "not a folder";
    watcher.ask("click Open at Login", "clicked");
    EXPECT_TRUE(app.waitLog("open at login on: XDG autostart " + entry + " (absent)", 1, 10s)) << app.log();
    EXPECT_NE(watcher.ask("menu", "menu").find(unmarked), std::string::npos);
    // Clears the obstacle, so the second start finds an ordinary config folder.
    unlink((root / "config/autostart").c_str());

    watcher.ask("click Quit Orvane (connections stay up)", "clicked");
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    // The app has exited by now, so an answer on the socket can only come from an engine that
    // outlived it.
    EXPECT_TRUE(answers(app.socket)) << "the engine keeps every connection";

    // Again, ending with the engine.
    ASSERT_TRUE(app.start({}, env));
    ASSERT_EQ(watcher.await("registered"), "registered") << app.log();
    // The log still holds the first run's "face loaded", so the second one is awaited; a count of
    // 1 would be met at once.
    ASSERT_TRUE(app.waitLog("face loaded", 2)) << app.log();
    watcher.ask("click Quit and stop the engine (every connection ends)", "clicked");
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    // Polled rather than checked once, since the engine may need a moment after the app's exit to
    // let go of its socket.
    EXPECT_TRUE(waitFor([&] { return !answers(app.socket); }, 10s)) << "the engine was stopped";
}

// Covers both ways to have no tray: none at the start, and one that leaves later. In either case a
// hidden window would leave the user no way to reach the app.
TEST(Tray, AWindowStartedInTheTrayOnlyComesBackWhenTheHostGoesOrIsNotThere) {
    ORVANE_NEED_APP();
    if (!standInUsable()) GTEST_SKIP() << "dbus-daemon, xdotool or python3-gi is missing";
    TempFolder root;
    const std::string title = "Orvane no tray " + std::to_string(getpid());
    {
        // No session bus at all.
        AppRun app(root);
        // The address names a socket that nobody made in the fresh folder, so connecting to the
        // bus fails.
        ASSERT_TRUE(app.start({"--tray"}, {"ORVANE_TITLE=" + title, "ORVANE_NO_TRAY",
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root / "no-bus"}));
        ASSERT_TRUE(app.waitLog("face loaded")) << app.log();
        EXPECT_TRUE(waitFor([&] { return visible(title); }, 10s));
        // Checked after the window is up, when the app has already decided against staying in the
        // tray.
        EXPECT_EQ(app.log().find("opened in the menu bar only"), std::string::npos) << app.log();
    }
    // The first run ended with its block. Both runs use one title, so a window left over from it
    // would spoil the check that the second stays hidden.
    SessionBus bus(root);
    Watcher watcher;
    ASSERT_EQ(watcher.await("ready"), "ready");
    AppRun app(root);
    ASSERT_TRUE(
        app.start({"--tray"}, {"ORVANE_TITLE=" + title, "ORVANE_NO_TRAY", "DBUS_SESSION_BUS_ADDRESS=" + bus.address}));
    ASSERT_EQ(watcher.await("registered"), "registered") << app.log();
    // The host's "registered" is only its own side; this line shows the app knows it has a tray,
    // and only then does a hidden window mean anything.
    ASSERT_TRUE(app.waitLog("the tray shows the item")) << app.log();
    EXPECT_FALSE(visible(title));
    watcher.tell("quit");
    EXPECT_TRUE(app.waitLog("the tray let the item go", 1, 10s)) << app.log();
    EXPECT_TRUE(waitFor([&] { return visible(title); }, 10s));
    // Losing the host must bring the window back in the same process, not end the app.
    EXPECT_TRUE(app.running());
}

} // namespace
} // namespace orvane::test
