// The page's sound, profiles, updates and settings views in the real app,
// used as a person would, each checked in the engine (or the app's files).
#include "page_views2_support.h"
#include "support/TinyHttp.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::test {
namespace {

// Ends with a space so that a selector can be put straight after it and match inside the view. It
// is also pasted into scripts between single quotes, so it must not contain one.
const std::string kSound = "section[data-view=sound] ";

// Clicks the switch whose words are these (in the view given).
std::string flip(const std::string& view, const std::string& words) {
    // The words must match the whole label once the spaces around it are trimmed. The click
    // reverses the switch whatever its state, and 'pressed' does not tell which way it went, so
    // callers check the engine afterwards. Flipping the same switch twice brings it back.
    return "(function(){var l=Array.prototype.find.call(document.querySelectorAll(" + jsText(view + "label.toggle") +
           "),function(l){return l.textContent.trim()===" + jsText(words) +
           "});if(!l)return 'missing';l.querySelector('input').click();return 'pressed';})()";
}

// Goes from choosing devices to switching sound on, then the tone, the sends and talkback, and off
// again. The order counts: the meters need running sound, and the send switch needs a connected
// Orvane.
TEST(PageViews2, SoundIsSwitchedOnWithDevicesFromTheListsAndTheMetersMove) {
    ORVANE_NEED_APP();
    const char* jack = std::getenv("ORVANE_TEST_JACK");
    // Without a JACK server there is nothing to play through, so the test is skipped and not
    // failed.
    if (jack == nullptr || *jack == '\0') GTEST_SKIP() << "no JACK server for the tests (ORVANE_TEST_JACK)";
    TempFolder root;
    AppRun app(root);
    // The app is pointed at the tests' own server, and JACK_NO_START_SERVER keeps the JACK library
    // from starting another one.
    ASSERT_TRUE(app.startLoaded(
        {}, {"ORVANE_TITLE=Orvane sound", std::string("JACK_DEFAULT_SERVER=") + jack, "JACK_NO_START_SERVER=1"}))
        << app.log() << app.output();
    ASSERT_EQ(openView(app, "Sound"), "shown");

    // The devices come from the engine's lists, by name.
    const std::string input = kSound + "select[aria-label=Input]";
    const std::string output = kSound + "select[aria-label=Output]";
    // Chosen again and again until the input list has been filled; on failure the options on the
    // page and the engine's number of devices are printed side by side.
    ASSERT_EQ(app.jsUntil(
                  chooseByWords(input, "system"), [](const std::string& r) { return r == "system"; }, 30s),
              "system")
        << app.js("Array.prototype.map.call(document.querySelectorAll('" + kSound +
                  "select option'),"
                  "function(o){return o.text}).join('|')")
        << app.engine(R"({"cmd":"audio","devices":true})")["devices"].array.size();
    EXPECT_EQ(app.js(chooseByWords(output, "system")), "system");
    EXPECT_TRUE(waitFor(
        [&] {
            // One answer is read for both fields, so input and output are judged at the same
            // moment.
            const jr::V status = app.engine(R"({"cmd":"audio"})")["status"];
            return status["input"].string == "system" && status["output"].string == "system";
        },
        30s));
    EXPECT_EQ(app.js(flip(kSound, "Sound on")), "pressed");
    // Running is asserted because the meters below depend on it, and the engine's own error is
    // printed if it never starts.
    ASSERT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"audio"})")["status"]["running"].boolean; }, 30s))
        << app.engine(R"({"cmd":"audio"})")["status"]["error"].string;
    EXPECT_EQ(app.jsUntil(textOf(kSound + ".status"), [](const std::string& t) { return t == "Sound is running."; }),
              "Sound is running.");

    // The test tone plays on the output: its meters rise from the floor.
    EXPECT_EQ(app.js(flip(kSound, "Test tone")), "pressed");
    EXPECT_TRUE(waitFor(
        [&] {
            const jr::V out = app.engine(R"({"cmd":"audio"})")["status"]["out"];
            return !out.array.empty() && out.array[0]["peak"].number > -40;
        },
        30s));
    const std::string meters =
        "Array.prototype.map.call(document.querySelectorAll('" + kSound +
        ".lvl-bar[aria-label^=Out]'),function(m){return m.getAttribute('aria-valuenow')}).join(',')";
    // Waits until no output meter stands at its floor of -60: "-18,-60" is still refused, while
    // "-18,-17" passes.
    const std::string moving = app.jsUntil(
        meters, [](const std::string& r) { return !r.empty() && r.find("-60") == std::string::npos && r != "null"; });
    EXPECT_FALSE(moving.empty());
    EXPECT_EQ(moving.find("-60"), std::string::npos) << moving;
    EXPECT_NE(
        app.js("document.querySelector('" + kSound + ".lvl-bar[aria-label^=Out]').nextElementSibling.textContent"),
        "−∞ dB");

    // Quality is chosen by name; the engine keeps the figure.
    EXPECT_EQ(app.js(chooseByWords(kSound + "select[aria-label='Extra copies']", "Two copies")), "2");
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"audio"})")["sound"]["copies"].number == 2; }, 30s));
    // A send switch for each connected Orvane.
    BravoEngine bravo(root);
    ASSERT_TRUE(bravo.ready());
    app.engine(bravo.connect());
    const std::string send = kSound + "ul.sends li input[aria-label='Send sound to Bravo']";
    // The switch appears once Bravo is connected, hence the longer wait. Repeating stops at the
    // first "pressed", so sending is not switched off again by a second click.
    ASSERT_EQ(app.jsUntil(
                  press(send), [](const std::string& r) { return r == "pressed"; }, 60s),
              "pressed");
    EXPECT_TRUE(waitFor(
        [&] {
            const jr::V sound = app.engine(R"({"cmd":"audio"})")["sound"];
            return sound["sends"].array.size() == 1 && !sound["sendTo"].array.empty() &&
                   sound["sendTo"].array[0].string == "Bravo";
        },
        30s));
    EXPECT_NE(app.jsUntil(textOf(kSound + "ul.sends li .figures"), nonEmpty).find("packets"), std::string::npos);

    EXPECT_TRUE(shot(app, shotFolder("page_views2") + "/sound.png"));

    // Talking with nobody to talk to is refused in the engine's words, beside the button.
    app.js("(function(){var b=document.querySelector('" + kSound +
           "button.talk');b.dispatchEvent(new KeyboardEvent('keydown',{key:' '}));"
           "b.dispatchEvent(new KeyboardEvent('keyup',{key:' '}));})()");
    // The space key was pressed and let go on the talk button; the refusal is looked for as the
    // element right after that button.
    EXPECT_EQ(app.jsUntil(textOf(kSound + "button.talk + .refusal"), nonEmpty), "Pick a talkback mic first.");
    // The second flip of the same switch turns the sound off, which the engine shows as "enabled"
    // going false.
    EXPECT_EQ(app.js(flip(kSound, "Sound on")), "pressed");
    EXPECT_TRUE(waitFor([&] { return !app.engine(R"({"cmd":"audio"})")["status"]["enabled"].boolean; }, 30s));
}

