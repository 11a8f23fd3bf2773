// The engine program itself, started as a user or the app starts it and
// driven only through its socket, its exit code and what it writes.
#include "api_support.h"
#include "engine_process.h"
#include "service/update/Version.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::EngineProcess;
using test::sessionPort;
using test::TempFolder;

// UDP sockets holding count ports from the first free block found.
struct PortBlock {
    // Tries up to 50 random bases. Each try binds base, base + 1 and so on, and the first port
    // that is taken drops the whole try, so fds ends up either full or empty. After 50 failed
    // tries it stays empty, which a caller has to check. Bases run from 20000 to 49998, so adding
    // a small count stays within 16 bits.
    explicit PortBlock(int count) {
        for (int attempt = 0; attempt < 50 && fds.empty(); ++attempt) {
            base = std::stoi(sessionPort());
            for (int i = 0; i < count; ++i) {
                const int fd = socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<uint16_t>(base + i));
                // The address was zeroed, so this binds the port on all interfaces. The descriptor
                // that failed is not in fds yet and has to be closed here; release() then gives
                // back the ports this try already held, and the empty fds sends the outer loop to
                // a new base.
                if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    close(fd);
                    release();
                    break;
                }
                fds.push_back(fd);
            }
        }
    }
    ~PortBlock() { release(); }
    // A test may call this early to free the ports while the object lives on. Clearing the list
    // keeps the destructor from closing the same numbers again, which by then could belong to
    // other open files.
    void release() {
        for (const int fd : fds) close(fd);
        fds.clear();
    }
    // Means something only while fds is not empty: after a failed search it still holds the last
    // base tried.
    int base = 0;
    std::vector<int> fds;
};

// An engine with its socket and data folder at fixed places under home. Two of these on the same
// home therefore compete for both, and one started after another has ended finds its settings
// again. Only the session port is drawn anew for each.
struct EngineProgramEngine {
    explicit EngineProgramEngine(const TempFolder& home, std::vector<std::string> args = {},
                                 std::vector<std::string> env = {})
        : socket(home / "engine.sock") {
        // The shared options go in front, so whatever a test passes in args follows them on the
        // command line. The socket member is already set by the initializer list at this point.
        args.insert(args.begin(), {"--pipe", socket, "--data", home / "data", "--port", sessionPort(), "--no-m2"});
        // This returns as soon as the process is spawned, before the engine listens. A test has to
        // call waitReady before it connects.
        process = std::make_unique<EngineProcess>(args, home.path(), env);
    }
    std::string socket;
    // Destroying it kills an engine that has not been seen to end, so a test that stops at a
    // failed ASSERT leaves no process behind.
    std::unique_ptr<EngineProcess> process;
};

// What a second engine says when the socket is served.
std::string alreadyRunning(const std::string& socket) {
    return "already running\nAnother engine answers on " + socket + "; ask it with: orvane-cli --pipe " + socket +
           " '{\"cmd\":\"state\"}'\n";
}

// A file that does not exist gives an empty string, so a test can poll for content before the
// engine has written it. Binary mode keeps "\r\n" as it is in the file.
std::string engineProgramSlurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EngineProgram, AnswersPingAndEndsCleanlyOnQuit) {
    TempFolder home;
    EngineProgramEngine engine(home);
    ASSERT_TRUE(engine.process->waitReady(engine.socket));

    Client client(engine.socket);
    const juce::var ping = client.ask(R"({"cmd":"ping"})");
    EXPECT_TRUE(static_cast<bool>(ping["ok"]));
    EXPECT_FALSE(ping.hasProperty("error"));
    // The engine is spawned directly, without a shell between, so the process number it reports
    // must be the one the spawn returned.
    EXPECT_EQ(static_cast<int>(ping["result"]["pid"]), engine.process->id());
    EXPECT_EQ(ping["result"]["version"].toString(), "0.9.13");
    EXPECT_EQ(client.lastText.find('\n'), std::string::npos);

    struct stat st {};
    ASSERT_EQ(stat(engine.socket.c_str(), &st), 0);
    // The mask leaves just the permission bits: the owner may read and write, group and others get
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const juce::var quit = client.ask(R"({"cmd":"quit"})");
    EXPECT_TRUE(static_cast<bool>(quit["ok"]));
    EXPECT_EQ(client.lastText, R"({"ok": true, "result": {}})");
    // Much shorter than the default 30 s, since an idle engine has nothing to wait for. An engine
    // killed by a signal would show as 128 plus the signal's number, so 0 also proves it ended by
    // itself.
    EXPECT_EQ(engine.process->waitExit(3000), 0);
    // The socket file may be checked only after waitExit, because the reply to quit comes while
    // the engine is still stopping.
    EXPECT_NE(access(engine.socket.c_str(), F_OK), 0);
    EXPECT_EQ(engine.process->out(), "");
    EXPECT_EQ(engine.process->err(), "");
}

