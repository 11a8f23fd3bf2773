#pragma once
// The app's tray item: a StatusNotifierItem (libayatana-appindicator3) whose
// menu is exported over D-Bus for the desktop's tray host to show. Main
// thread only.
#include "platform/desktop/Menu.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::desktop {

struct TraySetup {
    std::string id;
    std::string title;
    std::string iconPath; // an image file; when it cannot be loaded, label shows instead
    std::string label;
    std::vector<MenuItem> items;
    // A tray host took the item (true) or let it go (false).
    std::function<void(bool shown)> hostChanged;
};

class Tray {
public:
    explicit Tray(TraySetup setup);
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    ~Tray();

    // The mark of every check item; no action runs.
    void setChecked(bool on);
    // A tray host shows the item now.
    bool shown() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// Whether a tray host (a StatusNotifierWatcher) is on the session bus now;
// false without a session bus. Waits at most about a second.
bool trayHostPresent();

} // namespace orvane::desktop
