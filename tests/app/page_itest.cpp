// The page's side of the app in the real web view: the app's own requests,
// links and new windows, messages it ignores, the notice bar, the interface
// file server and a page whose process ends.
#include "app_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

namespace orvane::test {
namespace {

// A stand-in for the desktop's browser and file browser: GIO's default
// handler for http, https and folders writes each address it is given into
// "opened.txt".
void fakeDefaultHandlers(const TempFolder& root) {
    // Three files form a chain: mimeapps.list names the desktop entry for each type, the entry's
    // Exec line runs the script with the address in place of %u, and the script adds that address
    // as one line.
    const std::string opener = root / "opener.sh";
    // Appending keeps earlier openings, which the test counts by their newlines. The stream is a
    // temporary, closed at the end of the statement, so the script is complete before its mode is
    // changed.
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> " << root / "opened.txt"
                          << "\n";
    chmod(opener.c_str(), 0755);
    // `mkdir` makes one level at a time, so "share" comes before "share/applications". The folders
    // must exist before the streams below, which would otherwise fail to open without a word.
    mkdir((root / "share").c_str(), 0700);
    mkdir((root / "share/applications").c_str(), 0700);
    mkdir((root / "config").c_str(), 0700);
    // NoDisplay keeps the entry out of menus but leaves it usable as a handler.
    std::ofstream(root / "share/applications/orvane-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << opener
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\nNoDisplay=true\n";
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=orvane-test-opener.desktop\n"
           "x-scheme-handler/https=orvane-test-opener.desktop\ninode/directory=orvane-test-opener.desktop\n";
}

// The page's process, a child of the app.
// The app's page processes: WebKit may keep a spare one beside the page's.
std::vector<pid_t> webProcessesOf(pid_t app) {
    // The kernel lists the process ids of the direct children here, parted by spaces, so reading
    // number by number is enough. If the file cannot be read the result is empty, which the caller
    // checks.
    std::ifstream children("/proc/" + std::to_string(app) + "/task/" + std::to_string(app) + "/children");
    std::vector<pid_t> found;
    pid_t child = 0;
    // The kernel cuts a process name to 15 characters, so the 16 letters of WebKitWebProcess lose
    // the last one. `rfind` with position 0 tests the beginning, as the file ends in a newline.
    while (children >> child)
        if (slurp("/proc/" + std::to_string(child) + "/comm").rfind("WebKitWebProces", 0) == 0) found.push_back(child);
    return found;
}

// One app serves the whole test. The test's requests are numbered from 1001, which keeps their
// replies apart from the page's own, and the "face loaded" lines in the log count how often the
// page was loaded.
TEST(Page, TheAppAnswersItsOwnRequestsOpensLinksOutsideAndIgnoresWhatIsNoRequest) {
    ORVANE_NEED_APP();
    TempFolder root;
    // Has to come before the app starts, so that the handlers are in place when it first looks for
    // them.
    fakeDefaultHandlers(root);
    AppRun app(root);
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane page"}));
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();
    const std::string opened = root / "opened.txt";
    const auto openedNow = [&] { return slurp(opened); };

    // "app.openUrl": an allowed address goes to the default handler; a
    // refused one gets the app's sentence, which the notice bar shows.
    EXPECT_TRUE(app.ask(1001, R"({cmd:"app.openUrl",url:"http://127.0.0.1:8765/page"})")["ok"].boolean);
    // A refusal still carries a body, an empty JSON object, and puts its sentence into "error".
    const jr::V refused = app.ask(1002, R"({cmd:"app.openUrl",url:"http://localhost"})");
    EXPECT_FALSE(refused["ok"].boolean);
    EXPECT_EQ(refused["body"].string, "{}");
    EXPECT_EQ(refused["error"].string, "That page is not one Orvane opens.");
    EXPECT_TRUE(app.ask(1003, R"({cmd:"app.openFolder"})")["ok"].boolean);
    // Two lines are due, the allowed address and the folder. The exact comparison that follows
    // also shows that the refused address was not passed on.
    EXPECT_TRUE(waitFor([&] { return occurrences(openedNow(), "\n") >= 2; }, 5s)) << openedNow();
    // GIO hands a local folder to the handler as a path.
    EXPECT_EQ(openedNow(), "http://127.0.0.1:8765/page\n" + app.home + "\n");

    // An https link and a new window open in the browser and the page stays;
    // an http link does nothing. (One navigation at a time: a later one
    // replaces one not yet decided.)
    const std::string click = "(function(href){var a=document.createElement('a');a.href=href;"
                              "document.body.appendChild(a);a.click();return 1;})";
    // `click` holds a function in brackets; the address in brackets added to it makes the call.
    app.js(click + "('http://127.0.0.1:8765/plain')");
    app.js(click + "('https://127.0.0.1:8765/link')");
    // Comparing with null makes the script's result a plain true or false instead of a window
    // object.
    app.js("window.open('https://127.0.0.1:8765/window') === null");
    // The two lines from before, the link and the new window make four. The last two may arrive in
    // either order, so each is searched for by itself.
    EXPECT_TRUE(waitFor([&] { return occurrences(openedNow(), "\n") >= 4; }, 5s)) << openedNow();
    const std::string all = openedNow();
    EXPECT_NE(all.find("https://127.0.0.1:8765/link\n"), std::string::npos) << all;
    EXPECT_NE(all.find("https://127.0.0.1:8765/window\n"), std::string::npos) << all;
    // Looked at after the two later addresses have arrived. The http link was clicked before them,
    // so its absence is not merely a matter of looking too soon.
    EXPECT_EQ(all.find("plain"), std::string::npos) << all;
    EXPECT_EQ(app.js("location.href"), "orvane://app/index.html");
    // Still a single load: neither the links nor the new window replaced the page.
    EXPECT_EQ(occurrences(app.log(), "face loaded"), 1u);

    // Messages that are no request get no reply; a request after them does.
    app.js("(function(){var h=window.webkit.messageHandlers.orvane;h.postMessage(42);h.postMessage('not json');"
           "h.postMessage(JSON.stringify({name:'other',payload:{id:1021,req:{cmd:'app.info'}}}));"
           "h.postMessage(JSON.stringify({name:'orvane',payload:[1022]}));"
           "h.postMessage(JSON.stringify({name:'orvane',payload:{id:1023,req:'app.info'}}));"
           "h.postMessage(JSON.stringify({name:'orvane',payload:{id:1024}}));return 1;})()");
    // This request gives the wait an end. The six messages above were posted before it, so once it
    // is answered the list of reply ids can be checked without guessing at a delay.
    EXPECT_TRUE(app.ask(1025, R"({cmd:"app.info"})")["ok"].boolean);
    // (The page's own requests count from 1.)
    EXPECT_EQ(app.js("Object.keys(window.__replies).filter(function(id){return id>=1000;}).join(',')"),
              "1001,1002,1003,1025");

    // A test script that fails says so.
    const std::string failed = app.js("throw new Error('on purpose')");
    EXPECT_EQ(failed.rfind("ERROR ", 0), 0u) << failed;
    EXPECT_NE(failed.find("on purpose"), std::string::npos) << failed;

    // A page whose process ends is loaded again.
    const std::vector<pid_t> webs = webProcessesOf(app.appPid());
    // With an empty list the loop would end nothing, and the wait for a second load would fail
    // without telling why.
    ASSERT_FALSE(webs.empty());
    // A spare process cannot be told from the page's own here, so each one found is ended.
    for (pid_t web : webs) kill(web, SIGKILL);
    // The count runs over the whole log: the first line is from the start of the app, the second
    // from the page loaded again.
    EXPECT_TRUE(app.waitLog("face loaded", 2)) << app.log();
    // The app that went on with the new page process quits cleanly, with no
    // word from the sanitizers of their build.
    std::ofstream(app.home + "/app-test.quit");
    // The output is searched after the exit, when it is complete. An exit code of 0 is not enough,
    // since the undefined behaviour sanitizer can print "runtime error" and let the program go on.
    EXPECT_EQ(app.waitExit(60s), 0) << app.output();
    EXPECT_EQ(app.output().find("runtime error"), std::string::npos) << app.output();
    EXPECT_EQ(app.output().find("Sanitizer"), std::string::npos) << app.output();
}

// No engine takes part: the script hands made-up replies to the page's own event function and then
// reads what the notice bar made of them.
TEST(Page, TheNoticeBarShowsWhatThisComputerLacksOnceDownToTheSixthLevel) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    app.engineArgs.clear(); // no engine is needed here
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane notices", "ORVANE_ENGINE=/nonexistent"}));
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();
    // `at(1)` gives {top: text}, and each further level puts one more k around the text, so
    // `at(6)` has five. Seven replies are sent before the listener is removed and an eighth after
    // it, which is why 7 are heard.
    const std::string result = app.js(R"JS((function () {
      function at(level, text) { var v = text; for (var i = 1; i < level; i++) v = { k: v }; return { top: v }; }
      function reply(body, error) {
        window.__orvaneEvent("orvaneReply", { id: -1, ok: !error, body: JSON.stringify(body), error: error || "" });
      }
      var heard = [];
      var b = window.__JUCE__.backend;
      b.addEventListener("orvaneReply", function () { throw new Error("a listener that fails"); });
      var token = b.addEventListener("orvaneReply", function (r) { heard.push(r.id); });
      reply(at(6, "Level six is not on this computer yet."));
      reply(at(7, "Level seven is NOT ON THIS COMPUTER YET."));
      reply(at(6, "Level six is not on this computer yet."));
      reply({ list: ["In a list: Not On This Computer Yet"] });
      reply("A whole body that is not on this computer yet");
      reply({}, "engine");
      reply({}, "The engine refused this.");
      b.removeEventListener(token);
      reply({});
      var bar = document.getElementById("macLater");
      var lines = [];
      for (var i = 2; i < bar.childNodes.length; i++) lines.push(bar.childNodes[i].textContent);
      return JSON.stringify({ heading: bar.childNodes[1].textContent, lines: lines, heard: heard.length,
                              fixed: getComputedStyle(bar).position });
    })())JS");
    const jr::V shown = jr::parse(result);
    // A script that throws answers with text beginning "ERROR ", not with JSON, so the raw result
    // is printed if no object comes out.
    ASSERT_EQ(shown.type, jr::V::Object) << result;
    EXPECT_EQ(shown["heading"].string, "On this computer, not yet: ");
    std::vector<std::string> lines;
    for (const auto& line : shown["lines"].array) lines.push_back(line.string);
    // Seven replies leave four lines: level seven lies too deep, the second level six is a repeat,
    // and the bare word "engine" is not shown. The phrase is found in a list, as a whole body and
    // in other letter case.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Level six is not on this computer yet.", "In a list: Not On This Computer Yet",
                                        "A whole body that is not on this computer yet", "The engine refused this."}));
    EXPECT_EQ(shown["heard"].number, 7) << "a failing listener does not stop the next; a removed one hears no more";
    EXPECT_EQ(shown["fixed"].string, "fixed");

