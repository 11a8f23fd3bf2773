// Names with characters beyond U+FFFF through every document the engine
// program keeps: sent as raw UTF-8 or escaped as surrogate pairs (as
// Python's json writes them), they come back whole at once and after a
// restart.
#include "engine_program.h"
#include "midi/ParseJson.h"
#include "midi/Utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace orvane {
namespace {

using test::TempFolder;

// A name as UTF-8 and as an ASCII JSON text with \u escapes.
struct NamesPair {
    // Sent in the first pass, and the form expected back in both.
    std::string raw;
    // Placed between the quotes of a JSON text as it stands. The raw string literals below keep
    // the backslashes, so the engine receives the escapes and has to join them itself.
    std::string escaped;
};

// The last character is U+1F3B9. Less 10000 hex that leaves F3B9, whose upper ten bits are 3C and
// lower ten 3B9. Added to D800 and DC00 they give the pair d83c dfb9. In UTF-8 the same character
// takes four bytes.
const NamesPair kSession{"Studio \xF0\x9F\x8E\xB9", R"(Studio \ud83c\udfb9)"};
const NamesPair kKeys{"Pad \xF0\x9F\x8E\xB9", R"(Pad \ud83c\udfb9)"};
const NamesPair kPeer{"Stage \xF0\x9F\x8E\xB8", R"(Stage \ud83c\udfb8)"};
const NamesPair kOsc{"Lights \xF0\x9F\x8E\xB6", R"(Lights \ud83c\udfb6)"};
const NamesPair kDevice{"Pads \xF0\x9F\xA5\x81", R"(Pads \ud83e\udd41)"};
const NamesPair kPreset{"Set \xF0\x9F\x8E\xB8", R"(Set \ud83c\udfb8)"};
const NamesPair kFace{"Encore \xF0\x9F\x8E\xB6", R"(Encore \ud83c\udfb6)"};
const NamesPair kSpace{"Church \xF0\x9F\x8E\xB6", R"(Church \ud83c\udfb6)"};
// Mixes a character that needs one escape, U+00FC, with one that needs a pair, so both kinds are
// met in one name.
const NamesPair kCity{"Z\xC3\xBCrich \xF0\x9F\x8E\xB9", R"(Z\u00fcrich \ud83c\udfb9)"};
const NamesPair kProfile{"Drums \xF0\x9F\xA5\x81", R"(Drums \ud83e\udd41)"};

// The result of a request that must succeed, read with the engine's own
// reader: JUCE's alone leaves an escaped pair as two halves.
juce::var namesResult(test::EngineProgram& engine, const std::string& request) {
    // The value ask() returns is left aside. The reply's text is taken from the client straight
    // afterwards, before another request can replace it, and parsed again.
    engine.ask(request);
    const std::string& text = engine.client->lastText;
    return parseJson(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())))["result"];
}

std::string namesText(const juce::var& value) { return value.toString().toStdString(); }

// Finds a peer's number by its name. Numbers may differ after a restart, so callers look them up
// each time instead of keeping them. 0 stands for no such peer.
int namesPeer(test::EngineProgram& engine, const std::string& name) {
    const juce::var state = namesResult(engine, R"({"cmd":"state"})");
    for (const auto& peer : *state["peers"].getArray())
        if (namesText(peer["name"]) == name) return static_cast<int>(peer["id"]);
    return 0;
}

// One place where a name is kept, with the way in and the way out. The getter runs both before and
// after the restart, so it must not rely on numbers remembered from the first run.
struct NamesStore {
    const char* what;
    // A reference and not a copy: the test recognises the session name's entry by the address of
    // kSession, and a copy would never match it.
    const NamesPair& name;
    // Sends the name (as JSON string content) into the engine.
    std::function<void(test::EngineProgram&, const std::string&)> set;
    // What the engine now holds, as UTF-8.
    std::function<std::string(test::EngineProgram&)> get;
};

