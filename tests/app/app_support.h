#pragma once
// The real app program on the test display, with its own data folder, engine
// socket and engine data folder, driven through its test hooks ("app-test.js"
// and friends) and watched through its log.
#include "fake_engine.h"
#include "midi/JsonReader.h"
#include "service/api/ApiSocket.h"
#include "tests/service/engine_process.h"
#include "tests/support/Wait.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string buildDir() {
    const char* build = std::getenv("ORVANE_BUILD_DIR");
    return build != nullptr ? build : ".";
}
inline std::string appProgram() { return buildDir() + "/bin/orvane"; }

// The X display the tests' Xvfb serves (tools/services.sh), empty without one.
inline std::string testDisplay() {
    const char* display = std::getenv("ORVANE_TEST_DISPLAY");
    return display != nullptr ? display : "";
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A text as a JavaScript string literal.
inline std::string jsText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

inline bool answers(const std::string& socket, std::string* reply = nullptr) {
    std::string text, error;
    const bool ok = api::call(socket, R"({"cmd":"ping"})", text, 1000, error);
    if (reply != nullptr) *reply = text;
    return ok;
}

// Engines that outlive the app they were started by become our children, so
// that the test can wait for them.
inline void adoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

class AppRun {
public:
    // Files under root: data/ (the app's data folder), <name>.sock (the
    // engine's socket), <name>-data/ (the engine's data folder).
    explicit AppRun(const TempFolder& root, const std::string& name = "engine")
        : root(root.path()), home(root / "data"), socket(root / (name + ".sock")), engineData(root / (name + "-data")),
          port(sessionPort()) {
        adoptOrphans();
        engineArgs = {"--test", "--data",       engineData,   "--port",   port,
                      "--name", "Test " + name, "--no-ports", "--no-ble", "--no-m2"};
    }

    ~AppRun() { end(); }

    // Starts the app; env entries ("KEY=value") are added or replace the
    // defaults, "KEY" alone removes one.
    bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}) {
        std::vector<std::string> envp;
        const auto mine = [](const std::string& entry) {
            for (const char* key : {"HOME=", "XDG_", "ORVANE_", "DISPLAY=", "WAYLAND_DISPLAY="})
                if (entry.rfind(key, 0) == 0) return true;
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e)
            if (!mine(*e)) envp.emplace_back(*e);
        std::string joined;
        for (const auto& arg : engineArgs) joined += (joined.empty() ? "" : "\x1f") + arg;
        for (const std::string& entry : std::vector<std::string>{
                 "HOME=" + root, "XDG_DATA_HOME=" + root + "/share", "XDG_CONFIG_HOME=" + root + "/config",
                 "XDG_CACHE_HOME=" + root + "/cache", "DISPLAY=" + testDisplay(), "ORVANE_HOME=" + home,
                 "ORVANE_PIPE=" + socket, "ORVANE_ENGINE_ARGS=" + joined, "ORVANE_NO_TRAY=1",
                 // No accessibility bus under Xvfb: GTK's bridge to it would only
                 // look for one (and keep what it allocated on the way).
                 "NO_AT_BRIDGE=1",
                 // The page drawn on the CPU: under Xvfb, drawing through GL
                 // is Mesa's software rasterizer, which has crashed the
                 // page's process on a loaded machine, and the app then loads
                 // the page again under the test.
                 "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"})
            envp.push_back(entry);
        for (const auto& entry : env) {
            const std::string key = entry.substr(0, entry.find('='));
            std::erase_if(envp, [&](const std::string& e) { return e.rfind(key + "=", 0) == 0; });
            if (entry.find('=') != std::string::npos) envp.push_back(entry);
        }

        std::vector<std::string> argv{appProgram()};
        argv.insert(argv.end(), args.begin(), args.end());
        pid = spawn(argv, envp, root + "/app-out.txt");
        return pid > 0;
    }

    // The exit code once the app ended within the time (128 + the signal when
    // one ended it); -1 while it runs.
    int waitExit(std::chrono::milliseconds limit = 20s) {
        if (pid <= 0) return exitCode;
        waitFor(
            [this] {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) != pid) return false;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                pid = -1;
                return true;
            },
            limit);
        return pid > 0 ? -1 : exitCode;
    }

    bool running() { return pid > 0 && waitExit(0ms) == -1; }
    pid_t appPid() const { return pid; }

    std::string log() const { return slurp(home + "/app-log.txt"); }
    std::string output() const { return slurp(root + "/app-out.txt"); }

    // A busy machine can take half a minute to bring up a web view.
    bool waitLog(const std::string& text, size_t times = 1, std::chrono::milliseconds limit = 60s) const {
        return waitFor([&] { return occurrences(log(), text) >= times; }, limit);
    }

    // Started, with the page loaded and the engine answering within the time.
    bool startLoaded(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
                     std::chrono::milliseconds answerWithin = 60s) {
        return start(args, env) && waitLog("face loaded") && waitFor([&] { return answers(socket); }, answerWithin);
    }

    // Engines the app started, in order, from its log.
    std::vector<pid_t> enginePids() const {
        std::vector<pid_t> pids;
        std::istringstream lines(log());
        std::string line;
        const std::string mark = "started the engine, pid ";
        while (std::getline(lines, line))
            if (const size_t at = line.find(mark); at != std::string::npos) {
                // A line still being written reads as 0, and a signal to 0 or
                // -1 would reach the whole process group or every process.
                const pid_t pid = std::atoi(line.c_str() + at + mark.size());
                if (pid > 1) pids.push_back(pid);
            }
        return pids;
    }

    // Runs a script in the page through "app-test.js" and gives the text
    // that the app wrote into "app-test.out" ("" when none came in time).
    std::string js(const std::string& script, std::chrono::milliseconds limit = 30s) {
        const std::string in = home + "/app-test.js";
        const std::string out = home + "/app-test.out";
        // One script at a time: the app may not have taken the last one yet.
        waitFor([&] { return access(in.c_str(), F_OK) != 0; }, limit);
        unlink(out.c_str());
        {
            std::ofstream file(in + ".tmp", std::ios::binary);
            file << script;
        }
        std::rename((in + ".tmp").c_str(), in.c_str());
        std::string text;
        waitFor(
            [&] {
                if (access(out.c_str(), F_OK) != 0) return false;
                text = slurp(out);
                return true;
            },
            limit);
        return text;
    }

    // Repeats the script until its result satisfies the test (each run takes
    // up to a tick of the app's timer); the last result.
    std::string jsUntil(const std::string& script, const std::function<bool(const std::string&)>& test,
                        std::chrono::milliseconds limit = 30s) {
        const auto until = Clock::now() + limit;
        std::string result;
        do {
            result = js(script);
            if (test(result)) break;
        } while (Clock::now() < until);
        return result;
    }

    // Sends a request through the page's bridge exactly as the page does.
    void send(int id, const std::string& request) {
        js("(function(){var b=window.__JUCE__.backend;window.__replies=window.__replies||{};"
           "if(!window.__listening){window.__listening=b.addEventListener('orvaneReply',function(r){"
           "window.__replies[r.id]=r;});}b.emitEvent('orvane',{id:" +
           std::to_string(id) + ",req:" + request + "});return 'sent';})()");
    }

    // The reply record for that id, once it came (a null value when not in time).
    jr::V reply(int id, std::chrono::milliseconds limit = 30s) {
        const std::string script = "JSON.stringify((window.__replies||{})[" + std::to_string(id) + "]||null)";
        return jr::parse(jsUntil(
            script, [](const std::string& r) { return r != "null" && !r.empty(); }, limit));
    }

    // A request and its reply record.
    jr::V ask(int id, const std::string& request) {
        send(id, request);
        return reply(id);
    }

    // The engine's "result" for a request sent straight to its socket.
    jr::V engine(const std::string& request) {
        std::string text, error;
        if (!api::call(socket, request, text, 5000, error)) return {};
        return jr::parse(text)["result"];
    }

    // Ends the app (when still running) and the engines it started.
    void end() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (waitExit(5s) == -1) {
                kill(pid, SIGKILL);
                waitExit(5s);
            }
        }
        std::string text, error;
        api::call(socket, R"({"cmd":"quit"})", text, 2000, error);
        for (pid_t engine : enginePids()) {
            if (!waitFor([engine] { return waitpid(engine, nullptr, WNOHANG) == engine || kill(engine, 0) != 0; },
                         5s)) {
                kill(engine, SIGKILL);
                waitpid(engine, nullptr, 0);
            }
        }
    }

    static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& outFile) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> a, e;
        for (const auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        pid_t child = -1;
        if (posix_spawn(&child, a[0], &actions, nullptr, a.data(), e.data()) != 0) child = -1;
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }

    const std::string root, home, socket, engineData;
    const std::string port; // the session port
    std::vector<std::string> engineArgs;