TEST(EngineProgram, ByDefaultTheSocketLiesInThePrivateSupportFolder) {
    TempFolder home;
    // ORVANE_PIPE holds a bare name here, which becomes stage.sock in the support folder.
    // EngineProcess sets HOME to the temporary folder and drops any inherited XDG_DATA_HOME, so
    // that folder lies under home and not under the account running the tests.
    EngineProcess process({"--port", sessionPort(), "--no-m2"}, home.path(), {"ORVANE_PIPE=stage"});
    const std::string support = home / ".local/share/Orvane";
    ASSERT_TRUE(process.waitReady(support + "/stage.sock"));
    struct stat st {};
    ASSERT_EQ(stat(support.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Client client(support + "/stage.sock");
    // Without "--data" the data folder is the support folder; without
    // "--name" the session is named after the computer.
    const juce::var engine = client.ask(R"({"cmd":"state"})")["result"]["engine"];
    EXPECT_EQ(engine["dataDir"].toString().toStdString(), support);
    // The bytes C2 B7 are the middle dot in UTF-8. Only the start of the name is compared, as the
    // rest differs from one computer to the next.
    EXPECT_TRUE(engine["name"].toString().startsWith(juce::String::fromUTF8("Orvane \xC2\xB7 ")));
    client.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(process.waitExit(), 0);
}

TEST(EngineProgram, ASecondEngineOnTheSameSocketLeavesTheFirstServing) {
    TempFolder home;
    EngineProgramEngine first(home);
    ASSERT_TRUE(first.process->waitReady(first.socket));

    EngineProgramEngine second(home);
    // The two share the data folder as well as the socket. Code 2 rather than 5 shows that the
    // socket is decided first; a data folder in use is the reason only when the sockets differ.
    EXPECT_EQ(second.process->waitExit(), 2);
    EXPECT_EQ(second.process->err(), alreadyRunning(first.socket));
    EXPECT_EQ(second.process->out(), "");

    Client client(first.socket);
    EXPECT_TRUE(static_cast<bool>(client.ask(R"({"cmd":"ping"})")["ok"]));
    client.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(first.process->waitExit(), 0);
}

TEST(EngineProgram, EnginesStartedTogetherLeaveExactlyOneServing) {
    TempFolder home;
    std::vector<std::unique_ptr<EngineProgramEngine>> engines;
    // Spawning does not wait for the engines to come up, so their starts overlap and they race for
    // the one socket.
    for (int i = 0; i < 4; ++i) engines.push_back(std::make_unique<EngineProgramEngine>(home));
    // Any of them may be the one that serves, and the first may have lost
    // and ended before it answers: the socket is asked, not one process.
    ASSERT_TRUE(test::waitFor(
        [&] {
            std::string reply, error;
            return api::call(engines[0]->socket, R"({"cmd":"ping"})", reply, 1000, error);
        },
        std::chrono::seconds(30)));
    // The one that answers serves; every other one ends "already running"
    // (on a loaded machine that may take them a while).
    const int serving = static_cast<int>(Client(engines[0]->socket).ask(R"({"cmd":"ping"})")["result"]["pid"]);
    int losers = 0;
    for (auto& engine : engines) {
        // The process number from the ping picks out the winner, whichever place it has in the
        // list. Waiting for that one here would run into the time limit, since nothing has told it
        // to quit yet.
        if (engine->process->id() == serving) continue;
        ++losers;
        EXPECT_EQ(engine->process->waitExit(), 2);
        EXPECT_EQ(engine->process->err(), alreadyRunning(engine->socket));
    }
    // Four were started and exactly one may match the answering process number. A count of 4 would
    // mean that the answer came from a process this test did not start.
    EXPECT_EQ(losers, 3);
    Client client(engines[0]->socket);
    EXPECT_EQ(static_cast<int>(client.ask(R"({"cmd":"ping"})")["result"]["pid"]), serving);
    client.ask(R"({"cmd":"quit"})");
    // The losers were already waited for; waitExit then returns the code it stored. This makes
    // sure that no engine is left running, whatever code it ended with.
    for (auto& engine : engines) EXPECT_NE(engine->process->waitExit(), -1);
}

TEST(EngineProgram, HelpAndVersionPrintAndStartNothing) {
    const std::string engine = EngineProcess::program();
    const std::string cli = EngineProcess::cli();
    const std::string version = std::string(kVersion) + "\n";
    // Some rows give both options: "-h --version" must print the help and "--version --help" the
    // version, so the first one decides. The other arguments, such as a port or a whole quit
    // request, must have no effect.
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string printed; // the whole output, or its first line for help
    } cases[] = {
        {engine, {"--help"}, "orvane-engine " + std::string(kVersion) + ": the Orvane engine."},
        {engine, {"--test", "-h", "--version"}, "orvane-engine " + std::string(kVersion) + ": the Orvane engine."},
        {engine, {"--version"}, "orvane-engine " + version},
        {engine, {"--port", "5010", "--version", "--help"}, "orvane-engine " + version},
        {cli, {"--help"}, "orvane-cli " + std::string(kVersion) + ": sends one request to a running Orvane engine"},
        {cli,
         {"-h", R"({"cmd":"quit"})"},
         "orvane-cli " + std::string(kVersion) + ": sends one request to a running Orvane engine"},
        {cli, {"--version"}, "orvane-cli " + version},
    };
    for (const auto& c : cases) {
        TempFolder home;
        std::vector<std::string> args = {"--pipe", home / "engine.sock"};
        if (c.program == engine) args.insert(args.end(), {"--data", home / "data"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Running through env removes the display variables, so the programs have to print without
        // a desktop. env replaces itself with the program, so the exit code read below is the
        // program's own.
        EngineProcess program(args, home.path(), {}, {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}, c.program);
        const std::string said = c.program + " " + c.args.front();
        EXPECT_EQ(program.waitExit(), 0) << said;
        const std::string out = program.out();
        // The expected text tells the two kinds apart: a version row ends in a line break and is
        // compared whole, while a help row holds just the first line and the sections are looked
        // for one by one.
        if (c.printed.back() == '\n') {
            EXPECT_EQ(out, c.printed) << said;
        } else {
            EXPECT_EQ(out.substr(0, out.find('\n')), c.printed) << said;
            // Each part starts with a line break, so it matches only at the start of a line and
            // not in the middle of a sentence.
            for (const char* part :
                 {"\nUsage: ", "\nOptions", "\nEnvironment:\n  ORVANE_PIPE ", "\nFiles", "\nExit codes:\n  0  "})
                EXPECT_NE(out.find(part), std::string::npos) << said << " lacks " << part << ":\n" << out;
        }
        EXPECT_EQ(program.err(), "") << said;
        // No socket, no data folder, no support folder.
        EXPECT_FALSE(std::filesystem::exists(home / "engine.sock")) << said;
        EXPECT_FALSE(std::filesystem::exists(home / "data")) << said;
        EXPECT_FALSE(std::filesystem::exists(home / ".local")) << said;
    }
    // The engine's exit codes, each with its meaning.
    TempFolder home;
    EngineProcess help({"--help"}, home.path());
    ASSERT_EQ(help.waitExit(), 0);
    for (const char* code : {"\n  2  another engine already serves this socket", "\n  3  the engine could not start",
                             "\n  4  the socket could not be claimed", "\n  5  another engine uses this data folder"})
        EXPECT_NE(help.out().find(code), std::string::npos) << code;
}

TEST(EngineProgram, AHangUpStopsInOrderSavingTheLastChangeAndRemovingTheSocket) {
    TempFolder home;
    EngineProgramEngine engine(home);
    ASSERT_TRUE(engine.process->waitReady(engine.socket));
    Client client(engine.socket);
    ASSERT_TRUE(static_cast<bool>(client.ask(R"({"cmd":"face","set":{"hungUp":"saved"}})")["ok"]));
    // A closed terminal sends it twice: the terminal, then the shell.
    kill(engine.process->id(), SIGHUP);
    // Both signals must be handled: a hang-up left to its default action would end the process at
    // once, and waitExit would give 128 + 1 = 129 instead of 0.
    kill(engine.process->id(), SIGHUP);
    EXPECT_EQ(engine.process->waitExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(engine.socket));
    EXPECT_FALSE(std::filesystem::exists(home / "data/engine.lock"));
    const juce::var saved =
        juce::JSON::parse(juce::String::fromUTF8(engineProgramSlurp(home / "data/engine.json").c_str()));
    // Nothing waited for the file between the reply and the signals, so a change not yet written
    // at that moment must be saved while the engine stops.
    EXPECT_EQ(saved["face"]["hungUp"].toString(), "saved");
    EXPECT_EQ(engine.process->err(), "");
}

TEST(EngineProgram, ASecondEngineOnTheSameDataFolderIsRefusedAndTheFirstGoesOn) {
    TempFolder home;
    EngineProgramEngine first(home);
    ASSERT_TRUE(first.process->waitReady(first.socket));
    Client client(first.socket);
    ASSERT_TRUE(static_cast<bool>(client.ask(R"({"cmd":"face","set":{"kept":"yes"}})")["ok"]));
    const std::string data = home / "data";
    const std::string settings = data + "/engine.json";
    // The reply to a change does not mean it is on disk yet, so the file is polled. The second
    // engine starts only after that, and the check further down can then tell whether it damaged a
    // file that was complete.
    ASSERT_TRUE(test::waitFor([&] { return engineProgramSlurp(settings).find("kept") != std::string::npos; }, 5s));
    // The lock file names its holder by process number and socket. Both turn up again in the
    // message the refused engine prints below.
    EXPECT_EQ(engineProgramSlurp(data + "/engine.lock"),
              "pid " + std::to_string(first.process->id()) + "\nsocket " + first.socket + "\n");

    const std::string otherSocket = home / "other.sock";
    // A socket of its own lets this engine get past the socket claim, so that the data folder is
    // what stops it.
    EngineProcess second({"--pipe", otherSocket, "--data", data, "--port", sessionPort(), "--no-m2"}, home.path());
    EXPECT_EQ(second.waitExit(), 5);
    EXPECT_EQ(second.err(), "The data folder " + data + " is in use by another engine (process " +
                                std::to_string(first.process->id()) + ", socket " + first.socket +
                                ").\nGive this engine a folder of its own with --data, or ask that one with: "
                                "orvane-cli --pipe " +
                                first.socket + " '{\"cmd\":\"state\"}'\n");
    EXPECT_EQ(second.out(), "");
    EXPECT_FALSE(std::filesystem::exists(otherSocket)) << "the refused engine leaves no socket behind";

    // The first answers as before, and its settings are whole.
    EXPECT_EQ(static_cast<int>(client.ask(R"({"cmd":"ping"})")["result"]["pid"]), first.process->id());
    EXPECT_EQ(client.ask(R"({"cmd":"face"})")["result"]["kept"].toString(), "yes");
    const juce::var kept = juce::JSON::parse(juce::String::fromUTF8(engineProgramSlurp(settings).c_str()));
    EXPECT_EQ(kept["face"]["kept"].toString(), "yes");
    client.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(first.process->waitExit(), 0);

    // Once it has gone the folder is free again.
    EngineProgramEngine next(home);
    ASSERT_TRUE(next.process->waitReady(next.socket));
    // The value comes from the settings file the first engine left, which shows that the new one
    // took over the folder and did not start afresh.
    EXPECT_EQ(Client(next.socket).ask(R"({"cmd":"face"})")["result"]["kept"].toString(), "yes");
    Client(next.socket).ask(R"({"cmd":"quit"})");
    EXPECT_EQ(next.process->waitExit(), 0);
}

TEST(EngineProgram, TheClientSaysWhyNoEngineAnswersAndWhatToDo) {
    TempFolder home;
    const std::string stale = home / "stale.sock";
    ASSERT_TRUE(test::staleSocket(stale));
    std::ofstream(home / "notes.sock") << "not a socket";
    // The pipe argument is the extra hint inside the brackets. It is empty when the client used
    // the default socket, because an engine started without options would then be found.
    const auto nobody = [](const std::string& path, const std::string& pipe) {
        return "No engine answers on " + path + ".\nStart one with tools/run-engine.sh (or orvane-engine" + pipe +
               "), or name the socket of a running engine with --pipe.\n";
    };
    // The rows cover the default socket, a bare name looked up in the support folder, a full path
    // from the environment, an ordinary file and no request at all. A socket file without a
    // listener is reported in the same words as a missing one.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said;
    } cases[] = {
        {{R"({"cmd":"ping"})"}, {}, nobody(home / ".local/share/Orvane/engine.sock", "")},
        {{"--pipe", "stage", R"({"cmd":"ping"})"},
         {},
         nobody(home / ".local/share/Orvane/stage.sock", " with the same --pipe")},
        {{R"({"cmd":"ping"})"}, {"ORVANE_PIPE=" + stale}, nobody(stale, " with the same --pipe")},
        {{"--pipe", home / "notes.sock", R"({"cmd":"ping"})"},
         {},
         home / "notes.sock" + " is not an engine's socket (it is not a socket at all).\n"},
        {{}, {}, "usage: orvane-cli [--pipe NAME] [--timeout MS] REQUEST-JSON (orvane-cli --help says more)\n"},
    };
    for (const auto& c : cases) {
        EngineProcess cli(c.args, home.path(), c.env, {}, EngineProcess::cli());
        EXPECT_EQ(cli.waitExit(), 2);
        EXPECT_EQ(cli.err(), c.said);
        EXPECT_EQ(cli.out(), "");
    }
}

// A socket that takes connections in place of an engine's; whether any came
// shows whether the client sent anything.
struct StandInSocket {
    explicit StandInSocket(const std::string& path) : path(path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts a path that does not fit and always ends it with a zero byte, so the
        // address field is never overrun.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // Stops at the first step that fails and leaves the flag false, which the test asserts
        // before it goes on. Once listening, the system completes connections by itself up to the
        // backlog, so a client can connect although nobody has called accept.
        listening =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
    }
    ~StandInSocket() {
        if (fd >= 0) ::close(fd);
    }
    // The zero timeout makes this a look without waiting. A connection stays in the queue until it
    // is accepted, even when the client has already ended, so checking after the client's exit
    // misses nothing.
    bool connectionWaits() const {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }
    // Takes one connection, reads its request and answers it as an engine would.
    std::thread answerOne(std::string& request) {
        // The thread holds references to this object and to request, so both must outlive it. The
        // caller joins it before reading request, since the thread writes the string without a
        // lock.
        return std::thread([this, &request] {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0) return;
            if (api::readFrame(client, request, 10000)) api::writeFrame(client, R"({"ok": true, "result": {}})", 10000);
            ::close(client);
        });
    }
    // Takes a waiting connection off the queue. Left there, it would be the one the next answerOne
    // accepts, in place of the client meant for it.
    void dropOne() const {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client >= 0) ::close(client);
    }
    std::string path;
    int fd = -1;
    bool listening = false;
};

