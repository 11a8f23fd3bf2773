#pragma once
// The Show view's running order and Go, for the show's page tests: the
// church template's cues, where things lie and whether Go is in sight.
#include "page_views.h"

namespace orvane::test {
inline namespace show_views {

// The church template's running order.
inline const std::vector<std::string> kCues{"Walk-in", "Welcome",  "Announcements", "Worship",
                                            "Sermon",  "Response", "Closing"};

// Where an element lies in the window, brought into sight only as far as it
// must be ("nearest"; the page keeps it clear of its sticky bars).
inline std::pair<int, int> placeOf(AppRun& app, const std::string& selector, int index = 0) {
    const jr::V at = jr::parse(app.js("(function(){var e=document.querySelectorAll(" + jsText(selector) + ")[" +
                                      std::to_string(index) +
                                      "];e.scrollIntoView({block:'nearest'});var r=e.getBoundingClientRect();"
                                      "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2,"
                                      "top:window.outerHeight-window.innerHeight});})()"));
    return {static_cast<int>(at["x"].number), static_cast<int>(at["y"].number + at["top"].number)};
}

// The places of Go, Back, Send again, the message line and the running order's
// lines in the page (not the window), as one text to compare.
inline const std::string kPlaces =
    "JSON.stringify(Array.prototype.map.call(document.querySelectorAll("
    "'button.go,button.back,button.again,.said,ol.cues li'),function(e){"
    "var r=e.getBoundingClientRect();return [Math.round(r.left),Math.round(r.top+scrollY),"
    "Math.round(r.width),Math.round(r.height)].join(' ');}))";

// "whole" when Go, Back, Send again and the current cue are all in the window,
// below the header and on top where they are.
inline const std::string kGoInSight =
    "(function(){var head=document.querySelector('header').getBoundingClientRect().bottom;var out=[];"
    "['button.go','button.back','button.again','.current-cue'].forEach(function(s){"
    "var e=document.querySelector(s);var r=e.getBoundingClientRect();"
    "var hit=document.elementFromPoint(r.left+r.width/2,r.top+r.height/2);"
    "if(r.height===0||r.top<head-0.5||r.bottom>innerHeight+0.5||!(hit===e||e.contains(hit)))"
    "out.push(s+' at '+Math.round(r.top)+'..'+Math.round(r.bottom)+' under '+Math.round(head));});"
    "return out.length?out.join('; '):'whole';})()";

inline size_t cuesLogged(AppRun& app) {
    size_t n = 0;
    const jr::V space = spaceOf(app);
    for (const auto& entry : space["log"].array) n += entry["event"].string == "Cue" ? 1 : 0;
    return n;
}

class ShowPage : public PageViews {
protected:
    // The app on Show, with a church space and its running order listed.
    void startChurch(const std::string& title) {
        start(title, "show");
        app.engine(R"({"cmd":"space.create","template":"church","name":"Sunday"})");
        id = spaceOf(app)["id"].string;
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(until("document.querySelectorAll('ol.cues li').length+''", "7"), "7");
    }
    // A show command sent straight to the engine, as another window or another
    // member of the space would send it.
    void elsewhere(const std::string& cmd, const std::string& more = "") {
        app.engine(R"({"cmd":")" + cmd + R"(","space":")" + id + "\"" + more + "}");
    }
    std::string id;
};

} // namespace show_views
} // namespace orvane::test
