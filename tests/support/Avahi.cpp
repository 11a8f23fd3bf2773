/*
 * Lets tests run against a real avahi-daemon and skips them when the environment does not announce
 * one. A published service is a child process whose output comes back through a pipe. The test has
 * to call poll() repeatedly, as nothing else reads that pipe or notes the moment of "Established".
 */
#include "support/Avahi.h"
#include "support/Process.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::test {

std::string browseUnescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Three decimal digits follow the backslash: "\032" becomes character 32, a blank. A
        // backslash before anything else is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3)));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string noAvahi() {
    const char* flag = std::getenv("ORVANE_TEST_AVAHI");
    if (flag != nullptr && std::string(flag) == "1") return "";
    return "avahi-daemon is not running for the tests (ORVANE_TEST_AVAHI is not 1; tools/test.sh starts it)";
}

void OnAvahi::SetUp() {
    if (const std::string why = noAvahi(); !why.empty()) GTEST_SKIP() << why;
}

std::string OnAvahi::unique(const std::string& stem) { return stem + "-" + std::to_string(getpid()); }

PublishedService::PublishedService(const std::vector<std::string>& args) {
    int out[2];
    // Non-blocking, so that poll() returns at once when the program has said nothing new.
    if (pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) return;
    std::vector<std::string> command = {"avahi-publish-service"};
    command.insert(command.end(), args.begin(), args.end());
    pid_ = spawnProcess(command, out[1]);
    // With our copy of the writing end closed, read() can report the end once the program is gone.
    close(out[1]);
    out_ = out[0];
}

PublishedService::~PublishedService() {
    end();
    if (out_ >= 0) close(out_);
}

void PublishedService::poll() {
    char buffer[256];
    ssize_t n;
    while (out_ >= 0 && (n = read(out_, buffer, sizeof buffer)) > 0) said_.append(buffer, static_cast<size_t>(n));
    // Set once, to the time of the poll that found the word; said_ keeps all output, so a word
    // split over two reads is still found.
    if (established == Clock::time_point{} && said_.find("Established") != std::string::npos)
        established = Clock::now();
}

void PublishedService::end() {
    if (pid_ > 0) endProcess(pid_);
    // Makes a second call, such as the destructor's after a test's own, do nothing.
    pid_ = -1;
}

} // namespace orvane::test
