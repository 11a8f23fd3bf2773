/*
 * Runs a child program with pipes on its standard input and output. The constructor starts it,
 * tell() writes lines to it, and events() collects what it has printed so far without waiting.
 * Output passes through pending_, so a line that arrives in pieces is returned once its newline
 * has come.
 */
#include "support/LineProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

LineProcess::LineProcess(std::vector<std::string> args, const std::filesystem::path& dir) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // If the child kept this write end, its standard input would not reach end of file when the
    // parent closes toChild_.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    // Lets the read loop in events() stop once the pipe is drained instead of blocking until the
    // child prints more.
    fcntl(fromChild_, F_SETFL, O_NONBLOCK);
}

LineProcess::~LineProcess() {
    if (toChild_ >= 0) ::close(toChild_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child so that no zombie stays behind; this blocks until it has exited.
        waitpid(pid_, nullptr, 0);
    }
    if (fromChild_ >= 0) ::close(fromChild_);
}

void LineProcess::tell(const std::string& line) {
    const std::string l = line + "\n";
    const ssize_t n = write(toChild_, l.data(), l.size());
    (void)n;
}

std::vector<std::string> LineProcess::events() {
    char buf[4096];
    ssize_t n;
    while ((n = read(fromChild_, buf, sizeof buf)) > 0) pending_.append(buf, static_cast<size_t>(n));
    std::vector<std::string> lines;
    size_t end;
    // With "@@ a\n@@ b" pending, this returns "a" and keeps "@@ b" for a later call.
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.rfind("@@ ", 0) == 0) lines.push_back(line.substr(3));
    }
    return lines;
}

} // namespace orvane::test
