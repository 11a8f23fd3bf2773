// The page's connection views in the real app, used as a person would, each
// checked in the engine: a peer connected and a note routed through a
// transpose rule, a Network MIDI 2.0 device, an invitation made, the account
// signed in against a stand-in of the account service.
#include "page_views2_support.h"
#include "support/LineProcess.h"
#include "support/Ports.h"
#include "tests/service/account_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvane::test {
namespace {

// Asks an engine by its socket, for engines other than the app's own. A failed call gives an empty
// value, whose arrays are empty too, so a polling caller just tries again.
jr::V ask(const std::string& socket, const std::string& request) {
    std::string text, error;
    if (!api::call(socket, request, text, 5000, error)) return {};
    return jr::parse(text)["result"];
}

// Presses the yes button of the open confirm dialog. The press is repeated until it lands, because
// the dialog may not be drawn yet when the button that opens it has just been pressed.
std::string confirm(AppRun& app) {
    return app.jsUntil(press("dialog.confirm .confirm-yes"), [](const std::string& r) { return r == "pressed"; });
}

TEST(PageConnect, APeerConnectedFromTheFormAndANoteRoutedThroughATransposeRule) {
    ORVANE_NEED_APP();
    TempFolder root;
    BravoEngine bravo(root);
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane peers"})) << app.log() << app.output();
    ASSERT_TRUE(bravo.ready());

    // The form is drawn at the page's first look at the engine, which may come after the load.
    EXPECT_EQ(
        app.jsUntil(setField("#connectForm [name=host]", "127.0.0.1"), [](const std::string& r) { return r == "set"; }),
        "set");
    app.js(setField("#connectForm [name=port]", bravo.port));
    app.js(setField("#connectForm [name=name]", "Bravo"));
    EXPECT_EQ(app.js(press("#connectForm")), "pressed");
    // Zero stands for "not found yet" and ends up as the engine's id for the peer, from which the
    // later selectors and route ends are built.
    int peer = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["peers"];
            // The name alone is not enough: a peer still connecting is passed over until its state
            // changes.
            for (const auto& p : held.array)
                if (p["name"].string == "Bravo" && p["state"].string == "connected")
                    peer = static_cast<int>(p["id"].number);
            return peer != 0;
        },
        60s));
    const std::string id = std::to_string(peer);
    EXPECT_EQ(app.jsUntil(textOf("#peerRows li .state"), [](const std::string& t) { return t == "connected"; }),
              "connected");

    // A route from the peer's port on this computer to the peer, with a
    // transpose rule picked and filled in words.
    ASSERT_EQ(app.jsUntil("document.querySelector('#routeForm [name=to] option[value=\"peer:" + id + "\"]')?'yes':'no'",
                          [](const std::string& r) { return r == "yes"; }),
              "yes");
    // The peer's port on this computer and the peer itself share one id and differ only in the
    // prefix.
    app.js(setField("#routeForm [name=from]", "port:" + id));
    app.js(setField("#routeForm [name=to]", "peer:" + id));
    EXPECT_EQ(app.js(chooseByWords("#routeForm [name=kind]", "Transpose")), "transpose");
    app.js(press("#addRule"));
    EXPECT_EQ(app.js(setField("#newRules [name=amount]", "7")), "set");
    app.js(setField("#newRules [name=hi]", "72"));
    // The unit beside the number names the note: 72 is C5, which makes 60 C4 and 0 C-1.
    EXPECT_EQ(app.js(textOf("#newRules [name=hi] ~ .unit")), "C5");
    app.js(press("#routeForm"));
    int route = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["routes"];
            // The engine's list may also hold automatic routes, and a route could appear without
            // rules. Only one made by hand, with a rule, leading to this peer counts as the form's
            // result.
            for (const auto& r : held.array)
                if (r["to"].string == "peer:" + id && !r["automatic"].boolean && !r["rules"].array.empty()) {
                    // These checks sit inside the polled function but run once, as the first
                    // matching route sets the id and ends the wait.
                    EXPECT_EQ(r["from"].string, "port:" + id);
                    EXPECT_EQ(r["rules"].array[0]["kind"].string, "transpose");
                    EXPECT_EQ(r["rules"].array[0]["amount"].number, 7);
                    EXPECT_EQ(r["rules"].array[0]["hi"].number, 72);
                    route = static_cast<int>(r["id"].number);
                }
            return route != 0;
        },
        30s));
    // The row is picked by the engine's route id, so other routes in the list cannot be taken for
    // it.
    const std::string line = "#routeList li[data-route=\"" + std::to_string(route) + "\"]";
    EXPECT_EQ(app.jsUntil(textOf(line + " .ends"), nonEmpty), "Orvane · Bravo → Bravo");
    // The low end was never filled in, so the range starts at note 0, shown as C-1, and ends at
    // the 72 that was entered.
    EXPECT_EQ(app.jsUntil(textOf(line + " .rules"), nonEmpty), "transpose +7 (C-1–C5)");

    // A note into the route arrives at the peer a fifth higher.
    app.engine(R"({"cmd":"trace","from":"port:)" + id + R"(","bytes":[144,60,100],"send":true})");
    // The note sent was 60, and the rule adds 7, so the peer must log a note-on (144) for 67.
    // Reading its log from 0 each time means a note that arrived before the first look is still
    // found.
    const auto arrived = [&] {
        const jr::V held = ask(bravo.socket, R"({"cmd":"log","since":0})")["entries"];
        for (const auto& e : held.array) {
            if (e["bytes"].array.size() == 3 && e["bytes"].array[0].number == 144 && e["bytes"].array[1].number == 67)
                return true;
        }
        return false;
    };
    // On failure the number of entries in the peer's log is printed, which tells a note that never
    // came from one that came unchanged.
    EXPECT_TRUE(waitFor(arrived, 30s)) << ask(bravo.socket, R"({"cmd":"log","since":0})")["entries"].array.size();
    EXPECT_NE(app.jsUntil(textOf(line + " .figures"),
                          [](const std::string& t) { return t.find("1 passed") != std::string::npos; }),
              "");

    // The rules are changed in words too: a second rule after the first.
    app.js(press(line + " button"));
    // The row's button turns the form that made the route into one that changes it, as its heading
    // shows.
    EXPECT_EQ(app.js(textOf("#routeForm h3")), "Change the rules of Orvane · Bravo → Bravo");
    app.js(chooseByWords("#routeForm [name=kind]", "Delay"));
    app.js(press("#addRule"));
    // The selector names the delay rule because the transpose rule already in the list has a field
    // called amount as well.
    app.js(setField("#newRules li[data-kind=delay] [name=amount]", "40"));
    app.js(press("#routeForm"));
    EXPECT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["routes"];
            // Looking up the old id proves that the route was changed in place rather than
            // replaced. The delay must be at index 1, since rules keep the order in which they
            // were added.
            for (const auto& r : held.array)
                if (r["id"].number == route)
                    return r["rules"].array.size() == 2 && r["rules"].array[1]["amount"].number == 40;
            return false;
        },
        30s));
    EXPECT_TRUE(shot(app, shotFolder("page_connect") + "/peers.png"));

    // Disconnecting asks first.
    app.js(press("#peerRows li button"));
    // The peer goes only after the dialog is answered, so the wait below would run out without
    // this press.
    EXPECT_EQ(confirm(app), "pressed");
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"state"})")["peers"].array.empty(); }, 30s));
}

