// Two engine programs on one computer, driven only through their sockets:
// they connect through the API, carry MIDI along the routes set up there,
// and keep the user's set-up in "engine.json" across a restart.
#include "api_support.h"
#include "engine_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison in the caller. Binary mode keeps "\r\n" visible.
std::string recordsSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the names in the order the object holds them, and an empty list for a value that is not an
// object.
std::vector<std::string> recordsItestKeys(const juce::var& object) {
    std::vector<std::string> out;
    if (auto* members = object.getDynamicObject())
        for (const auto& member : members->getProperties()) out.push_back(member.name.toString().toStdString());
    return out;
}

// One engine program, and what these tests ask of it.
class Node : public test::EngineProgram {
public:
    using EngineProgram::EngineProgram;

    // Waits until the state record satisfies the test.
    template <typename Test> juce::var waitFor(Test&& test, std::chrono::milliseconds limit = 10s) {
        // The state is asked for at least once, then again after pauses of 50 ms until the limit
        // has passed. A timeout gives a void value, which callers tell apart with isObject().
        const auto until = std::chrono::steady_clock::now() + limit;
        juce::var state;
        do {
            state = ask(R"({"cmd":"state"})");
            if (test(state)) return state;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < until);
        return {};
    }
    // Gives the first peer with that name, or a void value when there is none yet. The state must
    // hold a "peers" array.
    juce::var peerNamed(const juce::var& state, const std::string& peerName) {
        for (const auto& peer : *state["peers"].getArray())
            if (peer["name"].toString().toStdString() == peerName) return peer;
        return {};
    }
    // The id of the peer with that name once its session is up, 0 when it never is.
    int connected(const std::string& peerName) {
        // The peer may be missing from the early answers, so isObject() is tested before its state
        // is read.
        const juce::var state = waitFor([&](const juce::var& s) {
            const juce::var peer = peerNamed(s, peerName);
            return peer.isObject() && peer["state"].toString() == "connected";
        });
        // The id is read from the very state that passed the test, so no second request can see a
        // different picture.
        return state.isObject() ? static_cast<int>(peerNamed(state, peerName)["id"]) : 0;
    }
    // The messages the tap took, after waiting until at least `count` arrived.
    juce::Array<juce::var> tapped(int count) {
        juce::Array<juce::var> all;
        // Up to 100 rounds with 50 ms between them, so roughly five seconds before giving up. The
        // result is then shorter than count, and the size checks in the tests fail.
        for (int i = 0; i < 100 && all.size() < count; ++i) {
            const juce::var taken = ask(R"({"cmd":"tapTake"})")["messages"];
            // What a take returns is added whole, so the result can be longer than count. That is
            // why the tests compare the size exactly: a message delivered twice in one batch is
            // noticed.
            if (const auto* list = taken.getArray()) all.addArray(*list);
            if (all.size() < count) std::this_thread::sleep_for(50ms);
        }
        return all;
    }
};

// One-line text makes a message comparable with a literal such as "[144, 60, 100]".
std::string bytesOf(const juce::var& message) { return juce::JSON::toString(message["bytes"], true).toStdString(); }

