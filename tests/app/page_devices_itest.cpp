// The page's Devices: added from the picker, played, learned and removed.
#include "page_views.h"

namespace orvane::test {
namespace {

bool nonEmptyText(const std::string& text) { return !text.empty() && text != "missing"; }

TEST_F(PageViews, DevicesAddedFromThePickerPlayedAndRemoved) {
    ORVANE_NEED_APP();
    start("Orvane devices", "devices");
    const auto device = [&](const std::string& id) { return app.engine(R"({"cmd":"device","device":")" + id + "\"}"); };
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
    ASSERT_EQ(until("document.querySelector(\"" + groupTwo + "\")?'there':''", "there"), "there");
    EXPECT_EQ(app.js("document.querySelector(\"" + groupTwo + "\").type"), "range");
    app.js(setField(groupTwo, "75"));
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
    ASSERT_EQ(until(learnGm, "pressed"), "pressed");
    ASSERT_TRUE(waitFor([&] { return device("deck-1")["control"]["learn"].string == "gm"; }, 30s));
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
    EXPECT_EQ(device("panel-1")["pads"].array.at(1)["count"].number, 1);

    // Pad 1, a toggle, lights with a click and stays lit.
    app.js(press(".pads button.pad:nth-child(1)"));
    EXPECT_TRUE(waitFor([&] { return device("panel-1")["pads"].array.at(0)["on"].boolean; }, 30s));
    EXPECT_EQ(until("document.querySelector('.pads button.pad:nth-child(1)').classList.contains('lit')+''", "true"),
              "true");
    EXPECT_EQ(app.js(textOf(".pads button.pad:nth-child(1) .label")), "Intro");

    // A bigger grid grows the pads below.
    app.js(setField("select[aria-label=Rows]", "3"));
    EXPECT_EQ(until("document.querySelectorAll('.pads button.pad').length+''", "12"), "12");
    picture(window, "devices-pads");

