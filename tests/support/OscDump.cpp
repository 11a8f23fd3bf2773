#include "support/OscDump.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

bool haveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

OscDump::OscDump(uint16_t port) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"), const_cast<char*>(portText.c_str()),
                    nullptr};
    if (posix_spawnp(&pid, "oscdump", &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
}

OscDump::~OscDump() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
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