TEST(EngineProgram, TheClientRefusesArgumentsItCannotUseInWordsAndSendsNothing) {
    TempFolder home;
    StandInSocket engine(home / "engine.sock");
    ASSERT_TRUE(engine.listening);
    const std::string usage =
        "usage: orvane-cli [--pipe NAME] [--timeout MS] REQUEST-JSON (orvane-cli --help says more)\n";
    const std::string timeout = "--timeout takes a whole number of milliseconds from 1 to 3600000, not ";
    const std::string ping = R"({"cmd":"ping"})";
    // Each row gives the line expected before the usage text; two requests bring the usage alone.
    // 4294967297 is 2^32 + 1 and would turn into a valid 1 if it were cut to 32 bits before the
    // range check.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } refused[] = {
        {{ping, "--pipe"}, "--pipe needs a value after it.\n"},
        {{ping, "--timeout"}, "--timeout needs a value after it.\n"},
        {{"--bogus", ping}, "Unknown option \"--bogus\".\n"},
        {{"-v", ping}, "Unknown option \"-v\".\n"},
        {{ping, "--pipe=stage"}, "Unknown option \"--pipe=stage\".\n"},
        {{"--timeout", "abc", ping}, timeout + "\"abc\".\n"},
        {{"--timeout", "-1", ping}, timeout + "\"-1\".\n"},
        {{"--timeout", "0", ping}, timeout + "\"0\".\n"},
        {{"--timeout", "3600001", ping}, timeout + "\"3600001\".\n"},
        {{"--timeout", "4294967297", ping}, timeout + "\"4294967297\".\n"},
        {{"--timeout", "2.5", ping}, timeout + "\"2.5\".\n"},
        {{"--timeout", "", ping}, timeout + "\"\".\n"},
        {{ping, ping}, ""},
    };
    for (const auto& c : refused) {
        EngineProcess cli(c.args, home.path(), {"ORVANE_PIPE=" + engine.path}, {}, EngineProcess::cli());
        // Reads the first two arguments, so every row of the table needs at least two.
        const std::string said = c.args[0] + " " + c.args[1];
        EXPECT_EQ(cli.waitExit(), 2) << said;
        EXPECT_EQ(cli.err(), c.said + usage) << said;
        EXPECT_EQ(cli.out(), "") << said;
        // The client has ended by now, so a connection it made would already be in the queue.
        EXPECT_FALSE(engine.connectionWaits()) << said << ": something was sent";
    }

    // The range's ends are taken. A millisecond is too short for any answer.
    EngineProcess hurried({"--timeout", "1", ping}, home.path(), {"ORVANE_PIPE=" + engine.path}, {},
                          EngineProcess::cli());
    EXPECT_EQ(hurried.waitExit(), 2);
    // Which message appears depends on where the millisecond runs out: while the request is still
    // being sent, or while waiting for the reply.
    EXPECT_THAT(hurried.err(), testing::AnyOf("No reply came from " + engine.path + ".\n",
                                              "The request could not be sent to " + engine.path + ".\n"));
    EXPECT_TRUE(engine.connectionWaits());
    engine.dropOne();
    // The upper end of the range, and a number with leading zeros, which is accepted as well.
    for (const char* ms : {"3600000", "0005000"}) {
        std::string request;
        std::thread answering = engine.answerOne(request);
        EngineProcess patient({"--pipe", engine.path, "--timeout", ms, ping}, home.path(), {}, {},
                              EngineProcess::cli());
        EXPECT_EQ(patient.waitExit(), 0) << ms;
        answering.join();
        // The request must reach the engine's side exactly as it was typed, without being parsed
        // and written anew by the client.
        EXPECT_EQ(request, ping) << ms;
        EXPECT_EQ(patient.out(), "{\"ok\": true, \"result\": {}}\n") << ms;
        EXPECT_EQ(patient.err(), "") << ms;
    }
}