TEST(TwoEngines, ConnectThroughTheApiAndCarryMidiAlongTheirRoutes) {
    TempFolder home;
    Node stage(home, "Stage"), desk(home, "Desk");
    // Both engines must be running before the connect request, which needs the port of the stage.
    ASSERT_TRUE(stage.start());
    ASSERT_TRUE(desk.start());

    const juce::var connected =
        desk.ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(stage.port) + R"(,"name":"Stage"})");
    // An answer without an id converts to 0, which the next check turns away.
    const int stageId = static_cast<int>(connected["id"]);
    ASSERT_GT(stageId, 0);
    ASSERT_EQ(desk.connected("Stage"), stageId);
    // Each engine numbers its own peers: stageId is the desk's number for the stage, deskId the
    // stage's number for the desk. The two must not be mixed up in requests.
    const int deskId = stage.connected("Desk");
    ASSERT_GT(deskId, 0);

    // The peer record of a live connection carries every field.
    const juce::var peer = desk.peerNamed(desk.ask(R"({"cmd":"state"})"), "Stage");
    EXPECT_EQ(recordsItestKeys(peer).size(), 91u);
    EXPECT_EQ(static_cast<int>(peer["port"]), stage.port);
    EXPECT_EQ(peer["address"].toString(), "127.0.0.1");
    // The desk sent the invitation, so its side of the session is the initiator.
    EXPECT_TRUE(static_cast<bool>(peer["initiator"]));

    // A note played into the desk's port for the stage arrives at the stage
    // and is routed to its port for the desk, where the tap takes it.
    stage.ask(R"({"cmd":"tap","on":true})");
    // 144 is 0x90, a note-on for the first channel, here with key 60 and velocity 100.
    const juce::var sent = desk.ask(R"({"cmd":"send","id":)" + std::to_string(stageId) + R"(,"bytes":[144,60,100]})");
    EXPECT_TRUE(static_cast<bool>(sent["sent"]));
    juce::Array<juce::var> arrived = stage.tapped(1);
    ASSERT_EQ(arrived.size(), 1);
    // The tap names the sender by the stage's own number for it.
    EXPECT_EQ(static_cast<int>(arrived[0]["peer"]), deskId);
    EXPECT_EQ(bytesOf(arrived[0]), "[144, 60, 100]");

    // The user's own route with a rule takes the place of the connection's own.
    const std::string port = "port:" + std::to_string(stageId), session = "peer:" + std::to_string(stageId);
    const juce::var routes = desk.ask(R"({"cmd":"state"})")["routes"];
    // Stays 0 when no route starts at the port, and the check after the loop then stops the test
    // before route 0 is updated.
    int own = 0;
    for (const auto& route : *routes.getArray())
        if (route["from"].toString().toStdString() == port) own = static_cast<int>(route["id"]);
    ASSERT_GT(own, 0);
    // The connection's own route is switched off before the new one is added. With both active the
    // stage would get the note twice, once as 60 and once as 72.
    desk.ask(R"({"cmd":"updateRoute","routeId":)" + std::to_string(own) + R"(,"route":{"from":")" + port +
             R"(","to":")" + session + R"(","enabled":false}})");
    desk.ask(R"({"cmd":"addRoute","route":{"from":")" + port + R"(","to":")" + session +
             R"(","rules":[{"kind":"transpose","amount":12}]}})");
    desk.ask(R"({"cmd":"send","id":)" + std::to_string(stageId) + R"(,"bytes":[144,60,100]})");
    // The rule adds 12, so key 60 arrives as 72. Exactly one message shows that the disabled route
    // stayed silent.
    arrived = stage.tapped(1);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(bytesOf(arrived[0]), "[144, 72, 100]");

    // The stage's message log shows the note as it came in (the log joins
    // the history at the main loop's next pass).
    bool seen = false;
    juce::var log;
    // The first round asks at once and later rounds wait 20 ms, so the loop gives up after about
    // two seconds.
    for (int i = 0; i < 100 && !seen; ++i) {
        if (i > 0) std::this_thread::sleep_for(20ms);
        log = stage.ask(R"({"cmd":"log","limit":10})");
        for (const auto& entry : *log["entries"].getArray())
            seen = seen || (bytesOf(entry) == "[144, 72, 100]" && !static_cast<bool>(entry["out"]) &&
                            static_cast<int>(entry["peer"]) == deskId);
    }
    EXPECT_TRUE(seen) << juce::JSON::toString(log, true);

    // A trace through the desk's routes shows the rule at work without sending.
    const juce::var trace = desk.ask(R"({"cmd":"trace","from":")" + port + R"(","bytes":[144,64,1]})");
    EXPECT_EQ(trace["from"].toString().toStdString(), port);
    // 64 has its top bit clear, so it is a data byte without a status byte before it and cannot
    // stand as a message.
    EXPECT_EQ(desk.error(R"({"cmd":"trace","from":")" + port + R"(","bytes":[64]})"), "That is not a MIDI message.");

    EXPECT_EQ(desk.quit(), 0);
    EXPECT_EQ(stage.quit(), 0);
    // Error output is compared after both programs have stopped, so complaints made during the
    // stop count too.
    EXPECT_EQ(desk.process->err(), "");
    EXPECT_EQ(stage.process->err(), "");
}

