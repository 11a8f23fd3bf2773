// ipMIDI ports against qmidinet, an independent ipMIDI gateway, bridged to
// a private JACK server: MIDI from JACK reaches the ports as ipMIDI, and
// what the ports send comes out of qmidinet into JACK. qmidinet runs in the
// "other computer" namespace; skipped when root, JACK or qmidinet is missing.
#include "engine/NetEndpoints.h"
#include "ipmidi_namespaces.h"
#include "net_endpoints_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

using orvane::IpMidiConfig;
using orvane::NetEndpoints;
using orvane::test::Collector;
using orvane::test::kHere;
using orvane::test::Namespaces;
using orvane::test::waitFor;

extern char** environ;

namespace {

bool haveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process with its output in a pipe; stopped by its pid.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool exited() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        return pid <= 0;
    }

    // Everything printed so far, waiting up to `ms` for more.
    const std::string& output(int ms = 0) {
        pollfd p{out, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            char buffer[1024];
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    pid_t pid = -1;

private:
    int out = -1;
    std::string text;
};

bool jackHas(const std::string& port, const std::string& server = "") {
    const std::string which = server.empty() ? "" : "JACK_DEFAULT_SERVER=" + server + " ";
    return std::system((which + "jack_lsp 2>/dev/null | grep -qx '" + port + "'").c_str()) == 0;
}

// Links two ports. A client may link itself first, and jack_connect then
// fails with "already connected": what counts is that the link is there.
bool jackLinked(const std::string& from, const std::string& to) {
    (void)std::system(("jack_connect " + from + " " + to + " >/dev/null 2>&1").c_str());
    return std::system(("jack_lsp -c " + from + " 2>/dev/null | grep -qxE '[[:space:]]+" + to + "'").c_str()) == 0;
}

} // namespace

TEST(IpMidiQmidinet, CarriesMidiBothWays) {
    for (const char* tool : {"qmidinet", "jackd", "jack_lsp", "jack_connect", "jack_midiseq", "jack_midi_dump"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian packages qmidinet and jackd2)";
    Namespaces spaces;
    if (!spaces.ready()) GTEST_SKIP() << spaces.why;

    // One fixed name: JACK keeps at most 8 servers in its machine-wide
    // registry and reclaims the entry of a dead server only for its own name,
    // so a run that was killed must not leave a slot behind for good.
    const std::string server = "orv-ipmidi-check";
    setenv("JACK_NO_START_SERVER", "1", 1); // clients must never start a server of their own
    if (jackHas("system:playback_1", server)) GTEST_SKIP() << "JACK server " << server << " is in use by another run";
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    Child jackd({"jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "240"});
    ASSERT_TRUE(waitFor([&] { return jackd.exited() || jackHas("system:playback_1"); }, std::chrono::seconds(10)));
    if (jackd.exited() && jackd.output().find("already active") != std::string::npos)
        GTEST_SKIP() << "JACK server " << server << " is in use by another run";
    ASSERT_FALSE(jackd.exited()) << jackd.output();

    // qmidinet has only a GUI platform by default: run it headless, on B's veth.
    Child qmidinet({"ip", "netns", "exec", spaces.b, "env", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=/tmp",
                    "qmidinet", "-g", "-a", "0", "-j", "1", "-i", spaces.vethB});
    ASSERT_TRUE(waitFor([] { return jackHas("QmidiNet:in_1") && jackHas("QmidiNet:out_1"); }, std::chrono::seconds(10)))
        << qmidinet.output();

    spaces.enterA();
    Collector got;
    NetEndpoints net([&](const std::string& e, const uint8_t* d, size_t n) { got(e, d, n); }, "");
    IpMidiConfig c;
    c.on = true;
    c.iface = kHere;
    std::string error;
    ASSERT_TRUE(net.setIpMidi(c, error)) << error;
    net.start();

    // Ours to qmidinet to JACK.
    Child dump({"jack_midi_dump", "orvdump"});
    ASSERT_TRUE(waitFor([] { return jackHas("orvdump:input"); }, std::chrono::seconds(5)));
    ASSERT_TRUE(jackLinked("QmidiNet:out_1", "orvdump:input"));
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    const uint8_t sysex[] = {0xF0, 0x7D, 0x01, 0x02};
    ASSERT_TRUE(net.send("ipmidi:1", note, sizeof note));
    ASSERT_TRUE(net.send("ipmidi:1", sysex, sizeof sysex));
    ASSERT_TRUE(waitFor([&] { return dump.output().find("f0 7d 01 02 f7") != std::string::npos; })) << dump.output();
    EXPECT_NE(dump.output().find("90 3c 40"), std::string::npos) << dump.output();

    // JACK to qmidinet to ours: a note every half second from a sequencer.
    Child seq({"jack_midiseq", "orvseq", "24000", "0", "62", "12000"});
    ASSERT_TRUE(waitFor([] { return jackHas("orvseq:out"); }, std::chrono::seconds(5)));
    ASSERT_TRUE(jackLinked("orvseq:out", "QmidiNet:in_1"));
    auto saw = [&](const char* message) {
        const auto seen = got.taken();
        return std::find(seen.begin(), seen.end(), message) != seen.end();
    };
    EXPECT_TRUE(
        waitFor([&] { return saw("ipmidi:1: 90 3E 40") && saw("ipmidi:1: 80 3E 40"); }, std::chrono::seconds(5)))
        << ::testing::PrintToString(got.taken());
    const auto seen = got.taken();
    EXPECT_EQ(net.status()[0].ownEcho, 2u); // our two sends came back over loopback and were dropped
    for (const auto& m : seen) EXPECT_EQ(m.rfind("ipmidi:1: F0", 0), std::string::npos) << m;
}