    // Removing asks first; confirmed, the deck goes.
    app.js("document.querySelector('ul.devices li .actions button').click()");
    ASSERT_EQ(until("document.querySelector('dialog.confirm')?'asked':''", "asked"), "asked");
    EXPECT_EQ(kinds(), "deck:Stage lights;panel:Panel;");
    app.js(press("dialog.confirm .confirm-yes"));
    EXPECT_TRUE(waitFor([&] { return kinds() == "panel:Panel;"; }, 30s)) << kinds();
}

// The words a person reads beside the shown fields of the pad editor, in order (a
// row has no box of its own: its label has).
const char* kEditorLabels = "Array.prototype.filter.call(document.querySelectorAll('.pad-editor .field-row'),"
                            "function(r){return r.firstChild.getClientRects().length>0}).map(function(r){"
                            "return r.querySelector('.label').textContent}).join('|')";

TEST_F(PageViews, ThePadEditorBuildsWhatAPadSendsFromAKindAndLabelledFieldsAndReadsItBack) {
    ORVANE_NEED_APP();
    start("Orvane pad editor", "devices");
    app.engine(R"({"cmd":"device.add","kind":"panel","device":"pads","name":"Pads"})");
    const auto sendOf = [&](int n) {
        return app.engine(R"({"cmd":"device","device":"pads"})")["pads"]
            .array.at(static_cast<size_t>(n - 1))["send"]
            .string;
    };
    // Into a field with the real pointer and keys, what was in it replaced.
    const auto typeInto = [&](const std::string& selector, const std::string& text) {
        pointer(window, middleOf(app, selector), "click 1");
        ASSERT_EQ(until("document.activeElement===document.querySelector(" + jsText(selector) + ")?'in':''", "in"),
                  "in");
        commandOutput("DISPLAY=" + testDisplay() + " xdotool key --clearmodifiers ctrl+a BackSpace 2>&1");
        commandOutput("DISPLAY=" + testDisplay() + " xdotool type --delay 20 '" + text + "' 2>&1");
        ASSERT_EQ(until("document.querySelector(" + jsText(selector) + ").value", text), text);
    };
    const std::string kind = ".pad-editor select[aria-label=Sends]";
    const std::string save = ".pad-editor button[type=submit]";
    ASSERT_EQ(until("document.querySelector('" + kind + "')?'there':''", "there"), "there");
    ASSERT_EQ(until("document.querySelector('select[aria-label=\"Pad to set up\"]').value", "1"), "1");

    // A pad that sends nothing shows no fields of a send; choosing a kind
    // brings its fields, labelled, and leaves the picker where it was.
    EXPECT_EQ(app.js(kEditorLabels), "Pad|Label|Type|Sends|Colour|Only one lit in");
    const std::string kindAt =
        "(function(){var r=document.querySelector('" + kind + "').getBoundingClientRect();return r.left+','+r.top;})()";
    const std::string picker = app.js(kindAt);
    for (const char* each : {"msc", "osc", "cc"}) {
        EXPECT_EQ(app.js(setField(kind, each)), each);
        EXPECT_EQ(app.js(kindAt), picker) << each;
    }
    EXPECT_EQ(app.js(kEditorLabels),
              "Pad|Label|Type|Sends|Channel|Controller|Value when pressed|Value when let go|Colour|Only one lit in");
    EXPECT_EQ(app.js(setField(".pad-editor select[aria-label=Channel]", "2")), "2");
    typeInto(".pad-editor input[aria-label=Controller]", "7");
    typeInto(".pad-editor input[aria-label='Value when pressed']", "100");
    typeInto(".pad-editor input[aria-label='Value when let go']", "20");
    picture(window, "pad-editor-control-change");
    pointer(window, middleOf(app, save), "click 1");
    EXPECT_TRUE(waitFor([&] { return sendOf(1) == "cc 2 7 100 20"; }, 30s)) << sendOf(1);

    // A field left empty is said in words and nothing is sent.
    EXPECT_EQ(app.js(setField("select[aria-label='Pad to set up']", "2")), "2");
    EXPECT_EQ(app.js(setField(kind, "osc")), "osc");
    EXPECT_EQ(app.js(kEditorLabels), "Pad|Label|Type|Sends|Host|Port|Address|Values|Colour|Only one lit in");
    typeInto(".pad-editor input[aria-label=Host]", "127.0.0.1");
    typeInto(".pad-editor input[aria-label=Address]", "/cue/go");
    pointer(window, middleOf(app, save), "click 1");
    EXPECT_EQ(app.jsUntil(textOf(".pad-editor > .refusal"), nonEmptyText), "The port is missing.");
    EXPECT_EQ(app.js("document.activeElement.getAttribute('aria-label')"), "Port");
    EXPECT_EQ(sendOf(2), "");
    typeInto(".pad-editor input[aria-label=Port]", "53000");
    pointer(window, middleOf(app, save), "click 1");
    EXPECT_TRUE(waitFor([&] { return sendOf(2) == "osc 127.0.0.1:53000 /cue/go"; }, 30s)) << sendOf(2);
    EXPECT_EQ(until(textOf(".pad-editor > .refusal"), ""), "");

    // Show control, an announcement and talkback, each from its fields.
    struct Built {
        const char* kind;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* text;
    };
    const std::vector<Built> built{
        {"msc", {{"select[aria-label=Command]", "go"}, {"input[aria-label=Cue]", "5"}}, "msc 127 go 5"},
        {"msc",
         {{"input[aria-label='Show control device']", "1"},
          {"select[aria-label=Command]", "fire"},
          {"input[aria-label=Macro]", "3"}},
         "msc 1 fire 3"},
        {"announce", {{"input[aria-label=Announcement]", "Doors in 5 minutes"}}, "announce Doors in 5 minutes"},
        {"talk", {{"input[aria-label='Talk to']", "FOH"}}, "talk FOH"},
        {"note", {{"input[aria-label=Note]", "36"}}, "note 1 36"},
        {"pc", {{"select[aria-label=Channel]", "10"}, {"input[aria-label=Program]", "128"}}, "pc 10 128"},
    };
    int n = 3;
    for (const Built& b : built) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(app.js(setField("select[aria-label='Pad to set up']", std::to_string(n))), std::to_string(n));
        EXPECT_EQ(app.js(setField(kind, b.kind)), b.kind);
        for (const auto& [field, value] : b.fields) EXPECT_EQ(app.js(setField(".pad-editor " + field, value)), value);
        pointer(window, middleOf(app, save), "click 1");
        EXPECT_TRUE(waitFor([&] { return sendOf(n) == b.text; }, 30s)) << sendOf(n);
        ++n;
    }
    picture(window, "pad-editor-osc");

