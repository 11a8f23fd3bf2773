// The page's Show: a cue chosen from the running order, sent only by Go and
// dropped once the show is moved from elsewhere.
#include "page_show.h"

namespace orvane::test {
namespace {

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
        click(app, window, at);
        const std::string wanted = "Next: " + std::to_string(i + 1) + ". " + kCues[i] + (i == 2 ? "" : " (chosen)");
        EXPECT_EQ(until(textOf(".next-cue"), wanted), wanted);
        EXPECT_EQ(app.js(marked), "Next " + kCues[i]);
        EXPECT_EQ(app.js(kPlaces), before) << "something moved under the pointer";
    }
    for (const char* words : {".hint", ".current-cue", ".next-cue", ".now .label"})
        click(app, window, placeOf(app, words));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(spaceOf(app)["live"]["current"].number, 1);
    EXPECT_EQ(cuesLogged(app), logged) << "a click that missed Go sent a cue";

    // The chosen line clicked again: the running order's own next is back.
    click(app, window, placeOf(app, "ol.cues li .cue-pick", 6));
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 3. Announcements"), "Next: 3. Announcements");
    // A cue further on, chosen; Go sends it and the order goes on from there.
    click(app, window, placeOf(app, "ol.cues li .cue-pick", 4));
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 5. Sermon (chosen)"), "Next: 5. Sermon (chosen)");
    EXPECT_EQ(app.js("document.querySelector('button.go').getAttribute('aria-label')"), "Go: send cue 5 “Sermon”");
    picture(window, "show-next-chosen");
    click(app, window, placeOf(app, "button.go"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 4; }, 30s));
    EXPECT_EQ(until(textOf(".next-cue"), "Next: 6. Response"), "Next: 6. Response");
    EXPECT_EQ(cuesLogged(app), logged + 1);
    EXPECT_EQ(app.js(marked), "Next Response");
    EXPECT_EQ(app.js(textOf("ol.cues li.current .mark")), "Now");
}

TEST_F(ShowPage, AChoiceIsDroppedAndSaidSoOnceTheShowIsMovedFromElsewhere) {
    ORVANE_NEED_APP();
    ASSERT_NO_FATAL_FAILURE(startChurch("Orvane show moved"));
    elsewhere("space.show.start");
    for (int i = 0; i < 2; ++i) elsewhere("space.show.next");
    ASSERT_EQ(until(textOf(".current-cue"), "2. Welcome"), "2. Welcome");
    // The current cue, the next, and what was said beside it, as one text.
    const std::string shown =
        "[" + textOf(".current-cue") + "," + textOf(".next-cue") + "," + textOf(".dropped") + "].join(' | ')";
    const auto current = [&] { return spaceOf(app)["live"]["current"].number; };

    // Chosen here, a cue stays chosen while this page moves the show itself.
    click(app, window, placeOf(app, "ol.cues li .cue-pick", 5));
    EXPECT_EQ(until(shown, "2. Welcome | Next: 6. Response (chosen) | "), "2. Welcome | Next: 6. Response (chosen) | ");
    const std::string places = app.js(kPlaces);
    click(app, window, placeOf(app, "button.back"));
    ASSERT_TRUE(waitFor([&] { return current() == 0; }, 30s));
    EXPECT_EQ(until(shown, "1. Walk-in | Next: 6. Response (chosen) | "), "1. Walk-in | Next: 6. Response (chosen) | ");
    click(app, window, placeOf(app, "button.again"));
    // Drawn once the page's log holds the cue sent again.
    const std::string logged = "Array.prototype.filter.call(document.querySelectorAll('.space-log .event'),"
                               "function(e){return e.textContent==='Cue';}).length+' | '+";
    EXPECT_EQ(until(logged + shown, "4 | 1. Walk-in | Next: 6. Response (chosen) | "),
              "4 | 1. Walk-in | Next: 6. Response (chosen) | ");

    // Moved from elsewhere, the choice is dropped and that is said beside the
    // next cue, moving nothing; Go goes on from where the show is.
    const std::string said = "Your choice of cue 6 was dropped: the show was moved from elsewhere.";
    elsewhere("space.show.goto", R"(,"index":3)");
    EXPECT_EQ(until(shown, "4. Worship | Next: 5. Sermon | " + said), "4. Worship | Next: 5. Sermon | " + said);
    EXPECT_EQ(app.js(kPlaces), places) << "the words moved what is under the pointer";
    picture(window, "show-choice-dropped");
    click(app, window, placeOf(app, "button.go"));
    ASSERT_TRUE(waitFor([&] { return current() == 4; }, 30s)) << current();
    EXPECT_EQ(until(shown, "5. Sermon | Next: 6. Response | "), "5. Sermon | Next: 6. Response | ");

    // Away and back again between two looks at the show, and started again:
    // each drops the choice made before it.
    struct Move {
        const char* what;
        std::function<void()> move;
        const char* after;
    };
    const std::vector<Move> moves{
        {"away and back",
         [&] {
             elsewhere("space.show.goto", R"(,"index":5)");
             elsewhere("space.show.goto", R"(,"index":4)");
         },
         "5. Sermon | Next: 6. Response | "},
        {"started again", [&] { elsewhere("space.show.start"); }, "No cue sent yet | Next: 1. Walk-in | "},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        click(app, window, placeOf(app, "ol.cues li .cue-pick", 6));
        EXPECT_EQ(until(textOf(".next-cue"), "Next: 7. Closing (chosen)"), "Next: 7. Closing (chosen)");
        m.move();
        const std::string wanted =
            std::string(m.after) + "Your choice of cue 7 was dropped: the show was moved from elsewhere.";
        EXPECT_EQ(until(shown, wanted), wanted);
    }
    // Choosing again takes the words away.
    click(app, window, placeOf(app, "ol.cues li .cue-pick", 2));
    EXPECT_EQ(until(shown, "No cue sent yet | Next: 3. Announcements (chosen) | "),
              "No cue sent yet | Next: 3. Announcements (chosen) | ");
}
} // namespace
} // namespace orvane::test
