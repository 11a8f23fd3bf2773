// Every view of the page read as a person reads it: no raw records, epoch
// times or API keys anywhere, and the page's old faults stay mended (the
// address in the header, one version, Updates drawn, a dismissed notice kept
// away, rules in words).
#include "page_views2_support.h"
#include "support/TinyHttp.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

namespace orvane::test {
namespace {

// The texts a person reads in the shown view, the header and the navigation:
// text, button words, option words, labels and placeholders of what is
// visible. The diagnostics panel ([data-raw]) shows records on purpose.
const char* kReadable = R"JS((function () {
  var out = [];
  function visible(el) { return el.getClientRects().length > 0; }
  function raw(el) { return el.closest("[data-raw]") !== null; }
  var roots = [document.querySelector("header"), document.querySelector("main > section:not([hidden])")];
  roots.forEach(function (root) {
    if (!root) return;
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (var n = walker.nextNode(); n; n = walker.nextNode()) {
      var el = n.parentElement;
      if (!el || raw(el) || el.closest("option, script, style") || !visible(el)) continue;
      var t = n.textContent.trim();
      if (t) out.push(t);
    }
    root.querySelectorAll("option").forEach(function (o) {
      var s = o.closest("select");
      if (s && visible(s) && !raw(s)) out.push(o.text.trim());
    });
    root.querySelectorAll("[placeholder], [aria-label], optgroup").forEach(function (el) {
      if (raw(el) || !visible(el.tagName === "OPTGROUP" ? el.parentElement : el)) return;
      ["placeholder", "aria-label", "label"].forEach(function (a) { if (el.getAttribute(a)) out.push(el.getAttribute(a)); });
    });
  });
  return JSON.stringify(out);
})())JS";

