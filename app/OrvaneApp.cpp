/*
 * Runs the desktop app: a web window showing the interface, its menus and tray item, and a link
 * that keeps an engine running. Messages from the page arrive in pageMessage; the app's own
 * commands are answered on the main thread, the rest go to the engine in the background and come
 * back through onMain. Background jobs share AppState, so it can outlive the app object, while
 * delayed callbacks hold weak pointers and do nothing once the object is gone. The object must
 * therefore be owned by a shared_ptr before start() is called.
 */
#include "app/OrvaneApp.h"

#include "app/AppLog.h"
#include "app/FileServer.h"
#include "app/LoginItem.h"
#include "app/PageBridge.h"
#include "app/PageScript.h"
#include "app/WindowPlan.h"
#include "host/WholeFile.h"
#include "midi/Json.h"
#include "platform/desktop/Desktop.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace orvane::app {

namespace {

constexpr unsigned kTickMs = 1000;
constexpr unsigned kSnapshotDelayMs = 2500;
constexpr uint32_t kQuitMs = 3000;
constexpr unsigned kBackground = 0x1B1A19; // sRGB 27, 26, 25
// How long a tray host that is there may take to show the item before a
// window started hidden is shown after all.
constexpr unsigned kTrayWaitMs = 5000;

// ORVANE_WEB, else web/ beside the folder of the app's program.
std::string interfaceFolder() {
    std::string folder = envSet("ORVANE_WEB") ? env("ORVANE_WEB") : programFolder() + "/../web";
    // The text is never empty here, so reading its first character is valid. A relative folder is
    // made absolute because webFile needs an absolute, normalised root.
    if (folder[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) folder = std::string(here) + "/" + folder;
    }
    // "/opt/orvane/bin/../web" becomes "/opt/orvane/web".
    return normalPath(folder);
}

std::string schemeOf(const std::string& uri) {
    const size_t colon = uri.find(':');
    std::string scheme = colon == std::string::npos ? "" : uri.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened reads as empty text.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned snapshotDelay() {
    const std::string text = env("ORVANE_SNAPSHOT_DELAY");
    // Digits only and at most nine of them: stoul cannot throw, and 999999999 fits the unsigned
    // result. "12s" falls back to 2500 ms, while "0" is accepted.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return kSnapshotDelayMs;
    return static_cast<unsigned>(std::stoul(text));
}

} // namespace

// The link keeps a reference to this object's quitting flag, so setting the flag stops later
// engine starts.
AppState::AppState(std::string home, std::wstring socketName)
    : home(std::move(home)), link(std::move(socketName), this->home, quitting) {}

OrvaneApp::OrvaneApp(std::shared_ptr<AppState> state, bool startHidden)
    : state(std::move(state)), startHidden(startHidden) {}

OrvaneApp::~OrvaneApp() = default;

void OrvaneApp::start() {
    // Set first: loading the page in buildWindow leads to serve, and the tray icon's path is built
    // from it too.
    webRoot = interfaceFolder();
    // The window comes before the menu and the tray, because both of them set their check marks
    // through updateLoginItems, which uses the window.
    buildWindow();
    buildMenu();
    // Without a tray host the item could never bring a hidden window back.
    if (!envIs("ORVANE_NO_TRAY", "1") && desktop::trayHostPresent()) buildStatusItem();
    if (startHidden && statusItem) {
        logLine("opened in the menu bar only (--tray / at login)");
        // A host that never takes the item leaves the window shown after all.
        desktop::after(kTrayWaitMs, [app = weak_from_this()] {
            // Nothing happens when the host has taken the item, or when the window was opened some
            // other way during the wait.
            if (auto self = app.lock(); self && !self->statusItem->shown() && !self->window->shown()) {
                logLine("the tray shows no item; the window opens");
                self->showWindow();
            }
        });
    } else {
        showWindow();
    }
    logLine("face opened");
    // ensureEngine can block for seconds while a new engine comes up, so it must stay off the main
    // thread.
    desktop::inBackground(desktop::Lane::User, [state = state] { state->link.ensureEngine(); });
    desktop::every(kTickMs, [app = weak_from_this()] {
        if (auto self = app.lock()) self->tick();
    });
}

void OrvaneApp::buildMenu() {
    std::vector<desktop::MenuSpec> specs;
    for (const Menu& menu : mainMenu()) specs.push_back({menu.title, menuItems(menu.entries)});
    // GTK asks nothing before a menu opens: the marks are set then, and
    // whenever the login item changes.
    window->setMenuBar(specs, [app = weak_from_this()] {
        if (auto self = app.lock()) self->updateLoginItems();
    });
    updateLoginItems();
}

void OrvaneApp::buildStatusItem() {
    desktop::TraySetup setup;
    setup.id = "orvane";
    setup.title = "Orvane";
    setup.iconPath = webRoot + "/icon-32.png";
    setup.label = "ZJ";
    setup.items = menuItems(trayMenu());
    setup.hostChanged = [app = weak_from_this()](bool shown) {
        if (auto self = app.lock()) self->trayHostChanged(shown);
    };
    statusItem = std::make_unique<desktop::Tray>(std::move(setup));
    // Needed again although buildMenu did the same: at that time there was no tray item to mark.
    updateLoginItems();
}

std::vector<desktop::MenuItem> OrvaneApp::menuItems(const std::vector<MenuEntry>& entries) {
    std::vector<desktop::MenuItem> items;
    for (const MenuEntry& entry : entries) {
        desktop::MenuItem item;
        item.separator = entry.separator;
        item.title = entry.title;
        item.key = entry.key;
        item.check = entry.check;
        // The command is copied into the callback, since the entries may be a temporary list, as
        // with trayMenu().
        item.activate = [app = weak_from_this(), command = entry.command] {
            if (auto self = app.lock()) self->perform(command);
        };
        items.push_back(std::move(item));
    }
    return items;
}

// Menu bar and tray entries both end here, so a command does the same from either place.
void OrvaneApp::perform(Command command) {
    switch (command) {
    case Command::about:
        window->about("Orvane", std::string(kAppVersion));
        break;
    case Command::toggleLogin:
        toggleLogin();
        break;
    case Command::hide:
        hideWindow();
        break;
    case Command::quitApp:
        quitApp();
        break;
    case Command::quitAll:
        quitAll();
        break;
    case Command::undo:
        window->edit("Undo");
        break;
    case Command::redo:
        window->edit("Redo");
        break;
    case Command::cut:
        window->edit("Cut");
        break;
    case Command::copy:
        window->edit("Copy");
        break;
    case Command::paste:
        window->edit("Paste");
        break;
    case Command::selectAll:
        window->edit("SelectAll");
        break;
    case Command::minimize:
        window->minimize();
        break;
    case Command::close:
        // Takes the path of the window's own close request, so ORVANE_CLOSE_QUITS applies to both.
        windowShouldClose();
        break;
    case Command::reload:
        reloadFace();
        break;
    case Command::open:
        showWindow();
        break;
    }
}

void OrvaneApp::updateLoginItems() {
    // Read from the entry file on each call, so a change made outside the app shows up too.
    const bool on = loginitem::isOn();
    window->setChecked(on);
    if (statusItem) statusItem->setChecked(on);
}

void OrvaneApp::toggleLogin() {
    const bool wasOn = loginitem::isOn();
    std::string error;
    if (!loginitem::set(!wasOn, programPath(), error)) window->alert("Open at Login", error);
    // The word "on" or "off" is what was asked for; how() adds what the file says after the
    // attempt.
    logLine(std::string("open at login ") + (wasOn ? "off" : "on") + ": " + loginitem::how());
    // The marks are read again rather than flipped, so after a refusal they show the real state.
    updateLoginItems();
}

void OrvaneApp::trayHostChanged(bool shown) {
    logLine(shown ? "the tray shows the item" : "the tray let the item go");
    // The tray item was the way back to a hidden window.
    if (!shown && !window->shown()) showWindow();
}

void OrvaneApp::buildWindow() {
    int width = 0, height = 0;
    std::optional<WindowSize> usable;
    // When the desktop can tell no usable area, the optional stays empty and contentSize has to do
    // without it.
    if (desktop::usableArea(width, height)) usable = WindowSize{width, height};
    const WindowSize size = contentSize(env("ORVANE_WINDOW"), usable);
    // Dark is the default: an unset variable, or a value other than exactly "light", asks for it.
    if (!envIs("ORVANE_THEME", "light")) desktop::preferDark();

    desktop::WebWindowSetup setup;
    setup.width = size.width;
    setup.height = size.height;
    setup.minWidth = kSmallestWindow.width;
    setup.minHeight = kSmallestWindow.height;
    setup.title = envSet("ORVANE_TITLE") ? env("ORVANE_TITLE") : "Orvane";
    setup.background = kBackground;
    setup.scheme = "orvane";
    setup.pageScript = pageScript();
    setup.messageHandler = "orvane";
    setup.devtools = envSet("ORVANE_DEVTOOLS");

    desktop::WebWindowHandlers handlers;
    // These handlers capture this directly because the window that holds them is a member of this
    // object. Code that hands the window to another owner would have to change the captures.
    handlers.serve = [this](const std::string& path) { return serve(path); };
    handlers.message = [this](const std::string& text) { pageMessage(text); };
    handlers.navigate = [this](const std::string& uri) { return navigate(uri); };
    handlers.newWindow = [this](const std::string& uri) {
        // No second window is opened: an https address goes to the browser, others are ignored.
        if (schemeOf(uri) == "https") openInBrowser(uri);
    };
    handlers.loaded = [this] { loaded(); };
    handlers.failed = [this](const std::string& uri, const std::string& why) {
        logLine("the page did not load: " + uri + (why.empty() ? "" : ": " + why));
    };
    handlers.pageEnded = [this] {
        logLine("the page's process ended; the page loads again");
        window->reload();
    };
    handlers.closeRequested = [this] { windowShouldClose(); };
    window = std::make_unique<desktop::WebWindow>(setup, std::move(handlers));
    // Must follow the assignment above, since reloadFace works through the window member.
    reloadFace();
}

// Loads the start address again, built from the environment, rather than whatever address the page
// has reached.
void OrvaneApp::reloadFace() { window->load(startUrl(env("ORVANE_THEME"), env("ORVANE_SCREEN"), env("ORVANE_VIEW"))); }

void OrvaneApp::showWindow() { window->show(); }

void OrvaneApp::windowShouldClose() {
    if (envIs("ORVANE_CLOSE_QUITS", "1")) {
        quitApp();
        return;
    }
    hideWindow();
}

void OrvaneApp::hideWindow() {
    window->hide();
    logLine("window hidden; the menu bar item brings it back");
}

desktop::Served OrvaneApp::serve(const std::string& path) const {
    desktop::Served served;
    const auto file = webFile(webRoot, path);
    // A path outside webRoot and a file that cannot be read get the same answer, with found left
    // as it was.
    if (!file || !readWebFile(*file, served.bytes)) return served;
    served.found = true;
    served.contentType = std::string(contentType(*file));
    return served;
}

void OrvaneApp::pageMessage(const std::string& text) {
    auto request = readPageMessage(text);
    // Without a readable request there is no id to reply to, so the message is dropped.
    if (!request) return;
    if (request->cmd == "app.info") {
        reply(request->id, true, appInfo(state->link.starts(), state->home), "");
    } else if (request->cmd == "app.openFolder") {
        std::string error;
        // A failure is logged but not passed on; the page gets a success either way.
        if (!desktop::openWithDefault(desktop::fileUri(state->home), error))
            logLine("could not open the data folder: " + error);
        reply(request->id, true, "{}", "");
    } else if (request->cmd == "app.loginItem") {
        // The page's switch for "Open at Login", the same as the menu's; a
        // refusal goes back inside the body, for the page to show beside it.
        std::string error;
        // Without "on" the request merely asks for the state. A value that already holds changes
        // nothing, so the file is not written again.
        if (request->on && *request->on != loginitem::isOn()) {
            if (loginitem::set(*request->on, programPath(), error))
                logLine(std::string("open at login ") + (*request->on ? "on" : "off") + " (page): " + loginitem::how());
            updateLoginItems();
        }
        Json out{"{", true};
        // A refusal gives "ok" and "error"; otherwise "on" carries the state read back from the
        // file. The outer reply is a success in both cases.
        if (!error.empty())
            out.key("ok").boolean(false).key("error").str(error);
        else
            out.key("on").boolean(loginitem::isOn());
        out.text += '}';
        reply(request->id, true, out.text, "");
    } else if (request->cmd == "app.openUrl") {
        if (!urlAllowed(request->url)) {
            reply(request->id, false, "{}", "That page is not one Orvane opens.");
            return;
        }
        // With ORVANE_NO_BROWSER set to "1" the page still gets its success, but no browser opens.
        if (!envIs("ORVANE_NO_BROWSER", "1")) openInBrowser(request->url);
        reply(request->id, true, "{}", "");
    } else {
        // Any other command is relayed to the engine. The call may block for waitMs and longer if
        // an engine has to be started, so it runs in the background. The job owns the request and
        // a share of the state, and needs the app object only for the reply.
        desktop::inBackground(desktop::Lane::User,
                              [app = weak_from_this(), state = state, request = std::move(*request)] {
                                  std::string answer;
                                  const bool ok = state->link.call(request.req, answer, request.waitMs);
                                  // The reply is evaluated in the page's window, so it goes back
                                  // to the main thread. If the app object is gone by then, the
                                  // answer is dropped. Whatever made the relay fail, the page sees
                                  // the one error "engine".
                                  desktop::onMain([app, id = request.id, ok, answer = std::move(answer)] {
                                      if (auto self = app.lock()) self->reply(id, ok, answer, ok ? "" : "engine");
                                  });
                              });
    }
}

void OrvaneApp::reply(int32_t id, bool ok, const std::string& body, const std::string& error) {
    window->evaluate(replyScript(id, ok, body, error));
}

void OrvaneApp::openInBrowser(const std::string& uri) {
    std::string error;
    if (!desktop::openWithDefault(uri, error)) logLine("could not open " + uri + ": " + error);
}

bool OrvaneApp::navigate(const std::string& uri) {
    const std::string scheme = schemeOf(uri);
    // The window itself stays with the interface's own scheme and "about" pages. An https link
    // opens in the browser while the page remains; other schemes, such as "http" or "file", lead
    // nowhere.
    if (scheme == "orvane" || scheme == "about") return true;
    if (scheme == "https") openInBrowser(uri);
    return false;
}

void OrvaneApp::loaded() {
    logLine("face loaded");
    // The page can load more than once, by a reload or after its process ended; the flag keeps
    // later loads from asking for another picture.
    if (envSet("ORVANE_SNAPSHOT") && !snapshotTaken)
        desktop::after(snapshotDelay(), [app = weak_from_this(), path = env("ORVANE_SNAPSHOT")] {
            if (auto self = app.lock()) self->snapshotTo(path);
        });
}

void OrvaneApp::snapshotTo(const std::string& path) {
    // Also set by a picture that the "shot" hook asked for.
    snapshotTaken = true;
    window->snapshot(path, [app = weak_from_this(), path](bool ok, const std::string& error) {
        logLine(std::string("snapshot ") + (ok ? "written: " : "FAILED: ") + path + (error.empty() ? "" : " " + error));
        // Quits after a failed picture as well, so a run started just for the snapshot still comes
        // to an end.
        if (auto self = app.lock(); self && envIs("ORVANE_SNAPSHOT_QUIT", "1")) self->quitApp();
    });
}

void OrvaneApp::tick() {
    // The remainder below is 1 on every other call, so with one tick a second the watchdog is due
    // every 2 s.
    const unsigned before = ticks++;
    // Every second tick; a run still waiting for the engine is not joined by another.
    if (before % 2 == 1 && !state->quitting.load() && !state->watchdogRunning.exchange(true)) {
        // The exchange stands last in the condition, so the running flag is taken just when this
        // job is queued; the job must give it back at its end, or no further check would run.
        desktop::inBackground(desktop::Lane::Utility, [state = state] {
            if (!state->link.alive()) {
                logLine("watchdog: the engine doesn't answer");
                // Pings once more under its lock, so an engine that another thread has started
                // meanwhile is not started twice.
                state->link.ensureEngine();
            }
            state->watchdogRunning = false;
        });
    }

    // Files in the data folder act as remote controls, looked for on each tick. "close" is handled
    // on its own; of the others, one is taken per tick, in the order quit, quitall, js, shot.
    const std::string hook = state->home + "/app-test.";
    if (exists(hook + "close")) {
        // Removed before the action, so the next tick does not find it again.
        unlink((hook + "close").c_str());
        windowShouldClose();
    }
    if (exists(hook + "quit")) {
        unlink((hook + "quit").c_str());
        quitApp();
    } else if (exists(hook + "quitall")) {
        unlink((hook + "quitall").c_str());
        quitAll();
    } else if (exists(hook + "js")) {
        runTestScript();
    } else if (exists(hook + "shot")) {
        // A picture of the window now, into the file the hook names.
        const std::string path = readText(hook + "shot");
        // The name had to be read first, as it goes with the file. It is used unchanged, so a line
        // feed at its end would become part of the path.
        unlink((hook + "shot").c_str());
        if (!path.empty()) snapshotTo(path);
    }
}

void OrvaneApp::runTestScript() {
    const std::string file = state->home + "/app-test.js";
    const std::string script = readText(file);
    // Deleted before it runs, so a script that takes longer than a tick is not started again.
    unlink(file.c_str());
    // The callback carries the output path by value and does not need the app object. A failure is
    // written to the same file, marked by "ERROR " in front.
    window->evaluate(script, [out = state->home + "/app-test.out"](bool ok, const std::string& text) {
        orvane::writeWhole(out, ok ? text : "ERROR " + text);
    });
}

void OrvaneApp::quitApp() {
    logLine("app closed (the engine keeps every connection)");
    // Set before quitting, so that a background ensureEngine that has yet to check the flag starts
    // no engine. A running engine is left alone; it has a session of its own.
    state->quitting = true;
    desktop::quit();
}

void OrvaneApp::quitAll(const char* why) {
    logLine(std::string("quit with the engine (") + why + ")");
    // Must be set before the engine is told to quit: the watchdog or a relayed request would
    // otherwise find it gone and start a new one.
    state->quitting = true;
    desktop::inBackground(desktop::Lane::User, [state = state] {
        // A client of its own goes straight to the socket, where the link's call would turn to
        // ensureEngine if nothing answered.
        api::Client client(state->link.socketName());
        std::string reply;
        // The outcome does not matter: the app ends with or without a reply. The wait is bounded
        // by 500 ms to connect and 3 s for each transfer, about 6.5 s in all.
        client.call(R"({"cmd":"quit"})", reply, kQuitMs);
        desktop::onMain([] { desktop::quit(); });
    });
}

} // namespace orvane::app
