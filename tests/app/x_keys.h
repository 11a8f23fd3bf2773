#pragma once
// Keys typed into the app's window through the X server's test extension.
#include "app_support.h"
#include "tests/support/Process.h"

#include <functional>
#include <string>

namespace orvane::test {

// The X window of the app's main window, found by its title.
inline std::string windowOf(const std::string& title) {
    std::string id;
    waitFor(
        [&] {
            id = commandOutput("DISPLAY=" + testDisplay() + " xdotool search --name '^" + title + "$' 2>/dev/null");
            return !id.empty();
        },
        30s);
    if (const size_t end = id.find('\n'); end != std::string::npos) id.resize(end);
    return id;
}

inline bool visible(const std::string& title) {
    return !commandOutput("DISPLAY=" + testDisplay() + " xdotool search --onlyvisible --name '^" + title +
                          "$' 2>/dev/null")
                .empty();
}

// Types one key into the focused window, press and release alike through the
// test extension. (xdotool's "--window" would send the release as a plain
// event once the key hid the window, and the server would go on holding the
// key down.) Meant for a display of the caller's own (OwnDisplay).
inline void typeKey(const std::string& window, const std::string& key) {
    commandOutput("DISPLAY=" + testDisplay() + " xdotool windowfocus --sync " + window + " key " + key + " 2>&1");
}

// The menu the app has open (GTK names its pop-up after the program), or "".
inline std::string openMenu() {
    std::string id =
        commandOutput("DISPLAY=" + testDisplay() + " xdotool search --onlyvisible --name '^orvane$' 2>/dev/null");
    if (const size_t end = id.find('\n'); end != std::string::npos) id.resize(end);
    return id;
}

// Walks the menu bar with keys, one at a time. F10, Left and Right each wait
// for their menu to open: a key typed before the menu has taken the keyboard
// goes to the window, and on a busy machine that turns one item into another.
inline void typeMenuKeys(const std::string& window, const std::string& keys) {
    size_t at = 0;
    while (at < keys.size()) {
        size_t end = keys.find(' ', at);
        if (end == std::string::npos) end = keys.size();
        const std::string key = keys.substr(at, end - at);
        at = end + 1;
        if (key == "F10") {
            typeKey(window, key);
            waitFor([] { return !openMenu().empty(); }, 30s);
            continue;
        }
        const std::string before = openMenu();
        commandOutput("DISPLAY=" + testDisplay() + " xdotool key " + key + " 2>&1");
        if (key == "Left" || key == "Right")
            waitFor(
                [&] {
                    const std::string now = openMenu();
                    return !now.empty() && now != before;
                },
                30s);
    }
}

} // namespace orvane::test
