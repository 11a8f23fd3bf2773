// The updater's parts on their own: the update list, the manifest, the
// archive walk, the signature check, the install gate and the apply mode.
#include "service/ApplyUpdate.h"
#include "service/update/UpdateArchive.h"
#include "service/update/UpdateInstall.h"
#include "service/update/UpdateList.h"
#include "service/update/UpdateManifest.h"
#include "update_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace orvane {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

// Right in form only: 64 lower-case hex digits. It serves as a file digest and also as a key.
const std::string kDigest(64, 'a');

TEST(UpdateList, ReadsTheEntryAndRefusesListsThatAreNotRight) {
    struct Case {
        std::string text;
        bool good;
    };
    // The first entry is the good one. The others cover a digest one digit short, an empty
    // version, a missing url, a version that is a number, a size that is text, an array at the
    // top, no JSON at all, nesting 200 deep and notes of 70000 characters.
    const Case cases[] = {
        {R"({"version":"1.2.3","url":"https://x/a.tgz","sha256":")" + kDigest + R"(","notes":"n","size":5})", true},
        {R"({"version":"1.2.3","url":"https://x/a.tgz","sha256":")" + std::string(63, 'a') + R"("})", false},
        {R"({"version":"","url":"https://x/a.tgz","sha256":")" + kDigest + R"("})", false},
        {R"({"version":"1","sha256":")" + kDigest + R"("})", false},
        {R"({"version":1,"url":"https://x/a.tgz","sha256":")" + kDigest + R"("})", false},
        {R"({"version":"1","url":"https://x/a.tgz","sha256":")" + kDigest + R"(","size":"big"})", false},
        {R"(["version","1"])", false},
        {"not json", false},
        {std::string(200, '[') + std::string(200, ']'), false},
        {R"({"version":"1","url":"u","sha256":")" + kDigest + R"(","notes":")" + std::string(70000, 'n') + R"("})",
         false},
    };
    for (const Case& c : cases) {
        update::Info info;
        // The text is cut for the message, as one of the cases is over 70000 characters long.
        EXPECT_EQ(update::readList(c.text, info), c.good) << c.text.substr(0, 120);
    }
    // A byte that is no UTF-8 (Latin-1's "\u00e0") costs its character, not the list.
    const std::string latin1 = "\xE0";
    update::Info info;
    ASSERT_TRUE(update::readList(R"({"version":"1.2","url":"https://x/a.tgz","sha256":")" + kDigest +
                                     R"(","notes":"Voil)" + latin1 + R"("})",
                                 info));
    // The single byte E0 is replaced by U+FFFD, which takes three bytes in UTF-8; the letters
    // before it stay.
    EXPECT_EQ(info.notes, "Voil\xEF\xBF\xBD");
}

TEST(UpdateList, CutsLongMembersAndLowersTheDigest) {
    const std::string upper = "ABCDEF" + std::string(64, '0'); // 70 characters
    const std::string text = R"({"version":")" + std::string(40, '9') + R"(","url":"https://x/a.tgz","sha256":")" +
                             upper + R"(","notes":")" + std::string(5000, 'n') + R"("})";
    update::Info info;
    ASSERT_TRUE(update::readList(text, info));
    // Of the 70 characters the first 64 are kept, ABCDEF and 58 zeros, and then lowered.
    EXPECT_EQ(info.sha256, "abcdef" + std::string(58, '0'));
    // Long texts are cut and do not spoil the list: 40 characters of version become 32, and 5000
    // of notes become 4000.
    EXPECT_EQ(info.version.size(), 32u);
    EXPECT_EQ(info.notes.size(), 4000u);
    // The list above names no size, and that reads as 0.
    EXPECT_EQ(info.size, 0);
}

TEST(UpdateManifest, RefusesTextsThatAreNotRight) {
    const std::string head = "orvane-manifest 1\nsigner Q\nkey " + kDigest + "\n";
    // A file line up to its name: digest, mode and a space. The cases append the name they want to
    // try.
    const std::string line = kDigest + " 644 ";
    // A manifest has one accepted spelling: LF line ends including the last, lower-case digests,
    // octal modes (648 has an 8) and names in rising order without repeats. Names must stay inside
    // the folder and may not be the signature file. The length 3 given with "a\0b" keeps the zero
    // byte, which would otherwise end the string after the a.
    const std::string cases[] = {
        "",
        head.substr(0, head.size() - 1),                      // no LF at the end
        "orvane-manifest 2\nsigner Q\nkey " + kDigest + "\n", // another format
        "orvane-manifest 1\nsigner \nkey " + kDigest + "\n",  // no signer
        "orvane-manifest 1\r\nsigner Q\r\nkey " + kDigest + "\r\n",
        head + line + "a\nb\n",
        head + line + "b\n" + line + "a\n", // not sorted
        head + line + "a\n" + line + "a\n", // twice
        head + line + "../a\n",
        head + line + "/etc/passwd\n",
        head + line + "a//b\n",
        head + line + "MANIFEST.sig\n",
        head + kDigest + " 648 a\n",
        head + std::string(64, 'A') + " 644 a\n",
        head + line + std::string("a\0b", 3) + "\n",
        head + line + "\xff\n",
    };
    for (const std::string& text : cases) {
        update::Manifest manifest;
        std::string what;
        EXPECT_FALSE(update::readManifest(text, manifest, what)) << text;
    }
    update::Manifest manifest;
    std::string what;
    ASSERT_TRUE(update::readManifest(head + line + "a\n" + kDigest + " 755 bin/orvane\n", manifest, what));
    ASSERT_EQ(manifest.files.size(), 2u);
    // The mode is read as octal: the text 755 gives 0755, not the decimal number 755.
    EXPECT_EQ(manifest.files[1].mode, 0755u);
    // Names the signer with the first 16 of the key's 64 digits.
    EXPECT_EQ(update::signerDescription(manifest), "Q (key aaaaaaaaaaaaaaaa)");
}

// One signed app folder per test, and the verdict of the check.
class Signature : public ::testing::Test {
protected:
    // The app is left unsigned; each test signs it or puts a signed copy in its place. A key of
    // any other length means that openssl did not make one, and nothing after that could be
    // judged.
    void SetUp() override {
        test::makeApp(app, "9.9.9");
        ASSERT_EQ(key.hex.size(), 64u);
    }
    // Clears signer first, so that a name from an earlier check cannot pass for the result of this
    // one. An empty trusted stands for a build without an update key.
    bool check(std::string& error, const std::string& trusted) {
        signer.clear();
        return update::signedByQz(app, trusted, signer, error);
    }
    TempFolder folder;
    std::string app = folder / "Orvane";
    test::SigningKey key{folder / "key.pem"};
    // Signs nothing here. It is the trusted key in the case where the app was signed by somebody
    // else.
    test::SigningKey other{folder / "other.pem"};
    std::string signer;
};

TEST_F(Signature, SignaturesOfTheToolOpensslAndPythonAllPass) {
    // Each round signs the same folder again and replaces the manifest and signature of the round
    // before.
    for (const auto with : {test::SignWith::tool, test::SignWith::openssl, test::SignWith::python}) {
        test::sign(app, key, with);
        std::string error;
        EXPECT_TRUE(check(error, key.hex)) << error;
        EXPECT_EQ(signer, "Quazel Releases (key " + key.hex.substr(0, 16) + ")");
    }
}

TEST_F(Signature, EveryFaultHasItsOwnText) {
    const std::string invalid = "The update's signature is not valid (";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string trusted;
        std::string text; // the error, or its beginning when it ends in "("
    };
    // Each spoil changes a fresh signed copy in one way and runs just before the check. "no key in
    // this build" and "another key" change no file: there the trusted key alone makes the
    // difference.
    const Case cases[] = {
        {"unsigned",
         [&] {
             fs::remove(app + "/MANIFEST");
             fs::remove(app + "/MANIFEST.sig");
         },
         key.hex, "The update is not signed. Refused."},
        {"ad hoc", [&] { fs::remove(app + "/MANIFEST.sig"); }, key.hex,
         "The update is only ad-hoc signed, not signed by Quazel (update key). Refused."},
        {"manifest unreadable",
         [&] {
             // A folder under the manifest's name exists but cannot be read as a file. Taking away
             // read permission would not stop a test that runs as root.
             fs::remove(app + "/MANIFEST");
             fs::create_directory(app + "/MANIFEST");
         },
         key.hex, "The update's app could not be opened for checking."},
        {"no key in this build", [] {}, "",
         "This Linux build has no Quazel update key (QZ_UPDATE_KEY is not set), so no update can be verified. "
         "Refused."},
        {"another key", [] {}, other.hex,
         "The update is signed by \"Quazel Releases (key " + key.hex.substr(0, 16) + ")\", not by Quazel (key " +
             other.hex.substr(0, 16) + "). Refused."},
        {"one changed byte", [&] { test::writeFile(app + "/web/index.html", "<!doctype html><title>Orvane 9.9.8"); },
         key.hex, invalid + "web/index.html changed). Refused."},
        {"an extra file", [&] { test::writeFile(app + "/web/extra.js", "x"); }, key.hex,
         invalid + "web/extra.js is not listed). Refused."},
        {"a missing file", [&] { fs::remove(app + "/bin/orvane-engine"); }, key.hex,
         invalid + "bin/orvane-engine is missing). Refused."},
        {"another mode", [&] { chmod((app + "/web/index.html").c_str(), 0666); }, key.hex,
         invalid + "web/index.html has mode 666, not 644). Refused."},
        {"a link", [&] { fs::create_symlink("/etc/passwd", app + "/web/passwd"); }, key.hex,
         invalid + "web/passwd is not a regular file). Refused."},
        {"a changed manifest",
         [&] {
             // Both texts are 13 characters long and the line keeps its form, so the manifest
             // still reads well and only the signature can tell that it was changed.
             std::string text = test::readFile(app + "/MANIFEST");
             text.replace(text.find("signer Quazel"), 13, "signer Quazal");
             test::writeFile(app + "/MANIFEST", text);
         },
         key.hex, invalid + "the signature does not match the manifest). Refused."},
        {"a cut signature", [&] { test::writeFile(app + "/MANIFEST.sig", "short"); }, key.hex,
         invalid + "MANIFEST.sig is not a signature). Refused."},
    };
    // Made and signed once, then copied for each case, so the signing tool runs a single time.
    const std::string signedApp = folder / "Signed";
    test::makeApp(signedApp, "9.9.9");
    test::sign(signedApp, key);
    for (const Case& c : cases) {
        // The copy does not overwrite files, and a file added by the case before, such as
        // web/extra.js, would otherwise still be there.
        fs::remove_all(app);
        fs::copy(signedApp, app, fs::copy_options::recursive);
        c.spoil();
        std::string error;
        EXPECT_FALSE(check(error, c.trusted)) << c.what;
        EXPECT_EQ(error, c.text) << c.what;
    }
}