TEST(PageConnect, ANetworkMidi2DeviceConnectedByAddressWithItsProtocolChosenThenDisconnected) {
    ORVANE_NEED_APP();
    TempFolder root;
    const std::string deviceSocket = root / "device.sock";
    // The port is chosen before the device starts because it is needed twice: as the device's own
    // argument and in the form that connects to it.
    const std::string deviceM2 = std::to_string(freePort());
    EngineProcess device({"--pipe", deviceSocket, "--data", root / "device-data", "--port", sessionPort(), "--name",
                          "Stage rack", "--test", "--no-ports", "--no-ble", "--m2-port", deviceM2},
                         root.path());
    AppRun app(root);
    // Any --no-m2 among the engine's arguments is taken out and a free port given instead, so that
    // it does not clash with the device's. Both changes must be made before startLoaded.
    std::erase(app.engineArgs, std::string("--no-m2"));
    app.engineArgs.push_back("--m2-port");
    app.engineArgs.push_back(std::to_string(freePort()));
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane network midi"})) << app.log() << app.output();
    ASSERT_TRUE(device.waitReady(deviceSocket, 60000));
    // The form and rows used below belong to this view, so the test stops if it cannot be opened.
    ASSERT_EQ(openView(app, "Network MIDI"), "shown");

    const std::string form = "section[data-view=network-midi] form.connect-m2";
    app.js(setField(form + " [name=host]", "127.0.0.1"));
    app.js(setField(form + " [name=port]", deviceM2));
    app.js(setField(form + " [name=name]", "Stage rack"));
    // The choice is made by the words a person reads, and what comes back is the value behind
    // them, the same value the engine reports as the peer's setting.
    EXPECT_EQ(app.js(chooseByWords(form + " [name=protocol]", "MIDI 2.0")), "midi2");
    app.js(press(form));
    int id = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["m2"]["peers"];
            for (const auto& row : held.array)
                if (row["name"].string == "Stage rack" && row["state"].string != "connecting" &&
                    row["setting"].string == "midi2")
                    id = static_cast<int>(row["id"].number);
            return id != 0;
        },
        60s))
        << app.engine(R"({"cmd":"state"})")["m2"]["peers"].array.size();
    const std::string row = "section[data-view=network-midi] .m2-peers li[data-id=\"" + std::to_string(id) + "\"]";
    EXPECT_EQ(app.jsUntil(textOf(row + " .state"), [](const std::string& t) { return t == "connected"; }), "connected");
    EXPECT_EQ(app.js(textOf(row + " .where")), "127.0.0.1:" + deviceM2);

    // The protocol is chosen from a list of words.
    EXPECT_EQ(app.js(chooseByWords(row + " select", "MIDI 1.0")), "midi1");
    EXPECT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["m2"]["peers"];
            // The same id must now carry the new setting, so choosing a protocol keeps the peer
            // and does not add a second one.
            for (const auto& r : held.array)
                if (r["id"].number == id) return r["setting"].string == "midi1";
            return false;
        },
        30s));
    EXPECT_TRUE(shot(app, shotFolder("page_connect") + "/network-midi.png"));

    // The row has several controls, and the last button is the one that disconnects.
    app.js(press(row + " button:last-of-type"));
    EXPECT_EQ(confirm(app), "pressed");
    // The list must be empty before the PIN part begins. That part looks for a peer at this same
    // address and port, and one left over would satisfy it at once.
    EXPECT_TRUE(waitFor([&] { return app.engine(R"({"cmd":"state"})")["m2"]["peers"].array.empty(); }, 30s));

    // A device that asks for a PIN: the PIN is asked in a dialog, typed
    // unseen, and the device is invited again with it.
    app.js("window.orvaneRender({m2:{enabled:true,found:[],peers:[{id:99,name:'Locked box',address:'127.0.0.1',port:" +
           deviceM2 + ",state:'ended',reason:'This device asks for a PIN.',setting:'auto'}]}})");
    // The state just drawn was written by the test, and peer 99 exists on the page alone. Its port
    // is the real device's, so the invitation that follows has something to reach.
    EXPECT_EQ(app.jsUntil(textOf("dialog.pin-dialog p"), nonEmpty), "Locked box asks for a PIN.");
    EXPECT_EQ(app.js("document.querySelector('dialog.pin-dialog input').type"), "password");
    app.js(setField("dialog.pin-dialog input", "4321"));
    app.js(press("dialog.pin-dialog form"));
    EXPECT_TRUE(waitFor(
        [&] {
            const jr::V held = app.engine(R"({"cmd":"state"})")["m2"]["peers"];
            // Matched by address and port, not by id, because 99 was never an id in the engine.
            for (const auto& r : held.array)
                if (r["address"].string == "127.0.0.1" && r["port"].number == std::stoi(deviceM2)) return true;
            return false;
        },
        30s))
        << app.engine(R"({"cmd":"state"})")["m2"]["peers"].array.size() << " "
        << app.js("Array.prototype.map.call(document.querySelectorAll('.refusal'),function(r){return r.textContent})"
                  ".join('|')");
    // The count is turned into text because the page's answers are compared as strings. Zero means
    // the dialog was removed once it was sent.
    EXPECT_EQ(app.js("document.querySelectorAll('dialog.pin-dialog').length+''"), "0");
}

