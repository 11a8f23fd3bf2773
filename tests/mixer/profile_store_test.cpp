// Device profiles: the reader and its messages, the settings each kind
// derives, the version rule, the built-in definitions, the store with its
// trial and its folder, and the manifest plan with the verified update.
#include "mixer/ProfileStore.h"
#include "support/DecimalComma.h"
#include "support/NameLookUp.h"
#include "support/TempFolder.h"
#include "support/UdpPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <juce_core/juce_core.h>
#include <sys/stat.h>

namespace orvane {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// A definition with the given members after a valid head; `kind` in front.
std::string definition(const std::string& kind, const std::string& members = "", const std::string& id = "p1",
                       const std::string& version = "\"1.0.0\"") {
    // The version goes in exactly as passed, so a caller gives "\"1.0.0\"" with its own quotes for
    // a string and "1.5" for a bare JSON number. Both forms are legal in a profile and take
    // different ways to a version text.
    std::string text = R"({"schema": "qz.orvane.device/1", "id": ")" + id + R"(", "version": )" + version +
                       R"(, "kind": ")" + kind + "\"";
    // Without members no comma is written, as a trailing one would break the JSON. The members
    // follow the fixed head, so a key repeated in them overrides the head: "version": 2 in members
    // makes the profile version 2, not 1.0.0.
    if (!members.empty()) text += ", " + members;
    return text + "}";
}

// Binary mode keeps the bytes as given, which the size limit and the SHA-256 checks below depend
// on. An existing file of that name is replaced.
void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Reads through the stream buffer, so white space and line ends survive for a byte-for-byte
// comparison. A file that can't be opened reads as an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The conversion is spelled out because juce::String's plain const char* constructor expects
// ASCII. Text that isn't JSON gives a void var, whose array is null, so check the size or content
// before walking the result.
juce::var storeParsed(const std::string& text) { return juce::JSON::parse(juce::String::fromUTF8(text.c_str())); }

// The list must hold an array, since its pointer is used unchecked. The result points into that
// array and is good only while the list lives unchanged; nullptr means that no item has the id.
const juce::var* listed(const juce::var& list, const std::string& id) {
    // The loop variable has to be a reference: the address of a copy would dangle once the
    // function returns.
    for (const auto& item : *list.getArray())
        if (item["id"].toString().toStdString() == id) return &item;
    return nullptr;
}

TEST(ProfileReader, RefusesBrokenDefinitionsWithTheirMessages) {
    // A head without id, version or kind, for the cases that leave out or mistype a field which
    // definition() would write correctly.
    const std::string head = R"({"schema": "qz.orvane.device/1", )";
    // Balanced brackets, so that depth alone is what's wrong. With the outer object around them
    // they make 66 levels.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const struct {
        std::string text, message;
    } cases[] = {
        {"not json", "Not a JSON object (or broken JSON)."},
        {definition("daw") + " x", "Not a JSON object (or broken JSON)."},
        {"[" + definition("daw") + "]", "Not a JSON object (or broken JSON)."},
        {"", "Not a JSON object (or broken JSON)."},
        {head + R"("deep": )" + deep + "}", "Not a JSON object (or broken JSON)."},
        {R"({"schema": "qz.orvane.device/2", "id": "a", "version": 1, "kind": "daw"})",
         "schema must be \"qz.orvane.device/1\"."},
        {R"({"id": "a", "version": 1, "kind": "daw"})", "schema must be \"qz.orvane.device/1\"."},
        {definition("daw", "", std::string(65, 'a')), "A profile needs an \"id\" (1-64 characters)."},
        {definition("daw", "", ""), "A profile needs an \"id\" (1-64 characters)."},
        {head + R"("id": 5, "version": 1, "kind": "daw"})", "A profile needs an \"id\" (1-64 characters)."},
        {definition("daw", "", "a b"), "An id is letters, digits, dashes, dots."},
        {definition("daw", "", "\xc3\xbc"), "An id is letters, digits, dashes, dots."},
        {definition("daw", "", "a/b"), "An id is letters, digits, dashes, dots."},
        {definition("daw", "", "p", "\"beta\""), "\"version\" is a number or \"1.2.3\"."},
        {head + R"("id": "a", "kind": "daw"})", "\"version\" is a number or \"1.2.3\"."},
        {definition("daw", "", "p", "\"9999999999.1\""), "\"version\" is a number or \"1.2.3\"."},
        {definition("daw", "", "p", "-1"), "\"version\" is a number or \"1.2.3\"."},
        {definition("Mixer"), "kind is mixer, lights, daw or panel."},
        {definition(""), "kind is mixer, lights, daw or panel."},
        {definition("daw", R"("status": "done")"), "status is planned, built or tested."},
    };
    // Most of these texts are valid but for one field, so the message shows which rule refused it.
    // Lengths sit right at the border: an id of 65 characters fails here, while one of 64 is read
    // in the next test.
    for (const auto& c : cases) {
        Profile out;
        // A refusal has to overwrite this text; an error string left alone would show up as
        // "untouched".
        std::string err = "untouched";
        EXPECT_FALSE(ProfileStore::parse(c.text, out, err)) << c.text;
        EXPECT_EQ(err, c.message) << c.text;
        // rfind with position 0 tests for a prefix. When the version is what fails, the profile
        // must also carry the key -1, the value versionKey() gives for text it can't read.
        if (c.message.rfind("\"version\"", 0) == 0) {
            EXPECT_EQ(out.versionKey, -1) << c.text;
        }
    }
    // 64 deep still reads.
    Profile out;
    std::string err;
    // The outer object counts as a level, so 63 arrays inside it make the 64.
    EXPECT_TRUE(ProfileStore::parse(head + R"("id": "a", "version": 1, "kind": "daw", "deep": )" +
                                        std::string(63, '[') + std::string(63, ']') + "}",
                                    out, err))
        << err;
}

