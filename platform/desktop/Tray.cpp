/*
 * Puts an app indicator with a menu into the desktop's tray and tells the owner whether a tray
 * host has it. The constructor prepares the icon or label, the menu and the signal handler, and
 * makes the item active last. From then on onConnection keeps the state that shown reads and
 * passes changes on to hostChanged. trayHostPresent needs no Tray: it asks the session bus
 * directly, so it can be called before one is made.
 */
#include "platform/desktop/Tray.h"

#include "platform/desktop/MenuBuild.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace orvane::desktop {

struct Tray::Impl {
    std::function<void(bool)> hostChanged;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    MenuActions menus;
    bool shown = false;
};

namespace {

constexpr int kBusWaitMs = 1000;
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

void onConnection(AppIndicator*, gboolean connected, gpointer data) {
    auto* impl = static_cast<Tray::Impl*>(data);
    // Stored before the callback, so shown() already agrees with the argument when hostChanged
    // asks.
    impl->shown = connected;
    if (impl->hostChanged) impl->hostChanged(connected);
}

// Decodes the whole image once just to learn whether it can be shown; the pixbuf is dropped and
// the indicator gets the path.
bool loadable(const std::string& path) {
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (image == nullptr) return false;
    g_object_unref(image);
    return true;
}

} // namespace

Tray::Tray(TraySetup setup) : impl(std::make_unique<Impl>()) {
    impl->hostChanged = std::move(setup.hostChanged);
    const bool image = !setup.iconPath.empty() && loadable(setup.iconPath);
    impl->indicator = app_indicator_new(setup.id.c_str(), image ? setup.iconPath.c_str() : "",
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(impl->indicator, setup.title.c_str());
    if (!image) app_indicator_set_label(impl->indicator, setup.label.c_str(), setup.label.c_str());
    impl->menu = impl->menus.build(setup.items, nullptr);
    // The Tray's own reference, given back in the destructor after the menu is destroyed.
    g_object_ref_sink(impl->menu);
    app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
    g_signal_connect(impl->indicator, "connection-changed", G_CALLBACK(onConnection), impl.get());
    app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
    // The handler's data is the Impl, which goes with this Tray, so it is cut off before the
    // indicator is released.
    g_signal_handlers_disconnect_by_data(impl->indicator, impl.get());
    g_object_unref(impl->indicator);
    gtk_widget_destroy(impl->menu);
    g_object_unref(impl->menu);
}

void Tray::setChecked(bool on) { impl->menus.setChecked(on); }

bool Tray::shown() const { return impl->shown; }

bool trayHostPresent() {
    // The process's one session-bus connection, which the tray item takes up
    // next: it is kept, since a last reference dropped here can still be
    // finishing on the bus's own thread when the item asks for the bus, and
    // the item would then get a connection on its way out.
    static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusWaitMs, nullptr, nullptr);
    // An error and a time-out after kBusWaitMs both count as no host.
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

} // namespace orvane::desktop
