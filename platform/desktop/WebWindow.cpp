/*
 * Runs a GTK window around a WebKit view and turns the toolkit's signals into calls of the owner's
 * handlers. The constructor wires everything up with the Impl as callback data and leaves the
 * window hidden until show. A load then passes through the navigation decision, the scheme handler
 * that serves the bytes, and the load signals that end in loaded or failed. Scripts and snapshots
 * run asynchronously: each hands a heap object to its callback, which frees it, and the shared
 * cancellable tells those callbacks when the window has gone.
 */
#include "platform/desktop/WebWindow.h"

#include "platform/desktop/MenuBuild.h"

#include <cstdio>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace orvane::desktop {

struct WebWindow::Impl {
    // Apart from failed, these are called without a check, so the owner must set them all; calling
    // an empty std::function throws.
    WebWindowHandlers handlers;
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr; // the menu bar above the web view
    WebKitWebView* view = nullptr;
    MenuActions menus;
    std::function<void()> menuOpening;
    GCancellable* cancel = nullptr; // ends the callbacks of work still under way
    // Set by onLoadFailed and cleared when the next load starts, so that the finish signal after a
    // failure is not taken for success.
    bool loadFailed = false;
};

namespace {

using Impl = WebWindow::Impl;

// GLib and WebKit return null for a missing string, which std::string must not be built from.
std::string text(const char* value) { return value != nullptr ? value : ""; }

// Answers one request for the app's scheme while WebKit waits in this call: serve runs on the main
// thread, so a slow one holds up the window.
void serveScheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    Served served = impl->handlers.serve(text(webkit_uri_scheme_request_get_path(request)));
    if (!served.found) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "There is no such file.");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = served.bytes.size();
    // g_bytes_new copies the data, because the stream may be read after this function has returned
    // and served is gone.
    GBytes* bytes = g_bytes_new(served.bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served.contentType.c_str());
    // Exactly these two fields; no-store makes every load read the folder again.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served.contentType.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes over the headers, so they are not freed here, unlike the objects released
    // below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A page can post numbers, objects or null as well; they are dropped here instead of being
    // turned into text. The value belongs to result and is not released.
    if (value == nullptr || !jsc_value_is_string(value)) return;
    gchar* message = jsc_value_to_string(value);
    const std::string body = text(message);
    g_free(message);
    static_cast<Impl*>(data)->handlers.message(body);
}

std::string requestUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request != nullptr ? text(webkit_uri_request_get_uri(request)) : "";
}

// Asks the owner about a navigation and settles it before returning. TRUE tells WebKit that the
// decision has been made; FALSE leaves the other kinds, such as response checks, to WebKit's
// default.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE; // new windows go to "create"
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const std::string uri = requestUri(webkit_navigation_policy_decision_get_navigation_action(navigation));
    if (impl->handlers.navigate(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    static_cast<Impl*>(data)->handlers.newWindow(requestUri(action));
    // With no view returned, WebKit drops the request; the owner has the address and may open it
    // some other way.
    return nullptr;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) impl->loadFailed = false;
    // WebKit sends the finished event after a failed load too, just after load-failed, so the flag
    // is needed to tell the two apart.
    if (event == WEBKIT_LOAD_FINISHED && !impl->loadFailed) impl->handlers.loaded();
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->loadFailed = true;
    if (impl->handlers.failed) impl->handlers.failed(text(uri), error != nullptr ? text(error->message) : "");
    // FALSE lets WebKit go on with its own handling of the failure.
    return FALSE;
}

void onPageEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Impl*>(data)->handlers.pageEnded();
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->handlers.closeRequested();
    return TRUE; // the window is never destroyed by a close
}

// Work under way when the window goes is ended by the window's cancellable;
// its callback then only frees what it was given.
using Evaluated = std::function<void(bool, const std::string&)>;

