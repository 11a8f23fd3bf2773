// The page's Devices: added from the picker, played, learned and removed.
#include "page_views.h"

namespace orvane::test {
namespace {

// The page is driven by scripts while the verdict is mostly taken from the engine, which is asked
// through `app.engine`; reading the page as well shows that it follows. The steps build on each
// other: the deck made first stays until the last step, so the lists expected in between name it
// too.
TEST_F(PageViews, DevicesAddedFromThePickerPlayedAndRemoved) {
    ORVANE_NEED_APP();
    start("Orvane devices", "devices");
    const auto device = [&](const std::string& id) { return app.engine(R"({"cmd":"device","device":")" + id + "\"}"); };
    // Joins kind and name in the engine's own order, so one comparison checks number, names and
    // order at once, as in "deck:Stage lights;panel:Panel;". With no device it gives an empty
    // text.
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
    const std::string groupTwo = "input[aria-label='Level of Group 2']";
    // The fader is waited for because the answer to `setField` further down is not looked at: a
    // fader not drawn yet would go unnoticed there. Single quotes inside the selector let it stand
    // in a double-quoted script text.
    ASSERT_EQ(until("document.querySelector(\"" + groupTwo + "\")?'there':''", "there"), "there");
    EXPECT_EQ(app.js("document.querySelector(\"" + groupTwo + "\").type"), "range");
    app.js(setField(groupTwo, "75"));
    // The fader counts in percent and the engine in fractions: 75 becomes 0.75, which a binary
    // number holds exactly, so == is fine. Group 2 is index 1.
    ASSERT_TRUE(waitFor([&] { return device("deck-1")["groups"].array.at(1)["level"].number == 0.75; }, 30s));
    EXPECT_EQ(device("deck-1")["groups"].array.at(0)["level"].number, 0);
    // The page follows the engine's level, as a person reads it.
    EXPECT_EQ(until("document.querySelectorAll('.strips')[0].children[1].querySelector('output').textContent", "75 %"),
              "75 %");

    // Learn beside the grand master: the next MIDI control binds it, listed in words and removed after a question.
    const std::string learnGm =
        "(function(){var row=Array.prototype.find.call(document.querySelectorAll('.learn-list li'),"
        "function(li){return li.children[0].textContent==='Grand master'});"
        "if(!row)return 'missing';row.querySelector('button').click();return 'pressed';})()";
    // The script clicks just when it finds the row and answers 'missing' otherwise, so tries made
    // before the list is drawn press nothing.
    ASSERT_EQ(until(learnGm, "pressed"), "pressed");
    // The engine must be learning before the MIDI message is sent. The click travels through the
    // page, while the message goes straight to the engine and could overtake it.
    ASSERT_TRUE(waitFor([&] { return device("deck-1")["control"]["learn"].string == "gm"; }, 30s));
    // 176 is 0xB0, a control change on the first channel, then controller 20 with value 100. That
    // is what the page later words as "Controller 20, channel 1".
    app.engine(R"({"cmd":"device.midi","endpoint":"dev:deck-1","bytes":[176,20,100]})");
    ASSERT_TRUE(waitFor(
        [&] {
            // The size is tested first, so index 0 is never read from an empty list.
            const jr::V mappings = device("deck-1")["control"]["mappings"];
            return mappings.array.size() == 1 && mappings.array[0]["role"].string == "gm";
        },
        30s))
        << device("deck-1")["control"]["mappings"].array.size();
    // Waits for the name of the control, then compares the whole sentence, so wrong wording around
    // the name shows up in the failure.
    EXPECT_EQ(app.jsUntil(textOf(".device-learn > .panel:nth-child(2) li .name"),
                          [](const std::string& r) { return r.find("Grand master") != std::string::npos; }),
              "Controller 20, channel 1 → Grand master");
    picture(window, "devices-deck");
    app.js("document.querySelectorAll('.device-learn ul.list')[1].querySelector('button').click()");
    // The click above just raises the question. The dialog has to be there before its button is
    // pressed, as the result of that press is not checked.
    ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
    app.js(press("dialog.confirm .confirm-yes"));
    EXPECT_TRUE(waitFor([&] { return device("deck-1")["control"]["mappings"].array.empty(); }, 30s));

