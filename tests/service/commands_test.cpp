// The API's commands on an engine that is made but not started: their
// refusals word for word, their limits, the files they write and which of
// them mark the settings changed.
#include "api_support.h"
#include "engine/Peer.h"
#include "midi/JsonText.h"
#include "midi/Osc.h"
#include "midi/Udp.h"
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"
#include "tests/service/front_answer.h"
#include "tests/support/EngineAccess.h"
#include "tests/support/UnstartedFront.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvane {
namespace {

using Answer = test::FrontAnswer;

// Gives the names in the order they were set, so the tests that use it check the order of a record
// as well as its members. The value must be a record, because for other values there is no object
// to read from.
std::vector<std::string> commandsKeys(const juce::var& object) {
    std::vector<std::string> out;
    for (const auto& member : object.getDynamicObject()->getProperties())
        out.push_back(member.name.toString().toStdString());
    return out;
}

// Binary mode keeps line ends as they are, which the CSV test depends on. A file that can't be
// opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A front with an engine that is made but not started, in a private folder.
struct Front : test::UnstartedFront {
    Answer operator()(const std::string& request) { return test::askFront(service, request); }
    // Goes straight to the engine and not through a command, so the settings are not marked as
    // changed. Tests can therefore build their routes first and still check the dirty flag
    // afterwards. It also sets automatic, which marks a connection's own route.
    int32_t addRoute(const std::string& from, const std::string& to, bool automatic = false) {
        Route route;
        route.from = from;
        route.to = to;
        route.automatic = automatic;
        std::string error;
        int32_t id = 0;
        EXPECT_TRUE(service.engine->addRoute(route, error, &id)) << error;
        return id;
    }
    // Returns a copy, so a test must ask again after a command to see its effect. For an unknown
    // id the test is marked as failed but goes on with a default record.
    PeerInfo peer(int32_t id) {
        for (const auto& p : service.engine->peers())
            if (p.id == id) return p;
        ADD_FAILURE() << "no peer " << id;
        return {};
    }
};

TEST(RouteCommands, RefusalsComeWordForWord) {
    Front front;
    std::string rules33;
    // Builds 33 rules, one over the limit of 32, with a comma before each but the first.
    for (int i = 0; i < 33; ++i) rules33 += std::string(i ? "," : "") + R"({"kind":"passThrough"})";
    const struct {
        std::string route;
        const char* error;
    } cases[] = {
        {R"({"from":"midiin:A","to":"peer:1","rules":[{"kind":"Transpose"}]})", "Unknown rule \"Transpose\"."},
        {R"({"from":"midiin:A","to":"peer:1","rules":[{"kind":"transpose","amount":200}]})",
         "Transpose by -127 to +127 semitones."},
        {R"({"from":"peer:1","to":"peer:1"})", "That route would send MIDI straight back where it came from (a loop)."},
        {R"({"from":"midiin:A","to":"peer:1","lane":"fast"})", "Unknown lane \"fast\"."},
        {R"({"from":"midiin:A","to":"peer:1","priority":3})", "Priority is high, normal or low."},
        {R"({"from":"midiin:A","to":"peer:1","rules":[)" + rules33 + "]}", "A route takes at most 32 rules."},
        {R"({"to":"peer:1"})", "A route needs a source and a destination."},
        {R"({"from":"midiin:A","to":"peer:1","rateLimit":100001})",
         "A rate limit is at most 100,000 messages a second."},
    };
    for (const auto& c : cases) {
        // The route text goes into the request unquoted, as a JSON record. The cases cover one
        // mistake each: "Transpose" with a capital is unknown because kinds are compared by letter
        // case, and 200 semitones is beyond 127.
        const Answer a = front(R"({"cmd":"addRoute","route":)" + c.route + "}");
        EXPECT_FALSE(a.ok) << c.route;
        EXPECT_EQ(a.error, c.error) << c.route;
        EXPECT_TRUE(a.result.isVoid());
    }
    // Eight refusals must leave neither a route nor the changed mark. They use up no route number
    // either, since the first route accepted below gets number 1.
    EXPECT_TRUE(front.service.engine->routes().empty());
    EXPECT_FALSE(front.service.dirty.load());

    const Answer added = front(R"({"cmd":"addRoute","route":{"from":"midiin:A","to":"peer:1"}})");
    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_EQ(static_cast<int>(added.result["id"]), 1);
    EXPECT_TRUE(front.service.dirty.load());
}

TEST(RouteCommands, RouteNumbersMustBeWholeAndNameARoute) {
    Front front;
    // Makes routes 1, 2 and 3, so that the quoted "3" and the list [3] below name a route that
    // exists and are still refused for their type.
    for (int i = 0; i < 3; ++i) front.addRoute("midiin:A", "peer:" + std::to_string(i + 1));
    for (const char* id : {"2.5", "0", "\"abc\"", "\"3\"", "-1", "1000000000", "null", "[3]"}) {
        for (const char* command : {"removeRoute", "updateRoute"}) {
            const Answer a = front(std::string(R"({"cmd":")") + command + R"(","routeId":)" + id + "}");
            EXPECT_EQ(a.error, "routeId must be a route's number.") << command << " " << id;
        }
    }
    // 9 is a well-formed number and passes the check above, so the answer is about the missing
    // route and not about the number.
    EXPECT_EQ(front(R"({"cmd":"removeRoute","routeId":9})").error, "No such route.");
    // 3.0 counts as whole, while 2.5 above does not. Priority 0 is set here so that the next
    // update, which leaves it out, can show the default coming back.
    const Answer updated =
        front(R"({"cmd":"updateRoute","routeId":3.0,"route":{"from":"midiin:B","to":"peer:7","priority":0}})");
    ASSERT_TRUE(updated.ok) << updated.error;
    EXPECT_EQ(static_cast<int>(updated.result["id"]), 3);
    // The update keeps the route's number and its place in the list: it is still the third one.
    EXPECT_EQ(front.service.engine->routes()[2].from, "midiin:B");
    // The whole route is replaced from the defaults: what the record leaves out does not stay.
    EXPECT_TRUE(front(R"({"cmd":"updateRoute","routeId":3,"route":{"from":"midiin:B","to":"peer:7"}})").ok);
    // The previous update set 0, so 1 can only come from the defaults.
    EXPECT_EQ(front.service.engine->routes()[2].priority, 1);
    const Answer removed = front(R"({"cmd":"removeRoute","routeId":3.0})");
    EXPECT_TRUE(static_cast<bool>(removed.result["removed"]));
    EXPECT_EQ(front.service.engine->routes().size(), 2u);
}

TEST(RouteCommands, AConnectionsOwnRouteKeepsItsEndsAndCannotBeRemoved) {
    Front front;
    // The last argument makes this a connection's own route, the kind the engine holds on to. A
    // route made by the user could be removed with the same command.
    const int32_t id = front.addRoute("peer:1", "port:1", true);
    const std::string routeId = std::to_string(id);
    EXPECT_EQ(front(R"({"cmd":"removeRoute","routeId":)" + routeId + "}").error,
              "That route belongs to a connection (its own MIDI port) and can't be removed: switch it off, or "
              "disconnect the connection.");
    EXPECT_EQ(
        front(R"({"cmd":"updateRoute","routeId":)" + routeId + R"(,"route":{"from":"peer:1","to":"port:2"}})").error,
        "A connection's own route keeps its two ends: switch it off instead.");
    // With both ends unchanged the update is taken, so switching off and new rules are allowed.
    // The record says nothing about automatic, and the route must keep that mark, or it could be
    // removed afterwards.
    const Answer off = front(R"({"cmd":"updateRoute","routeId":)" + routeId +
                             R"(,"route":{"from":"peer:1","to":"port:1","enabled":false,"rules":[{"kind":"block"}]}})");
    ASSERT_TRUE(off.ok) << off.error;
    const Route route = front.service.engine->routes().at(0);
    EXPECT_FALSE(route.enabled);
    EXPECT_TRUE(route.automatic);
    EXPECT_EQ(route.rules.size(), 1u);
}

TEST(MessageCommands, EmptyOrHeadlessMessagesAreRefused) {
    Front front;
    // The requests below name this peer as id 1 in their text, so the test stops here if it got
    // another number.
    ASSERT_EQ(front.addPeer("Stage"), 1); // not connected: no session runs
    const struct {
        const char* request;
        const char* error;
    } cases[] = {
        {R"({"cmd":"send","id":1,"bytes":[]})", "Nothing to send."},
        {R"({"cmd":"send","id":1})", "Nothing to send."},
        {R"({"cmd":"send","id":1,"bytes":"90 3C 40"})", "\"bytes\" takes a list of numbers from 0 to 255."},
        {R"({"cmd":"trace","from":"peer:1","bytes":[60]})", "That is not a MIDI message."},
        {R"({"cmd":"trace","from":"peer:1","bytes":[]})", "That is not a MIDI message."},
        {R"({"cmd":"route.test","routeId":4,"bytes":[144,60,1]})", "No such route."},
        {R"({"cmd":"peerRemote","id":1,"req":{"cmd":"state"}})", "Not a remote command."},
        {R"({"cmd":"peerRemote","id":1,"req":"remote.x"})", "Not a remote command."},
        {R"({"cmd":"export","what":"routes"})", "Export traffic, log or alerts."},
        {R"({"cmd":"connect","host":"","port":5004})", "That address could not be used."},
    };
    // The cases stop at different checks. The byte 60 is below 128, so it is a data byte without
    // the status byte a message begins with. A remote request must be a record whose command
    // begins with "remote.", so "state" and a plain string are both refused.
    for (const auto& c : cases) {
        const Answer a = front(c.request);
        EXPECT_FALSE(a.ok) << c.request;
        EXPECT_EQ(a.error, c.error) << c.request;
        EXPECT_TRUE(a.result.isVoid()) << c.request;
    }
    EXPECT_FALSE(std::filesystem::exists(front.folder / "exports/orvane-routes"));
    // A peer without a session takes nothing, and says so.
    const Answer sent = front(R"({"cmd":"send","id":1,"bytes":[144,60,100],"lane":"reliable"})");
    EXPECT_TRUE(sent.ok) << sent.error;
    // The request itself was fine, so the answer is ok; the lane "none" says that nothing went
    // out, although the reliable lane was asked for.
    EXPECT_EQ(sent.result["lane"].toString(), "none");
}

TEST(ConnectCommand, TakesFourNumbersWithDotsOrANameAndRefusesTheShorthandThatDialsSomewhereElse) {
    Front front;
    // The one sentence for every refused form, so a user learns what to write whichever shorthand
    // was tried.
    const std::string refusal =
        "\"host\" takes an IPv4 address written as four numbers from 0 to 255 with dots between them, or a name.";
    const struct {
        const char* host;
        bool taken;
    } cases[] = {
        {"127.0.0.1", true},
        {"localhost", true}, // from the hosts file: no query leaves the machine
        // The C library would read these as 192.168.0.1, 10.0.0.1, 0.0.0.5,
        // 127.0.0.1, 8.0.0.1 (octal) and 127.0.0.1 (hexadecimal).
        {"192.168.1", false},
        {"10.1", false},
        {"5", false},
        {"127.1", false},
        {"010.0.0.1", false},
        {"0x7f.0.0.1", false},
    };
    int port = 5004;
    for (const auto& c : cases) {
        const size_t before = front.service.engine->peers().size();
        const Answer a = front(std::string(R"({"cmd":"connect","host":")") + c.host + R"(","port":)" +
                               std::to_string(port += 2) + "}");
        EXPECT_EQ(a.ok, c.taken) << c.host << ": " << a.error;
        if (c.taken) {
            // The peer holds the address in numbers, so localhost is resolved by the time the
            // command has answered.
            EXPECT_EQ(front.peer(static_cast<int>(a.result["id"])).address, "127.0.0.1") << c.host;
        } else {
            EXPECT_EQ(a.error.toStdString(), refusal) << c.host;
            // A refused host must not leave a half-made connection in the list.
            EXPECT_EQ(front.service.engine->peers().size(), before) << c.host;
        }
    }
}

TEST(Names, ANameGivenThroughTheApiIsKeptAtTheNetworksLimitCutAtACharacterBoundary) {
    Front front;
    // The letter z is in none of the names that should be kept, so finding one in the settings
    // file at the end would show that part of this tail was stored.
    const std::string megabyte(1 << 20, 'z');
    const std::string e = "\xC3\xA9"; // two bytes
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {
        // The two-byte character would end at byte 257: it goes whole.
        {std::string(255, 'a') + e + megabyte, std::string(255, 'a')},
        // Here it ends at byte 256 and stays.
        {std::string(254, 'b') + e + megabyte, std::string(254, 'b') + e},
        {std::string(256, 'c'), std::string(256, 'c')},
        {"Stage", "Stage"},
    };
    int port = 6000;
    // The limit is 256 bytes, not characters. With 255 letters, the two-byte character takes bytes
    // 256 and 257 and is dropped whole; cutting it in half would leave invalid UTF-8. With 254
    // letters it takes bytes 255 and 256 and fits.
    for (const auto& c : cases) {
        const Answer a = front(R"({"cmd":"connect","host":"127.0.0.1","port":)" + std::to_string(port += 2) +
                               R"(,"name":")" + c.given + "\"}");
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(front.peer(static_cast<int>(a.result["id"])).name, c.kept) << c.kept.size();

        ASSERT_TRUE(front(R"({"cmd":"settings","sessionName":")" + c.given + "\"}").ok);
        // Read without a save in between: the command writes a new session name to the file
        // itself.
        const juce::var stored = juce::JSON::parse(juce::String::fromUTF8(slurp(front.folder / "engine.json").c_str()));
        EXPECT_EQ(stored["sessionName"].toString().toStdString(), c.kept) << c.kept.size();
    }
    front.service.save();
    const std::string settings = slurp(front.folder / "engine.json");
    // The four kept names come to 255 + 256 + 256 + 5 = 772 bytes, so 16 KiB is plenty, while one
    // uncut name would be over a mebibyte.
    EXPECT_LT(settings.size(), 16u << 10);
    // The quote straight after 255 letters shows that the stored name ends there.
    EXPECT_NE(settings.find(std::string(255, 'a') + "\""), std::string::npos);
    EXPECT_EQ(settings.find('z'), std::string::npos);
}

TEST(UnknownIds, EveryCommandOnAPeerRouteOrEndpointThatIsNotThereIsAnErrorAndChangesNothing) {
    Front front;
    front.service.test = true;
    const int32_t peer = front.addPeer("Stage");
    front.addRoute("midiin:A", "peer:" + std::to_string(peer));
    // Takes the number and both ends of each route, so a route that was replaced, renumbered or
    // redirected would show up when the lists are compared.
    const auto routeIds = [&] {
        std::vector<std::pair<int32_t, std::string>> ids;
        for (const auto& r : front.service.engine->routes()) ids.emplace_back(r.id, r.from + ">" + r.to);
        return ids;
    };
    const auto routesBefore = routeIds();
    const std::string noPeer = "There is no connection with that id.";
    const struct {
        std::string request;
        std::string error;
    } cases[] = {
        {R"({"cmd":"history","id":99})", noPeer},
        {R"({"cmd":"disconnect","id":99})", noPeer},
        {R"({"cmd":"disconnect","id":99,"forget":false})", noPeer},
        {R"({"cmd":"setPeer","id":99,"keep":false})", noPeer},
        {R"({"cmd":"setPeer","id":99,"filters":{"clock":true}})", noPeer},
        {R"({"cmd":"setPeer","id":99,"redundancy":3,"jitterMs":20})", noPeer},
        {R"({"cmd":"setPeer","id":99})", noPeer},
        {R"({"cmd":"kill","id":99,"reason":"test"})", noPeer},
        {R"({"cmd":"send","id":99,"bytes":[144,60,100]})", noPeer},
        {R"({"cmd":"send","id":99,"bytes":[144,60,100],"lane":"reliable"})", noPeer},
        {R"({"cmd":"remoteDevices","id":99})", noPeer},
        {R"({"cmd":"selectRemote","id":99,"input":true,"name":"Keys","on":true})", noPeer},
        {R"({"cmd":"peerRemote","id":99,"req":{"cmd":"remote.sound"},"timeoutMs":1})", noPeer},
        {R"({"cmd":"peerDevice","id":99,"req":{"cmd":"list"},"timeoutMs":1})", noPeer},
        {R"({"cmd":"updateRoute","routeId":99,"route":{"from":"midiin:B","to":"peer:1"}})", "No such route."},
        {R"({"cmd":"removeRoute","routeId":99})", "No such route."},
        {R"({"cmd":"route.test","routeId":99,"bytes":[144,60,100]})", "No such route."},
        {R"({"cmd":"osc.remove","osc":"none"})", "There is no OSC endpoint with that id."},
        {R"({"cmd":"device","device":"panel-9"})", "No such device."},
        {R"({"cmd":"device.remove","device":"panel-9"})", "No such device."},
        {R"({"cmd":"device.set","device":"panel-9","role":"name","value":"Pads"})", "No device \"panel-9\"."},
    };
    // The peer and the route made above have low numbers, so 99 names nothing. Requests with valid
    // settings are among the cases on purpose: the id has to be checked before a value is applied.
    for (const auto& c : cases) {
        const Answer a = front(c.request);
        EXPECT_FALSE(a.ok) << c.request;
        EXPECT_EQ(a.error.toStdString(), c.error) << c.request;
        EXPECT_TRUE(a.result.isVoid()) << c.request;
    }
    EXPECT_FALSE(front.service.dirty.load());
    // The cases tried to set keep, the clock filter and redundancy for id 99. The existing peer
    // must still have its own values, so that no command fell back to it.
    const PeerInfo stage = front.peer(peer);
    EXPECT_TRUE(stage.keep);
    EXPECT_FALSE(stage.filters.clock);
    EXPECT_EQ(stage.redundancy, PeerInfo{}.redundancy);
    EXPECT_EQ(routeIds(), routesBefore);
    // A peer that is there but no Orvane it can reach gets the other answer.
    EXPECT_EQ(front(R"({"cmd":"peerRemote","id":1,"req":{"cmd":"remote.sound"},"timeoutMs":1})").error,
              "No answer from that Orvane.");
}

TEST(PeerCommands, SetPeerAppliesWhatItNamesAndLeavesTheRest) {
    Front front;
    const int32_t id = front.addPeer("Stage");
    const std::string peer = std::to_string(id);
    // A wide spread of settings goes in one request, so each value can be checked on its own
    // afterwards. The peer is made directly, so the changed mark below comes from this command.
    const Answer set = front(R"({"cmd":"setPeer","id":)" + peer +
                             R"(,"filters":{"clock":true,"channels":3},"keep":false,"redundancy":2,)"
                             R"("reliablePcSysex":false,"allowRemote":true,"dualPath":true,"jitterMs":30,)"
                             R"("clockRegen":true,"deadAfterMs":8000,"holdS":60})");
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_TRUE(front.service.dirty.load());
    PeerInfo p = front.peer(id);
    EXPECT_TRUE(p.filters.clock);
    EXPECT_EQ(p.filters.channels, 3);
    EXPECT_FALSE(p.keep);
    EXPECT_EQ(p.redundancy, 2);
    EXPECT_FALSE(p.reliablePcSysex);
    EXPECT_TRUE(p.allowRemote);
    EXPECT_TRUE(p.dualPath);
    EXPECT_EQ(p.jitterMs, 30);
    EXPECT_TRUE(p.clockRegen);
    EXPECT_EQ(p.deadAfterMs, 8000);
    EXPECT_EQ(p.holdS, 60);

    // One key of a pair keeps the other as the peer has it.
    ASSERT_TRUE(front(R"({"cmd":"setPeer","id":)" + peer + R"(,"jitterAll":true,"holdS":0})").ok);
    p = front.peer(id);
    // Only jitterAll and holdS were sent. Their partners jitterMs and deadAfterMs keep 30 and 8000
    // from the first request.
    EXPECT_EQ(p.jitterMs, 30);
    EXPECT_TRUE(p.jitterAll);
    EXPECT_EQ(p.deadAfterMs, 8000);
    // 0 is a value like others here and not a sign that the member was left out.
    EXPECT_EQ(p.holdS, 0);
    EXPECT_TRUE(p.filters.clock); // no "filters": left as they were

    // The known-peer record carries all of it to another peer (a preset or a restart).
    const juce::var record = front.service.knownJson(p);
    // The order is checked too. A setting added to the record needs its name added here, and a
    // check on the copy below.
    EXPECT_EQ(commandsKeys(record),
              (std::vector<std::string>{"name", "host", "port", "keep", "filters", "redundancy", "reliablePcSysex",
                                        "allowRemote", "dualPath", "jitterMs", "jitterAll", "clockRegen", "deadAfterMs",
                                        "holdS", "remotePicks"}));
    EXPECT_EQ(record["host"].toString(), "127.0.0.1");
    const int32_t other = front.addPeer("Desk");
    std::string error;
    // The record goes through text and back, as it would through a file, so a value that does not
    // survive JSON would be noticed. The last argument names the peer that receives the settings,
    // and its id is returned.
    EXPECT_EQ(front.service.applyKnown(juce::JSON::parse(juce::JSON::toString(record, true)), error, other), other);
    const PeerInfo copy = front.peer(other);
    EXPECT_EQ(copy.filters.channels, 3);
    // The peer the record came from had keep switched off, so this true does not come from there.
    EXPECT_TRUE(copy.keep); // a known peer is kept
    EXPECT_EQ(copy.redundancy, 2);
    EXPECT_TRUE(copy.dualPath);
    EXPECT_EQ(copy.jitterMs, 30);
    EXPECT_TRUE(copy.jitterAll);
    EXPECT_TRUE(copy.clockRegen);
    EXPECT_EQ(copy.deadAfterMs, 8000);

    // A record without filters leaves that peer with nothing filtered; port 0 connects nothing.
    EXPECT_EQ(front.service.applyKnown(juce::JSON::parse(R"({"name":"Desk"})"), error, other), other);
    // The copy had just received a clock filter. Unlike setPeer, which leaves filters alone when
    // they are missing, a record without them clears them.
    EXPECT_FALSE(front.peer(other).filters.clock);
    // With 0 as the last argument there is no peer to apply the record to, so it would have to
    // connect one. Port 0 makes that impossible: the result is 0 and the list stays at two peers.
    EXPECT_EQ(front.service.applyKnown(juce::JSON::parse(R"({"name":"Far","host":"127.0.0.1","port":0})"), error, 0),
              0);
    EXPECT_EQ(front.service.engine->peers().size(), 2u);
}

TEST(LogCommand, TheLimitIsClampedAndSinceComparedAsAnUnsignedNumber) {
    Front front;
    {
        // The history is filled directly, under its mutex. The block ends here so that the lock is
        // released before the first command is asked.
        std::lock_guard lock(front.service.historyMutex);
        // 5200 entries are more than the 5000 one reply may hold, so the upper limit can be seen.
        // They are numbered from 1, and the next number is 5201.
        for (int i = 0; i < 5200; ++i) {
            LogEntry entry;
            entry.size = 14;
            entry.bytes[0] = 0xF0;
            front.service.logHistory.add(entry);
        }
        front.service.logLost = 7;
    }
    const struct {
        std::string args;
        int count;
        int64_t first;
    } cases[] = {
        {"", 300, 4901},
        {R"(,"limit":0)", 1, 5200},
        {R"(,"limit":-3)", 1, 5200},
        {R"(,"limit":10000)", 5000, 201},
        {R"(,"limit":10,"since":5000)", 10, 5191},
        {R"(,"limit":300,"since":5100)", 101, 5100},
        {R"(,"since":5201)", 0, 0},
        {R"(,"since":-1)", 0, 0},
    };
    // The reply holds the newest entries that fit. Without a limit 300 come, so the first is 5200
    // - 300 + 1 = 4901. With since 5000 and limit 10 it is 5191, not 5000. Since is inclusive:
    // 5100 to 5200 makes 101. A since of -1 becomes a huge unsigned number, so nothing is new
    // enough.
    for (const auto& c : cases) {
        const Answer a = front(R"({"cmd":"log")" + c.args + "}");
        ASSERT_TRUE(a.ok) << c.args;
        EXPECT_EQ(a.result["entries"].size(), c.count) << c.args;
        // The next number stays the same when no entries come back, so a caller can use it as its
        // next "since".
        EXPECT_EQ(static_cast<juce::int64>(a.result["next"]), 5201) << c.args;
        EXPECT_EQ(static_cast<int>(a.result["lost"]), 7) << c.args;
        if (c.count > 0) {
            EXPECT_EQ(static_cast<juce::int64>(a.result["entries"][0]["n"]), c.first) << c.args;
        }
    }
    const juce::var entry = front(R"({"cmd":"log","limit":1})").result["entries"][0];
    EXPECT_EQ(commandsKeys(entry), (std::vector<std::string>{"n", "t", "us", "peer", "out", "kind", "size", "bytes"}));
    // The size still says 14, so a reader can tell that the bytes shown are cut short.
    EXPECT_EQ(entry["bytes"].size(), 12); // the first 12 of 14
}

TEST(FaceCommand, StoresOneObjectOfAtMost64KiB) {
    Front front;
    // Without "set" the command only reads, and a new engine has an empty record to give.
    EXPECT_EQ(front(R"({"cmd":"face"})").result.getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ(front(R"({"cmd":"face","set":[1]})").error, "Face settings must be an object.");
    // A null counts as a value that was given. It is refused and not mistaken for a request that
    // only reads.
    EXPECT_EQ(front(R"({"cmd":"face","set":null})").error, "Face settings must be an object.");
    // {"x": "..."} on one line is 9 bytes besides the text.
    const auto sized = [](size_t bytes) {
        return R"({"cmd":"face","set":{"x":")" + std::string(bytes - 9, 'a') + "\"}}";
    };
    EXPECT_TRUE(front(sized(65536)).ok);
    // Reads the mark and clears it in one step, so the check after the refused request speaks
    // about that request alone.
    EXPECT_TRUE(front.service.dirty.exchange(false));
    EXPECT_EQ(front(sized(65537)).error, "Face settings are too large (64 KB at most).");
    EXPECT_FALSE(front.service.dirty.load());
    EXPECT_TRUE(front(R"({"cmd":"face","set":{"theme":"dark"}})").ok);
    EXPECT_EQ(front(R"({"cmd":"state"})").result["face"]["theme"].toString(), "dark");
}

TEST(ExportCommand, AlertsAsCsvHaveTheHeaderCrLfAndDoubledQuotes) {
    Front front;
    // The text holds both quotes and a comma, the two things that force a CSV field into quotes.
    front.service.frontAlert("warning", "The \"Stage\" peer, lost");
    const Answer a = front(R"({"cmd":"export","what":"alerts","format":"csv"})");
    ASSERT_TRUE(a.ok) << a.error;
    const std::string path = a.result["path"].toString().toStdString();
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(path.substr(0, path.rfind('/')), front.folder / "exports");
    // The name carries the time of the export, so only its length and its beginning can be
    // compared.
    ASSERT_EQ(name.size(), std::string("orvane-alerts-20260304-090507.csv").size());
    EXPECT_EQ(name.rfind("orvane-alerts-", 0), 0u);
    const std::string text = slurp(path);
    EXPECT_EQ(text.rfind("time_ms,level,text\r\n", 0), 0u);
    // The level needs no quotes and gets none. The text is put in quotes, and each quote inside it
    // is written twice.
    EXPECT_NE(text.find(",warning,\"The \"\"Stage\"\" peer, lost\"\r\n"), std::string::npos);
    // The count must match the file as it lies on disk, with both bytes of each line end, and the
    // reply must carry the same text.
    EXPECT_EQ(static_cast<size_t>(static_cast<juce::int64>(a.result["bytes"])), text.size());
    EXPECT_EQ(a.result["text"].toString().toStdString(), text);

    const Answer json = front(R"({"cmd":"export","what":"log","format":"json"})");
    ASSERT_TRUE(json.ok);
    EXPECT_TRUE(juce::JSON::parse(json.result["text"].toString()).isArray());
}

TEST(PresetCommands, NamesAreTrimmedAndLimitedAndMistakesNamed) {
    Front front;
    const Answer saved = front(R"({"cmd":"preset.save","name":"  Show A  "})");
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.result["presets"][0]["name"].toString(), "Show A");
    EXPECT_EQ(saved.result["last"].toString(), "Show A");
    EXPECT_EQ(commandsKeys(saved.result["presets"][0]),
              (std::vector<std::string>{"name", "savedAt", "connections", "routes", "names"}));
    // 70 letters are cut to 60 and the preset is saved, not refused. This second preset is also
    // the one the rename below collides with.
    EXPECT_EQ(front(R"({"cmd":"preset.save","name":")" + std::string(70, 'L') + "\"}").result["last"].toString(),
              juce::String(std::string(60, 'L')));

    const struct {
        std::string request;
        juce::String error;
    } refused[] = {
        {R"({"cmd":"preset.save","name":"   "})", "Give the preset a name."},
        {R"({"cmd":"preset.load","name":"nope"})", "There is no preset \"nope\"."},
        {R"({"cmd":"preset.rename","name":"Show A","to":"  "})", "Give the preset a name."},
        {R"({"cmd":"preset.rename","name":"show a","to":")" + std::string(60, 'l') + "\"}",
         "There is already a preset \"" + juce::String(std::string(60, 'l')) + "\"."},
        {R"({"cmd":"preset.copy","name":"Show A"})", "Unknown command \"preset.copy\"."},
        {R"({"cmd":"preset.copy"})", "Give the preset a name."},
    };
    // Names are compared without regard to letter case: "show a" finds "Show A", and sixty small l
    // collide with the sixty capitals saved above. An unknown preset command without a name is
    // told about the name first; with a name it is told that the command is unknown.
    for (const auto& c : refused) EXPECT_EQ(front(c.request).error, c.error) << c.request;

    // A preset may take its own name in other letter case.
    EXPECT_TRUE(front(R"({"cmd":"preset.rename","name":"show a","to":"SHOW A"})").ok);
    // Adds P2 to P99, which is 98 presets. With the two already there that makes exactly 100.
    for (int i = 2; i < 100; ++i)
        ASSERT_TRUE(front(R"({"cmd":"preset.save","name":"P)" + std::to_string(i) + "\"}").ok);
    EXPECT_EQ(front(R"({"cmd":"preset.save","name":"one too many"})").error, "That is 100 presets: remove one first.");
    // The limit is for new names. "p2" matches the stored P2 and replaces it, so the number stays
    // at 100.
    EXPECT_TRUE(front(R"({"cmd":"preset.save","name":"p2"})").ok); // over an existing one
    const Answer load = front(R"({"cmd":"preset.load","name":"show a"})");
    EXPECT_EQ(commandsKeys(load.result), (std::vector<std::string>{"connections", "routes", "refused"}));
    // Loading makes a preset the last one, under its stored spelling and not the one in the
    // request. Before the load, the last one was the preset just saved over P2.
    EXPECT_EQ(front(R"({"cmd":"preset.list"})").result["last"].toString(), "SHOW A");
    const Answer removed = front(R"({"cmd":"preset.remove","name":"Show a"})");
    // Removing the preset that was last used clears that name, so it can't point to something that
    // is gone.
    EXPECT_EQ(removed.result["last"].toString(), "");
    EXPECT_EQ(removed.result["presets"].size(), 99);
}