// Kinds have two spellings on input and one in the profile: mixer is stored as ylume and lights as
// deck. A missing or empty name falls back to the id, and a missing or empty status to built.
TEST(ProfileReader, ReadsTheDefinitionsFields) {
    // Longer than the 64 bytes a name may have: it's shortened, not refused, unlike an id that is
    // too long.
    const std::string seventy(70, 'n');
    const struct {
        std::string text;
        // The tested text joins what is there of on, date and by with commas. The status stays
        // tested only if both on and date are given; otherwise the profile still loads, but as
        // built and with a warning.
        std::string id, kind, name, status, tested, version;
        // Worked example: the JSON number 1.5 becomes the text "1.500000", whose second part
        // 500000 is capped at 999, so the key is 1 * 1000000 + 999 * 1000 = 1999000. The string
        // "1.5" would give 1005000 instead.
        int64_t key;
        std::vector<std::string> warnings;
    } cases[] = {
        {definition("mixer", "", "a_b.c-1", "1.5"),
         "a_b.c-1",
         "ylume",
         "a_b.c-1",
         "built",
         "",
         "1.500000",
         1999000,
         {}},
        {definition("ylume", "", std::string(64, 'x'), "\"1\""),
         std::string(64, 'x'),
         "ylume",
         std::string(64, 'x'),
         "built",
         "",
         "1",
         1000000,
         {}},
        {definition("lights", R"("name": ")" + seventy + "\""),
         "p1",
         "deck",
         seventy.substr(0, 64),
         "built",
         "",
         "1.0.0",
         1000000,
         {}},
        {definition("deck", R"("name": "", "status": "")"), "p1", "deck", "p1", "built", "", "1.0.0", 1000000, {}},
        {definition("daw", R"("status": "planned", "version": 2)"), "p1", "daw", "p1", "planned", "", "2", 2000000, {}},
        {definition("panel", R"("status": "tested", "tested": "on my desk")"),
         "p1",
         "panel",
         "p1",
         "built",
         "on my desk",
         "1.0.0",
         1000000,
         {"says tested but names no real device and date (\"tested\": {\"on\", \"date\"}): loaded as built"}},
        {definition("panel", R"("status": "tested", "tested": {"on": "X", "date": "2024-05-01"})"),
         "p1",
         "panel",
         "p1",
         "tested",
         "X, 2024-05-01",
         "1.0.0",
         1000000,
         {}},
        {definition("panel", R"("status": "tested", "tested": {"on": "X", "date": "2024-05-01", "by": "Y"})"),
         "p1",
         "panel",
         "p1",
         "tested",
         "X, 2024-05-01, Y",
         "1.0.0",
         1000000,
         {}},
        {definition("panel", R"("status": "tested", "tested": {"on": "X"})"),
         "p1",
         "panel",
         "p1",
         "built",
         "X",
         "1.0.0",
         1000000,
         {"says tested but names no real device and date (\"tested\": {\"on\", \"date\"}): loaded as built"}},
        {definition("panel", R"("tested": {"on": "X", "by": "Y"})"),
         "p1",
         "panel",
         "p1",
         "built",
         "X, Y",
         "1.0.0",
         1000000,
         {}},
        {definition("daw", R"("bindings": {})"), "p1", "daw", "p1", "built", "", "1.0.0", 1000000, {}},
        {definition("daw", R"("bindings": {"a": 1, "b": {}})"),
         "p1",
         "daw",
         "p1",
         "built",
         "",
         "1.0.0",
         1000000,
         {"2 wire binding(s) listed for reference; the engine's own protocol drivers send in this version"}},
        {definition("daw", R"("bindings": [1, 2])"), "p1", "daw", "p1", "built", "", "1.0.0", 1000000, {}},
        // A repeated key is one binding.
        {definition("daw", R"("bindings": {"a": 1, "b": {}, "a": 2})"),
         "p1",
         "daw",
         "p1",
         "built",
         "",
         "1.0.0",
         1000000,
         {"2 wire binding(s) listed for reference; the engine's own protocol drivers send in this version"}},
    };
    for (const auto& c : cases) {
        Profile out;
        std::string err;
        ASSERT_TRUE(ProfileStore::parse(c.text, out, err)) << c.text << ": " << err;
        EXPECT_EQ(out.id, c.id) << c.text;
        EXPECT_EQ(out.kind, c.kind) << c.text;
        EXPECT_EQ(out.name, c.name) << c.text;
        EXPECT_EQ(out.status, c.status) << c.text;
        EXPECT_EQ(out.tested, c.tested) << c.text;
        EXPECT_EQ(out.version, c.version) << c.text;
        EXPECT_EQ(out.versionKey, c.key) << c.text;
        EXPECT_EQ(out.warnings, c.warnings) << c.text;
        // The expected count is taken from the case's last warning: 2 if it starts with "2 wire",
        // else 0. A case with another number of bindings needs this line changed as well. Bindings
        // given as an array count as 0.
        EXPECT_EQ(out.bindings, !c.warnings.empty() && c.warnings.back().rfind("2 wire", 0) == 0 ? 2 : 0) << c.text;
        // Where a profile came from isn't part of its text: parse() leaves both fields empty, and
        // the store sets them when it takes the profile in.
        EXPECT_TRUE(out.source.empty() && out.file.empty()) << c.text;
    }
}

using ProfileReaderUnderADecimalComma = test::DecimalComma;

