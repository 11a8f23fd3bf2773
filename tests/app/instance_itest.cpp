// The app program as a user starts it: it starts the engine, opens its
// window, keeps one instance per socket, and quits with or without the engine.
#include "app_support.h"

#include <gtest/gtest.h>

#include "service/update/Version.h"
#include "support/Process.h"

#include <filesystem>

namespace orvane::test {
namespace {

// The window the app made, as the X server sees it: its title, size and
// whether it is shown.
struct XWindow {
    std::string name;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

XWindow windowOfPid(pid_t app) {
    XWindow found;
    const std::string display = testDisplay();
    std::istringstream ids(commandOutput("DISPLAY=" + display + " xdotool search --all --pid " + std::to_string(app) +
                                         " --name . 2>/dev/null"));
    std::string id;
    while (std::getline(ids, id)) {
        const std::string info = commandOutput("xwininfo -display " + display + " -id " + id + " 2>/dev/null");
        const size_t quote = info.find('"');
        if (quote == std::string::npos) continue;
        const std::string name = info.substr(quote + 1, info.find('"', quote + 1) - quote - 1);
        const auto number = [&](const char* key) {
            const size_t at = info.find(key);
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(key));
        };
        // GTK's own helper windows carry the program's name, not a title.
        if (name.empty() || name == "orvane") continue;
        found = {name, number("Width: "), number("Height: "), info.find("IsViewable") != std::string::npos};
    }
    return found;
}

// "--quit-all" as a user types it; its output.
std::string quitAll(const AppRun& run, bool display) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ORVANE_PIPE='" + run.socket + "' ORVANE_HOME='" +
                          run.home + "' " + (display ? "DISPLAY=" + testDisplay() + " " : "") + "'" + appProgram() +
                          "' --quit-all 2>&1; echo \"exit $?\"";
    return commandOutput(command);
}

TEST(AppStart, StartsTheEngineOpensItsWindowAndQuitsWithoutTheEngine) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();
    ASSERT_TRUE(app.waitLog("started the engine, pid ")) << app.log();
    const std::string log = app.log();
    EXPECT_LT(log.find("face opened"), log.find("face loaded"));

    // The engine got the socket path and the arguments cut at the unit separator.
    // A sanitizer build of the engine on a busy machine can take a while to listen.
    std::string ping;
    ASSERT_TRUE(waitFor([&] { return answers(app.socket, &ping); }, 20s)) << app.log();
    const jr::V state = app.engine(R"({"cmd":"state"})");
    EXPECT_EQ(state["engine"]["name"].string, "Test engine");
    EXPECT_EQ(state["engine"]["dataDir"].string, app.engineData);
    EXPECT_EQ(state["engine"]["pid"].number, app.enginePids().at(0));
    // The lock's name is made safe from the socket's path; the engine's output is kept.
    std::string lockName = ".app-" + app.socket + ".lock";
    std::replace(lockName.begin(), lockName.end(), '/', '_');
    EXPECT_EQ(access((app.home + "/" + lockName).c_str(), F_OK), 0) << lockName;
    EXPECT_EQ(access((app.home + "/engine-out.txt").c_str(), F_OK), 0);

    // 1240 x 740 for the page on the tests' 1280 x 800 screen, and the menu
    // bar above it.
    XWindow window;
    waitFor([&] { return (window = windowOfPid(app.appPid())).viewable; }, 5s);
    EXPECT_EQ(window.name, "Orvane");
    EXPECT_EQ(window.width, 1240);
    EXPECT_GT(window.height, 740);
    EXPECT_LT(window.height, 800);
    EXPECT_TRUE(window.viewable);

    // The page's request comes back with the engine's reply text unchanged.
    app.send(1007, R"({cmd:"ping"})");
    app.send(1008, R"({cmd:"app.info"})");
    const jr::V reply = app.reply(1007);
    EXPECT_EQ(reply["id"].number, 1007);
    EXPECT_TRUE(reply["ok"].boolean);
    EXPECT_EQ(reply["body"].string, ping);
    EXPECT_EQ(reply["error"].string, "");

    const jr::V info = jr::parse(app.reply(1008)["body"].string);
    EXPECT_EQ(info["version"].string, ORVANE_VERSION);
    EXPECT_EQ(info["engineStarts"].number, 1);
    EXPECT_EQ(info["dataDir"].string, app.home);
    EXPECT_EQ(info["platform"].string, "linux");
    EXPECT_EQ(app.js("window.ORVANE_PLATFORM + ' ' + matchMedia('(prefers-color-scheme: dark)').matches"),
              "linux true");

    // Quitting the app leaves the engine answering.
    std::ofstream(app.home + "/app-test.quit");
    EXPECT_EQ(app.waitExit(), 0) << app.output();
    EXPECT_TRUE(app.waitLog("app closed (the engine keeps every connection)"));
    EXPECT_TRUE(answers(app.socket));

    // "--quit-all" needs no display; it waits until the engine is gone.
    EXPECT_EQ(quitAll(app, false), "the engine was asked to quit\nexit 0\n");
    EXPECT_FALSE(answers(app.socket));
    EXPECT_EQ(quitAll(app, false), "no engine answered\nexit 0\n");
}

