// The app with real engine programs: an engine that finds the socket taken,
// requests while the engine hangs or dies, and the page following the engine.
#include "app_support.h"

#include <gtest/gtest.h>

#include "tests/service/engine_process.h"

namespace orvane::test {
namespace {

// An engine the test starts on the app's socket, as another tool would.
std::unique_ptr<EngineProcess> engineFor(const AppRun& app, const std::string& name, const std::string& port) {
    // The socket is the app's, but the data folder is named after this engine, so a name other
    // than "engine" keeps its files apart from those of the engine the app starts.
    auto engine = std::make_unique<EngineProcess>(
        std::vector<std::string>{"--pipe", app.socket, "--data", app.root + "/" + name + "-data", "--port", port,
                                 "--name", name, "--test", "--no-ports", "--no-ble", "--no-m2"},
        app.root);
    return engine;
}

TEST(EngineLink, AnEngineThatFindsTheSocketTakenLeavesThePageToTheOneHoldingIt) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    auto holder = engineFor(app, "Holder", sessionPort());
    // The holder must own the socket before the app starts, or the app's own engine could take it
    // first.
    ASSERT_TRUE(holder->waitReady(app.socket, 60000)) << holder->err();
    // Paused, it answers no ping, so the app starts an engine of its own,
    // which finds the socket held and ends with 2.
    kill(holder->id(), SIGSTOP);
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane exit two"}));
    EXPECT_TRUE(app.waitLog("the engine stopped: another one holds the socket (exit 2)")) << app.log();
    // Waking it before the log line appeared could let it answer the app's ping, and the exit with
    // 2 would not be tested.
    kill(holder->id(), SIGCONT);
    ASSERT_TRUE(waitFor([&] { return answers(app.socket); }, 30s)) << holder->err();
    ASSERT_TRUE(app.waitLog("face loaded"));
    // The request is pasted into a script as a JavaScript object, so its keys need no quotes;
    // requests through engine() go to the socket and must be JSON.
    const jr::V reply = app.ask(1001, R"({cmd:"state"})");
    ASSERT_TRUE(reply["ok"].boolean) << reply["error"].string << "\n" << app.log() << app.output();
    const jr::V state = jr::parse(reply["body"].string)["result"];
    EXPECT_EQ(state["engine"]["name"].string, "Holder");
    // The pid shows that the page talks to the very process started above.
    EXPECT_EQ(state["engine"]["pid"].number, holder->id());
}

TEST(EngineLink, ARequestToAHungEngineIsAnsweredOnceAndOneToADeadEngineNever) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane hung"}));
    ASSERT_TRUE(app.waitLog("face loaded"));
    ASSERT_TRUE(waitFor([&] { return answers(app.socket); }, 60s)) << app.log();
    // The log lists engines in starting order; at() throws if none has been logged yet.
    const pid_t first = app.enginePids().at(0);
    const std::string route = R"({cmd:"addRoute",route:{from:"port:1",to:"peer:1"}})";

    // Stopped for 6 s, the engine still gets the request once and answers it.
    kill(first, SIGSTOP);
    // This returns once the page's script has run, without waiting for the engine, so the reply is
    // collected separately after the pause.
    app.send(1001, route);
    std::this_thread::sleep_for(6s);
    kill(first, SIGCONT);
    const jr::V added = app.reply(1001, 30s);
    EXPECT_TRUE(added["ok"].boolean) << added["error"].string;
    // The outer record tells whether the request got an answer; the engine's own verdict is a JSON
    // text inside its body.
    EXPECT_TRUE(jr::parse(added["body"].string)["ok"].boolean) << added["body"].string;
    // Had the request been delivered again during the pause and added its route twice, the count
    // would be 2.
    EXPECT_EQ(app.engine(R"({"cmd":"state"})")["routes"].array.size(), 1u);