TEST(EngineProgram, APortThatIsNoPortEndsWithCodeThreeAndTheReasonKept) {
    // The upper limit is 65534 because the data port is one higher: 65534 + 1 = 65535 is the last
    // port there is.
    const std::string session = "--port takes a whole number from 1 to 65534 (the data port is the one after it), not ";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        // Its data port would have been 0, the system's choice.
        {{"--port", "65535"}, session + "\"65535\"."},
        // These bound ports 2 and 3, as root.
        {{"--port", "0"}, session + "\"0\"."},
        {{"--port", "abc"}, session + "\"abc\"."},
        {{"--port", "70000"}, session + "\"70000\"."},
        {{"--port"}, session + "\"\"."},
        {{"--port", sessionPort(), "--m2-port", "70000"},
         "--m2-port takes a whole number from 1 to 65535, not \"70000\"."},
    };
    for (const auto& c : cases) {
        TempFolder home;
        std::vector<std::string> args = {"--pipe", home / "engine.sock", "--data", home / "data"};
        // The row's arguments go last so that a lone "--port" really has nothing after it. It is
        // reported as the empty value.
        args.insert(args.end(), c.args.begin(), c.args.end());
        EngineProcess engine(args, home.path());
        EXPECT_EQ(engine.waitExit(), 3) << c.reason;
        EXPECT_EQ(engine.err(), c.reason + "\n");
        EXPECT_EQ(engine.out(), "");
        // The reason goes to two places with different line ends: "\n" on the error output and
        // "\r\n" in the file in the data folder.
        EXPECT_EQ(engineProgramSlurp(home / "data/engine-error.txt"), c.reason + "\r\n");
        // Nothing of the engine ran: no settings were written.
        EXPECT_FALSE(std::filesystem::exists(home / "data/engine.json")) << c.reason;
    }
}

