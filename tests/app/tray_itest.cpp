// The tray item in the real app, shown by a tray host stand-in on a session
// bus of the test's own: its title and menu, each item's action, "--tray",
// and a host that goes away or is not there.
#include "app_support.h"
#include "tests/support/LineProcess.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

// A session bus for one test, started and ended by its PID.
struct SessionBus {
    explicit SessionBus(const TempFolder& root) : address("unix:path=" + root / "bus") {
        pid = spawnQuietly({"dbus-daemon", "--session", "--nofork", "--address=" + address});
        waitUntil([&] { return access((root / "bus").c_str(), F_OK) == 0; }, 10s);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (pid > 0) endProcess(pid);
    }
    std::string address;
    pid_t pid = -1;
};

// The stand-in watcher: commands go in, "@@ " lines come back.
class Watcher {
public:
    Watcher() : process({python(), std::string(sourceDir()) + "/tests/app/tray_watcher.py"}) {}

    // The system's own Python, which python3-gi serves.
    static std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

    static const char* sourceDir() {
        const char* source = std::getenv("ORVANE_SOURCE_DIR");
        return source != nullptr ? source : ".";
    }

    // The next event that starts with the prefix ("" when none came in time).
    std::string await(const std::string& prefix, std::chrono::milliseconds limit = 30s) {
        std::string found;
        waitUntil(
            [&] {
                for (const auto& event : process.events()) seen.push_back(event);
                for (auto it = seen.begin(); it != seen.end(); ++it)
                    if (it->rfind(prefix, 0) == 0) {
                        found = *it;
                        seen.erase(it);
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }

    std::string ask(const std::string& command, const std::string& answer) {
        process.tell(command);
        const std::string got = await(answer);
        if (got.empty()) return await("error", 0ms);
        return got.substr(std::min(got.size(), answer.size() + 1));
    }

    void tell(const std::string& line) { process.tell(line); }
    bool running() const { return process.running(); }

private:
    LineProcess process;
    std::vector<std::string> seen;
};

bool visible(const std::string& title) {
    return !commandOutput("DISPLAY=" + testDisplay() + " xdotool search --onlyvisible --name '^" + title +
                          "$' 2>/dev/null")
                .empty();
}

bool standInUsable() {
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
    const std::string title = "Orvane tray " + std::to_string(getpid());
    const std::vector<std::string> env = {"ORVANE_TITLE=" + title, "ORVANE_NO_TRAY",
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus.address};
    ASSERT_TRUE(app.start({"--tray"}, env));
    ASSERT_EQ(watcher.await("registered"), "registered") << app.log() << app.output();
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log();
    EXPECT_NE(app.log().find("opened in the menu bar only (--tray / at login)"), std::string::npos) << app.log();
    EXPECT_FALSE(visible(title));

    EXPECT_EQ(watcher.ask("title", "title"), "Orvane");
    const std::string menu = "[[\"Open Orvane\", null], [\"Open at Login\", 0], [\"-\", null], "
                             "[\"Quit Orvane (connections stay up)\", null], "
                             "[\"Quit and stop the engine (every connection ends)\", null]]";
    EXPECT_EQ(watcher.ask("menu", "menu"), menu);

    watcher.ask("click Open Orvane", "clicked");
    EXPECT_TRUE(waitUntil([&] { return visible(title); }, 10s));

    const std::string entry = root / "config/autostart/com.quazel.orvane.login.desktop";
    watcher.ask("click Open at Login", "clicked");
    EXPECT_TRUE(app.waitLog("open at login on: XDG autostart " + entry + " (present)", 1, 10s)) << app.log();
    const std::string marked = "[\"Open at Login\", 1]", unmarked = "[\"Open at Login\", 0]";
    EXPECT_NE(watcher.ask("menu", "menu").find(marked), std::string::npos);
    watcher.ask("click Open at Login", "clicked");
    EXPECT_TRUE(app.waitLog("open at login off: XDG autostart " + entry + " (absent)", 1, 10s)) << app.log();
    EXPECT_EQ(access(entry.c_str(), F_OK), -1);

    // A switch that fails says why in an alert, logs the state asked for and
    // leaves the mark as it really is.
    rmdir((root / "config/autostart").c_str());
    std::ofstream(root / "config/autostart") << "not a folder";
    watcher.ask("click Open at Login", "clicked");
    EXPECT_TRUE(app.waitLog("open at login on: XDG autostart " + entry + " (absent)", 1, 10s)) << app.log();
    EXPECT_NE(watcher.ask("menu", "menu").find(unmarked), std::string::npos);
    unlink((root / "config/autostart").c_str());

    watcher.ask("click Quit Orvane (connections stay up)", "clicked");
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    EXPECT_TRUE(answers(app.socket)) << "the engine keeps every connection";

    // Again, ending with the engine.
    ASSERT_TRUE(app.start({}, env));
    ASSERT_EQ(watcher.await("registered"), "registered") << app.log();
    ASSERT_TRUE(app.waitLog("face loaded", 2)) << app.log();
    watcher.ask("click Quit and stop the engine (every connection ends)", "clicked");
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    EXPECT_TRUE(waitUntil([&] { return !answers(app.socket); }, 10s)) << "the engine was stopped";
}

TEST(Tray, AWindowStartedInTheTrayOnlyComesBackWhenTheHostGoesOrIsNotThere) {
    ORVANE_NEED_APP();
    if (!standInUsable()) GTEST_SKIP() << "dbus-daemon, xdotool or python3-gi is missing";
    TempFolder root;
    const std::string title = "Orvane no tray " + std::to_string(getpid());
    {
        // No session bus at all.
        AppRun app(root);
        ASSERT_TRUE(app.start({"--tray"}, {"ORVANE_TITLE=" + title, "ORVANE_NO_TRAY",
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root / "no-bus"}));
        ASSERT_TRUE(app.waitLog("face loaded")) << app.log();
        EXPECT_TRUE(waitUntil([&] { return visible(title); }, 10s));
        EXPECT_EQ(app.log().find("opened in the menu bar only"), std::string::npos) << app.log();
    }
    SessionBus bus(root);
    Watcher watcher;
    ASSERT_EQ(watcher.await("ready"), "ready");
    AppRun app(root);
    ASSERT_TRUE(
        app.start({"--tray"}, {"ORVANE_TITLE=" + title, "ORVANE_NO_TRAY", "DBUS_SESSION_BUS_ADDRESS=" + bus.address}));
    ASSERT_EQ(watcher.await("registered"), "registered") << app.log();
    ASSERT_TRUE(app.waitLog("the tray shows the item")) << app.log();
    EXPECT_FALSE(visible(title));
    watcher.tell("quit");
    EXPECT_TRUE(app.waitLog("the tray let the item go", 1, 10s)) << app.log();
    EXPECT_TRUE(waitUntil([&] { return visible(title); }, 10s));
    EXPECT_TRUE(app.running());
}

} // namespace
} // namespace orvane::test
