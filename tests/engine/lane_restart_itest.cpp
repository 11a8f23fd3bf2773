// The reliable lane across a crash: a sending engine in a child process is
// killed (-9) with messages unacknowledged; a new process on the same state
// folder sends them again, and the receiver hands each on exactly once.
#include "engine_support.h"
#include "midi/LaneStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kFirst = 50, kSecond = 200, kNeverThrough = 20;
// How long a step may take on a loaded machine.
constexpr std::chrono::milliseconds kRestartPatience{30000};

Bytes program(int i) { return {static_cast<uint8_t>(0xC0 | (i / 128)), static_cast<uint8_t>(i % 128)}; }

// Whether the state file holds the push of `last` to the receiver: the
// writer keeps the order of records, so every earlier one is there too.
bool written(const std::filesystem::path& file, const Bytes& last) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LaneStore replayed;
    replayed.replay(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    LaneStore::SendState state;
    if (!replayed.sendState("receiver", state)) return false;
    for (const auto& entry : state.pending)
        if (entry.second.bytes.size() >= last.size() &&
            std::equal(last.rbegin(), last.rend(), entry.second.bytes.rbegin()))
            return true;
    return false;
}

// The body of a sending process; its exit code says how it went.
[[noreturn]] void sender(uint16_t port, uint16_t receiverPort, const std::wstring& dir, bool restart, int pipe) {
    auto config = quietConfig("Sender", port);
    config.tryMorePorts = false;
    config.stateDir = dir;
    Engine engine(config);
    std::string error;
    if (!engine.start(error)) _exit(10);
    const int id = engine.connect("127.0.0.1", receiverPort, "Receiver", true, nullptr);
    if (!waitFor([&] { return peerInfo(engine, id).orvane; }, kRestartPatience)) _exit(11);
    if (restart) {
        bool told = false;
        const auto tell = [&] {
            for (const auto& alert : engine.takeAlerts())
                told |= alert.level == "info" &&
                        alert.text.find(" reliable message(s) to \"Receiver\" were not acknowledged before the engine "
                                        "stopped: they go again (exactly once).") != std::string::npos &&
                        alert.text[0] != '0';
            return told;
        };
        if (!waitFor(tell, kRestartPatience)) _exit(12);
        if (!waitFor([&] { return peerInfo(engine, id).lanePending == 0; }, kRestartPatience)) _exit(13);
        engine.stop();
        _exit(0);
    }
    for (int i = 0; i < kFirst; ++i) engine.sendReliable(id, program(i).data(), 2, 0);
    if (!waitFor([&] { return peerInfo(engine, id).lanePending == 0; }, kRestartPatience)) _exit(14);
    // Half lost, then the last ones never through: however slow the machine,
    // some stay unacknowledged.
    engine.setTestLoss(0.5);
    for (int i = kFirst; i < kFirst + kSecond - kNeverThrough; ++i) engine.sendReliable(id, program(i).data(), 2, 0);
    engine.setTestLoss(1.0);
    for (int i = kFirst + kSecond - kNeverThrough; i < kFirst + kSecond; ++i)
        engine.sendReliable(id, program(i).data(), 2, 0);
    if (!waitFor([&] { return written(std::filesystem::path(dir) / "lane.state", program(kFirst + kSecond - 1)); },
                 kRestartPatience))
        _exit(15);
    const char ready = 'r';
    [[maybe_unused]] auto n = ::write(pipe, &ready, 1);
    for (;;) ::pause();
}

pid_t spawn(uint16_t port, uint16_t receiverPort, const std::wstring& dir, bool restart, int pipe) {
    const pid_t pid = ::fork();
    if (pid == 0) sender(port, receiverPort, dir, restart, pipe);
    return pid;
}

TEST(LaneRestart, UnacknowledgedMessagesGoAgainAfterACrashAndNoneArrivesTwice) {
    const auto dir = std::filesystem::temp_directory_path() / ("engine-lane-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const uint16_t senderPort = freePair(), receiverPort = freePair();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Fork before this process has threads of its own.
    const pid_t first = spawn(senderPort, receiverPort, dir.wstring(), false, fds[1]);
    ASSERT_GT(first, 0);

    auto config = quietConfig("Receiver", receiverPort);
    config.tryMorePorts = false;
    Engine receiver(config);
    std::string error;
    ASSERT_TRUE(receiver.start(error)) << error;
    Tapped arrived;
    arrived.attach(receiver);

    char ready = 0;
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3 * static_cast<int>(kRestartPatience.count())), 1);
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    const size_t before = arrived.size();
    EXPECT_GE(before, static_cast<size_t>(kFirst));
    EXPECT_LT(before, static_cast<size_t>(kFirst + kSecond));

    const pid_t second = spawn(senderPort, receiverPort, dir.wstring(), true, fds[1]);
    ASSERT_GT(second, 0);
    ::waitpid(second, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_TRUE(waitFor([&] { return arrived.size() >= static_cast<size_t>(kFirst + kSecond); }, kRestartPatience));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<Bytes> expected;
    for (int i = 0; i < kFirst + kSecond; ++i) expected.push_back(program(i));
    EXPECT_EQ(arrived.copy(), expected);
    receiver.stop();
    ::close(fds[0]);
    ::close(fds[1]);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvane::test
