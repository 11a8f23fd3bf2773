// The API's profile commands: the list with the folder and its error lines,
// a reload, the manifest plan, and devices made from profiles.
#include "service/api/ApiMessages.h"
#include "service/front/Service.h"
#include "tests/service/front_answer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvane {
namespace {

using ProfilesAnswer = test::FrontAnswer;

// Binary mode puts the text on disk byte for byte, and an existing file is replaced. The stream
// closes on return, so a "profiles.reload" sent afterwards finds the complete text.
void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The members are pasted in as raw JSON without escaping, so the caller passes ready "name": value
// pairs. With "u", "lights" and "universes": 9 the text ends in "kind": "lights", "universes": 9}.
std::string definition(const std::string& id, const std::string& kind, const std::string& members,
                       const std::string& version = "1.0.0") {
    return R"({"schema": "qz.orvane.device/1", "id": ")" + id + R"(", "version": ")" + version + R"(", "kind": ")" +
           kind + "\", " + members + "}";
}

// A front without an engine, in a private data folder.
struct ProfilesFront {
    // The order matters: loadProfiles comes last, once dataDir points into the private folder and
    // its "profiles" folder exists.
    ProfilesFront() {
        service.dataDir = folder.path();
        std::filesystem::create_directory(folder / "profiles");
        service.loadProfiles();
    }
    ProfilesAnswer operator()(const std::string& request) { return test::askFront(service, request); }
    // Asks the host directly instead of sending a command, so the tests compare what was really
    // made with what the answer claimed.
    juce::var describe(const juce::var& id) {
        return juce::JSON::parse(juce::String::fromUTF8(service.host.describe(id.toString().toStdString()).c_str()));
    }
    // Declared before the service and so destroyed after it: the data folder outlives the service
    // that uses it.
    test::TempFolder folder;
    Service service;
};

// The pointer leads into the array that the list shares with the answer, so it is good only until
// that answer is assigned again. A list that is not an array must not be passed.
const juce::var* listed(const juce::var& list, const char* id) {
    for (const auto& item : *list.getArray())
        if (item["id"].toString() == id) return &item;
    return nullptr;
}

TEST(ProfileCommands, ListTheStoreAndTheFoldersErrorsAndReloadIt) {
    ProfilesFront front;
    ProfilesAnswer a = front(R"({"cmd":"profiles"})");
    ASSERT_TRUE(a.ok) << a.error;
    // The folder is still empty here, so the nine profiles are those the service brings along.
    EXPECT_EQ(a.result["profiles"].size(), 9);
    EXPECT_EQ(a.result["folder"].toString().toStdString(), front.folder / "profiles");
    ASSERT_TRUE(a.result["errors"].isArray());
    EXPECT_EQ(a.result["errors"].size(), 0);

    // The id is that of a built-in profile while the file name is not: the id decides what gets
    // replaced. The second file asks for 9 universes, one above the limit of 8, and must end up as
    // an error line.
    write(front.folder / "profiles/x.json", definition("daw-hui-8", "daw", R"("protocol": "hui", "strips": 8)"));
    write(front.folder / "profiles/u.json", definition("u", "lights", R"("universes": 9)"));
    a = front(R"({"cmd":"profiles.reload"})");
    ASSERT_TRUE(a.ok) << a.error;
    // The reload itself answers with an empty object. Errors and changes show up only in the next
    // "profiles" answer.
    EXPECT_EQ(juce::JSON::toString(a.result, true), "{}");
    a = front(R"({"cmd":"profiles"})");
    const juce::var* hui = listed(a.result["profiles"], "daw-hui-8");
    ASSERT_NE(hui, nullptr);
    EXPECT_EQ((*hui)["source"].toString(), "folder");
    EXPECT_EQ((*hui)["file"].toString(), "x.json");
    ASSERT_EQ(a.result["errors"].size(), 1);
    // An error line is made of the file name, the member with its value in quotes, and the
    // permitted range.
    EXPECT_EQ(a.result["errors"][0].toString(), "u.json: universes = \"9\": 1-8 universes.");

    // Gone from the folder: the built-in comes back and the error goes.
    std::filesystem::remove(front.folder / "profiles/x.json");
    std::filesystem::remove(front.folder / "profiles/u.json");
    front(R"({"cmd":"profiles.reload"})");
    a = front(R"({"cmd":"profiles"})");
    EXPECT_EQ((*listed(a.result["profiles"], "daw-hui-8"))["source"].toString(), "built-in");
    EXPECT_EQ(a.result["errors"].size(), 0);
    // Reading profiles, even with replacements and errors, does not count as a change to the
    // set-up.
    EXPECT_FALSE(front.service.dirty.load());
}

