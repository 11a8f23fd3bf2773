/*
 * Wraps GTK's main loop and GLib's sources and thread pools behind plain std::function calls. Each
 * piece of work is moved to the heap and travels through the C callbacks as a raw pointer. Main
 * loop sources free it through dropWork when they are removed, while pool threads free it
 * themselves after running it.
 */
#include "platform/desktop/Desktop.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>

namespace orvane::desktop {

namespace {

using Work = std::function<void()>;

// Relays for the page may wait long for a hung engine; this many may wait at once.
constexpr int kUserThreads = 32;
constexpr int kUtilityThreads = 4;

// Takes ownership, because a pool has no destroy callback for each item; the work is deleted on
// the pool's thread.
void runWork(gpointer data, gpointer) {
    std::unique_ptr<Work> work(static_cast<Work*>(data));
    (*work)();
}

// Must not delete the work: returning G_SOURCE_REMOVE makes GLib call dropWork.
gboolean runOnce(gpointer data) {
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

gboolean runAgain(gpointer data) {
    (*static_cast<Work*>(data))();
    return G_SOURCE_CONTINUE;
}

void dropWork(gpointer data) { delete static_cast<Work*>(data); }

// The first call makes both pools, whichever lane it asks for. Work beyond a pool's thread limit
// queues, so a full Utility lane does not hold up User.
GThreadPool* pool(Lane lane) {
    // Made once and kept for the life of the process: threads still waiting
    // for an engine when the app ends are simply ended with it.
    static GThreadPool* const user = g_thread_pool_new(runWork, nullptr, kUserThreads, FALSE, nullptr);
    static GThreadPool* const utility = g_thread_pool_new(runWork, nullptr, kUtilityThreads, FALSE, nullptr);
    return lane == Lane::User ? user : utility;
}

} // namespace

bool open(int& argc, char**& argv) { return gtk_init_check(&argc, &argv); }

void run() { gtk_main(); }

void quit() {
    // GTK complains when asked to quit with no loop running, so a call before run does nothing and
    // is not remembered.
    if (gtk_main_level() > 0) gtk_main_quit();
}

void onMain(std::function<void()> work) {
    // Default priority instead of the lower idle one, so a busy interface does not hold this work
    // back behind redraws.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Work(std::move(work)), dropWork);
}

void inBackground(Lane lane, std::function<void()> work) {
    g_thread_pool_push(pool(lane), new Work(std::move(work)), nullptr);
}

void every(unsigned periodMs, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs, runAgain, new Work(std::move(work)), dropWork);
}

void after(unsigned delayMs, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, delayMs, runOnce, new Work(std::move(work)), dropWork);
}

void whenReadable(int fd, std::function<void()> work) {
    // The source fires as long as input is waiting, so work has to read from fd or it is called
    // again at once.
    g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_CONTINUE;
        },
        new Work(std::move(work)), dropWork);
}

bool openWithDefault(const std::string& uri, std::string& error) {
    GError* failure = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &failure)) return true;
    error = failure != nullptr ? failure->message : "no handler";
    g_clear_error(&failure);
    return false;
}

std::string fileUri(const std::string& path) {
    // Gives null for a path that is not absolute, which becomes an empty string here.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri != nullptr ? uri : "";
    g_free(uri);
    return out;
}

bool usableArea(int& width, int& height) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return false;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some displays name no primary monitor; the first one stands in.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return false;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    width = area.width;
    height = area.height;
    return width > 0 && height > 0;
}

// Needs the display from open, since the default settings belong to its screen.
void preferDark() { g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr); }

} // namespace orvane::desktop