TEST(AppStart, ASecondAppForTheSameSocketShowsTheFirstAndEnds) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun first(root);
    ASSERT_TRUE(first.start({}, {"ORVANE_TITLE=Orvane first"}));
    ASSERT_TRUE(first.waitLog("face loaded")) << first.log() << first.output();

    // Closed, the window is only hidden.
    std::ofstream(first.home + "/app-test.close");
    ASSERT_TRUE(first.waitLog("window hidden; the menu bar item brings it back"));
    EXPECT_TRUE(waitFor([&] { return !windowOfPid(first.appPid()).viewable; }, 5s));
    EXPECT_TRUE(first.running());

    // How soon it ends is measured by bench/app.cpp.
    AppRun second(root);
    ASSERT_TRUE(second.start({}, {"ORVANE_TITLE=Orvane second"}));
    EXPECT_EQ(second.waitExit(), 0) << second.output();
    EXPECT_TRUE(waitFor([&] { return windowOfPid(first.appPid()).viewable; }, 5s)) << "the first app shows its window";

    // An app for another socket runs beside it, in the same data folder.
    AppRun beside(root, "other");
    ASSERT_TRUE(beside.start({}, {"ORVANE_TITLE=Orvane beside", "ORVANE_ENGINE=/nonexistent"}));
    EXPECT_TRUE(beside.waitLog("engine program missing: /nonexistent"));
    EXPECT_TRUE(beside.running());

    // The hook files belong to the data folder, which both apps read, so the
    // app beside ends before the first is asked to quit.
    ASSERT_TRUE(beside.running());
    kill(beside.appPid(), SIGTERM);
    EXPECT_NE(beside.waitExit(), -1);

    // Quitting with the engine stops both.
    ASSERT_TRUE(answers(first.socket));
    std::ofstream(first.home + "/app-test.quitall");
    EXPECT_EQ(first.waitExit(60s), 0) << first.log() << first.output();
    EXPECT_TRUE(first.waitLog("quit with the engine (menu)"));
    EXPECT_TRUE(waitFor([&] { return !answers(first.socket); }, 5s));
}

TEST(AppStart, HelpAndVersionNeedNoDisplayAndStartNothing) {
    if (access(appProgram().c_str(), X_OK) != 0) GTEST_SKIP() << "the desktop app is not built";
    for (const std::string args : {"--help", "-h", "--tray --version", "--version --help", "--help --quit-all"}) {
        TempFolder root;
        const std::string output = commandOutput(
            "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u ORVANE_HOME HOME='" + root.path() +
            "' ORVANE_PIPE='" + root / "engine.sock" + "' '" + appProgram() + "' " + args + " 2>&1; echo \"exit $?\"");
        const std::string first = output.substr(0, output.find('\n'));
        if (args.find("--version") < args.find("-h")) {
            EXPECT_EQ(output, "orvane " + std::string(kVersion) + "\nexit 0\n") << args;
        } else {
            EXPECT_EQ(first, "orvane " + std::string(kVersion) + ": the Orvane desktop app.") << args;
            for (const char* part : {"\nUsage: orvane ", "\n  --quit-all ", "\nEnvironment:\n  ORVANE_HOME ",
                                     "\nFiles:\n", "\nExit codes:\n  0  ", "\nexit 0\n"})
                EXPECT_NE(output.find(part), std::string::npos) << args << " lacks " << part << ":\n" << output;
        }
        // No data folder, no lock, no engine.
        EXPECT_TRUE(std::filesystem::is_empty(root.path())) << args;
        EXPECT_FALSE(answers(root / "engine.sock")) << args;
    }
}

TEST(AppStart, QuitAllWithTheAppOpenQuitsTheAppAndTheEngineStaysDown) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {}, 20s)) << app.log() << app.output();

    // Typed in a terminal without a display, as a user would.
    EXPECT_EQ(quitAll(app, false), "the engine was asked to quit\nexit 0\n");
    EXPECT_EQ(app.waitExit(), 0) << app.log() << app.output();
    EXPECT_TRUE(app.waitLog("quit with the engine (--quit-all)")) << app.log();
    // The app's watchdog would have started it again within a few seconds.
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(answers(app.socket));
    EXPECT_EQ(app.enginePids().size(), 1u) << app.log();
}

TEST(AppStart, TakesAPictureOfThePageAndQuitsWhenAsked) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    app.engineArgs.clear();
    const std::string picture = root / "face.png";
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane picture", "ORVANE_ENGINE=/nonexistent", "ORVANE_WINDOW=1100x720",
                               "ORVANE_SNAPSHOT=" + picture, "ORVANE_SNAPSHOT_DELAY=300", "ORVANE_SNAPSHOT_QUIT=1"}));
    EXPECT_EQ(app.waitExit(60s), 0) << app.log() << app.output();
    EXPECT_NE(app.log().find("snapshot written: " + picture + "\n"), std::string::npos) << app.log();
    EXPECT_NE(app.log().find("app closed (the engine keeps every connection)"), std::string::npos);
    EXPECT_EQ(commandOutput("identify -format '%w x %h' '" + picture + "' 2>&1"), "1100 x 720");
}

TEST(AppStart, ALockFileThatCannotBeOpenedIsSaidAndEndsWithOne) {
    if (access(appProgram().c_str(), X_OK) != 0) GTEST_SKIP() << "the desktop app is not built";
    TempFolder root;
    std::ofstream(root / "file") << "not a folder";
    AppRun app(root);
    ASSERT_TRUE(app.start({}, {"ORVANE_HOME=" + root / "file/data", "DISPLAY"}));
    EXPECT_EQ(app.waitExit(), 1);
    EXPECT_NE(app.output().find("lock file " + root / "file/data/.app-"), std::string::npos) << app.output();
    EXPECT_FALSE(answers(app.socket)) << "no engine was started";
}

} // namespace
} // namespace orvane::test
