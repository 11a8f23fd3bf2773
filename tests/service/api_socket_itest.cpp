// Claiming the API socket: where it lies, who may have it, what is left
// behind, and the frame transfer over it.
#include "api_support.h"

#include "service/api/ApiSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using test::Client;
using test::TempFolder;

// Widens byte by byte, which is right for ASCII text only. The test with an umlaut uses a wide
// literal instead.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Gives 0 for a missing file too, so a comparison with 0700 or 0600 also fails when nothing was
// made. The mask drops the file type and keeps the permission bits.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SocketPath, ANameBecomesASocketInTheSupportFolderAndAPathStaysAsItIs) {
    // The variable belongs to the whole process, so it is removed again at the end to keep it from
    // later tests.
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(api::socketPath(L"engine"), "/srv/data/Orvane/engine.sock");
    EXPECT_EQ(api::socketPath(L""), "/srv/data/Orvane/.sock");
    EXPECT_EQ(api::socketPath(L"/run/user/7/stage.sock"), "/run/user/7/stage.sock");
    // A slash is what makes it a path: this one is relative and has no ending, yet no folder and
    // no ".sock" are added.
    EXPECT_EQ(api::socketPath(L"rel/x"), "rel/x");
    EXPECT_EQ(api::socketPath(L"B\u00FChne"), "/srv/data/Orvane/B\xC3\xBChne.sock");
    unsetenv("XDG_DATA_HOME");
}

TEST(SocketClaim, MakesPrivateFoldersAndAPrivateSocket) {
    TempFolder temp;
    const std::string path = temp / "a/b/engine.sock";
    std::string error;
    api::SocketClaim claim = api::listenSocket(wide(path), error);
    ASSERT_TRUE(claim.claimed()) << error;
    EXPECT_EQ(modeOf(temp / "a"), 0700u);
    EXPECT_EQ(modeOf(temp / "a/b"), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    // With close-on-exec set, a program the engine starts does not inherit the listening socket
    // and keep it open.
    EXPECT_EQ(fcntl(claim.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_TRUE(Client(path).connected());
}

TEST(SocketClaim, ThePathMayBeOneHundredAndThreeBytesButNoLonger) {
    TempFolder temp;
    // Fills the name with "s" up to the wanted length, less the folder and the 5 bytes of ".sock".
    // With a folder part of 30 bytes, 103 gives 68 letters. The folder part must be shorter than
    // length - 5, or the unsigned subtraction wraps.
    const auto pathOf = [&](size_t length) {
        std::string path = temp.path() + "/";
        return path + std::string(length - path.size() - 5, 's') + ".sock";
    };
    std::string error;
    api::SocketClaim fits = api::listenSocket(wide(pathOf(103)), error);
    EXPECT_TRUE(fits.claimed()) << error;

    const std::string tooLong = pathOf(104);
    api::SocketClaim refused = api::listenSocket(wide(tooLong), error);
    EXPECT_FALSE(refused.claimed());
    EXPECT_EQ(error, "The socket path is too long: " + tooLong);
}

TEST(SocketClaim, AStaleSocketIsReplacedButAnyOtherFileIsLeftAlone) {
    TempFolder temp;
    const std::string path = temp / "engine.sock";
    ASSERT_TRUE(test::staleSocket(path));
    std::string error;
    {
        api::SocketClaim claim = api::listenSocket(wide(path), error);
        EXPECT_TRUE(claim.claimed()) << error;
    }

    const std::string notSocket = temp / "notes.sock";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the claim looks at it.
    std::ofstream(notSocket) << "set list";
    api::SocketClaim refused = api::listenSocket(wide(notSocket), error);
    EXPECT_FALSE(refused.claimed());
    EXPECT_EQ(error,
              "There is a file that is not a socket at " + notSocket + ": move it away or choose another socket name.");
    std::ifstream kept(notSocket);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "set list");
}

TEST(SocketClaim, OneEngineHoldsThePathForItsWholeLife) {
    TempFolder temp;
    const std::string path = temp / "engine.sock";
    std::string error;
    api::SocketClaim first = api::listenSocket(wide(path), error);
    ASSERT_TRUE(first.claimed());

    api::SocketClaim second = api::listenSocket(wide(path), error);
    EXPECT_FALSE(second.claimed());
    // While the first claim still listens, a second one is turned down at once instead of waiting.
    EXPECT_EQ(error, "already running");
    EXPECT_TRUE(Client(path).connected()); // the first still serves

    // Even once it stopped listening (it is stopping), the path stays its
    // own: the next claim waits for it to end, then takes the path.
    first.refuseConnections();
    EXPECT_FALSE(Client(path).connected());
    std::atomic<bool> done{false};
    api::SocketClaim next;
    std::string nextError;
    // This claim blocks until the first one is released, so it needs a thread of its own.
    std::thread waiting([&] {
        next = api::listenSocket(wide(path), nextError);
        done = true;
    });
    first.closeListener();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // Gives the waiting thread time to finish wrongly. The socket file is already gone here, so
    // what holds it back must be the claim itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());

    // Assigning an empty claim releases the held one. The join then has to come before next and
    // nextError are read, because they are plain variables written by the other thread.
    first = api::SocketClaim();
    waiting.join();
    EXPECT_TRUE(next.claimed()) << nextError;
    EXPECT_TRUE(Client(path).connected());
    next = api::SocketClaim();
    EXPECT_NE(access(api::lockPath(path).c_str(), F_OK), 0); // nothing left behind
}

TEST(SocketClaim, OfManyEnginesStartedTogetherExactlyOneWins) {
    TempFolder temp;
    const std::string path = temp / "engine.sock";
    for (int round = 0; round < 20; ++round) {
        // One slot per thread, sized before the threads start, so they write without a lock. The
        // vector lives for one round, and its end frees the path for the next.
        std::vector<api::SocketClaim> claims(8);
        std::vector<std::string> errors(claims.size());
        std::vector<std::thread> starters;
        std::atomic<bool> go{false};
        for (size_t i = 0; i < claims.size(); ++i)
            starters.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                claims[i] = api::listenSocket(wide(path), errors[i]);
            });
        // The starters spin until this is set, so the eight claims begin as close together as
        // possible.
        go = true;
        for (auto& t : starters) t.join();
        int winners = 0;
        for (size_t i = 0; i < claims.size(); ++i) {
            if (claims[i].claimed())
                ++winners;
            else
                EXPECT_EQ(errors[i], "already running");
        }
        ASSERT_EQ(winners, 1) << "round " << round;
    }
}