// The relay stand-in of the internet-link tests, with its state read over
// its control port.
class Relay {
public:
    Relay() {
        // Without ORVANE_SOURCE_DIR the script is looked for under the current folder, which works
        // only when the test is run from the source root.
        const char* source = std::getenv("ORVANE_SOURCE_DIR");
        process = std::make_unique<LineProcess>(std::vector<std::string>{
            "/usr/bin/python3", std::string(source != nullptr ? source : ".") + "/tests/wan/relay_standin.py"});
        waitFor(
            [&] {
                // All events are gone through on every look, and rfind with position 0 matches
                // only at the start of a line. For "ready http=8001 udp=8002 control=8003" the
                // three fields become 8001, 8002 and 8003.
                for (const std::string& event : process->events())
                    if (event.rfind("ready ", 0) == 0)
                        std::sscanf(event.c_str(), "ready http=%hu udp=%hu control=%hu", &http, &udp, &control);
                return http != 0;
            },
            20s);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(http); }
    // GET on the control port: the body of the answer.
    std::string get(const std::string& path) const {
        // A small HTTP client without a library. If connecting or writing fails, reply stays empty
        // and so does the result, which the caller cannot tell from an empty body.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(control);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // HTTP/1.0 without keep-alive makes the server close the connection after its answer.
            // The read loop depends on that, since it ends only when read returns 0 or an error.
            const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                char buffer[4096];
                // An answer may come in several pieces, so they are appended until the connection
                // ends.
                for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                    reply.append(buffer, static_cast<size_t>(n));
            }
        }
        close(fd);
        // The first blank line parts the headers from the body, and the 4 skips its "\r\n\r\n".
        const size_t body = reply.find("\r\n\r\n");
        return body == std::string::npos ? "" : reply.substr(body + 4);
    }

    // Held by pointer because the process can be made only in the constructor's body, once the
    // script's path is known.
    std::unique_ptr<LineProcess> process;
    // Zero means not reported yet, which is what the constructor's wait tests. The type has to
    // stay 16 bits wide to match the %hu in sscanf.
    uint16_t http = 0, udp = 0, control = 0;
};

