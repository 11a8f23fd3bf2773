// The engine program's command line and environment.
#include "service/front/Options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace orvane {
namespace {

// Puts the program's name in front, because readOptions() expects the whole argument list with the
// program first. The vector is taken by value, so the callers' case tables stay unchanged.
Options read(std::vector<std::string> args) {
    args.insert(args.begin(), "orvane-engine");
    return readOptions(args);
}

// After an option that takes a value, the next argument is used up without being looked at.
// "--name --test" therefore names the engine "--test" and leaves test mode off.
TEST(EngineOptions, ValueOptionsTakeTheNextArgumentWhateverItLooksLike) {
    const Options o = read({"--name", "--test", "--pipe", "/tmp/x.sock", "--bind", "10.0.0.2", "--wan-bind", "10.0.0.3",
                            "--tapfile", "tap.txt", "--relay", "https://relay.example"});
    EXPECT_EQ(o.name, "--test");
    EXPECT_FALSE(o.test);
    EXPECT_EQ(o.pipe, L"/tmp/x.sock");
    EXPECT_EQ(o.bind, "10.0.0.2");
    EXPECT_EQ(o.wanBind, "10.0.0.3");
    EXPECT_EQ(o.tapFile, "tap.txt");
    EXPECT_EQ(o.relay, "https://relay.example");
    // Records that a relay was named at all, which the address alone would not tell from a
    // default.
    EXPECT_TRUE(o.relayGiven);
}

// Three features are on unless a "--no-" flag turns them off, while test mode and the fake
// Bluetooth are off until asked for. The flags take no value, so each can be followed directly by
// the next.
TEST(EngineOptions, FlagsAndDefaults) {
    const Options plain = read({});
    EXPECT_EQ(plain.pipe, L"engine");
    EXPECT_EQ(plain.port, 5008);
    EXPECT_EQ(plain.m2Port, 5673);
    EXPECT_TRUE(plain.virtualPorts && plain.ble && plain.m2);
    EXPECT_FALSE(plain.test || plain.bleFake || plain.relayGiven);

    const Options flags = read({"--no-ports", "--test", "--no-ble", "--ble-fake", "--no-m2"});
    EXPECT_FALSE(flags.virtualPorts || flags.ble || flags.m2);
    EXPECT_TRUE(flags.test && flags.bleFake);
}

TEST(EngineOptions, AnUnknownArgumentIsSkippedAndItsValueLookedAtOnItsOwn) {
    // "--colour" is unknown, so "--test" after it counts as an option.
    const Options o = read({"--colour", "--test", "--Test", "--no-ports=1"});
    EXPECT_TRUE(o.test);
    EXPECT_TRUE(o.virtualPorts); // compared whole and case-sensitively
}

// The arguments are read from left to right and the first request for help or version stays, so
// "--version -h" asks for the version. Near misses such as "-help" or "-v" are unknown arguments
// and do not keep the engine from starting.
TEST(EngineOptions, HelpAndVersionAreOptionsTooAndTheFirstOfThemCounts) {
    using Ask = Options::Ask;
    const struct {
        std::vector<std::string> args;
        Ask ask;
    } cases[] = {
        {{"--help"}, Ask::help},
        {{"--test", "-h"}, Ask::help},
        {{"--version"}, Ask::version},
        {{"--help", "--version"}, Ask::help},
        {{"--version", "-h"}, Ask::version},
        // A value option takes it as its value, and the engine starts.
        {{"--name", "--help"}, Ask::run},
        {{"--pipe", "--version", "--data", "-h"}, Ask::run},
        {{"-help", "--Help", "-H", "--help=1", "-version", "-v"}, Ask::run},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.args).ask, c.ask) << c.args.front();
    EXPECT_EQ(read({"--name", "--help"}).name, "--help");
}

