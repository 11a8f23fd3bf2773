// "engine.json" on disk: written whole through a temporary file with CR LF
// line ends, read back leniently, and never silently replaced by defaults
// when it cannot be read.
#include "api_support.h"
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"
#include "service/front/SettingsFile.h"
#include "tests/support/NameLookUp.h"
#include "tests/support/UnstartedFront.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Exercises the front's settings file from the bottom up: first writing, reading and setting aside
// on their own, then a Service that reads the file, acts on it and saves it again. A test puts a
// text in "engine.json" with spit, runs the code and looks at the bytes, parsed members, alerts or
// peers that result. Where both reads run, firstRead comes before secondRead. A save writes what
// the service holds, so records it could not use must wait inside the service to survive, and
// several checks go through a save to see them.
std::string settingsSlurp(const std::string& path) {
    // Binary mode keeps CR LF visible to the line end checks. A file that cannot be opened gives
    // an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the whole text is on disk when this
// returns. An existing file is emptied first, and binary mode leaves line ends as given.
void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Keeps the order in which the object holds its members, so tests can compare the order in the
// file as well as the names. The value must be an object: getDynamicObject is used without a
// check.
std::vector<std::string> settingsKeys(const juce::var& object) {
    std::vector<std::string> out;
    for (const auto& member : object.getDynamicObject()->getProperties())
        out.push_back(member.name.toString().toStdString());
    return out;
}

// The rfind from position 0 is a "starts with" test on the bare file name. Directory order is
// unspecified, so callers check that there is exactly one entry before they use the first.
std::vector<std::string> asides(const test::TempFolder& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().rfind("engine.json.unreadable-", 0) == 0)
            out.push_back(entry.path().string());
    return out;
}

TEST(SettingsFile, IsWrittenWholeWithCrLfAndNoTemporaryFileLeft) {
    test::TempFolder folder;
    const std::string path = folder / "engine.json";
    juce::var doc(new juce::DynamicObject());
    doc.getDynamicObject()->setProperty("a", juce::Array<juce::var>{1, 2});
    // JSON escapes the line feed inside this value, so a raw '\n' in the text can only be a line
    // end of the layout.
    doc.getDynamicObject()->setProperty("b", "x\ny");
    const std::string text = settingsText(doc);
    // Without this check the loop below would pass on a text with no line ends at all.
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) EXPECT_EQ(text[i - 1], '\r');
    // An older file is already there, so the write has to replace it and not just create one.
    spit(path, "old");
    ASSERT_TRUE(writeWhole(path, text));
    EXPECT_EQ(settingsSlurp(path), text);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // Into a folder that is not there nothing is written and nothing is left.
    EXPECT_FALSE(writeWhole(folder / "missing/engine.json", text));
}

TEST(SettingsFile, OnlyAWholeJsonObjectReads) {
    test::TempFolder folder;
    const std::string path = folder / "engine.json";
    juce::var doc;
    // No file yet: this is "missing", a result of its own, so that a first start is not mistaken
    // for a damaged file.
    EXPECT_EQ(readSettings(path, doc), SettingsRead::missing);
    // Valid JSON is not enough: an array or a bare number is unreadable because the top must be an
    // object. The last case is well formed too, but its 70 nested arrays are deeper than the
    // reader accepts.
    const struct {
        std::string content;
        SettingsRead read;
    } cases[] = {
        {R"({"version": 1, "routes": []})", SettingsRead::object},
        {"{\r\n  \"version\": 1,\r\n  \"routes\": [", SettingsRead::unreadable}, // cut by a crash
        {"", SettingsRead::unreadable},
        {"not json at all", SettingsRead::unreadable},
        {"[1, 2]", SettingsRead::unreadable},
        {"7", SettingsRead::unreadable},
        {R"({"a":)" + std::string(70, '[') + std::string(70, ']') + "}", SettingsRead::unreadable},
    };
    for (const auto& c : cases) {
        spit(path, c.content);
        EXPECT_EQ(readSettings(path, doc), c.read) << c.content;
    }
    // The file has to go first, since a directory cannot be made under a name that is taken. A
    // directory exists but cannot be read as a file, so the result is "unreadable" and not
    // "missing".
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(readSettings(path, doc), SettingsRead::unreadable);
}

