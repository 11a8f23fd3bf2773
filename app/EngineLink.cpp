/*
 * Keeps an engine process reachable and relays requests to it. A relay tries its thread's
 * connection first and turns to ensureEngine when the request was not sent; that pings, starts the
 * program and pings again until it answers, ends or runs out of tries. The mutex makes callers
 * queue, so one that waited finds the new engine with its first ping. The quitting flag is held by
 * reference and must outlive the link.
 */
#include "app/EngineLink.h"

#include "app/AppLog.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::app {

namespace {

constexpr int64_t kStartSpacingNs = 3'000'000'000;
constexpr uint32_t kPingMs = 1500;
constexpr int kStartTries = 100;
constexpr auto kTryGap = std::chrono::milliseconds(50);
// The engine's exit code when another engine already serves the socket.
constexpr int kAlreadyRunning = 2;
// ... and when another engine holds its data folder.
constexpr int kDataInUse = 5;

// The monotonic clock keeps the start spacing right when the system time is changed.
int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool executableFile(const std::string& path) {
    // The regular-file test matters because a folder can pass the X_OK check too.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::vector<std::string> splitEngineArgs(std::string_view value) {
    // One separator is chosen for the whole value: with a unit separator present, blanks belong to
    // the arguments. "a b", 0x1F, "c" gives "a b" and "c".
    const char separator = value.find('\x1f') != std::string_view::npos ? '\x1f' : ' ';
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(separator, start);
        if (end == std::string_view::npos) end = value.size();
        if (end > start) pieces.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string engineProgram() {
    if (envSet("ORVANE_ENGINE")) return env("ORVANE_ENGINE");
    return programFolder() + "/orvane-engine";
}

EngineLink::EngineLink(std::wstring socketName, std::string home, const std::atomic<bool>& quitting)
    : name(std::move(socketName)), home(std::move(home)), quitting(quitting) {}

bool EngineLink::alive() {
    api::Client client(name);
    std::string reply;
    // The reply's content is not looked at; a whole frame counts as an answer.
    return client.call(R"({"cmd":"ping"})", reply, kPingMs) == api::Client::Outcome::Replied;
}

void EngineLink::reap(pid_t pid) {
    // The thread holds the pid and nothing of the link, so it may outlast it.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

pid_t EngineLink::spawn(const std::string& program, int& error) {
    std::vector<std::string> args{program};
    if (envSet("ORVANE_PIPE")) {
        args.emplace_back("--pipe");
        args.push_back(env("ORVANE_PIPE"));
    }
    for (auto& piece : splitEngineArgs(env("ORVANE_ENGINE_ARGS"))) args.push_back(std::move(piece));
    // argv points into the strings of args, so args must not change from here until the spawn.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string out = home + "/engine-out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    // Standard error joins the log file through descriptor 1, which must already be open by then.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Nothing else of the app's (its lock, sockets, the display) reaches the engine.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Its own session, and the signal state of a fresh program rather than
    // that of the app's thread (which ignores SIGPIPE).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not report through errno.
    error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool EngineLink::ensureEngine() {
    std::lock_guard hold(mutex);
    if (alive()) return true;
    if (quitting.load()) return false;
    const int64_t now = monotonicNs();
    if (lastStartNs != 0 && now - lastStartNs < kStartSpacingNs) return false;
    // Recorded before the checks below, so an attempt that fails, even for a missing program, also
    // holds off the next one for 3 s.
    lastStartNs = now;

    const std::string program = engineProgram();
    if (!executableFile(program)) {
        logLine("engine program missing: " + program);
        return false;
    }
    int error = 0;
    const pid_t pid = spawn(program, error);
    if (pid < 0) {
        logLine("could not start the engine, error " + std::to_string(error));
        return false;
    }
    logLine("started the engine, pid " + std::to_string(pid));
    startCount.fetch_add(1);

    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        if (alive()) {
            reap(pid);
            return true;
        }
        int status = 0;
        // WNOHANG gives 0 while the child still runs. Once it gives the pid, the child is reaped,
        // so the returns below must not call reap.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by a signal has no exit code and is logged as -1.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code == kAlreadyRunning) {
                logLine("the engine stopped: another one holds the socket (exit 2)");
                // Losing the socket to another engine is no failure as long as that one answers.
                return alive();
            }
            if (code == kDataInUse)
                logLine("the engine stopped: another engine uses its data folder (exit 5; engine-out.txt says which)");
            else
                logLine("the engine stopped at once, exit code " + std::to_string(code));
            return false;
        }
        std::this_thread::sleep_for(kTryGap);
    }
    // Left running: it may still come up, and the watchdog will see it.
    reap(pid);
    return false;
}

bool EngineLink::call(std::string_view request, std::string& reply, uint32_t waitMs) {
    // Each relaying thread keeps its own connection, so relays running at
    // once never share one.
    thread_local std::unique_ptr<api::Client> client;
    // The connection belongs to the thread, not to one link, so a link with another socket name
    // has to replace it.
    if (!client || client->socketName() != name) client = std::make_unique<api::Client>(name);
    auto outcome = client->call(request, reply, waitMs);
    // After NoReply the engine may already have acted on the request; repeating it could do the
    // work twice.
    if (outcome == api::Client::Outcome::NotSent && ensureEngine()) outcome = client->call(request, reply, waitMs);
    return outcome == api::Client::Outcome::Replied;
}

} // namespace orvane::app