bool cancelled(GError* error) { return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// Takes back the function that evaluate put on the heap; the unique_ptr frees it on each way out.
// It uses no Impl, since after a cancel the window may already be destroyed when this runs.
void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Evaluated> done(static_cast<Evaluated*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (cancelled(error)) {
        g_error_free(error);
        return;
    }
    // A null value means that the script failed, whereas a script that merely returns nothing
    // gives an undefined value and counts as a success with empty text.
    if (value == nullptr) {
        const std::string message = error != nullptr ? text(error->message) : "the script gave no result";
        g_clear_error(&error);
        (*done)(false, message);
        return;
    }
    std::string out;
    if (!jsc_value_is_undefined(value)) {
        gchar* converted = jsc_value_to_string(value);
        out = text(converted);
        g_free(converted);
    }
    g_object_unref(value);
    (*done)(true, out);
}

// Writes beside the target and then renames, so a reader of path finds either the old picture or
// the whole new one. For "shot.png" the data first goes to "shot.png.tmp"; being in the same
// directory, the rename stays within one file system.
bool writePng(cairo_surface_t* surface, const std::string& path) {
    const std::string temporary = path + ".tmp";
    if (cairo_surface_write_to_png(surface, temporary.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

struct SnapshotJob {
    std::string path;
    std::function<void(bool, const std::string&)> done;
};

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // As in onEvaluated, done is not called after a cancel, because what it refers to may have
    // gone with the window.
    if (cancelled(error)) {
        g_error_free(error);
        return;
    }
    const std::string reason = error != nullptr ? text(error->message) : "";
    g_clear_error(&error);
    bool ok = false;
    if (surface != nullptr) {
        ok = writePng(surface, job->path);
        cairo_surface_destroy(surface);
    }
    job->done(ok, reason);
}

void applyBackground(GtkWidget* window, unsigned rgb) {
    char css[96];
    // The mask drops bits above the 24 of the colour, and the padding keeps six digits: 0x1A2B
    // becomes #001a2b. The finished rule is 49 characters, well within the buffer.
    std::snprintf(css, sizeof css, "window.orvane-face { background-color: #%06x; }", rgb & 0xFFFFFFu);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    gtk_style_context_add_class(style, "orvane-face");
    // Added to this window's own style context, so the rule does not reach other windows or
    // dialogs; the context keeps the provider after the unref below.
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void onMenuShow(GtkWidget*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->menuOpening) impl->menuOpening();
}

} // namespace

WebWindow::WebWindow(const WebWindowSetup& setup, WebWindowHandlers handlers) : impl(std::make_unique<Impl>()) {
    impl->handlers = std::move(handlers);
    impl->cancel = g_cancellable_new();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl->window = window;
    gtk_window_set_title(GTK_WINDOW(window), setup.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), setup.width, setup.height);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    applyBackground(window, setup.background);
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), impl.get());

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, setup.scheme.c_str(), serveScheme, impl.get(), nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(setup.pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string signal = "script-message-received::" + setup.messageHandler;
    // Connected before the handler is registered, so that no message can arrive unheard. The
    // handler name is the signal's detail: for "host" the signal is
    // "script-message-received::host".
    g_signal_connect(content, signal.c_str(), G_CALLBACK(onMessage), impl.get());
    webkit_user_content_manager_register_script_message_handler(content, setup.messageHandler.c_str());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, setup.devtools);

    // The context and the content manager can only be given while the view is constructed. The
    // view takes its own references, so the local ones are dropped right after.
    impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);

    const GdkRGBA clear{0, 0, 0, 0};
    // A transparent view lets the window's colour from applyBackground show until the page paints
    // its own.
    webkit_web_view_set_background_color(impl->view, &clear);
    // The minimum is set on the view and not on the window, so it applies to the page area and a
    // menu bar adds to it.
    gtk_widget_set_size_request(GTK_WIDGET(impl->view), setup.minWidth, setup.minHeight);
    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(onDecidePolicy), impl.get());
    g_signal_connect(impl->view, "create", G_CALLBACK(onCreate), impl.get());
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(onLoadChanged), impl.get());
    g_signal_connect(impl->view, "load-failed", G_CALLBACK(onLoadFailed), impl.get());
    g_signal_connect(impl->view, "web-process-terminated", G_CALLBACK(onPageEnded), impl.get());
    impl->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed from the end, so that the bar setMenuBar later packs from the start lands above it.
    gtk_box_pack_end(GTK_BOX(impl->box), GTK_WIDGET(impl->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), impl->box);
    gtk_widget_show(GTK_WIDGET(impl->view));
    gtk_widget_show(impl->box);
}

