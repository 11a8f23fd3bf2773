// orvane: the desktop app. Keeps one instance per engine socket, starts and
// watches the engine, and shows the interface in a web view.
#include "app/ApiClient.h"
#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "app/LoginItem.h"
#include "app/OrvaneApp.h"
#include "app/SingleInstance.h"
#include "host/SupportFolder.h"
#include "midi/TextWidth.h"
#include "platform/desktop/Desktop.h"
#include "service/update/Version.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using orvane::api::Client;
using namespace orvane::app;

// Milliseconds given to the calls in quitEngine: kQuitMs for the quit itself, kAskedMs for the
// ping sent before the app is knocked on, kGoneMs for each ping while waiting for the engine to
// go.
constexpr uint32_t kQuitMs = 3000;
constexpr uint32_t kGoneMs = 300;
constexpr uint32_t kAskedMs = 1500;
// With the 100 ms sleep after each answered ping, 80 checks give a stubborn engine about 8
// seconds, plus the time of the pings themselves.
constexpr int kGoneChecks = 80;

// main and quitEngine both build the lock path from socketName and dataFolder. The two must stay
// in step, or --quit-all would look at a different lock file from the one the running app holds.
std::string socketName() { return envSet("ORVANE_PIPE") ? env("ORVANE_PIPE") : "engine"; }
std::string dataFolder() { return envSet("ORVANE_HOME") ? env("ORVANE_HOME") : orvane::supportFolder(); }

// The raw string is closed and reopened around dataFolder and entryPath, so the help shows the
// paths in force: with ORVANE_HOME=/tmp/o the line reads "(here: /tmp/o)".
std::string usageText() {
    return "orvane " + std::string(orvane::kVersion) + R"(: the Orvane desktop app.
It shows the Orvane engine (orvane-engine) in a window, starts the engine
when none answers on its socket and watches it. One app runs per engine
socket: starting it again shows the running app's window.

Usage: orvane [--tray | --quit-all | --login-item on|off|WORD | --help | --version]

Options (read in order; the first that ends the program ends the scan;
anything else is ignored):
  --tray             start in the tray only (the window stays hidden)
  --quit-all         ask the running app and the engine to quit, wait for
                     the engine to go; needs no display
  --login-item on    start the app in the tray at login (an XDG autostart
                     entry); "off" removes it, any other word describes it;
                     needs no display
  -h, --help         print this text and end
  --version          print the version and end

Environment:
  ORVANE_HOME        the app's data folder (default: the support folder)
  ORVANE_PIPE        the engine's socket name (default "engine")
  ORVANE_ENGINE      the engine program (default: orvane-engine beside the app)
  ORVANE_ENGINE_ARGS arguments for an engine the app starts (separated by
                     blanks, or by the unit separator 0x1F)
  ORVANE_WEB         the interface's folder (default: web/ beside bin/)
  ORVANE_NO_TRAY=1   no tray item
  ORVANE_WINDOW      window size, WIDTHxHEIGHT
  ORVANE_TITLE       window title
  ORVANE_THEME, ORVANE_SCREEN, ORVANE_VIEW  passed to the page
  ORVANE_CLOSE_QUITS=1  closing the window quits the app
  ORVANE_NO_BROWSER=1   links are not opened in the browser
  ORVANE_DEVTOOLS    the web view's developer tools
  ORVANE_SNAPSHOT, ORVANE_SNAPSHOT_DELAY, ORVANE_SNAPSHOT_QUIT
                     a picture of the page, for tests
  XDG_DATA_HOME, HOME   the support folder: $XDG_DATA_HOME/Orvane, else
                        $HOME/.local/share/Orvane
  XDG_CONFIG_HOME    where the autostart entry goes
  DISPLAY, WAYLAND_DISPLAY  the graphical display

Files:
  data folder        app-log.txt, .app-NAME.lock (one app per socket),
                     engine-out.txt (the started engine's output), test
                     hooks app-test.*
                     (here: )" +
           dataFolder() + R"()
  autostart entry    )" +
           loginitem::entryPath() + R"(

Exit codes:
  0  after a normal run, after --quit-all, when another app already runs
     for this socket (its window is shown), after --login-item that
     changed nothing or succeeded
  1  --login-item failed, the lock file cannot be opened, or there is no
     graphical display
)";
}

