// The page's Spaces: a new space, an Orvane invited, invitations and announcements from another.
#include "page_views.h"

namespace orvane::test {
namespace {

// Two engines take part: the app's own, reached through the page and app.engine, and Bravo's,
// asked over its socket. Invitations go both ways, so each engine ends up holding two spaces.
TEST_F(PageViews, SpacesInviteAConnectedOrvaneAndListIt) {
    ORVANE_NEED_APP();
    BravoEngine bravo(root);
    start("Orvane spaces", "spaces");
    ASSERT_TRUE(bravo.ready());
    // bravo.connect() supplies the request and the app's engine carries it out, so Bravo must be
    // ready first.
    app.engine(bravo.connect());

    // A new space from the template picker.
    EXPECT_EQ(until(setField("select[aria-label=Template]", "studio"), "studio"), "studio");
    app.js(setField("input[aria-label='Name of the space']", "Overdubs"));
    // requestSubmit runs the page's submit handler as a click on the form's button would; a plain
    // submit() would pass it by.
    app.js("document.querySelector(\"input[aria-label='Name of the space']\").form.requestSubmit()");
    // spaceOf gives an empty value while there are no spaces, so this can be asked before the
    // space exists.
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["name"].string == "Overdubs"; }, 30s));
    EXPECT_EQ(spaceOf(app)["kind"].string, "studio");

    // All of this Orvane's devices shared with the space.
    app.js("document.querySelector('form.share input[value=\"*\"]').click()");
    app.js(press("form.share"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["shared"].array.size() == 1; }, 30s));
    EXPECT_EQ(spaceOf(app)["shared"].array[0].string, "*");

    // Bravo, once connected, is offered by name; invited as an operator it is listed.
    EXPECT_EQ(
        until("Array.prototype.map.call(document.querySelectorAll('select[aria-label=\"Orvane to invite\"] option'),"
              "function(o){return o.value}).join()",
              "Bravo"),
        "Bravo");
    // Only the role is set. Bravo is the sole option in the other picker, so the browser has it
    // selected already.
    app.js(setField("select[aria-label='Role of the new member']", "operator"));
    app.js(press("form.invite"));
    ASSERT_TRUE(waitFor(
        [&] {
            // The name and the role must match in the same entry, so Bravo listed under another
            // role does not count.
            const jr::V space = spaceOf(app);
            for (const auto& m : space["members"].array)
                if (m["orvane"].string == "Bravo" && m["role"].string == "operator") return true;
            return false;
        },
        30s));
    EXPECT_NE(
        app.jsUntil(textOf("ul.members"), [](const std::string& r) { return r.find("Bravo") != std::string::npos; })
            .find("Operator"),
        std::string::npos);
    // Bravo is no longer offered, and gets the invitation.
    EXPECT_EQ(until("document.querySelectorAll('select[aria-label=\"Orvane to invite\"] option').length+''", "0"), "0");
    // Asked of Bravo's engine, since the app's own list cannot show that the invitation arrived.
    // Nothing here accepts it for Bravo, so it stays pending.
    EXPECT_TRUE(waitFor(
        [&] {
            std::string text, error;
            api::call(bravo.socket, R"({"cmd":"spaces"})", text, 5000, error);
            const jr::V spaces = jr::parse(text)["result"]["spaces"];
            return !spaces.array.empty() && spaces.array[0]["pending"].boolean;
        },
        30s));

    // Bravo's own space, with this Orvane invited: a banner offers it, and Accept joins it.
    const auto bravoAsk = [&](const std::string& request) {
        std::string text, error;
        api::call(bravo.socket, request, text, 5000, error);
        return jr::parse(text)["result"];
    };
    const std::string theirs =
        bravoAsk(R"({"cmd":"space.create","template":"rehearse","name":"Band room"})")["id"].string;
    ASSERT_FALSE(theirs.empty());
    bravoAsk(R"({"cmd":"space.member","space":")" + theirs + R"(","orvane":"Test engine","role":"viewer"})");
    // The space's id picks out this one invitation. The selector uses single quotes because it is
    // placed inside double-quoted script text further down.
    const std::string banner = "[data-banner='invite:" + theirs + "']";
    EXPECT_NE(app.jsUntil(textOf(banner), [](const std::string& r) { return !r.empty(); }).find("Band room"),
              std::string::npos);
    app.js("Array.prototype.find.call(document.querySelectorAll(\"" + banner +
           " button\"),function(b){return b.textContent==='Accept'}).click()");
    EXPECT_TRUE(waitFor(
        [&] {
            // This engine now holds both Overdubs and Band room, so the space is looked up by its
            // id; spaceOf would give just the first. Joined means no longer pending, with the role
            // Bravo gave.
            const jr::V spaces = app.engine(R"({"cmd":"spaces"})")["spaces"];
            for (const auto& space : spaces.array)
                if (space["id"].string == theirs) return !space["pending"].boolean && space["role"].string == "viewer";
            return false;
        },
        30s));
    EXPECT_EQ(until("document.querySelector(\"" + banner + "\")?'there':'gone'", "gone"), "gone");

    // In Show, a viewer's Go is offered disabled with the reason.
    app.js("location.hash='#show';1");
    // The field is set again at each look. A select without that option reports an empty value, so
    // the wait lasts until the joined space is listed in the picker.
    ASSERT_EQ(until(setField("select[aria-label=Space]", theirs), theirs), theirs);
    EXPECT_EQ(until("document.querySelector('button.go').disabled+''", "true"), "true");
    EXPECT_EQ(app.js("document.querySelector('button.go').title"),
              "Viewers follow the show; an operator or owner runs it.");
    EXPECT_EQ(app.js("document.querySelector('section[data-view=show] .note').textContent"),
              "Viewers follow the show; an operator or owner runs it.");
    // The Delete button used at the end lies in the list of spaces, so the page goes back to that
    // view.
    app.js("location.hash='#spaces';1");

    // An announcement from Bravo arrives as a banner; Seen takes it away and tells Bravo.
    bravoAsk(R"({"cmd":"space.announce","space":")" + theirs + R"(","text":"Doors in 5 minutes","askSeen":true})");
    // The test does not know the rest of the banner's name, so it matches by the beginning alone.
    const std::string announced = "[data-banner^='announce:']";
    EXPECT_NE(
        app.jsUntil(textOf(announced), [](const std::string& r) { return !r.empty(); }).find("Doors in 5 minutes"),
        std::string::npos);
    app.js("document.querySelector(\"" + announced + " button\").click()");
    // The banner has to be gone from the engine's own list, not merely from the page.
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"spaces"})")["banners"].array.empty(); }, 30s));
    EXPECT_TRUE(waitFor(
        [&] {
            // Bravo also lists the pending Overdubs, so its own space is found by id. The
            // announcement was sent with askSeen, and one member pressing Seen brings the count to
            // 1.
            const jr::V spaces = bravoAsk(R"({"cmd":"spaces"})")["spaces"];
            for (const auto& space : spaces.array)
                if (space["id"].string == theirs && !space["sentAnn"].array.empty())
                    return space["sentAnn"].array[0]["seen"].number == 1;
            return false;
        },
        30s));

    // Leaving asks first: cancelled, the space stays.
    app.js("Array.prototype.find.call(document.querySelectorAll('ul.spaces button'),function(b){"
           "return b.textContent==='Delete'}).click()");
    // The first Delete in the list is pressed. Waiting for the dialog shows that the click asked
    // before doing anything.
    ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
    app.js(press("dialog.confirm .confirm-no"));
    EXPECT_EQ(until("document.querySelector('dialog.confirm')?'asked':'gone'", "gone"), "gone");
    // Checked once the dialog has closed, so the answer was already given when the engine is asked
    // whether the space is still there.
    EXPECT_EQ(spaceOf(app)["name"].string, "Overdubs");
    picture(window, "spaces");
}

} // namespace
} // namespace orvane::test
