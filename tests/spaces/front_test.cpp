// The spaces in the engine front: the "space" commands handed over as JSON
// text, service mode refusing local changes, the "spaces" key of the state
// record, and "spaces.json" kept aside when unreadable and retried when a
// write fails.
#include "midi/Utf8.h"
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"
#include "spaces_support.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// One reply in two forms: the fields as JUCE parsed them, and the raw text for tests that must
// read characters JUCE's parser does not join.
struct Answer {
    bool ok;
    std::string error;
    juce::var result;
    std::string text; // the reply as it was sent
};

// A front whose engine is made but not started, with its spaces made from
// what "spaces.json" holds (when given), in a private folder.
struct Front {
    // The order matters: the folder must exist before the file is written, and the file must be
    // complete before makeSpaces reads it. The unnamed stream closes at the end of its statement,
    // which sees to that.
    explicit Front(const std::string& file = "", bool make = true) {
        // mkdtemp writes the final name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/orvane-spaces-XXXXXX";
        folder = mkdtemp(name);
        service.dataDir = folder;
        service.engine = std::make_unique<Engine>(test::spacesConfig("Stage Mac"));
        if (!file.empty()) std::ofstream(folder + "/spaces.json", std::ios::binary) << file;
        if (make) service.makeSpaces();
    }
    ~Front() { fs::remove_all(folder); }
    Answer operator()(const std::string& request) {
        // The request takes the path of a real one, from text through the service's handler to
        // text, so parsing and escaping are tested along with the command.
        const std::string text =
            api::answer([this](const juce::var& r, juce::String& e) { return service.handle(r, e); }, request);
        const juce::var reply = juce::JSON::parse(juce::String::fromUTF8(text.c_str()));
        return {static_cast<bool>(reply["ok"]), reply["error"].toString().toStdString(), reply["result"], text};
    }
    std::vector<std::string> alerts() {
        // The history has its own mutex, and it is held while the texts are copied out.
        std::lock_guard hold(service.historyMutex);
        std::vector<std::string> texts;
        for (const auto& [number, alert] : service.alertHistory.entries())
            texts.push_back(alert.level + ": " + alert.text);
        return texts;
    }
    // A missing file reads as an empty string, so tests that care about the difference ask the
    // file system whether it exists.
    std::string file(const std::string& name = "spaces.json") const {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string folder;
    Service service;
};

// The tests compare the whole sentence, so it also proves which space is named: "First", not the
// pending one listed before it.
const std::string kBlocked =
    "Service mode is on in \"First\": routes, devices and mappings can't change until it is unlocked with the PIN.";

TEST(FrontSpaces, ServiceModeFromALoadedShowRefusesLocalChangesInTheFirstBlockingSpacesWords) {
    Front front(R"({"person":"Ana","spaces":[
        {"id":"p","name":"Pending","pending":true,"members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true}},
        {"id":"a","name":"First","members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true}},
        {"id":"b","name":"Second","members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true}}]})");
    // Each request is marked by whether service mode must stop it. Filters of a peer are stopped
    // but "keep" is not; the role "target.host" is stopped but a fader move is not. One forbidden
    // role stops a whole "sets" list, while entries that are not pairs count for nothing, even
    // when they name "target.host".
    const struct {
        const char* request;
        bool blocked;
    } cases[] = {
        {R"({"cmd":"addRoute","route":{"from":"midiin:A","to":"midiout:B"}})", true},
        {R"({"cmd":"updateRoute","id":1,"route":{}})", true},
        {R"({"cmd":"removeRoute","id":1})", true},
        {R"({"cmd":"device.add","kind":"pads"})", true},
        {R"({"cmd":"device.remove","id":"x"})", true},
        {R"({"cmd":"proposal.accept","id":1})", true},
        {R"({"cmd":"setPeer","id":1,"filters":{"clock":true}})", true},
        {R"({"cmd":"setPeer","id":1,"keep":true})", false},
        {R"({"cmd":"device.set","id":"desk","role":"target.host","value":"10.0.0.9"})", true},
        {R"({"cmd":"device.set","id":"desk","role":"ch:1.fader","value":"0.5"})", false},
        {R"({"cmd":"device.set","id":"desk","sets":[["ch:1.fader",0.5],["strip.2.name","Kick"]]})", true},
        {R"({"cmd":"device.set","id":"desk","sets":[["target.host"],["ch:1.fader",1,2],"map.add"]})", false},
    };
    for (const auto& c : cases) {
        const Answer a = front(c.request);
        // Just the error is compared, not success: a request that service mode lets through may
        // still fail for a reason of its own.
        EXPECT_EQ(a.error == kBlocked, c.blocked) << c.request << ": " << a.error;
    }
    // Changing the space itself is refused too, with a different sentence that names the space
    // being changed.
    EXPECT_EQ(front(R"({"cmd":"space.set","space":"a","name":"x"})").error,
              "Service mode is on: unlock it with the PIN before changing \"First\".");
    // Sharing devices still works while the space is locked.
    EXPECT_TRUE(front(R"({"cmd":"space.share","space":"a","devices":["desk"]})").ok);
    const juce::var view = front(R"({"cmd":"spaces"})").result;
    EXPECT_TRUE(static_cast<bool>(view["blocked"]));
    // The view names the last of the blocking spaces, whereas the refusal above names the first.
    EXPECT_EQ(view["blockedIn"].toString(), "Second");

    // A pending show alone never blocks, though the view counts it.
    Front pending(R"({"spaces":[{"id":"p","name":"Pending","pending":true,
        "members":[{"orvane":"Stage Mac","role":"owner"}],"live":{"showOn":true}}]})");
    // The request may fail or not; the error just must not begin with the words of service mode.
    EXPECT_NE(pending(R"({"cmd":"addRoute","route":{"from":"midiin:A","to":"midiout:B"}})").error.rfind("Service", 0),
              0u);
    EXPECT_TRUE(static_cast<bool>(pending(R"({"cmd":"spaces"})").result["blocked"]));
}

TEST(FrontSpaces, CommandsGoOverAsJsonTextAndTheirRepliesComeBackAsValues) {
    Front front;
    // The name mixes a two-byte, a three-byte and a four-byte character, all sent as JSON escapes,
    // the last as a surrogate pair.
    const Answer made = front(R"({"cmd":"space.create","template":"church","name":"\u00c9glise \u2605 \ud83c\udfb9",)"
                              R"("org":"Saint Ann's"})");
    ASSERT_TRUE(made.ok) << made.error;
    const juce::String id = made.result["id"].toString();
    // The id starts with the template's name; the rest is not fixed, so the test reads it from the
    // reply and uses it in later requests.
    EXPECT_TRUE(id.startsWith("church-"));
    // Read back with the spaces' reader: JUCE's leaves a surrogate pair as two halves.
    const sj::V space = sj::parse(front(R"({"cmd":"spaces"})").text)["result"]["spaces"][size_t{0}];
    EXPECT_EQ(space["name"].str(), "\xC3\x89glise \xE2\x98\x85 \xF0\x9F\x8E\xB9");
    EXPECT_EQ(space["org"].str(), "Saint Ann's");
    // The command succeeds with an empty result, so the new value has to be fetched with "spaces".
    EXPECT_EQ(static_cast<double>(
                  front(R"({"cmd":"space.set","space":")" + id.toStdString() + R"(","budgetMs":12.75})").result.size()),
              0.0);
    // 12.75 is rounded to the nearest whole millisecond, 13; cutting it off would give 12.
    EXPECT_EQ(static_cast<int>(front(R"({"cmd":"spaces"})").result["spaces"][0]["budgetMs"]), 13);

    const Answer refused = front(R"({"cmd":"space.create","template":"foo"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Unknown template.");
    // A refused command carries no result at all, not an empty one.
    EXPECT_TRUE(refused.result.isVoid());
    // An unknown command that merely begins with "space" gets the spaces' own answer. It names no
    // space, hence this text.
    EXPECT_EQ(front(R"({"cmd":"spaceship"})").error, "No such space.");

    // The state record ends with the spaces, the same document as "spaces".
    const juce::var state = front(R"({"cmd":"state"})").result;
    const auto& properties = state.getDynamicObject()->getProperties();
    // The properties keep the order in which they were written, so the last name shows where the
    // key stands in the record.
    EXPECT_EQ(properties.getName(properties.size() - 1).toString(), "spaces");
    EXPECT_EQ(state["spaces"]["self"].toString(), "Stage Mac");
    EXPECT_EQ(state["spaces"]["spaces"].size(), 1);
}

TEST(FrontSpaces, AnUnreadableSpacesFileIsKeptAsideAndTheSpacesStartEmpty) {
    // Three ways to be unreadable: JSON that breaks off, valid JSON that is no object, and bytes
    // that are no JSON.
    for (const std::string& text :
         {std::string("{\"spaces\":[{\"id\":\"s\""), std::string("[1,2,3]"), std::string("\xFF\xFE garbage")}) {
        Front front(text);
        const auto alerts = front.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        // The name set aside is not known beforehand, so it is cut out of the alert: nine
        // characters for kept as and its opening quote, then up to the closing quote.
        const size_t from = alerts[0].find("kept as \"") + 9, to = alerts[0].find('"', from);
        const std::string aside = alerts[0].substr(from, to - from);
        EXPECT_EQ(alerts[0], "problem: \"spaces.json\" could not be read; it was kept as \"" + aside +
                                 "\" and the spaces started empty.");
        EXPECT_EQ(aside.rfind("spaces.json.unreadable-", 0), 0u);
        EXPECT_EQ(front.file(aside), text);
        // The file is moved, not copied, which leaves the name free for the next save.
        EXPECT_FALSE(fs::exists(front.folder + "/spaces.json"));
        EXPECT_EQ(front(R"({"cmd":"spaces"})").result["spaces"].size(), 0);
        // A later save creates a new "spaces.json" and must leave the file set aside byte for byte
        // as it was.
        front.service.saveSpaces();
        EXPECT_EQ(front.file().rfind(R"({"version":1,"person":"","spaces":[])", 0), 0u);
        EXPECT_EQ(front.file(aside), text);
    }
    // A missing file is no problem at all, and neither is an empty object.
    Front fresh;
    // An empty object loads as a document without spaces, so it is not set aside.
    Front empty("{}");
    EXPECT_TRUE(fresh.alerts().empty());
    EXPECT_TRUE(empty.alerts().empty());
}

TEST(FrontSpaces, AFailedWriteIsTriedAgainEverySecondWithOneWarningARun) {
    Front front;
    const std::string warning = "warning: \"spaces.json\" could not be written in the data folder; the spaces are kept "
                                "here and saved as soon as it can be written again.";
    // The spaces are written to this temporary name first, so a folder standing there makes the
    // write fail without touching "spaces.json".
    fs::create_directory(front.folder + "/spaces.json.tmp"); // nothing can be written over a folder
    ASSERT_TRUE(front(R"({"cmd":"space.person","name":"Ana"})").ok);
    // pass takes the time as an argument, so the test moves through seconds by adding to this
    // value instead of sleeping.
    const uint64_t now = monotonicMs();
    // The first try comes at once, fails on the folder and gives the warning.
    front.service.pass(now);
    EXPECT_EQ(front.alerts(), std::vector<std::string>{warning});
    ASSERT_TRUE(front(R"({"cmd":"space.person","name":"Bo"})").ok);
    front.service.pass(now + 500); // changed again, but not a second since the last try
    // More than a second after the try at 0, so it is made again. It fails as well, but belongs to
    // the same run of failures and gives no second warning.
    front.service.pass(now + 1500);
    EXPECT_EQ(front.alerts(), std::vector<std::string>{warning});
    EXPECT_FALSE(fs::exists(front.folder + "/spaces.json"));

    fs::remove(front.folder + "/spaces.json.tmp");
    // The way is clear again, but only 100 ms have passed since that try, so nothing is written
    // yet.
    front.service.pass(now + 1600); // the last try was at 1500
    EXPECT_FALSE(fs::exists(front.folder + "/spaces.json"));
    front.service.pass(now + 2600);
    // The file holds "Bo", the latest name: a retry writes the present state, not the one whose
    // write failed.
    EXPECT_EQ(front.file().rfind(R"({"version":1,"person":"Bo",)", 0), 0u);
    // Written now: nothing more until the count moves.
    fs::create_directory(front.folder + "/spaces.json.tmp");
    // The folder is back in the way, so a needless write would fail and warn. The alert count
    // staying at 1 shows that none was tried.
    front.service.pass(now + 5000);
    EXPECT_EQ(front.alerts().size(), 1u);
    // A new run of failures is told once more.
    ASSERT_TRUE(front(R"({"cmd":"space.person","name":"Cy"})").ok);
    front.service.pass(now + 6000);
    // The successful write ended the first run, so this failure warns again.
    EXPECT_EQ(front.alerts(), (std::vector<std::string>{warning, warning}));
    // "Cy" could not be written, and the file still holds the last good state, whole.
    EXPECT_EQ(front.file().rfind(R"({"version":1,"person":"Bo",)", 0), 0u);
}

// The name that the front gives a space's session log at a moment.
std::string sessionLogName(const std::string& name, std::time_t at) {
    std::tm local{};
    // The stamp is in local time and goes down to the minute, so two exports within one minute get
    // the same name.
    localtime_r(&at, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &local);
    // The name goes in as it is, so this helper fits plain names such as "Gig", not those the
    // front has to clean.
    return "session log " + name + " " + stamp + ".csv";
}

TEST(FrontSpaces, TheSessionLogIsWrittenInTheDataFolderUnderAPlainNameWithItsRecordsCounted) {
    // A name from another Orvane's definition, with separators and controls.
    Front front(
        R"({"spaces":[{"id":"a","name":"../Easter\t/\u0085Service: \"2\"","members":[{"orvane":"Stage Mac","role":"owner"}],
        "log":[{"t":1767268800000,"who":"Ana","kind":"people","level":"ok","event":"Announcement","detail":"one\ntwo"},
               {"t":1767268801000,"who":"Bo","kind":"changes","level":"ok","event":"Scene saved","detail":"\"Scene 1\", 0 items"}]}]})");
    const Answer a = front(R"({"cmd":"space.export","space":"a"})");
    ASSERT_TRUE(a.ok) << a.error;
    const std::string file = a.result["file"].toString().toStdString();
    // The name begins with "../", so the folder is checked first: the file must lie directly in
    // the data folder.
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(front.folder));
    const std::string name = fs::path(file).filename();
    // The separators, the tab and the control character are dropped, not replaced, so "Easter" and
    // "Service" close up. The two dots stay; without a slash they are ordinary characters.
    EXPECT_EQ(name.substr(0, 23), "session log ..EasterSer") << name;
    for (const char c : name) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == '/' || c == ':') << name;
    // U+0085 is a control character whose UTF-8 bytes, C2 85, both lie above 0x20, so the loop
    // above would not notice it.
    EXPECT_EQ(name.find("\xC2\x85"), std::string::npos);
    EXPECT_EQ(name.substr(name.size() - 4), ".csv");
    EXPECT_EQ(static_cast<int>(a.result["rows"]), 2) << "a line feed inside a field starts no row";

    const std::string text = front.file(name);
    // The header row ends in CR LF, and the 35th character is the first digit of the year in the
    // first record's time.
    EXPECT_EQ(text.substr(0, 35), "time,who,kind,level,event,detail\r\n2");
    // The line feed inside "one\ntwo" becomes CR LF as well; a doubled CR would mean that line
    // ends were converted twice.
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    // Read back as a spreadsheet program would.
    std::ofstream(front.folder + "/read.py")
        << "import csv,sys\n"
           "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
           "print(len(rows)-1, rows[0][5], rows[1][2], rows[1][5].replace('\\r\\n','|'), rows[2][5], sep=';')\n";
    // The file name contains blanks, so it is quoted for the shell.
    const std::string read = test::commandOutput("/usr/bin/python3 " + front.folder + "/read.py '" + file + "'");
    // Two records besides the header; the line break inside the field survives as one CR LF, shown
    // as "|", and the quotes around Scene 1 come back single.
    EXPECT_EQ(read, "2;detail;people;one|two;\"Scene 1\", 0 items\n");
}