TEST(SettingsFile, AnUnreadableFileIsKeptAsideNeverOverAnEarlierCopy) {
    test::TempFolder folder;
    const std::string path = folder / "engine.json";
    spit(path, "first");
    const std::string one = keepAside(path);
    spit(path, "second");
    // The second call follows at once, so the name of the copy must differ even for two files set
    // aside in quick succession.
    const std::string two = keepAside(path);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    EXPECT_NE(one, two);
    EXPECT_EQ(settingsSlurp(one), "first");
    EXPECT_EQ(settingsSlurp(two), "second");
    // The file is moved, not copied: the path is free for a new one.
    EXPECT_FALSE(fs::exists(path));
}

TEST(SettingsReads, ACutFileIsKeptAsideWithAnAlertAndTheNextSaveWritesAWholeOne) {
    test::TempFolder folder;
    // Ends in the middle of a member name, as a write that was broken off would leave it.
    const std::string cut = "{\r\n  \"version\": 1,\r\n  \"known\": [{\"name\": \"Stage\", \"ho";
    spit(folder / "engine.json", cut);
    Service service;
    service.dataDir = folder.path();
    // Both reads meet the damaged file's path, yet the checks below want one copy and one alert,
    // not one for each read.
    service.firstRead();
    service.secondRead();
    const auto kept = asides(folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(settingsSlurp(kept[0]), cut);
    {
        // The history is read under its own mutex. The alert below is a reference into it, so it
        // is used only inside this block.
        std::lock_guard lock(service.historyMutex);
        ASSERT_EQ(service.alertHistory.entries().size(), 1u);
        const Alert& alert = service.alertHistory.entries().front().second;
        EXPECT_EQ(alert.level, "problem");
        EXPECT_EQ(alert.text, "\"engine.json\" could not be read; it was kept as \"" +
                                  fs::path(kept[0]).filename().string() +
                                  "\" and the engine started with its default settings.");
    }
    // The message goes to the log file as well as to the alert history.
    EXPECT_NE(settingsSlurp(folder / "engine-log.txt").find("could not be read"), std::string::npos);

    // The save puts a whole file back under the old name, and the copy set aside must come through
    // it unchanged.
    service.save();
    juce::var doc;
    EXPECT_EQ(readSettings(folder / "engine.json", doc), SettingsRead::object);
    EXPECT_EQ(settingsSlurp(kept[0]), cut);
}

// The warnings of the front, oldest first.
std::vector<std::string> warnings(Service& service) {
    std::vector<std::string> texts;
    // The texts are copied out under the lock, so the caller can compare them without holding it.
    std::lock_guard lock(service.historyMutex);
    for (const auto& entry : service.alertHistory.entries())
        if (entry.second.level == "warning") texts.push_back(entry.second.text);
    return texts;
}

// The saved "known" records and routes as the next save writes them.
std::vector<std::string> savedKnown(Service& service) {
    // This is not a mere look: it rewrites "engine.json" from the service's present state, and
    // later steps of a test go on from that file.
    service.save();
    juce::var doc;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function has
    // one to return.
    EXPECT_EQ(readSettings(service.settingsFile(), doc), SettingsRead::object);
    std::vector<std::string> out;
    for (const auto& record : *doc["known"].getArray())
        out.push_back(record["name"].toString().toStdString() + " at " + record["host"].toString().toStdString() + ":" +
                      record["port"].toString().toStdString());
    // Routes follow the connections in the same list, so one comparison covers both: "Studio at
    // studio.example:5004", then "midiin:Keys to peer@Studio".
    for (const auto& route : *doc["routes"].getArray())
        out.push_back(route["from"].toString().toStdString() + " to " + route["to"].toString().toStdString());
    return out;
}

TEST(SettingsReads, AKnownPeerWithAShorthandAddressIsNotDialledButStaysSavedAndTheUserHearsWhichItWas) {
    test::TableLookUp lookUp; // no name look-up leaves the test
    test::UnstartedFront front;
    // Classic address parsers read "10.1" as 10.0.0.1. Here it must count neither as an address
    // nor as a name to look up.
    spit(front.folder / "engine.json", R"({"known": [{"name": "Desk", "host": "10.1", "port": 5004},
                                                    {"name": "Stage", "host": "127.0.0.1", "port": 5006}]})");
    front.service.secondRead();
    const auto peers = front.service.engine->peers();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].name, "Stage");
    EXPECT_EQ(warnings(front.service),
              std::vector<std::string>{"The saved connection to \"Desk\" was not made: its address \"10.1\" is not "
                                       "four numbers from 0 to 255 with dots between them. It stays saved until you "
                                       "connect to \"Desk\" again with its whole address."});
    // Live peers are written before the records that were not dialled, so Desk moves behind Stage
    // although the file had it first.
    EXPECT_EQ(savedKnown(front.service), (std::vector<std::string>{"Stage at 127.0.0.1:5006", "Desk at 10.1:5004"}));
    // Never dialled later, never looked up.
    front.service.dialWaiting();
    EXPECT_EQ(front.service.engine->peers().size(), 1u);
    EXPECT_TRUE(lookUp.names().empty());
    // A connection made again under its name replaces it.
    ASSERT_NE(front.service.engine->connect("127.0.0.2", 5004, "Desk", true, nullptr), 0);
    EXPECT_EQ(savedKnown(front.service),
              (std::vector<std::string>{"Stage at 127.0.0.1:5006", "Desk at 127.0.0.2:5004"}));
}