TEST(ProfileCommands, PlanAManifest) {
    ProfilesFront front;
    // A SHA-256 in hex has 64 digits, so this has the right length without belonging to a real
    // download.
    const std::string digest(64, 'f');
    ProfilesAnswer a =
        front(R"({"cmd":"profiles.plan","manifest":{"schema":"qz.orvane.profiles/1","profiles":[)"
              R"({"id":"daw-hui-8","version":"1.0.0","url":"https://x/a","sha256":")" +
              digest + R"("},{"id":"daw-hui-8","version":"1.2","url":"https://x/b","sha256":")" + digest +
              R"("},{"id":"new","version":3,"url":"https://x/c","sha256":")" + digest + R"("}]}})");
    ASSERT_TRUE(a.ok) << a.error;
    // Three entries go in and two come out. The first wants 1.0.0, which is already there; 1.2 is
    // newer and stays.
    ASSERT_EQ(a.result.size(), 2);
    EXPECT_EQ(juce::JSON::toString(a.result[0], true),
              R"({"id": "daw-hui-8", "have": "1.0.0", "want": "1.2", "url": "https://x/b"})");
    // A profile not yet present has an empty "have", and the version given as the number 3 comes
    // out as the text "3".
    EXPECT_EQ(juce::JSON::toString(a.result[1], true),
              R"({"id": "new", "have": "", "want": "3", "url": "https://x/c"})");

    // An array around the manifest, a plain string and no manifest at all get the same refusal.
    // The comma is added only when there is text to follow, so the request stays valid JSON.
    for (const char* manifest : {R"("manifest":[{"schema":"qz.orvane.profiles/1"}])", R"("manifest":"x")", ""}) {
        a = front(std::string(R"({"cmd":"profiles.plan")") + (*manifest ? "," : "") + manifest + "}");
        EXPECT_FALSE(a.ok) << manifest;
        EXPECT_EQ(a.error, "Not a profile manifest (schema qz.orvane.profiles/1).");
        EXPECT_TRUE(a.result.isVoid());
    }
    // With the right schema a missing profile list is no error: the plan is simply empty.
    a = front(R"({"cmd":"profiles.plan","manifest":{"schema":"qz.orvane.profiles/1"}})");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.result.size(), 0);
}

TEST(ProfileCommands, MakeDevicesFromProfiles) {
    ProfilesFront front;
    ProfilesAnswer a = front(R"({"cmd":"device.fromProfile","profile":"rehearsal-8"})");
    ASSERT_TRUE(a.ok) << a.error;
    // Unlike a reload, making a device changes the set-up and marks it for saving.
    EXPECT_TRUE(front.service.dirty.load());
    juce::var mixer = front.describe(a.result["id"]);
    EXPECT_EQ(mixer["name"].toString(), "Rehearsal 8 + 2 buses");
    EXPECT_EQ(static_cast<int>(mixer["sizes"]["ch"]), 8);
    EXPECT_EQ(static_cast<int>(mixer["sizes"]["fx"]), 1);
    EXPECT_EQ(static_cast<int>(mixer["sizes"]["bus"]), 2);
    EXPECT_EQ(static_cast<int>(mixer["sizes"]["dca"]), 0);
    EXPECT_EQ(mixer["strips"]["ch"][0]["name"].toString(), "Kick");
    EXPECT_EQ(mixer["strips"]["ch"][1]["name"].toString(), "Snare");
    EXPECT_EQ(mixer["strips"]["bus"][0]["name"].toString(), "Mon 1");

    a = front(R"({"cmd":"device.fromProfile","profile":"daw-mackie-16","device":"daw-a","name":"Studio"})");
    ASSERT_TRUE(a.ok) << a.error;
    // A given id and name are used as they are; the first request left both to the service.
    EXPECT_EQ(a.result["id"].toString(), "daw-a");
    const juce::var daw = front.describe("daw-a");
    EXPECT_EQ(daw["kind"].toString(), "daw");
    EXPECT_EQ(daw["name"].toString(), "Studio");
    // For this kind "strips" is a plain count, where the mixer above holds an object of named
    // strips.
    EXPECT_EQ(static_cast<int>(daw["strips"]), 16);

    a = front(R"({"cmd":"device.fromProfile","profile":"stage-panel"})");
    ASSERT_TRUE(a.ok) << a.error;
    const juce::var panel = front.describe(a.result["id"]);
    EXPECT_EQ(static_cast<int>(panel["cols"]), 4);
    EXPECT_EQ(static_cast<int>(panel["rows"]), 2);
    const char* labels[] = {"Video 1", "Video 2", "Video 3", "Lyrics", "Walk-in", "Countdown", "Stage FX", "Black"};
    // Stops the test before the loop reads pads that are not there: 4 columns by 2 rows need 8.
    ASSERT_GE(panel["pads"].size(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(panel["pads"][i]["label"].toString(), labels[i]);
    EXPECT_EQ(panel["pads"][7]["send"].toString(), "note 1 43");
}

TEST(ProfileCommands, RefuseWhatCannotBeMade) {
    ProfilesFront front;
    write(front.folder / "profiles/p.json", definition("later", "lights", R"("status": "planned", "universes": 9)"));
    front(R"({"cmd":"profiles.reload"})");
    // Cleared after the reload, so that the check at the end speaks for the refused requests
    // alone.
    front.service.dirty = false;
    const struct {
        const char* request;
        const char* error;
    } cases[] = {
        {R"({"cmd":"device.fromProfile","profile":"nothing"})", "No such profile."},
        {R"({"cmd":"device.fromProfile","profile":"Rehearsal-8"})", "No such profile."},
        {R"({"cmd":"device.fromProfile"})", "No such profile."},
        {R"({"cmd":"device.fromProfile","profile":"later"})", "That profile is planned, not built yet."},
        {R"({"cmd":"device.fromProfile","profile":"lights-8","device":"a b"})",
         "A device id is letters, digits and dashes."},
    };
    for (const auto& c : cases) {
        const ProfilesAnswer a = front(c.request);
        EXPECT_FALSE(a.ok) << c.request;
        EXPECT_EQ(a.error, c.error) << c.request;
        EXPECT_TRUE(a.result.isVoid()) << c.request;
    }
    // After five refusals no half-made device may be left in the host.
    EXPECT_EQ(front.service.host.list(), "[]");
    EXPECT_FALSE(front.service.dirty.load());
}

} // namespace
} // namespace orvane
