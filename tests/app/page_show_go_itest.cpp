// The page's Show: Go in sight and in its place, and what Go, Back and Send
// again say.
#include "page_show.h"

namespace orvane::test {
namespace {

// The view links are measured once, before the test scrolls anything, and those places serve for
// each later click. The test therefore holds only while the header's links stay put, however far
// the page is scrolled.
TEST_F(ShowPage, EveryViewOpensAtItsTopAndGoStaysInSightUnderTheHeader) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show sight"));
    // getBoundingClientRect counts from the top of the page area, while a click counts from the
    // top of the window, so outerHeight-innerHeight is added for the bar above the page. middleOf
    // does the same sum but scrolls its element into view first, which would spoil the scroll
    // positions checked here.
    const jr::V links =
        jr::parse(app.js("JSON.stringify(Array.prototype.map.call(document.querySelectorAll('#views a'),function(a){"
                         "var r=a.getBoundingClientRect();return {view:a.dataset.view,x:r.left+r.width/2,"
                         "y:r.top+r.height/2+outerHeight-innerHeight};}))"));
    // With an empty list the loop below would pass without having looked at a single view.
    ASSERT_GT(links.array.size(), 5u);
    const auto linkTo = [&](const std::string& view) {
        for (const auto& link : links.array)
            if (link["view"].string == view)
                return std::pair<int, int>{static_cast<int>(link["x"].number), static_cast<int>(link["y"].number)};
        // A view without a link gives 0,0, so the miss shows in the arrive check after the click,
        // not here.
        return std::pair<int, int>{0, 0};
    };
    // Shown, the view's scroll on arrival; then scrolled to its end.
    const auto arrive = [&](const std::string& view) {
        // The scroll position is read before the script scrolls, and the first answer other than
        // "not yet" ends the wait, so each arrival is read just once; a second run would report
        // the end of the page. Leaving the view at its end also means that the next one has to be
        // brought to its top by the page itself.
        return app.jsUntil("(function(){if(document.documentElement.dataset.view!=='" + view +
                               "')return 'not yet';var y=scrollY;scrollTo(0,1e6);return y+'';})()",
                           [](const std::string& r) { return r != "not yet"; });
    };
    // The browser cuts 1e6 down to the furthest the page can scroll. On a page too short to
    // scroll, every "0" expected below would prove nothing.
    app.js("scrollTo(0,1e6);1");
    EXPECT_GT(std::stoi(app.js("scrollY+''")), 400) << "the show is long enough to scroll";
    for (const auto& link : links.array) {
        const std::string view = link["view"].string;
        // The show is the way back from each of the other views, so it has no turn of its own.
        if (view == "show") continue;
        SCOPED_TRACE(view);
        click(app, window, linkTo(view));
        EXPECT_EQ(arrive(view), "0");
        click(app, window, linkTo("show"));
        EXPECT_EQ(arrive("show"), "0");
        // arrive("show") has just scrolled to the end, so this looks at Go with the page scrolled
        // down.
        EXPECT_EQ(app.js(kGoInSight), "whole") << "after the show was scrolled to its end";
    }

    // Scrolled to its end, the show's Go is still where the pointer finds it.
    app.js("scrollTo(0,1e6);1");
    EXPECT_EQ(app.js(kGoInSight), "whole");
    picture(window, "show-scrolled");
    // Measured without middleOf, whose scrollIntoView could move the page and hide a Go that had
    // scrolled away.
    const jr::V go = jr::parse(app.js("(function(){var r=document.querySelector('button.go').getBoundingClientRect();"
                                      "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2+outerHeight-"
                                      "innerHeight});})()"));
    click(app, window, {static_cast<int>(go["x"].number), static_cast<int>(go["y"].number)});
    // Cues count from 0 in the engine and from 1 on the page, so 0 is the first cue, and it proves
    // that the click landed on Go.
    EXPECT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s));
}