WebWindow::~WebWindow() {
    // Cancelled first: callbacks still pending then report a cancelled error, and onEvaluated and
    // onSnapshot return without calling the owner.
    g_cancellable_cancel(impl->cancel);
    // Keeps the view's signals from reaching the Impl while the window is being torn down.
    g_signal_handlers_disconnect_by_data(impl->view, impl.get());
    gtk_widget_destroy(impl->window);
    g_object_unref(impl->cancel);
}

// Builds one submenu for each spec, all sharing one accelerator group so that their shortcuts work
// across the window. Call it before the first show, since GTK uses the default size only then.
void WebWindow::setMenuBar(const std::vector<MenuSpec>& menus, std::function<void()> opening) {
    impl->menuOpening = std::move(opening);
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(impl->window), accel);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const MenuSpec& spec : menus) {
        GtkWidget* top = gtk_menu_item_new_with_label(spec.title.c_str());
        GtkWidget* menu = impl->menus.build(spec.items, accel);
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        g_signal_connect(menu, "show", G_CALLBACK(onMenuShow), impl.get());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        gtk_widget_show(top);
    }
    // The window holds its own reference to the group.
    g_object_unref(accel);
    gtk_box_pack_start(GTK_BOX(impl->box), bar, FALSE, FALSE, 0);
    gtk_widget_show(bar);
    // The page keeps the size asked for; the bar comes on top of it.
    int width = 0, height = 0, barHeight = 0;
    // With a default size of 900 by 600 and a bar 27 high, the window becomes 900 by 627 and the
    // page keeps its 600. The bar has to be visible by now, because GTK gives a hidden widget a
    // height of 0.
    gtk_window_get_default_size(GTK_WINDOW(impl->window), &width, &height);
    gtk_widget_get_preferred_height(bar, nullptr, &barHeight);
    gtk_window_set_default_size(GTK_WINDOW(impl->window), width, height + barHeight);
}

void WebWindow::setChecked(bool on) { impl->menus.setChecked(on); }

void WebWindow::edit(const std::string& command) {
    webkit_web_view_execute_editing_command(impl->view, command.c_str());
}

void WebWindow::minimize() { gtk_window_iconify(GTK_WINDOW(impl->window)); }

void WebWindow::about(const std::string& name, const std::string& version) {
    GtkWidget* dialog = gtk_about_dialog_new();
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(impl->window));
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
    // The dialog is shown without a nested main loop, so this call returns at once and the dialog
    // destroys itself when it is answered.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void WebWindow::alert(const std::string& message, const std::string& detail) {
    // The text goes through "%s" because this argument is a printf format; a message such as "50%
    // done" would otherwise be misread.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(impl->window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void WebWindow::load(const std::string& uri) { webkit_web_view_load_uri(impl->view, uri.c_str()); }

void WebWindow::reload() { webkit_web_view_reload(impl->view); }

void WebWindow::show() {
    gtk_widget_show(impl->window);
    gtk_window_present(GTK_WINDOW(impl->window));
}

void WebWindow::hide() { gtk_widget_hide(impl->window); }

// Tells whether the window has been shown and not hidden; a minimized window still counts as
// shown.
bool WebWindow::shown() const { return gtk_widget_get_visible(impl->window); }

void WebWindow::evaluate(const std::string& script, std::function<void(bool, const std::string&)> done) {
    // Without done there is nobody to tell, so neither a callback nor the cancellable is passed
    // and errors go unreported.
    if (!done) {
        webkit_web_view_evaluate_javascript(impl->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // Ownership of the new function passes to onEvaluated, which WebKit calls once, also after a
    // cancel.
    webkit_web_view_evaluate_javascript(impl->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        impl->cancel, onEvaluated, new Evaluated(std::move(done)));
}

void WebWindow::snapshot(const std::string& path, std::function<void(bool, const std::string&)> done) {
    // The job carries path and done to onSnapshot, which frees it. done is called there without a
    // check, so it must not be empty.
    webkit_web_view_get_snapshot(impl->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, impl->cancel,
                                 onSnapshot, new SnapshotJob{path, std::move(done)});
}

} // namespace orvane::desktop
