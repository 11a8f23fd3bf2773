// The page's pad editor: what a pad sends, built from a kind and labelled
// fields, and read back into them.
#include "page_views.h"

namespace orvane::test {
namespace {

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
        click(app, window, middleOf(app, selector));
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
    click(app, window, middleOf(app, save));
    EXPECT_TRUE(waitFor([&] { return sendOf(1) == "cc 2 7 100 20"; }, 30s)) << sendOf(1);

    // A field left empty is said in words and nothing is sent.
    EXPECT_EQ(app.js(setField("select[aria-label='Pad to set up']", "2")), "2");
    EXPECT_EQ(app.js(setField(kind, "osc")), "osc");
    EXPECT_EQ(app.js(kEditorLabels), "Pad|Label|Type|Sends|Host|Port|Address|Values|Colour|Only one lit in");
    typeInto(".pad-editor input[aria-label=Host]", "127.0.0.1");
    typeInto(".pad-editor input[aria-label=Address]", "/cue/go");
    click(app, window, middleOf(app, save));
    EXPECT_EQ(app.jsUntil(textOf(".pad-editor > .refusal"), nonEmptyText), "The port is missing.");
    EXPECT_EQ(app.js("document.activeElement.getAttribute('aria-label')"), "Port");
    EXPECT_EQ(sendOf(2), "");
    typeInto(".pad-editor input[aria-label=Port]", "53000");
    click(app, window, middleOf(app, save));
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
        click(app, window, middleOf(app, save));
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

    // A field left empty sends its value as the field says it (the next field
    // keeps its own place), and one that has none is refused in words.
    struct Empty {
        int pad;
        const char* kind;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* text; // saved, or refused with
        const char* read; // the fields read back
    };
    const std::vector<Empty> empties{
        {10,
         "cc",
         {{"input[aria-label=Controller]", "20"},
          {"input[aria-label='Value when pressed']", ""},
          {"input[aria-label='Value when let go']", "5"}},
         "cc 1 20 127 5",
         "Sends=cc|Channel=1|Controller=20|Value when pressed=127|Value when let go=5|Colour=0|Only one lit in=0"},
        {11,
         "note",
         {{"input[aria-label=Note]", "36"}, {"input[aria-label=Velocity]", ""}},
         "note 1 36",
         "Sends=note|Channel=1|Note=36|Velocity=127|Colour=0|Only one lit in=0"},
        {12,
         "msc",
         {{"input[aria-label='Show control device']", ""}, {"input[aria-label=Cue]", "5"}},
         "The show control device is missing.",
         ""},
    };
    for (const Empty& e : empties) {
        SCOPED_TRACE(e.text);
        const std::string pad = std::to_string(e.pad);
        const std::string pick = setField("select[aria-label='Pad to set up']", pad);
        // The pad, its kind and its fields set in one go.
        std::string script = "[" + pick + "," + setField(kind, e.kind);
        std::string set = pad + "|" + e.kind;
        for (const auto& [field, value] : e.fields) {
            script += "," + setField(".pad-editor " + field, value);
            set += "|" + value;
        }
        EXPECT_EQ(app.js(script + "].join('|')"), set);
        if (e.pad == 10) picture(window, "pad-editor-empty-field");
        click(app, window, middleOf(app, save));
        if (*e.read == '\0') {
            EXPECT_EQ(app.jsUntil(textOf(".pad-editor > .refusal"), nonEmptyText), e.text);
            EXPECT_EQ(sendOf(e.pad), "");
            continue;
        }
        EXPECT_TRUE(waitFor([&] { return sendOf(e.pad) == e.text; }, 30s)) << sendOf(e.pad);
        // Picked again until the page has the pad as the engine keeps it.
        EXPECT_EQ(until("(" + pick + "," + shown + ")", e.read), e.read);
        if (e.pad == 10) picture(window, "pad-editor-empty-field-read-back");
    }

    // Polling moves nothing under the pointer.
    const std::string where =
        "(function(){var r=document.querySelector('" + save + "').getBoundingClientRect();return r.left+','+r.top;})()";
    const std::string before = app.js(where);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(app.js(where), before);
    picture(window, "pad-editor-read-back");
}

} // namespace
} // namespace orvane::test
