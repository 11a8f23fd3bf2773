// The updater in the engine program, driven through its socket against an
// update server stand-in on 127.0.0.1: the list check, dry runs, the
// refusals, the install gate and a whole install from an app folder.
#include "api_support.h"
#include "engine_process.h"
#include "service/update/UpdateFetch.h"
#include "service/update/UpdateInstall.h"
#include "support/TinyHttp.h"
#include "support/Wait.h"
#include "update_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::EngineProcess;
using test::keys;
using test::TempFolder;
namespace fs = std::filesystem;

// The update server: answers by path; a path it does not know gets 404.
class UpdateServer {
public:
    UpdateServer()
        : server([this](const std::string& request) {
              // Takes the path out of the request line. In "GET /list.json HTTP/1.1" the first
              // space is at 3, so start is 4; the next space is at 14, which leaves the 10
              // characters of "/list.json".
              const size_t start = request.find(' ') + 1;
              const std::string path = request.substr(start, request.find(' ', start) - start);
              // The handler and set() share answers, so both hold the lock. The answer is copied
              // into the return value before hold lets go, so a later set() cannot change it
              // halfway.
              std::lock_guard hold(lock);
              const auto found = answers.find(path);
              return found != answers.end() ? found->second : test::answer(404, "Not Found", "");
          }) {}
    // Replaces an earlier answer for the same path. The tests rely on this to serve one list after
    // another under /list.json.
    void set(const std::string& path, const std::string& answer) {
        std::lock_guard hold(lock);
        answers[path] = answer;
    }
    std::string url(const std::string& path) const { return server.url(path); }

private:
    std::mutex lock;
    std::map<std::string, std::string> answers;
    // Declared last so that it is destroyed first: its handler uses lock and answers, which have
    // to outlive it.
    test::TinyServer server;
};

std::string ok(const std::string& body) { return test::answer(200, "OK", body); }

// The arguments go into the JSON unescaped, so they must hold no quotes or backslashes. A size of
// 0 states no size: the cases below that use it get past the size comparison and are refused by a
// later step.
std::string listFor(const std::string& version, const std::string& url, const std::string& sha256, int64_t size) {
    return R"({"version":")" + version + R"(","url":")" + url + R"(","sha256":")" + sha256 +
           R"(","notes":"Faster.","size":)" + std::to_string(size) + "}";
}

// Runs the engine program as if from `folder`/bin (ctest's build folder
// unless given).
class UpdateEngine {
public:
    UpdateEngine(const TempFolder& home, std::vector<std::string> env, const std::string& folder = {})
        : socket(home / "engine.sock"), data(home / "data") {
        std::vector<std::string> args = {"--pipe", socket,       "--data", data, "--port", test::sessionPort(),
                                         "--test", "--no-ports", "--no-m2"};
        const char* build = std::getenv("ORVANE_BUILD_DIR");
        // Copied into a string at once, because the setenv below may invalidate the pointer that
        // getenv returned.
        const std::string kept = build != nullptr ? build : "";
        if (!folder.empty()) setenv("ORVANE_BUILD_DIR", folder.c_str(), 1);
        process = std::make_unique<EngineProcess>(args, home.path(), env);
        // The folder is changed just for the start of the process. Putting it back lets later
        // engines in this test program start from the build folder again.
        setenv("ORVANE_BUILD_DIR", kept.c_str(), 1);
        // A start that fails is not reported here. The client is made only when the engine is
        // ready, and reply() uses it unchecked, so a test has to assert ready before it sends a
        // command.
        ready = process->waitReady(socket, kPatience);
        if (ready) client = std::make_unique<Client>(socket);
    }
    // A loaded machine may keep a sanitizer build's answer waiting for seconds.
    juce::var reply(const std::string& request) {
        // A failed send gives a void var, whose members are void as well: ask() then reports that
        // ok is missing, and error() returns an empty text.
        return client->send(request) ? client->reply(kPatience) : juce::var();
    }
    // Uses EXPECT because ASSERT cannot leave a function that returns a value. After a refusal the
    // test is marked failed but runs on with whatever the result holds.
    juce::var ask(const std::string& request) {
        const juce::var r = reply(request);
        EXPECT_TRUE(static_cast<bool>(r["ok"])) << request << " -> " << r["error"].toString();
        return r["result"];
    }
    std::string error(const std::string& request) { return reply(request)["error"].toString().toStdString(); }
    void setUrl(const std::string& url) { ask(R"({"cmd":"update.set","url":")" + url + R"("})"); }
    // Starts a worker and waits until it ended: its list check is newer than
    // the last one and its state one that a worker ends in.
    juce::var install(bool dryRun) {
        // Taken before the worker starts. The state alone would not do: a "verified" or "failed"
        // left by the run before would end the wait at once and hand back the old record.
        const juce::var before = ask(R"({"cmd":"update"})")["checkedAt"];
        ask(dryRun ? R"({"cmd":"update.install","dryRun":true})" : R"({"cmd":"update.install"})");
        juce::var record;
        test::waitFor(
            [&] {
                record = ask(R"({"cmd":"update"})");
                const std::string state = record["state"].toString().toStdString();
                return record["checkedAt"] != before &&
                       (state == "verified" || state == "failed" || state == "current");
            },
            std::chrono::milliseconds(kPatience));
        // After a timeout this is the last record read, so the caller's check of the state shows
        // where the worker stood.
        return record;
    }
    std::string log() const { return test::readFile(data + "/engine-log.txt"); }
    // Only the exit code counts, so the answer to quit is dropped. The client is closed before the
    // wait, which leaves no connection of this test open while the engine ends.
    int quit() {
        reply(R"({"cmd":"quit"})");
        client.reset();
        return process->waitExit(kPatience);
    }

