#pragma once
// The fixture of the tests on the real avahi-daemon, which tools/test.sh
// starts for them (ORVANE_TEST_AVAHI=1).
#include <gtest/gtest.h>

#include <string>

namespace orvane::test {

class OnAvahi : public ::testing::Test {
protected:
    // Skips the test when no daemon runs for the tests.
    void SetUp() override;
    // The stem with this run's pid: other runs on the daemon use other names.
    static std::string unique(const std::string& stem);
};

} // namespace orvane::test
