// The internet links inside the engine program: their identity through
// "wan.status", their place in the state record and "engine.json", and an
// engine that runs on without them when they cannot start.
#include "api_support.h"
#include "engine_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace orvane {
namespace {

using test::Client;
using test::EngineProcess;
using test::sessionPort;
using test::TempFolder;

// Starts real engine processes in a temporary home, questions them over their socket and compares
// the answers with the files they leave on disk. WanEngine launches the process and notes in
// `ready` whether it came up, which the tests check before they ask anything. Where a restart
// matters, one TempFolder serves several WanEngine objects in turn, so a later start reads what an
// earlier one wrote. The files are read after quit() has returned, when the process has ended and
// no longer changes them.
std::string wanSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct WanEngine {
    // The fixed options go in front of the caller's, so a test's own options, such as --wan-bind,
    // come last on the command line.
    explicit WanEngine(const TempFolder& home, std::vector<std::string> args = {}) : socket(home / "engine.sock") {
        args.insert(args.begin(), {"--pipe", socket, "--data", home / "data", "--port", sessionPort(), "--no-m2"});
        process = std::make_unique<EngineProcess>(args, home.path());
        ready = process->waitReady(socket);
    }
    juce::var ask(const std::string& request) { return Client(socket).ask(request); }
    // Drops the reply to "quit" and returns the exit code. Tests compare err() after this call,
    // when the process has written its last line.
    int quit() {
        ask(R"({"cmd":"quit"})");
        return process->waitExit();
    }
    std::string socket;
    std::unique_ptr<EngineProcess> process;
    bool ready = false;
};

// The member names of an object in their order.
std::vector<std::string> wanKeysOf(const juce::var& object) {
    // A value that is no object, such as the missing result of a failed command, gives an empty
    // list.
    std::vector<std::string> keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& member : o->getProperties()) keys.push_back(member.name.toString().toStdString());
    return keys;
}

TEST(WanInEngine, TheLinksKeepTheirIdentityAndTheRelaySettingAcrossARestart) {
    TempFolder home;
    // These outlive the inner scope. That scope destroys the first engine before the second one
    // takes over the same socket path and data folder.
    std::string device, fingerprint;
    {
        WanEngine engine(home);
        ASSERT_TRUE(engine.ready);
        const juce::var status = engine.ask(R"({"cmd":"wan.status"})");
        ASSERT_TRUE(static_cast<bool>(status["ok"])) << status["error"].toString();
        const juce::var record = status["result"];
        EXPECT_FALSE(static_cast<bool>(record["signedIn"]));
        device = record["device"].toString().toStdString();
        fingerprint = record["fingerprint"].toString().toStdString();
        // regex_match must fit the whole string: "t" and 24 lowercase hex digits, 25 characters in
        // all.
        EXPECT_TRUE(std::regex_match(device, std::regex("t[0-9a-f]{24}"))) << device;
        EXPECT_EQ(fingerprint.size(), 29u);
        EXPECT_EQ(wanKeysOf(record).front(), "signedIn");
        EXPECT_TRUE(record["links"].isArray());

        // "wan" stands right after "router" in the state record.
        const std::vector<std::string> keys = wanKeysOf(engine.ask(R"({"cmd":"state"})")["result"]);
        const auto router = std::find(keys.begin(), keys.end(), "router");
        ASSERT_NE(router, keys.end());
        // "router" must not be the last member, or the next line would read past the end of the
        // list.
        ASSERT_NE(router + 1, keys.end());
        EXPECT_EQ(*(router + 1), "wan");

        const juce::var unknown = engine.ask(R"({"cmd":"wan.x"})");
        EXPECT_EQ(unknown["error"].toString(), "Unknown command \"wan.x\".");
        // Turned on here so that the file and the second engine have a setting to show after the
        // restart.
        EXPECT_TRUE(static_cast<bool>(engine.ask(R"({"cmd":"wan.forceRelay","on":true})")["ok"]));
        EXPECT_TRUE(static_cast<bool>(engine.ask(R"({"cmd":"wan.status"})")["result"]["forceRelay"]));
        EXPECT_EQ(engine.quit(), 0);
        EXPECT_EQ(engine.process->err(), "");
    }
    const std::string settings = wanSlurp(home / "data/engine.json");
    // The search text includes the space after the colon, so this check depends on the layout of
    // the file as well as on the value.
    EXPECT_NE(settings.find("\"forceRelay\": true"), std::string::npos) << settings;

    WanEngine again(home);
    ASSERT_TRUE(again.ready);
    const juce::var record = again.ask(R"({"cmd":"wan.status"})")["result"];
    EXPECT_EQ(record["device"].toString().toStdString(), device);
    EXPECT_EQ(record["fingerprint"].toString().toStdString(), fingerprint);
    EXPECT_TRUE(static_cast<bool>(record["forceRelay"]));
    EXPECT_EQ(again.quit(), 0);
}

