// The Show, Spaces and Devices views in the real app, used through the page
// (a real pointer for the Go button and a held pad) and checked in the
// engine's state. Each test leaves a picture of its view in
// <build>/test-output/page-views/ for a person to look at.
#include "app_support.h"
#include "x_keys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane::test {
namespace {

// Makes the two folders one after the other, because mkdir creates a single level at a time. Its
// results are ignored: a folder left by an earlier run makes mkdir fail, and the path returned is
// just as good then.
std::string outputFolder() {
    const std::string folder = buildDir() + "/test-output";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/page-views").c_str(), 0755);
    return folder + "/page-views";
}

// A picture of the app's window as the display shows it.
void picture(const std::string& window, const std::string& name) {
    const std::string file = outputFolder() + "/" + name + ".png";
    // An earlier run's picture goes first, so the check at the end can pass only on a file written
    // by this call.
    unlink(file.c_str());
    std::this_thread::sleep_for(500ms); // the last change painted
    commandOutput("DISPLAY=" + testDisplay() + " import -window " + window + " '" + file + "' 2>&1");
    // An EXPECT, not an ASSERT: a missing picture marks the test failed but lets the remaining
    // steps run.
    EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
}

// Builds a script for app.js to run; nothing is pressed here. The script answers 'missing',
// 'disabled' or 'pressed', so a caller can compare the result or repeat the script until the
// element is there. A form goes through requestSubmit, which runs validation and the submit event
// as a real button would; form.submit() skips both.
std::string press(const std::string& selector) {
    return "(function(){var b=document.querySelector(" + jsText(selector) +
           ");if(!b)return 'missing';if(b.disabled)return 'disabled';if(b.tagName==='FORM')b.requestSubmit();"
           "else b.click();return 'pressed';})()";
}

// Setting a value from a script fires no events, so input and change are sent by hand, bubbling to
// reach listeners on a parent. The script returns the value read back from the field: a select
// without the wanted option reads back as something else, which lets until() repeat the script
// until the option has been listed.
std::string setField(const std::string& selector, const std::string& value) {
    return "(function(){var f=document.querySelector(" + jsText(selector) +
           ");if(!f)return 'missing';f.value=" + jsText(value) +
           ";f.dispatchEvent(new Event('input',{bubbles:true}));"
           "f.dispatchEvent(new Event('change',{bubbles:true}));return f.value;})()";
}

// A missing element and one without text both give '', so callers that wait for text need no
// separate check that the element exists.
std::string textOf(const std::string& selector) {
    return "(function(){var n=document.querySelector(" + jsText(selector) + ");return n?n.textContent:'';})()";
}

// Where the middle of an element lies in the window: the page's own place
// under the menu bar, then the element's place in the page.
std::pair<int, int> middleOf(AppRun& app, const std::string& selector) {
    // Scrolls first and measures after, since the rectangle is relative to the visible part of the
    // page. A button at left 100, top 300, sized 80 by 40, with 30 pixels of menu bar, gives x =
    // 100 + 40 = 140 and y = 300 + 20 + 30 = 350. The element must exist, as the script uses it
    // without a test.
    const jr::V at = jr::parse(app.js("(function(){var e=document.querySelector(" + jsText(selector) +
                                      ");e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
                                      "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2,"
                                      "top:window.outerHeight-window.innerHeight});})()"));
    return {static_cast<int>(at["x"].number), static_cast<int>(at["y"].number + at["top"].number)};
}

// Moves and acts in one xdotool call, so the action happens where the pointer has just arrived.
// The point counts from the window's corner, as middleOf gives it. With "mousedown 1" the button
// stays down after the call, until a later call sends "mouseup 1".
void pointer(const std::string& window, std::pair<int, int> at, const std::string& what) {
    commandOutput("DISPLAY=" + testDisplay() + " xdotool mousemove --window " + window + " " +
                  std::to_string(at.first) + " " + std::to_string(at.second) + " " + what + " 2>&1");
}

// The app on a display of its own (a real pointer must find its window on
// top), its engine answering and the page's errors kept.
class PageViews : public ::testing::Test {
protected:
    // Each step leans on the one before: the display, the app on it, the page loaded, the engine
    // answering, then the window looked up by the title handed to the app. The title therefore has
    // to be one that windowOf can find. The view is opened last, by the page's hash.
    void start(const std::string& title, const std::string& view) {
        ASSERT_TRUE(display.ready());
        ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=" + title, "ORVANE_WINDOW=1280x900"}));
        ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();
        ASSERT_TRUE(waitFor([&] { return answers(app.socket); }, 60s));
        window = windowOf(title);
        ASSERT_FALSE(window.empty());
        // The error list is set up before the hash changes, so an error thrown while the view
        // opens is caught as well.
        app.js("window.__errors=[];window.addEventListener('error',function(e){window.__errors.push(e.message);});"
               "location.hash='#" +
               view + "';1");
    }
    void TearDown() override {
        // The window is known only once the app and its page are up. When start() stopped earlier
        // there is no error list to read, so the check is left out.
        if (!window.empty()) {
            EXPECT_EQ(app.js("JSON.stringify(window.__errors)"), "[]");
        }
    }
    // Repeats the script until it gives exactly the wanted text. The wait asserts nothing itself,
    // which is why callers compare the returned text once more. Since the script may run many
    // times, one with an effect should give the wanted answer as soon as it has acted.
    std::string until(const std::string& script, const std::string& wanted) {
        return app.jsUntil(script, [&](const std::string& r) { return r == wanted; });
    }

