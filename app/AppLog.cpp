/*
 * Reads environment variables, finds the running executable through /proc and appends time-stamped
 * lines to a text log. logLine builds the complete line in memory before it opens the file, then
 * opens, writes and closes on each call, so no descriptor stays open between lines. The folder is
 * shared by all threads without a lock, which is why it has to be set before other threads log.
 */
#include "app/AppLog.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::app {

namespace {

// Never destroyed: a background job still waiting for the engine when the
// app ends may log while the program's statics are being torn down.
std::string& folder() {
    static std::string* const path = new std::string;
    return *path;
}

std::string logText(long long wallMs, std::string_view text) {
    const time_t seconds = static_cast<time_t>(wallMs / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char stamp[48];
    // strftime's numbers ignore the locale: the digits stay 0 to 9.
    const size_t length = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line(stamp, length);
    // For a clock past 1970 the remainder is 0 to 999, so the text takes six characters and a
    // null. 1700000000005 gives ".005" and two blanks.
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d  ", static_cast<int>(wallMs % 1000));
    line += millis;
    line += text;
    line += '\n';
    return line;
}

} // namespace

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool envIs(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && value == set;
}

std::string programPath() {
    char path[PATH_MAX];
    // readlink adds no terminating null; the returned length alone bounds the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    return std::string(path, static_cast<size_t>(length));
}

std::string programFolder() {
    const std::string program = programPath();
    if (program.empty()) return ".";
    return program.substr(0, program.rfind('/'));
}

void setLogFolder(const std::string& path) { folder() = path; }

const std::string& logFolder() { return folder(); }

void logLine(std::string_view text) {
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string line = logText(now, text);
    const std::string path = folder() + "/app-log.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // The result is dropped, so a failed write never reaches the caller.
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

} // namespace orvane::app