TEST(PresetCommands, LoadingReplacesTheUsersRoutesAndKeepsAutomaticOnes) {
    Front front;
    // The numbers here are 1 for the automatic route, 2 for Keys and, after the preset is saved, 3
    // for Pads.
    front.addRoute("peer:1", "port:1", true);
    front.addRoute("midiin:Keys", "ipmidi:1");
    ASSERT_TRUE(front(R"({"cmd":"preset.save","name":"A"})").ok);
    front.addRoute("midiin:Pads", "osc:desk");
    const Answer load = front(R"({"cmd":"preset.load","name":"a"})");
    // Counts the user's route only; the automatic one is neither stored in the preset nor added
    // again.
    EXPECT_EQ(static_cast<int>(load.result["routes"]), 1);
    const auto routes = front.service.engine->routes();
    // Keys and Pads were removed and Keys was added again. The automatic route stayed in its
    // place, so it still comes first.
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_TRUE(routes[0].automatic);
    EXPECT_EQ(routes[1].from, "midiin:Keys");
    EXPECT_EQ(routes[1].id, 4); // added again, with a new number
}

TEST(PresetCommands, ARecordThatCannotConnectIsNamedAndAMalformedPresetListsAsEmpty) {
    Front front;
    // Put in place directly, because the save command would not produce such records: a connection
    // with port 0, and the number 7 where a preset should be.
    front.service.presets = juce::JSON::parse(
        R"([{"name":"Tour","savedAt":1,"known":[{"name":"Nowhere","host":"127.0.0.1","port":0}],)"
        R"("routes":[{"from":"midiin:Keys","to":"peer@Nowhere"},{"from":"midiin:Keys","to":"ipmidi:1"}]}, 7])");
    const Answer list = front(R"({"cmd":"preset.list"})");
    ASSERT_TRUE(list.ok);
    // The 7 is still listed, so positions in the list stay true to what is stored, and its counts
    // read as 0.
    ASSERT_EQ(list.result["presets"].size(), 2);
    EXPECT_EQ(static_cast<int>(list.result["presets"][1]["connections"]), 0);
    EXPECT_EQ(static_cast<int>(list.result["presets"][1]["routes"]), 0);

    const Answer load = front(R"({"cmd":"preset.load","name":"TOUR"})");
    ASSERT_TRUE(load.ok) << load.error;
    // The one known connection can't be made, yet the load itself succeeds. The route to ipmidi
    // does not depend on that connection and is still added.
    EXPECT_EQ(static_cast<int>(load.result["connections"]), 0);
    EXPECT_EQ(static_cast<int>(load.result["routes"]), 1); // the end at the missing peer is dropped
    EXPECT_EQ(juce::JSON::toString(load.result["refused"], true), R"(["Nowhere: the address could not be used."])");
    // A load with refusals still counts as the last preset, and again the stored spelling is kept.
    EXPECT_EQ(front(R"({"cmd":"state"})").result["lastPreset"].toString(), "Tour");
}

