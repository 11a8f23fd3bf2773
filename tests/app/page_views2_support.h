#pragma once
// Driving the page's views in the real app: fields set and buttons pressed as
// a person would, views chosen from the navigation, and pictures of them.
#include "app_support.h"

#include <filesystem>
#include <string>

namespace orvane::test {
// Its own namespace: one program holds every page test, and the two sets of
// page helpers share names.
inline namespace connection_views {

// Sets a field of the page and lets it know, as typing would.
inline std::string setField(const std::string& selector, const std::string& value) {
    return "(function(){var f=document.querySelector(" + jsText(selector) +
           ");if(!f)return 'missing';f.value=" + jsText(value) +
           ";f.dispatchEvent(new Event('input'));f.dispatchEvent(new Event('change'));return 'set';})()";
}

// Clicks a button or a switch, or submits a form.
inline std::string press(const std::string& selector) {
    return "(function(){var b=document.querySelector(" + jsText(selector) +
           ");if(!b)return 'missing';if(b.tagName==='FORM')b.requestSubmit();else b.click();return 'pressed';})()";
}

inline std::string textOf(const std::string& selector) {
    return "(function(){var n=document.querySelector(" + jsText(selector) + ");return n?n.textContent:'';})()";
}

// The value of the option whose words contain the text (or 'missing').
inline std::string chooseByWords(const std::string& select, const std::string& words) {
    return "(function(){var s=document.querySelector(" + jsText(select) +
           ");if(!s)return 'missing';var o=Array.prototype.find.call(s.options,function(o){return o.text.indexOf(" +
           jsText(words) +
           ")>=0});if(!o)return 'missing';s.value=o.value;s.dispatchEvent(new Event('change'));return o.value;})()";
}

// Picks a view from the navigation by its name, as a click would; "shown"
// once its section is the one shown.
inline std::string openView(AppRun& app, const std::string& name) {
    const std::string click = "(function(){var a=Array.prototype.find.call(document.querySelectorAll('#views a'),"
                              "function(a){return a.textContent===" +
                              jsText(name) + "});if(!a)return 'missing';a.click();return a.dataset.view;})()";
    // The navigation is there once the page's modules ran.
    const std::string view = app.jsUntil(
        click, [](const std::string& r) { return r != "missing" && !r.empty() && r.rfind("ERROR", 0) != 0; },
        std::chrono::seconds(30));
    if (view == "missing" || view.empty()) return "missing";
    return app.jsUntil(
        "(function(){var s=document.querySelector('main > section[data-view=\"" + view +
            "\"]');return s&&!s.hidden?'shown':'hidden';})()",
        [](const std::string& r) { return r == "shown"; }, std::chrono::seconds(10));
}

inline bool nonEmpty(const std::string& text) { return !text.empty() && text != "missing"; }

// Where a test's pictures go: <build>/test-output/<test>/.
inline std::string shotFolder(const std::string& test) {
    const std::string folder = buildDir() + "/test-output/" + test;
    std::filesystem::create_directories(folder);
    return folder;
}

// A picture of the window as it is now; true once the app wrote it.
inline bool shot(AppRun& app, const std::string& path) {
    std::filesystem::remove(path);
    const std::string times = "snapshot written: " + path;
    const size_t before = occurrences(app.log(), times);
    {
        std::ofstream file(app.home + "/app-test.shot.tmp", std::ios::binary);
        file << path;
    }
    std::rename((app.home + "/app-test.shot.tmp").c_str(), (app.home + "/app-test.shot").c_str());
    return app.waitLog(times, before + 1, std::chrono::seconds(30));
}

} // namespace connection_views
} // namespace orvane::test