// GoogleTest wants one fixture class per suite, so this can't join the plain ProfileReader tests;
// the alias gives it a suite of its own. Numbers are turned into text twice here, for the version
// and for a setting, and a comma in either would change the stored text.
TEST_F(ProfileReaderUnderADecimalComma, NumbersKeepTheirDot) {
    Profile out;
    std::string err;
    ASSERT_TRUE(ProfileStore::parse(definition("lights", R"("playbacks": 2.25)", "p", "1.5"), out, err)) << err;
    EXPECT_EQ(out.version, "1.500000");
    EXPECT_EQ(out.versionKey, 1999000);
    EXPECT_EQ(out.settings, (Settings{{"playbacks", "2.250000"}}));
}

TEST(ProfileReader, ANameIsNeverCutInsideACharacter) {
    // 63 bytes, then a two-byte letter that would straddle the 64-byte limit.
    Profile out;
    std::string err;
    ASSERT_TRUE(ProfileStore::parse(definition("daw", R"("name": ")" + std::string(63, 'a') + "\xc3\xbc\""), out, err));
    // Cutting at 64 bytes would keep the first half of the letter and leave broken UTF-8. The cut
    // moves back to where the letter starts, so the name ends up at 63 bytes.
    EXPECT_EQ(out.name, std::string(63, 'a'));
}

// The key is first * 1000000 + second * 1000 + third, with the second and third parts capped at
// 999 so that they can't spill into the part before: "1.1000.5" gives 1000000 + 999000 + 5 =
// 1999005. Missing parts count as 0 and a fourth is ignored.
TEST(ProfileReader, VersionKeys) {
    const struct {
        const char* text;
        // 64 bits are needed: the largest first part, 2147483647, gives 2147483647000000. One more
        // is out of range and gives -1.
        int64_t key;
    } cases[] = {
        {"1.0.0", 1000000},   {"2", 2000000},        {"1.2", 1002000},
        {"1.2.3.4", 1002003}, {"1.1000.5", 1999005}, {"1.500000", 1999000},
        {"release 1", -1},    {"1.-2", -1},          {"", -1},
        {" +3. 4", 3004000},  {"1 .2", 1000000},     {"1.2x", 1002000},
        {"9999999999.1", -1}, {"1.9999999999", -1},  {"2147483647", 2147483647000000},
        {"-0.1", 1000},       {"2147483648", -1},    {"-2147483649", -1},
    };
    // Reading is lenient at the edges: blanks and a plus before a part are accepted, and reading
    // stops at the first character that doesn't fit, so "1.2x" is 1.2 and "1 .2" is just 1. Text
    // with no number at its start gives -1, and so does a negative second part. "-0.1" comes out
    // as 1000, because -0 is plain 0.
    for (const auto& c : cases) EXPECT_EQ(ProfileStore::versionKey(c.text), c.key) << c.text;
}

