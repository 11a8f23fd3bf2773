// The engine program given the values people type wrong most: each request
// is refused, the engine keeps answering, and the settings it writes when it
// ends hold what was set before.
#include "api_support.h"
#include "engine_process.h"
#include "tests/support/UdpPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvane {
namespace {

using test::Client;
using test::EngineProcess;
using test::sessionPort;
using test::TempFolder;

// The order of the steps carries the test: a peer, a route and a sound output are set up first,
// then the wrong requests are sent, and the file is read only after the process has ended. A
// refused value that was taken over anyway would therefore show up beside the good ones, or in
// their place.
TEST(EngineProgramValues, WrongValuesAreRefusedAndTheSettingsKeepWhatWasSetBefore) {
    TempFolder home;
    const std::string socket = home / "engine.sock";
    EngineProcess process({"--pipe", socket, "--data", home / "data", "--port", sessionPort(), "--no-m2", "--test"},
                          home.path());
    ASSERT_TRUE(process.waitReady(socket));
    Client client(socket);
    // The helper uses EXPECT, not ASSERT, because it returns a value and a fatal assertion can
    // only leave a function that returns void. A reply that is no object is noted with its request
    // and the test goes on.
    const auto ask = [&](const std::string& request) {
        const juce::var reply = client.ask(request);
        EXPECT_TRUE(reply.isObject()) << request;
        return reply;
    };

    // A port of ours, so that the invitation reaches no one else.
    test::UdpPeer stage;
    const std::string port = std::to_string(stage.localPort);
    const juce::var connected = ask(R"({"cmd":"connect","host":"127.0.0.1","port":)" + port + R"(,"name":"Stage"})");
    ASSERT_TRUE(static_cast<bool>(connected["ok"])) << connected["error"].toString();
    // The id is kept as text because it is spliced into later requests, both inside a string as
    // "peer:" plus the id and bare as the number after "id".
    const std::string peer = connected["result"]["id"].toString().toStdString();
    ASSERT_TRUE(static_cast<bool>(
        ask(R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:)" + peer + R"("}})")["ok"]));
    ASSERT_TRUE(static_cast<bool>(ask(R"({"cmd":"audio.set","output":"test:null:0","enabled":true})")["ok"]));

    // The table is built after the connect since some rows need the peer's id. The rows reuse the
    // good host, route ends and keys, so that just one value is wrong in each.
    const struct {
        std::string request;
        const char* error;
    } refused[] = {
        {R"({"cmd":"connect","host":"127.0.0.1","port":70000})", "\"port\" takes a whole number from 1 to 65534."},
        {R"({"cmd":"connect","host":"127.0.0.1","port":0})", "\"port\" takes a whole number from 1 to 65534."},
        {R"({"cmd":"connect","host":"127.0.0.1","port":-5})", "\"port\" takes a whole number from 1 to 65534."},
        {R"({"cmd":"connect","host":"127.0.0.1","port":99999999999})",
         "\"port\" takes a whole number from 1 to 65534."},
        {R"({"cmd":"addRoute","route":{"from":"banana","to":"peer:)" + peer + R"("}})",
         "\"from\" takes an endpoint's id, such as \"midiin:\" and a device's name, or \"peer:\" and a connection's "
         "number."},
        {R"({"cmd":"addRoute","route":{"from":"midiin:Keys","to":"peer:)" + peer + R"(","rules":"transpose"}})",
         "\"rules\" in \"route\" takes a list."},
        {R"({"cmd":"audio.set","enabled":"maybe"})", "\"enabled\" takes true or false."},
        {R"({"cmd":"audio.set","output":"test:nope:9"})", "\"output\" takes a sound output's id from the device list."},
        {R"({"cmd":"send","id":)" + peer + R"(,"bytes":[999,-1,1e30]})",
         "\"bytes\" takes a list of numbers from 0 to 255."},
    };
    for (const auto& c : refused) {
        const juce::var reply = ask(c.request);
        EXPECT_FALSE(static_cast<bool>(reply["ok"])) << c.request;
        EXPECT_EQ(reply["error"].toString().toStdString(), c.error) << c.request;
    }

    EXPECT_TRUE(static_cast<bool>(ask(R"({"cmd":"ping"})")["ok"]));
    // The state must be asked for before "quit", as no engine is left to answer afterwards.
    const juce::var state = ask(R"({"cmd":"state"})")["result"];
    EXPECT_TRUE(static_cast<bool>(ask(R"({"cmd":"quit"})")["ok"]));
    // Waiting for the exit comes before the file is opened; read earlier, it could be missing or
    // half written.
    EXPECT_EQ(process.waitExit(), 0);
    EXPECT_TRUE(state.isObject());

    std::ifstream in(home / "data/engine.json", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    juce::var settings;
    ASSERT_TRUE(juce::JSON::parse(juce::String::fromUTF8(text.c_str()), settings).wasOk()) << text;
    // getArray() gives null when the value is no list, so the next line has to stop the test
    // before the pointer is used.
    const auto* known = settings["known"].getArray();
    ASSERT_NE(known, nullptr) << text;
    ASSERT_EQ(known->size(), 1) << text;
    EXPECT_EQ(static_cast<int>((*known)[0]["port"]), stage.localPort);
    int userRoutes = 0;
    for (const auto& route : *settings["routes"].getArray()) {
        // Routes marked automatic are not the ones added here, so they are left out of the count.
        if (static_cast<bool>(route["automatic"])) continue;
        ++userRoutes;
        EXPECT_EQ(route["from"].toString(), "midiin:Keys");
        // The route was added with the peer's number, but the file names the peer by its session
        // name.
        EXPECT_EQ(route["to"].toString(), "peer@Stage");
        // An empty list shows that "rules":"transpose", sent for the same two ends, left nothing
        // behind on the route.
        EXPECT_EQ(route["rules"].size(), 0);
    }
    EXPECT_EQ(userRoutes, 1) << text;
    EXPECT_EQ(settings["audio"]["output"].toString(), "test:null:0");
    EXPECT_TRUE(static_cast<bool>(settings["audio"]["enabled"]));
}

} // namespace
} // namespace orvane
