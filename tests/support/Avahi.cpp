#include "support/Avahi.h"

#include <cstdlib>
#include <unistd.h>

namespace orvane::test {

void OnAvahi::SetUp() {
    const char* flag = std::getenv("ORVANE_TEST_AVAHI");
    if (flag == nullptr || std::string(flag) != "1")
        GTEST_SKIP() << "avahi-daemon is not running for the tests (ORVANE_TEST_AVAHI is not 1; "
                        "tools/test.sh starts it)";
}

std::string OnAvahi::unique(const std::string& stem) { return stem + "-" + std::to_string(getpid()); }

} // namespace orvane::test