// Three starts share one home: with the full key, with half of it and with the full key again. The
// fingerprint of the first must come back in the third, which shows that the failed start in
// between replaced neither key nor identity.
TEST(WanInEngine, AMasterKeyCutShortLeavesTheLinksOffAndTheirFileAsItWas) {
    TempFolder home;
    std::string fingerprint;
    {
        WanEngine engine(home);
        ASSERT_TRUE(engine.ready);
        fingerprint = engine.ask(R"({"cmd":"wan.status"})")["result"]["fingerprint"].toString().toStdString();
        EXPECT_EQ(engine.quit(), 0);
    }
    const std::string keyFile = home / ".local/share/Orvane/seal.key";
    const std::string key = wanSlurp(keyFile);
    const std::string state = wanSlurp(home / "data/wan.json");
    ASSERT_EQ(key.size(), 32u);
    // The unnamed stream closes at the end of this statement, so the 16 bytes are on disk before
    // the next engine starts.
    std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << key.substr(0, 16);
    {
        WanEngine engine(home);
        ASSERT_TRUE(engine.ready);
        EXPECT_EQ(engine.ask(R"({"cmd":"wan.status"})")["error"].toString(), "Internet links are not running.");
        EXPECT_EQ(engine.quit(), 0);
        EXPECT_EQ(engine.process->err(), "internet: This computer's internet key could not be read.\n");
    }
    // The whole content is compared, so a new identity written during the start without links
    // would show here.
    EXPECT_EQ(wanSlurp(home / "data/wan.json"), state);
    // The links' settings outlive a start without them.
    EXPECT_NE(wanSlurp(home / "data/engine.json").find("\"wan\""), std::string::npos);

    std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << key;
    WanEngine engine(home);
    ASSERT_TRUE(engine.ready);
    EXPECT_EQ(engine.ask(R"({"cmd":"wan.status"})")["result"]["fingerprint"].toString().toStdString(), fingerprint);
    EXPECT_EQ(engine.quit(), 0);
}

TEST(WanInEngine, AnInternetSocketThatCannotBeOpenedLeavesTheEngineRunning) {
    TempFolder home;
    WanEngine engine(home, {"--wan-bind", "203.0.113.1"}); // not an address of this computer
    ASSERT_TRUE(engine.ready);
    EXPECT_EQ(engine.ask(R"({"cmd":"wan.status"})")["error"].toString(), "Internet links are not running.");
    const juce::var state = engine.ask(R"({"cmd":"state"})");
    ASSERT_TRUE(static_cast<bool>(state["ok"]));
    // Tests for the member itself: "wan" must be missing from the record, not present with an
    // empty value.
    EXPECT_FALSE(state["result"].hasProperty("wan"));
    EXPECT_TRUE(state["result"].hasProperty("router"));
    EXPECT_EQ(engine.quit(), 0);
    EXPECT_EQ(engine.process->err(), "internet: The internet socket could not be opened.\n");
}

} // namespace
} // namespace orvane
