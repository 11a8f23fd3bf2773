// The page's Show: the running order, Go by the pointer, the lock, timers, the schedule and the log.
#include "page_views.h"

namespace orvane::test {
namespace {

TEST_F(PageViews, ShowStartsAndGoMovesTheCurrentCue) {
    ORVANE_NEED_APP();
    start("Orvane show", "show");
    ASSERT_TRUE(app.engine(R"({"cmd":"space.create","template":"church","name":"Sunday"})").type == jr::V::Object);
    const std::string id = spaceOf(app)["id"].string;
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(app.engine(R"({"cmd":"space.set","space":")" + id + R"(","pin":"1234"})").type, jr::V::Object);

    // The running order in order, nothing current before the show starts.
    EXPECT_EQ(until("document.querySelectorAll('section[data-view=show] ol.cues li').length+''", "7"), "7");
    EXPECT_EQ(app.js("document.querySelectorAll('ol.cues li[aria-current]').length+''"), "0");

    // A weekly announcement added to the schedule from its pickers, listed in words.
    app.js(setField("select[aria-label='What to do']", "announce"));
    app.js("document.querySelector('input[aria-label=Sun]').click();document.querySelector('input[aria-label=Sat]')"
           ".click();1");
    app.js(setField("input[aria-label='Time of day']", "18:30"));
    app.js(setField("input[aria-label='Text to announce']", "Soundcheck"));
    app.js("document.querySelector(\"input[aria-label='Text to announce']\").form.requestSubmit()");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["schedule"].array.size() == 6; }, 30s));
    const jr::V added = spaceOf(app)["schedule"].array[5];
    EXPECT_EQ(added["days"].number, 65);
    EXPECT_EQ(added["minute"].number, 18 * 60 + 30);
    EXPECT_EQ(added["arg"].string, "Soundcheck");
    EXPECT_EQ(until("document.querySelectorAll('li.event')[5]?document.querySelectorAll('li.event')[5]"
                    ".querySelector('.name').textContent:''",
                    "weekends at 18:30 · Announce “Soundcheck”"),
              "weekends at 18:30 · Announce “Soundcheck”");
    EXPECT_EQ(app.js("document.querySelector('button.go').disabled+''"), "false");
    ASSERT_EQ(app.js(press("section[data-view=show] .stage button:not([hidden])")), "pressed");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["showOn"].boolean; }, 30s));

    // Go with the pointer: the first cue, then the second.
    EXPECT_EQ(until("document.querySelector('button.go').getBoundingClientRect().height>0+''", "true"), "true");
    pointer(window, middleOf(app, "button.go"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s))
        << spaceOf(app)["live"]["current"].number;
    pointer(window, middleOf(app, "button.go"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 1; }, 30s));
    EXPECT_EQ(until(textOf("ol.cues li[aria-current] .name"), "Welcome"), "Welcome");
    EXPECT_EQ(app.js("document.querySelectorAll('ol.cues li[aria-current]').length+''"), "1");

    // A cue chosen from the list and sent by Go, then Back.
    app.js("document.querySelectorAll('ol.cues li .cue-pick')[4].click()");
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 5. Sermon (chosen)"), "Next: 5. Sermon (chosen)");
    app.js(press("button.go"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 4; }, 30s));
    EXPECT_EQ(until(textOf("ol.cues li[aria-current] .name"), "Sermon"), "Sermon");
    app.js(press("button.back"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 3; }, 30s));

    // The church space blocks changes in service mode: adding a cue is
    // offered disabled with the reason, and a wrong PIN is refused beside Unlock.
    EXPECT_EQ(until("document.querySelector('ol.cues + form button').disabled+''", "true"), "true");
    EXPECT_NE(app.js("document.querySelector('ol.cues + form button').title").find("Service mode is on"),
              std::string::npos);
    app.js(setField(".unlock input[type=password]", "0000"));
    app.js(press(".unlock button"));
    EXPECT_EQ(app.jsUntil(textOf(".unlock .refusal"), [](const std::string& r) { return !r.empty(); }), "Wrong PIN.");
    EXPECT_EQ(app.js("document.querySelector('.unlock input').type"), "password");

    // A timer counts live as mm:ss.
    ASSERT_EQ(app.js(setField("input[aria-label='Name of the new timer']", "Sermon")), "Sermon");
    app.js(setField("input[aria-label^='Minutes']", "10"));
    app.js("document.querySelector(\"input[aria-label='Name of the new timer']\").form.requestSubmit()");
    EXPECT_EQ(until(textOf("li.timer .clock"), "10:00"), "10:00");
    app.js(press("li.timer .actions button"));
    EXPECT_TRUE(waitFor([&] { return app.js(textOf("li.timer .clock")) < "10:00"; }, 10s))
        << app.js(textOf("li.timer .clock"));

    // The log exported by a button, the written file named.
    app.js(press("section[data-view=show] .panel:last-child button"));
    const std::string written = app.jsUntil(textOf("section[data-view=show] .panel:last-child [role=status]"),
                                            [](const std::string& r) { return !r.empty(); });
    ASSERT_EQ(written.rfind("Written to ", 0), 0u) << written;
    EXPECT_NE(slurp(written.substr(11)).find("Service started"), std::string::npos) << written;
    picture(window, "show");
    app.js("document.documentElement.dataset.theme='light';1");
    picture(window, "show-light");
}

