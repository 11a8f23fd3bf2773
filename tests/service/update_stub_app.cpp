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
    std::string line = "started pid " + std::to_string(getpid());
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    note(line);
    std::signal(SIGTERM, [](int) { ending = 1; });
    while (ending == 0) pause();
    note("ended pid " + std::to_string(getpid()));
    return 0;
}