TEST(CatalogCommand, HasTheVersionAndItsSixListsAndCannotBeChangedFromOutside) {
    Front front;
    juce::var first = front(R"({"cmd":"catalog"})").result;
    EXPECT_EQ(first["version"].toString(), "2026-11-04");
    const struct {
        const char* list;
        int size;
    } lists[] = {{"mixers", 20}, {"lights", 6}, {"controllers", 16}, {"daws", 3}, {"panels", 2}, {"showControl", 4}};
    // The sizes are exact, so adding or removing a catalog entry means changing its number in the
    // table above.
    for (const auto& l : lists) EXPECT_EQ(first[l.list].size(), l.size) << l.list;
    EXPECT_EQ(commandsKeys(first), (std::vector<std::string>{"version", "mixers", "lights", "controllers", "daws",
                                                             "panels", "showControl"}));
    EXPECT_EQ(commandsKeys(first["mixers"][0]),
              (std::vector<std::string>{"id", "name", "maker", "models", "kind", "profile", "port", "discover",
                                        "status", "tested", "does", "setup"}));
    EXPECT_TRUE(first["controllers"][0]["map"].toString().startsWith("ch=1;fader=2,3,4,5,6,8,9,12;"));
    // Copies of a juce::var share the object they hold. If the command handed out its own catalog,
    // this change would appear in the next reply.
    first.getDynamicObject()->setProperty("version", "changed");
    EXPECT_EQ(front(R"({"cmd":"catalog"})").result["version"].toString(), "2026-11-04");
}