// A value of the wrong type is mostly dropped without an error: a channel count of "8" or a host
// of 5 yields no setting. Some fields still yield an empty one, such as a palette color of 3 or a
// marker of 5. The grid is more lenient and takes ["3", 2] as 3x2, but it needs exactly two
// entries.
TEST(ProfileReader, DerivesTheSettingsOfEachKind) {
    const struct {
        // Numbering differs by list. A channel's n is cut to a whole number (2.7 is 2), true
        // counts as 1, 1e30 is held at 2147483647, and an entry whose n is missing, a string or
        // below 1 is skipped. A panel item whose n isn't a number takes its place in the list
        // instead: with "n": true, the third item is pad:3. Groups and palette entries go by
        // place, too, and empty groups still use one up.
        std::string kind, members;
        // A vector of pairs, not a map, since order and repeats both matter: map.add may occur
        // many times. Fixed fields come in the reader's own order, not the file's; the mixer's
        // sizes stand between target.profile and target.host. Groups and markers stop after the
        // eighth.
        Settings settings;
    } cases[] = {
        {"mixer",
         R"("target": {"profile": "x32", "host": "desk", "port": 10023},
            "size": {"channels": 16, "aux": 2, "fxReturns": 4, "buses": 6, "matrices": 1, "dca": 8})",
         {{"target.profile", "x32"},
          {"size.ch", "16"},
          {"size.aux", "2"},
          {"size.fx", "4"},
          {"size.bus", "6"},
          {"size.mtx", "1"},
          {"size.dca", "8"},
          {"target.host", "desk"},
          {"target.port", "10023"}}},
        {"mixer", R"("target": {"profile": "", "host": 5}, "size": {"channels": "8", "buses": true})", {}},
        {"mixer",
         R"("channels": [{"n": 0, "name": "A"}, {"n": 3, "color": 4}, {"n": 2.7, "name": "B"}, {"n": true, "name": "C"},
                         {"n": "4", "name": "D"}, {"n": 1e30, "name": "E"}, {"n": -1e30, "name": "F"}],
            "buses": [{"n": 1, "name": "Mon"}, {"n": 2, "name": ""}, {"name": "G"}])",
         {{"ch:3.color", "4"},
          {"ch:2.name", "B"},
          {"ch:1.name", "C"},
          {"ch:2147483647.name", "E"},
          {"bus:1.name", "Mon"}}},
        {"lights",
         R"("universes": 2, "playbacks": 1.5, "timecode": {"rate": true, "on": false},
            "msc": {"id": 3, "on": true}, "output": {"artnet": {"host": "127.0.0.1", "offset": 0}, "sacn": {"start": 7}})",
         {{"universes", "2"},
          {"playbacks", "1.500000"},
          {"tc.rate", "1"},
          {"artnet.host", "127.0.0.1"},
          {"artnet.offset", "0"},
          {"sacn.start", "7"},
          {"msc.id", "3"},
          {"msc.on", "1"},
          {"tc.on", "0"}}},
        {"lights", R"("timecode": {"rate": ""}, "msc": {"on": 1}, "output": {"artnet": "x"})", {}},
        {"lights",
         R"("groups": [{"name": "1", "members": "1.1", "rgb": "1.1", "color": 5}, {}, {}, {}, {}, {}, {}, {"name": "8"},
                       {"name": "9"}, {"name": "10"}],
            "palette": [{"name": "Red", "color": "#f00"}, {"color": 3}])",
         {{"group:1.name", "1"},
          {"group:1.members", "1.1"},
          {"group:1.rgb", "1.1"},
          {"group:1.color", "5"},
          {"group:8.name", "8"},
          {"palette:1.name", "Red"},
          {"palette:1.color", "#f00"},
          {"palette:2.color", ""}}},
        {"daw",
         R"("protocol": "hui", "strips": 8, "daw": "Reaper", "markers": ["A", 5])",
         {{"protocol", "hui"}, {"strips", "8"}, {"daw", "Reaper"}, {"marker:1.name", "A"}, {"marker:2.name", ""}}},
        {"daw",
         R"("markers": ["1", "2", "3", "4", "5", "6", "7", "8", "9"])",
         {{"marker:1.name", "1"},
          {"marker:2.name", "2"},
          {"marker:3.name", "3"},
          {"marker:4.name", "4"},
          {"marker:5.name", "5"},
          {"marker:6.name", "6"},
          {"marker:7.name", "7"},
          {"marker:8.name", "8"}}},
        {"panel", R"("grid": [4, 2, 1], "universes": 9, "strips": 8)", {}},
        {"panel", R"("grid": ["3", 2])", {{"grid", "3x2"}}},
        {"panel",
         R"("items": [{"label": "A"}, {"label": "B", "n": 7}, {"label": "C", "n": true, "color": 2, "group": 1},
                      {"type": "pad", "send": "note 1 36", "n": 1e30}])",
         {{"pad:1.label", "A"},
          {"pad:7.label", "B"},
          {"pad:3.label", "C"},
          {"pad:3.color", "2"},
          {"pad:3.group", "1"},
          {"pad:2147483647.type", "pad"},
          {"pad:2147483647.send", "note 1 36"}}},
        // Of a repeated key the last value counts; an item that is no object gives nothing but its place.
        {"panel",
         R"("items": [5, {"label": "A", "n": 9, "color": 1, "label": "Z", "n": "x", "color": "y", "type": "pad"}, "s",
                      {"group": 2, "send": "", "send": "cc 1 2"}])",
         {{"pad:2.label", "Z"}, {"pad:2.type", "pad"}, {"pad:4.send", "cc 1 2"}, {"pad:4.group", "2"}}},
        {"panel",
         R"("mappings": [{"control": "cc 1 7", "role": "ch:1.fader"},
                         {"control": "cc 1 7", "role": "ch:1.fader", "feedback": false},
                         {"control": "cc 1 7", "role": "ch:1.fader", "mode": "toggle", "feedback": true},
                         {"control": "cc 1 7", "role": "r", "feedback": 0}, 5])",
         {{"map.add", "cc 1 7|ch:1.fader|absolute"},
          {"map.add", "cc 1 7|ch:1.fader|absolute|nofb"},
          {"map.add", "cc 1 7|ch:1.fader|toggle"},
          {"map.add", "cc 1 7|r|absolute"},
          {"map.add", "||absolute"}}},
    };
    for (const auto& c : cases) {
        Profile out;
        std::string err;
        ASSERT_TRUE(ProfileStore::parse(definition(c.kind, c.members), out, err)) << c.members << ": " << err;
        // For a mapping the value is control|role|mode, with absolute as the default mode. The
        // suffix |nofb is added only for a real JSON false; a feedback of 0 doesn't count. An
        // entry that is no object still yields "||absolute", which leaves the refusal to the
        // store's trial.
        EXPECT_EQ(out.settings, c.settings) << c.members;
    }
}