// A repeated option replaces its earlier value, so 7000 wins over 6000. Path binds are collected
// in the order given.
TEST(EngineOptions, TheLastValueCountsExceptPathBindWhichAddsUp) {
    const Options o =
        read({"--port", "6000", "--port", "7000", "--path-bind", "127.0.0.2", "--path-bind", "127.0.0.3"});
    EXPECT_EQ(o.port, 7000);
    EXPECT_EQ(o.pathBinds, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
}

// The empty value replaces the default: the pipe would be "engine" without the option and is empty
// here.
TEST(EngineOptions, AValueOptionAtTheEndGetsAnEmptyValue) {
    EXPECT_EQ(read({"--pipe"}).pipe, L"");
    EXPECT_EQ(read({"--name"}).name, "");
}

// The data port is the session port plus one, so 65534 is the highest that leaves room, with data
// on 65535. The other port has no neighbour and may go up to 65535. Signs, blanks and trailing
// letters refuse the start, but leading zeros do not: "005010" is 5010.
TEST(EngineOptions, PortsAreWholeDecimalNumbersInTheirRangeAndAnythingElseRefusesTheStart) {
    const std::string session = "--port takes a whole number from 1 to 65534 (the data port is the one after it), not ";
    const std::string m2 = "--m2-port takes a whole number from 1 to 65535, not ";
    const struct {
        std::vector<std::string> args;
        std::string refusal; // empty: taken
        // Rows that leave out the ports expect these values, which are the program's defaults. A
        // row for one port thus also checks that the other stayed as it was.
        uint16_t port = 5008;
        uint16_t m2Port = 5673;
    } cases[] = {
        {{"--port", "5010"}, "", 5010},
        {{"--port", "1"}, "", 1},
        {{"--port", "65534"}, "", 65534},
        {{"--port", "005010"}, "", 5010},
        {{"--m2-port", "65535"}, "", 5008, 65535},
        {{"--m2-port", "1"}, "", 5008, 1},
        // The data port would wrap to 0, the system's choice.
        {{"--port", "65535"}, session + "\"65535\"."},
        {{"--port", "0"}, session + "\"0\"."},
        {{"--port", "abc"}, session + "\"abc\"."},
        {{"--port", "70000"}, session + "\"70000\"."},
        {{"--port", "-1"}, session + "\"-1\"."},
        {{"--port", "+9"}, session + "\"+9\"."},
        {{"--port", " 42"}, session + "\" 42\"."},
        {{"--port", "42x"}, session + "\"42x\"."},
        {{"--port", "99999999999999999999999"}, session + "\"99999999999999999999999\"."},
        {{"--port"}, session + "\"\"."},
        {{"--m2-port", "0"}, m2 + "\"0\"."},
        {{"--m2-port", "65536"}, m2 + "\"65536\"."},
        {{"--m2-port", "fast"}, m2 + "\"fast\"."},
        {{"--m2-port"}, m2 + "\"\"."},
        // The last value counts, also for the refusal; the session port's is said first.
        {{"--port", "abc", "--port", "6000"}, "", 6000},
        {{"--port", "6000", "--port", "abc"}, session + "\"abc\"."},
        {{"--m2-port", "x", "--port", "0"}, session + "\"0\"."},
    };
    for (const auto& c : cases) {
        const Options o = read(c.args);
        const std::string said = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
        // Reading does not fail on a bad number. The outcome is kept in the options and turned
        // into a sentence here, with the argument quoted as it was typed.
        EXPECT_EQ(optionsRefusal(o), c.refusal) << said;
        // After a refusal the engine does not start, so the port numbers are not compared.
        if (!c.refusal.empty()) continue;
        EXPECT_EQ(o.port, c.port) << said;
        EXPECT_EQ(o.m2Port, c.m2Port) << said;
    }
}

// A trailing slash is dropped, "~" becomes the home folder and a relative path is put behind the
// current folder.
TEST(EngineOptions, TheDataFolderBecomesAFullPath) {
    // HOME may be unset, and a std::string must not be built from a null pointer.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(read({"--data", "/srv/orvane/"}).data, "/srv/orvane");
    EXPECT_EQ(read({"--data", "~/shows"}).data, home + "/shows");
    EXPECT_EQ(read({"--data", "shows/a"}).data, std::string(cwd) + "/shows/a");
    // No value names no folder: the default stays.
    EXPECT_EQ(read({"--data"}).data, "");
}

// First means right after the program's name, at index 1. Further along it does not count, and a
// list with nothing but the program's name must be handled too.
TEST(EngineOptions, ApplyUpdateCountsOnlyAsTheFirstArgument) {
    EXPECT_TRUE(isApplyUpdate({"orvane-engine", "--apply-update", "--target", "x"}));
    EXPECT_FALSE(isApplyUpdate({"orvane-engine", "--test", "--apply-update"}));
    EXPECT_FALSE(isApplyUpdate({"orvane-engine"}));
}

// What counts is whether a variable is set, not whether it has content: an empty ORVANE_PIPE
// replaces "cli" with nothing.
TEST(EngineOptions, TheEnvironmentWinsOverTheCommandLineAlsoWhenEmpty) {
    Options o = read({"--pipe", "cli", "--relay", "https://cli.example"});
    setenv("ORVANE_PIPE", "", 1);
    setenv("ORVANE_RELAY", "https://env.example", 1);
    readEnvironment(o);
    // The environment belongs to the whole process. The variables have to go before the second
    // half, which checks that unset ones change nothing, and before other tests run.
    unsetenv("ORVANE_PIPE");
    unsetenv("ORVANE_RELAY");
    EXPECT_EQ(o.pipe, L"");
    EXPECT_EQ(o.relay, "https://env.example");

    Options untouched = read({"--pipe", "cli"});
    readEnvironment(untouched);
    EXPECT_EQ(untouched.pipe, L"cli");
    EXPECT_FALSE(untouched.relayGiven);
}

} // namespace
} // namespace orvane