TEST(StateCommand, AFreshEngineHasEveryKeyInOrder) {
    Front front;
    const juce::var state = front(R"({"cmd":"state"})").result;
    // The names are compared with their order, so a member that is added, renamed or moved in the
    // state has to be changed here as well.
    EXPECT_EQ(commandsKeys(state),
              (std::vector<std::string>{"engine", "logNext",    "devices", "virtualDevices", "proposals", "tickMs",
                                        "peers",  "discovered", "routes",  "endpoints",      "alerts",    "ipmidi",
                                        "net",    "osc",        "traffic", "budgets",        "router",    "notYet",
                                        "face",   "account",    "presets", "lastPreset"}));
    EXPECT_EQ(commandsKeys(state["engine"]),
              (std::vector<std::string>{
                  "name",        "port",        "bind",          "ip",          "advertising",   "advertiseError",
                  "portsEngine", "portsError",  "portsStuck",    "portsBusyMs", "portsBusyWith", "ssrc",
                  "pid",         "startedAt",   "now",           "version",     "build",         "platform",
                  "update",      "allowManage", "testBuild",     "wakes",       "netChanges",    "autoReconnect",
                  "dataDir",     "computer",    "macSendErrors", "firewall",    "network"}));
    EXPECT_EQ(commandsKeys(state["engine"]["firewall"]),
              (std::vector<std::string>{"known", "private", "public", "profile", "program", "applicable"}));
    EXPECT_EQ(commandsKeys(state["router"]), (std::vector<std::string>{"waiting", "clockTicks", "trafficKeep"}));
    // Entries are numbered from 1, so 1 is the next number while the log is still empty.
    EXPECT_EQ(static_cast<int>(state["logNext"]), 1);
    EXPECT_EQ(state["notYet"].size(), 0);
    EXPECT_TRUE(state["peers"].isArray());
}