TEST_F(ShowPage, GoBackAndSendAgainSayWhyNotAndWhatTheyDidAndTheirMessagesLeaveWithTheirCause) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show messages"));
    // Five answers become one text, so a button and its reason are compared at the same moment. An
    // empty title leaves two spaces between the bars: "false |  | " is a button that can be
    // pressed and gives no reason.
    const std::string state =
        "(function(){var s=document.querySelector.bind(document);return [s('button.back').disabled,"
        "s('button.back').title,s('button.again').disabled,s('button.again').title,"
        "s('.said').textContent].join(' | ');})()";
    EXPECT_EQ(until(state, "true | No cue has been sent yet. | true | No cue has been sent yet. | "),
              "true | No cue has been sent yet. | true | No cue has been sent yet. | ");
    // Taken while the message line is empty, so a message that pushed anything aside would make
    // the later comparison differ.
    std::string places = app.js(kPlaces);

    // Go while the show is stopped sends the first cue, and says so.
    click(app, window, placeOf(app, "button.go"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s));
    // Go sends a cue without starting the show: current moves to 0 while showOn stays false, and
    // the message has to tell both.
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
    click(app, window, placeOf(app, "button.go"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s));
    // The same click as before, but with the show running: the buttons read the same, and the
    // message stays empty because there is no stopped show to mention.
    EXPECT_EQ(until(state, "true | Cue 1 is the first cue: there is none before it. | false |  | "),
              "true | Cue 1 is the first cue: there is none before it. | false |  | ");

    // Another member moved the show to its last cue while this page still
    // showed the first: the engine's refusal shows in the kept line, and
    // nothing moves.
    app.engine(R"({"cmd":"space.show.goto","space":")" + id + R"(","index":6})");
    // The state is copied through JSON so that the page's own object is not altered. Drawing the
    // copy and clicking Go happen in one script, so no newer state can be drawn between them and
    // correct the page before the click.
    app.js("(function(){var s=JSON.parse(JSON.stringify(window.orvaneApp.state));s.spaces.spaces[0].live.current=0;"
           "window.orvaneRender(s);document.querySelector('button.go').click();return 1;})()");
    EXPECT_EQ(app.jsUntil(textOf(".said .refusal"), [](const std::string& r) { return !r.empty(); }),
              "That was the last cue.");
    // The engine's real place, index 6, is drawn again in place of the altered copy.
    EXPECT_EQ(until(textOf(".current-cue"), "7. Closing"), "7. Closing");
    EXPECT_EQ(app.js("document.querySelector('button.go').title"), "That was the last cue.");
    EXPECT_EQ(app.js(kPlaces), places) << "the refusal moved what is under the pointer";
    picture(window, "show-refusal");

    // The next show control that succeeds takes the refusal away.
    click(app, window, placeOf(app, "button.back"));
    // Back goes from index 6 to 5, so it worked from the engine's place and not from the 0 drawn
    // above.
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 5; }, 30s));
    EXPECT_EQ(until(textOf(".said"), ""), "");
    EXPECT_EQ(app.js(kPlaces), places);
}

TEST_F(ShowPage, GoStaysWhereItIsWhileTheShowStartsLocksUnlocksAndStops) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show still"));
    ASSERT_EQ(app.engine(R"({"cmd":"space.set","space":")" + id + R"(","pin":"1234"})").type, jr::V::Object);
    // Go's place in the window, with the stage's state and the note above Go.
    const std::string goAt = "(function(){var r=document.querySelector('button.go').getBoundingClientRect();"
                             "return [Math.round(r.left*10)/10,Math.round(r.top*10)/10,Math.round(r.width*10)/10,"
                             "Math.round(r.height*10)/10].join(' ');})()";
    // Both texts are empty once the show is stopped and no note is shown, which leaves just " | ",
    // the text the last step waits for.
    const std::string stage = "[" + textOf(".stage .controls .facts") + "," + textOf(".stage .note") + "].join(' | ')";
    app.js("scrollTo(0,0);1");
    const std::string go = app.js(goAt);
    // An empty starting place would match an equally empty answer later, and a missing Go would
    // pass as one that had not moved.
    ASSERT_NE(go, "");

    // Start, or Stop and Lock, as the show stands (Unlock lies in a box of its own).
    const std::string stageButtons = ".stage .controls > button:not([hidden])";
    const std::string note = "Service mode is on: unlock it with the PIN before changing \"Sunday\".";
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string stage;
    };
    // The order matters, as each step starts from the state the one before it left. Starting turns
    // service mode on, so the wrong PIN is tried while locked, and Lock can be clicked only after
    // the unlock. The first stage button is Start in the first step and Stop in the last.
    const std::vector<Step> steps{
        {"started", [&] { click(app, window, placeOf(app, stageButtons)); },
         "Locked: service mode is on. | " + note},
        {"a wrong PIN",
         [&] {
             app.js(setField(".unlock input[type=password]", "0000"));
             click(app, window, placeOf(app, ".unlock button"));
             // The stage reads the same before and after a wrong PIN, so the check after this step
             // could pass before any answer came. Waiting for the refusal makes sure that Go is
             // measured with the refusal shown.
             EXPECT_EQ(app.jsUntil(textOf(".unlock .refusal"), [](const std::string& r) { return !r.empty(); }),
                       "Wrong PIN.");
         },
         "Locked: service mode is on. | " + note},
        {"unlocked",
         [&] {
             app.js(setField(".unlock input[type=password]", "1234"));
             click(app, window, placeOf(app, ".unlock button"));
         },
         "Unlocked. | "},
        {"locked", [&] { click(app, window, placeOf(app, stageButtons, 1)); },
         "Locked: service mode is on. | " + note},
        {"stopped",
         [&] {
             click(app, window, placeOf(app, stageButtons));
             // A failed ASSERT inside a lambda leaves only the lambda. The loop goes on, and the
             // step's own stage check then reports a show that was not stopped.
             ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
             app.js(press("dialog.confirm .confirm-yes"));
         },
         " | "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Go is measured only after the stage shows the step's outcome; sooner, it could be
        // measured in the old layout.
        EXPECT_EQ(until(stage, step.stage), step.stage);
        // The place is relative to the visible part of the page, so the page is put back to its
        // top, as it was for the first measurement, before the two are compared.
        EXPECT_EQ(app.js("scrollTo(0,0);" + goAt), go) << "Go moved";
        if (std::string(step.what) == "started") picture(window, "show-service-note");
        if (std::string(step.what) == "unlocked") picture(window, "show-unlocked");
    }
}
} // namespace
} // namespace orvane::test
