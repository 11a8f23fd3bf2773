// The API server over a real socket with a handler of the test's own: frame
// limits, order, failures inside a command, and stopping while requests run.
#include "api_support.h"

#include "midi/FrontJson.h"
#include "service/api/ApiServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::TempFolder;

// Echoes the request's "n" back; "slow" sleeps first, "boom" throws.
class ServerFixture : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp with server still null. GoogleTest then skips the test body
    // but still runs TearDown, where resetting a null pointer does nothing.
    void SetUp() override {
        std::string error;
        claim = api::listenSocket(std::wstring(path.begin(), path.end()), error);
        ASSERT_TRUE(claim.claimed()) << error;
        server = std::make_unique<api::ApiServer>(
            [this](const juce::var& request, juce::String& error) -> juce::var {
                // Counted before the command is looked at, so empty and failing requests count
                // too. The tests compare this number to learn which requests reached the handler.
                ++handled;
                const juce::String cmd = request["cmd"].toString();
                if (cmd == "slow") {
                    // Set before the sleep, so a test can wait until the command is really running
                    // before it stops the server.
                    inside = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(request["ms"])));
                    finishedSlow = true;
                } else if (cmd == "boom") {
                    throw std::runtime_error("boom");
                } else if (cmd.isEmpty()) {
                    error = "empty";
                    return {};
                }
                juce::var reply = obj();
                // A "slow" request comes through here as well. A request without "n" gets a void
                // value back, which reads as 0.
                put(reply, "n", request["n"]);
                return reply;
            },
            quit);
        server->start(claim);
    }
    void TearDown() override {
        quit = true;
        server.reset();
    }

    // The order of the fields matters: path is built from temp, and server stands last so that it
    // is destroyed before the claim and the flags its handler writes.
    TempFolder temp;
    std::string path = temp / "engine.sock";
    std::atomic<bool> quit{false};
    std::atomic<int> handled{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> finishedSlow{false};
    api::SocketClaim claim;
    std::unique_ptr<api::ApiServer> server;
};

TEST_F(ServerFixture, PipelinedRequestsAreAnsweredInOrder) {
    Client client(path);
    std::string both;
    for (const char* text : {R"({"cmd":"x","n":1})", R"({"cmd":"x","n":2})"}) {
        // The length goes out in the machine's own byte order, which matches the little-endian
        // frame on a little-endian machine. Both frames go into one buffer and one send, so the
        // second can arrive while the first is being handled.
        const uint32_t length = static_cast<uint32_t>(std::strlen(text));
        both.append(reinterpret_cast<const char*>(&length), 4).append(text);
    }
    ASSERT_TRUE(client.sendRaw(both.data(), both.size()));
    EXPECT_EQ(static_cast<int>(client.reply()["result"]["n"]), 1);
    EXPECT_EQ(static_cast<int>(client.reply()["result"]["n"]), 2);
}

