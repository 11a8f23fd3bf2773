// The app's API client and engine link against a stand-in engine socket and
// small shell programs in place of the engine program.
#include "app/ApiClient.h"
#include "app/AppLog.h"
#include "app/EngineLink.h"
#include "fake_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace orvane::app {
namespace {

using api::Client;
using test::FakeEngine;
using test::TempFolder;
using namespace std::chrono_literals;

// Runs Client and EngineLink over real Unix sockets and checks what reaches the engine, what comes
// back and when a program is started. The engine's side is a FakeEngine, a bare listener or a
// shell script that the fixture writes and names in ORVANE_ENGINE. Scripts leave files behind,
// which the tests read along with starts() and the link's log. The environment belongs to the
// whole process, so the fixture resets it around each test, and a test sets its own values before
// it builds its link.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The whole text must match, so a caller with another request gets no reply and waits out its own
// deadline.
void answerPing(int fd, const std::string& request) {
    if (request == R"({"cmd":"ping"})") FakeEngine::answer(fd, R"({"ok":true,"result":{}})");
}

// A folder for the link's files and log, and the environment it reads.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogFolder(folder.path());
        unsetenv("ORVANE_ENGINE_ARGS");
        unsetenv("ORVANE_PIPE");
        setenv("ORVANE_ENGINE", (folder / "missing-engine").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ORVANE_ENGINE");
        unsetenv("ORVANE_ENGINE_ARGS");
        unsetenv("ORVANE_PIPE");
    }

    // A shell program in place of the engine.
    std::string program(const std::string& body) {
        const std::string path = folder / ("engine-" + std::to_string(++programs) + ".sh");
        // The unnamed stream closes at the end of this statement. The script is then complete and
        // no longer open for writing, which matters because Linux refuses to execute a file that
        // is.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        setenv("ORVANE_ENGINE", path.c_str(), 1);
        return path;
    }

    std::string log() const { return slurp(folder / "app-log.txt"); }

    // Must stay ahead of socket, whose initializer uses it; members are initialized in the order
    // they are declared.
    TempFolder folder;
    std::string socket = folder / "engine.sock";
    std::atomic<bool> quitting{false};
    int programs = 0;
};

