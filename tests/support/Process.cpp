/*
 * Runs other programs for the tests, either through the shell to collect their output or directly
 * as children known by pid. A pid from spawnProcess or spawnQuietly belongs to the caller, who
 * passes it to endProcess so that the child is stopped and reaped.
 */
#include "support/Process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

pid_t spawnProcess(const std::vector<std::string>& args, int out) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    // These pointers borrow from `args`, which outlives the spawn call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        // The copies on 1 and 2 lose close-on-exec, so they survive into the program even when
        // `out` itself does not.
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t spawnQuietly(const std::vector<std::string>& args) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawnProcess(args, null);
    if (null >= 0) close(null);
    return pid;
}

void endProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        // WNOHANG gives 0 while the child still runs, so one that has already exited is reaped
        // without any sleep.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it leaves no zombie behind.
    waitpid(pid, nullptr, 0);
}

} // namespace orvane::test
