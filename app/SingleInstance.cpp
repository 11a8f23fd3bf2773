/*
 * Keeps one running copy per lock file and lets a later start signal the one that holds it. An
 * flock on the open file decides who holds it, and the file's device and inode name an abstract
 * socket for the signals. The holder calls take, then listenForKnocks, then acceptKnock as
 * connections come in. Another start calls take or probe first, because knock derives the socket
 * name from the descriptor they leave open.
 */
#include "app/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::app {

namespace {

// The words of a quit-all knock and of its answer.
constexpr std::string_view kQuitAllWords = "quit-all\n";
constexpr char kTaken = 'k';
// The holder waits this long for a knock's words, the asker for the answer.
constexpr int kWordsMs = 500;
constexpr int kAnswerMs = 2000;

bool safeByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// An abstract Unix-socket address: no file to leave behind and no path limit.
socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // The length counts only the bytes in use, since trailing zeros would be part of an abstract
    // name. A 23-byte name gives 2 + 1 + 23 = 26: the family, the leading zero byte and the name.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

std::string lockFileName(std::string_view socketName) {
    std::string name = ".app-";
    // A slash becomes "_" too, so the result stays a single file name. Different socket names can
    // share a lock file: "a/b" and "a_b" both give ".app-a_b.lock".
    for (char c : socketName) name += safeByte(c) ? c : '_';
    return name + ".lock";
}

InstanceLock::~InstanceLock() {
    // The socket closes before the lock is released, so the next holder does not find the name
    // still bound.
    if (listenFd >= 0) close(listenFd);
    if (fd >= 0) close(fd);
}

InstanceLock::Outcome InstanceLock::take(const std::string& path, std::string& error) {
    // Without O_CLOEXEC a program started by the app would inherit the descriptor and keep the
    // lock after the app ends.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "The lock file " + path + " cannot be opened (" + std::strerror(errno) + ").";
        return Outcome::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Outcome::Ours;
    if (errno == EWOULDBLOCK) return Outcome::HeldElsewhere;
    error = "The lock file " + path + " cannot be locked (" + std::strerror(errno) + ").";
    return Outcome::Failed;
}

// The holder and a later start name the same socket by the file they both
// opened, whatever path led them to it.
std::string InstanceLock::knockName() const {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return {};
    return "orvane-app." + std::to_string(geteuid()) + "." + std::to_string(st.st_dev) + "." +
           std::to_string(st.st_ino);
}

int InstanceLock::listenForKnocks() {
    const std::string name = knockName();
    if (name.empty()) return -1;
    listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) return -1;
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listenFd, 8) != 0) {
        close(listenFd);
        listenFd = -1;
    }
    return listenFd;
}

InstanceLock::Outcome InstanceLock::probe(const std::string& path) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Outcome::Failed;
    // A lock gained here is given back at once, so Ours means only that nobody held it at that
    // moment. With no O_CREAT above, a missing file gives Failed.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        close(fd);
        fd = -1;
        return Outcome::Ours;
    }
    return errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
}

InstanceLock::Knock InstanceLock::acceptKnock(int listenFd) {
    const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return Knock::none;
    ucred peer{};
    socklen_t size = sizeof peer;
    // Abstract sockets have no file permissions, so the peer's user id is checked here; another
    // user's connection is closed and counts as none.
    const bool ours =
        getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == geteuid();
    Knock knock = ours ? Knock::show : Knock::none;
    if (ours) {
        // A start that only wants the window closes at once; one that asks
        // for more says so right after connecting.
        char words[16] = {};
        size_t got = 0;
        pollfd ready{client, POLLIN, 0};
        // The 500 ms apply to each wait. A peer that closes, stays silent or sends anything but
        // the exact nine bytes still counts as show.
        while (got < kQuitAllWords.size() && poll(&ready, 1, kWordsMs) > 0) {
            const ssize_t n = recv(client, words + got, sizeof words - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (std::string_view(words, got) == kQuitAllWords) {
            knock = Knock::quitAll;
            send(client, &kTaken, 1, MSG_NOSIGNAL);
        }
    }
    close(client);
    return knock;
}

bool InstanceLock::knock(Knock what) const {
    const std::string name = knockName();
    if (name.empty()) return false;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    // The kernel completes a connect before the holder accepts it, so for show, true means only
    // that someone is listening. A quitAll also needs the holder's answer byte within 2000 ms.
    bool reached = connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (reached && what == Knock::quitAll) {
        char answer = 0;
        pollfd ready{s, POLLIN, 0};
        reached = send(s, kQuitAllWords.data(), kQuitAllWords.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(kQuitAllWords.size()) &&
                  poll(&ready, 1, kAnswerMs) > 0 && recv(s, &answer, 1, 0) == 1 && answer == kTaken;
    }
    close(s);
    return reached;
}

} // namespace orvane::app
