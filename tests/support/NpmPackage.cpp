#include "support/NpmPackage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

} // namespace

fs::path installNpmPackage(const std::string& name, const std::string& version, std::string& why) {
    const char* build = std::getenv("ORVANE_BUILD_DIR");
    fs::path dir = fs::path(build ? build : fs::temp_directory_path().string()) / ("npm-" + name);
    fs::create_directories(dir);
    int status = 0;
    shell("node --version > /dev/null 2>&1 && npm --version > /dev/null 2>&1", &status);
    if (status != 0) {
        why = "node and npm are not installed (Debian packages nodejs, npm)";
        return {};
    }
    const fs::path package = dir / "node_modules" / name / "package.json";
    bool have = false;
    if (fs::exists(package)) {
        std::ifstream in(package);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        have = text.find("\"version\": \"" + version + "\"") != std::string::npos;
    }
    if (!have) {
        std::string log = shell("timeout 180 npm install --prefix '" + dir.string() +
                                    "' --no-audit --no-fund --no-save --loglevel=error --fetch-retries=1 "
                                    "--fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000 " +
                                    name + "@" + version + " 2>&1",
                                &status);
        if (status != 0 || !fs::exists(package)) {
            why = "npm could not install " + name + " " + version + " (registry not reachable?): " + log.substr(0, 300);
            return {};
        }
    }
    return dir;
}

} // namespace orvane::test