// Every command with every member it reads given a value of the wrong
// kind: each answers (an error sentence or a reply), none fails on it.
TEST(BadInput, EveryMemberOfTheWrongKindGetsAnAnswer) {
    const char* commands[] = {
        "log",        "history",    "connect",       "connectDiscovered", "disconnect",   "setPeer",
        "kill",       "send",       "addRoute",      "updateRoute",       "removeRoute",  "settings",
        "face",       "rescan",     "remoteDevices", "selectRemote",      "ipmidi",       "ipmidi.set",
        "osc.list",   "osc.set",    "osc.remove",    "route.budget",      "route.test",   "trace",
        "follow",     "traces",     "traffic",       "traffic.settings",  "export",       "catalog",
        "peerRemote", "peerDevice", "preset.save",   "preset.rename",     "preset.load",  "preset.remove",
        "testLoss",   "testDelay",  "testSuspend",   "testResume",        "testLinkDown", "testRebind",
        "tap",        "tapTake",    "state"};
    // "host" stays out: a text there would be looked up by name.
    const char* members[] = {"id",
                             "routeId",
                             "route",
                             "bytes",
                             "from",
                             "to",
                             "lane",
                             "filters",
                             "keep",
                             "redundancy",
                             "reliablePcSysex",
                             "allowRemote",
                             "dualPath",
                             "jitterMs",
                             "jitterAll",
                             "clockRegen",
                             "deadAfterMs",
                             "holdS",
                             "port",
                             "name",
                             "forget",
                             "reason",
                             "deadlineMs",
                             "input",
                             "on",
                             "limit",
                             "since",
                             "after",
                             "set",
                             "autoReconnect",
                             "sessionName",
                             "perSecond",
                             "send",
                             "types",
                             "channels",
                             "count",
                             "key",
                             "keepMinutes",
                             "what",
                             "format",
                             "req",
                             "timeoutMs",
                             "osc",
                             "ports",
                             "basePort",
                             "ttl",
                             "group",
                             "iface",
                             "loopback",
                             "share",
                             "ms",
                             "notify",
                             "ip",
                             "down"};
    // The values cover the wrong type and the number that does not fit: deep nesting, a text with
    // a null character in it, the smallest signed 64-bit number, and 18446744073709551616, which
    // is one more than the largest unsigned one.
    const char* values[] = {"{}",
                            "[]",
                            R"([[[[{"kind":[]}]]]])",
                            "\"\"",
                            "\"\\u0000x\"",
                            "-1",
                            "1e308",
                            "-1e308",
                            "-9223372036854775808",
                            "18446744073709551616",
                            "true",
                            "null",
                            R"({"from":{},"to":[],"rules":{"kind":"transpose"}})"};
    // A new front for each value, so that what one value leaves behind does not affect the next.
    // Within a value the 45 commands share one front and run in order, with "state" last, so it
    // has to describe whatever the others left.
    for (const char* value : values) {
        Front front;
        front.service.test = true;
        front.addRoute("midiin:A", "peer:1");
        front.addPeer("Stage");
        for (const char* command : commands) {
            std::string request = std::string(R"({"cmd":")") + command + "\"";
            // The same value is given to every listed member, whether the command reads it or not.
            for (const char* member : members) request += std::string(",\"") + member + "\":" + value;
            request += "}";
            const Answer a = front(request);
            // An accepted request passes as it is, since some of the values are valid for some
            // members. A refusal must have a sentence and must not have a result.
            if (!a.ok) {
                EXPECT_FALSE(a.error.isEmpty()) << request;
                EXPECT_TRUE(a.result.isVoid()) << request;
            }
        }
    }
}