    // A pads panel; pad 1 set up as a toggle from its editor.
    app.js(setField("select[aria-label='Kind of device']", "panel"));
    // The name is emptied on purpose, as "Stage lights" was typed here before. Without a name the
    // device comes out as "Panel".
    app.js(setField("input[aria-label='Name of the new device']", ""));
    app.js(press("form.add-device"));
    ASSERT_TRUE(waitFor([&] { return kinds() == "deck:Stage lights;panel:Panel;"; }, 30s)) << kinds();
    ASSERT_EQ(until("document.querySelectorAll('.pads button.pad').length+''", "8"), "8");
    // The page counts pads from 1 and the engine's list from 0, so this pad is read back below as
    // `at(0)`. It is chosen before the fields are filled, since the form applies to the chosen
    // pad.
    app.js(setField("select[aria-label='Pad to set up']", "1"));
    app.js(setField(".pad-editor input[aria-label=Label]", "Intro"));
    app.js(setField(".pad-editor select[aria-label=Type]", "toggle"));
    app.js(press("form.pad-editor"));
    ASSERT_TRUE(waitFor([&] { return device("panel-1")["pads"].array.at(0)["type"].string == "toggle"; }, 30s));
    // Read without a further wait, so the label has to reach the engine no later than the type
    // does.
    EXPECT_EQ(device("panel-1")["pads"].array.at(0)["label"].string, "Intro");

    // Pad 2, a button, is lit while the pointer holds it down.
    const auto pad2 = middleOf(app, ".pads button.pad:nth-child(2)");
    // A script's `click()` sends no mousedown or mouseup, so a button held down needs the window's
    // pointer.
    pointer(window, pad2, "mousedown 1");
    // The lit state is seen before the pointer is let go; a release sent at once could fall
    // between two looks at the engine.
    EXPECT_TRUE(waitFor([&] { return device("panel-1")["pads"].array.at(1)["on"].boolean; }, 30s));
    EXPECT_EQ(until("document.querySelector('.pads button.pad:nth-child(2)').getAttribute('aria-pressed')", "true"),
              "true");
    pointer(window, pad2, "mouseup 1");
    EXPECT_TRUE(waitFor([&] { return !device("panel-1")["pads"].array.at(1)["on"].boolean; }, 30s));
    // Press and release together count as one.
    EXPECT_EQ(device("panel-1")["pads"].array.at(1)["count"].number, 1);

    // Pad 1, a toggle, lights with a click and stays lit.
    app.js(press(".pads button.pad:nth-child(1)"));
    EXPECT_TRUE(waitFor([&] { return device("panel-1")["pads"].array.at(0)["on"].boolean; }, 30s));
    EXPECT_EQ(until("document.querySelector('.pads button.pad:nth-child(1)').classList.contains('lit')+''", "true"),
              "true");
    EXPECT_EQ(app.js(textOf(".pads button.pad:nth-child(1) .label")), "Intro");

    // A bigger grid grows the pads below.
    app.js(setField("select[aria-label=Rows]", "3"));
    // Three rows give 12 pads, so a row holds four and the 8 pads at the start were two rows.
    EXPECT_EQ(until("document.querySelectorAll('.pads button.pad').length+''", "12"), "12");
    picture(window, "devices-pads");

