#pragma once
// Menus of the desktop app over GTK 3: plain items with an optional Ctrl
// key, separators, and check items whose mark the app sets without the
// item's action running. Main thread only.
#include <functional>
#include <string>
#include <vector>

namespace orvane::desktop {

struct MenuItem {
    bool separator = false;
    std::string title;
    // Typed with Ctrl; a capital letter adds Shift. Empty: none.
    std::string key;
    bool check = false;
    std::function<void()> activate;
};

struct MenuSpec {
    std::string title;
    std::vector<MenuItem> items;
};

} // namespace orvane::desktop