    // In milliseconds, so 30 seconds. It limits each single wait, not a whole test.
    static constexpr int kPatience = 30000;
    std::string socket, data;
    // Members are destroyed in reverse order, so the client lets go of the socket before the
    // process object goes.
    std::unique_ptr<EngineProcess> process;
    std::unique_ptr<Client> client;
    bool ready = false;
};

// A signed app of the version packed as the archive, served with its list.
struct Release {
    std::string archive, sha256;
    int64_t size = 0;
};

// Builds, signs, packs and measures one app. The ending of name picks the archive kind in pack(),
// and the digest and size are those of the finished archive, so the list matches it unless a test
// changes them on purpose. With signedWell false the app has no manifest and no signature at all.
Release release(const TempFolder& folder, const test::SigningKey& key, const std::string& version,
                const std::string& name, const std::string& id = "com.quazel.orvane", bool signedWell = true) {
    const std::string source = folder / ("src-" + name);
    fs::remove_all(source);
    test::makeApp(source + "/Orvane", version, id);
    if (signedWell) test::sign(source + "/Orvane", key);
    Release made;
    made.archive = folder / name;
    test::pack(source, "Orvane", made.archive);
    made.sha256 = update::sha256File(made.archive);
    made.size = static_cast<int64_t>(fs::file_size(made.archive));
    return made;
}

class Updater : public ::testing::Test {
protected:
    // Gives the engine this test's own public key as the one to trust, so that apps signed with
    // key pass its check.
    std::vector<std::string> env() { return {"ORVANE_UPDATE_TEST_KEY=" + key.hex}; }
    TempFolder home;
    // Has to come after home: making the key writes key.pem into that folder.
    test::SigningKey key{home / "key.pem"};
    UpdateServer server;
};