    // Removing asks first; confirmed, the deck goes.
    app.js("document.querySelector('ul.devices li .actions button').click()");
    ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
    // While the question is open the engine still lists both devices, so the first click alone
    // removed nothing.
    EXPECT_EQ(kinds(), "deck:Stage lights;panel:Panel;");
    app.js(press("dialog.confirm .confirm-yes"));
    EXPECT_TRUE(waitFor([&] { return kinds() == "panel:Panel;"; }, 30s)) << kinds();
}

TEST_F(PageViews, TheMixerSurfaceOffersItsShownStripsForLearningInWords) {
    ORVANE_NEED_APP();
    start("Orvane mixer learning", "devices");
    // Added through the engine with a chosen id, because the picker is not what this test is
    // about. The commands and the endpoint "dev:desk" below rely on that id.
    app.engine(R"({"cmd":"device.add","kind":"ylume","device":"desk","name":"Desk"})");
    const auto device = [&] { return app.engine(R"({"cmd":"device","device":"desk"})"); };
    // An expression that yields the array of names, left open so that each use can add its own
    // `slice`, `length` or index.
    const std::string rows = "Array.prototype.map.call(document.querySelectorAll('.learn-list li .name'),"
                             "function(n){return n.textContent})";
    EXPECT_EQ(app.jsUntil(rows + ".slice(0,5).join('|')", nonEmptyText),
              "Fader of Channel 1|Mute of Channel 1|Solo of Channel 1|Pan of Channel 1|Fader of Channel 2");
    // Four controls for each strip, as the five names above show, make 32 rows for 8 strips. Bank
    // 1 therefore starts at Channel 9.
    EXPECT_EQ(app.js(rows + ".length+''"), "32");
    EXPECT_EQ(app.js(textOf(".device-learn [role=status]")),
              "Press Learn beside a control, then move a knob, fader or key.");

    // Another bank of the strips panel offers its strips.
    EXPECT_EQ(app.js(setField("select[aria-label=Bank]", "1")), "1");
    EXPECT_EQ(app.jsUntil(rows + "[0]", [](const std::string& r) { return r == "Fader of Channel 9"; }),
              "Fader of Channel 9");
    // Back to the first bank, where the channels named in the later steps are.
    EXPECT_EQ(app.js(setField("select[aria-label=Bank]", "0")), "0");

    // Each layer names its strips as one of them is called.
    app.engine(R"({"cmd":"device.set","device":"desk","role":"size.mtx","value":"2"})");
    ASSERT_EQ(until("document.querySelector('select[aria-label=Layer] option[value=mtx]')?'there':''", "there"),
              "there");
    // Ends in a plus sign so that the learning rows can be appended. Strips and rows are thus read
    // by one script, at the same moment, and compared as one text.
    const std::string strips = "Array.prototype.map.call(document.querySelectorAll('.strips .strip .name'),"
                               "function(n){return n.textContent}).slice(0,2).join('|')+' / '+";
    // The order matters: "ch" comes last, so the loop leaves the page on the channels, where the
    // learning step finds "Fader of Channel 2".
    for (const auto& [layer, words] : std::vector<std::pair<std::string, std::string>>{
             {"bus", "Bus 1|Bus 2 / Fader of Bus 1|Mute of Bus 1"},
             {"mtx", "Matrix 1|Matrix 2 / Fader of Matrix 1|Mute of Matrix 1"},
             {"ch", "Channel 1|Channel 2 / Fader of Channel 1|Mute of Channel 1"}}) {
        EXPECT_EQ(app.js(setField("select[aria-label=Layer]", layer)), layer);
        EXPECT_EQ(until(strips + rows + ".slice(0,2).join('|')", words), words);
        if (layer != "bus") continue;
        app.js("document.querySelector('.strips .strip .name').scrollIntoView({block:'center'});1");
        picture(window, "devices-mixer-buses");
    }

    // Learn beside a fader: the next control binds it, and moves it.
    const std::string learn =
        "(function(){var row=Array.prototype.find.call(document.querySelectorAll('.learn-list li'),"
        "function(li){return li.children[0].textContent==='Fader of Channel 2'});"
        "if(!row)return 'missing';row.querySelector('button').click();return 'pressed';})()";
    ASSERT_EQ(until(learn, "pressed"), "pressed");
    ASSERT_TRUE(waitFor([&] { return device()["control"]["learn"].string == "ch:2.fader"; }, 30s));
    // This line already held the general hint, so waiting for any text would end too early; it
    // waits for the control's name.
    EXPECT_EQ(app.jsUntil(textOf(".device-learn [role=status]"),
                          [](const std::string& t) { return t.find("Fader of Channel 2") != std::string::npos; }),
              "Move a control on your MIDI device to bind it to “Fader of Channel 2”.");
    // The binding message carries the value 0, so a fader found at 1 afterwards was moved by the
    // second message.
    app.engine(R"({"cmd":"device.midi","endpoint":"dev:desk","bytes":[176,21,0]})");
    ASSERT_TRUE(waitFor([&] { return device()["control"]["mappings"].array.size() == 1; }, 30s));
    EXPECT_EQ(device()["control"]["mappings"].array[0]["role"].string, "ch:2.fader");
    app.engine(R"({"cmd":"device.midi","endpoint":"dev:desk","bytes":[176,21,127]})");
    // 127 is the highest value a MIDI controller can send and stands for a fader fully up, 1. The
    // role "ch:2.fader" counts strips from 1, so its strip is index 1 here.
    EXPECT_TRUE(waitFor([&] { return device()["strips"]["ch"].array.at(1)["fader"].number == 1; }, 30s));
    EXPECT_EQ(app.jsUntil(textOf(".device-learn > .panel:nth-child(2) li .name"), nonEmptyText),
              "Controller 21, channel 1 → Fader of Channel 2");
    app.js("document.querySelector('.device-learn').scrollIntoView();1");
    picture(window, "devices-mixer-learning");
}

} // namespace
} // namespace orvane::test
