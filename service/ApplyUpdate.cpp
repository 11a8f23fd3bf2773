/*
 * Replaces an installed app folder with a staged one and starts the app from it. The order
 * matters: the process given by --wait ends first, then the app's own processes, and only then do
 * the folders change places, so the swap does not pull files from under them. A failed swap does
 * not end the run: the app is started from whatever stands at the target. Progress is told only to
 * the file given by --log.
 */
#include "service/ApplyUpdate.h"

#include "service/front/EngineLog.h"
#include "service/update/UpdateArchive.h"
#include "service/update/UpdateInstall.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::update {

namespace {

constexpr int kEngineWaitMs = 30000;
constexpr int kGraceMs = 5000;

struct Arguments {
    std::string target, staged, log;
    long wait = 0;
};

// Ends every process of the app: SIGTERM, then SIGKILL for one still there
// after the grace time.
void endApp(const std::string& target) {
    // The processes are handled one after another, so three that ignore SIGTERM cost about 15 s.
    for (const pid_t pid : pidsOf(target, kAppExecutable)) {
        kill(pid, SIGTERM);
        if (!waitGone(pid, kGraceMs)) kill(pid, SIGKILL);
    }
}

} // namespace

int applyMain(int argc, const char* const* argv) {
    Arguments args;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--target")
            args.target = value;
        else if (name == "--staged")
            args.staged = value;
        else if (name == "--log")
            args.log = value;
        else if (name == "--wait")
            args.wait = std::strtol(value.c_str(), nullptr, 10);
    }
    const auto note = [&args](const std::string& text) {
        if (!args.log.empty()) appendLogLine(args.log, "update helper: " + text);
    };
    struct stat info {};
    // lstat does not follow links, so Info.json must itself be a regular file. This keeps a
    // mistyped target from being moved away.
    if (argc < 4 || args.target.empty() || args.staged.empty() ||
        lstat((args.target + "/Info.json").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        note("bad arguments");
        return 1;
    }

    if (args.wait > 0 && !waitGone(static_cast<pid_t>(args.wait), kEngineWaitMs)) {
        note("the engine didn't quit in 30 s: stopped");
        kill(static_cast<pid_t>(args.wait), SIGTERM);
        waitGone(static_cast<pid_t>(args.wait), kGraceMs);
    }
    endApp(args.target);
    // The second pass lists the processes afresh and so reaches one that was started during the
    // first.
    endApp(args.target);
    for (const pid_t pid : pidsOf(args.target, kEngineExecutable))
        note("note: another engine from this app still runs, pid " + std::to_string(pid));

    // The exchange leaves no moment without an app at the target. Not every file system supports
    // it, hence the fallback; both ways need the two folders on the same file system.
    if (renameat2(AT_FDCWD, args.staged.c_str(), AT_FDCWD, args.target.c_str(), RENAME_EXCHANGE) == 0) {
        note("swapped (one atomic rename)");
    } else {
        const size_t slash = args.target.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "." : args.target.substr(0, slash);
        // "/opt/Orvane" gives "/opt/.Orvane.old". Without a slash, npos + 1 is 0 and the whole
        // name is used. A leftover backup has to go first, as rename cannot replace a folder that
        // is not empty.
        const std::string backup = parent + "/." + args.target.substr(slash + 1) + ".old";
        removeTree(backup);
        int failed = 0;
        if (std::rename(args.target.c_str(), backup.c_str()) != 0)
            failed = errno;
        else if (std::rename(args.staged.c_str(), args.target.c_str()) != 0)
            failed = errno;
        if (failed == 0) {
            removeTree(backup);
            note("swapped (two renames)");
        } else {
            (void)std::rename(backup.c_str(), args.target.c_str());
            note("the swap failed (errno " + std::to_string(failed) + "): the installed app is unchanged");
        }
    }
    // After an exchange this path holds the old app, after a failed swap the unused new one, and
    // after two renames nothing.
    removeTree(args.staged);

    const pid_t app = spawnDetached({args.target + "/" + kAppExecutable, "--tray"}, "");
    note("version " + bundleValue(args.target, "CFBundleShortVersionString") + " in place; app started " +
         (app > 0 ? "(pid " + std::to_string(app) + ")" : std::string("FAILED")));
    return app > 0 ? 0 : 1;
}

} // namespace orvane::update
