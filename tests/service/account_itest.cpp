// The account inside the engine program, through the API: a device-code
// sign-in against a scripted service, the session kept across a restart
// and handed to the relay at the first pass, and signing out.
#include "support/Wait.h"
#include "tests/service/account_support.h"
#include "tests/service/relay_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvane {
namespace {

using test::FakeService;
using test::RelayStandIn;
using test::waitFor;
using namespace std::chrono_literals;

std::string text(const juce::var& value) { return value.toString().toStdString(); }

// The engine program with the account service at account, and the relay when one is given.
struct Program : test::RelayEngine {
    Program(const std::string& account, const std::string& relay)
        : RelayEngine(relay.empty() ? std::vector<std::string>{"--test", "--no-ports"}
                                    : std::vector<std::string>{"--test", "--no-ports", "--relay", relay},
                      environment(account)) {}
    void restart(const std::string& account, const std::string& relay) {
        ASSERT_TRUE(static_cast<bool>(ask(R"({"cmd":"quit"})")["ok"]));
        ASSERT_EQ(process->waitExit(), 0);
        start({"--test", "--no-ports", "--relay", relay}, environment(account));
        ASSERT_TRUE(ready());
    }
    static std::vector<std::string> environment(const std::string& account) { return {"ORVANE_ACCOUNT=" + account}; }
};

TEST(AccountInEngine, SignInKeepsTheSessionWhichSignsTheRelayInAfterARestartUntilSignOut) {
    if (!RelayStandIn::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    RelayStandIn relay;
    ASSERT_TRUE(relay.ready());
    FakeService service;
    service.script("/api/auth/device", 200,
                   R"({"ok":true,"device_code":"dc","user_code":"ABCD","interval":2,"verification_uri":")" +
                       service.server.url("/activate") + "\"}");
    service.script("/api/auth/token", 200,
                   R"({"ok":true,"access_token":"alice","refresh_token":"r1","expires_in":3600,)"
                   R"("account":{"id":"u1","name":"Alice","email":"a@example.com"}})");
    Program engine(service.server.url(""), relay.url());
    ASSERT_TRUE(engine.process->waitReady(engine.socket));

    const juce::var started = engine.ask(R"({"cmd":"account.signIn"})");
    ASSERT_TRUE(static_cast<bool>(started["ok"])) << text(started["error"]);
    EXPECT_EQ(text(started["result"]["urlComplete"]), service.server.url("/activate"));
    EXPECT_EQ(text(engine.ask(R"({"cmd":"state"})")["result"]["account"]["signIn"]["userCode"]), "ABCD");
    ASSERT_TRUE(
        waitFor([&] { return static_cast<bool>(engine.ask(R"({"cmd":"account"})")["result"]["signedIn"]); }, 15s));
    EXPECT_EQ(text(engine.ask(R"({"cmd":"account"})")["result"]["email"]), "a@example.com");
    const std::string file = engine.home / "data/account.bin";
    std::ifstream in(file, std::ios::binary);
    const std::string blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(blob.substr(0, 4), "QZS1");

    // Started again with the kept session, the engine signs the relay in at
    // once with the account's token (the relay names the account after it).
    engine.restart(service.server.url(""), relay.url());
    ASSERT_TRUE(
        waitFor([&] { return static_cast<bool>(engine.ask(R"({"cmd":"wan.status"})")["result"]["signedIn"]); }, 15s));
    EXPECT_EQ(text(engine.ask(R"({"cmd":"wan.status"})")["result"]["account"]), "Account alice");

    service.script("/api/auth/logout", 200, "{}");
    const juce::var out = engine.ask(R"({"cmd":"account.signOut"})");
    EXPECT_FALSE(static_cast<bool>(out["result"]["signedIn"]));
    ASSERT_EQ(service.requests("/api/auth/logout").size(), 1u);
    EXPECT_NE(service.requests("/api/auth/logout")[0].find("Authorization: Bearer alice\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(engine.process->err(), "");
}

} // namespace
} // namespace orvane