// The church template's running order.
const std::vector<std::string> kCues{"Walk-in", "Welcome", "Announcements", "Worship", "Sermon", "Response", "Closing"};

// Where an element lies in the window, brought into sight only as far as it
// must be ("nearest"; the page keeps it clear of its sticky bars).
std::pair<int, int> placeOf(AppRun& app, const std::string& selector, int index = 0) {
    const jr::V at = jr::parse(app.js("(function(){var e=document.querySelectorAll(" + jsText(selector) + ")[" +
                                      std::to_string(index) +
                                      "];e.scrollIntoView({block:'nearest'});var r=e.getBoundingClientRect();"
                                      "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2,"
                                      "top:window.outerHeight-window.innerHeight});})()"));
    return {static_cast<int>(at["x"].number), static_cast<int>(at["y"].number + at["top"].number)};
}

// The places of Go, Back, Send again, the message line and the running order's
// lines in the page (not the window), as one text to compare.
const std::string kPlaces = "JSON.stringify(Array.prototype.map.call(document.querySelectorAll("
                            "'button.go,button.back,button.again,.said,ol.cues li'),function(e){"
                            "var r=e.getBoundingClientRect();return [Math.round(r.left),Math.round(r.top+scrollY),"
                            "Math.round(r.width),Math.round(r.height)].join(' ');}))";

// "whole" when Go, Back, Send again and the current cue are all in the window,
// below the header and on top where they are.
const std::string kGoInSight =
    "(function(){var head=document.querySelector('header').getBoundingClientRect().bottom;var out=[];"
    "['button.go','button.back','button.again','.current-cue'].forEach(function(s){"
    "var e=document.querySelector(s);var r=e.getBoundingClientRect();"
    "var hit=document.elementFromPoint(r.left+r.width/2,r.top+r.height/2);"
    "if(r.height===0||r.top<head-0.5||r.bottom>innerHeight+0.5||!(hit===e||e.contains(hit)))"
    "out.push(s+' at '+Math.round(r.top)+'..'+Math.round(r.bottom)+' under '+Math.round(head));});"
    "return out.length?out.join('; '):'whole';})()";

size_t cuesLogged(AppRun& app) {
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
    std::string id;
};