TEST(PageViews2, ADeviceMadeFromAProfileOpensInDevicesAndABadProfileFileIsNamed) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane profiles"})) << app.log() << app.output();
    ASSERT_EQ(openView(app, "Profiles"), "shown");

    // The opening half of a script: it finds the profile's row as li, and each use adds its own
    // body and the closing "})()". The first use allows for li not being there yet; the later ones
    // rely on that wait having succeeded.
    const std::string item = "(function(){var li=Array.prototype.find.call(document.querySelectorAll("
                             "'section[data-view=profiles] li.profile'),function(li){return li.querySelector('.name')"
                             ".textContent==='Lighting controller (8 playbacks)'});";
    ASSERT_EQ(app.jsUntil(item + "return li?li.querySelector('.kind').textContent:'';})()", nonEmpty), "Lighting deck");
    EXPECT_EQ(app.js(item + "return li.querySelector('.head .hint').textContent;})()"), "version 1.0.0 · built in");
    EXPECT_TRUE(shot(app, shotFolder("page_views2") + "/profiles.png"));
    app.js(item + "var f=li.querySelector('input');f.value='Front lights';li.querySelector('button').click();})()");
    std::string device;
    ASSERT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["virtualDevices"];
            // The new device is recognised by the name typed into the row, and finding its id ends
            // the wait.
            for (const auto& d : held.array)
                if (d["name"].string == "Front lights") device = d["id"].string;
            return !device.empty();
        },
        30s));
    // Nothing here opens Devices: the page has to go there by itself after the device is made.
    EXPECT_EQ(app.jsUntil("document.querySelector('#views a.current').textContent",
                          [](const std::string& r) { return r == "Devices"; }),
              "Devices");
    EXPECT_NE(app.jsUntil("document.querySelector('section[data-view=devices]').textContent",
                          [](const std::string& t) { return t.find("Front lights") != std::string::npos; }),
              "");

    // A file in the profiles folder that is no profile is named when the folder is read again.
    const std::string folder = app.engine(R"({"cmd":"profiles"})")["folder"].string;
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // folder is read again.
    std::ofstream(folder + "/broken.json") << "{ not a profile";
    // Making the device moved the page to Devices, so Profiles has to be opened again to reach its
    // button.
    ASSERT_EQ(openView(app, "Profiles"), "shown");
    app.js("Array.prototype.find.call(document.querySelectorAll('section[data-view=profiles] button'),function(b){"
           "return b.textContent==='Read the folder again'}).click()");
    EXPECT_NE(app.jsUntil(textOf("section[data-view=profiles] .errors"), nonEmpty).find("broken.json"),
              std::string::npos);
}

