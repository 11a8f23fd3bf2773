/*
 * The steps around replacing an installed app. `ownBundle` finds the app folder the running
 * program belongs to, `installAllowed` decides whether it may be replaced, and `stage` copies the
 * new app beside it without touching the installed one. `spawnDetached` starts a program in a
 * session of its own, while `pidsOf` and `waitGone` find running copies of a program and wait for
 * them to end. Nothing is kept between calls; the state is in the file system and /proc.
 */
#include "service/update/UpdateInstall.h"

#include "host/WholeFile.h"
#include "midi/FrontJson.h"
#include "midi/ParseJson.h"
#include "service/update/UpdateArchive.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <juce_core/juce_core.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::update {

namespace {

// "/opt/orvane" gives "/opt", "/orvane" gives "/" and a bare "orvane" gives ".". Paths must come
// without a trailing slash, which would make the last name empty.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash, npos + 1 wraps to 0 and the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool holdsInfo(const std::string& folder) {
    struct stat info {};
    return lstat((folder + "/Info.json").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Regular files and folders only, modes kept; anything else fails.
bool copyTree(const std::string& from, const std::string& to) {
    struct stat info {};
    if (lstat(from.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
        // Open to its owner while it is filled, since the source folder may be read-only; the real
        // mode follows at the end. mkdir fails on an existing folder, so `to` must not be there
        // yet.
        if (mkdir(to.c_str(), 0700) != 0) return false;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(from.c_str()), &closedir);
        if (!dir) return false;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (!copyTree(from + "/" + name, to + "/" + name)) return false;
        }
        return chmod(to.c_str(), info.st_mode & 0777) == 0;
    }
    if (!S_ISREG(info.st_mode)) return false;
    std::error_code ec;
    std::filesystem::copy_file(from, to, ec);
    return !ec && chmod(to.c_str(), info.st_mode & 0777) == 0;
}

// True for a process that has ended but hasn't been collected by its parent. False when its /proc
// entry can't be read.
bool zombie(pid_t pid) {
    // /proc files give no size, so they are read as a stream.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // The program's name stands in parentheses and may hold spaces or parentheses itself, so the
    // last ")" is the one to count from: in "812 (a (b) c) Z 1" the state is two characters after
    // it.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Signal 0 only asks whether the process is there, and EPERM means it is but belongs to someone
// else. Without the zombie test, an ended child that nobody has waited for would seem to run on.
bool exists(pid_t pid) { return (kill(pid, 0) == 0 || errno == EPERM) && !zombie(pid); }

} // namespace

std::string bundleValue(const std::string& folder, const std::string& key) {
    std::string text;
    if (readWhole(folder + "/Info.json", text) != FileRead::read || text.size() > (1u << 20)) return {};
    const juce::var info = parseJson(u8(text));
    const juce::var value = info[juce::Identifier(key.c_str())];
    if (!info.isObject() || !value.isString()) return {};
    std::string out = value.toString().toStdString();
    // A value too long is dropped whole, not cut: 511 bytes pass, 512 give an empty string.
    return out.size() > 511 ? std::string() : out;
}

// For "/opt/orvane/bin/engine" the folder is "/opt/orvane", provided it holds a regular Info.json;
// a program outside a "bin" folder has none.
std::string bundleOf(const std::string& executable) {
    const std::string bin = parentOf(executable);
    if (nameOf(bin) != "bin") return {};
    const std::string folder = parentOf(bin);
    return holdsInfo(folder) ? folder : std::string();
}

std::string ownBundle() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink adds no closing zero, so the length it returns ends the path.
    return bundleOf(std::string(path, static_cast<size_t>(n)));
}

bool installAllowed(bool testMode, const std::string& target, std::string& error) {
    if (target.empty()) {
        error = "This engine doesn't run from an Orvane app folder, so there is no app to replace.";
        return false;
    }
    const char* flag = std::getenv("ORVANE_UPDATE_TEST_INSTALL");
    // Both are needed: the caller's test mode and the variable set to exactly "1".
    if (!testMode || flag == nullptr || std::string(flag) != "1") {
        error = "Installing updates on Linux is still behind a test flag in this build: the update was verified, not "
                "installed.";
        return false;
    }
    // The closing slash keeps the match to whole folder names: "/optical/app" is not caught.
    if (target.rfind("/opt/", 0) == 0 || target.rfind("/usr/", 0) == 0) {
        error = "A test install never replaces an app in /opt or /usr.";
        return false;
    }
    return true;
}

bool stage(const std::string& app, const std::string& target, std::string& staged, std::string& error) {
    // "/home/me/Orvane" is staged as "/home/me/.Orvane.update", so moving it into place is a
    // rename within one folder.
    staged = parentOf(target) + "/." + nameOf(target) + ".update";
    // A leftover from an earlier try would make copyTree's mkdir fail.
    removeTree(staged);
    if (copyTree(app, staged)) return true;
    removeTree(staged);
    error = "The new app could not be put next to the installed one (" + parentOf(target) + " not writable?).";
    return false;
}

// Returns the child's pid, or 0 when it couldn't be started. args[0] must be a path, as
// posix_spawn doesn't search PATH. The child isn't waited for here.
pid_t spawnDetached(const std::vector<std::string>& args, const std::string& output) {
    if (args.empty()) return 0;
    const std::string out = output.empty() ? "/dev/null" : output;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    // File actions run in the order added: output is opened as 1 first, then errors are joined to
    // it, then everything from 3 up is closed so the child inherits none of our files or sockets.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

std::vector<pid_t> pidsOf(const std::string& folder, const std::string& executable) {
    // Compared with the resolved path in /proc, so `folder` must be free of links. Ask while the
    // program file is still in place: Linux adds " (deleted)" to the link of a removed one, which
    // then doesn't match.
    const std::string wanted = folder + "/" + executable;
    std::vector<pid_t> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
    if (!proc) return found;
    size_t listed = 0;
    while (const dirent* entry = readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips the entries of /proc that aren't processes: "self" parses as 0.
        if (pid <= 0 || *end != '\0') continue;
        if (++listed > 4096) break;
        if (pid == getpid()) continue;
        char path[4096];
        const ssize_t n = readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), path, sizeof path);
        if (n > 0 && std::string(path, static_cast<size_t>(n)) == wanted) found.push_back(static_cast<pid_t>(pid));
    }
    return found;
}

// Looks before it sleeps, so `ms` 0 is a single look. The limit is rounded up to steps of 50: with
// 120 it looks at 0, 50, 100 and 150, then gives up. `pid` must be positive, since kill takes 0 as
// the caller's own process group.
bool waitGone(pid_t pid, int ms) {
    for (int waited = 0;; waited += 50) {
        if (!exists(pid)) return true;
        if (waited >= ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace orvane::update