TEST(ProfileStore, HoldsTheNineBuiltInsInOrder) {
    const ProfileStore store;
    const struct {
        const char* id;
        const char* kind;
        // The number of settings that the definition derives, as list() reports it. Adding or
        // dropping a field in a built-in definition changes it here.
        int settings;
    } expected[] = {
        {"daw-mackie-8", "daw", 10},  {"daw-mackie-16", "daw", 2},  {"daw-hui-8", "daw", 2},
        {"rehearsal-8", "ylume", 11}, {"lights-8", "deck", 13},     {"msc-lights", "deck", 3},
        {"mtc-lights", "deck", 4},    {"stage-panel", "panel", 29}, {"talk-announce", "panel", 33},
    };
    // The checks go through the JSON of list() rather than the profiles themselves, so they cover
    // its field names as well. The size is asserted first because the loop indexes by position.
    const juce::var list = storeParsed(store.list());
    ASSERT_EQ(list.size(), 9);
    for (int i = 0; i < 9; ++i) {
        const juce::var& item = list[i];
        EXPECT_EQ(item["id"].toString(), expected[i].id);
        EXPECT_EQ(item["kind"].toString(), expected[i].kind) << expected[i].id;
        EXPECT_EQ(static_cast<int>(item["settings"]), expected[i].settings) << expected[i].id;
        EXPECT_EQ(item["version"].toString(), "1.0.0") << expected[i].id;
        EXPECT_EQ(item["status"].toString(), "built") << expected[i].id;
        EXPECT_EQ(item["source"].toString(), "built-in") << expected[i].id;
        EXPECT_EQ(item["file"].toString(), "") << expected[i].id;
        // rehearsal-8 is the one built-in with wire bindings, and these bring its single warning.
        // Its position, index 3, is used again after the loop.
        const bool rehearsal = std::string(expected[i].id) == "rehearsal-8";
        EXPECT_EQ(static_cast<int>(item["bindings"]), rehearsal ? 2 : 0) << expected[i].id;
        EXPECT_EQ(item["warnings"].size(), rehearsal ? 1 : 0) << expected[i].id;
    }
    EXPECT_EQ(list[3]["warnings"][0].toString(),
              "2 wire binding(s) listed for reference; the engine's own protocol drivers send in this version");

    const std::string all = store.list();
    // The delimiter x is needed: the text holds the sequence )" after "8 strips", which would end
    // a plain raw string. The whole record is compared, which also fixes the order of the fields
    // and that an empty maker or file is written as "" and not left out.
    const std::string hui =
        R"x({"id":"daw-hui-8","kind":"daw","name":"DAW controller (HUI, 8 strips)","maker":"","version":"1.0.0",)x"
        R"x("status":"built","tested":"HUI zone / port messages checked against a stand-in; not yet with Pro Tools",)x"
        R"x("does":"transport, jog, scrub / shuttle, 8 strips: faders, mute, solo, arm, select; names and timecode )x"
        R"x(from the DAW; answers the HUI ping","source":"built-in","file":"","settings":2,"bindings":0,"warnings":[]})x";
    EXPECT_NE(all.find(hui), std::string::npos) << all;

    const Profile* rehearsal = store.find("rehearsal-8");
    ASSERT_NE(rehearsal, nullptr);
    const Settings settings = {{"target.profile", "none"}, {"size.ch", "8"},       {"size.fx", "1"},
                               {"size.bus", "2"},          {"size.mtx", "0"},      {"size.dca", "0"},
                               {"ch:1.name", "Kick"},      {"ch:2.name", "Snare"}, {"ch:6.name", "Vox Maren"},
                               {"bus:1.name", "Mon 1"},    {"bus:2.name", "Mon 2"}};
    EXPECT_EQ(rehearsal->settings, settings);
    // An id is matched whole and by case: neither another capital nor a prefix finds the profile.
    EXPECT_EQ(store.find("Rehearsal-8"), nullptr);
    EXPECT_EQ(store.find("rehearsal"), nullptr);
}

// Parsing alone doesn't check whether a setting makes sense: "universes": 9 reads well and is
// refused only when the store tries the settings out. The error names the setting and its value,
// or the mapping, before the reason.
TEST(ProfileStore, AdmitsOnlyWhatItsTrialAccepts) {
    // One store serves all the cases, so their order counts: version 2.0 of "older" has to be in
    // before 1.9.9 can be refused against it, with keys 2000000 and 1009009.
    ProfileStore store;
    const struct {
        std::string text, error; // empty error: admitted
    } cases[] = {
        {definition("lights", R"("universes": 9)"), "universes = \"9\": 1-8 universes."},
        {definition("panel", R"("mappings": [{"control": "knob 7", "role": "pad:1"}])"),
         "mapping \"knob 7|pad:1|absolute\": A mapping is \"cc 1 7|ch:1.fader|absolute\"."},
        {definition("panel", R"("mappings": [{"control": "cc 1 7", "role": "pad:1", "mode": "wild"}])"),
         "mapping \"cc 1 7|pad:1|wild\": Mode is absolute, toggle, momentary or relative."},
        {definition("daw", R"("strips": 8, "protocol": "midi 2")"),
         "protocol = \"midi 2\": Protocol is mackie or hui."},
        {definition("mixer", R"("size": {"channels": 500})"), "size.ch = \"500\": Too many."},
        // Only planned: admitted without its trial.
        {definition("lights", R"("universes": 9, "status": "planned")", "planned-1"), ""},
        {definition("panel", R"("grid": [4, 2])", "older", "\"2.0\""), ""},
        {definition("panel", R"("grid": [4, 2])", "older", "\"1.9.9\""),
         "an older version (1.9.9) than the one loaded (2.0)"},
    };
    for (const auto& c : cases) {
        std::string err;
        const size_t before = store.profiles().size();
        const bool admitted = store.add(c.text, "folder", "f.json", err);
        EXPECT_EQ(admitted, c.error.empty()) << c.text << ": " << err;
        if (!c.error.empty()) {
            // Only the start of the message is compared, so more text may follow the expected
            // part.
            EXPECT_EQ(err.substr(0, c.error.size()), c.error) << c.text;
            // A refused definition must leave the store as it was. The count is enough to show
            // that nothing was added.
            EXPECT_EQ(store.profiles().size(), before);
        }
    }
    ASSERT_NE(store.find("planned-1"), nullptr);
    // The status has to stay planned, for it is what let the profile in without a trial, although
    // 9 universes would fail one.
    EXPECT_EQ(store.find("planned-1")->status, "planned");
    EXPECT_EQ(store.find("older")->version, "2.0");
}

