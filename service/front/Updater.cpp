// The updater: the update list check, the status record and the worker that
// downloads, proves, stages and hands an update over to the apply mode.
#include "midi/FrontJson.h"
#include "midi/Utf8.h"
#include "service/front/Service.h"
#include "service/update/UpdateArchive.h"
#include "service/update/UpdateFetch.h"
#include "service/update/UpdateInstall.h"
#include "service/update/UpdateManifest.h"
#include "service/update/Version.h"
#include "service/update/Versions.h"

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QZ_UPDATE_KEY
// The build may define the key; updateKey returns it unless test mode supplies another.
#define QZ_UPDATE_KEY ""
#endif

namespace orvane {

namespace {

// The download may be this much larger than the list says.
constexpr uint64_t kDownloadSlack = 64u << 20;
// The wait is for each app process in turn: three that do not end would take up to 15 seconds.
constexpr int kAppGraceMs = 5000;

// The download address's file name from its last "." on, in lower case.
std::string extensionOf(const std::string& url) {
    // Query and fragment go first, as they may hold dots and slashes of their own:
    // "files/Orvane.TGZ?v=1.2" becomes "files/Orvane.TGZ" and in the end ".tgz".
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = path.find("://");
    path = path.substr(scheme == std::string::npos ? 0 : scheme + 3);
    const size_t slash = path.find('/');
    // With no "/" after the host there is no file name, and the name stays empty so that the
    // host's last dot is not taken for an extension.
    const std::string name = slash == std::string::npos ? std::string() : path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// Keeps digits and dots up to the first space: "2.1.0 beta 3" gives "2.1.0", while "2.1-rc4" gives
// "2.14". The result goes into the download's file name, so no other character of the list's
// version gets there.
std::string versionDigits(const std::string& version) {
    std::string kept;
    for (const char c : version.substr(0, version.find(' ')))
        if ((c >= '0' && c <= '9') || c == '.') kept += c;
    return kept;
}

// Gives -1 when stat fails, which cannot equal the size above zero that updateWorker compares it
// with.
int64_t fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

std::string ownExecutable() {
    char path[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

} // namespace

// Reads the whole record under updateMutex, so state, error and latest version belong together.
// "latest", "notes" and "available" are left out until a list has been read.
juce::var Service::updateJson() {
    std::lock_guard lock(updateMutex);
    juce::var update = obj();
    put(update, "current", kVersion);
    put(update, "state", u8(updateState));
    put(update, "error", u8(updateError));
    put(update, "checkedAt", static_cast<juce::int64>(updateCheckedAt));
    put(update, "url", u8(updateUrl));
    if (!updateLatest.version.empty()) {
        put(update, "latest", u8(updateLatest.version));
        put(update, "notes", u8(utf8Prefix(updateLatest.notes, 2000)));
        // pretendVersion, when set, takes the place of the running version here and in
        // checkForUpdate, but not in updateWorker. The const reference keeps the temporary string
        // alive to the end of the block.
        const std::string& against = pretendVersion.empty() ? std::string(kVersion) : pretendVersion;
        put(update, "available", compareVersions(updateLatest.version, against) > 0);
    }
    if (!updateSigner.empty()) put(update, "signer", u8(updateSigner));
    return update;
}

// Takes updateMutex itself, so callers here first let go of it. State and error change together,
// and updateJson cannot show a new state with an old error.
void Service::setUpd(const std::string& state, const std::string& error) {
    std::lock_guard lock(updateMutex);
    updateState = state;
    updateError = error;
}

std::string Service::updateKey() const {
    // The environment counts in test mode only; otherwise the key is the one built in.
    if (test)
        if (const char* key = std::getenv("ORVANE_UPDATE_TEST_KEY"); key != nullptr) return key;
    return QZ_UPDATE_KEY;
}

// Used on its own and as the worker's first step. Each failure leaves the state "failed" with the
// error filled in; a list that was read replaces updateLatest.
bool Service::checkForUpdate(std::string& error) {
    std::string url;
    {
        // The address is copied so that the lock is not held during the fetch and updateJson can
        // still answer.
        std::lock_guard lock(updateMutex);
        url = updateUrl;
    }
    setUpd("checking", "");
    std::string body;
    update::Info info;
    if (!update::get(url, &body, {}, update::kListLimit, error, &quit)) {
        setUpd("failed", error);
        return false;
    }
    if (!update::readList(body, info)) {
        error = "The update list is not right.";
        setUpd("failed", error);
        return false;
    }
    // Locked only now because setUpd takes the same mutex. List, time and state then change in one
    // step.
    std::lock_guard lock(updateMutex);
    updateLatest = info;
    updateCheckedAt = static_cast<int64_t>(Engine::wallMs());
    const std::string& against = pretendVersion.empty() ? std::string(kVersion) : pretendVersion;
    // "idle" means that a newer version is waiting, "current" that the list holds none.
    updateState = compareVersions(info.version, against) > 0 ? "idle" : "current";
    updateError.clear();
    return true;
}

bool Service::startUpdate(bool verifyOnly, std::string& error) {
    // exchange sets the flag and reads its old value in one step, so of two calls at the same
    // moment only one goes on.
    if (updateBusy.exchange(true)) {
        error = "An update is already running.";
        return false;
    }
    std::lock_guard lock(updateThreadMutex);
    // The previous worker has let go of the busy flag: its last steps end here.
    if (updateThread.joinable()) updateThread.join();
    updateThread = std::thread([this, verifyOnly] {
        pthread_setname_np(pthread_self(), "orvane-update");
        updateWorker(verifyOnly);
    });
    return true;
}

// Holds updateThreadMutex while it waits, so startUpdate cannot put a new thread in place of the
// one being joined.
void Service::joinUpdater() {
    std::lock_guard lock(updateThreadMutex);
    if (updateThread.joinable()) updateThread.join();
}

// A worker lets go of the busy flag before its end state shows: whoever
// sees that state may start the next worker, which waits for this thread's
// last steps (startUpdate joins it).
void Service::updateFailed(const std::string& error) {
    updateBusy = false;
    setUpd("failed", error);
    logLine("update failed: " + error);
}

// Runs on the update thread: check, download, verify, stage, verify the copy, hand over. The early
// exits clear the busy flag before they set their end state; the last path keeps it set.
void Service::updateWorker(bool verifyOnly) {
    std::string error;
    if (!checkForUpdate(error)) return updateFailed(error);
    update::Info latest;
    {
        std::lock_guard lock(updateMutex);
        latest = updateLatest;
    }
    if (compareVersions(latest.version, kVersion) <= 0) {
        updateBusy = false;
        setUpd("current", "");
        return;
    }
    setUpd("downloading", "");
    const std::string folder = dataDir + "/update";
    // Leftovers of an earlier run go first, so nothing old mixes with what is unpacked. The new
    // folder is open to its owner only.
    update::removeTree(folder);
    ::mkdir(folder.c_str(), 0700);
    const std::string kind = extensionOf(latest.url);
    if (kind != ".zip" && kind != ".tgz") return updateFailed("A Linux update is a .zip or .tgz.");
    const std::string download = folder + "/Orvane-" + versionDigits(latest.version) + "-linux" + kind;
    // A missing or negative size counts as 0, which leaves the slack of 64 MiB as the limit. A
    // listed 100 MiB gives a limit of 164 MiB.
    const uint64_t listed = latest.size > 0 ? static_cast<uint64_t>(latest.size) : 0;
    if (!update::get(latest.url, nullptr, download, listed + kDownloadSlack, error, &quit)) return updateFailed(error);
    if (quit) return updateFailed("The engine is stopping.");

    setUpd("verifying", "");
    // The size is compared only when the list gives one; the SHA-256 below is compared either way.
    if (latest.size > 0 && fileSize(download) != latest.size)
        return updateFailed("The download is not the size the list says.");
    if (update::sha256File(download) != latest.sha256)
        return updateFailed("The download is not the file the list names (SHA-256 differs).");
    std::string app;
    if (!update::unpack(download, kind, folder + "/unpacked", app, error)) return updateFailed(error);
    const std::string key = updateKey();
    std::string signer;
    // The signature is checked before the app's own values are read. The signer is stored even
    // when the check fails, so updateJson can show it.
    const bool signedWell = update::signedByQz(app, key, signer, error);
    {
        std::lock_guard lock(updateMutex);
        updateSigner = signer;
    }
    if (!signedWell) return updateFailed(error);
    const std::string id = update::bundleValue(app, "CFBundleIdentifier");
    if (id != "com.quazel.orvane") return updateFailed("The update is not Orvane (" + id + ").");
    const std::string version = update::bundleValue(app, "CFBundleShortVersionString");
    // Ties the app to the list entry: an app of another version ends here, even if it is well
    // signed.
    if (version.empty() || compareVersions(version, latest.version) != 0)
        return updateFailed("The app is version " + (version.empty() ? std::string("?") : version) + ", not " +
                            latest.version + " as the list says.");
    if (compareVersions(version, kVersion) <= 0)
        return updateFailed("The app (" + version + ") is not newer than this Orvane (" + kVersion + ").");
    logLine("update " + latest.version + " downloaded and verified (signed by " + signer + ", app version " + version +
            ")");
    // A run that only verifies ends here, with nothing staged or installed.
    if (verifyOnly) {
        updateBusy = false;
        setUpd("verified", "");
        return;
    }

    const std::string target = update::ownBundle();
    // Not a failure: the update stays "verified", and the error says why it is not installed.
    if (!update::installAllowed(test, target, error)) {
        updateBusy = false;
        setUpd("verified", error);
        logLine("update " + latest.version + ": " + error);
        return;
    }
    std::string staged;
    if (!update::stage(app, target, staged, error)) return updateFailed(error);
    std::string again;
    // The staged copy is what the helper puts in place, so the signature and version are checked
    // again on it. From here on each failed step removes the copy.
    const bool stagedSigned = update::signedByQz(staged, key, again, error);
    if (!stagedSigned || update::bundleValue(staged, "CFBundleShortVersionString") != version) {
        update::removeTree(staged);
        return updateFailed(stagedSigned ? "The copied app is not the verified one." : error);
    }
    // The last look at quit before the helper starts; after that the swap is in the helper's
    // hands.
    if (quit) {
        update::removeTree(staged);
        return updateFailed("The engine is stopping.");
    }

    setUpd("installing", "");
    // The helper is this same program in its apply mode. It gets our process id to wait for, since
    // it swaps the app once the engine has quit.
    const pid_t helper =
        update::spawnDetached({ownExecutable(), "--apply-update", "--target", target, "--staged", staged, "--wait",
                               std::to_string(getpid()), "--log", dataDir + "/engine-log.txt"},
                              "/dev/null");
    if (helper == 0) {
        update::removeTree(staged);
        return updateFailed("The update helper could not be started.");
    }
    logLine("update " + latest.version + ": the app and the engine quit, the helper swaps " + target);
    for (const pid_t pid : update::pidsOf(target, update::kAppExecutable)) {
        kill(pid, SIGTERM);
        update::waitGone(pid, kAppGraceMs);
    }
    // The download and the unpacked app have served their purpose; the helper works from the
    // staged copy.
    update::removeTree(folder);
    // The busy flag stays set: the engine stops now.
    quit = true;
}

} // namespace orvane
