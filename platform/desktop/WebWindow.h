#pragma once
// One window filled by a web view (GTK 3 and WebKitGTK 4.1): pages come from
// one address scheme of the app's own, a script is injected at the start of
// every page, and the page posts text messages to one named handler. The
// owner decides what is served, which navigations go ahead and what a
// message means; this layer only carries them. Main thread only.
#include "platform/desktop/Menu.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::desktop {

struct WebWindowSetup {
    int width = 0; // content size at the start
    int height = 0;
    int minWidth = 0; // smallest content size
    int minHeight = 0;
    std::string title;
    unsigned background = 0;    // 0xRRGGBB, shown until the page paints
    std::string scheme;         // served by Handlers::serve
    std::string pageScript;     // runs at document start, in the main frame only
    std::string messageHandler; // window.webkit.messageHandlers.<name>.postMessage(text)
    bool devtools = false;
};

// What the app serves for one address of its scheme.
struct Served {
    bool found = false; // false: the request fails as a missing file
    std::string contentType;
    std::string bytes;
};

struct WebWindowHandlers {
    // The address's path, percent escapes as they stand.
    std::function<Served(const std::string& path)> serve;
    // Messages that are not text never reach the app.
    std::function<void(const std::string& text)> message;
    // A navigation of the page or a frame: true lets it go ahead.
    std::function<bool(const std::string& uri)> navigate;
    // The page asked for a new window; none is ever made.
    std::function<void(const std::string& uri)> newWindow;
    // A page finished loading (not after a failed load).
    std::function<void()> loaded;
    // A page did not load: its address and what went wrong. May be empty.
    std::function<void(const std::string& uri, const std::string& why)> failed;
    // The page's process ended (crashed or killed).
    std::function<void()> pageEnded;
    // The user asked to close the window; it stays until hide.
    std::function<void()> closeRequested;
};

class WebWindow {
public:
    WebWindow(const WebWindowSetup& setup, WebWindowHandlers handlers);
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;
    ~WebWindow();

    // A menu bar above the web view; opening runs whenever one of its menus
    // opens (before it shows). Set once.
    void setMenuBar(const std::vector<MenuSpec>& menus, std::function<void()> opening);
    // The mark of every check item of the menu bar; no action runs.
    void setChecked(bool on);

    // An editing command of the web view: "Undo", "Redo", "Cut", "Copy",
    // "Paste", "SelectAll".
    void edit(const std::string& command);
    void minimize();
    void about(const std::string& name, const std::string& version);
    // A modal message over the window; it goes when the user dismisses it.
    void alert(const std::string& message, const std::string& detail);

    void load(const std::string& uri);
    void reload();
    void show();
    void hide();
    bool shown() const;

    // Runs a script in the page; done (when given) gets the text form of the
    // result ("" for undefined) or, with ok false, the error's description.
    void evaluate(const std::string& script, std::function<void(bool ok, const std::string& text)> done = nullptr);

    // A picture of the visible page as PNG, written to path in one step.
    void snapshot(const std::string& path, std::function<void(bool ok, const std::string& error)> done);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace orvane::desktop