TEST_F(ShowPage, AClickOnTheRunningOrderChoosesTheNextCueAndOnlyGoSendsIt) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show rows"));
    app.engine(R"({"cmd":"space.show.start","space":")" + id + "\"}");
    for (int i = 0; i < 2; ++i) app.engine(R"({"cmd":"space.show.next","space":")" + id + "\"}");
    ASSERT_EQ(until(textOf(".current-cue"), "2. Welcome"), "2. Welcome");
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 3. Announcements"), "Next: 3. Announcements");
    const size_t logged = cuesLogged(app);
    ASSERT_EQ(logged, 2u);

    // Every line, and the words around them, clicked with the pointer: each
    // line becomes the next cue, marked and named, and no line moves.
    const std::string marked = "(function(){var n=document.querySelector('ol.cues li.next');return n?"
                               "n.querySelector('.mark').textContent+' '+n.querySelector('.name').textContent:'';})()";
    for (size_t i = 0; i < kCues.size(); ++i) {
        SCOPED_TRACE(kCues[i]);
        const auto at = placeOf(app, "ol.cues li .cue-pick", static_cast<int>(i));
        const std::string before = app.js(kPlaces);
        pointer(window, at, "click 1");
        const std::string wanted = "Next: " + std::to_string(i + 1) + ". " + kCues[i] + (i == 2 ? "" : " (chosen)");
        EXPECT_EQ(until(textOf(".next-cue"), wanted), wanted);
        EXPECT_EQ(app.js(marked), "Next " + kCues[i]);
        EXPECT_EQ(app.js(kPlaces), before) << "something moved under the pointer";
    }
    for (const char* words : {".hint", ".current-cue", ".next-cue", ".now .label"})
        pointer(window, placeOf(app, words), "click 1");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(spaceOf(app)["live"]["current"].number, 1);
    EXPECT_EQ(cuesLogged(app), logged) << "a click that missed Go sent a cue";

    // The chosen line clicked again: the running order's own next is back.
    pointer(window, placeOf(app, "ol.cues li .cue-pick", 6), "click 1");
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 3. Announcements"), "Next: 3. Announcements");
    // A cue further on, chosen; Go sends it and the order goes on from there.
    pointer(window, placeOf(app, "ol.cues li .cue-pick", 4), "click 1");
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 5. Sermon (chosen)"), "Next: 5. Sermon (chosen)");
    EXPECT_EQ(app.js("document.querySelector('button.go').getAttribute('aria-label')"), "Go: send cue 5 “Sermon”");
    picture(window, "show-next-chosen");
    pointer(window, placeOf(app, "button.go"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 4; }, 30s));
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 6. Response"), "Next: 6. Response");
    EXPECT_EQ(cuesLogged(app), logged + 1);
    EXPECT_EQ(app.js(marked), "Next Response");
    EXPECT_EQ(app.js(textOf("ol.cues li.current .mark")), "Now");
}

TEST_F(ShowPage, EveryViewOpensAtItsTopAndGoStaysInSightUnderTheHeader) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show sight"));
    const jr::V links =
        jr::parse(app.js("JSON.stringify(Array.prototype.map.call(document.querySelectorAll('#views a'),function(a){"
                         "var r=a.getBoundingClientRect();return {view:a.dataset.view,x:r.left+r.width/2,"
                         "y:r.top+r.height/2+outerHeight-innerHeight};}))"));
    ASSERT_GT(links.array.size(), 5u);
    const auto linkTo = [&](const std::string& view) {
        for (const auto& link : links.array)
            if (link["view"].string == view)
                return std::pair<int, int>{static_cast<int>(link["x"].number), static_cast<int>(link["y"].number)};
        return std::pair<int, int>{0, 0};
    };
    // Shown, the view's scroll on arrival; then scrolled to its end.
    const auto arrive = [&](const std::string& view) {
        return app.jsUntil("(function(){if(document.documentElement.dataset.view!=='" + view +
                               "')return 'not yet';var y=scrollY;scrollTo(0,1e6);return y+'';})()",
                           [](const std::string& r) { return r != "not yet"; });
    };
    app.js("scrollTo(0,1e6);1");
    EXPECT_GT(std::stoi(app.js("scrollY+''")), 400) << "the show is long enough to scroll";
    for (const auto& link : links.array) {
        const std::string view = link["view"].string;
        if (view == "show") continue;
        SCOPED_TRACE(view);
        pointer(window, linkTo(view), "click 1");
        EXPECT_EQ(arrive(view), "0");
        pointer(window, linkTo("show"), "click 1");
        EXPECT_EQ(arrive("show"), "0");
        EXPECT_EQ(app.js(kGoInSight), "whole") << "after the show was scrolled to its end";
    }

    // Scrolled to its end, the show's Go is still where the pointer finds it.
    app.js("scrollTo(0,1e6);1");
    EXPECT_EQ(app.js(kGoInSight), "whole");
    picture(window, "show-scrolled");
    const jr::V go = jr::parse(app.js("(function(){var r=document.querySelector('button.go').getBoundingClientRect();"
                                      "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2+outerHeight-"
                                      "innerHeight});})()"));
    pointer(window, {static_cast<int>(go["x"].number), static_cast<int>(go["y"].number)}, "click 1");
    EXPECT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s));
}