private:
    pid_t pid = -1;
    int exitCode = -1;
};

// The other Orvane of the page tests, "Bravo": an engine program beside the
// app's, in the test's folder (<stem>.sock, <stem>-data/), that the app's
// engine connects to on 127.0.0.1.
class BravoEngine {
public:
    explicit BravoEngine(const TempFolder& root, const std::string& stem = "bravo")
        : socket(root / (stem + ".sock")), port(sessionPort()),
          process({"--pipe", socket, "--data", root / (stem + "-data"), "--port", port, "--name", "Bravo", "--test",
                   "--no-ports", "--no-ble", "--no-m2"},
                  root.path()) {}

    // It starts beside the app, which keeps a busy machine busier.
    bool ready() { return process.waitReady(socket, 60000); }
    // The request that connects an engine to it.
    std::string connect() const {
        return R"({"cmd":"connect","host":"127.0.0.1","port":)" + port + R"(,"name":"Bravo"})";
    }

    const std::string socket;
    const std::string port; // its session port
    EngineProcess process;
};

// An X server of the caller's own on a display number it picks itself,
// named by ORVANE_TEST_DISPLAY for as long as it lives. Tests that type keys
// use one: on a shared display another test can take the focus, and a key
// the X server still holds down would repeat into every window that gets it.
class OwnDisplay {
public:
    OwnDisplay() : before(testDisplay()) {
        char name[] = "/tmp/orvane-x-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        folder = name;
        const std::string number = folder + "/display";
        const std::string command = "Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>'" + number +
                                    "' >/dev/null 2>&1 </dev/null & echo $!";
        if (FILE* shell = popen(command.c_str(), "r")) {
            char line[32] = {};
            if (fgets(line, sizeof line, shell) != nullptr) pid = std::atoi(line);
            pclose(shell);
        }
        if (pid > 0 && waitFor([&] { return !slurp(number).empty(); }, 10s)) {
            const std::string text = slurp(number);
            setenv("ORVANE_TEST_DISPLAY", (":" + text.substr(0, text.find('\n'))).c_str(), 1);
            started = true;
        }
    }
    ~OwnDisplay() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitFor([this] { return kill(pid, 0) != 0; }, 5s);
        }
        if (started) setenv("ORVANE_TEST_DISPLAY", before.c_str(), 1);
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    bool ready() const { return started; }

private:
    const std::string before;
    std::string folder;
    pid_t pid = -1;
    bool started = false;
};

// Skips a test that needs a window when there is no display or no app (for
// test files, which include GoogleTest).
#define ORVANE_NEED_APP()                                                                                              \
    do {                                                                                                               \
        if (access(::orvane::test::appProgram().c_str(), X_OK) != 0)                                                   \
            GTEST_SKIP() << "the desktop app is not built (GTK and WebKitGTK missing)";                                \
        if (::orvane::test::testDisplay().empty())                                                                     \
            GTEST_SKIP() << "no X display for the app (ORVANE_TEST_DISPLAY; tools/test.sh starts Xvfb)";               \
    } while (false)

} // namespace orvane::test