TEST(SettingsReads, ASavedConnectionWhoseNameIsNotFoundStaysSavedWithItsRoutesAndIsMadeOnceFound) {
    test::UnstartedFront front;
    // Four fates in one file: Studio waits for its name, Nowhere has port 0 and is dropped, the
    // route to Studio stays with its waiting record, and the route to Gone goes because no record
    // has that name.
    spit(front.folder / "engine.json", R"({"known": [{"name": "Studio", "host": "studio.example", "port": 5004,
                                                      "redundancy": 3},
                                                     {"name": "Nowhere", "host": "nowhere.example", "port": 0}],
                                           "routes": [{"from": "midiin:Keys", "to": "peer@Studio"},
                                                      {"from": "midiin:Pads", "to": "peer@Gone"}]})");
    {
        // An empty table finds no name. The block ends this look-up before the next one, which
        // knows the name, takes its place.
        test::TableLookUp offline;
        front.service.secondRead();
        EXPECT_TRUE(front.service.engine->peers().empty());
        // A port of 0 is no connection, found or not: it goes as before.
        EXPECT_EQ(warnings(front.service),
                  std::vector<std::string>{"The saved connection to \"Studio\" was not made yet: \"studio.example\" "
                                           "could not be found. It stays saved and is made as soon as that name is "
                                           "found."});
        EXPECT_EQ(savedKnown(front.service),
                  (std::vector<std::string>{"Studio at studio.example:5004", "midiin:Keys to peer@Studio"}));
        // Still not found: nothing changes.
        front.service.dialWaiting();
        EXPECT_TRUE(front.service.engine->peers().empty());
        // The first two names come from secondRead, the third from dialWaiting: only Studio is
        // tried again, as Nowhere was not kept.
        EXPECT_EQ(offline.names(), (std::vector<std::string>{"studio.example", "nowhere.example", "studio.example"}));
    }
    test::TableLookUp online({{"studio.example", 0x7F000001}});
    uint64_t now = 0;
    // The main loop looks again on a worker of its own, which makes the
    // connection and then gives it its settings in one hold of the service's
    // lock: looked at under that lock, it is seen whole.
    ASSERT_TRUE(test::waitFor([&] {
        // The time is the test's own and jumps 5000 with each try (5000, 10000, ...), so the next
        // look is due without waiting for it in real time. The lock is taken only after the pass,
        // since the worker needs it to connect.
        front.service.pass(now += 5000);
        std::lock_guard hold(front.service.mutex);
        return !front.service.engine->peers().empty();
    }));
    const auto peers = front.service.engine->peers();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].name, "Studio");
    EXPECT_EQ(peers[0].address, "127.0.0.1");
    EXPECT_EQ(peers[0].redundancy, 3) << "the record's settings come with it";
    // Once connected, the record is saved with the address that was found, no longer with the
    // name. The route that waited is still there.
    EXPECT_EQ(savedKnown(front.service),
              (std::vector<std::string>{"Studio at 127.0.0.1:5004", "midiin:Keys to peer@Studio"}));
    // Still the one warning from the offline part: finding the name later adds none.
    EXPECT_EQ(warnings(front.service).size(), 1u);
}