    // With no engine at all the page says so, and the notice bar stays quiet about it.
    EXPECT_EQ(app.jsUntil("document.getElementById('problem').textContent",
                          [](const std::string& text) { return !text.empty(); }),
              "The engine does not answer.");
}

TEST(Page, ShowsWhatTheEngineRefusesAndPassesOnlyWholeTextReplies) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    app.engineArgs.clear();
    // 409600 letters with 21 characters before and 2 after them make 409623 bytes.
    const std::string big = R"({"ok":true,"result":")" + std::string(400 * 1024, 'x') + "\"}";
    // The handler keeps a reference to `big`, which is declared earlier and so outlives the engine
    // that uses it.
    FakeEngine engine(app.socket, [&big](int fd, const std::string& request) {
        if (request.find(R"("cmd":"state")") != std::string::npos)
            FakeEngine::answer(fd, R"({"ok":false,"result":null,"error":"The engine is busy."})");
        else if (request.find(R"("cmd":"latin1")") != std::string::npos)
            FakeEngine::answer(fd, "{\"ok\":true,\"result\":\"caf\xe9\"}");
        else if (request.find(R"("cmd":"huge")") != std::string::npos) {
            // Announces one byte more than the largest frame and sends nothing after it, so the
            // length alone has to settle the matter. `answer` is bypassed because the length here
            // matches no text.
            uint32_t length = api::kMaxFrame + 1;
            api::ioExact(fd, true, &length, sizeof length, 1000);
        } else if (request.find(R"("cmd":"big")") != std::string::npos)
            FakeEngine::answer(fd, big);
        else
            FakeEngine::answer(fd, R"({"ok":true,"result":{}})");
    });
    // The socket must be open before the app starts, as the page asks for the state by itself.
    ASSERT_TRUE(engine.listening());
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane refusals", "ORVANE_ENGINE=/nonexistent"}));
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();

    // The engine's own sentence is shown here, unlike the "does not answer" text used when there
    // is no engine.
    EXPECT_EQ(app.jsUntil("document.getElementById('problem').textContent",
                          [](const std::string& text) { return !text.empty(); }),
              "The engine is busy.");
    // Sent one after another without waiting. Each reply is fetched by its id, so the order in
    // which they come back does not matter.
    app.send(1001, R"({cmd:"latin1"})");
    app.send(1002, R"({cmd:"huge"})");
    app.send(1003, R"({cmd:"big"})");
    const jr::V latin1 = app.reply(1001);
    EXPECT_TRUE(latin1["ok"].boolean);
    // In UTF-8 the byte 0xE9 opens a sequence of three, but a quote follows it, so the text is not
    // valid. The reply keeps its ok and comes with an empty body rather than a damaged one.
    EXPECT_EQ(latin1["body"].string, "");
    const jr::V huge = app.reply(1002);
    EXPECT_FALSE(huge["ok"].boolean);
    EXPECT_EQ(huge["error"].string, "engine");
    // Script lengths count UTF-16 units, which equal the bytes here because the reply is plain
    // ASCII. One letter lost on the way would show.
    EXPECT_EQ(app.js("window.__replies[1003].body.length"), std::to_string(big.size()));
    const auto requests = engine.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.find("huge") != std::string::npos; }),
              1)
        << "a request that reached the engine is not sent again";
}

