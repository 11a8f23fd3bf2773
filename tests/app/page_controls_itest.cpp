// The page's controls in the real app, used as a user would through the
// page itself: they send what was chosen and show the engine's refusal.
#include "app_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane::test {
namespace {

// Sets a field of the page and lets it know, as typing would.
std::string setField(const std::string& selector, const std::string& value) {
    return "(function(){var f=document.querySelector(" + jsText(selector) +
           ");if(!f)return 'missing';f.value=" + jsText(value) +
           ";f.dispatchEvent(new Event('change'));return 'set';})()";
}

std::string press(const std::string& selector) {
    return "(function(){var b=document.querySelector(" + jsText(selector) +
           ");if(!b)return 'missing';if(b.tagName==='FORM')b.requestSubmit();else b.click();return 'pressed';})()";
}

std::string textOf(const std::string& selector) {
    return "(function(){var n=document.querySelector(" + jsText(selector) + ");return n?n.textContent:'';})()";
}

// The route the test added to that end, if any.
std::optional<jr::V> routeFromTo(const jr::V& state, const std::string& to) {
    for (const auto& route : state["routes"].array)
        if (route["to"].string == to && !route["automatic"].boolean) return route;
    return std::nullopt;
}

TEST(PageControls, ConnectRouteRefusalPresetsSessionNameAndTheThemeKept) {
    ORVANE_NEED_APP();
    TempFolder root;
    BravoEngine bravo(root);
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane controls"})) << app.log() << app.output();
    ASSERT_TRUE(bravo.ready());

    // Every exception the page meets is kept to be looked at the end.
    app.js("window.__errors=[];window.addEventListener('error',function(e){window.__errors.push(e.message);});1");
    // A state that did not change draws nothing again.
    EXPECT_EQ(app.js("(function(){var s={engine:{name:'Same'},peers:[{id:1,name:'A'}]};window.orvaneRender(s);"
                     "return window.orvaneRender(s)+'';})()"),
              "0");

    // Connect, with the port as typed.
    EXPECT_EQ(app.js(setField("#connectForm [name=host]", "127.0.0.1")), "set");
    app.js(setField("#connectForm [name=port]", bravo.port));
    app.js(setField("#connectForm [name=name]", "Bravo"));
    EXPECT_EQ(app.js(press("#connectForm")), "pressed");
    std::string peerEnd;
    ASSERT_TRUE(waitFor(
        [&] {
            const jr::V state = app.engine(R"({"cmd":"state"})");
            for (const auto& peer : state["peers"].array)
                if (peer["name"].string == "Bravo" && peer["state"].string == "connected")
                    peerEnd = "peer:" + std::to_string(static_cast<int>(peer["id"].number));
            return !peerEnd.empty();
        },
        60s))
        << app.engine(R"({"cmd":"state"})")["peers"].array.size();

    // A route to the peer with a transpose rule: 200 is refused in the
    // engine's words beside the form; 5 is taken.
    ASSERT_EQ(app.jsUntil("Array.prototype.some.call(document.querySelectorAll('#routeForm [name=to] option'),"
                          "function(o){return o.value===" +
                              jsText(peerEnd) + "})+''",
                          [](const std::string& r) { return r == "true"; }),
              "true");
    app.js(setField("#routeForm [name=to]", peerEnd));
    EXPECT_NE(app.js("(function(){var f=document.querySelector('#routeForm [name=from]');"
                     "var o=Array.prototype.find.call(f.options,function(o){return o.value!==" +
                     jsText(peerEnd) + "});if(o)f.value=o.value;return f.value;})()"),
              "");
    app.js(setField("#routeForm [name=kind]", "transpose"));
    app.js(press("#addRule"));
    app.js(setField("#newRules [name=amount]", "200"));
    app.js(press("#routeForm"));
    EXPECT_EQ(app.jsUntil(textOf("#routeForm .refusal"), [](const std::string& r) { return !r.empty(); }),
              "Transpose by -127 to +127 semitones.");
    EXPECT_FALSE(routeFromTo(app.engine(R"({"cmd":"state"})"), peerEnd));
    app.js(setField("#newRules [name=amount]", "5"));
    app.js(press("#routeForm"));
    int routeId = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto route = routeFromTo(app.engine(R"({"cmd":"state"})"), peerEnd);
            if (!route || (*route)["rules"].array.empty()) return false;
            EXPECT_EQ((*route)["rules"].array[0]["kind"].string, "transpose");
            EXPECT_EQ((*route)["rules"].array[0]["amount"].number, 5);
            routeId = static_cast<int>((*route)["id"].number);
            return true;
        },
        30s));
    EXPECT_EQ(app.js(textOf("#routeForm .refusal")), "");

    // Switched off, then removed, from its line in the list.
    const std::string line = "#routeList li[data-route=\"" + std::to_string(routeId) + "\"]";
    ASSERT_EQ(app.jsUntil(press(line + " .switch"), [](const std::string& r) { return r == "pressed"; }), "pressed");
    EXPECT_TRUE(waitFor(
        [&] {
            const auto route = routeFromTo(app.engine(R"({"cmd":"state"})"), peerEnd);
            return route && !(*route)["enabled"].boolean && !(*route)["rules"].array.empty();
        },
        30s));
    EXPECT_EQ(app.jsUntil("document.querySelector(" + jsText(line + " .switch input") + ").checked+''",
                          [](const std::string& r) { return r == "false"; }),
              "false");
    // Removing asks first, in the page.
    app.js("(function(){var b=document.querySelectorAll(" + jsText(line + " button") + ");b[b.length-1].click();})()");
    EXPECT_TRUE(routeFromTo(app.engine(R"({"cmd":"state"})"), peerEnd));
    ASSERT_EQ(app.jsUntil(press("dialog.confirm .confirm-yes"), [](const std::string& r) { return r == "pressed"; }),
              "pressed");
    EXPECT_TRUE(waitFor([&] { return !routeFromTo(app.engine(R"({"cmd":"state"})"), peerEnd); }, 30s));

    // Presets: saved, renamed, loaded and removed.
    const auto presetNames = [&] {
        std::string names;
        const jr::V list = app.engine(R"({"cmd":"preset.list"})");
        for (const auto& preset : list["presets"].array) names += preset["name"].string + ";";
        return names;
    };
    app.js(setField("#presetForm [name=name]", "Evening show"));
    app.js(press("#presetForm"));
    EXPECT_TRUE(waitFor([&] { return presetNames() == "Evening show;"; }, 30s)) << presetNames();
    const std::string item = "#presetList li[data-preset=\"Evening show\"]";
    ASSERT_EQ(app.jsUntil(setField(item + " [name=to]", "Late show"), [](const std::string& r) { return r == "set"; }),
              "set");
    app.js("(function(){var b=document.querySelectorAll(" + jsText(item + " button") + ");b[1].click();})()");
    EXPECT_TRUE(waitFor([&] { return presetNames() == "Late show;"; }, 30s)) << presetNames();
    const std::string renamed = "#presetList li[data-preset=\"Late show\"]";
    ASSERT_EQ(app.jsUntil("document.querySelector(" + jsText(renamed) + ")?'there':''",
                          [](const std::string& r) { return r == "there"; }),
              "there");
    app.js("document.querySelectorAll(" + jsText(renamed + " button") + ")[0].click()");
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"preset.list"})")["last"].string == "Late show"; }, 30s));
    EXPECT_EQ(app.js(textOf("#presetForm .refusal")), "");
    app.js("document.querySelectorAll(" + jsText(renamed + " button") + ")[2].click()");
    ASSERT_EQ(app.jsUntil(press("dialog.confirm .confirm-yes"), [](const std::string& r) { return r == "pressed"; }),
              "pressed");
    EXPECT_TRUE(waitFor([&] { return presetNames().empty(); }, 30s)) << presetNames();

    // The session name, with the note that it takes effect at the next start.
    app.js(setField("#sessionForm [name=sessionName]", "Main stage"));
    app.js(press("#sessionForm"));
    EXPECT_EQ(app.jsUntil(textOf("#sessionForm + .hint"), [](const std::string& r) { return !r.empty(); }),
              "Other computers see the new name once the engine starts again.");
    EXPECT_NE(slurp(app.engineData + "/engine.json").find("Main stage"), std::string::npos);

    // Fields hold any text: it goes to the engine as typed and its answer is shown.
    app.js(setField("#connectForm [name=port]", "fifty \"<b>\" \u00e9"));
    app.js(setField("#connectForm [name=host]", ""));
    app.js(press("#connectForm"));
    EXPECT_NE(app.jsUntil(textOf("#connectForm .refusal"), [](const std::string& r) { return !r.empty(); }), "");
    EXPECT_EQ(app.js("JSON.stringify(window.__errors)"), "[]");

    // The theme is kept by the engine and comes back with the next start of the app.
    app.js(setField("#theme", "light"));
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"face"})")["theme"].string == "light"; }, 30s));
    EXPECT_EQ(app.js("document.documentElement.dataset.theme"), "light");
    std::ofstream(app.home + "/app-test.quit");
    ASSERT_EQ(app.waitExit(), 0) << app.log();
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane controls"}));
    ASSERT_TRUE(app.waitLog("face loaded", 2)) << app.log();
    EXPECT_EQ(app.jsUntil("document.documentElement.dataset.theme", [](const std::string& r) { return r == "light"; }),
              "light");
}

} // namespace
} // namespace orvane::test
