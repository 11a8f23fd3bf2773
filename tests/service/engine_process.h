#pragma once
// Starts the real engine program in a private home folder and watches it:
// its exit code, what it wrote, whether it answers.
#include "service/api/ApiSocket.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::test {

// A session port for one test's engines, away from the default and from
// other tests running at the same time (an engine moves on when it is taken).
inline std::string sessionPort() {
    static std::mt19937 draw(std::random_device{}());
    return std::to_string(20000 + 2 * (draw() % 15000));
}

class EngineProcess {
public:
    // The program as ctest's build folder holds it.
    static std::string program() {
        const char* build = std::getenv("ORVANE_BUILD_DIR");
        return std::string(build != nullptr ? build : ".") + "/bin/orvane-engine";
    }

    // The command-line client beside it.
    static std::string cli() {
        const char* build = std::getenv("ORVANE_BUILD_DIR");
        return std::string(build != nullptr ? build : ".") + "/tools/orvane-cli";
    }

    // Runs `prefix... orvane-engine args...` (or another of the programs)
    // with HOME set to home and XDG_DATA_HOME and the ORVANE_ variables
    // cleared unless given in env.
    EngineProcess(const std::vector<std::string>& args, const std::string& home,
                  const std::vector<std::string>& env = {}, const std::vector<std::string>& prefix = {},
                  const std::string& binary = program())
        : outFile(home + "/engine-stdout-" + std::to_string(serial()) + ".txt"),
          errFile(home + "/engine-stderr-" + std::to_string(serial()) + ".txt") {
        std::vector<std::string> argv = prefix;
        argv.push_back(binary);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envp;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
                entry.rfind("ORVANE_PIPE=", 0) == 0 || entry.rfind("ORVANE_RELAY=", 0) == 0)
                continue;
            envp.push_back(entry);
        }
        envp.push_back("HOME=" + home);
        envp.insert(envp.end(), env.begin(), env.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envp) e.push_back(s.data());
        e.push_back(nullptr);
        if (posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~EngineProcess() {
        if (pid > 0 && exitCode == kRunning) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }

    // Pings until the engine answers or the time is up. The default allows
    // for a sanitizer build on two busy cores; an engine that answers sooner
    // costs no wait.
    bool waitReady(const std::string& socket, int timeoutMs = 30000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            std::string reply, error;
            if (api::call(socket, R"({"cmd":"ping"})", reply, 1000, error)) return true;
            if (exited(0)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The exit code once it ended within the time; -1 while it runs.
    int waitExit(int timeoutMs = 30000) {
        exited(timeoutMs);
        return exitCode == kRunning ? -1 : exitCode;
    }

    std::string out() const { return slurp(outFile); }
    std::string err() const { return slurp(errFile); }

private:
    static constexpr int kRunning = -1000;

    static int serial() {
        static int next = 0;
        return next++;
    }

    bool exited(int timeoutMs) {
        if (exitCode != kRunning) return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    static std::string slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string outFile, errFile;
    pid_t pid = -1;
    int exitCode = kRunning;
};

} // namespace orvane::test
