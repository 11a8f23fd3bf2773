// The engine on the real avahi-daemon: its session as avahi-browse lists it,
// a session that avahi-publish-service announces, found and called by name;
// and two computers (network namespaces, each with its own D-Bus and
// avahi-daemon) that find each other and connect.
#include "engine_support.h"
#include "paths_namespaces.h"
#include "support/Avahi.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// The port of the resolved line ("=;if;proto;name;type;domain;host;address;port;txt") of an instance.
std::string browsedPort(const std::string& name) {
    // The -t option makes avahi-browse exit once it has printed the services known so far, so one
    // call is one snapshot and a caller that waits must call again. The timeout bounds a resolve
    // that does not come to an end.
    std::istringstream lines(commandOutput("timeout 20 avahi-browse -rpt _apple-midi._udp 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ';')) fields.push_back(field);
        if (fields.size() >= 9 && fields[0] == "=" && browseUnescaped(fields[3]) == name) return fields[8];
    }
    // Empty means not listed yet, or listed but not resolved; the caller's wait loop takes it as
    // "try again".
    return {};
}

class EngineOnAvahi : public OnAvahi {};

TEST_F(EngineOnAvahi, ItsSessionIsListedByAvahiBrowseWithItsPort) {
    auto config = quietConfig(unique("Orvane Booth"));
    config.advertise = true;
    auto engine = started(config);
    ASSERT_TRUE(waitFor([&] { return engine->advertising(); }, std::chrono::seconds(10)));
    std::string port;
    // Advertising is the engine's own view; the daemon's list may follow later, so the browse is
    // repeated until it shows a port. The lambda leaves the last answer in port for the comparison
    // after the wait.
    EXPECT_TRUE(waitFor(
        [&] {
            port = browsedPort(config.name);
            return !port.empty();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(port, std::to_string(engine->controlPort()));
}

TEST_F(EngineOnAvahi, APublishedSessionIsFoundAndCalledByItsNameInAnyLetterCase) {
    auto mine = quietConfig(unique("Orvane Desk"));
    // Browsing is needed besides advertising: the test also checks that the engine recognises its
    // own entry in the list it browses.
    mine.advertise = mine.browse = true;
    auto engine = started(mine);
    auto other = started(quietConfig("Probe")); // answers AppleMIDI; not advertised itself
    const std::string name = unique("Probe Box");
    PublishedService publisher({name, "_apple-midi._udp", std::to_string(other->controlPort())});
    ASSERT_TRUE(publisher.running());

    Discovered entry;
    // The zero time point stands for "never seen" and is tested before the timing is printed.
    Clock::time_point seen{};
    bool ownSelf = false;
    const bool listed = waitFor(
        [&] {
            publisher.poll();
            for (const auto& e : engine->discovered()) {
                // An entry without an address is not resolved yet and could not be called. The
                // check on entry.name lets the first usable sighting win, so that seen is stamped
                // once and not moved by later rounds of the wait.
                if (e.name == name && !e.address.empty() && entry.name.empty()) {
                    entry = e;
                    seen = Clock::now();
                }
                if (e.name == mine.name) ownSelf = e.self;
            }
            // Both entries must have turned up, in whatever order: the published one, kept in
            // entry, and this engine's own one marked as self.
            return !entry.name.empty() && ownSelf;
        },
        std::chrono::seconds(10));
    auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    // Timing is printed for information and decides nothing. If the "Established" message was not
    // noticed, the second figure is -1; it can also be negative when the engine listed the service
    // before that message was read.
    if (seen != Clock::time_point{})
        std::printf("in discovered() %lld ms after avahi-publish-service started (%lld ms after it said "
                    "\"Established\")\n",
                    ms(seen - publisher.started),
                    publisher.established == Clock::time_point{} ? -1LL : ms(seen - publisher.established));
    EXPECT_TRUE(listed) << "found: " << entry.name << ", this engine's own marked: " << ownSelf;
    EXPECT_FALSE(entry.self);
    EXPECT_EQ(entry.port, other->controlPort());
    EXPECT_EQ(entry.address, "127.0.0.1"); // the daemon sees only loopback

    std::string upper = name;
    // The cast to unsigned char comes first because toupper is undefined for negative values,
    // which a plain char holds for bytes above 127.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int id = engine->connectDiscovered(upper, true, nullptr);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(waitFor([&] { return peerInfo(*engine, id).state == "connected"; }, std::chrono::seconds(5)));
    EXPECT_EQ(peerInfo(*engine, id).port, other->controlPort());
}

// ---- Two computers, each with its own D-Bus and avahi-daemon ----

// One side of the two-computer test, run by the child process that the test
// below starts inside a namespace with that computer's bus. It is skipped in
// every other run.
TEST(DiscoveryChild, FindsTheOtherComputerAndConnectsOrIsConnected) {
    const char* role = std::getenv("ORVANE_DISCOVERY_ROLE");
    if (role == nullptr) GTEST_SKIP() << "run by TwoComputers.find_each_other_over_their_own_daemons";
    // A std::string must not be built from a null pointer, so all three variables have to be set
    // together, as Computer::run does. The role is checked first, which keeps an ordinary run from
    // getting here.
    const std::string me = std::getenv("ORVANE_DISCOVERY_ME"), them = std::getenv("ORVANE_DISCOVERY_THEM");
    auto config = quietConfig(me, 5008);
    config.bind.clear();
    config.advertise = config.browse = true;
    Engine engine(config);
    std::string error;
    ASSERT_TRUE(engine.start(error)) << error;
    if (std::string(role) == "caller") {
        Discovered other;
        ASSERT_TRUE(waitFor(
            [&] {
                for (const auto& e : engine.discovered())
                    if (e.name == them && !e.address.empty()) other = e;
                return !other.name.empty();
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(other.address, testAddress(1, 2));
        EXPECT_FALSE(other.self);
        std::string lower = them;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int id = engine.connectDiscovered(lower, true, nullptr);
        ASSERT_NE(id, 0);
        EXPECT_TRUE(waitFor([&] { return peerInfo(engine, id).state == "connected"; }, std::chrono::seconds(10)));
    } else {
        // The callee places no call; it waits for a peer row that carries the caller's name. Its
        // 30 seconds match the caller's longest path: 20 to find the session and 10 to connect.
        EXPECT_TRUE(waitFor(
            [&] {
                for (const auto& row : engine.peers())
                    if (row.name == them && row.state == "connected") return true;
                return false;
            },
            std::chrono::seconds(30)));
    }
    // Stay until the other side saw the session too.
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Runs one simulated computer: a private bus and an avahi-daemon inside a network namespace. The
// object owns both processes and ends them when destroyed. The directory must exist beforehand and
// outlast the object, since the configurations, the bus socket and the log lie in it. Check ready
// before calling run.
class Computer {
public:
    Computer(const std::string& netns, const std::string& name, const std::string& dir) : netns(netns), dir(dir) {
        bus = "unix:path=" + dir + "/bus";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before dbus-daemon reads it.
        std::ofstream(dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>"
            << bus
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n";
        std::ofstream(dir + "/avahi.conf") << "[server]\nhost-name=" << name
                                           << "\nuse-ipv4=yes\nuse-ipv6=no\nratelimit-interval-usec=1000000\n"
                                              "ratelimit-burst=1000\n[publish]\npublish-hinfo=no\n"
                                              "publish-workstation=no\n";
        // With --nofork the daemon stays in the spawned process, so busPid is the process that the
        // destructor has to end.
        busPid = spawnProcess({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork"});
        // avahi-daemon needs the bus when it starts, so its socket is awaited for up to 100 times
        // 50 ms, or 5 seconds. Running out of time is not reported here; it shows in ready staying
        // false.
        for (int i = 0; i < 100 && access((dir + "/bus").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Its own view of /run/avahi-daemon, so that two daemons keep their pid files apart.
        avahiPid = spawnProcess({"ip", "netns", "exec", netns, "env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus, "sh", "-c",
                                 "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f " + dir +
                                     "/avahi.conf --no-chroot --no-drop-root --no-rlimits 2>" + dir + "/avahi.log"});
        // The probe runs outside the namespace and still reaches the right daemon, because the bus
        // is a socket in the file system and not on the network. Exit code 0 means that
        // avahi-daemon answered on this bus.
        ready = waitFor(
            [&] { return quietly("DBUS_SYSTEM_BUS_ADDRESS=" + bus + " avahi-browse -pt _apple-midi._udp") == 0; },
            std::chrono::seconds(10));
    }
    // The reverse of the start order: avahi-daemon is a client of the bus, so it ends first.
    ~Computer() {
        endProcess(avahiPid);
        endProcess(busPid);
    }
    // Starts this same test program again inside the namespace, filtered down to DiscoveryChild,
    // with the role and both names in its environment. Returns the child's pid, to be collected
    // with exitCode, or -1 if the program's own path cannot be read.
    pid_t run(const std::string& role, const std::string& me, const std::string& them) const {
        char self[4096] = {};
        // readlink writes no terminating zero; reading one byte less than the zeroed array holds
        // leaves one in place.
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
        return spawnProcess({"ip", "netns", "exec", netns, "env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus,
                             "ORVANE_DISCOVERY_ROLE=" + role, "ORVANE_DISCOVERY_ME=" + me,
                             "ORVANE_DISCOVERY_THEM=" + them, self, "--gtest_filter=DiscoveryChild.*"});
    }

    std::string netns, dir, bus;
    pid_t busPid = -1, avahiPid = -1;
    bool ready = false;
};

// Waits for a child by polling every 50 ms, so that the limit can be kept. Returns its exit code,
// or -1 if it was ended by a signal or had to be ended here at the limit. A gtest child exits with
// 0 when no test failed.
int exitCode(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > deadline) {
            endProcess(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TwoComputers, FindEachOtherOverTheirOwnDaemonsAndConnect) {
    TwoHosts hosts(1);
    if (!hosts.ready()) GTEST_SKIP() << hosts.why;
    for (const char* tool : {"dbus-daemon", "avahi-daemon", "avahi-browse"})
        if (quietly(std::string("command -v ") + tool) != 0) GTEST_SKIP() << tool << " is not installed";
    // A writable array and not a literal, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/orvane-discovery-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/a");
    std::filesystem::create_directories(dir + "/b");
    // The process id in the host and session names keeps concurrent runs on one machine apart.
    const std::string tag = std::to_string(getpid());
    {
        // The block around these objects ends before the directory is removed, so the daemons are
        // stopped while their files still exist.
        Computer left(hosts.a, "orvane-left-" + tag, dir + "/a"), right(hosts.b, "orvane-right-" + tag, dir + "/b");
        ASSERT_TRUE(left.ready && right.ready) << "the computers' avahi-daemons did not answer";
        const std::string leftName = "Left " + tag, rightName = "Right " + tag;
        const pid_t callee = right.run("callee", rightName, leftName);
        const pid_t caller = left.run("caller", leftName, rightName);
        // The limit of 60 seconds leaves room above the caller's own waits of 20 and 10 seconds
        // and its final second, so a failure normally comes from the child's checks and not from
        // this limit.
        EXPECT_EQ(exitCode(caller, std::chrono::seconds(60)), 0) << "the caller did not find and connect";
        EXPECT_EQ(exitCode(callee, std::chrono::seconds(30)), 0) << "the callee was not connected";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvane::test
