#pragma once
// The app after start-up: its window and web view, the page bridge, its
// menus and tray item, the login item's switch, the 1 s timer with the
// watchdog and the test hooks, and quitting.
#include "app/EngineLink.h"
#include "app/Menus.h"
#include "platform/desktop/Tray.h"
#include "platform/desktop/WebWindow.h"

#include <atomic>
#include <memory>
#include <string>

namespace orvane::app {

// What background work shares with the main thread; kept alive by every
// piece of work that holds it, so that work still waiting for an engine
// when the app ends touches nothing that is gone.
struct AppState {
    AppState(std::string home, std::wstring socketName);

    const std::string home;
    std::atomic<bool> quitting{false};
    std::atomic<bool> watchdogRunning{false};
    EngineLink link;
};

// Held by a shared pointer: work that comes back to the main thread holds
// it weakly and does nothing once the app is gone.
class OrvaneApp : public std::enable_shared_from_this<OrvaneApp> {
public:
    OrvaneApp(std::shared_ptr<AppState> state, bool startHidden);
    ~OrvaneApp();

    // Menus, tray item, window, page, the engine's start and the timer.
    void start();

    void showWindow();
    void quitApp();
    // why: where the request came from, for the log ("menu", "--quit-all").
    void quitAll(const char* why = "menu");

private:
    void buildMenu();
    void buildStatusItem();
    std::vector<desktop::MenuItem> menuItems(const std::vector<MenuEntry>& entries);
    void perform(Command command);
    void updateLoginItems();
    void toggleLogin();
    void hideWindow();
    void trayHostChanged(bool shown);
    void buildWindow();
    void reloadFace();
    void windowShouldClose();
    desktop::Served serve(const std::string& path) const;
    void pageMessage(const std::string& text);
    void reply(int32_t id, bool ok, const std::string& body, const std::string& error);
    bool navigate(const std::string& uri);
    void openInBrowser(const std::string& uri);
    void loaded();
    void snapshotTo(const std::string& path);
    void tick();
    void runTestScript();

    std::shared_ptr<AppState> state;
    bool startHidden;
    std::string webRoot;
    std::unique_ptr<desktop::WebWindow> window;
    std::unique_ptr<desktop::Tray> statusItem;
    bool snapshotTaken = false;
    unsigned ticks = 0;
};

} // namespace orvane::app