TEST(PageConnect, AnInvitationIsMadeAndItsCodeShownWithACopyButton) {
    ORVANE_NEED_APP();
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    // The relay must be up before the app, because its address goes into the engine's arguments.
    Relay relay;
    ASSERT_NE(relay.http, 0);
    TempFolder root;
    AppRun app(root);
    app.engineArgs.insert(app.engineArgs.end(), {"--relay", relay.url()});
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane links"})) << app.log() << app.output();
    // The engine is signed in directly, without the page, since this test is about invitations.
    ASSERT_TRUE(app.engine(R"({"cmd":"wan.signin","token":"alice"})")["signedIn"].boolean);
    ASSERT_EQ(openView(app, "Links"), "shown");

    const std::string view = "section[data-view=links] ";
    // Finds the button by its words and answers "not yet" while it is missing or disabled. It can
    // therefore be run again and again until the one time it clicks.
    const std::string make = "(function(){var b=Array.prototype.find.call(document.querySelectorAll('" + view +
                             "button'),function(b){return b.textContent==='Make an invitation'});"
                             "if(!b||b.disabled)return 'not yet';b.click();return 'pressed';})()";
    ASSERT_EQ(app.jsUntil(make, [](const std::string& r) { return r == "pressed"; }), "pressed");
    const std::string code = app.jsUntil("document.querySelector('" + view + "input.code').value", nonEmpty);
    // The 13 characters are the 8 held by the relay, one between, and the 4 of the safety code.
    // This check does not stop the test, so the ones below guard their own arithmetic.
    EXPECT_EQ(code.size(), 13u) << code;
    // The relay holds the code; the page shows it with this computer's safety code after it.
    ASSERT_GT(code.size(), 5u);
    // Read from the relay's control port, so the code is confirmed by the side that issued it and
    // not only by the page.
    const std::string state = relay.get("/state");
    EXPECT_NE(state.find(code.substr(0, code.size() - 5)), std::string::npos) << code << " " << state;
    // The last four characters must equal the first four of the engine's own fingerprint.
    EXPECT_EQ(code.substr(code.size() - 4), app.engine(R"({"cmd":"wan.status"})")["fingerprint"].string.substr(0, 4));
    // A button without client rects is not laid out, so a hidden one gives an empty text and fails
    // like a missing one.
    EXPECT_EQ(app.js("(function(){var b=document.querySelector('" + view +
                     ".invite-code button');return b&&b.getClientRects().length?b.textContent:'';})()"),
              "Copy");
    EXPECT_NE(app.js(textOf(view + ".invite-code .hint")).find("Good until "), std::string::npos);

    // A code pasted wrong is refused in the relay's words beside the form.
    const std::string accept = view + "input[aria-label='Code to accept']";
    app.js(setField(accept, "7KQ2"));
    // Unlike submit(), requestSubmit() fires the submit event, so the page's own handler runs as
    // it would after a press on the button.
    app.js("document.querySelector(" + jsText(accept) + ").form.requestSubmit()");
    // The refusal is looked for inside the form that holds the field, so a message shown elsewhere
    // in the view does not count.
    EXPECT_EQ(app.jsUntil("(function(){var f=document.querySelector(" + jsText(accept) +
                              ").form;var r=f.querySelector('.refusal');return r?r.textContent:'';})()",
                          nonEmpty),
              "An invitation code looks like 7KQ2-M4R9-XT3F.");
    EXPECT_TRUE(shot(app, shotFolder("page_connect") + "/links.png"));
}