TEST(ProfileStore, TheTrialOfAMixerSendsNothingToItsConsole) {
    // A console that would answer on 127.0.0.1: the scratch mixer of the
    // trial must neither probe it nor look a name up.
    test::UdpPeer console;
    // Without an open socket there is no real port to put in the files, and the final check for
    // silence would prove nothing.
    ASSERT_GE(console.fd, 0);
    test::TableLookUp names;
    test::TempFolder folder;
    const std::string port = std::to_string(console.localPort);
    // One file for each of these target profiles, since each may talk to its console in its own
    // way. The name doubles as the id, which keeps the seven from replacing one another.
    for (const char* profile : {"x32", "xair", "ylume", "wing", "ah-qu", "yamaha-cl", "soundcraft-ui"}) {
        write(folder / (std::string(profile) + ".json"),
              definition("mixer",
                         R"("target": {"profile": ")" + std::string(profile) + R"(", "host": "127.0.0.1", "port": )" +
                             port + "}",
                         profile));
    }
    // The other target is a numeric address and needs no look-up. Only a host given by name can
    // show that the trial asks for none.
    write(folder / "named.json",
          definition("mixer", R"("target": {"profile": "x32", "host": "desk.example", "port": 10023})", "named"));
    // A new store each time, so the second round tries all the files again instead of comparing
    // them with profiles already loaded.
    for (int reload = 0; reload < 2; ++reload) {
        ProfileStore store;
        std::vector<std::string> errors;
        EXPECT_EQ(store.loadFolder(folder.path(), errors), 8);
        // The message is evaluated only when the check fails, and then the list has a front().
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // Checked after both rounds and after the stores are gone, so a packet sent at any point up to
    // then counts, including one sent on closing.
    EXPECT_TRUE(console.receive(0).empty());
    EXPECT_TRUE(names.names().empty());
}

TEST(ProfileStore, ReadsTheProfilesFolder) {
    test::TempFolder folder;
    // The same version as the built-in, and still it takes over: loading refuses only an older
    // one. An update is stricter and must be newer.
    write(folder / "x.json", definition("daw", R"("protocol": "hui")", "daw-hui-8", "\"1.0.0\""));
    write(folder / "old.json", definition("daw", "", "daw-mackie-8", "\"0.9\""));
    // This name and the next two are passed over without an error: the ending must be exactly
    // .json in lower case. A directory with that ending is skipped silently, too.
    write(folder / "readme.txt", "not json");
    write(folder / "a.JSON", "not json");
    write(folder / "x.jso", "not json");
    std::filesystem::create_directory(folder / "sub.json");
    // std::filesystem sees no extension in a name like this one. It is read all the same, so the
    // ending has to be matched on the name itself.
    write(folder / ".json", definition("panel", "", "dot"));
    // 600000 bytes against a limit of 512 * 1024 = 524288. Blanks alone would also fail as JSON,
    // so the expected message shows that size is checked first.
    write(folder / "big.json", std::string(600000, ' '));
    // Exactly the limit: read.
    std::string limit = definition("panel", "", "at-limit");
    // Blanks after the closing brace are allowed, unlike other text, so padding changes the size
    // and nothing else.
    limit += std::string(ProfileStore::kMostFileBytes - limit.size(), ' ');
    write(folder / "limit.json", limit);
    write(folder / "e.json", "");
    write(folder / "u.json", definition("lights", R"("universes": 9)", "u"));
    write(folder / "m.json", definition("panel", R"("mappings": [{"control": "x", "role": "r"}])", "m"));
    write(folder / "plan.json", definition("lights", R"("universes": 9, "status": "planned")", "plan"));
    // Opening a pipe that has no writer normally blocks. The loader must come back and report the
    // file as broken JSON instead of hanging here.
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
    ::symlink((folder / "sub.json").c_str(), (folder / "link.json").c_str());

    ProfileStore store;
    // An entry put in beforehand shows that loadFolder() appends to the list and doesn't clear it.
    std::vector<std::string> errors{"kept"};
    EXPECT_EQ(store.loadFolder(folder.path(), errors), 4); // x, .json, limit, plan
    // A folder is listed in no fixed order, so the messages are sorted before the comparison. The
    // first entry stays out of the sort to prove that it kept its place.
    std::sort(errors.begin() + 1, errors.end());
    const std::vector<std::string> expected = {
        "kept",
        "big.json: bigger than 512 KB",
        "e.json: Not a JSON object (or broken JSON).",
        "m.json: mapping \"x|r|absolute\": A mapping is \"cc 1 7|ch:1.fader|absolute\".",
        "old.json: an older version (0.9) than the one loaded (1.0.0)",
        "pipe.json: Not a JSON object (or broken JSON).",
        "u.json: universes = \"9\": 1-8 universes.",
    };
    EXPECT_EQ(errors, expected);

    // The folder's daw-hui-8 took the built-in's place.
    ASSERT_EQ(store.profiles().size(), 12u);
    // A replacement keeps the position of the profile it replaces. The count grows from nine to
    // twelve only through the new ids dot, at-limit and plan.
    EXPECT_EQ(store.profiles()[2].id, "daw-hui-8");
    EXPECT_EQ(store.profiles()[2].source, "folder");
    EXPECT_EQ(store.profiles()[2].file, "x.json");
    EXPECT_EQ(store.find("daw-mackie-8")->source, "built-in");
    EXPECT_NE(store.find("dot"), nullptr);
    EXPECT_NE(store.find("at-limit"), nullptr);
    EXPECT_EQ(store.find("plan")->status, "planned");

    std::vector<std::string> none;
    // A folder that doesn't exist counts as an empty one: no profiles and no error.
    EXPECT_EQ(store.loadFolder(folder / "missing", none), 0);
    EXPECT_TRUE(none.empty());
}

// Files arrive in whatever order the folder lists them, so the result must not depend on it.
TEST(ProfileStore, OfTwoFilesOfOneIdTheNewerWinsWhicheverIsReadFirst) {
    for (const bool newerFirst : {true, false}) {
        ProfileStore store;
        std::string err;
        const std::string newer = definition("panel", "", "twin", "\"1.2.0\"");
        const std::string older = definition("panel", "", "twin", "\"1.0.0\"");
        // The results of add() aren't checked because they depend on the order: with the newer
        // first, the second call is refused; with the older first, both are accepted and the
        // second replaces the first.
        store.add(newerFirst ? newer : older, "folder", "a.json", err);
        store.add(newerFirst ? older : newer, "folder", "b.json", err);
        EXPECT_EQ(store.find("twin")->version, "1.2.0");
    }
}

// ---- manifest and update

std::string manifest(const std::string& entries) {
    return R"({"schema": "qz.orvane.profiles/1", "profiles": [)" + entries + "]}";
}

// The defaults are a usable https URL and a digest of the right length, so a case spoils one field
// at a time. As in definition(), the version is inserted raw and needs its own quotes to be a
// string.
std::string entry(const std::string& id, const std::string& version, const std::string& url = "https://x/p.json",
                  const std::string& digest = std::string(64, 'a')) {
    return R"({"id": ")" + id + R"(", "version": )" + version + R"(, "url": ")" + url + R"(", "sha256": ")" + digest +
           "\"}";
}

