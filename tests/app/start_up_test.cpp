// The app's command line, its single-instance lock and its log.
#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "fake_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvane::app {
namespace {

using test::TempFolder;

// Checks what the app settles around its start: what the argument list asks for, which process
// holds the instance lock, and where log lines go. The command line is a table run through
// readArgs. The lock tests put several InstanceLock objects in one process on files in a temporary
// folder, where the holder listens and the others knock or probe. The log test writes from many
// threads, joins them and reads the file back.
TEST(CommandLine, IsReadInOrderAndQuitAllOrTheLoginItemEndsIt) {
    // The scan stops at the first action, so order matters: "--tray --quit-all" sets both flags,
    // while "--quit-all --tray" leaves tray false. The last three members have defaults, so a row
    // names them only when it needs them.
    const struct {
        std::vector<std::string> args;
        bool tray;
        bool quitAll;
        std::optional<std::string> loginItem = std::nullopt;
        bool help = false;
        bool version = false;
    } cases[] = {
        {{"orvane"}, false, false},
        {{"orvane", "--tray"}, true, false},
        {{"orvane", "--tray", "--quit-all"}, true, true},
        {{"orvane", "--quit-all", "--tray"}, false, true},
        {{"orvane", "--unknown", "-tray", "--TRAY"}, false, false},
        {{"orvane", "--login-item", "on", "--quit-all"}, false, false, "on"},
        {{"orvane", "--tray", "--login-item", "--quit-all"}, true, false, "--quit-all"},
        {{"orvane", "--quit-all", "--login-item", "off"}, false, true},
        {{"orvane", "--login-item", ""}, false, false, ""},
        // Last, it is skipped and the app starts.
        {{"orvane", "--tray", "--login-item"}, true, false},
        // Help and version end the scan as the other actions do.
        {{"orvane", "--help", "--quit-all"}, false, false, {}, true},
        {{"orvane", "--tray", "-h"}, true, false, {}, true},
        {{"orvane", "--version", "--help"}, false, false, {}, false, true},
        {{"orvane", "--quit-all", "--version"}, false, true},
        {{"orvane", "--login-item", "--help"}, false, false, "--help"},
        {{"orvane", "-help", "--Help", "-H", "--versions"}, false, false},
    };
    for (const auto& c : cases) {
        const AppArgs args = readArgs(c.args);
        EXPECT_EQ(args.tray, c.tray);
        EXPECT_EQ(args.quitAll, c.quitAll);
        // Compared as optionals, so an empty value that was given ("") stays distinct from no
        // value at all.
        EXPECT_EQ(args.loginItem, c.loginItem);
        EXPECT_EQ(args.help, c.help);
        EXPECT_EQ(args.version, c.version);
    }
}

TEST(InstanceLock, TheFileNameIsSafeForAnySocketName) {
    EXPECT_EQ(lockFileName("engine"), ".app-engine.lock");
    // Slashes and spaces each become "_", so the socket's path turns into one file name with no
    // folders in it.
    EXPECT_EQ(lockFileName("/tmp/show a/e.sock"), ".app-_tmp_show_a_e.sock.lock");
    // Replacement goes byte by byte: the two UTF-8 bytes of "ä" give two underscores.
    EXPECT_EQ(lockFileName("St\xc3\xa4ge-1_x"), ".app-St__ge-1_x.lock");
    // Dots are kept, but with the slash gone and ".app-" in front the name cannot climb out of its
    // folder.
    EXPECT_EQ(lockFileName("../.."), ".app-.._...lock");
}

TEST(InstanceLock, OneHolderPerFileWhichALaterStartCanReach) {
    TempFolder folder;
    const std::string path = folder / lockFileName("engine");
    InstanceLock first, second, beside;
    std::string error;
    ASSERT_EQ(first.take(path, error), InstanceLock::Outcome::Ours);
    const int knocks = first.listenForKnocks();
    ASSERT_GE(knocks, 0);
    // A second object is refused even within the same process, which lets one test play both
    // starts.
    EXPECT_EQ(second.take(path, error), InstanceLock::Outcome::HeldElsewhere);
    // This knock returns before the holder accepts it, so one thread can do both sides; without an
    // argument it arrives as "show".
    EXPECT_TRUE(second.knock());
    EXPECT_EQ(InstanceLock::acceptKnock(knocks), InstanceLock::Knock::show);
    EXPECT_EQ(beside.take(folder / lockFileName("other"), error), InstanceLock::Outcome::Ours);
    EXPECT_FALSE(beside.knock()) << "nobody listens for the other name";

    // "--quit-all" only looks: it makes no file, and its knock is answered.
    InstanceLock looker, nobody;
    EXPECT_EQ(nobody.probe(folder / lockFileName("none")), InstanceLock::Outcome::Failed);
    EXPECT_NE(access((folder / lockFileName("none")).c_str(), F_OK), 0);
    ASSERT_EQ(looker.probe(path), InstanceLock::Outcome::HeldElsewhere);
    bool taken = false;
    // Knocks from a second thread, since this one has to be free to accept the knock and so answer
    // it.
    std::thread asker([&] { taken = looker.knock(InstanceLock::Knock::quitAll); });
    pollfd knocked{knocks, POLLIN, 0};
    // Waits up to five seconds for the knock. It is an EXPECT because an ASSERT would leave the
    // test with the thread still joinable, which ends the whole program.
    EXPECT_EQ(poll(&knocked, 1, 5000), 1);
    EXPECT_EQ(InstanceLock::acceptKnock(knocks), InstanceLock::Knock::quitAll);
    // The join comes before the read of taken, which the other thread writes.
    asker.join();
    EXPECT_TRUE(taken);
    InstanceLock free;
    EXPECT_EQ(free.probe(folder / lockFileName("other")), InstanceLock::Outcome::HeldElsewhere) << "beside holds it";
}

TEST(InstanceLock, AFileThatCannotBeOpenedIsAFailureWithItsReason) {
    TempFolder folder;
    // A plain file stands where the path needs a folder, so the open fails whatever rights the
    // user has.
    std::ofstream(folder / "file") << "x";
    InstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.take(folder / "file/.app-engine.lock", error), InstanceLock::Outcome::Failed);
    EXPECT_NE(error.find(folder / "file/.app-engine.lock"), std::string::npos) << error;
}

TEST(AppLog, LinesFromManyThreadsAtOnceStayWhole) {
    TempFolder folder;
    setLogFolder(folder.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) logLine("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    std::ifstream in(folder / "app-log.txt");
    // The whole line must match, so two lines run together or one cut in half fail here.
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  thread \d line \d+)");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        ++lines;
    }
    // 8 threads with 200 lines each; a lost line would keep its neighbours whole and show only in
    // this count.
    EXPECT_EQ(lines, 1600);
}

} // namespace
} // namespace orvane::app