TEST(FrontSpaces, ASessionLogThatCannotBeWrittenIsAnErrorAndAnEmptyLogHasNoRows) {
    Front front(R"({"spaces":[{"id":"a","name":"Gig","members":[{"orvane":"Stage Mac","role":"owner"}]}]})");
    const Answer empty = front(R"({"cmd":"space.export","space":"a"})");
    ASSERT_TRUE(empty.ok) << empty.error;
    // The header is not counted, so an empty log still gives a file, with 0 rows.
    EXPECT_EQ(static_cast<int>(empty.result["rows"]), 0);
    EXPECT_EQ(front.file(fs::path(empty.result["file"].toString().toStdString()).filename()),
              "time,who,kind,level,event,detail\r\n");

    // A folder in the file's place, for this minute and the next.
    const std::time_t now = std::time(nullptr);
    // The first export's file has to go, or no folder could be made under its name.
    fs::remove(empty.result["file"].toString().toStdString());
    // The name contains the minute, which may turn between here and the export, so both possible
    // names are blocked.
    for (const std::time_t at : {now, now + 60}) fs::create_directory(front.folder + "/" + sessionLogName("Gig", at));
    const Answer failed = front(R"({"cmd":"space.export","space":"a"})");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error.substr(0, 16), "Could not write ");
    EXPECT_EQ(front(R"({"cmd":"space.export","space":"b"})").error, "No such space.");

    // A long name of four-byte characters still fits the file system's 255 bytes.
    std::string clefs;
    // 100 characters of four bytes are 400 bytes, well past the limit, so the name has to be
    // shortened.
    for (int i = 0; i < 100; ++i) clefs += "\xF0\x9D\x84\x9E";
    Front wide(R"({"spaces":[{"id":"a","name":")" + clefs +
               R"(","members":[{"orvane":"Stage Mac","role":"owner"}]}]})");
    ASSERT_TRUE(wide(R"({"cmd":"space.export","space":"a"})").ok);
    // Read from the folder: the reply's JSON escapes the characters as pairs.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(wide.folder))
        if (entry.path().extension() == ".csv") names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_LE(names[0].size(), 255u);
    // The 12 bytes of "session log " and one whole character of four make 16, which shows that the
    // name was shortened and not left out.
    EXPECT_EQ(names[0].substr(0, 16), "session log \xF0\x9D\x84\x9E");
    // Cutting at a byte count alone could split a character and leave a name that is no valid
    // UTF-8.
    EXPECT_TRUE(isCleanUtf8(names[0])) << "cut between characters";
}

} // namespace
} // namespace orvane
