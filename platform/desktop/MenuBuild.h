#pragma once
// Builds GTK menus from their description; shared by the window's menu bar
// and the tray item. Internal to the desktop layer.
#include "platform/desktop/Menu.h"

#include <gtk/gtk.h>
#include <memory>
#include <vector>

namespace orvane::desktop {

// The actions and check items of the menus built by one owner; kept alive
// as long as its menus.
class MenuActions {
public:
    // A GtkMenu holding the items; Ctrl keys go into accel (when given).
    GtkWidget* build(const std::vector<MenuItem>& items, GtkAccelGroup* accel);
    // Sets every check item's mark; no action runs.
    void setChecked(bool on);

private:
    struct Action {
        MenuActions* owner;
        std::function<void()> run;
    };
    static void onActivate(GtkMenuItem*, gpointer data);
    std::vector<std::unique_ptr<Action>> actions;
    std::vector<GtkCheckMenuItem*> checks;
    bool setting = false;
};

} // namespace orvane::desktop
