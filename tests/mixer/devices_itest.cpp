// Hosted devices in the running engine program, driven only through its
// socket: routed MIDI presses a mapped pad whose note is routed on to a peer,
// pads reach oscdump and the event log, removing a device takes its routes,
// devices with their settings and mappings come back after a restart, a DAW
// controller shakes hands and plays its buttons through routes to a peer, and
// peers use and propose devices only as this computer lets them.
#include "midi/Udp.h"
#include "service/api_support.h"
#include "service/engine_program.h"
#include "support/OscDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

// Puts the JSON on one line, so that whole answers can be compared as strings. The order of the
// keys is therefore part of what such a comparison checks.
std::string deviceText(const juce::var& value) { return juce::JSON::toString(value, true).toStdString(); }

// One engine program, and what these tests ask of it.
struct Program : test::EngineProgram {
    using EngineProgram::EngineProgram;

    // Joins the request from its parts without escaping, so the texts passed in must hold no
    // quotes or backslashes. The value travels as a JSON string, and the answer is dropped.
    void set(const std::string& device, const std::string& role, const std::string& value) {
        ask(R"({"cmd":"device.set","device":")" + device + R"(","role":")" + role + R"(","value":")" + value + "\"}");
    }
    // Asks until the answer passes the test or the time is up; the last answer.
    template <typename Test> juce::var until(const std::string& request, Test&& test) {
        // On a timeout the caller gets the last answer that failed the test, not an error, so
        // callers check the result again or assert on what the test gathered.
        juce::var got;
        // The steady clock keeps the ten seconds right even when the system time is changed during
        // the run.
        for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            got = ask(request);
            if (test(got)) break;
            std::this_thread::sleep_for(20ms);
        }
        return got;
    }
    // Gives the routes made by hand as "from>to" texts. Automatic ones are left out, so a test can
    // compare the whole list with what it added itself.
    std::vector<std::string> routes() {
        std::vector<std::string> out;
        // Held in a variable of its own because the loop walks the array by reference; the array
        // must outlive the temporary answer it came in.
        const juce::var all = ask(R"({"cmd":"state"})")["routes"];
        for (const auto& route : *all.getArray())
            if (!static_cast<bool>(route["automatic"]))
                out.push_back(route["from"].toString().toStdString() + ">" + route["to"].toString().toStdString());
        return out;
    }
};

// A stage engine and a desk engine connected to it.
struct StageAndDesk {
    // Declared before the programs, so it is destroyed after them: the folder must still be there
    // while the engines shut down.
    TempFolder home;
    Program stage{home, "Stage"}, desk{home, "Desk"};
    // Requests to the desk that name the stage take stageId; requests to the stage that name the
    // desk take deskId. Swapping them would address the wrong peer.
    int stageId = 0, deskId = 0; // each as the other knows it

    // Both programs must run before the connect, which needs the stage's port. True means that
    // each side has a positive id for the other, and that the stage has listed the desk as
    // connected.
    bool start() {
        if (!stage.start() || !desk.start()) return false;
        stageId = static_cast<int>(desk.ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" +
                                            std::to_string(stage.port) + R"(,"name":"Stage"})")["id"]);
        // The connect answer gives the desk's id for the stage only. The stage learns of the desk
        // in its own time, so its state is polled, and the lambda stores the id instead of using
        // the returned state.
        stage.until(R"({"cmd":"state"})", [&](const juce::var& state) {
            for (const auto& peer : *state["peers"].getArray())
                if (peer["name"].toString() == "Desk" && peer["state"].toString() == "connected")
                    deskId = static_cast<int>(peer["id"]);
            return deskId > 0;
        });
        return stageId > 0 && deskId > 0;
    }
};