TEST(PageViews2, UpdatesShowsThisVersionAndAnOfferedOneWithItsNotes) {
    ORVANE_NEED_APP();
    // Gives the same update list to every request. It is declared before the app, so it is
    // destroyed after it and can answer for as long as the app runs.
    TinyServer list([](const std::string&) {
        // In this raw string \n stays a JSON escape; only the page's text, compared below, holds a
        // real line break. The checksum is 64 letters, the length of a SHA-256 in hex.
        return answer(200, "OK",
                      R"({"version":"99.1.0","url":"http://127.0.0.1:9/Orvane.tar.gz","sha256":")" +
                          std::string(64, 'a') + R"(","notes":"Starts faster.\nNames rules in words.","size":1000})");
    });
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane updates"})) << app.log() << app.output();
    // The engine is sent to the local list before the check is pressed, so the version offered is
    // the one made up here.
    app.engine(R"({"cmd":"update.set","url":")" + list.url("/linux.json") + "\"}");
    ASSERT_EQ(openView(app, "Updates"), "shown");

    const std::string view = "section[data-view=updates] ";
    const std::string version = app.engine(R"({"cmd":"state"})")["engine"]["version"].string;
    EXPECT_EQ(app.jsUntil(textOf(view + ".version"), nonEmpty), "Orvane " + version);
    app.js(press(view + "button.primary"));
    EXPECT_EQ(app.jsUntil(textOf(view + ".status"),
                          [](const std::string& t) { return t.find("99.1.0") != std::string::npos; }),
              "Version 99.1.0 is ready to download.");
    EXPECT_EQ(app.js(textOf(view + ".notes")), "Starts faster.\nNames rules in words.");
    // An element that is not displayed has no client rectangles, so only the visible buttons are
    // joined, in page order. A missing, extra or reordered button changes the text.
    EXPECT_EQ(app.js("Array.prototype.filter.call(document.querySelectorAll('" + view +
                     "button'),function(b){return b.getClientRects().length>0}).map(function(b){return b.textContent})"
                     ".join('|')"),
              "Check now|Download and verify|Install");
    EXPECT_EQ(app.engine(R"({"cmd":"update"})")["latest"].string, "99.1.0");
    EXPECT_TRUE(shot(app, shotFolder("page_views2") + "/updates.png"));
}

// Each setting is changed on the page and then looked for where it is kept: a file in the test's
// own folder, the engine's settings file or the engine's answer.
TEST(PageViews2, SettingsSwitchTheLoginItemRenameTheSessionAndShowRecordsForSupport) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane settings"})) << app.log() << app.output();
    ASSERT_EQ(openView(app, "Settings"), "shown");
    const std::string view = "section[data-view=settings] ";

    // Open at login: the autostart entry comes and goes with the switch.
    const std::string entry = root / "config/autostart/com.quazel.orvane.login.desktop";
    // The entry must be absent at first, or finding it after the switch would prove nothing.
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(app.js(flip(view, "Open Orvane when I log in")), "pressed");
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(entry); }, 30s)) << app.log();
    // The entry starts the app with --tray.
    EXPECT_NE(slurp(entry).find("--tray"), std::string::npos);
    EXPECT_EQ(app.js(flip(view, "Open Orvane when I log in")), "pressed");
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(entry); }, 30s));

    // The session's name, kept in the engine's settings.
    app.js(setField("#sessionForm [name=sessionName]", "Main stage"));
    app.js(press("#sessionForm"));
    // Reads the settings file itself and not the engine's answer, so the name is known to have
    // reached the disk.
    EXPECT_TRUE(
        waitFor([&] { return slurp(app.engineData + "/engine.json").find("Main stage") != std::string::npos; }, 30s));

    // The light theme, kept by the engine.
    app.js(setField("#theme", "light"));
    // Waits for the engine to hold the theme, then checks that the page wears it too.
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"face"})")["theme"].string == "light"; }, 30s));
    EXPECT_EQ(app.js("document.documentElement.dataset.theme"), "light");

    // The diagnostics panel shows a record as the engine wrote it.
    app.js("document.querySelector('" + view + "details.diagnostics').open=true");
    app.js(chooseByWords(view + "select[aria-label=Record]", "Sound"));
    app.js("Array.prototype.find.call(document.querySelectorAll('" + view +
           "details.diagnostics button'),function(b){return b.textContent==='Show'}).click()");
    // The space after the colon is part of the match: the record is compared as raw text, not as
    // parsed JSON.
    EXPECT_NE(app.jsUntil(textOf(view + "pre.raw"), nonEmpty).find("\"sampleRate\": 48000"), std::string::npos);
    EXPECT_TRUE(shot(app, shotFolder("page_views2") + "/settings-light.png"));
}

} // namespace
} // namespace orvane::test