TEST(EngineProgram, AnEngineStartedRightAfterQuitWaitsForTheStoppingOneAndServes) {
    TempFolder home;
    const std::string socket = home / "engine.sock";
    // The port is drawn once and kept in the list, so both engines ask for the same pair. Calling
    // sessionPort() for each would give them different ones.
    const std::vector<std::string> args = {"--pipe", socket,        "--data", home / "data",
                                           "--port", sessionPort(), "--no-m2"};
    EngineProcess first(args, home.path());
    ASSERT_TRUE(first.waitReady(socket));
    {
        Client client(socket);
        ASSERT_TRUE(static_cast<bool>(client.ask(R"({"cmd":"face","set":{"kept":"yes"}})")["ok"]));
        ASSERT_TRUE(static_cast<bool>(client.ask(R"({"cmd":"quit"})")["ok"]));
    }
    // At once, on the same socket, data folder and ports: it takes over
    // once the first has gone, instead of ending "already running".
    EngineProcess second(args, home.path());
    // This has to come before waitReady on the second engine. A ping only shows that somebody
    // answers on the socket, and while the first engine is alive that could be the first.
    EXPECT_EQ(first.waitExit(), 0);
    ASSERT_TRUE(second.waitReady(socket)) << second.err();
    Client client(socket);
    EXPECT_EQ(static_cast<int>(client.ask(R"({"cmd":"ping"})")["result"]["pid"]), second.id());
    EXPECT_EQ(client.ask(R"({"cmd":"face"})")["result"]["kept"].toString(), "yes");
    client.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_EQ(second.err(), "");
    EXPECT_EQ(first.err(), "");
}