// An archive in a folder of its own, unpacked next to a file that must
// stay as it is.
class Unpack : public ::testing::Test {
protected:
    // Clears app first, so that a path found by an earlier run cannot be taken for this one's. The
    // kind is passed apart from the archive's name, which lets a test ask for a kind the file does
    // not have.
    bool run(const std::string& kind, std::string& error, const update::UnpackLimits& limits = {}) {
        app.clear();
        return update::unpack(archive, kind, folder / "update/unpacked", app, error, limits);
    }
    // Everything under the test folder except the unpack folder and the archive.
    std::vector<std::string> outside() {
        // Lists names only; whether keep.txt still has its content is checked separately. Sorted,
        // because folders are walked in no fixed order and the lists are compared before and
        // after.
        std::vector<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(folder.path())) {
            const std::string path = item.path().string();
            if (path.rfind(folder / "update/unpacked", 0) != 0 && path != archive) found.push_back(path);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    TempFolder folder;
    std::string archive = folder / "update/Orvane-9.9.9-linux.tgz";
    std::string app;
};

TEST_F(Unpack, FindsTheAppFolderInATgzAndAZipWithModesKept) {
    test::makeApp(folder / "src/Orvane", "9.9.9");
    for (const std::string kind : {".tgz", ".zip"}) {
        archive = folder / ("update/Orvane-9.9.9-linux" + kind);
        // pack() does not make the folder that its archive goes into.
        fs::create_directories(folder / "update");
        test::pack(folder / "src", "Orvane", archive);
        std::string error;
        // The second round unpacks where the first one left its app, so unpack() has to cope with
        // a folder that is already there.
        ASSERT_TRUE(run(kind, error)) << kind << " " << error;
        EXPECT_EQ(app, folder / "update/unpacked/app/Orvane");
        EXPECT_EQ(update::bundleValue(app, "CFBundleShortVersionString"), "9.9.9");
        // The mask keeps the nine permission bits and drops set-id and sticky bits.
        EXPECT_EQ(fs::status(app + "/bin/orvane").permissions() & fs::perms::all, fs::perms(0755)) << kind;
        EXPECT_EQ(fs::status(app + "/web/index.html").permissions() & fs::perms::all, fs::perms(0644)) << kind;
    }
}

TEST_F(Unpack, RefusesHostileArchivesAndWritesNothingOutside) {
    fs::create_directories(folder / "update");
    test::writeFile(folder / "keep.txt", "mine");
    // Taken once keep.txt and the update folder exist, so that later lists differ only by what an
    // archive wrote.
    const std::vector<std::string> before = outside();
    struct Case {
        const char* members;
        std::string error;
        update::UnpackLimits limits;
    };
    const std::string bad = "The update could not be unpacked.";
    // Counted from update/unpacked/app, "Orvane/../../../keep.txt" ends at update/keep.txt, which
    // outside() would list. Further down, a link to "../../.." is followed by a file written
    // through it. The limits are entries, then bytes: three members are over 2, and 5000 bytes are
    // over 4096. The last archive is well made but has no Info.json.
    const Case cases[] = {
        {"add(\"Orvane/Info.json\", b\"{}\")\nadd(\"Orvane/../../../keep.txt\", b\"evil\")", bad, {}},
        {"add(\"../keep.txt\", b\"evil\")", bad, {}},
        {"add(\"/tmp/orvane-update-evil\", b\"evil\")", bad, {}},
        {"add(\"Orvane/Info.json\", b\"{}\")\nadd(\"Orvane/up\", kind=tarfile.SYMTYPE, link=\"../../..\")\n"
         "add(\"Orvane/up/keep.txt\", b\"evil\")",
         bad,
         {}},
        {"add(\"Orvane/Info.json\", b\"{}\")\nadd(\"Orvane/hard\", kind=tarfile.LNKTYPE, link=\"/etc/passwd\")",
         bad,
         {}},
        {"add(\"Orvane/Info.json\", b\"{}\")\nadd(\"Orvane/fifo\", kind=tarfile.FIFOTYPE)", bad, {}},
        {"add(\"Orvane/Info.json\", b\"{}\")\nadd(\"Orvane/tty\", kind=tarfile.CHRTYPE)", bad, {}},
        {"add(\"Orvane/Info.json\", b\"{}\")\nadd(\"Orvane/a\")\nadd(\"Orvane/b\")", bad, {2, 1 << 20}},
        {"add(\"Orvane/Info.json\", b\"{}\")\nadd(\"Orvane/big\", bytes(5000))", bad, {100, 4096}},
        {"add(\"Orvane/readme.txt\", b\"no app here\")", "The update has no Orvane app folder in it.", {}},
    };
    for (const Case& c : cases) {
        test::craftTgz(archive, c.members);
        std::string error;
        EXPECT_FALSE(run(".tgz", error, c.limits)) << c.members;
        EXPECT_EQ(error, c.error) << c.members;
        EXPECT_EQ(outside(), before) << c.members;
        EXPECT_EQ(test::readFile(folder / "keep.txt"), "mine");
    }
    // This path lies outside the test folder, where outside() does not look.
    EXPECT_FALSE(fs::exists("/tmp/orvane-update-evil"));
    test::writeFile(archive, "not an archive at all");
    std::string error;
    EXPECT_FALSE(run(".tgz", error));
    EXPECT_EQ(error, bad);
    // The archive is still the broken one, yet the text is about the kind: an unknown kind is
    // refused before the content matters.
    EXPECT_FALSE(run(".dmg", error));
    EXPECT_EQ(error, "A Linux update is a .zip or .tgz.");
}

TEST(UpdateGate, InstallsOnlyInTestModeWithTheFlagAndNeverOverSystemFolders) {
    struct Case {
        bool test;
        const char* flag;
        std::string target;
        std::string error; // empty: allowed
    };
    const std::string behindFlag = "Installing updates on Linux is still behind a test flag in this build: the "
                                   "update was verified, not installed.";
    // An install needs three things together: test mode, the flag set to exactly "1" ("yes" is not
    // enough) and a target outside /opt and /usr. Only the last case has them all. The target is
    // passed as plain text, and no app has to exist there.
    const Case cases[] = {
        {true, "1", "", "This engine doesn't run from an Orvane app folder, so there is no app to replace."},
        {false, "1", "/home/a/Orvane", behindFlag},
        {true, nullptr, "/home/a/Orvane", behindFlag},
        {true, "yes", "/home/a/Orvane", behindFlag},
        {true, "1", "/opt/Orvane", "A test install never replaces an app in /opt or /usr."},
        {true, "1", "/usr/lib/Orvane", "A test install never replaces an app in /opt or /usr."},
        {true, "1", "/home/a/Orvane", ""},
    };
    for (const Case& c : cases) {
        // The flag is read from the environment, so a null flag has to remove what the case before
        // set.
        if (c.flag)
            setenv("ORVANE_UPDATE_TEST_INSTALL", c.flag, 1);
        else
            unsetenv("ORVANE_UPDATE_TEST_INSTALL");
        std::string error;
        // Allowed exactly when the case expects no error. The text is compared only after a
        // refusal.
        EXPECT_EQ(update::installAllowed(c.test, c.target, error), c.error.empty()) << c.target;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.target;
        }
    }
    // Leaves the gate closed for tests that run later in the same process.
    unsetenv("ORVANE_UPDATE_TEST_INSTALL");
}

