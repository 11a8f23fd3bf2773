#pragma once
// The fixture of the tests on the real avahi-daemon, which tools/test.sh
// starts for them (ORVANE_TEST_AVAHI=1).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// A field of avahi-browse -p, which writes "\032" for a blank and the like,
// as the text it stands for.
std::string browseUnescaped(const std::string& text);

// Why no test can use the daemon here, as a clause; empty when one runs for
// the tests.
std::string noAvahi();

class OnAvahi : public ::testing::Test {
protected:
    // Skips the test when no daemon runs for the tests.
    void SetUp() override;
    // The stem with this run's pid: other runs on the daemon use other names.
    static std::string unique(const std::string& stem);
};

// A service published by avahi-publish-service, another program, for as
// long as this lives. Its "Established" line marks the moment the daemon has
// the service.
class PublishedService {
public:
    using Clock = std::chrono::steady_clock;
    explicit PublishedService(const std::vector<std::string>& args); // after "avahi-publish-service"
    ~PublishedService();
    PublishedService(const PublishedService&) = delete;
    PublishedService& operator=(const PublishedService&) = delete;

    bool running() const { return pid_ > 0; }
    // Reads what the program said so far; notes when it said "Established".
    void poll();
    // Ends the program: the daemon withdraws the service.
    void end();

    const Clock::time_point started = Clock::now();
    Clock::time_point established{}; // not yet while it is the epoch

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string said_;
};

} // namespace orvane::test
