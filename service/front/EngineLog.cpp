/*
 * Builds dated log lines and appends them to a file. appendLogLine has logLineText finish the
 * whole line before it opens the file, and closes the file again after the write, so nothing stays
 * open between calls.
 */
#include "service/front/EngineLog.h"

#include "midi/Utf8.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

std::string logLineText(const std::tm& local, const std::string& text) {
    char stamp[64];
    // The double modulo keeps the month index within 0 to 11 even for a negative tm_mon: -1 stays
    // -1, plus 12 is 11, "Dec".
    std::snprintf(stamp, sizeof stamp, "%d %s %04d %d:%02d:%02d", local.tm_mday, kMonths[(local.tm_mon % 12 + 12) % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    line += "  ";
    const std::string clean = cleanUtf8(text);
    for (size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        if (c == '\r' || c == '\n') {
            line += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise add a blank line.
            if (c == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    line += "\r\n";
    return line;
}

void appendLogLine(const std::string& file, const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = logLineText(local, text);
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

} // namespace orvane