// "--quit-all": an app open for this socket is asked to quit as its menu's
// "Quit and stop the engine" does (else its watchdog would start the engine
// again); then the engine is asked to quit, and we wait until it no longer
// answers.
int quitEngine() {
    Client client(orvane::widen(socketName()));
    std::string reply;
    // The open app sends its own quit at once, which may reach the engine
    // before ours: whether one answered is asked first.
    bool answered = false;
    {
        InstanceLock look;
        // Probing instead of taking the lock means that --quit-all leaves no lock file behind
        // where no app ever ran.
        if (look.probe(dataFolder() + "/" + lockFileName(socketName())) == InstanceLock::Outcome::HeldElsewhere) {
            answered = client.call(R"({"cmd":"ping"})", reply, kAskedMs) == Client::Outcome::Replied;
            // The knock's result is not needed, because our own quit goes to the engine next
            // either way.
            look.knock(InstanceLock::Knock::quitAll);
        }
    }
    // If the app's quit got there first, this call may fail although an engine was running;
    // answered is then true and we still wait for it to go. With no app open, answered stays false
    // and a failed call means there was nothing to quit, which still exits with 0.
    if (client.call(R"({"cmd":"quit"})", reply, kQuitMs) != Client::Outcome::Replied && !answered) {
        std::puts("no engine answered");
        return 0;
    }
    // The first ping without a reply counts as gone. Running out of checks ends the wait too, with
    // the same message and exit code.
    for (int check = 0; check < kGoneChecks; ++check) {
        if (client.call(R"({"cmd":"ping"})", reply, kGoneMs) != Client::Outcome::Replied) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::puts("the engine was asked to quit");
    return 0;
}

// "--login-item" and a value: "on" or "off" switches it, anything else only
// describes it. Needs no display.
int loginItemCommand(const std::string& value) {
    std::string error;
    bool ok = true;
    // For any other word ok stays true and error stays empty, so describing the entry exits with
    // 0.
    if (value == "on" || value == "off") ok = loginitem::set(value == "on", programPath(), error);
    // The description is fetched after set, so it tells the state the switch left behind; a
    // failure's reason follows after " - ".
    const std::string line = loginitem::how() + (error.empty() ? "" : " - " + error);
    std::puts(line.c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The options that end the program are dealt with before the lock is taken or the display
    // opened, so they work without a display and beside a running app.
    const AppArgs args = readArgs(std::vector<std::string>(argv, argv + argc));
    if (args.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (args.version) {
        std::printf("orvane %s\n", orvane::kVersion);
        return 0;
    }
    if (args.loginItem) return loginItemCommand(*args.loginItem);
    if (args.quitAll) return quitEngine();

    const std::string home = dataFolder();
    // The folder has to exist before the log is pointed at it and the lock file is created in it.
    orvane::makeFolder(home);
    setLogFolder(home);

    // Declared before state and app, the lock is destroyed after them when main returns, and it
    // stays in scope for the whole of run().
    InstanceLock lock;
    std::string error;
    switch (lock.take(home + "/" + lockFileName(socketName()), error)) {
    case InstanceLock::Outcome::Failed:
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    case InstanceLock::Outcome::HeldElsewhere:
        // The app that holds it shows its window; this one has nothing to do.
        lock.knock();
        return 0;
    case InstanceLock::Outcome::Ours:
        break;
    }
    // Listening starts before the display is opened, so a knock that arrives during start-up waits
    // in the socket's queue until the handler below is in place.
    const int knocks = lock.listenForKnocks();

    // By default, writing to a socket whose other end has closed would end the process; ignored,
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    if (!orvane::desktop::open(argc, argv)) {
        std::fprintf(stderr, "Orvane needs a graphical display: none could be opened.\n");
        return 1;
    }
    auto state = std::make_shared<AppState>(home, orvane::widen(socketName()));
    auto app = std::make_shared<OrvaneApp>(state, args.tray);
    // Without a listening socket the app still runs, but later starts cannot reach it. The handler
    // holds only a weak pointer, so it does not keep the app alive.
    if (knocks >= 0)
        orvane::desktop::whenReadable(knocks, [weak = std::weak_ptr<OrvaneApp>(app), knocks] {
            // The connection is accepted before the app is looked up: left pending, it would keep
            // the socket readable. Knock::none matches neither test below and does nothing.
            const InstanceLock::Knock knock = InstanceLock::acceptKnock(knocks);
            auto self = weak.lock();
            if (!self) return;
            if (knock == InstanceLock::Knock::show) self->showWindow();
            if (knock == InstanceLock::Knock::quitAll) self->quitAll("--quit-all");
        });
    app->start();
    orvane::desktop::run();
    return 0;
}