TEST(Settings, EachCommandMarksTheSettingsChangedWhenItShould) {
    const struct {
        std::string request;
        bool dirty;
    } cases[] = {
        {R"({"cmd":"disconnect","id":1})", true},
        {R"({"cmd":"kill","id":1})", true},
        {R"({"cmd":"selectRemote","id":1,"name":"Keys","on":true})", true},
        {R"({"cmd":"route.budget","to":"ipmidi:1","perSecond":-5})", true},
        {R"({"cmd":"osc.remove","osc":"none"})", false}, // no such endpoint: nothing changed
        {R"({"cmd":"ipmidi.set","ports":[99]})", true},  // refused, still marked
        {R"({"cmd":"osc.set","osc":{"id":"bad id!"}})", true},
        {R"({"cmd":"traffic.settings"})", true},
        {R"({"cmd":"settings","autoReconnect":false})", true},
        {R"({"cmd":"connect","host":"","port":1})", false},
        {R"({"cmd":"follow","from":"peer:1"})", false},
        {R"({"cmd":"traces"})", false},
        {R"({"cmd":"state"})", false},
        {R"({"cmd":"log"})", false},
        {R"({"cmd":"catalog"})", false},
        {R"({"cmd":"preset.list"})", false},
        {R"({"cmd":"settings","sessionName":"Stage left"})", false},
        {R"({"cmd":"removeRoute","routeId":1})", true},
        {R"({"cmd":"removeRoute","routeId":9})", false}, // the route-number check stops it first
        {R"({"cmd":"updateRoute","routeId":1,"route":{"from":"midiin:A","to":"peer:2"}})", true},
        {R"({"cmd":"updateRoute","routeId":1,"route":{"from":"midiin:A","to":"midiin:A"}})", false},
        {R"({"cmd":"setPeer","id":1,"keep":true})", true},
        {R"({"cmd":"setPeer","id":9,"keep":true})", false}, // no such peer
        {R"({"cmd":"face","set":{"theme":"dark"}})", true},
        {R"({"cmd":"face","set":"dark"})", false},
        {R"({"cmd":"face"})", false},
        {R"({"cmd":"preset.save","name":"A"})", true},
        {R"({"cmd":"preset.load","name":"nope"})", false},
        {R"({"cmd":"preset.remove","name":"nope"})", false},
        {R"({"cmd":"ping"})", false},
        {R"({"cmd":"history","id":9})", false},
        {R"({"cmd":"send","id":9,"bytes":[144,60,1]})", false},
        {R"({"cmd":"rescan"})", false},
        {R"({"cmd":"remoteDevices","id":9})", false},
        {R"({"cmd":"route.test","routeId":1,"bytes":[144,60,1]})", false},
        {R"({"cmd":"trace","from":"midiin:A","bytes":[144,60,1]})", false},
        {R"({"cmd":"ipmidi"})", false},
        {R"({"cmd":"osc.list"})", false},
        {R"({"cmd":"traffic"})", false},
        {R"({"cmd":"export","what":"alerts"})", false},
        {R"({"cmd":"peerDevice","id":9,"req":{"cmd":"list"},"timeoutMs":1})", false},
        {R"({"cmd":"tap","on":true})", false},
        {R"({"cmd":"testLoss","share":0.5})", false},
        {R"({"cmd":"testDelay","ms":5})", false},
    };
    // Each case gets its own front, so a mark left by one request can't hide what the next one
    // does. The ids 1 in the requests are the route and the peer made here.
    for (const auto& c : cases) {
        Front front;
        front.service.test = true;
        front.addRoute("midiin:A", "peer:1");
        front.addPeer("Stage");
        // The answer is ignored on purpose, because some refused requests mark the settings as
        // well.
        front(c.request);
        // A wrong false would lose a change at the next start, and a wrong true would save for
        // nothing. A new session name is expected to leave no mark; the test of names above finds
        // it in the file right after the command.
        EXPECT_EQ(front.service.dirty.load(), c.dirty) << c.request;
    }
}

