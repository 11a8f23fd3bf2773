// Two engines on a real JACK server (the dummy backend, a private server
// started here): each connected peer gets a port pair that another JACK
// client sees, plays into and hears.
#include "engine_support.h"
#include "support/Hex.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// One fixed name: JACK's machine-wide registry has few slots and keeps one
// for every server name it has seen.
const std::string kServer = "orvane-ports-test";
std::string skipWhy;
pid_t jackd = -1;

bool serverAnswers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, kServer.c_str());
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

class JackServer : public ::testing::Environment {
public:
    void SetUp() override {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        if (access("/usr/bin/jackd", X_OK) != 0) {
            skipWhy = "jackd is not installed (Debian package jackd2): the engine is not tried on JACK.";
            return;
        }
        if (serverAnswers()) {
            skipWhy = "A JACK server named " + kServer + " already runs (another test run?): not tried.";
            return;
        }
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        std::vector<std::string> args = {"jackd", "-n", kServer, "-d", "dummy", "-r", "48000", "-p", "240"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&jackd, "/usr/bin/jackd", &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) {
            jackd = -1;
            skipWhy = "jackd could not be started (error " + std::to_string(rc) + ").";
            return;
        }
        if (!waitFor(serverAnswers, std::chrono::milliseconds(10000))) {
            skipWhy = "jackd did not answer within 10 s.";
            return;
        }
        // The engines' MIDI system is chosen on first use: this server.
        setenv("JACK_DEFAULT_SERVER", kServer.c_str(), 1);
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
    Tester() {
        jack_status_t status{};
        client_ = jack_client_open("tester", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   kServer.c_str());
        if (!client_) return;
        out_ = jack_port_register(client_, "play", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "hear", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        toSend_ = jack_ringbuffer_create(1 << 12);
        got_ = jack_ringbuffer_create(1 << 12);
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
    // The full name of the port whose short name is `name`, empty when none.
    std::string find(const std::string& name) const {
        std::string found;
        if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
            for (const char** p = ports; *p; ++p) {
                const std::string full = *p;
                const size_t colon = full.find(':');
                if (colon != std::string::npos && full.substr(colon + 1) == name) found = full;
            }
            jack_free(ports);
        }
        return found;
    }
    bool playInto(const std::string& port) { return jack_connect(client_, jack_port_name(out_), port.c_str()) == 0; }
    bool hearFrom(const std::string& port) { return jack_connect(client_, port.c_str(), jack_port_name(in_)) == 0; }
    void send(const Bytes& message) {
        const uint32_t n = static_cast<uint32_t>(message.size());
        jack_ringbuffer_write(toSend_, reinterpret_cast<const char*>(&n), 4);
        jack_ringbuffer_write(toSend_, reinterpret_cast<const char*>(message.data()), n);
    }
    Messages received() {
        Messages out;
        while (jack_ringbuffer_read_space(got_) >= 4) {
            uint32_t n = 0;
            jack_ringbuffer_peek(got_, reinterpret_cast<char*>(&n), 4);
            if (jack_ringbuffer_read_space(got_) < 4 + n) break;
            jack_ringbuffer_read_advance(got_, 4);
            Bytes m(n);
            jack_ringbuffer_read(got_, reinterpret_cast<char*>(m.data()), n);
            out.push_back(std::move(m));
        }
        return out;
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Tester*>(arg);
        void* out = jack_port_get_buffer(self->out_, frames);
        jack_midi_clear_buffer(out);
        while (jack_ringbuffer_read_space(self->toSend_) >= 4) {
            uint32_t n = 0;
            jack_ringbuffer_peek(self->toSend_, reinterpret_cast<char*>(&n), 4);
            if (jack_ringbuffer_read_space(self->toSend_) < 4 + n) break;
            jack_ringbuffer_read_advance(self->toSend_, 4);
            uint8_t data[64];
            jack_ringbuffer_read(self->toSend_, reinterpret_cast<char*>(data), n);
            jack_midi_event_write(out, 0, data, n);
        }
        void* in = jack_port_get_buffer(self->in_, frames);
        for (uint32_t i = 0, count = jack_midi_get_event_count(in); i < count; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) != 0) continue;
            const uint32_t n = static_cast<uint32_t>(ev.size);
            jack_ringbuffer_write(self->got_, reinterpret_cast<const char*>(&n), 4);
            jack_ringbuffer_write(self->got_, reinterpret_cast<const char*>(ev.buffer), n);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_ringbuffer_t* toSend_ = nullptr;
    jack_ringbuffer_t* got_ = nullptr;
};

// What jack_lsp, another process, lists on the private server.
std::string jackLsp() {
    const std::string command = "jack_lsp -s " + kServer + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::unique_ptr<Engine> started(const std::string& name) {
    EngineConfig config = quietConfig(name);
    config.virtualPorts = true;
    auto engine = std::make_unique<Engine>(std::move(config));
    std::string error;
    EXPECT_TRUE(engine->start(error)) << error;
    return engine;
}

TEST(OnJack, a_connected_peer_has_a_port_pair_that_another_jack_client_plays_into_and_hears) {
    if (!skipWhy.empty()) GTEST_SKIP() << skipWhy;
    auto stage = started("Stage");
    auto foh = started("FOH");
    EXPECT_EQ(stage->midiHealth().backend, L"JACK");
    const int toFoh = stage->connect("127.0.0.1", foh->controlPort(), "FOH", true, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return peerInfo(*stage, toFoh).portState == "live" && peerInfo(*foh, 1).portState == "live"; },
                std::chrono::milliseconds(10000)));

    const std::string lsp = jackLsp();
    for (const char* port : {":Orvane \u00B7 FOH in\n", ":Orvane \u00B7 FOH out\n", ":Orvane \u00B7 Stage in\n",
                             ":Orvane \u00B7 Stage out\n"})
        EXPECT_NE(lsp.find(port), std::string::npos) << port << " in:\n" << lsp;

    Tester tester;
    ASSERT_TRUE(tester.ok());
    // Plays into Stage's port for FOH; hears both engines' ports.
    ASSERT_TRUE(tester.playInto(tester.find("Orvane \u00B7 FOH in")));
    ASSERT_TRUE(tester.hearFrom(tester.find("Orvane \u00B7 Stage out")));
    ASSERT_TRUE(tester.hearFrom(tester.find("Orvane \u00B7 FOH out")));
    Tapped atFoh;
    atFoh.attach(*foh);

    // Into Stage's port, over the session to FOH, out of FOH's port for Stage.
    tester.send(bytes("90 3C 40"));
    ASSERT_TRUE(waitFor([&] { return atFoh.size() == 1; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(atFoh.copy()[0], bytes("90 3C 40"));
    Messages heard;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& m : tester.received()) heard.push_back(m);
            return !heard.empty();
        },
        std::chrono::milliseconds(5000)));
    EXPECT_EQ(heard, Messages{bytes("90 3C 40")});

    // And back: what FOH's music programs play reaches Stage's port for FOH.
    heard.clear();
    ASSERT_TRUE(foh->send(1, bytes("B0 07 64").data(), 3));
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& m : tester.received()) heard.push_back(m);
            return !heard.empty();
        },
        std::chrono::milliseconds(5000)));
    EXPECT_EQ(heard, Messages{bytes("B0 07 64")});

    stage->stop();
    EXPECT_EQ(jackLsp().find("Orvane \u00B7 FOH"), std::string::npos);
}

} // namespace
} // namespace orvane::test
