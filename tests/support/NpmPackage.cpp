/*
 * Installs an npm package at a given version into a folder that test processes can share, and puts
 * script files into such a folder. An install first checks that node and npm run, then takes a
 * file lock, and calls npm only if the wanted version is not already in place. Failures come back
 * as an empty path with the reason in `why`.
 */
#include "support/NpmPackage.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

// Returns the command's standard output; `status` receives the raw value from pclose, where 0
// means the command exited with 0.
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

// A file that cannot be opened reads as an empty string, so a missing package.json counts as not
// installed.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An exclusive lock on a file for as long as this lives; the kernel lets it
// go when the holder dies.
class FileLock {
public:
    // The lock belongs to the open file, so a child that inherited the descriptor could keep it
    // held after the destructor; O_CLOEXEC prevents that for the commands run by shell().
    explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

} // namespace

fs::path installNpmPackage(const std::string& name, const std::string& version, std::string& why) {
    const char* build = std::getenv("ORVANE_BUILD_DIR");
    const fs::path shared = build ? fs::path(build) : fs::temp_directory_path();
    const fs::path dir = shared / ("npm-" + name);
    fs::create_directories(dir);
    int status = 0;
    shell("node --version > /dev/null 2>&1 && npm --version > /dev/null 2>&1", &status);
    if (status != 0) {
        why = "node and npm are not installed (Debian packages nodejs, npm)";
        return {};
    }
    // Two installs at once spoil each other's folder and npm's cache: the
    // second waits here and then finds the package in place.
    const FileLock lock(shared / ".npm-install.lock");
    const fs::path package = dir / "node_modules" / name / "package.json";
    // Looks for the exact text, such as "version": "1.2.3" with one space after the colon; a
    // different installed version leads to a new install.
    if (slurp(package).find("\"version\": \"" + version + "\"") == std::string::npos) {
        // The time limit also bounds how long the lock is held by a stalled download, and 2>&1
        // brings npm's errors into the log quoted in `why`.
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

void placeScript(const fs::path& dir, const std::string& file, const std::string& text) {
    const fs::path target = dir / file;
    if (slurp(target) == text) return;
    const fs::path temporary = dir / (file + "." + std::to_string(::getpid()) + ".tmp");
    {
        // The inner scope closes the stream, which flushes the text before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Temporary and target share a folder, so the rename replaces the script in one step and a
    // process reading it sees the old or the new text, not a part. The process id in the temporary
    // name keeps two processes from writing the same one.
    fs::rename(temporary, target);
}

} // namespace orvane::test
