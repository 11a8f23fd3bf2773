/*
 * Describes the window's menu bar and the tray's menu as plain data. Each call builds new vectors,
 * so callers may change or move them freely. An entry carries a command rather than an action,
 * which lets both menus share the same handling.
 */
#include "app/Menus.h"

namespace orvane::app {

namespace {

MenuEntry item(std::string title, std::string key, Command command, bool check = false) {
    // The fields are filled by position, so their order must match MenuEntry.
    return MenuEntry{false, std::move(title), std::move(key), command, check};
}

// The command merely fills the field; open is also the struct's default.
MenuEntry separator() { return MenuEntry{true, "", "", Command::open, false}; }

} // namespace

// Key case matters here: "z" is Ctrl+Z for Undo, "Z" is Ctrl+Shift+Z for Redo.
std::vector<Menu> mainMenu() {
    return {
        {"Orvane",
         {
             item("About Orvane", "", Command::about),
             separator(),
             separator(),
             item("Open at Login", "", Command::toggleLogin, true),
             separator(),
             item("Hide Orvane", "h", Command::hide),
             separator(),
             item("Quit Orvane (connections stay up)", "q", Command::quitApp),
             item("Quit and Stop the Engine (every connection ends)", "", Command::quitAll),
         }},
        {"Edit",
         {
             item("Undo", "z", Command::undo),
             item("Redo", "Z", Command::redo),
             separator(),
             item("Cut", "x", Command::cut),
             item("Copy", "c", Command::copy),
             item("Paste", "v", Command::paste),
             item("Select All", "a", Command::selectAll),
         }},
        {"Window",
         {
             item("Minimize", "m", Command::minimize),
             item("Close", "w", Command::close),
             item("Reload", "r", Command::reload),
         }},
    };
}

// No entry here has a key.
std::vector<MenuEntry> trayMenu() {
    return {
        item("Open Orvane", "", Command::open),
        item("Open at Login", "", Command::toggleLogin, true),
        separator(),
        item("Quit Orvane (connections stay up)", "", Command::quitApp),
        item("Quit and stop the engine (every connection ends)", "", Command::quitAll),
    };
}

} // namespace orvane::app
