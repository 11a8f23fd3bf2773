// Values a person can type wrong: every command of the API, key by key,
// given a value of the wrong type or out of its range, refuses with a
// sentence that names the key and leaves the set-up as it was.
#include "api_support.h"
#include "midi/JsonText.h"
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"
#include "tests/service/front_answer.h"
#include "tests/support/EngineAccess.h"
#include "tests/support/UnstartedFront.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {
namespace {

// A front in test mode with an engine that is made but not started, holding
// a known peer, a route, sound switched on and a preset.
struct ValuesFront : test::UnstartedFront {
    // The steps build on each other. The test flags are set before anything is configured, the
    // peer comes before the route because the route's end holds its id, and the preset is saved
    // last, when there is a set-up to save. Base class and members are ready before this body
    // runs, so ask() may be used here.
    ValuesFront() {
        service.test = true;
        service.audio.testMode = true;
        peerId = addPeer("Stage");
        Route route;
        route.from = "midiin:Keys";
        route.to = "peer:" + std::to_string(peerId);
        std::string error;
        // A constructor cannot hold ASSERT, which returns from the function with a value
        // expression, so a failure here is only recorded and the test body still runs. On success
        // the new route's number is written to routeId through the pointer.
        EXPECT_TRUE(service.engine->addRoute(route, error, &routeId)) << error;
        // Switched on with nothing to open: no sound thread runs.
        service.audio.configure("", "", true);
        EXPECT_TRUE(ask(R"({"cmd":"preset.save","name":"Show"})").ok);
        // This has to stay the last step. Setting up may itself mark the settings as changed, and
        // the refusals below are judged by this flag still being false.
        service.dirty = false;
    }
    test::FrontAnswer ask(const std::string& request) { return test::askFront(service, request); }
    // The whole settings document as one piece of text, so that two states can be compared with a
    // plain == and a difference in any saved key is seen without listing the keys.
    std::string settings() { return jsonLine(service.settingsDocument()); }