TEST(TwoEngines, TheSetUpSurvivesARestart) {
    TempFolder home;
    Node stage(home, "Stage"), desk(home, "Desk");
    // The stage runs on while the desk restarts, so its port stays the same and the saved
    // connection can find it again.
    ASSERT_TRUE(stage.start());
    // The desk has not run yet, so its data folder is made by hand for the settings that its start
    // is to read.
    std::filesystem::create_directories(desk.data);
    // Members this engine does not know go at the next save; values are held on reading.
    std::ofstream(desk.data + "/engine.json")
        << R"({"version": 1, "bogus": {"a": 1}, "ipmidi": {"basePort": 0, "ports": [3, 4]}, "trafficKeep": 500})";
    ASSERT_TRUE(desk.start());
    // This number holds for the desk's first run only. After the restart the test asks for a new
    // one.
    const int stageId = static_cast<int>(desk.ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" +
                                                  std::to_string(stage.port) + R"(,"name":"Stage"})")["id"]);
    ASSERT_EQ(desk.connected("Stage"), stageId);
    const std::string id = std::to_string(stageId);
    // The two routes hold a peer number at different ends, one as "port:" and one as "peer:", so
    // both forms have to be saved by name and found again.
    desk.ask(R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"port:)" + id +
             R"(","rules":[{"kind":"noteRange","lo":36,"hi":72}]}})");
    desk.ask(R"({"cmd":"addRoute","route":{"from":"peer:)" + id + R"(","to":"ipmidi:3","lane":"realtime"}})");
    desk.ask(R"({"cmd":"route.budget","to":"ipmidi:3","perSecond":200})");
    // A budget on a peer end is accepted now but is expected to be gone after the restart, while
    // the one for "ipmidi:3" stays.
    desk.ask(R"({"cmd":"route.budget","to":"peer:)" + id + R"(","perSecond":50})");
    desk.ask(R"({"cmd":"face","set":{"theme":"dark","zoom":1.25}})");
    // Saved once the connection and both routes exist, which is what loading it later has to
    // report.
    desk.ask(R"({"cmd":"preset.save","name":"Show A"})");
    desk.ask(R"({"cmd":"osc.set","osc":{"id":"desk","name":"Desk","listenPort":)" + test::sessionPort() +
             R"(,"sendHost":"127.0.0.1","sendPort":9000,"map":[{"address":"/fader/1","ch":2,"num":7}]}})");
    // Sets one member only. The ports 3 and 4 from the prepared settings must come through
    // untouched.
    desk.ask(R"({"cmd":"ipmidi.set","ttl":0})");
    // The settings are read only after the program has ended, so the save at the stop is complete.
    EXPECT_EQ(desk.quit(), 0);

    const std::string saved = recordsSlurp(desk.data + "/engine.json");
    EXPECT_EQ(saved.find("bogus"), std::string::npos);
    EXPECT_NE(saved.find("\r\n"), std::string::npos);
    // The route end is stored as "port@Stage", because the number in "port:" plus stageId means
    // nothing to the next run.
    EXPECT_NE(saved.find("port@Stage"), std::string::npos);
    EXPECT_EQ(saved.find("peer:"), std::string::npos); // no per-run numbers
    EXPECT_FALSE(std::filesystem::exists(desk.data + "/engine.json.tmp"));

    ASSERT_TRUE(desk.start());
    // No connect request is sent in this run: the desk has to invite the stage again from its
    // saved connection.
    const int again = desk.connected("Stage");
    ASSERT_GT(again, 0);
    const juce::var state = desk.ask(R"({"cmd":"state"})");
    // Only the user's routes are compared. Those a connection brings along are marked automatic
    // and skipped.
    std::vector<std::string> routes;
    for (const auto& route : *state["routes"].getArray())
        if (!static_cast<bool>(route["automatic"]))
            routes.push_back(route["from"].toString().toStdString() + ">" + route["to"].toString().toStdString());
    const std::string now = std::to_string(again);
    // Both the order of the routes and their ends must match, with the peer name turned back into
    // this run's number.
    EXPECT_EQ(routes, (std::vector<std::string>{"midiin:Keys>port:" + now, "peer:" + now + ">ipmidi:3"}));
    EXPECT_EQ(recordsItestKeys(state["budgets"]), std::vector<std::string>{"ipmidi:3"});
    EXPECT_EQ(static_cast<int>(state["budgets"]["ipmidi:3"]), 200);
    EXPECT_EQ(state["face"]["theme"].toString(), "dark");
    EXPECT_EQ(juce::JSON::toString(state["presets"], true), "[\"Show A\"]");
    EXPECT_EQ(state["lastPreset"].toString(), "Show A");
    // The prepared 0 lies below the range and is held at 1. In the same way the 500 for
    // "trafficKeep" below comes back as 120.
    EXPECT_EQ(static_cast<int>(state["ipmidi"]["basePort"]), 1);
    EXPECT_EQ(juce::JSON::toString(state["ipmidi"]["ports"], true), "[3, 4]");
    EXPECT_EQ(static_cast<int>(state["ipmidi"]["ttl"]), 0);
    EXPECT_EQ(static_cast<int>(state["router"]["trafficKeep"]), 120);
    ASSERT_EQ(state["osc"].size(), 1);
    EXPECT_EQ(state["osc"][0]["sendHost"].toString(), "127.0.0.1");
    EXPECT_EQ(static_cast<int>(state["osc"][0]["map"][0]["num"]), 7);

    // Loading the preset brings back the routes it holds, with this run's numbers.
    const juce::var loaded = desk.ask(R"({"cmd":"preset.load","name":"show a"})");
    EXPECT_EQ(static_cast<int>(loaded["connections"]), 1);
    EXPECT_EQ(static_cast<int>(loaded["routes"]), 2);
    EXPECT_EQ(loaded["refused"].size(), 0);

    EXPECT_EQ(desk.quit(), 0);
    EXPECT_EQ(stage.quit(), 0);
}