// The note goes round in a circle: the desk sends it, the stage routes it from the peer into the
// panel, the mapping presses pad 2, and the pad's own note leaves through the panel's target and
// is routed back to the desk's tap.
TEST(HostedDevices, RoutedMidiPressesAMappedPadWhoseNoteReachesThePeer) {
    StageAndDesk both;
    ASSERT_TRUE(both.start());
    Program &stage = both.stage, &desk = both.desk;

    EXPECT_EQ(deviceText(stage.ask(R"({"cmd":"device.add","kind":"panel"})")), R"({"id": "panel-1"})");
    stage.set("panel-1", "pad:2.send", "note 1 64");
    // The parts are the control, the role it plays and the mode, split by bars. Momentary lets the
    // pad follow both the press and the release, which is why two messages are awaited below.
    stage.set("panel-1", "map.add", "note 1 36|pad:2|momentary");
    const std::string peer = "peer:" + std::to_string(both.deskId);
    stage.ask(R"({"cmd":"addRoute","route":{"from":")" + peer + R"(","to":"dev:panel-1"}})");
    stage.ask(R"({"cmd":"addRoute","route":{"from":"dev:panel-1/target","to":")" + peer + R"("}})");

    // The tap goes on before the notes are sent, so that the pad's answers find it listening.
    desk.ask(R"({"cmd":"tap","on":true})");
    // 144 is note-on and 128 note-off, both on channel 1, so note 36 matches the mapped "note 1
    // 36". The velocity of 100 is not passed on: the pad sends its own note 64 with 127.
    desk.ask(R"({"cmd":"send","id":)" + std::to_string(both.stageId) + R"(,"bytes":[144,36,100]})");
    desk.ask(R"({"cmd":"send","id":)" + std::to_string(both.stageId) + R"(,"bytes":[128,36,0]})");
    juce::Array<juce::var> arrived;
    // The state request only paces the polling. The work is in the lambda, which adds up what each
    // tapTake hands over, since the press and the release may come in different takes.
    desk.until(R"({"cmd":"state"})", [&](const juce::var&) {
        const juce::var taken = desk.ask(R"({"cmd":"tapTake"})")["messages"];
        if (const auto* list = taken.getArray()) arrived.addArray(*list);
        return arrived.size() >= 2;
    });
    ASSERT_EQ(arrived.size(), 2);
    EXPECT_EQ(deviceText(arrived[0]["bytes"]), "[144, 64, 127]");
    EXPECT_EQ(deviceText(arrived[1]["bytes"]), "[128, 64, 0]");
    // Pads are named from 1 but listed from 0, so pad:2 is at index 1. A press with its release
    // counts as one.
    const juce::var pad = stage.ask(R"({"cmd":"device","device":"panel-1"})")["pads"][1];
    EXPECT_EQ(static_cast<int>(pad["count"]), 1);
    EXPECT_EQ(stage.ask(R"({"cmd":"mappings"})")[0]["control"].toString(), "note 1 36");

    EXPECT_EQ(desk.quit(), 0);
    EXPECT_EQ(stage.quit(), 0);
}