    int32_t peerId = 0;
    int32_t routeId = 0;
};

// The test takes a snapshot of the set-up, sends each wrong request to the same front and compares
// the front with the snapshot after every single one. A new command or key is covered by adding a
// row to the table with the exact sentence it should answer.
TEST(WrongValues, EveryCommandRefusesAWrongTypeOrRangeByNameAndChangesNothing) {
    ValuesFront front;
    // The requests below write the peer as 1 or "peer:1" in fixed text. With another id they would
    // be about a peer that is not there, and the answers would no longer be about the wrong value,
    // so the test stops here.
    ASSERT_EQ(front.peerId, 1);
    // The count is taken, not assumed to be 1, so the check at the end holds even if the engine
    // keeps routes besides the one the fixture added.
    const size_t routes = front.service.engine->routes().size();
    const std::string before = front.settings();
    // Several rows send a valid "enabled":false next to a wrong key. Had nothing been switched on
    // beforehand, applying that false would change nothing and the comparison would pass without
    // proving anything. The search text has a space after the colon, so it depends on how jsonLine
    // spaces its output.
    ASSERT_NE(before.find(R"("enabled": true)"), std::string::npos) << before;

    // These endings start with a space because they are joined to a quoted key: "\"limit\"" +
    // whole gives "limit" takes a whole number. For a key inside an object the row adds where it
    // sits, as in "sysex" in "filters".
    const std::string whole = " takes a whole number.";
    const std::string flag = " takes true or false.";
    const std::string text = " takes a text.";
    const std::string bytes = "\"bytes\" takes a list of numbers from 0 to 255.";
    // The highest port taken is 65534, so 65535 has a row of its own below although it would still
    // fit into 16 bits.
    const std::string port = "\"port\" takes a whole number from 1 to 65534.";
    const std::string endpoint =
        " takes an endpoint's id, such as \"midiin:\" and a device's name, or \"peer:\" and a connection's number.";
    // Ids that must match exactly are refused, not cut, when no endpoint or device has one so long.
    const std::string tooLong = " takes a text of at most 1024 bytes.";
    // "midiin:" has 7 bytes, and 7 + 1018 = 1025, one more than the 1024 allowed. The beginning is
    // a valid one, so the length is the only thing wrong with this id. The rows with 1025 repeated
    // letters test the same edge for plain names and ids.
    const std::string longEnd = "midiin:" + std::string(1018, 'x');
    const std::string host =
        " takes an IPv4 address written as four numbers from 0 to 255 with dots between them, or a name.";
    // Many rows put a good value beside the wrong one, such as "keep":false before a bad filter or
    // "accept":false after bad copies. A command that applied its keys one at a time while reading
    // them would keep the good half and fail the comparison, so all keys have to be checked before
    // the first is applied. The constructor adds no device, yet the rows for "pads-1" expect a
    // sentence about the value, so a wrong value must be reported ahead of an unknown device.
    const struct {
        std::string request;
        std::string error;
    } cases[] = {
        // The message log and connections.
        {R"({"cmd":"log","limit":"many"})", "\"limit\"" + whole},
        {R"({"cmd":"log","since":{}})", "\"since\"" + whole},
        {R"({"cmd":"history","id":1.5})", "\"id\"" + whole},
        {R"({"cmd":"connect","host":"127.0.0.1","port":70000})", port},
        {R"({"cmd":"connect","host":"127.0.0.1","port":0})", port},
        {R"({"cmd":"connect","host":"127.0.0.1","port":-5})", port},
        {R"({"cmd":"connect","host":"127.0.0.1","port":99999999999})", port},
        {R"({"cmd":"connect","host":"127.0.0.1","port":65535})", port},
        {R"({"cmd":"connect","host":"127.0.0.1","port":5004.5e40})", port},
        {R"({"cmd":"connect","host":"127.0.0.1","port":"5004 please"})", port},
        {R"({"cmd":"connect","host":"127.0.0.1","port":{"n":5004}})", port},
        {R"({"cmd":"connect","host":["127.0.0.1"],"port":5004})", "\"host\"" + text},
        {R"({"cmd":"connect","host":"127.0.0.1","port":5004,"keep":"maybe"})", "\"keep\"" + flag},
        {R"({"cmd":"connect","host":"10.1","port":5004})", "\"host\"" + host},
        {R"({"cmd":"connectDiscovered","name":"Stage","keep":2})", "\"keep\"" + flag},
        {R"({"cmd":"disconnect","id":"one"})", "\"id\"" + whole},
        {R"({"cmd":"disconnect","id":1,"forget":"no"})", "\"forget\"" + flag},
        {R"({"cmd":"setPeer","id":1,"keep":"maybe"})", "\"keep\"" + flag},
        {R"({"cmd":"setPeer","id":1,"redundancy":{}})", "\"redundancy\"" + whole},
        {R"({"cmd":"setPeer","id":1,"allowRemote":"yes"})", "\"allowRemote\"" + flag},
        {R"({"cmd":"setPeer","id":1,"jitterMs":"fast"})", "\"jitterMs\"" + whole},
        {R"({"cmd":"setPeer","id":1,"holdS":[]})", "\"holdS\"" + whole},
        {R"({"cmd":"setPeer","id":1,"keep":false,"filters":{"sysex":"on"}})", "\"sysex\" in \"filters\"" + flag},
        {R"({"cmd":"kill","id":1,"reason":{}})", "\"reason\"" + text},
        {R"({"cmd":"send","id":1,"bytes":[999,-1,1e30]})", bytes},
        {R"({"cmd":"send","id":1,"bytes":[144,60.5,100]})", bytes},
        {R"({"cmd":"send","id":1,"bytes":["90"]})", bytes},
        {R"({"cmd":"send","id":1.5,"bytes":[144,60,100]})", "\"id\"" + whole},
        {R"({"cmd":"send","id":1,"bytes":[144,60,100],"deadlineMs":"soon"})", "\"deadlineMs\"" + whole},
        {R"({"cmd":"remoteDevices","id":true})", "\"id\"" + whole},
        {R"({"cmd":"selectRemote","id":1,"input":"in","name":"Keys","on":true})", "\"input\"" + flag},
        {R"({"cmd":"selectRemote","id":1,"input":true,"name":")" + std::string(1025, 'k') + R"(","on":true})",
         "\"name\"" + tooLong},
        {R"({"cmd":"peerRemote","id":1,"req":{"cmd":"remote.status"},"timeoutMs":"soon"})", "\"timeoutMs\"" + whole},
        {R"({"cmd":"peerDevice","id":1,"req":{"cmd":"list"},"timeoutMs":{}})", "\"timeoutMs\"" + whole},
        {R"({"cmd":"settings","autoReconnect":"maybe"})", "\"autoReconnect\"" + flag},
        {R"({"cmd":"settings","sessionName":{"name":"Stage"}})", "\"sessionName\"" + text},
        // Routes and tracing.
        {R"({"cmd":"addRoute","route":{"from":"banana","to":"peer:1"}})", "\"from\"" + endpoint},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:one"}})", "\"to\"" + endpoint},
        {R"({"cmd":"addRoute","route":{"from":"peer:0","to":"midiout:Synth"}})", "\"from\"" + endpoint},
        {R"({"cmd":"addRoute","route":{"from":"midiin:","to":"peer:1"}})", "\"from\"" + endpoint},
        {R"({"cmd":"addRoute","route":{"from":")" + longEnd + R"(","to":"peer:1"}})",
         "\"from\" in \"route\"" + tooLong},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:1","rules":"transpose"}})",
         "\"rules\" in \"route\" takes a list."},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:1","rules":["transpose"]}})",
         "\"rules\" in \"route\" takes a list of rule objects."},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:1","rules":[{"kind":"transpose","amount":"up"}]}})",
         "\"amount\" in \"rules\"" + whole},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:1","rules":[{"kind":"channelMap","map":"1,2"}]}})",
         "\"map\" in \"rules\" takes a list."},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:1","enabled":"no"}})",
         "\"enabled\" in \"route\"" + flag},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:1","rateLimit":{}}})",
         "\"rateLimit\" in \"route\"" + whole},
        {R"({"cmd":"addRoute","route":"midiin:Keys to peer:1"})", "\"route\" takes an object."},
        {R"({"cmd":"updateRoute","routeId":1,"route":{"to":"banana"}})", "\"to\"" + endpoint},
        {R"({"cmd":"updateRoute","routeId":1,"route":{"rules":{"kind":"transpose"}}})",
         "\"rules\" in \"route\" takes a list."},
        {R"({"cmd":"removeRoute","routeId":1.5})", "routeId must be a route's number."},
        {R"({"cmd":"route.budget","to":"peer:1","perSecond":"lots"})", "\"perSecond\"" + whole},
        {R"({"cmd":"route.budget","to":{},"perSecond":10})", "\"to\"" + text},
        {R"({"cmd":"route.budget","to":"banana","perSecond":10})", "\"to\"" + endpoint},
        {R"({"cmd":"route.budget","to":")" + longEnd + R"(","perSecond":10})", "\"to\"" + tooLong},
        {R"({"cmd":"trace","from":"banana","bytes":[144,60,100]})", "\"from\"" + endpoint},
        {R"({"cmd":"route.test","routeId":1.5,"bytes":[144,60,100]})", "\"routeId\"" + whole},
        {R"({"cmd":"route.test","routeId":1,"bytes":[144,60,300]})", bytes},
        {R"({"cmd":"trace","from":"midiin:Keys","bytes":[144,60,100],"send":"yes"})", "\"send\"" + flag},
        {R"({"cmd":"follow","count":"all"})", "\"count\"" + whole},
        {R"({"cmd":"follow","channels":[1,2]})", "\"channels\"" + whole},
        {R"({"cmd":"traces","after":"now"})", "\"after\"" + whole},
        // Network endpoints, traffic and export.
        {R"({"cmd":"ipmidi.set","on":"maybe"})", "\"on\"" + flag},
        {R"({"cmd":"ipmidi.set","ttl":"far"})", "\"ttl\"" + whole},
        {R"({"cmd":"ipmidi.set","ports":"1,2"})", "\"ports\" takes a list."},
        {R"({"cmd":"ipmidi.set","ports":[1,"two"]})", "\"ports\" takes a list of whole numbers."},
        {R"({"cmd":"osc.set","osc":"Lights"})", "\"osc\" takes an object."},
        {R"({"cmd":"osc.set","osc":{"name":"Lights","listenPort":"high"}})", "\"listenPort\" in \"osc\"" + whole},
        {R"({"cmd":"osc.set","osc":{"id":")" + std::string(1025, 'o') + R"(","name":"Lights"}})",
         "\"id\" in \"osc\"" + tooLong},
        {R"({"cmd":"osc.set","osc":{"name":"Lights","sendHost":"192.168.1","sendPort":9000}})",
         "\"sendHost\" in \"osc\"" + host},
        {R"({"cmd":"osc.set","osc":{"name":"Lights","map":[{"address":"/a","ch":"one"}]}})",
         "\"ch\" in \"map\"" + whole},
        {R"({"cmd":"osc.remove","osc":{}})", "\"osc\"" + text},
        {R"({"cmd":"traffic","since":[]})", "\"since\"" + whole},
        {R"({"cmd":"traffic.settings","keepMinutes":"long"})", "\"keepMinutes\"" + whole},
        {R"({"cmd":"export","what":{"log":true}})", "\"what\"" + text},
        {R"({"cmd":"export","what":"log","format":true})", "\"format\"" + text},
        // Sound.
        {R"({"cmd":"audio","devices":"yes"})", "\"devices\"" + flag},
        {R"({"cmd":"audio.set","enabled":"maybe"})", "\"enabled\"" + flag},
        {R"({"cmd":"audio.set","output":"test:nope:9"})", "\"output\" takes a sound output's id from the device list."},
        {R"({"cmd":"audio.set","input":"test:nope:9","enabled":false})",
         "\"input\" takes a sound input's id from the device list, or \"ndi:\" and a source's name."},
        {R"({"cmd":"audio.set","talkInput":"test:null:0"})",
         "\"talkInput\" takes a sound input's id from the device list."},
        {R"({"cmd":"audio.set","output":{},"enabled":false})", "\"output\"" + text},
        {R"({"cmd":"audio.set","tone":{"on":true,"hz":"high"}})", "\"hz\" in \"tone\" takes a number."},
        {R"({"cmd":"audio.set","monitor":"on"})", "\"monitor\"" + flag},
        {R"({"cmd":"audio.set","ndiSend":1,"ndiName":[]})", "\"ndiName\"" + text},
        {R"({"cmd":"audio.set","kbps":"fast","enabled":false})", "\"kbps\"" + whole},
        {R"({"cmd":"audio.set","copies":{},"accept":false})", "\"copies\"" + whole},
        {R"({"cmd":"audio.set","accept":"no"})", "\"accept\"" + flag},
        {R"({"cmd":"audio.set","targetMs":"soon"})", "\"targetMs\" takes a number."},
        {R"({"cmd":"audio.set","codec":["opus"]})", "\"codec\"" + text},
        {R"({"cmd":"audio.set","send":{"peer":1.5,"on":false}})", "\"peer\" in \"send\"" + whole},
        {R"({"cmd":"audio.set","stream":{"peer":1,"gainDb":"loud"}})", "\"gainDb\" in \"stream\" takes a number."},
        {R"({"cmd":"audio.set","talk":"yes"})", "\"talk\"" + flag},
        // Devices, proposals, profiles and updates.
        {R"({"cmd":"device","device":{}})", "\"device\"" + text},
        {R"({"cmd":"device.add","kind":["pads"],"name":"Pads"})", "\"kind\"" + text},
        {R"({"cmd":"device.add","kind":"pads","device":")" + std::string(1025, 'p') + "\"}", "\"device\"" + tooLong},
        {R"({"cmd":"device.remove","device":true})", "\"device\"" + text},
        {R"({"cmd":"device.set","device":"pads-1","role":"name","value":{"text":"A"}})",
         "\"value\" takes a text, a number or a flag."},
        {R"({"cmd":"device.set","device":"pads-1","sets":[["name",["A"]]]})",
         "\"sets\" takes a list of [key, value] pairs of texts, numbers or flags."},
        {R"({"cmd":"device.mappable","device":[]})", "\"device\"" + text},
        {R"({"cmd":"device.events","since":"start"})", "\"since\"" + whole},
        {R"({"cmd":"device.midi","endpoint":"dev:pads-1","bytes":[144,60,256]})", bytes},
        {R"({"cmd":"scanDesks","waitMs":"long"})", "\"waitMs\"" + whole},
        {R"({"cmd":"proposal.accept","proposal":1.5})", "\"proposal\"" + whole},
        {R"({"cmd":"proposal.accept","proposal":1,"share":"yes"})", "\"share\"" + flag},
        {R"({"cmd":"proposal.decline","proposal":"first"})", "\"proposal\"" + whole},
        {R"({"cmd":"device.fromProfile","profile":{"id":"x"}})", "\"profile\"" + text},
        {R"({"cmd":"update.install","dryRun":"yes"})", "\"dryRun\"" + flag},
        {R"({"cmd":"update.set","allowManage":"maybe"})", "\"allowManage\"" + flag},
        {R"({"cmd":"update.set","url":{"href":"x"}})", "\"url\"" + text},
        {R"({"cmd":"preset.save","name":{"name":"Show"}})", "\"name\"" + text},
        {R"({"cmd":"preset.rename","name":"Show","to":["Later"]})", "\"to\"" + text},
        // Test mode.
        {R"({"cmd":"testLoss","share":"half"})", "\"share\" takes a number."},
        {R"({"cmd":"testDelay","ms":"long"})", "\"ms\"" + whole},
        {R"({"cmd":"testSuspend","notify":"no"})", "\"notify\"" + flag},
        {R"({"cmd":"testLinkDown","ip":"127.0.0.1","down":"yes"})", "\"down\"" + flag},
        {R"({"cmd":"testRebind","ip":{}})", "\"ip\"" + text},
        {R"({"cmd":"tap","on":"yes"})", "\"on\"" + flag},
    };
    // One front serves all rows, and nothing is reset between them. That works because each row
    // must leave no trace. If one does change something, the rows after it fail too, so the first
    // request named in the output is the one to look at.
    for (const auto& c : cases) {
        const test::FrontAnswer a = front.ask(c.request);
        EXPECT_FALSE(a.ok) << c.request;
        // The sentence is compared whole. A request turned down for some other reason, for example
        // a missing device, would also have ok false, and only the text tells the two apart.
        EXPECT_EQ(a.error.toStdString(), c.error) << c.request;
        EXPECT_TRUE(a.result.isVoid()) << c.request;
        // The flag is checked apart from the text below: a command that marks the settings as
        // changed without altering them would pass the comparison but not this.
        EXPECT_FALSE(front.service.dirty.load()) << c.request;
        // Comparing after every row, not once at the end, ties a change to the request that made
        // it and catches one that a later row would have undone.
        EXPECT_EQ(front.settings(), before) << c.request;
    }
    // The last checks ask the engine and the sound part directly, since a running state could
    // differ from what the settings document says. A connect row that got through would raise the
    // number of peers above 1.
    EXPECT_EQ(front.service.engine->routes().size(), routes);
    EXPECT_EQ(front.service.engine->peers().size(), 1u);
    EXPECT_TRUE(front.service.audio.status().enabled);
    // The "tap" row sends "on":"yes", which must not be read as true.
    EXPECT_FALSE(front.service.tapOn);
    // The name was not written into a settings file either.
    EXPECT_FALSE(std::filesystem::exists(front.folder / "engine.json"));
}