// Requests from other Orvanes, as the engine's device-request workers hand
// them to the front.
juce::var reply(Front& front, int peer, bool allowed, const std::string& request) {
    const std::string text = front.service.deviceRequest(peer, allowed, request);
    const juce::var parsed = juce::JSON::parse(juce::String::fromUTF8(text.c_str()));
    EXPECT_TRUE(parsed.isObject()) << text;
    return parsed;
}

TEST(DeviceRequests, TheGateRefusesUntilThePeerMayUseDevicesAndSettingsStopAtTheFirstRefusal) {
    Front front;
    const int32_t peer = front.addPeer("Stage left");
    std::string error;
    ASSERT_EQ(front.service.host.add("deck", "lights", "", error), "lights");

    // The special characters are written as UTF-8 bytes, so the text has to go through fromUTF8
    // before it is compared.
    const std::string refused =
        "This Orvane doesn't let other computers use its devices (Connection \xE2\x80\xBA MIDI devices \xE2\x80\xBA "
        "Let \xE2\x80\xA6 use).";
    // The gate comes before the request is read. Text that is not JSON gets the same refusal here,
    // while further down, with access allowed, it gets "Unknown request." A peer without access
    // therefore can't learn which devices exist.
    for (const char* request : {R"({"cmd":"list"})", R"({"cmd":"device","device":"lights"})", "not json", "[1]"}) {
        const juce::var r = reply(front, peer, false, request);
        EXPECT_FALSE(static_cast<bool>(r["ok"])) << request;
        EXPECT_EQ(r["error"].toString(), juce::String::fromUTF8(refused.c_str())) << request;
    }
    // Remote management makes its own checks: without internet links no peer
    // may manage this engine, and with managing switched off none is asked.
    for (const char* request : {R"({"cmd":"remote.status"})", R"({"cmd":"remote.x"})", R"({"cmd":"remote."})"})
        EXPECT_EQ(reply(front, peer, true, request)["error"].toString(),
                  "Remote management works over an internet link between your own Orvanes.")
            << request;
    front.service.allowManage = false;
    // The peer is not allowed to use devices here, yet the answer is about managing and not about
    // devices: requests that begin with "remote." do not pass through the device gate.
    EXPECT_EQ(reply(front, peer, false, R"({"cmd":"remote.restart"})")["error"].toString(),
              "\"" + juce::String(front.service.config.name) + "\" doesn't let other Orvanes manage it (Settings).");
    front.service.allowManage = true;

    const juce::var list = reply(front, peer, true, R"({"cmd":"list"})");
    EXPECT_TRUE(static_cast<bool>(list["ok"]));
    EXPECT_EQ(list["result"][0]["kind"].toString(), "deck");
    EXPECT_EQ(reply(front, peer, true, R"({"cmd":"device","device":"lights"})")["result"]["kind"].toString(), "deck");
    EXPECT_EQ(reply(front, peer, true, R"({"cmd":"device","device":"gone"})")["error"].toString(), "No such device.");
    EXPECT_EQ(reply(front, peer, true, R"({"cmd":"explode"})")["error"].toString(), "Unknown request.");
    EXPECT_EQ(reply(front, peer, true, "not json")["error"].toString(), "Unknown request.");

    // Pairs apply in order, other elements are skipped; the first refusal
    // ends the request and what came before stays.
    const juce::var set = reply(front, peer, true,
                                R"({"cmd":"set","device":"lights","sets":[["gm",0.5],["blackout",true],)"
                                R"(["group:1.name","A"],"plain",["one"],["group:2.name",2.0],["group:3.name",2],)"
                                R"(["universes",9],["gm",0.25]]})");
    EXPECT_EQ(set["error"].toString(), "1-8 universes.");
    const juce::var deck = reply(front, peer, true, R"({"cmd":"device","device":"lights"})")["result"];
    // 0.5 is from the first pair. The last pair, with 0.25, came after the refusal and was not
    // applied.
    EXPECT_EQ(static_cast<double>(deck["gm"]), 0.5);
    EXPECT_TRUE(static_cast<bool>(deck["blackout"]));
    EXPECT_EQ(deck["groups"][0]["name"].toString(), "A");
    // A float keeps its six decimals even when it is whole; an integer stays plain.
    EXPECT_EQ(deck["groups"][1]["name"].toString(), "2.000000");
    EXPECT_EQ(deck["groups"][2]["name"].toString(), "2");
    // A set request without pairs has nothing to refuse and is answered with ok.
    EXPECT_TRUE(static_cast<bool>(reply(front, peer, true, R"({"cmd":"set","device":"lights"})")["ok"]));
}