TEST(SettingsReads, ALoadedPresetReplacesTheSavedConnectionsThatWaitAsItReplacesPeers) {
    test::TableLookUp offline;
    test::UnstartedFront front;
    spit(front.folder / "engine.json", R"({"known": [{"name": "Studio", "host": "studio.example", "port": 5004},
                                                     {"name": "Desk", "host": "10.1", "port": 5004}],
                                           "routes": [{"from": "midiin:Keys", "to": "peer@Studio"}]})");
    front.service.secondRead();
    // Two connections and one route, all waiting: the state the preset has to replace.
    ASSERT_EQ(savedKnown(front.service).size(), 3u);
    // The preset names Studio (which it cannot reach either), not Desk.
    const juce::var preset = juce::JSON::parse(R"({"name": "Tour", "known": [{"name": "Studio", "port": 0}]})");
    // The hold lasts to the end of the test, so loadPreset and the save inside savedKnown both run
    // under the service's lock.
    std::lock_guard hold(front.service.mutex);
    front.service.loadPreset(preset);
    // Studio keeps its saved host and port because the preset's own record has port 0 and no host.
    // Desk goes as the preset does not name it, and the route goes as the preset has none.
    EXPECT_EQ(savedKnown(front.service), std::vector<std::string>{"Studio at studio.example:5004"});
}

TEST(SettingsReads, AnOscEndpointWithAShorthandSendAddressStaysSavedAndTheUserHearsIt) {
    test::TableLookUp lookUp;
    test::UnstartedFront front;
    spit(front.folder / "engine.json",
         R"({"osc": [{"id": "lights", "name": "Lights", "sendHost": "10.1", "sendPort": 9000}]})");
    front.service.secondRead();
    EXPECT_EQ(warnings(front.service),
              std::vector<std::string>{"The saved OSC endpoint \"Lights\" was not opened: its send address \"10.1\" "
                                       "is not four numbers from 0 to 255 with dots between them. Set it again with "
                                       "its whole address."});
    front.service.save();
    juce::var doc;
    ASSERT_EQ(readSettings(front.service.settingsFile(), doc), SettingsRead::object);
    // The address is saved as the user typed it, so it can still be seen and corrected.
    EXPECT_EQ(doc["osc"][0]["sendHost"].toString(), "10.1");
    EXPECT_TRUE(lookUp.names().empty());
}

TEST(SettingsReads, TheSessionNameCommandKeepsAnUnreadableFileAsideToo) {
    test::TempFolder folder;
    spit(folder / "engine.json", "{ broken");
    Service service;
    service.dataDir = folder.path();
    // Neither read has run, so the command itself is the first to meet the broken file and has to
    // set it aside before it writes.
    const std::string reply = api::answer([&](const juce::var& r, juce::String& e) { return service.handle(r, e); },
                                          R"({"cmd":"settings","sessionName":"Stage left"})");
    EXPECT_EQ(reply, R"({"ok": true, "result": {"restartNeeded": true}})");
    ASSERT_EQ(asides(folder).size(), 1u);
    EXPECT_EQ(settingsSlurp(asides(folder)[0]), "{ broken");
    juce::var doc;
    ASSERT_EQ(readSettings(folder / "engine.json", doc), SettingsRead::object);
    // The new file holds the name from the command; nothing of the broken text was needed for it.
    EXPECT_EQ(doc["sessionName"].toString(), "Stage left");
    EXPECT_FALSE(fs::exists(folder / "engine.json.tmp"));
}

TEST(SettingsReads, TheSessionNameCommandRewritesOnlyItsMember) {
    test::TempFolder folder;
    spit(folder / "engine.json", R"({"version": 1, "sessionName": "Old", "presets": [{"name": "A"}], "x": 5})");
    Service service;
    service.dataDir = folder.path();
    // Called without a read before it, so members such as "presets" and "x" can only come through
    // from the file itself.
    service.writeSessionName("New");
    juce::var doc;
    ASSERT_EQ(readSettings(folder / "engine.json", doc), SettingsRead::object);
    // The order counts too: the new name takes the old one's place in second position and is not
    // added at the end.
    EXPECT_EQ(settingsKeys(doc), (std::vector<std::string>{"version", "sessionName", "presets", "x"}));
    EXPECT_EQ(doc["sessionName"].toString(), "New");
    EXPECT_NE(settingsSlurp(folder / "engine.json").find("\r\n"), std::string::npos);
    // The regular save takes the new name from then on.
    service.save();
    ASSERT_EQ(readSettings(folder / "engine.json", doc), SettingsRead::object);
    EXPECT_EQ(doc["sessionName"].toString(), "New");
    // A full save is built from the service's state and not from the file, so a member the service
    // does not know is lost there.
    EXPECT_FALSE(doc.hasProperty("x"));
}

