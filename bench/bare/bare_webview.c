/* A bare WebKitGTK window, the floor of the app's start: GTK 3 and
 * WebKitGTK 4.1 load a small local page; on the load's end the program
 * prints the wall clock in ms and ends. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    printf("loaded %lld\n", (long long)(g_get_real_time() / 1000));
    fflush(stdout);
    gtk_main_quit();
}

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><head><title>Bare</title></head>"
                              "<body style='background:#1b1a19;color:#eee'><p>Bare</p></body></html>",
                              "file:///");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