TEST(Page, TheFileServerAnswersFromTheInterfaceFolderOnly) {
    ORVANE_NEED_APP();
    TempFolder root;
    const std::string web = root / "web";
    mkdir(web.c_str(), 0755);
    mkdir((web + "/sub").c_str(), 0755);
    // The name begins with that of the served folder, so a check that merely compared the
    // beginnings of the paths would take this folder for a part of it.
    mkdir((root / "web2").c_str(), 0755);
    // These are 60 bytes, the length expected below: 15 for the doctype, 24 for the title and 21
    // for the paragraph.
    std::ofstream(web + "/index.html") << "<!DOCTYPE html><title>Test face</title><p id=mark>served</p>";
    // Six bytes. The first is not valid UTF-8 and is read as one replacement character, so the
    // text still has length 6. The capital letters test that the type is found whatever the case
    // of the ending.
    std::ofstream(web + "/X.PNG", std::ios::binary) << "\x89PNG\r\n";
    std::ofstream(web + "/README") << "plain";
    std::ofstream(root / "web2/secret.txt") << "secret";
    AppRun app(root);
    app.engineArgs.clear();
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane files", "ORVANE_ENGINE=/nonexistent", "ORVANE_WEB=" + web}));
    ASSERT_TRUE(app.waitLog("face loaded")) << app.log() << app.output();

    // The script returns at once while the fetches go on, each storing its outcome under its own
    // address. "refused" means that the fetch itself failed, so there was no status to read.
    app.js(R"JS((function () {
      window.__files = {};
      ["orvane://app/", "orvane://app", "orvane://app/X.PNG", "orvane://app/README", "orvane://app/..%2Fweb2/secret.txt",
       "orvane://app/sub", "orvane://app/missing", "orvane://app/%00", "orvane://app/index.html%00"].forEach(function (u) {
        fetch(u).then(function (r) {
          var headers = [];
          r.headers.forEach(function (value, name) { headers.push(name + ": " + value); });
          return r.text().then(function (t) { window.__files[u] = r.status + " " + headers.sort().join("; ") + " " + t.length; });
        }).catch(function () { window.__files[u] = "refused"; });
      });
      return 1;
    })())JS");
    // A quote followed by a colon occurs once for each stored address, so nine of them mean that
    // the nine fetches have ended.
    const jr::V files = jr::parse(
        app.jsUntil("JSON.stringify(window.__files)", [](const std::string& r) { return occurrences(r, "\":") >= 9; }));
    // Status, headers in sorted order and text length. Sorting makes the result independent of the
    // order in which headers are handed out.
    const std::string html = "200 cache-control: no-store; content-type: text/html 60";
    EXPECT_EQ(files["orvane://app/"].string, html);
    EXPECT_EQ(files["orvane://app"].string, html);
    EXPECT_EQ(files["orvane://app/X.PNG"].string, "200 cache-control: no-store; content-type: image/png 6");
    EXPECT_EQ(files["orvane://app/README"].string,
              "200 cache-control: no-store; content-type: application/octet-stream 5");
    // The last address names a file that exists once the zero byte is cut off, as handling it as a
    // C string would do. The first leads out of the folder through an encoded slash.
    for (const char* refused : {"orvane://app/..%2Fweb2/secret.txt", "orvane://app/sub", "orvane://app/missing",
                                "orvane://app/%00", "orvane://app/index.html%00"})
        EXPECT_EQ(files[refused].string, "refused") << refused;

    // Any host serves the same folder.
    app.js("location.href = 'orvane://other/'");
    // The second load is awaited first; a script run too early would still read the old page.
    ASSERT_TRUE(app.waitLog("face loaded", 2));
    EXPECT_EQ(app.js("location.href + ' ' + document.getElementById('mark').textContent"), "orvane://other/ served");
}

} // namespace
} // namespace orvane::test