TEST(SettingsReads, TheFirstReadTakesWhatShapesTheObjectsStillToBeMade) {
    test::TempFolder folder;
    // The text is 6 + 65528 + 2 = 65536 characters here, and 65537 with the space JUCE writes
    // after the colon. The case that uses it expects the face to be refused for its size.
    const std::string bigFace = R"({"x":")" + std::string(65537 - 9, 'a') + "\"}";
    // The first case sets everything. The second has a name from the command line, which wins over
    // the file, and an empty update address, which gives the default. The third has wrong types:
    // they fall back to defaults, except that an autoReconnect of 0 counts as false.
    const struct {
        std::string file;
        std::string name; // given on the command line
        std::string sessionName;
        bool autoReconnect;
        // Whether a face with members is expected after the read.
        bool face;
        std::string updateUrl;
        std::string relay;
        bool forceRelay;
    } cases[] = {
        {R"({"sessionName":"Desk","autoReconnect":false,"face":{"t":1},"updates":{"url":"https://u"},
            "wan":{"relay":"https://r","forceRelay":true}})",
         "", "Desk", false, true, "https://u", "https://r", true},
        {R"({"sessionName":"Desk","face":)" + bigFace + R"(,"updates":{"url":""},"wan":{"relay":"https://r"}})",
         "Given", "Given", true, false, front::kUpdateList, "https://r", false},
        {R"({"face":[1],"updates":"https://u","wan":true,"autoReconnect":0})", "", "", false, false, front::kUpdateList,
         kRelayService, false},
    };
    for (const auto& c : cases) {
        spit(folder / "engine.json", c.file);
        // A new Service for each case, so nothing taken from one file can hide a failure in the
        // next.
        Service service;
        service.dataDir = folder.path();
        service.config.name = c.name;
        service.firstRead();
        EXPECT_EQ(service.config.name, c.sessionName) << c.file;
        EXPECT_EQ(service.config.autoReconnect, c.autoReconnect) << c.file;
        // The face stays an object even when the file's is refused. It is then empty, so the
        // number of members tells the two apart.
        EXPECT_EQ(service.face.getDynamicObject()->getProperties().size() > 0, c.face) << c.file;
        EXPECT_EQ(service.updateUrl, c.updateUrl) << c.file;
        EXPECT_EQ(service.wanSettings.relay, c.relay) << c.file;
        EXPECT_EQ(service.wanSettings.forceRelay, c.forceRelay) << c.file;
    }
}

TEST(SettingsWrite, AFreshFrontWritesEveryMemberInOrder) {
    test::TempFolder folder;
    Service service;
    service.dataDir = folder.path();
    // Set by hand so that the check after the save shows the save clearing it.
    service.dirty = true;
    service.save();
    EXPECT_FALSE(service.dirty.load());
    juce::var doc;
    ASSERT_EQ(readSettings(folder / "engine.json", doc), SettingsRead::object);
    // Compares the whole list, so a new, missing or moved member fails here. "updates" is absent
    // because the address is still the default.
    EXPECT_EQ(settingsKeys(doc),
              (std::vector<std::string>{"version", "sessionName", "autoReconnect", "known", "routes", "ipmidi", "osc",
                                        "budgets", "trafficKeep", "audio", "devices", "presets", "lastPreset",
                                        "wireless", "face", "allowManage"}));
    EXPECT_EQ(settingsKeys(doc["audio"]),
              (std::vector<std::string>{"input", "ndiSend", "ndiName", "output", "enabled", "accept", "targetMs",
                                        "copies", "internetLowDelay", "codec", "kbps", "talkInput", "sendTo"}));
    service.updateUrl = "https://elsewhere";
    service.save();
    ASSERT_EQ(readSettings(folder / "engine.json", doc), SettingsRead::object);
    // Counting from 0, "face" is 14 and "allowManage" was 15. "updates" goes in between and moves
    // "allowManage" to 16.
    EXPECT_EQ(settingsKeys(doc)[15], "updates");
    EXPECT_EQ(doc["updates"]["url"].toString(), "https://elsewhere");
}

} // namespace
} // namespace orvane