TEST(HostedDevices, PadsEventsRoutesAndSettingsThroughTheApi) {
    TempFolder home;
    Program engine(home, "Solo");
    ASSERT_TRUE(engine.start());
    // Ten panels, so that the ids reach panel-10, which begins with the text "panel-1". The
    // removal at the end needs such a pair to show that ids are matched whole.
    for (int i = 1; i <= 10; ++i) engine.ask(R"({"cmd":"device.add","kind":"panel"})");
    EXPECT_EQ(engine.error(R"({"cmd":"device.add","kind":"lamp"})"), "Unknown device kind \"lamp\".");
    EXPECT_EQ(engine.error(R"({"cmd":"device","device":"nobody"})"), "No such device.");
    EXPECT_EQ(engine.ask(R"({"cmd":"state"})")["virtualDevices"].size(), 10);
    EXPECT_EQ(engine.ask(R"({"cmd":"devices"})")[9]["id"].toString(), "panel-10");

    // Values come to the device as texts.
    engine.ask(R"({"cmd":"device.set","device":"panel-1","role":"pad:1.label","value":0.25})");
    // Each entry is a role and its value. True becomes "1" and 7 becomes "7", while the entry
    // without a value leaves pad 3 reading "Pad 3".
    engine.ask(R"({"cmd":"device.set","device":"panel-1","sets":[["pad:2.label",true],["pad:3.label"],)"
               R"(["pad:4.label",7]]})");
    const juce::var pads = engine.ask(R"({"cmd":"device","device":"panel-1"})")["pads"];
    EXPECT_EQ(pads[0]["label"].toString(), "0.250000");
    EXPECT_EQ(pads[1]["label"].toString(), "1");
    EXPECT_EQ(pads[2]["label"].toString(), "Pad 3");
    EXPECT_EQ(pads[3]["label"].toString(), "7");
    EXPECT_EQ(engine.error(R"({"cmd":"device.set","device":"panel-1","sets":[["grid","9x9"]]})"),
              "The grid is <columns>x<rows>, 1x1 to 8x8.");

    // A held talk pad, and one pad pressing a pad of another panel.
    engine.set("panel-1", "pad:3.type", "talk");
    // The event log splits this into the verb "talk" and an argument to which the pad's state is
    // added: "FOH 1" when pressed, "FOH 0" when let go.
    engine.set("panel-1", "pad:3.send", "talk FOH");
    engine.set("panel-1", "pad:3", "1");
    engine.set("panel-1", "pad:3", "0");
    // The command names another device and one of its roles. The press is seen at index 2 of
    // panel-2's pads, where the count goes from 0 to 1.
    engine.set("panel-1", "pad:5.send", "orvane panel-2 pad:3");
    engine.set("panel-1", "pad:5", "");
    const juce::var log = engine.until(R"({"cmd":"device.events","since":0})",
                                       [](const juce::var& e) { return e["events"].size() >= 2; })["events"];
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0]["verb"].toString() + " " + log[0]["arg"].toString(), "talk FOH 1");
    EXPECT_EQ(log[1]["verb"].toString() + " " + log[1]["arg"].toString(), "talk FOH 0");
    // The press on the other panel may take a moment, so it is polled for first. The check after
    // it makes a timeout fail the test.
    engine.until(R"({"cmd":"device","device":"panel-2"})",
                 [](const juce::var& d) { return static_cast<int>(d["pads"][2]["count"]) == 1; });
    EXPECT_EQ(static_cast<int>(engine.ask(R"({"cmd":"device","device":"panel-2"})")["pads"][2]["count"]), 1);

    // MIDI played straight into the panel's endpoint presses its mapped pad.
    engine.set("panel-1", "map.add", "note 1 36|pad:6");
    // Needs no route or peer: the bytes go in at the named endpoint as if they had arrived there.
    // The plain device name is the side where mapped controls are played.
    engine.ask(R"({"cmd":"device.midi","endpoint":"dev:panel-1","bytes":[144,36,100]})");
    const juce::var pressed = engine.until(R"({"cmd":"device","device":"panel-1"})", [](const juce::var& d) {
        return static_cast<int>(d["pads"][5]["count"]) == 1;
    });
    EXPECT_EQ(static_cast<int>(pressed["pads"][5]["count"]), 1);
    EXPECT_EQ(pressed["control"]["last"].toString(), "note 1 36");
    // Each mappable entry is a list that begins with its role. The pads come first and in order,
    // so index 5 is pad:6.
    EXPECT_EQ(engine.ask(R"({"cmd":"device.mappable","device":"panel-1"})")[5][0].toString(), "pad:6");

    // An OSC pad as an independent receiver prints it.
    if (test::haveTool("oscdump")) {
        const int port = std::stoi(test::sessionPort()) + 1;
        test::OscDump dump(static_cast<uint16_t>(port));
        // UDP doesn't repeat a lost packet, so a message sent before the port is bound would never
        // be printed.
        std::this_thread::sleep_for(300ms); // oscdump binds its port
        engine.set("panel-1", "pad:7.send", "osc 127.0.0.1:" + std::to_string(port) + " /x 1 2.5 hello");
        engine.set("panel-1", "pad:7", "1");
        // The arguments get their types from how they are written: 1 is an integer, 2.5 a float
        // and hello a string, hence the tags "ifs".
        EXPECT_EQ(dump.line(), "/x ifs 1 2.500000 \"hello\"");
    }

    // Removing a device takes the routes of its endpoints, and no others.
    engine.ask(R"({"cmd":"addRoute","route":{"from":"dev:panel-1/target","to":"dev:panel-10"}})");
    engine.ask(R"({"cmd":"addRoute","route":{"from":"dev:panel-10/target","to":"dev:panel-2"}})");
    engine.ask(R"({"cmd":"addRoute","route":{"from":"dev:panel-2/target","to":"dev:panel-1"}})");
    engine.ask(R"({"cmd":"device.remove","device":"panel-1"})");
    EXPECT_EQ(engine.routes(), std::vector<std::string>{"dev:panel-10/target>dev:panel-2"});
    EXPECT_EQ(engine.error(R"({"cmd":"device.remove","device":"panel-1"})"), "No such device.");
    EXPECT_EQ(engine.quit(), 0);
}

