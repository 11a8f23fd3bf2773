// The page's Show: the show started, Go by the pointer, the lock, timers, the schedule and the log.
#include "page_show.h"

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
    click(app, window, middleOf(app, "button.go"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s))
        << spaceOf(app)["live"]["current"].number;
    click(app, window, middleOf(app, "button.go"));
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

TEST_F(ShowPage, DoItNowAsksFirstWhereItWouldStartOrStopARunningShow) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show schedule"));
    // The church schedule: connect, start the show, announce, stop the show, disconnect.
    ASSERT_EQ(until("Array.prototype.map.call(document.querySelectorAll('li.event .name'),function(n){"
                    "return n.textContent.split(' · ')[1];}).join('|')",
                    "Connect to the members|Start the show|Announce “Doors in 5 min”|Stop the show|"
                    "Disconnect from the members"),
              "Connect to the members|Start the show|Announce “Doors in 5 min”|Stop the show|"
              "Disconnect from the members");
    const auto doNow = [&](int entry) {
        click(app, window, middleOf(app, "li.event:nth-child(" + std::to_string(entry + 1) + ") .actions button"));
    };
    const auto started = [&] {
        size_t n = 0;
        const jr::V space = spaceOf(app);
        for (const auto& entry : space["log"].array) n += entry["event"].string == "Service started" ? 1 : 0;
        return n;
    };
    const std::string asked =
        "(function(){var d=document.querySelector('dialog.confirm');return d?d.textContent:'';})()";
    const auto question = [&] { return app.jsUntil(asked, [](const std::string& r) { return !r.empty(); }); };

    // A show that is not running starts at one click, as its Start button does.
    doNow(1);
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["showOn"].boolean; }, 30s));
    for (int i = 0; i < 5; ++i) elsewhere("space.show.next");
    ASSERT_EQ(until(textOf(".current-cue"), "5. Sermon"), "5. Sermon");

    // Running, starting it again asks first and says what is lost; refused, nothing happens.
    doNow(1);
    EXPECT_EQ(question(), "Start the show in “Sunday” again from the beginning? Its place, cue 5 “Sermon”, is lost."
                          "CancelStart it again");
    picture(window, "show-schedule-question");
    app.js(press("dialog.confirm .confirm-no"));
    EXPECT_EQ(until(asked, ""), "");
    doNow(1);
    EXPECT_NE(question(), "");
    app.js(press("dialog.confirm .confirm-yes"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == -1; }, 30s));
    EXPECT_EQ(started(), 2u) << "the start refused went out all the same";

    // Stopping asks as "Stop the show" does.
    doNow(3);
    EXPECT_EQ(question(), "Stop the show in “Sunday”?CancelStop the show");
    app.js(press("dialog.confirm .confirm-yes"));
    ASSERT_TRUE(waitFor([&] { return !spaceOf(app)["live"]["showOn"].boolean; }, 30s));
}
} // namespace
} // namespace orvane::test