// The order of the entries matters, because the setters run from top to bottom. The route needs
// the number of the known peer, so the peer's entry has to come before it.
TEST(EngineProgram, NamesBeyondTheBasicPlaneComeBackWholeThroughEveryDocumentSentRawOrEscaped) {
    const NamesStore stores[] = {
        {"engine.json: session name", kSession,
         [](auto& e, const std::string& n) { e.ask(R"({"cmd":"settings","sessionName":")" + n + R"("})"); },
         [](auto& e) { return namesText(namesResult(e, R"({"cmd":"state"})")["engine"]["name"]); }},
        {"engine.json: known peer", kPeer,
         [](auto& e, const std::string& n) {
             // Nobody answers there: the peer is kept all the same.
             e.ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + test::sessionPort() + R"(,"name":")" + n +
                   R"("})");
         },
         [](auto& e) { return namesPeer(e, kPeer.raw) != 0 ? kPeer.raw : std::string("no such peer"); }},
        {"engine.json: route ends", kKeys,
         [](auto& e, const std::string& n) {
             // The peer is looked up by its raw name even in the escaped pass, since that is the
             // form the engine gives back.
             e.ask(R"({"cmd":"addRoute","route":{"from":"midiin:)" + n + R"(","to":"port:)" +
                   std::to_string(namesPeer(e, kPeer.raw)) + R"("}})");
         },
         [](auto& e) {
             // The route still goes to the named peer, whatever its number in this run.
             const std::string to = "port:" + std::to_string(namesPeer(e, kPeer.raw));
             const juce::var state = namesResult(e, R"({"cmd":"state"})");
             // Automatic routes are passed over, so they cannot be taken for the one added here.
             // substr(7) cuts off "midiin:", which is seven characters long, and leaves the name.
             for (const auto& route : *state["routes"].getArray())
                 if (!static_cast<bool>(route["automatic"]) && namesText(route["to"]) == to)
                     return namesText(route["from"]).substr(7);
             // A text that equals none of the names makes the comparison fail with a readable
             // message.
             return std::string("no route to the peer");
         }},
        {"engine.json: OSC endpoint", kOsc,
         [](auto& e, const std::string& n) {
             e.ask(R"({"cmd":"osc.set","osc":{"id":"lights","name":")" + n + R"(","listenPort":)" +
                   test::sessionPort() + R"(,"sendHost":"127.0.0.1","sendPort":9000}})");
         },
         [](auto& e) { return namesText(namesResult(e, R"({"cmd":"state"})")["osc"][0]["name"]); }},
        {"engine.json: hosted device", kDevice,
         [](auto& e, const std::string& n) {
             e.ask(R"({"cmd":"device.add","kind":"panel","device":"pads","name":")" + n + R"("})");
         },
         [](auto& e) { return namesText(namesResult(e, R"({"cmd":"device","device":"pads"})")["name"]); }},
        {"engine.json: preset", kPreset,
         [](auto& e, const std::string& n) { e.ask(R"({"cmd":"preset.save","name":")" + n + R"("})"); },
         [](auto& e) {
             const juce::var state = namesResult(e, R"({"cmd":"state"})");
             // The preset's name is held twice, in the list and as the last one used. If the two
             // differ, both are returned joined, which matches no expected name and shows them in
             // the failure.
             const std::string listed = namesText(state["presets"][0]), last = namesText(state["lastPreset"]);
             return listed == last ? listed : listed + " / " + last;
         }},
        {"engine.json: face", kFace,
         [](auto& e, const std::string& n) { e.ask(R"({"cmd":"face","set":{"title":")" + n + R"("}})"); },
         [](auto& e) { return namesText(namesResult(e, R"({"cmd":"state"})")["face"]["title"]); }},
        {"spaces.json: space", kSpace,
         [](auto& e, const std::string& n) {
             e.ask(R"({"cmd":"space.create","template":"church","name":")" + n + R"("})");
         },
         [](auto& e) { return namesText(namesResult(e, R"({"cmd":"spaces"})")["spaces"][0]["name"]); }},
        {"wan.json: chosen place", kCity,
         [](auto& e, const std::string& n) {
             e.ask(R"({"cmd":"wan.place","mode":"city","city":")" + n + R"(","cc":"CH","lat":47.37,"lon":8.54})");
         },
         [](auto& e) { return namesText(namesResult(e, R"({"cmd":"wan.status"})")["placeGeo"]["city"]); }},
        {"profiles: a profile in the folder", kProfile, nullptr,
         [](auto& e) {
             const juce::var reply = namesResult(e, R"({"cmd":"profiles"})");
             // The profile is picked by its id, which is plain ASCII, so a damaged name shows up
             // as a wrong name and not as a missing profile.
             for (const auto& profile : *reply["profiles"].getArray())
                 if (namesText(profile["id"]) == "drums") return namesText(profile["name"]);
             return std::string("no such profile");
         }},
    };

    // Each spelling gets its own home folder and engine, so names kept in the raw pass cannot make
    // the escaped pass succeed.
    for (const bool escaped : {false, true}) {
        const auto literal = [escaped](const NamesPair& name) { return escaped ? name.escaped : name.raw; };
        TempFolder home;
        test::EngineProgram engine(home, "Names");
        engine.named = false;
        // Profiles are written by people and other programs, not by the engine.
        std::filesystem::create_directories(engine.data + "/profiles");
        // The stream is a temporary that closes at the end of the statement, so the profile is
        // completely written before the engine starts.
        std::ofstream(engine.data + "/profiles/drums.json")
            << R"({"schema": "qz.orvane.device/1", "id": "drums", "version": "1", "kind": "panel", "name": ")" +
                   literal(kProfile) + R"("})";

        ASSERT_TRUE(engine.start());
        // Everything is set before anything is read back, so a setter that spoils a name stored
        // earlier is noticed as well.
        for (const NamesStore& store : stores)
            if (store.set) store.set(engine, literal(store.name));
        // The session name is taken at the next start only.
        for (const NamesStore& store : stores) {
            if (&store.name == &kSession) continue;
            EXPECT_EQ(store.get(engine), store.name.raw) << store.what << (escaped ? ", escaped" : ", raw");
        }
        EXPECT_EQ(engine.quit(), 0);

        // The second start uses the same home folder, so what is read now comes from the documents
        // on disk. The session name is included this time.
        ASSERT_TRUE(engine.start());
        for (const NamesStore& store : stores)
            EXPECT_EQ(store.get(engine), store.name.raw)
                << store.what << (escaped ? ", escaped" : ", raw") << ", after a restart";
        EXPECT_EQ(engine.quit(), 0);
        EXPECT_EQ(engine.process->err(), "");
    }
}