// An entry is planned if its version key is above that of the loaded profile: 1.0.1 gives 1000001
// against 1000000 for the built-in 1.0.0, while an equal version is left out. Only a wrong schema
// is an error; profiles that are missing or no array just give an empty plan.
TEST(ProfileManifest, PlansTheEntriesNewerThanWhatIsLoaded) {
    const ProfileStore store;
    const struct {
        std::string manifest;
        // The middle value is the version loaded now, empty for an id the store doesn't know.
        // Entries are compared with the store and not with each other, so two newer ones of the
        // same id are both planned.
        std::vector<std::vector<std::string>> plan; // id, have, version
        std::string error;
    } cases[] = {
        {R"({"schema": "qz.orvane.profiles/2", "profiles": []})",
         {},
         "Not a profile manifest (schema qz.orvane.profiles/1)."},
        {"[" + manifest("") + "]", {}, "Not a profile manifest (schema qz.orvane.profiles/1)."},
        {"\"qz.orvane.profiles/1\"", {}, "Not a profile manifest (schema qz.orvane.profiles/1)."},
        {manifest("") + "}", {}, "Not a profile manifest (schema qz.orvane.profiles/1)."},
        {R"({"schema": "qz.orvane.profiles/1"})", {}, ""},
        {R"({"schema": "qz.orvane.profiles/1", "profiles": {}})", {}, ""},
        {manifest(entry("daw-hui-8", "\"1.0.0\"") + "," + entry("daw-hui-8", "\"1.0.1\"") + "," +
                  entry("new-one", "\"0.1\"")),
         {{"daw-hui-8", "1.0.0", "1.0.1"}, {"new-one", "", "0.1"}},
         ""},
        {manifest(entry("a", "\"1\"", "http://x/p.json") + "," +
                  entry("b", "\"1\"", "https://x", std::string(63, 'a')) + "," + entry("", "\"1\"") + "," +
                  entry("c", "\"latest\"") + "," + entry("d", "\"1\"", "HTTPS://x") + ", 5, {}"),
         {},
         ""},
        {manifest(entry("two", "2") + "," + entry("two", "3")), {{"two", "", "2"}, {"two", "", "3"}}, ""},
    };
    for (const auto& c : cases) {
        std::string err;
        const auto plan = store.planUpdate(c.manifest, err);
        EXPECT_EQ(err, c.error) << c.manifest;
        // Unusable entries vanish without a message: a URL that doesn't start with lower-case
        // https, a digest of 63 digits, an empty id, an unreadable version, or an item that is no
        // object. The size is asserted because the loop indexes both lists.
        ASSERT_EQ(plan.size(), c.plan.size()) << c.manifest;
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].id, c.plan[i][0]);
            EXPECT_EQ(plan[i].have, c.plan[i][1]);
            EXPECT_EQ(plan[i].version, c.plan[i][2]);
            // The URL and digest are compared with the defaults of entry(), so a case that expects
            // a planned entry has to leave those two alone.
            EXPECT_EQ(plan[i].url, "https://x/p.json");
            EXPECT_EQ(plan[i].sha256, std::string(64, 'a'));
        }
    }
    std::string err;
    // The bare number 2 reaches the plan as the text "2", which versionKey() still reads.
    EXPECT_EQ(ProfileStore::versionKey(store.planUpdate(manifest(entry("two", "2")), err)[0].version), 2000000);
}

