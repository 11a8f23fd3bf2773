// Stands in for the desktop app in the update tests: notes how it was
// started in $ORVANE_STUB_LOG ("started" and its arguments, then "ended" on
// SIGTERM) and waits until it is asked to end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t ending = 0;

void note(const std::string& line) {
    const char* log = std::getenv("ORVANE_STUB_LOG");
    if (log == nullptr) return;
    if (std::FILE* out = std::fopen(log, "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char** argv) {
    // SIGTERM waits blocked until the wait below: one that came before it
    // would otherwise end the stub unnoted, or be missed by pause().
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &before);
    sigdelset(&before, SIGTERM);
    std::signal(SIGTERM, [](int) { ending = 1; });
    std::string line = "started pid " + std::to_string(getpid());
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    note(line);
    while (ending == 0) sigsuspend(&before);
    note("ended pid " + std::to_string(getpid()));
    return 0;
}