TEST(HostedDevices, DevicesSettingsAndMappingsComeBackAfterARestart) {
    TempFolder home;
    Program engine(home, "Keeper");
    ASSERT_TRUE(engine.start());
    engine.ask(R"({"cmd":"device.add","kind":"panel","device":"pads","name":"Stage pads"})");
    // Two by three makes six pads, so pad:6, which is set up below, is the last one in the grid.
    engine.set("pads", "grid", "2x3");
    engine.set("pads", "pad:6.label", "Doors");
    engine.set("pads", "pad:6.type", "toggle");
    engine.set("pads", "pad:6.send", "msc 1 go 5 1");
    engine.set("pads", "pad:6.color", "3");
    engine.set("pads", "pad:6.state", "1");
    engine.set("pads", "map.add", "cc 1 7|pad:6|toggle|nofb");
    // Leaves learning switched on at the moment of quitting, so that the restart can show that it
    // is dropped.
    engine.set("pads", "learn", "pad:1");
    // Taken after the last change and before the quit, as the text which the restarted engine must
    // give again.
    const std::string before = deviceText(engine.ask(R"({"cmd":"device","device":"pads"})")["pads"]);
    EXPECT_EQ(engine.quit(), 0);

    // Read only once the engine has quit, so nothing is still writing to the file. The mapping is
    // looked for under the same role name that set it.
    std::ifstream saved(engine.data + "/engine.json");
    const std::string file((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("\"map.add\""), std::string::npos);

    // The same Program is started a second time, so it finds the data its first run left behind.
    ASSERT_TRUE(engine.start());
    const juce::var again = engine.ask(R"({"cmd":"device","device":"pads"})");
    EXPECT_EQ(again["name"].toString(), "Stage pads");
    EXPECT_EQ(deviceText(again["pads"]), before);
    EXPECT_EQ(again["control"]["learn"].toString(), ""); // learning is not kept
    EXPECT_EQ(deviceText(again["control"]["mappings"]),
              R"([{"control": "cc 1 7", "role": "pad:6", "mode": "toggle", "feedback": false}])");
    EXPECT_EQ(engine.quit(), 0);
}

// The test plays the DAW by putting bytes into the device's targets. What the device answers
// leaves through those targets and is routed to the desk, whose tap shows it.
TEST(HostedDevices, ADawControllerAnswersThroughItsTargetsAndKeepsItsMappingsOverARestart) {
    StageAndDesk both;
    ASSERT_TRUE(both.start());
    Program &stage = both.stage, &desk = both.desk;

    EXPECT_EQ(deviceText(stage.ask(R"({"cmd":"device.add","kind":"daw"})")), R"({"id": "daw-1"})");
    stage.set("daw-1", "strips", "16");
    stage.set("daw-1", "daw", "Ardour");
    stage.set("daw-1", "map.add", "note 1 36|transport.play|momentary|nofb");
    const std::string peer = "peer:" + std::to_string(both.deskId);
    // Both targets go to the same peer, so the desk sees one stream and can't tell by route which
    // target spoke. The test therefore collects after each step, and tells the units apart by the
    // fifth byte, 20 or 21.
    stage.ask(R"({"cmd":"addRoute","route":{"from":"dev:daw-1/target","to":")" + peer + R"("}})");
    stage.ask(R"({"cmd":"addRoute","route":{"from":"dev:daw-1/target2","to":")" + peer + R"("}})");
    desk.ask(R"({"cmd":"tap","on":true})");

    // The DAW's side, played into the device's targets; the answers reach the peer.
    const auto play = [&](const std::string& endpoint, const std::string& bytes) {
        stage.ask(R"({"cmd":"device.midi","endpoint":"dev:daw-1)" + endpoint + R"(","bytes":[)" + bytes + "]}");
    };
    juce::Array<juce::var> arrived;
    // Waits until at least this many messages are there, gives them as texts and empties the store
    // for the next step. On a timeout it returns fewer and with a late extra more, so comparing
    // the whole list catches both.
    const auto collect = [&](int count) {
        desk.until(R"({"cmd":"state"})", [&](const juce::var&) {
            const juce::var taken = desk.ask(R"({"cmd":"tapTake"})")["messages"];
            if (const auto* list = taken.getArray()) arrived.addArray(*list);
            return arrived.size() >= count;
        });
        std::vector<std::string> out;
        for (const auto& message : arrived) out.push_back(deviceText(message["bytes"]));
        arrived.clear();
        return out;
    };
    // "QZORVN1" in decimal.
    const std::string serial = "81, 90, 79, 82, 86, 78, 49";
    play("/target", "240,0,0,102,20,0,247");
    std::vector<std::string> got = collect(1);
    ASSERT_EQ(got.size(), 1u);
    // Finding the text at position 0 means that the answer starts with it. The bytes after the
    // serial are left unchecked.
    EXPECT_EQ(got[0].rfind("[240, 0, 0, 102, 20, 1, " + serial + ", ", 0), 0u) << got[0];
    play("/target2", "240,0,0,102,21,0,247");
    got = collect(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("[240, 0, 0, 102, 21, 1, " + serial + ", ", 0), 0u) << got[0];
    // Answering the query is not enough to be online. That comes after the message with 2, which
    // repeats the serial and is answered with 3.
    EXPECT_FALSE(static_cast<bool>(stage.ask(R"({"cmd":"device","device":"daw-1"})")["online"]));
    play("/target", "240,0,0,102,20,2," + serial + ",1,2,3,4,247");
    play("/target", "240,0,0,102,20,19,0,247");
    // Also fixes the order: the reply to the message with 2 comes before the reply to the one with
    // 19.
    EXPECT_EQ(collect(2), (std::vector<std::string>{"[240, 0, 0, 102, 20, 3, " + serial + ", 247]",
                                                    "[240, 0, 0, 102, 20, 20, 86, 49, 46, 48, 48, 247]"}));
    EXPECT_TRUE(static_cast<bool>(stage.ask(R"({"cmd":"device","device":"daw-1"})")["online"]));

    // A mapped control on the device's own endpoint, and a strip on the extender.
    stage.ask(R"({"cmd":"device.midi","endpoint":"dev:daw-1","bytes":[144,36,100]})");
    // Note 36 came in at the device's own endpoint; transport.play leaves through the target as
    // note 94. No release was played, so one message is all that is expected.
    EXPECT_EQ(collect(1), std::vector<std::string>{"[144, 94, 127]"});
    // With 16 strips, strip 9 is the first one on the second target. Its mute goes out as note 16,
    // and the same note played back into target2 is read as strip 9 again, at index 8.
    stage.set("daw-1", "strip:9.mute", "1");
    EXPECT_EQ(collect(1), std::vector<std::string>{"[144, 16, 127]"});
    play("/target2", "144,16,127");
    const juce::var lit = stage.until(R"({"cmd":"device","device":"daw-1"})",
                                      [](const juce::var& d) { return static_cast<bool>(d["strip"][8]["mute"]); });
    EXPECT_TRUE(static_cast<bool>(lit["strip"][8]["mute"]));
    // The count holds for this device with 16 strips; adding or removing a mappable role changes
    // it.
    EXPECT_EQ(static_cast<int>(stage.ask(R"({"cmd":"device.mappable","device":"daw-1"})").size()), 120);
    EXPECT_EQ(desk.quit(), 0);
    EXPECT_EQ(stage.quit(), 0);

    // The desk stays off, as the checks that follow need only what the stage has saved.
    ASSERT_TRUE(stage.start());
    const juce::var again = stage.ask(R"({"cmd":"device","device":"daw-1"})");
    EXPECT_EQ(again["name"].toString(), "DAW controller");
    EXPECT_EQ(static_cast<int>(again["strips"]), 16);
    EXPECT_EQ(again["daw"].toString(), "Ardour");
    EXPECT_EQ(deviceText(again["control"]["mappings"]),
              R"([{"control": "note 1 36", "role": "transport.play", "mode": "momentary", "feedback": false}])");
    EXPECT_EQ(stage.quit(), 0);
}

TEST(HostedDevices, PeersUseThisComputersDevicesOnlyWhenLetAndProposeDecksTheUserAccepts) {
    StageAndDesk both;
    ASSERT_TRUE(both.start());
    Program &stage = both.stage, &desk = both.desk;
    const int stageId = both.stageId, deskId = both.deskId;
    stage.ask(R"({"cmd":"device.add","kind":"deck","device":"lights"})");
    // Wraps a device request, given as raw JSON, in one that the desk passes on to the stage. The
    // stage's refusals come back as the desk's own error, so they can be checked there.
    const auto onStage = [&](const std::string& req) {
        return R"({"cmd":"peerDevice","id":)" + std::to_string(stageId) + R"(,"timeoutMs":5000,"req":)" + req + "}";
    };

    EXPECT_EQ(desk.error(onStage(R"({"cmd":"list"})")),
              "This Orvane doesn't let other computers use its devices (Connection \xE2\x80\xBA MIDI devices "
              "\xE2\x80\xBA Let \xE2\x80\xA6 use).");
    // The permission is set on the stage and for one peer, so it takes the id by which the stage
    // knows the desk.
    stage.ask(R"({"cmd":"setPeer","id":)" + std::to_string(deskId) + R"(,"allowRemote":true})");
    EXPECT_EQ(deviceText(desk.ask(onStage(R"({"cmd":"list"})"))),
              R"([{"id": "lights", "kind": "deck", "name": "Deck"}])");
    EXPECT_EQ(deviceText(desk.ask(onStage(R"({"cmd":"set","device":"lights","sets":[["gm",0.5],["dmx:1.1",255]]})"))),
              "{}");
    const juce::var lights = desk.ask(onStage(R"({"cmd":"device","device":"lights"})"));
    EXPECT_EQ(static_cast<double>(lights["gm"]), 0.5);
    // One channel is held, the 1.1 set just above; the grand master doesn't count as one.
    EXPECT_EQ(static_cast<int>(lights["programmerChannels"]), 1);

    // A refused kind uses up no number: the first proposal that is taken below still gets 1.
    EXPECT_EQ(desk.error(onStage(R"({"cmd":"propose","kind":"mixer"})")), "Unknown kind of device.");
    // Twenty may wait at once, numbered from 1 in the order they came. The next one is turned
    // away.
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(static_cast<int>(
                      desk.ask(onStage(R"({"cmd":"propose","kind":"deck","output":"sacn","name":"Rig"})"))["proposal"]),
                  i);
    EXPECT_EQ(desk.error(onStage(R"({"cmd":"propose","kind":"deck"})")), "Too many requests waiting there.");
    const juce::var waiting = stage.ask(R"({"cmd":"state"})")["proposals"];
    ASSERT_EQ(waiting.size(), 20);
    EXPECT_EQ(waiting[0]["peerName"].toString(), "Desk");

    // Accepted: a deck that sends sACN to the host and port given.
    Udp catcher;
    // Port 0 lets the system pick a free port. It must be open before the proposal is accepted,
    // since the accept passes on the port number.
    ASSERT_TRUE(catcher.open(0, false, false));
    const std::string made = stage
                                 .ask(R"({"cmd":"proposal.accept","proposal":1,"host":"127.0.0.1","port":")" +
                                      std::to_string(catcher.port) + R"("})")["id"]
                                 .toString()
                                 .toStdString();
    // Accepting uses the proposal up, so neither a second accept nor a decline finds it.
    EXPECT_EQ(stage.error(R"({"cmd":"proposal.accept","proposal":1})"), "That request is gone.");
    EXPECT_EQ(stage.error(R"({"cmd":"proposal.decline","proposal":1})"), "That request is gone.");
    stage.set(made, "dmx:1.1", "200");
    // Larger than the 638 bytes of a full sACN packet, so that a longer one would show as a wrong
    // size instead of being cut to fit.
    std::vector<uint8_t> packet(700);
    // The first frames may still be dark: the level comes with a later one.
    int got = -1;
    // Ends early on a full packet with the new level in it. With nothing arriving, 300 tries of 10
    // ms give up after about three seconds, and the size check then fails on the negative result.
    for (int i = 0; i < 300 && !(got == 638 && packet[126] == 200); ++i) {
        uint32_t ip = 0;
        uint16_t port = 0;
        got = catcher.receive(packet.data(), packet.size(), ip, port);
        if (got < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(got, 638);
    // The source name starts at byte 44. The middle dot takes two bytes in UTF-8, so the name is 6
    // + 1 + 2 + 1 + 3 = 13 bytes long and ends before 57.
    EXPECT_EQ(std::string(packet.begin() + 44, packet.begin() + 57), "Orvane \xC2\xB7 Rig");
    // A full packet has 126 bytes ahead of its 512 levels, so channel 1 is at index 126.
    EXPECT_EQ(packet[126], 200);

    EXPECT_EQ(desk.quit(), 0);
    EXPECT_EQ(stage.quit(), 0);
}

TEST(HostedDevices, AVirtualMixerIsPlayedThroughTheApiAndComesBackAfterARestart) {
    TempFolder home;
    Program engine(home, "Mixer");
    ASSERT_TRUE(engine.start());
    engine.ask(R"({"cmd":"device.add","kind":"ylume","device":"desk"})");
    const juce::var fresh = engine.ask(R"({"cmd":"device","device":"desk"})");
    EXPECT_EQ(fresh["name"].toString(), "Y-Lume");
    EXPECT_EQ(fresh["target"]["status"].toString(), "off");
    EXPECT_EQ(engine.error(R"({"cmd":"device.set","device":"desk","role":"size.ch","value":"129"})"), "Too many.");
    // "nan" is a word that number parsers may accept, so it has to be refused before it reaches a
    // fader.
    EXPECT_EQ(engine.error(R"({"cmd":"device.set","device":"desk","role":"ch:1.fader","value":"nan"})"),
              "A number please.");

    engine.set("desk", "size.ch", "24");
    engine.set("desk", "ch:24.fader", "0.75");
    engine.set("desk", "ch:24.name", "Choir");
    engine.set("desk", "bus:2.on", "0");
    engine.set("desk", "map.add", "cc 1 7|ch:@1.fader");
    // 176 is a control change on channel 1, so this is controller 7 at its highest value and
    // matches "cc 1 7".
    engine.ask(R"({"cmd":"device.midi","endpoint":"dev:desk","bytes":[176,7,127]})");
    // Waits for channel 17, at index 16, to reach full before the strips are written down. A fader
    // that moved afterwards would make the text differ from the one after the restart.
    engine.until(R"({"cmd":"device","device":"desk"})",
                 [](const juce::var& d) { return static_cast<double>(d["strips"]["ch"][16]["fader"]) == 1; });
    const std::string before = deviceText(engine.ask(R"({"cmd":"device","device":"desk"})")["strips"]);
    EXPECT_EQ(engine.quit(), 0);

    std::ifstream saved(engine.data + "/engine.json");
    const juce::var file = juce::JSON::parse(juce::String::fromUTF8(
        std::string((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>()).c_str()));
    const juce::var settings = file["devices"][0]["settings"];
    // Comes to 104. The 24 is the channel count set above, with three settings for each channel,
    // so another size changes the sum.
    ASSERT_EQ(settings.size(), 7 + 24 * 3 + 4 * 3 + 4 * 2 + 3 + 1 + 1); // the name, then the mapping
    // Settings are kept as pairs of role and text. The size stands right after the name and ahead
    // of the strips that depend on it.
    EXPECT_EQ(deviceText(settings[1]), R"(["size.ch", "24"])");

    ASSERT_TRUE(engine.start());
    EXPECT_EQ(deviceText(engine.ask(R"({"cmd":"device","device":"desk"})")["strips"]), before);

    // The "cc" target moves the model.
    engine.set("desk", "target.profile", "cc");
    // 181 is a control change on channel 6 and 183 one on channel 8. The first brings the DCA at
    // index 2 to full, the second, with value 0, switches the main off.
    engine.ask(R"({"cmd":"device.midi","endpoint":"dev:desk/target","bytes":[181,2,127]})");
    engine.ask(R"({"cmd":"device.midi","endpoint":"dev:desk/target","bytes":[183,1,0]})");
    // Waits for the effect of the message sent last, then reads the fader moved by the earlier one
    // from the same answer.
    const juce::var played = engine.until(R"({"cmd":"device","device":"desk"})", [](const juce::var& d) {
        return !static_cast<bool>(d["strips"]["main"][0]["on"]);
    });
    EXPECT_EQ(static_cast<double>(played["strips"]["dca"][2]["fader"]), 1);
    EXPECT_EQ(played["target"]["status"].toString(), "midi");
    EXPECT_EQ(engine.quit(), 0);
}

} // namespace
} // namespace orvane