// Sends two texts of a megabyte, one of them starting with half a surrogate pair, and expects both
// cut to 256 bytes, in the running engine, in the file and after a restart.
TEST(EngineProgram, AChosenPlaceIsCutLikeANameAndWanJsonStaysUtf8) {
    TempFolder home;
    test::EngineProgram engine(home, "Place");
    ASSERT_TRUE(engine.start());
    const std::string big(1 << 20, 'a');
    // A lone surrogate half first, as a careless writer escapes it.
    engine.ask(R"({"cmd":"wan.place","mode":"city","city":"\ud83c)" + big + R"(","cc":")" + big +
               R"(","lat":47.37,"lon":8.54})");
    const std::string R = "\xEF\xBF\xBD"; // U+FFFD
    // The lone half comes back as three replacement characters, matching the three bytes its code
    // would take in UTF-8. At three bytes each they use 9 of the 256, which leaves 247 letters.
    // The limit therefore counts bytes, not characters. The country code has the same limit and is
    // not cut to two letters.
    const std::string city = R + R + R + std::string(256 - 9, 'a'), cc(256, 'a');
    // The first round asks the engine that took the request, the second one that has read the
    // place back from the file. Both must give the same texts, so loading may not cut or repair a
    // second time with another outcome.
    for (const bool restarted : {false, true}) {
        if (restarted) {
            ASSERT_TRUE(engine.start());
        }
        const juce::var geo = namesResult(engine, R"({"cmd":"wan.status"})")["placeGeo"];
        EXPECT_EQ(namesText(geo["city"]), city) << restarted;
        EXPECT_EQ(namesText(geo["cc"]), cc) << restarted;
        EXPECT_EQ(engine.quit(), 0);
        // Read after quit(), when the engine has ended and no longer writes. Binary mode keeps the
        // bytes as they are for the UTF-8 check.
        std::ifstream in(engine.data + "/wan.json", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Two texts of 256 bytes and the other fields fit easily, while either text at its full
        // length would exceed this many times over.
        EXPECT_LT(file.size(), 4096u) << restarted;
        EXPECT_TRUE(isCleanUtf8(file)) << restarted;
    }
    EXPECT_EQ(engine.process->err(), "");
}

} // namespace
} // namespace orvane