TEST_F(ShowPage, GoBackAndSendAgainSayWhyNotAndWhatTheyDidAndTheirMessagesLeaveWithTheirCause) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show messages"));
    const std::string state =
        "(function(){var s=document.querySelector.bind(document);return [s('button.back').disabled,"
        "s('button.back').title,s('button.again').disabled,s('button.again').title,"
        "s('.said').textContent].join(' | ');})()";
    EXPECT_EQ(until(state, "true | No cue has been sent yet. | true | No cue has been sent yet. | "),
              "true | No cue has been sent yet. | true | No cue has been sent yet. | ");
    std::string places = app.js(kPlaces);

    // Go while the show is stopped sends the first cue, and says so.
    pointer(window, placeOf(app, "button.go"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s));
    EXPECT_FALSE(spaceOf(app)["live"]["showOn"].boolean);
    const std::string first = "true | Cue 1 is the first cue: there is none before it. | false |  | "
                              "Sent cue 1 “Walk-in”; the show itself is stopped.";
    EXPECT_EQ(until(state, first), first);
    EXPECT_EQ(app.js(textOf(".current-cue")), "1. Walk-in");
    EXPECT_EQ(app.js(kPlaces), places) << "the message moved what is under the pointer";
    picture(window, "show-stopped-go");

    // Started, the show begins again from no cue, and the note is gone.
    ASSERT_EQ(app.js(press("section[data-view=show] .stage button:not([hidden])")), "pressed");
    EXPECT_EQ(until(state, "true | No cue has been sent yet. | true | No cue has been sent yet. | "),
              "true | No cue has been sent yet. | true | No cue has been sent yet. | ");
    // (Service mode's note above the show's controls came with the start.)
    places = app.js(kPlaces);
    pointer(window, placeOf(app, "button.go"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s));
    EXPECT_EQ(until(state, "true | Cue 1 is the first cue: there is none before it. | false |  | "),
              "true | Cue 1 is the first cue: there is none before it. | false |  | ");

    // Another member moved the show to its last cue while this page still
    // showed the first: the engine's refusal shows in the kept line, and
    // nothing moves.
    app.engine(R"({"cmd":"space.show.goto","space":")" + id + R"(","index":6})");
    app.js("(function(){var s=JSON.parse(JSON.stringify(window.orvaneApp.state));s.spaces.spaces[0].live.current=0;"
           "window.orvaneRender(s);document.querySelector('button.go').click();return 1;})()");
    EXPECT_EQ(app.jsUntil(textOf(".said .refusal"), [](const std::string& r) { return !r.empty(); }),
              "That was the last cue.");
    EXPECT_EQ(until(textOf(".current-cue"), "7. Closing"), "7. Closing");
    EXPECT_EQ(app.js("document.querySelector('button.go').title"), "That was the last cue.");
    EXPECT_EQ(app.js(kPlaces), places) << "the refusal moved what is under the pointer";
    picture(window, "show-refusal");

    // The next show control that succeeds takes the refusal away.
    pointer(window, placeOf(app, "button.back"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 5; }, 30s));
    EXPECT_EQ(until(textOf(".said"), ""), "");
    EXPECT_EQ(app.js(kPlaces), places);
}

} // namespace
} // namespace orvane::test