    // The order of these members matters: app is built from root, and destruction runs backwards,
    // so the app goes before its folder and the folder before the display.
    OwnDisplay display;
    TempFolder root;
    AppRun app{root};
    // Empty until start() has found the window; TearDown reads that as "the page never came up".
    std::string window;
};

// The first space in the engine's list, or an empty value when there is none. Every call asks the
// engine again, so it can be polled inside waitFor.
jr::V spaceOf(AppRun& app) {
    const jr::V spaces = app.engine(R"({"cmd":"spaces"})")["spaces"];
    return spaces.array.empty() ? jr::V{} : spaces.array[0];
}

// The space is prepared by engine commands, then the show is run from the page and each step is
// waited for in the engine's state. The steps build on each other: the cue numbers further down
// count from the Go clicks before them.
TEST_F(PageViews, ShowStartsAndGoMovesTheCurrentCue) {
    ORVANE_NEED_APP();
    start("Orvane show", "show");
    ASSERT_TRUE(app.engine(R"({"cmd":"space.create","template":"church","name":"Sunday"})").type == jr::V::Object);
    // The id is made by the engine, so it is read back and put into the next request.
    const std::string id = spaceOf(app)["id"].string;
    ASSERT_FALSE(id.empty());
    // The PIN is set now so that the "0000" typed into Unlock later is a wrong one.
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
    // The template's space comes with five entries, so the added one is the sixth, at index 5.
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["schedule"].array.size() == 6; }, 30s));
    const jr::V added = spaceOf(app)["schedule"].array[5];
    // The days are a set of bits: Sunday is 1 and Saturday is 64, together 65.
    EXPECT_EQ(added["days"].number, 65);
    // The time is kept as minutes after midnight: 18:30 is 1110.
    EXPECT_EQ(added["minute"].number, 18 * 60 + 30);
    EXPECT_EQ(added["arg"].string, "Soundcheck");
    // The page may lag behind the engine, so the script gives '' while there is no sixth entry
    // instead of failing on it. Days 65 read as "weekends" here.
    EXPECT_EQ(until("document.querySelectorAll('li.event')[5]?document.querySelectorAll('li.event')[5]"
                    ".querySelector('.name').textContent:''",
                    "weekends at 18:30 · Announce “Soundcheck”"),
              "weekends at 18:30 · Announce “Soundcheck”");
    EXPECT_EQ(app.js("document.querySelector('button.go').disabled+''"), "false");
    // The first button in the stage that is not hidden starts the show. The wait after it matters,
    // because the Go clicks below are meant for a running show.
    ASSERT_EQ(app.js(press("section[data-view=show] .stage button:not([hidden])")), "pressed");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["showOn"].boolean; }, 30s));

    // Go with the pointer: the first cue, then the second.
    EXPECT_EQ(until("document.querySelector('button.go').getBoundingClientRect().height>0+''", "true"), "true");
    // The first Go takes the show from no current cue to cue 0, since cues count from zero.
    pointer(window, middleOf(app, "button.go"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 0; }, 30s))
        << spaceOf(app)["live"]["current"].number;
    // The button is measured again for the second click, as the page may have shifted when the
    // first cue became current.
    pointer(window, middleOf(app, "button.go"), "click 1");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 1; }, 30s));
    EXPECT_EQ(until(textOf("ol.cues li[aria-current] .name"), "Welcome"), "Welcome");
    // The mark has to move, not spread: a single cue carries it after two Go clicks.
    EXPECT_EQ(app.js("document.querySelectorAll('ol.cues li[aria-current]').length+''"), "1");

    // A cue chosen from the list, then Back.
    app.js("document.querySelectorAll('ol.cues li .cue-go')[4].click()");
    // Index 4 is the fifth cue in the list, and Back from it goes to index 3.
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 4; }, 30s));
    EXPECT_EQ(until(textOf("ol.cues li[aria-current] .name"), "Sermon"), "Sermon");
    app.js(press("button.back"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["live"]["current"].number == 3; }, 30s));

    // The church space blocks changes in service mode: adding a cue is
    // offered disabled with the reason, and a wrong PIN is refused beside Unlock.
    EXPECT_EQ(until("document.querySelector('ol.cues + form button').disabled+''", "true"), "true");
    // Only a part of the title is looked for, so the rest of the sentence can change without
    // breaking the test.
    EXPECT_NE(app.js("document.querySelector('ol.cues + form button').title").find("Service mode is on"),
              std::string::npos);
    app.js(setField(".unlock input[type=password]", "0000"));
    app.js(press(".unlock button"));
    EXPECT_EQ(app.jsUntil(textOf(".unlock .refusal"), [](const std::string& r) { return !r.empty(); }), "Wrong PIN.");
    // The field still hides what is typed after the refusal.
    EXPECT_EQ(app.js("document.querySelector('.unlock input').type"), "password");

    // A timer counts live as mm:ss.
    ASSERT_EQ(app.js(setField("input[aria-label='Name of the new timer']", "Sermon")), "Sermon");
    app.js(setField("input[aria-label^='Minutes']", "10"));
    app.js("document.querySelector(\"input[aria-label='Name of the new timer']\").form.requestSubmit()");
    EXPECT_EQ(until(textOf("li.timer .clock"), "10:00"), "10:00");
    app.js(press("li.timer .actions button"));
    // This compares text, not time: "09:59" sorts before "10:00" because '0' comes before '1'. It
    // works because the minutes are shown with two digits.
    EXPECT_TRUE(waitFor([&] { return app.js(textOf("li.timer .clock")) < "10:00"; }, 10s))
        << app.js(textOf("li.timer .clock"));

    // The log exported by a button, the written file named.
    app.js(press("section[data-view=show] .panel:last-child button"));
    const std::string written = app.jsUntil(textOf("section[data-view=show] .panel:last-child [role=status]"),
                                            [](const std::string& r) { return !r.empty(); });
    // rfind with position 0 tests only the start of the text. "Written to " is 11 characters long,
    // so substr(11) below is the path of the file.
    ASSERT_EQ(written.rfind("Written to ", 0), 0u) << written;
    EXPECT_NE(slurp(written.substr(11)).find("Service started"), std::string::npos) << written;
    picture(window, "show");
    // Set straight on the page, for the second picture only; the engine is not asked to change the
    // theme.
    app.js("document.documentElement.dataset.theme='light';1");
    picture(window, "show-light");
}

