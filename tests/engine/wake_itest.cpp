// Two engines in two processes: one is stopped with SIGSTOP. The other gives
// its session up after the keepalive time-out; when the stopped one goes on
// it notices the pause, checks every connection, and the session comes back
// by the reconnect rules, with the reliable messages that waited for it.
#include "engine_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>

namespace orvane::test {
namespace {

// The stopped side: an engine that writes every alert it raises, one a line,
// into `pipe`, until it is killed; also "arrived " and the second byte of
// each message its peers' ports get, and "peers " with its number of peers
// and of connected ones whenever that changes.
[[noreturn]] void quiet(uint16_t port, int pipe) {
    auto config = quietConfig("Quiet", port);
    config.tryMorePorts = false;
    Engine engine(config);
    std::string error;
    if (!engine.start(error)) _exit(10);
    Tapped arrived;
    arrived.attach(engine);
    size_t told = 0;
    std::string peers;
    const auto say = [&](const std::string& line) {
        [[maybe_unused]] auto n = ::write(pipe, (line + "\n").data(), line.size() + 1);
    };
    for (;;) {
        for (const auto& alert : engine.takeAlerts()) say(alert.text);
        const auto messages = arrived.copy();
        for (; told < messages.size(); ++told)
            say("arrived " + std::to_string(messages[told].size() > 1 ? messages[told][1] : -1));
        const auto rows = engine.peers();
        const auto up =
            std::count_if(rows.begin(), rows.end(), [](const PeerInfo& p) { return p.state == "connected"; });
        const std::string now = "peers " + std::to_string(rows.size()) + " connected " + std::to_string(up);
        if (now != peers) say(peers = now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Child {
    pid_t pid = -1;
    int pipe = -1;
    std::string heard;

    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (pipe >= 0) ::close(pipe);
    }
    // Forks the stopped side on `port`.
    bool start(uint16_t port) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            quiet(port, fds[1]);
        }
        ::close(fds[1]);
        pipe = fds[0];
        ::fcntl(pipe, F_SETFL, O_NONBLOCK);
        return pid > 0;
    }
    bool said(const std::string& text) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe, buffer, sizeof buffer)) > 0;) heard.append(buffer, static_cast<size_t>(n));
        return heard.find(text + "\n") != std::string::npos;
    }
    // The latest line that begins with `prefix`, empty when none came.
    std::string last(const std::string& prefix) {
        said("");
        std::string found;
        std::istringstream lines(heard);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0) found = line;
        return found;
    }
};

bool alerted(std::vector<Alert>& seen, Engine& engine, const std::string& text) {
    for (auto& a : engine.takeAlerts()) seen.push_back(a);
    return std::any_of(seen.begin(), seen.end(), [&](const Alert& a) { return a.text == text; });
}

// The stopped side in a process of its own, and here the engine that calls it.
class EngineWake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(child.start(quietPort)); // before this process has threads of its own
        watcher = started(quietConfig("Watcher"));
    }

    const uint16_t quietPort = freePair();
    Child child;
    std::unique_ptr<Engine> watcher;
};

TEST_F(EngineWake, AStoppedEngineIsGivenUpAfterFourSecondsAndComesBackWhenItGoesOn) {
    int id = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (id == 0) id = watcher->connect("127.0.0.1", quietPort, "Quiet", true, nullptr);
            return id != 0 && peerInfo(*watcher, id).orvane;
        },
        std::chrono::milliseconds(5000)));
    // Keepalives alone hold an idle session longer than its time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    ASSERT_EQ(peerInfo(*watcher, id).state, "connected");

    std::vector<Alert> seen;
    ::kill(child.pid, SIGSTOP);
    EXPECT_TRUE(waitFor(
        [&] {
            return alerted(seen, *watcher,
                           "\"Quiet\": No keepalive for 4.0 s: the other side is gone (closed, crashed, asleep or "
                           "off the network).");
        },
        std::chrono::milliseconds(6000)));
    EXPECT_NE(peerInfo(*watcher, id).state, "connected");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(child.pid, SIGCONT);

    EXPECT_TRUE(waitFor(
        [&] { return child.said("The computer woke up (or the engine was paused): checking every connection."); },
        std::chrono::milliseconds(3000)));
    EXPECT_TRUE(
        waitFor([&] { return alerted(seen, *watcher, "\"Quiet\" is back."); }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(peerInfo(*watcher, id).state, "connected");
    EXPECT_EQ(peerInfo(*watcher, id).reconnects, 1u);
}

// The other side gave the session up and is calling again, a reliable
// message waiting, when the stopped engine goes on.
TEST_F(EngineWake, AWokenEngineHasItsSessionAndItsWaitingReliableMessageBackWithinThreeSecondsEveryRound) {
    const int id = watcher->connect("127.0.0.1", quietPort, "Quiet", true, nullptr);
    ASSERT_NE(id, 0);
    const auto bothUp = [&] { return peerInfo(*watcher, id).orvane && child.last("peers ") == "peers 1 connected 1"; };
    ASSERT_TRUE(waitFor(bothUp, std::chrono::milliseconds(10000)));

    std::string took; // seconds from the wake to the message, round by round
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ::kill(child.pid, SIGSTOP);
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_TRUE(
            waitFor([&] { return peerInfo(*watcher, id).state != "connected"; }, std::chrono::milliseconds(10000)));
        const uint8_t program[] = {0xC0, static_cast<uint8_t>(round)};
        ASSERT_EQ(watcher->sendReliable(id, program, sizeof program, 0), 1); // waits on the lane
        std::this_thread::sleep_until(stopped + std::chrono::seconds(8));
        ::kill(child.pid, SIGCONT);
        const auto woke = std::chrono::steady_clock::now();

        const auto arrived = [&] { return child.said("arrived " + std::to_string(round)); };
        const bool inTime = waitFor(arrived, std::chrono::milliseconds(3000));
        waitFor(arrived, std::chrono::milliseconds(30000)); // later rounds start from a session again
        took += std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - woke).count()) + " ";
        EXPECT_TRUE(inTime) << "seconds to the message: " << took;

        std::this_thread::sleep_for(std::chrono::seconds(5)); // nothing tears the session down afterwards
        const auto rows = watcher->peers();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, "connected");
        EXPECT_EQ(child.last("peers "), "peers 1 connected 1");
        ASSERT_TRUE(waitFor(bothUp, std::chrono::milliseconds(30000)));
    }
}

} // namespace
} // namespace orvane::test