TEST(UpdateBundle, ReadsInfoAndKnowsAnAppFolderByItsBinFolder) {
    TempFolder folder;
    test::makeApp(folder / "Orvane", "1.2.3");
    EXPECT_EQ(update::bundleValue(folder / "Orvane", "CFBundleIdentifier"), "com.quazel.orvane");
    EXPECT_EQ(update::bundleValue(folder / "Orvane", "Missing"), "");
    test::writeFile(folder / "Long/Info.json", "{\"v\": \"" + std::string(512, 'x') + "\"}");
    // A value that is too long reads as missing; it is not cut.
    EXPECT_EQ(update::bundleValue(folder / "Long", "v"), "");
    test::writeFile(folder / "Latin/Info.json", "{\"name\": \"Orv\xE0ne\", \"v\": \"1.2\"}");
    // A byte that is not UTF-8 in one member does not cost the others.
    EXPECT_EQ(update::bundleValue(folder / "Latin", "v"), "1.2");
    // Takes the path of the program and goes two levels up, but only if the folder between is bin.
    EXPECT_EQ(update::bundleOf(folder / "Orvane/bin/orvane-engine"), folder / "Orvane");
    EXPECT_EQ(update::bundleOf(folder / "Orvane/web/orvane-engine"), "");
}

// The apply mode as its own process would run it, with a stand-in app
// running from the installed folder.
class Apply : public ::testing::Test {
protected:
    // Puts the installed app and the staged one side by side in one folder, and so on one file
    // system, which the swap by rename needs. The log variable is inherited by the apps that
    // apply() starts.
    void SetUp() override {
        test::makeApp(target, "0.9.13");
        test::makeApp(staged, "9.9.9");
        setenv("ORVANE_STUB_LOG", stubLog.c_str(), 1);
    }
    // Both folders are searched, because a swap changes which of them a running app belongs to. It
    // has to happen here, while the folders still exist.
    void TearDown() override {
        // Every stand-in app this test started.
        for (const std::string& folder : {target, staged})
            for (const pid_t pid : update::pidsOf(folder, update::kAppExecutable)) kill(pid, SIGKILL);
        unsetenv("ORVANE_STUB_LOG");
    }
    // Puts the program's name and the mode in front, as on a real command line. argv points into
    // the strings of args, so args must not change once the pointers are taken. applyMain() runs
    // inside the test process.
    int apply(std::vector<std::string> args) {
        args.insert(args.begin(), {"orvane-engine", "--apply-update"});
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        return update::applyMain(static_cast<int>(argv.size()), argv.data());
    }
    // Waits until the stand-in app noted a line holding `text`.
    bool stubSaid(const std::string& text) {
        // 200 tries of 25 ms, so it gives up after about 5 seconds.
        for (int i = 0; i < 200; ++i) {
            if (test::readFile(stubLog).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    TempFolder folder;
    std::string target = folder / "Orvane";
    std::string staged = folder / ".Orvane.update";
    std::string log = folder / "engine-log.txt";
    std::string stubLog = folder / "stub.txt";
};

TEST_F(Apply, OddArgumentsTouchNothing) {
    // In turn: an option without its value, no staged folder, no target, a target that does not
    // exist, one that is no app, and an empty one. The first is the only case without a log, so it
    // leaves no line behind.
    const std::vector<std::vector<std::string>> cases = {
        {"--target"},
        {"--target", target, "--log", log},
        {"--staged", staged, "--log", log},
        {"--target", folder / "nowhere", "--staged", staged, "--log", log},
        {"--target", folder.path(), "--staged", staged, "--log", log}, // no Info.json there
        {"--target", "", "--staged", staged, "--log", log},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(apply(args), 1);
        EXPECT_EQ(update::bundleValue(target, "CFBundleShortVersionString"), "0.9.13");
        EXPECT_TRUE(fs::exists(staged));
    }
    const std::string lines = test::readFile(log);
    EXPECT_NE(lines.find("  update helper: bad arguments\r\n"), std::string::npos) << lines;
    EXPECT_EQ(update::pidsOf(target, update::kAppExecutable).size(), 0u) << "no app was started";
}

TEST_F(Apply, SwapsEndsTheOldAppAndStartsTheNewOneWithTray) {
    // "--old" is there to be found in the stub's note. Once it is noted, the stub is ready to note
    // its end on SIGTERM as well.
    const pid_t old = update::spawnDetached({target + "/bin/orvane", "--old"}, "");
    ASSERT_GT(old, 0);
    ASSERT_TRUE(stubSaid("--old"));
    // A process that has already ended: no waiting.
    const pid_t gone = fork();
    // _exit() ends the child at once, without running the exit handlers or flushing the buffers it
    // shares with the test program.
    if (gone == 0) _exit(0);
    // Reaped here, so that the pid given to --wait no longer names a process.
    waitpid(gone, nullptr, 0);

    // An unknown option is skipped together with its value and does not count as a bad argument.
    EXPECT_EQ(
        apply({"--target", target, "--staged", staged, "--wait", std::to_string(gone), "--log", log, "--unknown", "x"}),
        0);
    waitpid(old, nullptr, 0); // ours to reap: it was started from this test
    EXPECT_EQ(update::bundleValue(target, "CFBundleShortVersionString"), "9.9.9");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(stubSaid("ended pid " + std::to_string(old)));
    EXPECT_TRUE(stubSaid(" --tray"));
    const std::string lines = test::readFile(log);
    EXPECT_NE(lines.find("update helper: swapped (one atomic rename)\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("update helper: version 9.9.9 in place; app started (pid "), std::string::npos) << lines;
}

TEST_F(Apply, AStagedCopyOnAnotherFileSystemLeavesTheAppAsItWasAndStartsIt) {
    // /dev/shm is a file system of its own.
    const std::string shm = "/dev/shm/orvane-update-test-" + std::to_string(getpid());
    fs::remove_all(shm);
    test::makeApp(shm, "9.9.9");
    fs::remove_all(target);
    test::makeApp(folder / "Home/Orvane", "0.9.13");
    // Changed for the whole fixture, so that TearDown() looks for running apps in the new place.
    target = folder / "Home/Orvane";
    // The swap fails but the result is still 0: the installed app is whole and has been started
    // again.
    EXPECT_EQ(apply({"--target", target, "--staged", shm, "--log", log}), 0);
    EXPECT_EQ(update::bundleValue(target, "CFBundleShortVersionString"), "0.9.13");
    EXPECT_FALSE(fs::exists(shm)) << "the staged copy is dropped";
    EXPECT_FALSE(fs::exists(folder / "Home/.Orvane.old")) << "no backup is left";
    EXPECT_TRUE(stubSaid(" --tray"));
    const std::string lines = test::readFile(log);
    // 18 is EXDEV on Linux: a rename cannot cross from one file system to another.
    EXPECT_NE(lines.find("update helper: the swap failed (errno 18): the installed app is unchanged\r\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("update helper: version 0.9.13 in place; app started (pid "), std::string::npos) << lines;
}

} // namespace
} // namespace orvane
