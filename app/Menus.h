#pragma once
// The app's menus as data: the menu bar of the window ("Orvane", "Edit",
// "Window") and the tray item's menu. The desktop layer builds them as they
// stand; the app maps each command to its action.
#include <string>
#include <vector>

namespace orvane::app {

enum class Command {
    about,
    toggleLogin,
    hide,
    quitApp,
    quitAll,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    minimize,
    close,
    reload,
    open,
};

struct MenuEntry {
    bool separator = false;
    std::string title;
    // The key typed with Ctrl; a capital letter adds Shift. Empty: none.
    std::string key;
    Command command = Command::open;
    bool check = false; // carries the login item's check mark
};

struct Menu {
    std::string title;
    std::vector<MenuEntry> entries;
};

std::vector<Menu> mainMenu();
std::vector<MenuEntry> trayMenu();

} // namespace orvane::app
