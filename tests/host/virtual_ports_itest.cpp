// The virtual ports and the local MIDI devices on a real JACK server (the
// dummy backend, started here under a name of its own), seen and used by
// another JACK client.
#include "host/LocalMidi.h"
#include "host/VirtualPorts.h"
#include "midi/TextWidth.h"
#include "support/Hex.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane {
namespace {

using test::bytes;
using Messages = std::vector<std::vector<uint8_t>>;

template <class Condition> bool eventually(Condition condition, int ms = 10000) {
    for (int waited = 0; waited < ms && !condition(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

std::string server;  // the private server's name, empty when none runs
std::string skipWhy; // why the tests cannot run
pid_t jackd = -1;

bool serverAnswers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, server.c_str());
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

class JackServer : public ::testing::Environment {
public:
    void SetUp() override {
        if (access("/usr/bin/jackd", X_OK) != 0) {
            skipWhy = "jackd is not installed (Debian package jackd2): the JACK backend is not tried.";
            return;
        }
        server = "orvane-hostmidi-" + std::to_string(getpid());
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        std::vector<std::string> args = {"jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "240"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&jackd, "/usr/bin/jackd", &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) {
            skipWhy = "jackd could not be started (error " + std::to_string(rc) + ").";
            server.clear();
            return;
        }
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        if (!eventually(serverAnswers, 10000)) {
            skipWhy = "jackd did not answer within 10 s.";
            return;
        }
        // The engine's MIDI system is chosen on first use: this server.
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("ORVANE_MIDI", "jack", 1);
    }
    void TearDown() override {
        if (jackd <= 0) return;
        kill(jackd, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(jackd, nullptr, WNOHANG) == jackd) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(jackd, SIGKILL);
        waitpid(jackd, nullptr, 0);
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new JackServer);

// Another JACK client with one MIDI output and one MIDI input.
class Tester {
public:
    Tester(const std::string& out, const std::string& in) {
        jack_status_t status{};
        client_ = jack_client_open("tester", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (!client_) return;
        out_ = jack_port_register(client_, out.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, in.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        toSend_ = jack_ringbuffer_create(1 << 16);
        got_ = jack_ringbuffer_create(1 << 18);
        jack_set_process_callback(client_, &Tester::process, this);
        jack_activate(client_);
    }
    ~Tester() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        if (toSend_) jack_ringbuffer_free(toSend_);
        if (got_) jack_ringbuffer_free(got_);
    }
    bool ok() const { return client_ && out_ && in_; }
    std::string outName() const { return jack_port_name(out_); }
    std::string inName() const { return jack_port_name(in_); }
    bool connect(const std::string& from, const std::string& to) {
        return jack_connect(client_, from.c_str(), to.c_str()) == 0;
    }
    void send(const std::vector<uint8_t>& message) {
        uint32_t n = static_cast<uint32_t>(message.size());
        jack_ringbuffer_write(toSend_, reinterpret_cast<const char*>(&n), 4);
        jack_ringbuffer_write(toSend_, reinterpret_cast<const char*>(message.data()), n);
    }
    Messages received() {
        Messages out;
        while (jack_ringbuffer_read_space(got_) >= 4) {
            uint32_t n = 0;
            jack_ringbuffer_peek(got_, reinterpret_cast<char*>(&n), 4);
            if (jack_ringbuffer_read_space(got_) < 4 + n) break; // the rest is still being written
            jack_ringbuffer_read_advance(got_, 4);
            std::vector<uint8_t> m(n);
            jack_ringbuffer_read(got_, reinterpret_cast<char*>(m.data()), n);
            out.push_back(std::move(m));
        }
        return out;
    }
    void dropOutput() {
        jack_port_t* port = out_;
        out_ = nullptr; // the process callback lets go of it within a cycle
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        jack_port_unregister(client_, port);
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Tester*>(arg);
        if (jack_port_t* out = self->out_) {
            void* buffer = jack_port_get_buffer(out, frames);
            jack_midi_clear_buffer(buffer);
            while (jack_ringbuffer_read_space(self->toSend_) >= 4) {
                uint32_t n = 0;
                jack_ringbuffer_peek(self->toSend_, reinterpret_cast<char*>(&n), 4);
                if (jack_ringbuffer_read_space(self->toSend_) < 4 + n) break;
                jack_ringbuffer_read_advance(self->toSend_, 4);
                uint8_t data[512];
                jack_ringbuffer_read(self->toSend_, reinterpret_cast<char*>(data), n);
                jack_midi_event_write(buffer, 0, data, n);
            }
        }
        void* buffer = jack_port_get_buffer(self->in_, frames);
        for (uint32_t i = 0, count = jack_midi_get_event_count(buffer); i < count; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
            uint32_t n = static_cast<uint32_t>(ev.size);
            jack_ringbuffer_write(self->got_, reinterpret_cast<const char*>(&n), 4);
            jack_ringbuffer_write(self->got_, reinterpret_cast<const char*>(ev.buffer), n);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<jack_port_t*> out_{nullptr};
    jack_port_t* in_ = nullptr;
    jack_ringbuffer_t* toSend_ = nullptr;
    jack_ringbuffer_t* got_ = nullptr;
};

// What jack_lsp, another process, lists on the private server.
std::string listed() {
    std::string command = "JACK_DEFAULT_SERVER=" + server + " JACK_NO_START_SERVER=1 jack_lsp 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

class OnJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skipWhy.empty()) GTEST_SKIP() << skipWhy;
    }
};

TEST_F(OnJack, VirtualPortPairIsSeenWrittenAndReadByAnotherClient) {
    VirtualPorts ports;
    std::wstring backend, error;
    ASSERT_TRUE(ports.load(backend, error)) << narrow(error);
    EXPECT_EQ(backend, L"JACK");
    std::mutex lock;
    Messages got;
    int id = ports.open(portName(L"Orvane \u00B7 ", L"Bob"), [&](const uint8_t* b, size_t n) {
        std::lock_guard guard(lock);
        got.emplace_back(b, b + n);
    });
    ASSERT_TRUE(ports.idle(10000));
    ASSERT_EQ(ports.info(id).state, VirtualPorts::kOpen) << narrow(ports.info(id).status);

    std::string lsp = listed();
    EXPECT_NE(lsp.find("Orvane:Orvane \u00B7 Bob in\n"), std::string::npos) << lsp;
    EXPECT_NE(lsp.find("Orvane:Orvane \u00B7 Bob out\n"), std::string::npos) << lsp;

    Tester tester("to orvane", "from orvane");
    ASSERT_TRUE(tester.ok());
    ASSERT_TRUE(tester.connect(tester.outName(), "Orvane:Orvane \u00B7 Bob in"));
    ASSERT_TRUE(tester.connect("Orvane:Orvane \u00B7 Bob out", tester.inName()));

    tester.send(bytes("90 3C 40"));
    tester.send(bytes("F0 7E 7F 06 01 F7"));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return got.size() >= 2;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(got, (Messages{bytes("90 3C 40"), bytes("F0 7E 7F 06 01 F7")}));
    }

    const std::vector<uint8_t> off = bytes("80 3C 00");
    ASSERT_TRUE(ports.send(id, off.data(), off.size()));
    Messages out;
    ASSERT_TRUE(eventually([&] {
        for (auto& m : tester.received()) out.push_back(m);
        return !out.empty();
    }));
    EXPECT_EQ(out, Messages{off});

    // The longest System Exclusive message a port takes, both ways: JACK
    // carries it in pieces, each side joins them.
    std::vector<uint8_t> longest(65535, 0x55);
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    ASSERT_TRUE(ports.send(id, longest.data(), longest.size()));
    std::vector<uint8_t> joined;
    ASSERT_TRUE(eventually([&] {
        for (auto& m : tester.received()) joined.insert(joined.end(), m.begin(), m.end());
        return joined.size() >= longest.size();
    }));
    EXPECT_TRUE(joined == longest) << joined.size();
    std::vector<uint8_t> pieces(1000, 0x66);
    pieces.front() = 0xF0;
    pieces.back() = 0xF7;
    for (size_t at = 0; at < pieces.size(); at += 400)
        tester.send(std::vector<uint8_t>(pieces.begin() + at, pieces.begin() + std::min(at + 400, pieces.size())));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return got.size() >= 3;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(got[2], pieces);
    }

    ports.close(id);
    ASSERT_TRUE(ports.idle(10000));
    EXPECT_EQ(listed().find("Bob"), std::string::npos);
}

TEST_F(OnJack, AnotherClientsPortsAreDevicesThatOpenCarryAndUnplug) {
    Tester tester("keys", "synth");
    ASSERT_TRUE(tester.ok());
    std::mutex lock;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> got;
    LocalMidi devices(L"Orvane \u00B7 ", [&](const std::string& id, const uint8_t* b, size_t n) {
        std::lock_guard guard(lock);
        got.emplace_back(id, std::vector<uint8_t>(b, b + n));
    });
    const std::string in = "in:tester:keys", out = "out:tester:synth";
    devices.setWanted({in, out});
    auto state = [&](const std::string& id) {
        for (auto& d : devices.devices())
            if (d.id == id) return d.state;
        return std::string();
    };
    ASSERT_TRUE(eventually([&] { return state(in) == "open" && state(out) == "open"; })) << state(in) << state(out);

    tester.send(bytes("B0 07 64"));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return !got.empty();
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(got[0].first, in);
        EXPECT_EQ(got[0].second, bytes("B0 07 64"));
    }

    const std::vector<uint8_t> program = bytes("C0 05");
    ASSERT_TRUE(devices.send(out, program.data(), program.size()));
    Messages arrived;
    ASSERT_TRUE(eventually([&] {
        for (auto& m : tester.received()) arrived.push_back(m);
        return !arrived.empty();
    }));
    EXPECT_EQ(arrived, Messages{program});

    tester.dropOutput();
    EXPECT_TRUE(eventually([&] { return state(in) == "unplugged"; })) << state(in);
}

} // namespace
} // namespace orvane