TEST_F(ServerFixture, BadFramesAreAnsweredAndTheConnectionStaysUsable) {
    Client client(path);
    // A frame of length zero is a header with no text. The handler finds no "cmd" in it and gives
    // its own error, "empty".
    const uint32_t zero = 0;
    ASSERT_TRUE(client.sendRaw(&zero, 4));
    EXPECT_EQ(client.reply()["error"].toString(), "empty");
    // The text of the exception stays inside the server; the client gets a fixed sentence and can
    // go on asking.
    EXPECT_EQ(client.ask(R"({"cmd":"boom"})")["error"].toString(), "The engine failed on this request.");
    EXPECT_EQ(client.ask(R"({"cmd":"x)")["error"].toString(), "empty");
    EXPECT_EQ(static_cast<int>(client.ask(R"({"cmd":"x","n":9})")["result"]["n"]), 9);
}

TEST_F(ServerFixture, AFrameOfSixtyFourMebibytesIsTakenAndOneByteMoreClosesTheConnection) {
    {
        Client client(path);
        // Padded with white space, which costs the parser the least.
        const std::string request = R"({"cmd":"x","n":3})";
        // The request is 17 bytes, so 67,108,847 spaces go before it to reach exactly 67,108,864.
        std::string text = std::string(api::kMaxFrame - request.size(), ' ') + request;
        ASSERT_EQ(text.size(), 67'108'864u);
        ASSERT_TRUE(client.send(text));
        EXPECT_EQ(static_cast<int>(client.reply(120000)["result"]["n"]), 3);
    }
    Client client(path);
    // Nothing follows the length, so the refusal has to come from the announced size alone.
    const uint32_t tooLong = api::kMaxFrame + 1;
    ASSERT_TRUE(client.sendRaw(&tooLong, 4));
    EXPECT_TRUE(client.closedSilently());
}

TEST_F(ServerFixture, AClientThatSendsHalfAFrameAndLeavesCostsNothing) {
    {
        Client client(path);
        // It announces 100 bytes and sends 6; the client's destructor then closes the connection
        // at the end of the block.
        const uint32_t length = 100;
        ASSERT_TRUE(client.sendRaw(&length, 4));
        ASSERT_TRUE(client.sendRaw("{\"cmd\"", 6));
    }
    Client next(path);
    EXPECT_EQ(static_cast<int>(next.ask(R"({"cmd":"x","n":4})")["result"]["n"]), 4);
    // The unfinished frame did not reach the handler, so the whole request of the second client is
    // the one counted.
    EXPECT_EQ(handled.load(), 1);
}

TEST_F(ServerFixture, StoppingWaitsForTheRequestInsideACommandAndStartsNoOther) {
    Client slow(path);
    Client idle(path);
    Client stalled(path);
    // Served once each, so that all three are accepted before the stop.
    ASSERT_TRUE(idle.ask("{}").isObject());
    ASSERT_TRUE(stalled.ask("{}").isObject());
    const uint32_t announced = 50;
    ASSERT_TRUE(stalled.sendRaw(&announced, 4)); // half a frame, then silence
    ASSERT_TRUE(slow.send(R"({"cmd":"slow","ms":400})"));
    while (!inside) std::this_thread::sleep_for(1ms);

    quit = true;
    // The limit of 3 s leaves ample room for the 400 ms command, so true means it ended and not
    // that time ran out.
    EXPECT_TRUE(server->drain(3s));
    EXPECT_TRUE(finishedSlow.load()); // drained only once the command was done
    EXPECT_EQ(static_cast<int>(slow.reply()["result"]["n"]), 0);

    // A request that comes once stopping began is not started.
    EXPECT_TRUE(idle.send(R"({"cmd":"x","n":5})"));
    EXPECT_TRUE(idle.closedSilently());
    server->joinAcceptor();
    EXPECT_NE(access(path.c_str(), F_OK), 0); // the socket file is gone

    EXPECT_TRUE(server->finish(2s)); // wakes the stalled and the idle readers
    EXPECT_EQ(server->openConnections(), 0u);
    // The three are the two "{}" requests and the slow one; neither the half frame nor the request
    // with n 5 was handled.
    EXPECT_EQ(handled.load(), 3);
    EXPECT_TRUE(stalled.closedSilently());
}

TEST_F(ServerFixture, ACommandThatOutlastsTheDrainIsReported) {
    Client slow(path);
    ASSERT_TRUE(slow.send(R"({"cmd":"slow","ms":600})"));
    while (!inside) std::this_thread::sleep_for(1ms);
    quit = true;
    // The command takes 600 ms, while drain and the first finish give up after about 200 ms
    // together, so both must report it as still running.
    EXPECT_FALSE(server->drain(100ms));
    EXPECT_FALSE(server->finish(100ms));
    EXPECT_TRUE(server->finish(2s)); // once it is done, it can be joined
}

TEST_F(ServerFixture, ManyClientsAreServedAtOnce) {
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    // The numbers differ between clients: client 3 sends 300 to 349. A reply that went to the
    // wrong connection would therefore not be counted among the 20 times 50.
    for (int c = 0; c < 20; ++c)
        clients.emplace_back([&, c] {
            Client client(path);
            for (int i = 0; i < 50; ++i)
                if (static_cast<int>(client.ask(R"({"cmd":"x","n":)" + std::to_string(c * 100 + i) +
                                                "}")["result"]["n"]) == c * 100 + i)
                    ++answered;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(answered.load(), 1000);
}

} // namespace
} // namespace orvane