    // A pad's send comes back into the fields of its kind; a text of any
    // other shape stays as typed, and "typed" takes over what the fields built.
    app.engine(R"({"cmd":"device.set","device":"pads","role":"pad:5.send","value":"msc 2 go 12.5 3"})");
    app.engine(R"({"cmd":"device.set","device":"pads","role":"grid","value":"4x3"})");
    app.engine(R"({"cmd":"device.set","device":"pads","role":"pad:9.send","value":"orvane deck-1 go"})");
    const std::string shown =
        "Array.prototype.filter.call(document.querySelectorAll('.pad-editor .field-row'),function(r){"
        "return r.firstChild.getClientRects().length>0}).slice(3).map(function(r){var "
        "c=r.querySelector('input,select');"
        "return r.querySelector('.label').textContent+'='+c.value}).join('|')";
    const std::vector<std::pair<std::string, std::string>> back{
        {"1", "Sends=cc|Channel=2|Controller=7|Value when pressed=100|Value when let go=20|Colour=0|Only one lit in=0"},
        {"2", "Sends=osc|Host=127.0.0.1|Port=53000|Address=/cue/go|Values=|Colour=0|Only one lit in=0"},
        {"5", "Sends=msc|Show control device=2|Command=go|Cue=12.5|Cue list=3|Colour=0|Only one lit in=0"},
        {"4", "Sends=msc|Show control device=1|Command=fire|Macro=3|Colour=0|Only one lit in=0"},
        {"6", "Sends=talk|Talk to=FOH|Colour=0|Only one lit in=0"},
        {"9", "Sends=typed|Send text=orvane deck-1 go|Colour=0|Only one lit in=0"},
    };
    ASSERT_EQ(until("document.querySelectorAll('select[aria-label=\"Pad to set up\"] option').length+''", "12"), "12");
    for (const auto& [pad, fields] : back) {
        EXPECT_EQ(app.js(setField("select[aria-label='Pad to set up']", pad)), pad);
        EXPECT_EQ(app.js(shown), fields) << "pad " << pad;
    }
    EXPECT_EQ(app.js(setField("select[aria-label='Pad to set up']", "1")), "1");
    EXPECT_EQ(app.js(setField(kind, "typed")), "typed");
    EXPECT_EQ(app.js("document.querySelector('.pad-editor input[aria-label=\"Send text\"]').value"), "cc 2 7 100 20");
    EXPECT_EQ(app.js(setField(kind, "cc")), "cc");

    // Polling moves nothing under the pointer.
    const std::string where =
        "(function(){var r=document.querySelector('" + save + "').getBoundingClientRect();return r.left+','+r.top;})()";
    const std::string before = app.js(where);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(app.js(where), before);
    picture(window, "pad-editor-read-back");
}

TEST_F(PageViews, TheMixerSurfaceOffersItsShownStripsForLearningInWords) {
    ORVANE_NEED_APP();
    start("Orvane mixer learning", "devices");
    app.engine(R"({"cmd":"device.add","kind":"ylume","device":"desk","name":"Desk"})");
    const auto device = [&] { return app.engine(R"({"cmd":"device","device":"desk"})"); };
    const std::string rows = "Array.prototype.map.call(document.querySelectorAll('.learn-list li .name'),"
                             "function(n){return n.textContent})";
    EXPECT_EQ(app.jsUntil(rows + ".slice(0,5).join('|')", nonEmptyText),
              "Fader of Channel 1|Mute of Channel 1|Solo of Channel 1|Pan of Channel 1|Fader of Channel 2");
    EXPECT_EQ(app.js(rows + ".length+''"), "32");
    EXPECT_EQ(app.js(textOf(".device-learn [role=status]")),
              "Press Learn beside a control, then move a knob, fader or key.");

    // Another bank of the strips panel offers its strips.
    EXPECT_EQ(app.js(setField("select[aria-label=Bank]", "1")), "1");
    EXPECT_EQ(app.jsUntil(rows + "[0]", [](const std::string& r) { return r == "Fader of Channel 9"; }),
              "Fader of Channel 9");
    EXPECT_EQ(app.js(setField("select[aria-label=Bank]", "0")), "0");

    // Learn beside a fader: the next control binds it, and moves it.
    const std::string learn =
        "(function(){var row=Array.prototype.find.call(document.querySelectorAll('.learn-list li'),"
        "function(li){return li.children[0].textContent==='Fader of Channel 2'});"
        "if(!row)return 'missing';row.querySelector('button').click();return 'pressed';})()";
    ASSERT_EQ(until(learn, "pressed"), "pressed");
    ASSERT_TRUE(waitFor([&] { return device()["control"]["learn"].string == "ch:2.fader"; }, 30s));
    EXPECT_EQ(app.jsUntil(textOf(".device-learn [role=status]"),
                          [](const std::string& t) { return t.find("Fader of Channel 2") != std::string::npos; }),
              "Move a control on your MIDI device to bind it to “Fader of Channel 2”.");
    app.engine(R"({"cmd":"device.midi","endpoint":"dev:desk","bytes":[176,21,0]})");
    ASSERT_TRUE(waitFor([&] { return device()["control"]["mappings"].array.size() == 1; }, 30s));
    EXPECT_EQ(device()["control"]["mappings"].array[0]["role"].string, "ch:2.fader");
    app.engine(R"({"cmd":"device.midi","endpoint":"dev:desk","bytes":[176,21,127]})");
    EXPECT_TRUE(waitFor([&] { return device()["strips"]["ch"].array.at(1)["fader"].number == 1; }, 30s));
    EXPECT_EQ(app.jsUntil(textOf(".device-learn > .panel:nth-child(2) li .name"), nonEmptyText),
              "Controller 21, channel 1 → Fader of Channel 2");
    app.js("document.querySelector('.device-learn').scrollIntoView();1");
    picture(window, "devices-mixer-learning");
}

} // namespace
} // namespace orvane::test