// Two engines take part: the app's own, and Bravo, which the test speaks to over its socket.
// Invitations and announcements go both ways between them, so whatever has to cross from one to
// the other is waited for.
TEST_F(PageViews, SpacesInviteAConnectedOrvaneAndListIt) {
    ORVANE_NEED_APP();
    const std::string bravoPort = sessionPort();
    // Bravo has a socket and data folder of its own under root, so the two engines share no state.
    // It is started before the app and waited for after it, which lets both come up at the same
    // time.
    EngineProcess bravo({"--pipe", root / "bravo.sock", "--data", root / "bravo-data", "--port", bravoPort, "--name",
                         "Bravo", "--test", "--no-ports", "--no-ble", "--no-m2"},
                        root.path());
    start("Orvane spaces", "spaces");
    ASSERT_TRUE(bravo.waitReady(root / "bravo.sock", 60000));
    // The connection is made from the app's engine, and only after Bravo is ready to answer on its
    // port.
    app.engine(R"({"cmd":"connect","host":"127.0.0.1","port":)" + bravoPort + R"(,"name":"Bravo"})");

    // A new space from the template picker.
    EXPECT_EQ(until(setField("select[aria-label=Template]", "studio"), "studio"), "studio");
    app.js(setField("input[aria-label='Name of the space']", "Overdubs"));
    app.js("document.querySelector(\"input[aria-label='Name of the space']\").form.requestSubmit()");
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["name"].string == "Overdubs"; }, 30s));
    EXPECT_EQ(spaceOf(app)["kind"].string, "studio");

    // All of this Orvane's devices shared with the space.
    app.js("document.querySelector('form.share input[value=\"*\"]').click()");
    app.js(press("form.share"));
    ASSERT_TRUE(waitFor([&] { return spaceOf(app)["shared"].array.size() == 1; }, 30s));
    // All devices are shared as the single entry "*", not as one entry per device.
    EXPECT_EQ(spaceOf(app)["shared"].array[0].string, "*");

    // Bravo, once connected, is offered by name; invited as an operator it is listed.
    EXPECT_EQ(
        until("Array.prototype.map.call(document.querySelectorAll('select[aria-label=\"Orvane to invite\"] option'),"
              "function(o){return o.value}).join()",
              "Bravo"),
        "Bravo");
    app.js(setField("select[aria-label='Role of the new member']", "operator"));
    app.js(press("form.invite"));
    ASSERT_TRUE(waitFor(
        [&] {
            // The named copy keeps the member list alive for as long as the loop walks it.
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
    EXPECT_TRUE(waitFor(
        [&] {
            std::string text, error;
            api::call(root / "bravo.sock", R"({"cmd":"spaces"})", text, 5000, error);
            const jr::V spaces = jr::parse(text)["result"]["spaces"];
            // On Bravo's side the space is listed but pending, since nobody has accepted the
            // invitation there.
            return !spaces.array.empty() && spaces.array[0]["pending"].boolean;
        },
        30s));

    // Bravo's own space, with this Orvane invited: a banner offers it, and Accept joins it.
    const auto bravoAsk = [&](const std::string& request) {
        std::string text, error;
        api::call(root / "bravo.sock", request, text, 5000, error);
        return jr::parse(text)["result"];
    };
    // The id Bravo gives its space is the thread through the rest of the test: it names the
    // banner, finds the space in this engine's list and picks it in Show.
    const std::string theirs =
        bravoAsk(R"({"cmd":"space.create","template":"rehearse","name":"Band room"})")["id"].string;
    ASSERT_FALSE(theirs.empty());
    // "Test engine" is the name by which Bravo knows the app's engine.
    bravoAsk(R"({"cmd":"space.member","space":")" + theirs + R"(","orvane":"Test engine","role":"viewer"})");
    const std::string banner = "[data-banner='invite:" + theirs + "']";
    EXPECT_NE(app.jsUntil(textOf(banner), [](const std::string& r) { return !r.empty(); }).find("Band room"),
              std::string::npos);
    // The button is found by its words, not by its place in the banner.
    app.js("Array.prototype.find.call(document.querySelectorAll(\"" + banner +
           " button\"),function(b){return b.textContent==='Accept'}).click()");
    EXPECT_TRUE(waitFor(
        [&] {
            // spaceOf would give this engine's own "Overdubs", so the joined space is searched for
            // by its id. It has to be no longer pending and to carry the viewer role Bravo chose.
            const jr::V spaces = app.engine(R"({"cmd":"spaces"})")["spaces"];
            for (const auto& space : spaces.array)
                if (space["id"].string == theirs) return !space["pending"].boolean && space["role"].string == "viewer";
            return false;
        },
        30s));
    EXPECT_EQ(until("document.querySelector(\"" + banner + "\")?'there':'gone'", "gone"), "gone");

    // In Show, a viewer's Go is offered disabled with the reason.
    app.js("location.hash='#show';1");
    // Repeated until Show lists the joined space; the select reads back the id once that option
    // exists.
    ASSERT_EQ(until(setField("select[aria-label=Space]", theirs), theirs), theirs);
    EXPECT_EQ(until("document.querySelector('button.go').disabled+''", "true"), "true");
    EXPECT_EQ(app.js("document.querySelector('button.go').title"),
              "Viewers follow the show; an operator or owner runs it.");
    EXPECT_EQ(app.js("document.querySelector('section[data-view=show] .note').textContent"),
              "Viewers follow the show; an operator or owner runs it.");
    // Back to Spaces, where the Delete button used at the end is listed.
    app.js("location.hash='#spaces';1");

    // An announcement from Bravo arrives as a banner; Seen takes it away and tells Bravo.
    bravoAsk(R"({"cmd":"space.announce","space":")" + theirs + R"(","text":"Doors in 5 minutes","askSeen":true})");
    // The announcement's id is not known to the test, so the banner is matched by the start of its
    // key.
    const std::string announced = "[data-banner^='announce:']";
    EXPECT_NE(
        app.jsUntil(textOf(announced), [](const std::string& r) { return !r.empty(); }).find("Doors in 5 minutes"),
        std::string::npos);
    app.js("document.querySelector(\"" + announced + " button\").click()");
    // The list must be empty, so this also shows that no invitation is left among the banners.
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"spaces"})")["banners"].array.empty(); }, 30s));
    EXPECT_TRUE(waitFor(
        [&] {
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
    ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
    app.js(press("dialog.confirm .confirm-no"));
    // The dialog has to be gone before the engine is asked, so the check sees the state after the
    // answer and not during the question.
    EXPECT_EQ(until("document.querySelector('dialog.confirm')?'asked':'gone'", "gone"), "gone");
    EXPECT_EQ(spaceOf(app)["name"].string, "Overdubs");
    picture(window, "spaces");
}

// One device at a time is built up and checked, and the deck made first stays until the end. That
// order fixes the ids "deck-1" and "panel-1" and the text that kinds() gives.
TEST_F(PageViews, DevicesAddedFromThePickerPlayedAndRemoved) {
    ORVANE_NEED_APP();
    start("Orvane devices", "devices");
    const auto device = [&](const std::string& id) { return app.engine(R"({"cmd":"device","device":")" + id + "\"}"); };
    // Turns the device list into one text such as "deck:Stage lights;panel:Panel;", so a single
    // comparison checks the number of devices, their order, kinds and names.
    const auto kinds = [&] {
        std::string all;
        const jr::V list = app.engine(R"({"cmd":"devices"})");
        for (const auto& d : list.array) all += d["kind"].string + ":" + d["name"].string + ";";
        return all;
    };

    // A lighting deck from the picker, named; its panel opens with a fader per group.
    EXPECT_EQ(until(setField("select[aria-label='Kind of device']", "deck"), "deck"), "deck");
    app.js(setField("input[aria-label='Name of the new device']", "Stage lights"));
    app.js(press("form.add-device"));
    ASSERT_TRUE(waitFor([&] { return kinds() == "deck:Stage lights;"; }, 30s)) << kinds();
    // Groups are numbered from 1 on the page and from 0 in the engine, so "Group 2" is array index
    // 1 below.
    const std::string groupTwo = "input[aria-label='Level of Group 2']";
    ASSERT_EQ(until("document.querySelector(\"" + groupTwo + "\")?'there':''", "there"), "there");
    EXPECT_EQ(app.js("document.querySelector(\"" + groupTwo + "\").type"), "range");
    app.js(setField(groupTwo, "75"));
    // The fader runs in percent and the engine keeps a fraction: 75 becomes 0.75. A double holds
    // 0.75 exactly, so == is fine here.
    ASSERT_TRUE(waitFor([&] { return device("deck-1")["groups"].array.at(1)["level"].number == 0.75; }, 30s));
    // Group 1 stays at zero, which shows that the fader moved its own group only.
    EXPECT_EQ(device("deck-1")["groups"].array.at(0)["level"].number, 0);
    // The page follows the engine's level, as a person reads it.
    EXPECT_EQ(until("document.querySelectorAll('.strips')[0].children[1].querySelector('output').textContent", "75 %"),
              "75 %");

    // Learn beside the grand master: the next MIDI control binds it, listed in words and removed after a question.
    const std::string learnGm =
        "(function(){var row=Array.prototype.find.call(document.querySelectorAll('.learn-list li'),"
        "function(li){return li.children[0].textContent==='Grand master'});"
        "if(!row)return 'missing';row.querySelector('button').click();return 'pressed';})()";
    // The script gives 'missing' until the row is drawn. The wait ends with the first 'pressed',
    // so Learn is clicked just once.
    ASSERT_EQ(until(learnGm, "pressed"), "pressed");
    // The engine must be listening for "gm" before the MIDI message is sent, or there would be
    // nothing for the message to bind.
    ASSERT_TRUE(waitFor([&] { return device("deck-1")["control"]["learn"].string == "gm"; }, 30s));
    // In MIDI, 176 is a control change on channel 1 (176 + 0), 20 the controller and 100 its
    // value. The page lists it below as "Controller 20, channel 1".
    app.engine(R"({"cmd":"device.midi","endpoint":"dev:deck-1","bytes":[176,20,100]})");
    ASSERT_TRUE(waitFor(
        [&] {
            const jr::V mappings = device("deck-1")["control"]["mappings"];
            return mappings.array.size() == 1 && mappings.array[0]["role"].string == "gm";
        },
        30s))
        << device("deck-1")["control"]["mappings"].array.size();
    EXPECT_EQ(app.jsUntil(textOf(".device-learn > .panel:nth-child(2) li .name"),
                          [](const std::string& r) { return r.find("Grand master") != std::string::npos; }),
              "Controller 20, channel 1 → Grand master");
    picture(window, "devices-deck");
    // The second list in the learn panel holds the mappings; with only one mapping there, its
    // first button is the right one.
    app.js("document.querySelectorAll('.device-learn ul.list')[1].querySelector('button').click()");
    ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
    app.js(press("dialog.confirm .confirm-yes"));
    EXPECT_TRUE(waitFor([&] { return device("deck-1")["control"]["mappings"].array.empty(); }, 30s));

    // A pads panel; pad 1 set up as a toggle from its editor.
    app.js(setField("select[aria-label='Kind of device']", "panel"));
    app.js(setField("input[aria-label='Name of the new device']", ""));
    app.js(press("form.add-device"));
    ASSERT_TRUE(waitFor([&] { return kinds() == "deck:Stage lights;panel:Panel;"; }, 30s)) << kinds();
    ASSERT_EQ(until("document.querySelectorAll('.pads button.pad').length+''", "8"), "8");
    app.js(setField("select[aria-label='Pad to set up']", "1"));
    app.js(setField(".pad-editor input[aria-label=Label]", "Intro"));
    app.js(setField(".pad-editor select[aria-label=Type]", "toggle"));
    app.js(press("form.pad-editor"));
    // The label and the type are sent by the same submit, so once the type has arrived the label
    // is read without another wait.
    ASSERT_TRUE(waitFor([&] { return device("panel-1")["pads"].array.at(0)["type"].string == "toggle"; }, 30s));
    EXPECT_EQ(device("panel-1")["pads"].array.at(0)["label"].string, "Intro");

    // Pad 2, a button, is lit while the pointer holds it down.
    const auto pad2 = middleOf(app, ".pads button.pad:nth-child(2)");
    pointer(window, pad2, "mousedown 1");
    EXPECT_TRUE(waitFor([&] { return device("panel-1")["pads"].array.at(1)["on"].boolean; }, 30s));
    EXPECT_EQ(until("document.querySelector('.pads button.pad:nth-child(2)').getAttribute('aria-pressed')", "true"),
              "true");
    pointer(window, pad2, "mouseup 1");
    EXPECT_TRUE(waitFor([&] { return !device("panel-1")["pads"].array.at(1)["on"].boolean; }, 30s));
    // Holding and letting go count as one press; the release adds nothing.
    EXPECT_EQ(device("panel-1")["pads"].array.at(1)["count"].number, 1);

    // Pad 1, a toggle, lights with a click and stays lit.
    app.js(press(".pads button.pad:nth-child(1)"));
    // No release is needed for a toggle: one click turns it on, and nothing here turns it off
    // again.
    EXPECT_TRUE(waitFor([&] { return device("panel-1")["pads"].array.at(0)["on"].boolean; }, 30s));
    EXPECT_EQ(until("document.querySelector('.pads button.pad:nth-child(1)').classList.contains('lit')+''", "true"),
              "true");
    EXPECT_EQ(app.js(textOf(".pads button.pad:nth-child(1) .label")), "Intro");

    // A bigger grid grows the pads below.
    app.js(setField("select[aria-label=Rows]", "3"));
    // Two rows gave 8 pads, four to a row, so three rows give 12.
    EXPECT_EQ(until("document.querySelectorAll('.pads button.pad').length+''", "12"), "12");
    picture(window, "devices-pads");

    // Removing asks first; confirmed, the deck goes.
    app.js("document.querySelector('ul.devices li .actions button').click()");
    ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
    // While the question is open the engine still has both devices.
    EXPECT_EQ(kinds(), "deck:Stage lights;panel:Panel;");
    app.js(press("dialog.confirm .confirm-yes"));
    EXPECT_TRUE(waitFor([&] { return kinds() == "panel:Panel;"; }, 30s)) << kinds();
}

} // namespace
} // namespace orvane::test