TEST(EngineProgram, AnEngineWaitsWhileTheSocketsLockIsHeldByOneThatNoLongerListens) {
    TempFolder home;
    const std::string socket = home / "engine.sock";
    bool held = false;
    std::string error;
    // What a stopping engine leaves: the lock, and no listener.
    const int lock = api::lockExclusive(api::lockPath(socket), held, error);
    ASSERT_GE(lock, 0) << error;
    ASSERT_TRUE(test::staleSocket(socket));
    EngineProcess engine({"--pipe", socket, "--data", home / "data", "--port", sessionPort(), "--no-m2"}, home.path());
    // Half a second in which an engine that ignores the lock would serve or give up.
    std::this_thread::sleep_for(500ms);
    // A time of 0 makes a single check, and -1 means the engine is still running.
    EXPECT_EQ(engine.waitExit(0), -1) << engine.err();
    EXPECT_FALSE(std::filesystem::exists(home / "data")) << "it waits before it touches the data folder";
    // The holder ends as an engine does: the file goes while still locked.
    unlink(api::lockPath(socket).c_str());
    // Closing the descriptor is what releases the lock. If the file were removed after this, the
    // waiting engine might already hold the lock on it and would lose the file under its feet.
    close(lock);
    ASSERT_TRUE(engine.waitReady(socket)) << engine.err();
    Client(socket).ask(R"({"cmd":"quit"})");
    EXPECT_EQ(engine.waitExit(), 0);
    EXPECT_EQ(engine.err(), "");
}