TEST(TwoEngines, OnlyPeersThisEngineInvitesAndKeepsAreKnown) {
    TempFolder home;
    Node stage(home, "Stage"), desk(home, "Desk");
    ASSERT_TRUE(stage.start());
    ASSERT_TRUE(desk.start());
    // With "keep" false the connection works as usual but must leave no trace in the settings.
    desk.ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(stage.port) +
             R"(,"name":"Stage","keep":false})");
    // Both sides must really have been connected, or an empty "known" list would prove nothing.
    ASSERT_GT(desk.connected("Stage"), 0);
    ASSERT_GT(stage.connected("Desk"), 0);
    EXPECT_EQ(desk.quit(), 0);
    EXPECT_EQ(stage.quit(), 0);
    // The two lists are empty for different reasons: the desk was told not to keep the stage, and
    // the stage was invited by the desk without inviting anyone itself.
    for (const auto* node : {&desk, &stage}) {
        std::string text = recordsSlurp(node->data + "/engine.json");
        const juce::var doc = juce::JSON::parse(juce::String::fromUTF8(text.c_str()));
        EXPECT_EQ(doc["known"].size(), 0) << node->name;
    }
}

TEST(EngineProgram, TermAndInterruptSignalsAskForTheOrderlyStop) {
    // Each signal gets a fresh folder and a fresh engine, so the second round cannot profit from
    // settings saved in the first.
    for (const int signal : {SIGTERM, SIGINT}) {
        TempFolder home;
        Node node(home, "Signals");
        ASSERT_TRUE(node.start());
        // Gives the engine something to save, which shows that the stop wrote the settings and did
        // not just end the process.
        node.ask(R"({"cmd":"face","set":{"kept":true}})");
        kill(node.process->id(), signal);
        // An exit code of 0 means the program caught the signal and finished by itself.
        EXPECT_EQ(node.process->waitExit(10000), 0) << signal;
        // The socket must be gone from the file system, not merely closed.
        EXPECT_FALSE(std::filesystem::exists(node.socket));
        EXPECT_NE(recordsSlurp(node.data + "/engine.json").find("\"kept\": true"), std::string::npos);
        EXPECT_EQ(node.process->err(), "");
    }
}

TEST(EngineProgram, TheCommandLineClientCanDriveTheEngine) {
    TempFolder home;
    Node node(home, "Cli");
    ASSERT_TRUE(node.start());
    // ORVANE_BUILD_DIR has to be set, since a string cannot be built from a null pointer. The
    // command goes through the shell, and the single quotes added below keep the JSON request in
    // one piece.
    const std::string cli = std::string(std::getenv("ORVANE_BUILD_DIR")) + "/tools/orvane-cli --pipe " + node.socket;
    const std::string out = home / "cli.txt";
    // system() gives 0 only when the client itself ended with 0. The redirection leaves its reply
    // on disk for the comparison.
    EXPECT_EQ(
        system((cli + R"( '{"cmd":"addRoute","route":{"from":"midiin:Keys","to":"ipmidi:1"}}' > )" + out).c_str()), 0);
    EXPECT_EQ(recordsSlurp(out), "{\"ok\": true, \"result\": {\"id\": 1}}\n");
    // A refusal: exit code 1 and the reply with its error.
    EXPECT_EQ(WEXITSTATUS(system((cli + R"( '{"cmd":"removeRoute","routeId":2.5}' > )" + out).c_str())), 1);
    EXPECT_NE(recordsSlurp(out).find("routeId must be a route's number."), std::string::npos);
    EXPECT_EQ(node.quit(), 0);
}

} // namespace
} // namespace orvane
