/*
 * Runs oscdump as a child whose output and errors share one pipe, and hands its text back line by
 * line. The constructor starts the child, line() moves what the pipe holds into a buffer kept
 * between calls, and the destructor ends the child before closing the read end.
 */
#include "support/OscDump.h"

#include "support/Process.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvane::test {

bool haveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

OscDump::OscDump(uint16_t port) {
    int fds[2];
    // On failure `out` stays -1, which poll ignores, so line() waits out its time and returns
    // empty.
    if (pipe2(fds, O_CLOEXEC) != 0) return; // the child keeps only its output end
    pid = spawnProcess({"oscdump", "-L", std::to_string(port)}, fds[1]);
    // While the parent held this end too, read would never report end of file after the child
    // exits.
    close(fds[1]);
    out = fds[0];
}

OscDump::~OscDump() {
    if (pid > 0) endProcess(pid);
    if (out >= 0) close(out);
}

std::string OscDump::line(int timeoutMs) {
    for (;;) {
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string l = pending.substr(0, end);
            pending.erase(0, end + 1);
            const size_t blank = l.find(' ');
            return blank == std::string::npos ? l : l.substr(blank + 1);
        }
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        char buffer[512];
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0) return {};
        pending.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace orvane::test