TEST_F(Updater, TheCheckSaysWhatWentWrongWithTheList) {
    UpdateEngine engine(home, env());
    ASSERT_TRUE(engine.ready);
    // A port nothing listens on.
    std::string closed;
    {
        test::TinyServer gone([](const std::string&) { return std::string(); });
        // The address outlives its server: gone is destroyed at the end of this block, and its
        // port closes with it.
        closed = gone.url("/list.json");
    }
    const std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
    server.set("/500", test::answer(500, "Server Error", "oops"));
    server.set("/big", ok(std::string(70000, ' ')));
    server.set("/moved", "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + port +
                             "/500\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    server.set("/text", ok("version 9.9.9"));
    server.set("/short", ok(listFor("9.9.9", "https://x/a.tgz", std::string(63, 'a'), 0)));
    server.set("/deep", ok(std::string(100, '[') + std::string(100, ']')));
    // The first two addresses name the running server, so the refusal comes from the scheme and
    // the host name, not from a failed connection. The last three are delivered whole and fail
    // when the list is read: no JSON, a digest of 63 digits, and arrays nested 100 deep.
    const std::pair<std::string, std::string> cases[] = {
        {"http://localhost:" + port + "/list.json", "Updates only come over https."},
        {"ftp://127.0.0.1:" + port + "/list.json", "Updates only come over https."},
        {"no address", "The update address is not right."},
        {server.url("/none"), "No update list there yet."},
        {server.url("/500"), "The update server answered 500."},
        {closed, "The update server could not be reached. Check the internet connection."},
        {server.url("/big"), "The download is larger than it should be."},
        {server.url("/moved"), "Updates only come over https."},
        {server.url("/text"), "The update list is not right."},
        {server.url("/short"), "The update list is not right."},
        {server.url("/deep"), "The update list is not right."},
    };
    // One engine goes through all the cases, which also shows that a failed check does not block
    // the next. The text has to appear twice: in the answer to the check and in the record read
    // afterwards.
    for (const auto& [url, text] : cases) {
        engine.setUrl(url);
        EXPECT_EQ(engine.error(R"({"cmd":"update.check"})"), text) << url;
        const juce::var record = engine.ask(R"({"cmd":"update"})");
        EXPECT_EQ(record["state"].toString(), "failed") << url;
        EXPECT_EQ(record["error"].toString().toStdString(), text) << url;
    }
    EXPECT_EQ(engine.quit(), 0);
}

TEST_F(Updater, TheRecordComparesTheListWithThisVersionOrThePretendedOne) {
    UpdateEngine engine(home, env());
    ASSERT_TRUE(engine.ready);
    const juce::var fresh = engine.ask(R"({"cmd":"update"})");
    // The order of the names counts as well. Before the first check the record has these five; a
    // check that succeeds adds latest, notes and available.
    EXPECT_EQ(keys(fresh), (std::vector<std::string>{"current", "state", "error", "checkedAt", "url"}));
    EXPECT_EQ(fresh["state"].toString(), "idle");

    const std::string digest = "ABCDEF" + std::string(64, '0'); // 70 digits: the first 64 count
    server.set("/new.json", ok(listFor("9.9.9", "https://x/Orvane.tgz", digest, 5)));
    server.set("/old.json", ok(listFor("0.9.12", "https://x/Orvane.tgz", digest, 5)));
    engine.setUrl(server.url("/new.json"));
    juce::var record = engine.ask(R"({"cmd":"update.check"})");
    EXPECT_EQ(keys(record), (std::vector<std::string>{"current", "state", "error", "checkedAt", "url", "latest",
                                                      "notes", "available"}));
    EXPECT_EQ(record["current"].toString(), "0.9.13");
    // A newer version leaves the state at idle and is announced by available; the state "current"
    // is for a list that offers nothing newer, as with 0.9.12 below.
    EXPECT_EQ(record["state"].toString(), "idle");
    EXPECT_EQ(record["latest"].toString(), "9.9.9");
    EXPECT_EQ(record["notes"].toString(), "Faster.");
    EXPECT_TRUE(static_cast<bool>(record["available"]));
    EXPECT_GT(static_cast<juce::int64>(record["checkedAt"]), 0);
    EXPECT_EQ(record["url"].toString().toStdString(), server.url("/new.json"));

    engine.setUrl(server.url("/old.json"));
    record = engine.ask(R"({"cmd":"update.check"})");
    EXPECT_EQ(record["state"].toString(), "current");
    EXPECT_FALSE(static_cast<bool>(record["available"]));

    // Pretending to be older makes the check offer the update; the worker
    // still compares with the real version.
    record = engine.ask(R"({"cmd":"update.set","pretendVersion":"0.1","allowManage":false})");
    EXPECT_FALSE(static_cast<bool>(record["allowManage"]));
    // This command set no address, so the check still reads /old.json. Its 0.9.12 is older than
    // the real 0.9.13 but newer than the pretended 0.1, and so it is offered.
    record = engine.ask(R"({"cmd":"update.check"})");
    EXPECT_EQ(record["state"].toString(), "idle");
    EXPECT_TRUE(static_cast<bool>(record["available"]));
    EXPECT_EQ(record["current"].toString(), "0.9.13");
    EXPECT_EQ(engine.install(true)["state"].toString(), "current");
    EXPECT_EQ(engine.quit(), 0);
}

TEST_F(Updater, ADryRunProvesTgzAndZipDownloadsAndRefusesBadOnes) {
    UpdateEngine engine(home, env());
    ASSERT_TRUE(engine.ready);
    const Release tgz = release(home, key, "9.9.9", "Orvane-9.9.9.tgz");
    const Release zip = release(home, key, "9.9.9", "Orvane-9.9.9.zip");
    // The second entry serves the same archive under an upper-case ending, so the kind must be
    // recognised whatever its case.
    for (const auto& [path, made] :
         {std::pair{std::string("/Orvane-9.9.9.tgz"), tgz}, std::pair{std::string("/Orvane-9.9.9.TGZ"), tgz},
          std::pair{std::string("/Orvane-9.9.9.zip"), zip}}) {
        server.set(path, ok(test::readFile(made.archive)));
        // The list says "9.9.9 beta" while the app inside says "9.9.9". That has to pass, whereas
        // the app of version 9.9.8 further down has to be refused.
        server.set("/list.json", ok(listFor("9.9.9 beta", server.url(path), made.sha256, made.size)));
        engine.setUrl(server.url("/list.json"));
        const juce::var record = engine.install(true);
        EXPECT_EQ(record["state"].toString(), "verified") << path << " " << record["error"].toString();
        EXPECT_EQ(record["error"].toString(), "");
        EXPECT_EQ(record["signer"].toString().toStdString(), "Quazel Releases (key " + key.hex.substr(0, 16) + ")");
        // The saved file gets a lower-case ending: for "/Orvane-9.9.9.TGZ" the last four
        // characters are not ".zip", so ".tgz" is expected.
        const std::string kind = path.substr(path.size() - 4) == ".zip" ? ".zip" : ".tgz";
        EXPECT_TRUE(fs::exists(engine.data + "/update/Orvane-9.9.9-linux" + kind)) << path;
        EXPECT_EQ(update::bundleValue(engine.data + "/update/unpacked/app/Orvane", "CFBundleShortVersionString"),
                  "9.9.9");
    }
    const std::string verified = "update 9.9.9 beta downloaded and verified (signed by Quazel Releases (key " +
                                 key.hex.substr(0, 16) + "), app version 9.9.9)";
    EXPECT_TRUE(test::waitFor([&] { return engine.log().find(verified) != std::string::npos; },
                              std::chrono::milliseconds(5000)))
        << engine.log();

    // Signed with the trusted key, like the older app below, so the identifier is all that can be
    // refused here. The bare app is right in all but its missing signature.
    const Release other = release(home, key, "9.9.9", "Other.tgz", "com.example.other");
    const Release older = release(home, key, "9.9.8", "Older.tgz");
    const Release bare = release(home, key, "9.9.9", "Bare.tgz", "com.quazel.orvane", false);
    server.set("/Other.tgz", ok(test::readFile(other.archive)));
    server.set("/Older.tgz", ok(test::readFile(older.archive)));
    server.set("/Bare.tgz", ok(test::readFile(bare.archive)));
    server.set("/Orvane.tar.bz2", ok("x"));
    struct Case {
        std::string list, error;
    };
    // Each entry has one thing wrong and the list otherwise fits, so the text shows which step
    // refused. The size is one byte too large with the right digest; the wrong digest comes with
    // size 0, so that the size cannot be what fails. The .bz2 body does not match its digest
    // either, yet the ending is what gets reported.
    const Case cases[] = {
        {listFor("9.9.9", server.url("/Orvane-9.9.9.tgz"), tgz.sha256, tgz.size + 1),
         "The download is not the size the list says."},
        {listFor("9.9.9", server.url("/Orvane-9.9.9.tgz"), std::string(64, '0'), 0),
         "The download is not the file the list names (SHA-256 differs)."},
        {listFor("9.9.9", server.url("/Orvane.tar.bz2"), tgz.sha256, 0), "A Linux update is a .zip or .tgz."},
        {listFor("9.9.9", server.url("/Orvane"), tgz.sha256, 0), "A Linux update is a .zip or .tgz."},
        {listFor("9.9.9", server.url("/Other.tgz"), other.sha256, 0), "The update is not Orvane (com.example.other)."},
        {listFor("9.9.9", server.url("/Older.tgz"), older.sha256, 0),
         "The app is version 9.9.8, not 9.9.9 as the list says."},
        {listFor("9.9.9", server.url("/Bare.tgz"), bare.sha256, 0), "The update is not signed. Refused."},
    };
    for (const Case& c : cases) {
        server.set("/list.json", ok(c.list));
        const juce::var record = engine.install(true);
        EXPECT_EQ(record["state"].toString(), "failed") << c.list;
        EXPECT_EQ(record["error"].toString().toStdString(), c.error) << c.list;
        // The log line follows the record: wait for it.
        EXPECT_TRUE(test::waitFor([&] { return engine.log().find("update failed: " + c.error) != std::string::npos; },
                                  std::chrono::milliseconds(5000)))
            << c.error;
    }
    EXPECT_EQ(engine.quit(), 0);
}

TEST_F(Updater, OneWorkerAtATimeAndAQuitEndsADownload) {
    UpdateEngine engine(home, env());
    ASSERT_TRUE(engine.ready);
    // The empty string means that no HTTP answer is sent. The test needs the worker to stay in
    // "downloading" while the second install and the quit arrive.
    test::TinyServer silent([](const std::string&) { return std::string(); });
    server.set("/list.json", ok(listFor("9.9.9", silent.url("/Orvane.tgz"), std::string(64, 'a'), 0)));
    engine.setUrl(server.url("/list.json"));
    engine.ask(R"({"cmd":"update.install"})");
    test::waitFor([&] { return engine.ask(R"({"cmd":"update"})")["state"].toString() == "downloading"; },
                  std::chrono::milliseconds(UpdateEngine::kPatience));
    // A dry run is refused too: the limit of one worker holds for both kinds.
    EXPECT_EQ(engine.error(R"({"cmd":"update.install","dryRun":true})"), "An update is already running.");
    const auto start = std::chrono::steady_clock::now();
    // Quit has to reach the worker in the middle of its download. The time taken is only printed;
    // the limit that can fail the test is the one in waitExit().
    EXPECT_EQ(engine.quit(), 0);
    std::printf("quit during a download took %lld ms\n",
                static_cast<long long>((std::chrono::steady_clock::now() - start) / 1ms));
}

// The engine program linked into an app folder of its own.
std::string appFolder(const std::string& folder, const std::string& version) {
    test::makeApp(folder, version);
    // makeApp() puts a small shell script here, and link() fails when the name is already taken.
    fs::remove(folder + "/bin/orvane-engine");
    const std::string engine = EngineProcess::program();
    // A hard link is a real name in this bin/, where a symbolic link would resolve to the build
    // folder. It cannot cross file systems, so a copy is made when linking fails.
    if (link(engine.c_str(), (folder + "/bin/orvane-engine").c_str()) != 0)
        fs::copy_file(engine, folder + "/bin/orvane-engine");
    return folder;
}

TEST_F(Updater, TheGateKeepsAVerifiedUpdateFromTheInstalledApp) {
    const Release tgz = release(home, key, "9.9.9", "Orvane-9.9.9.tgz");
    server.set("/Orvane-9.9.9.tgz", ok(test::readFile(tgz.archive)));
    server.set("/list.json", ok(listFor("9.9.9", server.url("/Orvane-9.9.9.tgz"), tgz.sha256, tgz.size)));
    // A folder whose bin/ holds the engine but no Info.json beside it.
    fs::create_directories(home / "Plain/bin");
    // There is no copy to fall back on here: the test folder has to be on the same file system as
    // the engine program.
    ASSERT_EQ(link(EngineProcess::program().c_str(), (home / "Plain/bin/orvane-engine").c_str()), 0);
    const std::string app = appFolder(home / "Apps/Orvane", "0.9.13");
    const std::pair<std::string, std::string> cases[] = {
        {home / "Plain", "This engine doesn't run from an Orvane app folder, so there is no app to replace."},
        {app, "Installing updates on Linux is still behind a test flag in this build: the update was verified, not "
              "installed."},
    };
    for (const auto& [folder, text] : cases) {
        // Where the program lies decides what it would replace, so each folder needs an engine of
        // its own. Both use the same socket and data folder, so the first has to quit before the
        // second starts.
        UpdateEngine engine(home, env(), folder);
        ASSERT_TRUE(engine.ready) << folder;
        engine.setUrl(server.url("/list.json"));
        const juce::var record = engine.install(false);
        // Being held back by the gate is not a failure: the state stays "verified" and the error
        // text says why nothing was installed.
        EXPECT_EQ(record["state"].toString(), "verified") << folder;
        EXPECT_EQ(record["error"].toString().toStdString(), text) << folder;
        EXPECT_TRUE(test::waitFor([&] { return engine.log().find("update 9.9.9: " + text) != std::string::npos; },
                                  std::chrono::milliseconds(5000)));
        EXPECT_EQ(engine.quit(), 0);
    }
    EXPECT_EQ(update::bundleValue(app, "CFBundleShortVersionString"), "0.9.13");
}

TEST_F(Updater, AnEngineRunningFromAnAppFolderInstallsTheUpdateAndStartsTheNewApp) {
    const std::string stubLog = home / "stub.txt";
    // Set in the test's own environment so that the old app, started from here, and the new one,
    // started by way of the engine and its helper, write to the same file.
    setenv("ORVANE_STUB_LOG", stubLog.c_str(), 1);
    const Release tgz = release(home, key, "9.9.9", "Orvane-9.9.9.tgz");
    server.set("/Orvane-9.9.9.tgz", ok(test::readFile(tgz.archive)));
    server.set("/list.json", ok(listFor("9.9.9", server.url("/Orvane-9.9.9.tgz"), tgz.sha256, tgz.size)));
    const std::string app = appFolder(home / "Apps/Orvane", "0.9.13");
    const pid_t old = update::spawnDetached({app + "/bin/orvane"}, "");
    ASSERT_GT(old, 0);
    // Only an app that has said it started is sure to note its end.
    ASSERT_TRUE(test::waitFor(
        [&] { return test::readFile(stubLog).find("started pid " + std::to_string(old)) != std::string::npos; },
        std::chrono::milliseconds(UpdateEngine::kPatience)));

    std::vector<std::string> vars = env();
    // The other half of what the gate asks for; UpdateEngine already passes --test. The value has
    // to be exactly "1".
    vars.push_back("ORVANE_UPDATE_TEST_INSTALL=1");
    UpdateEngine engine(home, vars, app);
    ASSERT_TRUE(engine.ready);
    engine.setUrl(server.url("/list.json"));
    // Sent with ask() and not with install(), which would go on polling an engine that is about to
    // quit. The engine has to end by itself with code 0, without a quit command.
    engine.ask(R"({"cmd":"update.install"})");
    EXPECT_EQ(engine.process->waitExit(30000), 0);
    const auto exited = std::chrono::steady_clock::now();
    // The old app is a child of this test, so it is reaped here. It notes its end before it exits,
    // so that line is in the file once this returns.
    waitpid(old, nullptr, 0);

    // The helper runs on after the engine: wait for the app it starts, and
    // for the helper's own line, which may come after the app's.
    std::string said;
    test::waitFor(
        [&] {
            said = test::readFile(stubLog);
            return said.find("--tray") != std::string::npos &&
                   engine.log().find("update helper: version 9.9.9 in place; app started (pid ") != std::string::npos;
        },
        std::chrono::milliseconds(UpdateEngine::kPatience));
    std::printf("the new app started %lld ms after the engine's exit\n",
                static_cast<long long>((std::chrono::steady_clock::now() - exited) / 1ms));
    EXPECT_NE(said.find("ended pid " + std::to_string(old)), std::string::npos) << said;
    EXPECT_NE(said.find(" --tray"), std::string::npos) << said;
    EXPECT_EQ(update::bundleValue(app, "CFBundleShortVersionString"), "9.9.9");
    // The staged copy lies beside the app, which keeps both on one file system for the rename.
    // Neither it nor the download folder may be left over.
    EXPECT_FALSE(fs::exists(home / "Apps/.Orvane.update"));
    EXPECT_FALSE(fs::exists(engine.data + "/update"));
    const std::string log = engine.log();
    EXPECT_NE(log.find("update 9.9.9: the app and the engine quit, the helper swaps " + app), std::string::npos) << log;
    EXPECT_NE(log.find("update helper: swapped (one atomic rename)"), std::string::npos) << log;
    EXPECT_NE(log.find("update helper: version 9.9.9 in place; app started (pid "), std::string::npos) << log;
    // The new app was started by the helper, so its pid is found through the folder it runs from.
    // Without this it would outlive the test.
    for (const pid_t pid : update::pidsOf(app, update::kAppExecutable)) kill(pid, SIGTERM);
    unsetenv("ORVANE_STUB_LOG");
}

} // namespace
} // namespace orvane
