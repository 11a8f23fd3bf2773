// The main of every test program. A program holds all the tests of one folder;
// --file=<name>.cpp runs only the tests written in that file, in one process,
// as a program of its own would. Any --gtest_filter narrows that further.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// GoogleTest's own pattern language: '*' and '?' wildcards, patterns apart by
// ':', and those after the first '-' exclude.
bool globMatches(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool anyMatches(std::string_view patterns, std::string_view name) {
    while (true) {
        const size_t colon = patterns.find(':');
        if (globMatches(patterns.substr(0, colon), name)) return true;
        if (colon == std::string_view::npos) return false;
        patterns.remove_prefix(colon + 1);
    }
}

bool filterMatches(std::string_view filter, std::string_view name) {
    const size_t dash = filter.find('-');
    const std::string_view positive = filter.substr(0, dash);
    if (!positive.empty() && !anyMatches(positive, name)) return false;
    return dash == std::string_view::npos || !anyMatches(filter.substr(dash + 1), name);
}

std::string_view baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--file=")) file = arg.substr(7);
    }
    if (!file.empty()) {
        const std::string asked = GTEST_FLAG_GET(filter);
        std::string names;
        size_t inFile = 0;
        const auto& all = *::testing::UnitTest::GetInstance();
        for (int s = 0; s < all.total_test_suite_count(); ++s) {
            const auto& suite = *all.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const auto& test = *suite.GetTestInfo(t);
                if (baseName(test.file()) != file) continue;
                ++inFile;
                const std::string name = std::string(suite.name()) + "." + test.name();
                if (!filterMatches(asked, name)) continue;
                if (!names.empty()) names += ':';
                names += name;
            }
        }
        if (inFile == 0) {
            std::fprintf(stderr, "This program holds no test written in %s: check the name after --file=.\n",
                         file.c_str());
            return 1;
        }
        // No name left matches nothing: "-*" runs none.
        GTEST_FLAG_SET(filter, names.empty() ? "-*" : names);
    }
    return RUN_ALL_TESTS();
}