TEST(DeviceRequests, ProposalsWaitForTheUserAtMostTwentyAndGoAway) {
    Front front;
    const int32_t peer = front.addPeer("Booth");
    // Proposals are sent with access refused, since a peer may propose a device before it is
    // allowed to use any. This one fails on its kind and takes no number, so the next proposal is
    // number 1.
    EXPECT_EQ(reply(front, peer, false, R"({"cmd":"propose","kind":"mixer"})")["error"].toString(),
              "Unknown kind of device.");
    const std::string longName(80, 'n');
    const juce::var first = reply(front, peer, false,
                                  R"({"cmd":"propose","kind":"deck","output":"sacn","port":5568,"name":")" + longName +
                                      R"(","model":"M"})");
    ASSERT_TRUE(static_cast<bool>(first["ok"]));
    EXPECT_EQ(static_cast<int>(first["result"]["proposal"]), 1);
    // With the first one this makes 20 waiting, the most the engine holds. The next is refused,
    // and it takes no number either.
    for (int i = 2; i <= 20; ++i) reply(front, peer, false, R"({"cmd":"propose","kind":"ylume","profile":"x32"})");
    EXPECT_EQ(reply(front, peer, false, R"({"cmd":"propose","kind":"deck"})")["error"].toString(),
              "Too many requests waiting there.");

    const juce::var state = front(R"({"cmd":"state"})").result["proposals"];
    ASSERT_EQ(state.size(), 20);
    EXPECT_EQ(commandsKeys(state[0]), (std::vector<std::string>{"id", "peer", "peerName", "kind", "model", "profile",
                                                                "name", "port", "output", "at"}));
    EXPECT_EQ(state[0]["peerName"].toString(), "Booth");
    // The name sent had 80 letters, of which 64 are kept.
    EXPECT_EQ(state[0]["name"].toString().toStdString(), std::string(64, 'n'));
    EXPECT_EQ(static_cast<int>(state[0]["port"]), 5568);

    // Accepting a deck that sends sACN to the host and port given.
    const Answer accepted =
        front(R"({"cmd":"proposal.accept","proposal":1,"host":"127.0.0.1","port":"6100","share":true})");
    ASSERT_TRUE(accepted.ok) << accepted.error;
    const std::string id = accepted.result["id"].toString().toStdString();
    const juce::var deck = juce::JSON::parse(juce::String::fromUTF8(front.service.host.describe(id).c_str()));
    EXPECT_TRUE(static_cast<bool>(deck["sacn"]["on"]));
    EXPECT_EQ(deck["sacn"]["host"].toString(), "127.0.0.1");
    EXPECT_EQ(static_cast<int>(deck["sacn"]["port"]), 6100);
    // The proposal named sACN as its output, so the other output stays off.
    EXPECT_FALSE(static_cast<bool>(deck["artnet"]["on"]));
    // The member "share" in the acceptance switched this on, so the peer can use the devices from
    // now on.
    EXPECT_TRUE(front.peer(peer).allowRemote);
    EXPECT_TRUE(front.service.dirty.load());

    // An accepted proposal leaves the list at once. A second click, to accept or to decline, gets
    // an answer and does not make a second device.
    EXPECT_EQ(front(R"({"cmd":"proposal.accept","proposal":1})").error, "That request is gone.");
    EXPECT_EQ(front(R"({"cmd":"proposal.decline","proposal":1})").error, "That request is gone.");
    // A mixer surface takes the console profile proposed and the place the user gives.
    const Answer mixer = front(R"({"cmd":"proposal.accept","proposal":2,"host":"127.0.0.1","port":"10029"})");
    ASSERT_TRUE(mixer.ok) << mixer.error;
    const juce::var surface = juce::JSON::parse(
        juce::String::fromUTF8(front.service.host.describe(mixer.result["id"].toString().toStdString()).c_str()));
    // The profile is taken from the proposal, because the acceptance did not name one; the host
    // and the port are taken from the acceptance.
    EXPECT_EQ(surface["target"]["profile"].toString(), "x32");
    EXPECT_EQ(surface["target"]["host"].toString(), "127.0.0.1");
    EXPECT_EQ(static_cast<int>(surface["target"]["port"]), 10029);
    EXPECT_EQ(front(R"({"cmd":"proposal.accept","proposal":2})").error, "That request is gone.");
    EXPECT_TRUE(front(R"({"cmd":"proposal.decline","proposal":3})").ok);
    // Numbers are never given twice in one run.
    EXPECT_EQ(static_cast<int>(reply(front, peer, false, R"({"cmd":"propose","kind":"deck"})")["result"]["proposal"]),
              21);
}

TEST(ScanDesks, AConsoleAnsweringBothPassesIsListedOnceAndSilenceGivesNothing) {
    Front front;
    front.service.test = true;
    Udp console;
    // Another program on this machine may hold the port, which says nothing about the scan, so the
    // test is skipped then.
    if (!console.open(10023, false, false)) GTEST_SKIP() << "port 10023 is in use here: " << console.error;
    std::atomic<bool> stop{false};
    std::thread answer([&] {
        uint8_t buffer[512];
        while (!stop) {
            uint32_t ip = 0;
            uint16_t port = 0;
            // A negative result means there was nothing to read. The short sleep keeps the loop
            // from using a whole processor core while it also watches for the stop.
            if (console.receive(buffer, sizeof buffer, ip, port) < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const auto info = osc::encode(
                "/xinfo", {osc::textArg("127.0.0.1"), osc::textArg("FOH"), osc::textArg("X32"), osc::textArg("4.06")});
            // Replies to each packet that arrives without looking at its content, so a console
            // asked in both passes answers twice.
            console.sendTo(ip, port, info.data(), info.size());
        }
    });
    const Answer found = front(R"({"cmd":"scanDesks","waitMs":300})");
    stop = true;
    // The thread uses the console, so it has to end before the socket is closed. The join also has
    // to come before the ASSERT below: leaving the test with a running thread would end the whole
    // program.
    answer.join();
    console.close();
    ASSERT_EQ(found.result.size(), 1);
    // The address, name, model and version are those in the console's answer. The profile is not
    // in it, so the scan worked it out.
    EXPECT_EQ(
        jsonLine(found.result[0]),
        R"({"ip": "127.0.0.1", "port": 10023, "name": "FOH", "model": "X32", "version": "4.06", "profile": "x32"})");
    const uint64_t before = monotonicMs();
    EXPECT_EQ(front(R"({"cmd":"scanDesks","waitMs":100})").result.size(), 0);
    // With the console closed nobody answers, and the scan must wait its full 100 ms before it
    // reports an empty list.
    EXPECT_GE(monotonicMs() - before, 100u);
}

} // namespace
} // namespace orvane
