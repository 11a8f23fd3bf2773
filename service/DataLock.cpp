#include "service/DataLock.h"

#include "service/api/ApiSocket.h"

#include <chrono>
#include <fcntl.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

// The holder writes its file right after taking the lock: a second engine
// that comes in between waits this long for the words.
constexpr int kReadTries = 50;
constexpr auto kReadGap = std::chrono::milliseconds(10);
// An engine on its way out gives up its socket a moment before this lock, so
// an engine started in that moment (the app's watchdog does) waits for it
// this long before it calls the folder taken.
constexpr int kLockTries = 50;
constexpr auto kLockGap = std::chrono::milliseconds(20);

std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        at += got;
        if (text.size() > 8192) break;
    }
    return text;
}

// The value of the line that begins with key and a blank, empty when none.
std::string lineValue(const std::string& text, std::string_view key) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ')
            return std::string(line.substr(key.size() + 1));
        at = end + 1;
    }
    return {};
}

// What the holder wrote, read without locking (the holder keeps the lock).
std::string holderWords(const std::string& file) {
    std::string text;
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        if (const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
            text = readAll(fd);
            close(fd);
        }
        if (text.find('\n') != std::string::npos) break;
        std::this_thread::sleep_for(kReadGap);
    }
    return text;
}

} // namespace

DataLock::~DataLock() {
    if (fd < 0) return;
    // Unlinked while still locked, so that nobody takes this file's lock in
    // the moment between our unlink and our close.
    unlink(file.c_str());
    close(fd);
}

DataLock::Outcome DataLock::take(const std::string& folder, const std::string& socketPath, std::string& message) {
    const std::string path = folder + "/" + kFileName;
    bool held = false;
    std::string error;
    int locked = api::lockExclusive(path, held, error);
    for (int attempt = 1; locked < 0 && held && attempt < kLockTries; ++attempt) {
        std::this_thread::sleep_for(kLockGap);
        locked = api::lockExclusive(path, held, error);
    }
    if (locked < 0 && !held) {
        message = error;
        return Outcome::NoLock;
    }
    if (locked < 0) {
        const std::string words = holderWords(path);
        std::string pid = lineValue(words, "pid");
        std::string socket = lineValue(words, "socket");
        message = "The data folder " + folder + " is in use by another engine (process " +
                  (pid.empty() ? "unknown" : pid) + ", socket " + (socket.empty() ? "unknown" : socket) + ").\n";
        message += socket.empty() ? "Give this engine a folder of its own with --data."
                                  : "Give this engine a folder of its own with --data, or ask that one with: " +
                                        askCommand(socket);
        return Outcome::InUse;
    }
    fd = locked;
    file = path;
    const std::string words = "pid " + std::to_string(getpid()) + "\nsocket " + socketPath + "\n";
    if (ftruncate(fd, 0) == 0) {
        size_t written = 0;
        while (written < words.size()) {
            const ssize_t n = pwrite(fd, words.data() + written, words.size() - written, static_cast<off_t>(written));
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
    }
    return Outcome::Taken;
}

std::string shellWord(const std::string& text) {
    bool plain = !text.empty();
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '-' || c == '_' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%'))
            plain = false;
    if (plain) return text;
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string askCommand(const std::string& socketPath) {
    return "orvane-cli --pipe " + shellWord(socketPath) + " '{\"cmd\":\"state\"}'";
}

} // namespace orvane
