// The notice bar of what this computer lacks: raised by a person's request,
// never by opening a view; closed from the keyboard; covering no control.
#include "page_views.h"

namespace orvane::test {
namespace {

const std::string kBar = "(function(){var b=document.getElementById('macLater');"
                         "return b&&b.style.display!=='none'?b.textContent:'none';})()";

// "clear" when every control of the shown view, scrolled to its end, lies
// above the notice bar (the part of it a scrolling box lets show); else the
// controls it covers.
const std::string kClear =
    "(function(){scrollTo(0,1e6);var bar=document.getElementById('macLater').getBoundingClientRect().top;"
    "var covered=[];document.querySelectorAll('main section:not([hidden]) :is(button,input,select,textarea,a)')"
    ".forEach(function(e){var r=e.getBoundingClientRect();var top=r.top,bottom=r.bottom;"
    "for(var p=e.parentElement;p;p=p.parentElement){if(getComputedStyle(p).overflowY==='visible')continue;"
    "var box=p.getBoundingClientRect();top=Math.max(top,box.top);bottom=Math.min(bottom,box.bottom);}"
    "if(r.height>0&&bottom>top&&bottom>bar)"
    "covered.push((e.getAttribute('aria-label')||e.textContent||e.tagName).trim());});"
    "return covered.length?covered.join(', '):'clear';})()";

TEST_F(PageViews, TheNoticeBarComesOnlyWhenAPersonAsksForWhatIsNotHereAndCoversNoControl) {
    ORVANE_NEED_APP();
    start("Orvane notices", "sound");
    // The sound record says what this computer lacks every time it is read.
    ASSERT_NE(app.engine(R"({"cmd":"audio"})")["ndi"]["why"].string.find("not on this computer yet"),
              std::string::npos);
    // The views in the navigation, once the page has drawn it.
    std::vector<std::string> views;
    for (const auto& view : jr::parse(app.jsUntil("JSON.stringify(Array.prototype.map.call("
                                                  "document.querySelectorAll('#views a'),function(a){"
                                                  "return a.dataset.view;}))",
                                                  [](const std::string& r) { return jr::parse(r).array.size() > 5; }))
                                .array)
        views.push_back(view.string);
    ASSERT_GT(views.size(), 5u);
    // The view shown, as the page has it.
    const auto open = [&](const std::string& view) {
        app.js("location.hash='#" + view + "';1");
        return until("document.documentElement.dataset.view", view) == view;
    };

    // Every view opened, its records read: no notice.
    EXPECT_NE(app.jsUntil("JSON.stringify((window.orvaneApp.records.audioDevices||{}).result||null)",
                          [](const std::string& r) { return r.find("not on this computer yet") != std::string::npos; }),
              "null");
    for (const std::string& view : views) {
        ASSERT_TRUE(open(view)) << view;
        std::this_thread::sleep_for(1500ms); // time for its records' answers to come
        EXPECT_EQ(app.js(kBar), "none") << "opening " << view << " raised a notice";
    }

    // A lighting deck, so that Devices ends in its playback faders.
    app.js("location.hash='#devices';1");
    EXPECT_EQ(until(setField("select[aria-label='Kind of device']", "deck"), "deck"), "deck");
    app.js(setField("input[aria-label='Name of the new device']", "Stage lights"));
    app.js(press("form.add-device"));
    ASSERT_EQ(until("document.querySelector(\"input[aria-label='Level of playback 1']\")?'there':''", "there"),
              "there");

    // A person asks for NDI sending, which this computer lacks: the bar says so.
    app.js("window.orvaneApp.act({cmd:'audio.set',ndiSend:true});1");
    EXPECT_NE(
        app.jsUntil(kBar, [](const std::string& r) { return r != "none"; }).find("NDI is not on this computer yet"),
        std::string::npos);

    // No view's last controls lie under it.
    for (const std::string& view : views) {
        ASSERT_TRUE(open(view)) << view;
        std::this_thread::sleep_for(800ms); // time for its records' answers to be drawn
        EXPECT_EQ(app.js(kClear), "clear") << "in " << view;
    }
    // A window that fits the screen, for the picture: the bar's room follows.
    commandOutput("DISPLAY=" + testDisplay() + " xdotool windowsize --sync " + window + " 1280 760 2>&1");
    app.js("location.hash='#devices';1");
    EXPECT_EQ(until("innerHeight<800+''", "true"), "true");
    EXPECT_EQ(app.js(kClear), "clear");
    picture(window, "notice-devices");

    // Its close mark is a labelled button the keyboard reaches after the page's last control.
    app.js("(function(){var all=document.querySelectorAll('main section:not([hidden]) :is(button,input,select,a)');"
           "for(var i=all.length-1;i>=0;i--)if(all[i].getBoundingClientRect().height>0&&!all[i].disabled){"
           "all[i].focus();break;}return 1;})()");
    typeKey(window, "Tab");
    EXPECT_EQ(until("(function(){var e=document.activeElement;return e.tagName+' '+e.getAttribute('aria-label')+' '+"
                    "!!e.closest('#macLater');})()",
                    "BUTTON Close the notice true"),
              "BUTTON Close the notice true");
    typeKey(window, "Return");
    EXPECT_EQ(until(kBar, "none"), "none");
    EXPECT_EQ(app.js("document.body.style.paddingBottom"), "");
}

} // namespace
} // namespace orvane::test