TEST(EngineArgs, AreCutAtTheUnitSeparatorWhenThereIsOneElseAtBlanks) {
    // Once a unit separator is present, blanks are ordinary characters, so "Stage left" stays one
    // piece. Empty pieces vanish in both modes, and a lone separator gives no arguments at all.
    const struct {
        const char* value;
        std::vector<std::string> pieces;
    } cases[] = {
        {"--test  --no-ble", {"--test", "--no-ble"}},
        {" --test ", {"--test"}},
        {"--name\x1f"
         "Stage left\x1f\x1f--test\x1f",
         {"--name", "Stage left", "--test"}},
        {"\x1f", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitEngineArgs(c.value), c.pieces) << c.value;
}

TEST_F(LinkTest, AnEmptyReplyIsAReplyAndAnOversizedOneEndsTheConnection) {
    FakeEngine engine(socket, [](int fd, const std::string& request) {
        if (request == "empty") FakeEngine::answer(fd, "");
        if (request == "huge") {
            uint32_t length = api::kMaxFrame + 1;
            api::ioExact(fd, true, &length, sizeof length, 1000);
        }
    });
    ASSERT_TRUE(engine.listening());
    Client client(widen(socket));
    std::string reply = "left over";
    EXPECT_EQ(client.call("empty", reply, 2000), Client::Outcome::Replied);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(client.call("huge", reply, 2000), Client::Outcome::NoReply);
    EXPECT_EQ(client.call("empty", reply, 2000), Client::Outcome::Replied);
    // The first two calls share a connection and the third has to open another, which makes two.
    EXPECT_EQ(engine.connections(), 2u) << "the connection that carried the oversized reply was closed";
}

TEST_F(LinkTest, ASocketPathOfMoreThan103BytesNeverConnects) {
    // A socket path of exactly 103 bytes still works.
    std::string longest = folder.path() + "/";
    // Pads to the limit: a folder path of 20 bytes with its slash gets 83 letters. A path already
    // over 103 would make the unsigned subtraction wrap and the string constructor throw.
    longest += std::string(103 - longest.size(), 's');
    ASSERT_EQ(longest.size(), 103u);
    FakeEngine engine(longest, answerPing);
    ASSERT_TRUE(engine.listening());
    std::string reply;
    EXPECT_EQ(Client(widen(longest)).call(R"({"cmd":"ping"})", reply, 1000), Client::Outcome::Replied);
    EXPECT_EQ(Client(widen(longest + "s")).call(R"({"cmd":"ping"})", reply, 1000), Client::Outcome::NotSent);
}

TEST_F(LinkTest, AnEngineThatAcceptsNothingIsGivenUpAtTheDeadline) {
    // A listener that never accepts, its queue filled (as by a stopped engine).
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> queued;
    // Connects until one attempt fails, which shows that the queue is full; 64 bounds the loop
    // should the queue be longer. The descriptors are kept open so that their places stay taken.
    for (int error = 0; queued.size() < 64;) {
        const int fd = api::connectNow(socket, error);
        if (fd < 0) break;
        queued.push_back(fd);
    }
    EngineLink link(widen(socket), folder.path(), quitting);
    EXPECT_FALSE(link.alive());
    std::string reply;
    // NotSent, unlike NoReply, says that the request was never written, so sending it again cannot
    // carry it out twice.
    EXPECT_EQ(Client(widen(socket)).call(R"({"cmd":"ping"})", reply, 1500), Client::Outcome::NotSent);
    for (int fd : queued) close(fd);
    close(listener);
}

TEST_F(LinkTest, ARequestWrittenToTheEngineIsNeverSentAgain) {
    FakeEngine engine(socket, answerPing); // takes "addRoute" and never answers
    ASSERT_TRUE(engine.listening());
    EngineLink link(widen(socket), folder.path(), quitting);
    std::string reply;
    // The engine has read the request when the 300 ms run out, so it may already have acted on it,
    // and a repeat could add the route twice.
    EXPECT_FALSE(link.call(R"({"cmd":"addRoute"})", reply, 300));
    EXPECT_EQ(engine.requests(), std::vector<std::string>{R"({"cmd":"addRoute"})"});
    EXPECT_EQ(log(), "") << "no engine was started for a request that had reached one";
}

TEST_F(LinkTest, ARequestThatCouldNotBeWrittenGoesAgainOnceAnEngineAnswers) {
    FakeEngine engine(socket, [](int fd, const std::string& request) {
        FakeEngine::answer(fd, R"({"ok":true,"result":)" + request + "}");
    });
    ASSERT_TRUE(engine.listening());
    EngineLink link(widen(socket), folder.path(), quitting);
    std::string reply;
    ASSERT_TRUE(link.call(R"({"cmd":"first"})", reply, 2000));
    // The kept connection ends (as when an engine restarts); the next write fails.
    engine.dropConnections();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(link.call(R"({"cmd":"second"})", reply, 2000));
    EXPECT_EQ(reply, R"({"ok":true,"result":{"cmd":"second"}})");
    auto requests = engine.requests();
    // One entry, since the failed first write never arrived; starts() stays 0 because the engine
    // was still listening and a new connection was enough.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), R"({"cmd":"second"})"), 1);
    EXPECT_EQ(link.starts(), 0);
}

TEST_F(LinkTest, AnEngineThatAlreadyAnswersIsNotStartedAgain) {
    FakeEngine engine(socket, answerPing);
    ASSERT_TRUE(engine.listening());
    const std::string marker = folder / "ran";
    program("touch " + marker);
    EngineLink link(widen(socket), folder.path(), quitting);
    EXPECT_TRUE(link.ensureEngine());
    EXPECT_EQ(link.starts(), 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(LinkTest, TellsHowAStartedProgramEnded) {
    // A program killed by a signal has no exit code of its own and is reported as -1; exit code 5
    // gets its own message.
    const struct {
        std::string body;
        std::string line;
    } cases[] = {
        {"exit 3", "the engine stopped at once, exit code 3"},
        {"kill -9 $$", "the engine stopped at once, exit code -1"},
        {"exit 5", "the engine stopped: another engine uses its data folder (exit 5; engine-out.txt says which)"},
    };
    for (const auto& c : cases) {
        program(c.body);
        // A fresh link for each case, because one link would hold back a second start within three
        // seconds. The log is shared, but the lines differ, so each is still found once.
        EngineLink link(widen(socket), folder.path(), quitting);
        EXPECT_FALSE(link.ensureEngine());
        EXPECT_EQ(link.starts(), 1);
        EXPECT_EQ(count(log(), c.line), 1u) << c.body << "\n" << log();
    }
}

TEST_F(LinkTest, StartsAtMostOneProgramEveryThreeSeconds) {
    const std::string runs = folder / "runs";
    program("echo run >> " + runs + "; exit 1");
    EngineLink link(widen(socket), folder.path(), quitting);
    EXPECT_FALSE(link.ensureEngine());
    EXPECT_FALSE(link.ensureEngine());
    EXPECT_EQ(slurp(runs), "run\n");
    EXPECT_EQ(link.starts(), 1);

    // A program that is missing or may not run is reported, also at most every 3 s.
    const std::string notExecutable = folder / "not-executable";
    // Created without an execute bit, so the file exists and is still logged as missing.
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    setenv("ORVANE_ENGINE", notExecutable.c_str(), 1);
    EngineLink other(widen(socket), folder.path(), quitting);
    EXPECT_FALSE(other.ensureEngine());
    EXPECT_FALSE(other.ensureEngine());
    EXPECT_EQ(count(log(), "engine program missing: " + notExecutable + "\n"), 1u) << log();
}

TEST_F(LinkTest, NoProgramStartsOnceTheAppIsQuitting) {
    const std::string marker = folder / "ran";
    program("touch " + marker);
    // The script is runnable and nothing answers on the socket, so this flag alone keeps it from
    // starting.
    quitting = true;
    EngineLink link(widen(socket), folder.path(), quitting);
    EXPECT_FALSE(link.ensureEngine());
    EXPECT_EQ(link.starts(), 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(LinkTest, TheProgramGetsItsArgumentsItsOwnSessionAndNothingElseOfTheApp) {
    // A descriptor the app left open across exec must not reach the engine.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    const std::string report = folder / "report";
    // Field 6 of /proc/PID/stat is the session id, equal to the process id only for a session
    // leader. The cat returns only at end of input, so stdin must be empty and not a waiting
    // terminal.
    program("for a in \"$@\"; do echo \"arg $a\"; done > " + report +
            "\n"
            "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo 'own session' >> " +
            report + "\n[ -e /proc/$$/fd/" + std::to_string(stray) + " ] && echo 'stray descriptor' >> " + report +
            "\necho \"stdin [$(cat)]\" >> " + report + "\necho out; echo err >&2; exit 1");
    setenv("ORVANE_PIPE", "stage", 1);
    setenv("ORVANE_ENGINE_ARGS", "--name\x1fStage left\x1f--test", 1);
    EngineLink link(widen(socket), folder.path(), quitting);
    EXPECT_FALSE(link.ensureEngine());
    close(stray);
    // ORVANE_PIPE comes first, as --pipe and its value, then the cut arguments. The 'stray
    // descriptor' line must be missing.
    EXPECT_EQ(slurp(report), "arg --pipe\narg stage\narg --name\narg Stage left\narg --test\nown session\nstdin []\n");
    EXPECT_EQ(slurp(folder / "engine-out.txt"), "out\nerr\n");
}

} // namespace
} // namespace orvane::app
