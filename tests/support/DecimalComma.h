#pragma once
// A test fixture whose process runs in a locale with a decimal comma, as a
// user's may; JSON never has one. Compiles the locale next to the build
// when the system has none installed, and skips when even that fails.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::test {

class DecimalComma : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return;
        const char* build = std::getenv("ORVANE_BUILD_DIR");
        std::filesystem::path folder = std::filesystem::path(build ? build : "/tmp") / "test-locales";
        if (!std::filesystem::exists(folder / "de_DE.UTF-8")) {
            std::filesystem::create_directories(folder);
            std::string command =
                "localedef -i de_DE -f UTF-8 -c '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            (void)std::system(command.c_str());
        }
        ::setenv("LOCPATH", folder.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
};

} // namespace orvane::test
