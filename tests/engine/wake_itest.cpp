// Two engines in two processes: one is stopped with SIGSTOP. The other gives
// its session up after the keepalive time-out; when the stopped one goes on
// it notices the pause, checks every connection, and the session comes back
// by the reconnect rules.
#include "engine_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>

namespace orvane::test {
namespace {

// The stopped side: an engine that writes every alert it raises, one a line,
// into `pipe`, until it is killed.
[[noreturn]] void quiet(uint16_t port, int pipe) {
    auto config = quietConfig("Quiet", port);
    config.tryMorePorts = false;
    Engine engine(config);
    std::string error;
    if (!engine.start(error)) _exit(10);
    for (;;) {
        for (const auto& alert : engine.takeAlerts()) {
            const std::string line = alert.text + "\n";
            [[maybe_unused]] auto n = ::write(pipe, line.data(), line.size());
        }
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
    bool said(const std::string& text) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe, buffer, sizeof buffer)) > 0;) heard.append(buffer, static_cast<size_t>(n));
        return heard.find(text + "\n") != std::string::npos;
    }
};

bool alerted(std::vector<Alert>& seen, Engine& engine, const std::string& text) {
    for (auto& a : engine.takeAlerts()) seen.push_back(a);
    return std::any_of(seen.begin(), seen.end(), [&](const Alert& a) { return a.text == text; });
}

TEST(EngineWake, AStoppedEngineIsGivenUpAfterFourSecondsAndComesBackWhenItGoesOn) {
    const uint16_t quietPort = freePair();
    Child child;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    child.pid = ::fork(); // before this process has threads of its own
    if (child.pid == 0) {
        ::close(fds[0]);
        quiet(quietPort, fds[1]);
    }
    ::close(fds[1]);
    child.pipe = fds[0];
    ::fcntl(child.pipe, F_SETFL, O_NONBLOCK);

    Engine watcher(quietConfig("Watcher"));
    std::string error;
    ASSERT_TRUE(watcher.start(error)) << error;
    int id = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (id == 0) id = watcher.connect("127.0.0.1", quietPort, "Quiet", true, nullptr);
            return id != 0 && peerInfo(watcher, id).orvane;
        },
        std::chrono::milliseconds(5000)));
    // Keepalives alone hold an idle session longer than its time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    ASSERT_EQ(peerInfo(watcher, id).state, "connected");

    std::vector<Alert> seen;
    ::kill(child.pid, SIGSTOP);
    EXPECT_TRUE(waitFor(
        [&] {
            return alerted(seen, watcher,
                           "\"Quiet\": No keepalive for 4.0 s: the other side is gone (closed, crashed, asleep or "
                           "off the network).");
        },
        std::chrono::milliseconds(6000)));
    EXPECT_NE(peerInfo(watcher, id).state, "connected");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(child.pid, SIGCONT);

    EXPECT_TRUE(waitFor(
        [&] { return child.said("The computer woke up (or the engine was paused): checking every connection."); },
        std::chrono::milliseconds(3000)));
    EXPECT_TRUE(
        waitFor([&] { return alerted(seen, watcher, "\"Quiet\" is back."); }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(peerInfo(watcher, id).state, "connected");
    EXPECT_EQ(peerInfo(watcher, id).reconnects, 1u);
}

} // namespace
} // namespace orvane::test