    // Ended with the request under way: the page hears "engine", and the
    // engine that the watchdog starts never gets the request.
    kill(first, SIGSTOP);
    app.send(1002, R"({cmd:"addRoute",route:{from:"port:2",to:"peer:2"}})");
    // The pause gives the app time to pass the request on before the engine is killed; SIGKILL
    // also ends a stopped process.
    std::this_thread::sleep_for(500ms);
    kill(first, SIGKILL);
    const jr::V lost = app.reply(1002, 30s);
    EXPECT_FALSE(lost["ok"].boolean);
    EXPECT_EQ(lost["error"].string, "engine");
    // A second pid in the log and an answering socket together show that the replacement is up, so
    // the comparisons below do not read the dead engine.
    EXPECT_TRUE(waitFor([&] { return app.enginePids().size() >= 2 && answers(app.socket); }, 20s)) << app.log();
    EXPECT_NE(app.engine(R"({"cmd":"state"})")["engine"]["pid"].number, first);
    const jr::V after = jr::parse(app.ask(1003, R"({cmd:"state"})")["body"].string)["result"];
    // The route check below means something only if the page's answer came from the new engine, so
    // a mismatch ends the test here.
    ASSERT_EQ(after["engine"]["pid"].number, app.enginePids().back());
    for (const auto& kept : after["routes"].array) EXPECT_NE(kept["from"].string, "port:2");
}

TEST(EngineLink, ThePageFollowsTheEnginesSessionPeersRoutesAndAlerts) {
    ORVANE_NEED_APP();
    TempFolder root;
    AppRun app(root);
    ASSERT_TRUE(app.start({}, {"ORVANE_TITLE=Orvane follows"}));
    ASSERT_TRUE(waitFor([&] { return answers(app.socket); }, 60s)) << app.log();

    // A second engine to connect to.
    AppRun stageSide(root, "stage");
    auto stage = std::make_unique<EngineProcess>(
        std::vector<std::string>{"--pipe", stageSide.socket, "--data", stageSide.engineData, "--port", stageSide.port,
                                 "--name", "Stage", "--test", "--no-ports", "--no-ble", "--no-m2"},
        root.path());
    ASSERT_TRUE(stage->waitReady(stageSide.socket, 60000)) << stage->err();
    // The port is asked from the running engine, so the connection goes to the one it reports.
    const int stagePort = static_cast<int>(stageSide.engine(R"({"cmd":"state"})")["engine"]["port"].number);
    app.engine(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(stagePort) + R"(,"name":"Stage"})");
    ASSERT_TRUE(waitFor(
        [&] {
            // The array is copied because the reply it belongs to is gone after this statement.
            // The empty check must come before peers[0], as the list may still be empty in the
            // first rounds.
            const auto peers = app.engine(R"({"cmd":"state"})")["peers"].array;
            return !peers.empty() && peers[0]["state"].string == "connected";
        },
        30s));
    // The route names peer:1, so it is added after the connection stands.
    app.engine(
        R"({"cmd":"addRoute","route":{"from":"port:1","to":"peer:1","rules":[{"kind":"transpose","amount":12}]}})");
    app.engine(R"({"cmd":"testResume"})");
    const std::string alert = "The computer woke up (or the engine was paused): checking every connection.";

    // The alert is requested last, so the script repeats until it shows, and the other three texts
    // are judged from that same result.
    const std::string page = app.jsUntil(
        "[document.getElementById('sessionName').textContent, document.getElementById('peerRows').textContent,"
        " document.getElementById('routeList').textContent, document.getElementById('alertList').textContent]"
        ".join(' | ')",
        [&](const std::string& text) { return text.find(alert) != std::string::npos; });
    // A match at position 0 means the page text starts with the session name, "Test " plus
    // AppRun's default name "engine".
    EXPECT_EQ(page.rfind("Test engine | ", 0), 0u) << page;
    EXPECT_NE(page.find("Stage"), std::string::npos) << page;
    EXPECT_NE(page.find("connected"), std::string::npos) << page;
    EXPECT_NE(page.find("transpose +12"), std::string::npos) << page;
    EXPECT_NE(page.find(alert), std::string::npos) << page;
}

} // namespace
} // namespace orvane::test
