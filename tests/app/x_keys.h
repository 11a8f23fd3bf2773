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

} // namespace orvane::test
