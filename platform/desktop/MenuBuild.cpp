/*
 * Turns menu descriptions into GTK widgets and routes their activation back to the described
 * functions. Building adds to the actions and checks already held, so one object can serve several
 * menus, which setChecked then marks together. Signal handlers hold raw pointers to the actions
 * and through them to this object, so it must neither move nor die before its menus.
 */
#include "platform/desktop/MenuBuild.h"

namespace orvane::desktop {

void MenuActions::onActivate(GtkMenuItem*, gpointer data) {
    auto* action = static_cast<Action*>(data);
    // Setting a check mark toggles the item, which is no choice of the user.
    if (action->owner->setting || !action->run) return;
    action->run();
}

GtkWidget* MenuActions::build(const std::vector<MenuItem>& items, GtkAccelGroup* accel) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& item : items) {
        GtkWidget* widget = nullptr;
        if (item.separator) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = item.check ? gtk_check_menu_item_new_with_label(item.title.c_str())
                                : gtk_menu_item_new_with_label(item.title.c_str());
            if (item.check) checks.push_back(GTK_CHECK_MENU_ITEM(widget));
            // Held by pointer so that the address given to the signal stays valid when the vector
            // grows.
            actions.push_back(std::make_unique<Action>(Action{this, item.activate}));
            g_signal_connect(widget, "activate", G_CALLBACK(onActivate), actions.back().get());
            if (accel != nullptr && item.key.size() == 1) {
                const char key = item.key[0];
                // A capital becomes its small letter plus Shift: "Q" gives Ctrl+Shift+q, "q" gives
                // Ctrl+q.
                const bool capital = key >= 'A' && key <= 'Z';
                const guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(capital ? key - 'A' + 'a' : key));
                const auto mods = static_cast<GdkModifierType>(GDK_CONTROL_MASK | (capital ? GDK_SHIFT_MASK : 0));
                gtk_widget_add_accelerator(widget, "activate", accel, keyval, mods, GTK_ACCEL_VISIBLE);
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
    }
    return menu;
}

void MenuActions::setChecked(bool on) {
    // GTK emits activate inside the set_active call when the mark changes, so the flag covers the
    // whole loop and onActivate ignores those signals.
    setting = true;
    for (GtkCheckMenuItem* item : checks) gtk_check_menu_item_set_active(item, on);
    setting = false;
}

} // namespace orvane::desktop