TEST(EngineProgram, ASocketThatCannotBeClaimedEndsWithCodeFour) {
    TempFolder home;
    // The padding makes the path the same length for any home: 1 for the slash, 110 less the
    // length of home, and 5 for ".sock" come to 116 with home itself. A Unix socket address on
    // Linux holds 108 bytes. The subtraction needs a home path of at most 110 characters.
    const std::string longPath = home.path() + "/" + std::string(110 - home.path().size(), 'x') + ".sock";
    EngineProcess tooLong({"--pipe", longPath}, home.path());
    EXPECT_EQ(tooLong.waitExit(), 4);
    EXPECT_EQ(tooLong.err(), "The socket path is too long: " + longPath + "\n");

    const std::string notes = home / "notes.sock";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // engine starts.
    std::ofstream(notes) << "keep me";
    EngineProcess notSocket({"--pipe", notes}, home.path());
    EXPECT_EQ(notSocket.waitExit(), 4);
    EXPECT_EQ(notSocket.err(),
              "There is a file that is not a socket at " + notes + ": move it away or choose another socket name.\n");
    std::ifstream kept(notes);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(notSocket.out(), "");
}

TEST(EngineProgram, SessionPortsAllTakenEndWithCodeThreeAndTheReasonKept) {
    TempFolder home;
    // Twenty ports are ten pairs: with a base of 20000 they run from 20000/20001 to 20018/20019.
    // With one pair free the engine would move on to it and start.
    PortBlock taken(20); // the configured pair and the nine further pairs
    ASSERT_FALSE(taken.fds.empty());
    const std::string socket = home / "engine.sock";
    EngineProcess engine({"--pipe", socket, "--data", home / "data", "--port", std::to_string(taken.base)},
                         home.path());
    EXPECT_EQ(engine.waitExit(), 3);
    // The message names the configured pair, not the last one tried. Error 98 is "address already
    // in use" on Linux.
    const std::string reason = "The session ports " + std::to_string(taken.base) + "/" +
                               std::to_string(taken.base + 1) + " are in use by another program (error 98).";
    EXPECT_EQ(engine.err(), reason + "\n");
    EXPECT_EQ(engine.out(), "");
    std::ifstream file(home / "data/engine-error.txt", std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, reason + "\r\n");

    // Once the ports are free, the next start takes over the socket left behind.
    taken.release();
    EngineProgramEngine next(home);
    ASSERT_TRUE(next.process->waitReady(next.socket));
    Client(next.socket).ask(R"({"cmd":"quit"})");
    EXPECT_EQ(next.process->waitExit(), 0);
}

TEST(EngineProgram, MalformedRequestsAreAnsweredAndTheConnectionStaysUsable) {
    TempFolder home;
    EngineProgramEngine engine(home);
    ASSERT_TRUE(engine.process->waitReady(engine.socket));
    Client client(engine.socket);

    const uint32_t zero = 0;
    // A request is a four-byte length followed by its text. A length of zero is therefore a
    // complete, empty request, and it gets a reply like one that names no command.
    ASSERT_TRUE(client.sendRaw(&zero, 4));
    EXPECT_EQ(client.reply()["error"].toString(), "Unknown command \"\".");
    // The command itself is a valid ping, but 64 nested arrays follow it. The expected reply names
    // an empty command, so the request is rejected as a whole and the ping in it is not carried
    // out.
    const std::string deep = R"({"cmd":"ping","x":)" + std::string(64, '[') + std::string(64, ']') + "}";
    // The first three rows cannot be read and count as requests without a command. The last three
    // are well formed, and this engine was started without "--test", so their commands are unknown
    // to it.
    const struct {
        std::string request;
        juce::String error;
    } cases[] = {
        {R"({"cmd":"pi)", "Unknown command \"\"."},
        {deep, "Unknown command \"\"."},
        {"\xFF\xFE", "Unknown command \"\"."},
        {R"({"cmd":"testDelay","ms":100})", "Unknown command \"testDelay\"."},
        {R"({"cmd":"testLoss","share":0.5})", "Unknown command \"testLoss\"."},
        {R"({"cmd":"tap","on":true})", "Unknown command \"tap\"."},
    };
    for (const auto& c : cases) {
        const juce::var reply = client.ask(c.request);
        EXPECT_FALSE(static_cast<bool>(reply["ok"])) << c.request;
        EXPECT_EQ(reply["error"].toString(), c.error) << c.request;
        EXPECT_TRUE(reply["result"].isVoid()) << c.request;
    }

    // Two requests in one write: two replies, in order.
    std::string both;
    for (const std::string text : {R"({"cmd":"nothing"})", R"({"cmd":"ping"})"}) {
        const uint32_t length = static_cast<uint32_t>(text.size());
        // The length is copied in the machine's own byte order. The two requests have 17 and 14
        // bytes, so one write carries 4 + 17 + 4 + 14 = 39 bytes, and the engine has to find the
        // border between them by the lengths.
        both.append(reinterpret_cast<const char*>(&length), 4).append(text);
    }
    ASSERT_TRUE(client.sendRaw(both.data(), both.size()));
    EXPECT_EQ(client.reply()["error"].toString(), "Unknown command \"nothing\".");
    EXPECT_EQ(client.reply()["result"]["version"].toString(), "0.9.13");

    // A frame announced above 64 MiB ends the connection unanswered.
    const uint32_t tooLong = 67'108'865;
    // 64 MiB is 67,108,864 bytes and this announces one more. Only the length is sent, so the
    // engine must close on the number alone, without waiting for the text.
    ASSERT_TRUE(client.sendRaw(&tooLong, 4));
    EXPECT_TRUE(client.closedSilently());

    Client after(engine.socket);
    after.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(engine.process->waitExit(), 0);
    EXPECT_EQ(engine.process->out(), "");
    EXPECT_EQ(engine.process->err(), "");
}