// The readings the API has always made of values of another form stay.
TEST(WrongValues, ReadingsOfOtherFormsThatTheApiDefinesStillWork) {
    // A new front gives these requests the same start, with peer 1, its route and the saved
    // preset, whatever happened in the other test.
    ValuesFront front;
    // Here the rows do change the front, and each one works on what the earlier ones left. Only
    // the "traffic.settings" row sends "keepMinutes", which is what lets the check after the loop
    // look for its result.
    const struct {
        const char* request;
    } cases[] = {
        {R"({"cmd":"log","limit":"10"})"},                          // a text that holds a number
        {R"({"cmd":"traffic.settings","keepMinutes":2.7})"},        // a count with a fraction is cut
        {R"({"cmd":"follow","channels":-1,"types":4294967296})"},   // masks keep their low bits
        {R"({"cmd":"setPeer","id":"1","filters":5})"},              // filters that are no object filter nothing
        {R"({"cmd":"audio.set","tone":"loud","codec":"mp3"})"},     // no object, and an unknown codec, pass over
        {R"({"cmd":"device.set","device":"none","sets":"x"})"},     // no list gives way to "role"
        {R"({"cmd":"route.budget","to":"peer:1","perSecond":-5})"}, // below 1 means no budget
        {R"({"cmd":"connect","host":"127.0.0.1","port":null})"},    // null counts as absent
        {R"({"cmd":"setPeer","id":1,"keep":1})"},                   // flags written as 0 and 1
    };
    for (const auto& c : cases) {
        const test::FrontAnswer a = front.ask(c.request);
        // The test does not ask for ok, since a request may still fail for a reason that has
        // nothing to do with the form of its value. It only looks for " takes ", the words shared
        // by nearly all refusals in the table above. The one for removeRoute is worded
        // differently, so a row for that command would need another check.
        EXPECT_EQ(a.error.toStdString().find(" takes "), std::string::npos) << c.request << ": " << a.error;
    }
    // This shows that the value was used and not just let through: 2.7 is cut to 2, where rounding
    // would have given 3.
    EXPECT_EQ(front.service.engine->trafficKeep(), 2);
}

} // namespace
} // namespace orvane
