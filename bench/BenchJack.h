#pragma once
// A private JACK server (the dummy backend, 48 kHz, 240-frame periods) for a
// benchmark program. Run as root with jackd installed, the program starts
// again in a /dev/shm of its own and runs its server there (JACK deletes
// what the user's servers share when one ends); otherwise the JACK figures
// are skipped.
#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::bench {

// Whether the server that clients of this program reach answers.
inline bool jackAnswers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

// The program again in a mount namespace with a /dev/shm of its own; returns
// only when that cannot be (not root, no unshare, or already there).
inline void restartPrivately(int argc, char** argv) {
    if (std::getenv("ORVANE_BENCH_PRIVATE") || geteuid() != 0 || access("/usr/bin/jackd", X_OK) != 0 ||
        access("/usr/bin/unshare", X_OK) != 0)
        return;
    setenv("ORVANE_BENCH_PRIVATE", "1", 1);
    std::vector<char*> args = {const_cast<char*>("unshare"),
                               const_cast<char*>("-m"),
                               const_cast<char*>("--propagation"),
                               const_cast<char*>("private"),
                               const_cast<char*>("sh"),
                               const_cast<char*>("-c"),
                               const_cast<char*>("mount -t tmpfs tmpfs /dev/shm && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv("/usr/bin/unshare", args.data());
}

// Starts the server `name` when the program runs privately and makes it
// every later client's (also of the programs this one starts); its pid, or -1.
inline pid_t startJackServer(const char* name) {
    if (!std::getenv("ORVANE_BENCH_PRIVATE")) return -1;
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", name, 1);
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* args[] = {"jackd", "-R", "-P", "70", "-n", name, "-d", "dummy", "-r", "48000", "-p", "240", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/usr/bin/jackd", &actions, nullptr, const_cast<char**>(args), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid > 0 && i < 500 && !jackAnswers(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

inline void stopJackServer(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace orvane::bench
