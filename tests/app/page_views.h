#pragma once
// The page's views in the real app, used through the page (a real pointer
// where a test says so) and checked in the engine's state. Each test leaves a
// picture of its view in <build>/test-output/page-views/ for a person to look at.
#include "app_support.h"
#include "x_keys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace orvane::test {
// Its own namespace: one program holds every page test, and the two sets of
// page helpers share names.
inline namespace show_views {

inline std::string outputFolder() {
    const std::string folder = buildDir() + "/test-output";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/page-views").c_str(), 0755);
    return folder + "/page-views";
}

// A picture of the app's window as the display shows it.
inline void picture(const std::string& window, const std::string& name) {
    const std::string file = outputFolder() + "/" + name + ".png";
    unlink(file.c_str());
    std::this_thread::sleep_for(500ms); // the last change painted
    commandOutput("DISPLAY=" + testDisplay() + " import -window " + window + " '" + file + "' 2>&1");
    EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
}

inline std::string press(const std::string& selector) {
    return "(function(){var b=document.querySelector(" + jsText(selector) +
           ");if(!b)return 'missing';if(b.disabled)return 'disabled';if(b.tagName==='FORM')b.requestSubmit();"
           "else b.click();return 'pressed';})()";
}

inline std::string setField(const std::string& selector, const std::string& value) {
    return "(function(){var f=document.querySelector(" + jsText(selector) +
           ");if(!f)return 'missing';f.value=" + jsText(value) +
           ";f.dispatchEvent(new Event('input',{bubbles:true}));"
           "f.dispatchEvent(new Event('change',{bubbles:true}));return f.value;})()";
}

// A page's answer that holds some text (not the helpers' "missing").
inline bool nonEmptyText(const std::string& text) { return !text.empty() && text != "missing"; }

inline std::string textOf(const std::string& selector) {
    return "(function(){var n=document.querySelector(" + jsText(selector) + ");return n?n.textContent:'';})()";
}

// Where the middle of an element lies in the window: the page's own place
// under the menu bar, then the element's place in the page.
inline std::pair<int, int> middleOf(AppRun& app, const std::string& selector) {
    const jr::V at = jr::parse(app.js("(function(){var e=document.querySelector(" + jsText(selector) +
                                      ");e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
                                      "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2,"
                                      "top:window.outerHeight-window.innerHeight});})()"));
    return {static_cast<int>(at["x"].number), static_cast<int>(at["y"].number + at["top"].number)};
}

inline std::string pointer(const std::string& window, std::pair<int, int> at, const std::string& what) {
    return commandOutput("DISPLAY=" + testDisplay() + " xdotool mousemove --window " + window + " " +
                         std::to_string(at.first) + " " + std::to_string(at.second) + " " + what + " 2>&1");
}

// A click of the real pointer that reached the page. On a loaded machine a
// click sent through the X server is now and then lost before the app gets
// it: the page sees no release at all. Only such a click is made again; one
// the page saw and did nothing with is left for the test to catch.
inline void click(AppRun& app, const std::string& window, std::pair<int, int> at) {
    const std::string seen = "(function(){if(!window.__releases){window.__releases={n:0};"
                             "addEventListener('mouseup',function(){window.__releases.n++;},true);}"
                             "return window.__releases.n+'';})()";
    for (int attempt = 1;; ++attempt) {
        const std::string before = app.js(seen);
        const std::string said = pointer(window, at, "click 1");
        if (before.empty() || attempt == 3 ||
            app.jsUntil(seen, [&](const std::string& now) { return now != before; }, 20s) != before)
            return;
        std::cerr << "The page saw no click at " << at.first << "," << at.second << " (xdotool: \"" << said
                  << "\"); clicking again.\n";
    }
}

// The app on a display of its own (a real pointer must find its window on
// top), its engine answering and the page's errors kept.
class PageViews : public ::testing::Test {
protected:
    void start(const std::string& title, const std::string& view) {
        ASSERT_TRUE(display.ready());
        ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=" + title, "ORVANE_WINDOW=1280x900"}))
            << app.log() << app.output();
        window = windowOf(title);
        ASSERT_FALSE(window.empty());
        app.js("window.__errors=[];window.addEventListener('error',function(e){window.__errors.push(e.message);});"
               "location.hash='#" +
               view + "';1");
    }
    void TearDown() override {
        if (!window.empty()) {
            EXPECT_EQ(app.js("JSON.stringify(window.__errors)"), "[]");
        }
    }
    std::string until(const std::string& script, const std::string& wanted) {
        return app.jsUntil(script, [&](const std::string& r) { return r == wanted; });
    }

    OwnDisplay display;
    TempFolder root;
    AppRun app{root};
    std::string window;
};

inline jr::V spaceOf(AppRun& app) {
    const jr::V spaces = app.engine(R"({"cmd":"spaces"})")["spaces"];
    return spaces.array.empty() ? jr::V{} : spaces.array[0];
}

} // namespace show_views
} // namespace orvane::test