// Why a text is not for a person, or "" when it is.
std::string fault(const std::string& text) {
    static const std::regex json(R"([\{\[]\s*"[^"]*"\s*:|^\s*[\{\[].*[\}\]]\s*$)");
    static const std::regex epoch(R"(\b1[5-9]\d{8}(\d{3})?\b)");
    static const std::regex camel(R"(\b[a-z][a-z0-9]*[A-Z][a-z]+[A-Za-z]*\b)");
    static const std::regex dotted(R"((^|[\s(])([a-z][a-z0-9]*\.[a-z][A-Za-z0-9]*)(?=$|[\s),:;]))");
    static const std::regex endpoint(R"(\b(peer|port|midiin|midiout|dev|tport|ipmidi|osc|m2|ble):\S)");
    // The DAW controller's control keys and the engine's labels made of them
    // ("rec", "bank+", "strip 3 vpot", "jog wheel").
    static const std::regex control(
        R"((^|[\s“"(])((transport|nav)\.[a-z]+[+-]?|rec|rew|ff|rtz|vpot|vpush|(bank|channel)[+-])(?=$|[\s”",.:;)]))");
    static const std::regex controlLabel(R"(^(strip \d+ [a-z]+|jog wheel)$)");
    std::smatch m;
    if (std::regex_search(text, m, json)) return "raw JSON";
    if (std::regex_search(text, m, epoch)) return "an epoch time";
    if (std::regex_search(text, m, endpoint)) return "an endpoint id";
    if (std::regex_search(text, m, control)) return "a control key (" + m[2].str() + ")";
    if (std::regex_search(text, m, controlLabel)) return "a control key (" + m[1].str() + ")";
    // A folder's path reads as itself, whatever its letters (a temporary
    // folder's random name can look like a key).
    static const std::regex path(R"((^|\s)~?/\S*)");
    const std::string words = std::regex_replace(text, path, "$1");
    for (auto it = std::sregex_iterator(words.begin(), words.end(), camel); it != std::sregex_iterator(); ++it)
        return "a camelCase key (" + it->str() + ")";
    for (auto it = std::sregex_iterator(text.begin(), text.end(), dotted); it != std::sregex_iterator(); ++it) {
        const std::string key = (*it)[2].str();
        const std::string last = key.substr(key.find('.') + 1);
        // File names and host names read as themselves.
        if (last == "json" || last == "txt" || last == "csv" || last == "local" || last == "net" || last == "bin")
            continue;
        return "a dotted key (" + key + ")";
    }
    return "";
}

TEST(PageWords, EveryViewReadsAsWordsAndTheOldFaultsStayMended) {
    ORVANE_NEED_APP();
    TempFolder root;
    BravoEngine bravo(root);
    AppRun app(root);
    // Bound to this computer only: the header shows that address.
    app.engineArgs.insert(app.engineArgs.end(), {"--bind", "127.0.0.1"});
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane words"})) << app.log() << app.output();
    ASSERT_TRUE(bravo.ready());
    app.js("window.__errors=[];window.addEventListener('error',function(e){window.__errors.push(e.message);});1");

    // Something in every list: a peer with a route and a rule, an alert, a preset.
    const jr::V peer = app.engine(bravo.connect());
    const std::string id = std::to_string(static_cast<int>(peer["id"].number));
    ASSERT_TRUE(waitFor(
        [&] { return app.engine(R"({"cmd":"state"})")["peers"].array.at(0)["state"].string == "connected"; }, 60s));
    app.engine(R"({"cmd":"addRoute","route":{"from":"port:)" + id + R"(","to":"peer:)" + id +
               R"(","rules":[{"kind":"transpose","amount":5},{"kind":"velocityCurve","curve":"soft","amount":30}]}})");
    app.engine(R"({"cmd":"preset.save","name":"Evening"})");
    // The Devices view opens the DAW controller, whose controls the engine
    // offers by their keys.
    app.engine(R"({"cmd":"device.add","kind":"daw","device":"daw-1"})");

    // The header: the address the engine listens on, not the computer's other one.
    const std::string port = app.port;
    EXPECT_EQ(app.jsUntil(textOf("#sessionFacts"),
                          [&](const std::string& t) { return t.find("127.0.0.1:" + port) != std::string::npos; }),
              "127.0.0.1:" + port + " · engine " + app.engine(R"({"cmd":"state"})")["engine"]["version"].string);

    const std::string folder = shotFolder("page_words");
    const std::vector<std::string> names{"Peers", "Show",    "Spaces",   "Devices", "Sound",   "Network MIDI",
                                         "Links", "Account", "Profiles", "Updates", "Settings"};
    const std::string navText = app.js("Array.prototype.map.call(document.querySelectorAll('#views a'),"
                                       "function(a){return a.textContent}).join('|')");
    EXPECT_EQ(navText.find("More"), std::string::npos) << navText;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(openView(app, name), "shown") << navText;
        // A poll and the view's own records.
        std::this_thread::sleep_for(1500ms);
        const jr::V texts = jr::parse(app.js(kReadable));
        ASSERT_EQ(texts.type, jr::V::Array);
        EXPECT_GT(texts.array.size(), 3u) << "the view is blank";
        for (const auto& text : texts.array) {
            const std::string why = fault(text.string);
            EXPECT_EQ(why, "") << "\"" << text.string << "\"";
        }
        std::string file = name;
        for (char& c : file) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(shot(app, folder + "/" + file + ".png"));
    }
    // A notice dismissed stays away while the views change (the walk above
    // brought every notice the engine has), until its text changes.
    app.js(R"((function(){window.__orvaneEvent("orvaneReply",{id:-1,ok:true,
      body:JSON.stringify({x:"Bluetooth MIDI is not on this computer yet."}),error:""});return 1;})())");
    const std::string noticeShown = "(function(){var b=document.getElementById('macLater');"
                                    "return b&&b.style.display!=='none'?'shown':'hidden';})()";
    EXPECT_EQ(app.js(noticeShown), "shown");
    // The bar covers nothing: the page makes room below its last lines.
    const std::string room =
        "(function(){var b=document.getElementById('macLater');return "
        "parseFloat(getComputedStyle(document.body).paddingBottom)>=b.offsetHeight?'room':'covered';})()";
    EXPECT_EQ(app.js(room), "room");
    app.js("(function(){var b=document.getElementById('macLater');b.firstChild.click();return 1;})()");
    EXPECT_EQ(app.js(noticeShown), "hidden");
    EXPECT_EQ(app.js("document.body.style.paddingBottom"), "");

    for (const std::string& name : names) {
        ASSERT_EQ(openView(app, name), "shown");
        std::this_thread::sleep_for(800ms);
        EXPECT_EQ(app.js(noticeShown), "hidden") << "showing " << name << " brought the dismissed notice back";
    }
    app.js(R"((function(){window.__orvaneEvent("orvaneReply",{id:-1,ok:true,
      body:JSON.stringify({x:"A feature of the test is not on this computer yet."}),error:""});return 1;})())");
    EXPECT_EQ(app.js(noticeShown), "shown") << "a new text shows again";

    // The DAW controller's learning speaks of its controls in words, also
    // while it learns one; every button and strip control the engine offers
    // has its words, under either protocol.
    ASSERT_EQ(openView(app, "Devices"), "shown");
    const std::string learnRows = "Array.prototype.map.call(document.querySelectorAll('.learn-list li .name'),"
                                  "function(n){return n.textContent}).join('|')";
    for (const char* protocol : {"hui", "mackie"}) {
        app.engine(R"({"cmd":"device.set","device":"daw-1","role":"protocol","value":")" + std::string(protocol) +
                   "\"}");
        const std::string rows = app.jsUntil(learnRows, [&](const std::string& r) {
            return r.find(std::string(protocol) == "hui" ? "Return to zero" : "Flip") != std::string::npos;
        });
        std::string row;
        for (std::istringstream in(rows); std::getline(in, row, '|');) EXPECT_EQ(fault(row), "") << row;
    }
    EXPECT_EQ(app.jsUntil(learnRows + ".split('|').slice(0,5).join('|')", nonEmpty),
              "Play|Stop|Record|Rewind|Fast forward");
    EXPECT_NE(app.js(learnRows).find("|Previous bank|Next bank|Previous channel|Next channel|"), std::string::npos);
    EXPECT_NE(
        app.js(learnRows).find("|Jog wheel|Fader of strip 1|Mute of strip 1|Solo of strip 1|Record arm of strip 1|"
                               "Select strip 1|V-Pot of strip 1|"),
        std::string::npos)
        << app.js(learnRows);
    const std::string learnRecord =
        "(function(){var b=document.querySelector('.learn-list button[aria-label=\"Learn a control for Record\"]');"
        "if(!b)return 'missing';b.click();return 'pressed';})()";
    ASSERT_EQ(app.jsUntil(learnRecord, [](const std::string& r) { return r == "pressed"; }), "pressed");
    EXPECT_EQ(app.jsUntil(textOf(".device-learn [role=status]"),
                          [](const std::string& t) { return t.find("bind it") != std::string::npos; }),
              "Move a control on your MIDI device to bind it to “Record”.");
    EXPECT_EQ(app.engine(R"({"cmd":"device","device":"daw-1"})")["control"]["learn"].string, "transport.rec");
    app.engine(R"({"cmd":"device.midi","endpoint":"dev:daw-1","bytes":[144,60,127]})");
    EXPECT_EQ(app.jsUntil(textOf(".device-learn > .panel:nth-child(2) li .name"), nonEmpty),
              "Note 60, channel 1 → Record");
    for (const auto& text : jr::parse(app.js(kReadable)).array) EXPECT_EQ(fault(text.string), "") << text.string;
    app.js("document.querySelector('.device-learn').scrollIntoView();1");
    EXPECT_TRUE(shot(app, folder + "/devices-daw-learning.png"));

    // A route's rules read as one line, between dots and none before them.
    ASSERT_EQ(openView(app, "Peers"), "shown");
    EXPECT_EQ(app.jsUntil(textOf("#routeList li .rules:not([hidden])"), nonEmpty), "transpose +5 · velocity soft 30");
    EXPECT_EQ(app.js("Array.prototype.concat.apply([document.querySelector('#routeList li .rules:not([hidden])')],"
                     "document.querySelectorAll('#routeList li .rules *')).map(function(n){"
                     "return getComputedStyle(n,'::before').content}).filter(function(c){"
                     "return c!=='none'&&c!=='normal'}).join('|')"),
              "");

    // One version for the app and the engine; Updates says it.
    ASSERT_EQ(openView(app, "Settings"), "shown");
    const std::string version = app.engine(R"({"cmd":"state"})")["engine"]["version"].string;
    EXPECT_EQ(app.jsUntil(textOf("section[data-view=settings] .facts-list dd"), nonEmpty), version);
    ASSERT_EQ(openView(app, "Updates"), "shown");
    EXPECT_EQ(app.jsUntil(textOf("section[data-view=updates] .version"), nonEmpty), "Orvane " + version);
    EXPECT_EQ(app.js(textOf("section[data-view=updates] .status")), "Not checked yet.");
    // A failed check says why once, under the state.
    TinyServer noList([](const std::string&) { return answer(404, "Not Found", "no list"); });
    app.engine(R"({"cmd":"update.set","url":")" + noList.url("/linux.json") + "\"}");
    app.js(press("section[data-view=updates] button.primary"));
    EXPECT_EQ(app.jsUntil(textOf("section[data-view=updates] .status"),
                          [](const std::string& t) { return t.find("failed") != std::string::npos; }),
              "The last update step failed.");
    std::this_thread::sleep_for(1500ms); // a poll after the answer
    const std::string updates = app.js("document.querySelector('section[data-view=updates]').innerText");
    EXPECT_EQ(occurrences(updates, "No update list there yet."), 1u) << updates;
    EXPECT_TRUE(shot(app, folder + "/updates-failed.png"));

    // Rules are chosen and edited in words, their fields labelled with units.
    ASSERT_EQ(openView(app, "Peers"), "shown");
    const std::string kinds =
        app.js("Array.prototype.map.call(document.querySelectorAll('#routeForm [name=kind] option'),"
               "function(o){return o.text}).join('|')");
    for (const char* api : {"channelMap", "ccRemap", "toOsc", "velocityCurve", "noteRange", "passThrough"})
        EXPECT_EQ(kinds.find(api), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("Transpose"), std::string::npos) << kinds;
    app.js(chooseByWords("#routeForm [name=kind]", "Transpose"));
    app.js(press("#addRule"));
    EXPECT_EQ(app.js("Array.prototype.map.call(document.querySelectorAll('#newRules li .kfield'),"
                     "function(f){return f.textContent.trim()}).join('|')"),
              "Shift bysemitones|Lowest noteC-1|Highest noteG9");

    // Two peers with one name are told apart by their addresses; the rows of
    // the half-width card break between words, never inside one.
    BravoEngine bravo2(root, "bravo2");
    ASSERT_TRUE(bravo2.ready());
    app.engine(bravo2.connect());
    const std::string rows =
        app.jsUntil("Array.prototype.map.call(document.querySelectorAll('#peerRows li'),function(li){"
                    "return li.children[0].textContent+' '+li.children[1].textContent}).join('|')",
                    [](const std::string& r) { return occurrences(r, "Bravo 127.0.0.1:") == 2; });
    EXPECT_EQ(rows, "Bravo 127.0.0.1:" + bravo.port + "|Bravo 127.0.0.1:" + bravo2.port);
    EXPECT_EQ(app.js("Array.prototype.filter.call(document.querySelectorAll("
                     "'#peerRows li > *, #routeList li > button, #routeList .switch'),function(n){"
                     "return n.getClientRects().length>0&&n.getClientRects().length!==1||"
                     "n.getBoundingClientRect().height>2.2*parseFloat(getComputedStyle(n).fontSize)}).map(function(n){"
                     "return n.textContent}).join('|')"),
              "");
    const std::string ends = app.js(textOf("#routeList li .ends"));
    EXPECT_EQ(fault(ends), "") << ends;
    EXPECT_TRUE(shot(app, folder + "/peers-two-of-one-name.png"));
    EXPECT_EQ(app.js("JSON.stringify(window.__errors)"), "[]");
}

} // namespace
} // namespace orvane::test