TEST(EngineProgram, AClientOfAnotherUserIsClosedWithoutAByte) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    TempFolder home;
    const std::string shared = home / "nobody";
    mkdir(shared.c_str(), 0777);
    // The umask cuts the mode given to mkdir, for example 0777 to 0755, while chmod sets it
    // exactly. Without write permission for others, user 65534 could not create its socket and
    // data here.
    chmod(shared.c_str(), 0777);
    // The other user also has to pass through home to reach the shared folder inside it.
    chmod(home.path().c_str(), 0755);
    const std::string socket = shared + "/engine.sock";
    EngineProcess engine({"--pipe", socket, "--data", shared + "/data", "--port", sessionPort(), "--no-m2"}, shared, {},
                         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    // waitReady is no use here: its pings come from root and are closed unanswered. The test waits
    // for the socket file to appear instead, for up to 500 × 10 ms = 5 s.
    ASSERT_TRUE(engine.started());
    // Root may connect to the other user's socket, but is not that user.
    for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
    Client stranger(socket);
    ASSERT_TRUE(stranger.connected());
    EXPECT_TRUE(stranger.send(R"({"cmd":"ping"})"));
    EXPECT_TRUE(stranger.closedSilently());

    // The client tells the user so instead of waiting for a reply.
    EngineProcess cli({"--pipe", socket, R"({"cmd":"ping"})"}, home.path(), {}, {}, EngineProcess::cli());
    EXPECT_EQ(cli.waitExit(), 2);
    EXPECT_EQ(cli.err(), "The socket " + socket +
                             " belongs to another user (uid 65534): an engine answers only its own user. Ask as that "
                             "user, or start an engine of your own.\n");

    // The engine's own user is served.
    EXPECT_EQ(system(("setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(getenv("ORVANE_BUILD_DIR")) +
                      "/tools/orvane-cli --pipe " + socket + " '{\"cmd\":\"quit\"}' > /dev/null")
                         .c_str()),
              0);
    // setpriv replaces itself with the engine, so this is the engine's exit code.
    EXPECT_EQ(engine.waitExit(), 0);
}

TEST(EngineProgram, QuitWhileOtherClientsHoldConnectionsStillEndsAtOnce) {
    TempFolder home;
    EngineProgramEngine engine(home);
    ASSERT_TRUE(engine.process->waitReady(engine.socket));
    Client idle(engine.socket);
    Client stalled(engine.socket);
    // The pings make sure that the engine has accepted both connections and is serving them before
    // one of them stalls.
    ASSERT_TRUE(idle.ask(R"({"cmd":"ping"})").isObject());
    ASSERT_TRUE(stalled.ask(R"({"cmd":"ping"})").isObject());
    const uint32_t announced = 1000;
    ASSERT_TRUE(stalled.sendRaw(&announced, 4));
    // Only 7 of the 1000 announced bytes are sent, so the engine is left in the middle of a
    // request with 993 still to come when quit arrives.
    ASSERT_TRUE(stalled.sendRaw("{\"cmd\":", 7));

    Client quitter(engine.socket);
    quitter.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(engine.process->waitExit(3000), 0);
    EXPECT_TRUE(idle.closedSilently());
    EXPECT_EQ(engine.process->err(), "");
}

TEST(EngineProgram, QuitWhileALongRequestIsHandledStillEndsWithCodeZero) {
    TempFolder home;
    EngineProgramEngine engine(home);
    ASSERT_TRUE(engine.process->waitReady(engine.socket));
    // A request that takes the parser a good while.
    const std::string request = R"({"cmd":"ping"})";
    // 16u << 20 is 16,777,216 spaces, which JSON allows before the object. With the 14 bytes of
    // the ping that stays well below the 64 MiB limit, so the request is read and not refused.
    const std::string longRequest = std::string(16u << 20, ' ') + request;
    Client busy(engine.socket);
    ASSERT_TRUE(busy.send(longRequest));
    Client quitter(engine.socket);
    quitter.ask(R"({"cmd":"quit"})");
    EXPECT_EQ(engine.process->waitExit(15000), 0);
    // Answered, or closed unanswered when stopping came first; never half a reply.
    const juce::var reply = busy.reply(1000);
    // Which of the two happens depends on timing, so the test accepts both: no reply at all, or a
    // complete one with the version in it.
    EXPECT_TRUE(reply.isVoid() || reply["result"]["version"].toString() == "0.9.13");
    EXPECT_EQ(engine.process->err(), "");
}

} // namespace
} // namespace orvane