TEST(ProfileManifest, Sha256MatchesTheStandardsExamplesAndSha256sum) {
    EXPECT_EQ(ProfileStore::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ProfileStore::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes, and that length matters: with the mandatory marker byte and the 8-byte length the
    // padding needs 65, one more than a 64-byte block, so a second block is required.
    EXPECT_EQ(ProfileStore::sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    test::TempFolder folder;
    // The built-in list is a long text running over many blocks, which the short examples don't
    // cover.
    const std::string text = ProfileStore().list();
    write(folder / "list.json", text);
    // pclose as the deleter closes the pipe and reaps the child even if an ASSERT leaves the test
    // early.
    std::unique_ptr<FILE, int (*)(FILE*)> sum(::popen(("sha256sum " + (folder / "list.json")).c_str(), "r"), ::pclose);
    ASSERT_TRUE(sum);
    char line[128] = {};
    // popen() succeeds as soon as the shell starts, so a missing sha256sum shows only here, as no
    // output.
    ASSERT_NE(std::fgets(line, sizeof line, sum.get()), nullptr);
    // The tool prints 64 hex digits and then the file name. Only the digits are compared, so a
    // long path cut off by the buffer does no harm.
    EXPECT_EQ(std::string(line).substr(0, 64), ProfileStore::sha256(text));
}

TEST(ProfileManifest, AcceptsOnlyTheFileItsEntryDescribes) {
    test::TempFolder top;
    // Not created here: refused files must leave it missing, and the first accepted one has to
    // make it.
    const std::string folder = top / "profiles";
    const std::string file = definition("daw", R"("protocol": "hui", "strips": 8)", "daw-hui-8", "\"1.1.0\"");
    std::string upper = ProfileStore::sha256(file);
    // Manifests may write the digest in capitals, so the accepted entry uses them while sha256()
    // returns small letters. The cast to unsigned char is required, as toupper() is undefined for
    // negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ProfileStore::Wanted good{"daw-hui-8", "1.0.0", "1.1.0", "https://x/daw-hui-8.json", upper};

    const struct {
        ProfileStore::Wanted entry;
        // Apart from the first two cases, the digest is that of the case's own text. The file gets
        // past that check and fails at the one meant: id, version, newer than loaded, trial, or
        // JSON.
        std::string text, error;
    } refused[] = {
        {{"daw-hui-8", "", "1.1.0", "", std::string(64, '0')},
         file,
         "The file's SHA-256 is not the manifest's: not used."},
        {{"daw-hui-8", "", "1.1.0", "", upper.substr(0, 63)},
         file,
         "The file's SHA-256 is not the manifest's: not used."},
        {{"daw-hui-9", "", "1.1.0", "", upper}, file, "The file is \"daw-hui-8\", not \"daw-hui-9\"."},
        {{"daw-hui-8", "", "1.1.1", "", upper}, file, "The file is version 1.1.0, the manifest said 1.1.1."},
        {{"daw-hui-8", "", "1.2.0", "", upper}, file, "The file is version 1.1.0, the manifest said 1.2.0."},
        {{"daw-hui-8", "", "1.0.0", "", ProfileStore::sha256(definition("daw", "", "daw-hui-8"))},
         definition("daw", "", "daw-hui-8"),
         "Not newer than 1.0.0."},
        {{"bad", "", "1", "", ProfileStore::sha256(definition("lights", R"("universes": 9)", "bad", "1"))},
         definition("lights", R"("universes": 9)", "bad", "1"),
         "universes = \"9\": 1-8 universes."},
        {{"x", "", "1", "", ProfileStore::sha256("[]")}, "[]", "Not a JSON object (or broken JSON)."},
    };
    ProfileStore store;
    // The entry's own "have" is empty throughout, yet the third-last kind of refusal still says
    // "Not newer than 1.0.0.": the comparison is with what the store holds, not with what the plan
    // noted.
    for (const auto& c : refused) {
        std::string err;
        EXPECT_FALSE(store.acceptUpdate(folder, c.entry, c.text, err)) << c.error;
        EXPECT_EQ(err, c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is written for a refused file";
    EXPECT_EQ(store.find("daw-hui-8")->source, "built-in");

    std::string err;
    ASSERT_TRUE(store.acceptUpdate(folder, good, file, err)) << err;
    // The file is stored byte for byte under its id plus .json, so its digest still fits. It's
    // written under a .tmp name first and then renamed, and that name must be gone afterwards.
    EXPECT_EQ(slurp(folder + "/daw-hui-8.json"), file);
    EXPECT_FALSE(std::filesystem::exists(folder + "/daw-hui-8.json.tmp"));
    const juce::var list = storeParsed(store.list());
    const juce::var* hui = listed(list, "daw-hui-8");
    ASSERT_NE(hui, nullptr);
    EXPECT_EQ((*hui)["source"].toString(), "folder");
    EXPECT_EQ((*hui)["file"].toString(), "daw-hui-8.json");
    EXPECT_EQ((*hui)["version"].toString(), "1.1.0");
    // Still nine: the update replaced the built-in and added no second entry with the same id.
    EXPECT_EQ(list.size(), 9);

    // Kept for the next reload; the same file again is not newer.
    ProfileStore reloaded;
    std::vector<std::string> errors;
    EXPECT_EQ(reloaded.loadFolder(folder, errors), 1);
    EXPECT_EQ(reloaded.find("daw-hui-8")->version, "1.1.0");
    // The entry still says that 1.0.0 is loaded, but the store now holds 1.1.0, and an equal
    // version is refused. Reloading the folder, by contrast, accepts an equal one.
    EXPECT_FALSE(store.acceptUpdate(folder, good, file, err));
    EXPECT_EQ(err, "Not newer than 1.1.0.");
}

TEST(ProfileManifest, AFolderThatCannotBeWrittenIsReported) {
    test::TempFolder top;
    // A file where the folder should be: neither the folder nor the file can be made.
    write(top / "profiles", "");
    const std::string file = definition("panel", "", "new-panel");
    const ProfileStore::Wanted entry{"new-panel", "", "1.0.0", "", ProfileStore::sha256(file)};
    ProfileStore store;
    std::string err;
    EXPECT_FALSE(store.acceptUpdate(top / "profiles", entry, file, err));
    // The path in the message ends in .tmp because writing the temporary file is the step that
    // fails.
    EXPECT_EQ(err, "Can't write " + (top / "profiles") + "/new-panel.json.tmp.");
    // The profile may enter the store only once its file is in place; otherwise it would be listed
    // now and gone after the next reload.
    EXPECT_EQ(store.find("new-panel"), nullptr);

    // A folder where the file should be: the rename fails and the temporary goes.
    std::filesystem::create_directories(top / "p2/new-panel.json/inside");
    EXPECT_FALSE(store.acceptUpdate(top / "p2", entry, file, err));
    EXPECT_EQ(err, "Can't replace " + (top / "p2") + "/new-panel.json.");
    EXPECT_FALSE(std::filesystem::exists(top / "p2/new-panel.json.tmp"));
    EXPECT_EQ(store.find("new-panel"), nullptr);
}

} // namespace
} // namespace orvane
