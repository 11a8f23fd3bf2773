// The rule editor of the Peers view in the real app: every rule kind is
// picked in words and filled in through labelled fields, the engine takes the
// chain, and changing the rules brings every value back into the editor.
#include "page_views2_support.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

// One chain goes through the form twice. It is first built by hand, saved and read back from the
// engine into `rules`; then it is reopened from the route list, saved untouched and compared with
// that copy on the keys listed there. The form is driven by page script, while the results are
// taken from the engine's own state.
TEST(PageRules, EveryRuleKindPickedInWordsIsTakenByTheEngineAndComesBackIntoTheEditorUnchanged) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane rules"})) << app.log() << app.output();
    app.engine(R"({"cmd":"device.add","kind":"panel","device":"pads","name":"Pads"})");
    app.engine(R"({"cmd":"device.add","kind":"panel","device":"keys","name":"Keys"})");
    // The devices are added through the engine, so the page hears of them later. Keys is added
    // last, and its option must be in the list before the form can be set to it.
    ASSERT_EQ(app.jsUntil("document.querySelector('#routeForm [name=to] option[value=\"dev:keys\"]')?'yes':'no'",
                          [](const std::string& r) { return r == "yes"; }),
              "yes");
    app.js(setField("#routeForm [name=from]", "dev:pads"));
    app.js(setField("#routeForm [name=to]", "dev:keys"));

    // One rule of every kind, as the picker names them, with the editor's
    // own starting values; a few changed the way a person would.
    const std::vector<std::pair<std::string, std::string>> kinds{{"Transpose", "transpose"},
                                                                 {"Change channels", "channelMap"},
                                                                 {"Keep only notes in a range", "noteRange"},
                                                                 {"Velocity curve", "velocityCurve"},
                                                                 {"Change a controller", "ccRemap"},
                                                                 {"Delay", "delay"},
                                                                 {"Quantise to the clock", "quantise"},
                                                                 {"Let through only", "allow"},
                                                                 {"Block", "block"},
                                                                 {"Filter out clock, sensing or SysEx", "filter"},
                                                                 {"Send as OSC", "toOsc"},
                                                                 {"Pass everything unchanged", "passThrough"}};
    // Each press adds one rule, so the order of this list becomes the order of the chain, and the
    // numbered checks further down rely on it.
    for (const auto& [words, kind] : kinds) {
        EXPECT_EQ(app.js(chooseByWords("#routeForm [name=kind]", words)), kind);
        app.js(press("#addRule"));
    }
    // Channels are shown from 1 but held from 0: the words "9" give the value 8, which the engine
    // later holds at index 1, the place of channel 2.
    EXPECT_EQ(app.js(chooseByWords("#newRules li[data-kind=channelMap] select[aria-label='Channel 2 goes to']", "9")),
              "8");
    EXPECT_EQ(app.js(setField("#newRules li[data-kind=ccRemap] select[name=ccFrom]", "7")), "set");
    // A tick's data-bit is its place in the mask. Here 128 becomes the 0x80 expected in `types`,
    // while bit 2 in the next press is taken out of a channel mask that starts full.
    app.js(press("#newRules li[data-kind=block] .ticks input[data-bit='128']"));
    app.js(press("#newRules li[data-kind=allow] .wide-field:last-child .ticks input[data-bit='2']"));
    app.js(setField("#newRules li[data-kind=toOsc] [name=text]", "/mix/fader1"));
    app.js(press("#routeForm"));

    // Declared outside the wait because it is filled in there and then serves as the reference for
    // the second save.
    jr::V rules;
    ASSERT_TRUE(waitFor(
        [&] {
            // The named copy keeps the routes alive for the loop, which a reference into the
            // temporary answer would not.
            const jr::V held = app.engine(R"({"cmd":"state"})")["routes"];
            for (const auto& r : held.array)
                if (r["to"].string == "dev:keys" && !r["automatic"].boolean) rules = r["rules"];
            // Until the route exists `rules` stays empty, so the wait goes on; it ends once all
            // twelve rules are held, which also makes the indexes below valid.
            return rules.array.size() == kinds.size();
        },
        30s))
        << app.js(textOf("#routeForm .refusal"));
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(rules.array[i]["kind"].string, kinds[i].second);
    // Nothing above set this amount: 12 is the editor's starting value, as are "soft" and 24
    // below.
    EXPECT_EQ(rules.array[0]["amount"].number, 12);
    EXPECT_EQ(rules.array[1]["map"].array.at(1).number, 8) << "channel 2 goes to 9";
    // The neighbour is untouched: channel 3 still goes to 3.
    EXPECT_EQ(rules.array[1]["map"].array.at(2).number, 2);
    EXPECT_EQ(rules.array[3]["curve"].string, "soft");
    EXPECT_EQ(rules.array[4]["ccFrom"].number, 7);
    EXPECT_EQ(rules.array[4]["ccTo"].number, -1);
    EXPECT_EQ(rules.array[6]["amount"].number, 24);
    // Sixteen channel bits less bit 2: 65535 - 2 = 65533.
    EXPECT_EQ(rules.array[7]["channels"].number, 0xFFFF - 2) << "channel 2 left out";
    EXPECT_EQ(rules.array[8]["types"].number, 0x80) << "clock blocked";
    EXPECT_TRUE(rules.array[9]["clock"].boolean);
    EXPECT_EQ(rules.array[10]["text"].string, "/mix/fader1");

    // Changing the rules loads every value into the editor: saved unchanged,
    // the engine holds the same chain.
    ASSERT_EQ(app.jsUntil(press("#routeList li:not(.off) button"), [](const std::string& r) { return r == "pressed"; }),
              "pressed");
    EXPECT_EQ(app.js("document.querySelectorAll('#newRules > li').length+''"), std::to_string(kinds.size()));
    EXPECT_EQ(app.js("document.querySelector('#newRules li[data-kind=toOsc] [name=text]').value"), "/mix/fader1");
    app.js("document.querySelector('#newRules').scrollIntoView();1");
    EXPECT_TRUE(shot(app, shotFolder("page_rules") + "/rules.png"));
    app.js(press("#routeForm"));
    EXPECT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["routes"];
            for (const auto& r : held.array)
                if (r["to"].string == "dev:keys" && !r["automatic"].boolean) {
                    // Checked before the loop indexes both arrays; a false here only means asking
                    // again, until the 30 seconds are up.
                    if (r["rules"].array.size() != rules.array.size()) return false;
                    for (size_t i = 0; i < rules.array.size(); ++i)
                        for (const char* key : {"kind", "types", "channels", "filterChannels", "amount", "lo", "hi",
                                                "ccFrom", "ccTo", "curve", "text", "outLo", "outHi"}) {
                            const jr::V& a = r["rules"].array[i][key];
                            const jr::V& b = rules.array[i][key];
                            // Types are compared as well, so a number and a text never pass as
                            // equal.
                            if (a.type != b.type || a.number != b.number || a.string != b.string) return false;
                        }
                    return true;
                }
            return false;
        },
        30s));
    // Once saved, the form has left the edited route and is ready for a new one.
    EXPECT_EQ(app.js(textOf("#routeForm h3")), "New route");
}

} // namespace
} // namespace orvane::test
