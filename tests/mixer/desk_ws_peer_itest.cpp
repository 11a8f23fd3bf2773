// The Soundcraft Ui driver against an independent WebSocket server: npm ws
// 8.23.2 plays the console's side (it closes with 1002 on an unmasked client
// frame), installed into the build folder.
#include "desk_sim.h"
#include "support/LineProcess.h"
#include "support/NpmPackage.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using namespace orvane::test;

// Arguments: "accept" or "refuse" (404). Lines it takes: "ping <text>",
// "drop". Events: "listening <port>", "connect <host> <key>", "text <data>",
// "pong <data>", "closed <code> <reason>", "error <text>".
const char* kConsole = R"JS(
const { WebSocketServer } = require('ws');
const say = (text) => process.stdout.write('@@ ' + text + '\n');
const refuse = process.argv[2] === 'refuse';
const wss = new WebSocketServer({ host: '127.0.0.1', port: 0,
  verifyClient: refuse ? (info, done) => done(false, 404) : undefined });
let current = null;
wss.on('listening', () => say('listening ' + wss.address().port));
wss.on('connection', (ws, req) => {
  current = ws;
  say('connect ' + req.headers.host + ' ' + req.headers['sec-websocket-key']);
  ws.on('message', (data) => say('text ' + data.toString()));
  ws.on('pong', (data) => say('pong ' + data.toString()));
  ws.on('close', (code, reason) => say('closed ' + code + ' ' + reason.toString()));
  ws.on('error', (err) => say('error ' + err.message));
  ws.send('3:::SETD^i.2.mute^1');
});
require('readline').createInterface({ input: process.stdin }).on('line', (line) => {
  const [cmd, ...rest] = line.trim().split(' ');
  if (cmd === 'ping' && current) current.ping(rest.join(' '));
  if (cmd === 'drop' && current) current.terminate();
});
)JS";

class DeskWsPeer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        dir = installNpmPackage("ws", "8.23.2", why);
        if (dir.empty()) GTEST_SKIP() << why;
        placeScript(dir, "console.js", kConsole);
    }

    // The console's side on node, in the folder that holds ws.
    std::unique_ptr<LineProcess> console(const char* mode) {
        return std::make_unique<LineProcess>(std::vector<std::string>{"node", (dir / "console.js").string(), mode},
                                             dir);
    }

    // Runs the driver on real time until an event starting with `prefix` comes.
    std::string until(LineProcess& peer, Desk& r, const std::string& prefix, int ms = 5000) {
        std::string found;
        waitFor(
            [&] {
                r.driver->poll(r.now);
                r.tick();
                for (const auto& e : peer.events()) {
                    seen.push_back(e);
                    if (found.empty() && e.rfind(prefix, 0) == 0) found = e;
                }
                return !found.empty();
            },
            std::chrono::milliseconds(ms));
        return found;
    }
    uint16_t listening(LineProcess& peer) {
        for (int k = 0; k < 500; ++k) {
            for (const auto& e : peer.events())
                if (e.rfind("listening ", 0) == 0) return static_cast<uint16_t>(std::stoi(e.substr(10)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    int count(const std::string& event) const { return static_cast<int>(std::count(seen.begin(), seen.end(), event)); }

    std::filesystem::path dir;
    std::vector<std::string> seen;
};

TEST_F(DeskWsPeer, TheDriverTalksToAnIndependentServer) {
    const auto running = console("accept");
    LineProcess& peer = *running;
    ASSERT_TRUE(peer.running());
    const uint16_t port = listening(peer);
    ASSERT_NE(port, 0) << "ws did not start";

    Desk r("soundcraft-ui");
    r.driver->start(kLoopback, port, 1);
    const std::string first = until(peer, r, "connect ");
    ASSERT_FALSE(first.empty());
    const std::string key = first.substr(first.rfind(' ') + 1);
    EXPECT_EQ(first.substr(0, 18), "connect 127.0.0.1 ");
    EXPECT_EQ(key.size(), 24u);
    EXPECT_EQ(key.substr(22), "==");

    // The server's first message reports channel 3 muted.
    ASSERT_TRUE(waitFor([&] {
        r.driver->poll(r.now);
        return !r.heard.empty();
    }));
    EXPECT_EQ(r.driver->state, "connected");
    EXPECT_EQ(r.take(), std::vector<std::string>{said(0, 3, 1, 0, 0)});
    EXPECT_EQ(count("text 3:::ALIVE"), 0) << "a keep-alive before the socket opened";

    r.driver->send(0, 1, 0, 0, 0.75f);
    EXPECT_EQ(until(peer, r, "text 3:::SETD"), "text 3:::SETD^i.0.mix^0.7500");

    // Four stepped seconds bring four keep-alives.
    for (int k = 0; k < 40; ++k) r.tick(100);
    EXPECT_FALSE(until(peer, r, "text 3:::ALIVE").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    until(peer, r, "none", 100);
    EXPECT_EQ(count("text 3:::ALIVE"), 4);

    peer.tell("ping hi");
    EXPECT_EQ(until(peer, r, "pong"), "pong hi");
    EXPECT_EQ(count("closed 1002 MASK must be set"), 0);
    for (const auto& e : seen) EXPECT_EQ(e.rfind("closed", 0), std::string::npos) << e;

    // After the server drops the connection, the next one brings a new key.
    peer.tell("drop");
    r.tick(2000);
    const std::string second = until(peer, r, "connect ");
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second.substr(second.rfind(' ') + 1), key);
}

TEST_F(DeskWsPeer, ARefusingServerIsQuoted) {
    const auto running = console("refuse");
    LineProcess& peer = *running;
    const uint16_t port = listening(peer);
    ASSERT_NE(port, 0);
    Desk r("soundcraft-ui");
    r.driver->start(kLoopback, port, 1);
    ASSERT_TRUE(waitFor(
        [&] {
            r.driver->poll(r.now);
            r.tick();
            return r.driver->state == "error";
        },
        std::chrono::milliseconds(5000)));
    EXPECT_EQ(r.driver->detail, "The desk refused the socket: HTTP/1.1 404 Not Found");
}

} // namespace