TEST(PageConnect, SigningInShowsTheCodeAndTheAddressWaitsAndThenShowsTheAccount) {
    ORVANE_NEED_APP();
    FakeService service;
    service.keepLast = true;
    // The device code is what the app uses to ask for its token, and the user code is what the
    // person types on the service's page. The page must show the second one.
    service.script("/api/auth/device", 200,
                   R"({"ok":true,"device_code":"dc","user_code":"WXYZ-1234","interval":2,"expires_in":600,)"
                   R"("verification_uri":")" +
                       service.server.url("/activate") + "\"}");
    // In the device sign-in flow, authorization_pending means that the person has not confirmed
    // yet. It is an answer to wait on, not a failure, so the view stays at the code.
    service.script("/api/auth/token", 400, R"({"ok":false,"code":"authorization_pending"})");
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.startLoaded({}, {"ORVANE_TITLE=Orvane account", "ORVANE_ACCOUNT=" + service.server.url("")}))
        << app.log() << app.output();
    ASSERT_EQ(openView(app, "Account"), "shown");

    const std::string view = "section[data-view=account] ";
    // Joins the words of the buttons that are laid out, in page order. One comparison then shows
    // both which buttons are offered and that there are no others.
    const std::string visibleButtons = "Array.prototype.filter.call(document.querySelectorAll('" + view +
                                       "button'),function(b){return b.getClientRects().length>0}).map(function(b){"
                                       "return b.textContent}).join('|')";
    EXPECT_EQ(app.jsUntil(visibleButtons, [](const std::string& r) { return r == "Sign in"; }), "Sign in");
    app.js(press(view + "button.primary"));
    EXPECT_EQ(app.jsUntil(textOf(view + ".user-code"), nonEmpty), "WXYZ-1234");
    EXPECT_EQ(app.js(textOf(view + ".address")), service.server.url("/activate"));
    EXPECT_NE(app.js(textOf(view + ".waiting")).find("Waiting for you to confirm the code"), std::string::npos);
    EXPECT_EQ(app.js(visibleButtons), "Open the page|Cancel signing in");
    // The engine holds the same code, so what the page shows is the engine's sign-in and not a
    // copy of its own.
    EXPECT_EQ(app.engine(R"({"cmd":"state"})")["account"]["signIn"]["userCode"].string, "WXYZ-1234");
    EXPECT_TRUE(shot(app, shotFolder("page_connect") + "/account.png"));

    // Confirmed on the service's page: the account and Sign out.
    service.script("/api/auth/token", 200,
                   R"({"ok":true,"access_token":"alice","refresh_token":"r1","expires_in":3600,)"
                   R"("account":{"id":"u1","name":"Alice","email":"a@example.com"}})");
    // Nothing is pressed here. The app keeps asking at the interval the service gave, 2 seconds,
    // and the first answer with a token moves the view on, well within the 30 seconds allowed.
    EXPECT_EQ(app.jsUntil(
                  visibleButtons, [](const std::string& r) { return r == "Sign out"; }, 30s),
              "Sign out");
    EXPECT_EQ(app.js(textOf(view + ".status")), "Signed in.");
    EXPECT_NE(app.js(textOf(view + ".facts-list")).find("Alice"), std::string::npos);
    // Asked of the engine as well, so that the sign-in is known to have taken hold there and not
    // just on the page.
    EXPECT_TRUE(app.engine(R"({"cmd":"account"})")["signedIn"].boolean);
    EXPECT_TRUE(shot(app, shotFolder("page_connect") + "/account-signed-in.png"));
}

} // namespace
} // namespace orvane::test