TEST(SocketClaim, AFolderThatCannotBeWrittenGivesTheListenError) {
    // Permission bits do not stop root, so the folder made below would be writable and the
    // expected error would not come.
    if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    TempFolder temp;
    mkdir((temp / "ro").c_str(), 0500);
    std::string error;
    EXPECT_FALSE(api::listenSocket(wide(temp / "ro/engine.sock"), error).claimed());
    // Finding the text at position 0 is a prefix test; the reason in the brackets is left out of
    // the comparison.
    EXPECT_EQ(error.rfind("Can't lock " + temp / "ro/engine.sock.lock (", 0), 0u) << error;
}

TEST(Frames, AFrameIsALittleEndianLengthAndTheText) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_TRUE(api::writeFrame(pair[0], "{}", 1000));
    unsigned char raw[6];
    ASSERT_TRUE(api::ioExact(pair[1], false, raw, 6, 1000));
    // The explicit size of 6 is needed because the literal holds null bytes, at which it would
    // otherwise end. Two bytes of text give the length 02 00 00 00.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 6), std::string("\x02\0\0\0{}", 6));

    // A frame above the limit is refused once its length is read.
    const uint32_t big = 11;
    // The length says 11 while the reader below allows 10, and no text is sent after it.
    ASSERT_TRUE(api::ioExact(pair[0], true, const_cast<uint32_t*>(&big), 4, 1000));
    std::string text;
    EXPECT_FALSE(api::readFrame(pair[1], text, 1000, 10));
    close(pair[0]);
    close(pair[1]);
}

TEST(Frames, TransfersGiveUpAtTheirDeadlineOrWhenThePeerIsGone) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    char buffer[8];
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(api::ioExact(pair[1], false, buffer, 8, 100));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    // A transfer of zero bytes succeeds even with no time at all, since there is nothing to wait
    // for.
    EXPECT_TRUE(api::ioExact(pair[1], false, buffer, 0, 0)); // nothing to move

    close(pair[0]);
    // With no time limit, the closed peer is what ends this read; without noticing it the test
    // would hang.
    EXPECT_FALSE(api::ioExact(pair[1], false, buffer, 8, api::kNoTimeout));
    // Writing to a closed peer fails without SIGPIPE ending the test.
    EXPECT_FALSE(api::ioExact(pair[1], true, buffer, 8, 1000));
    close(pair[1]);
}

} // namespace
} // namespace orvane
