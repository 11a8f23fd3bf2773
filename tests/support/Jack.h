#pragma once
// A private JACK server (the dummy backend) for the tests of one program, and
// another JACK client that plays into and hears from ports on it. Header only:
// only the programs that link the MIDI system have libjack.
#include "support/Process.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::test {

// Whether a JACK server of this name answers a client (none is started).
inline bool jackAnswers(const std::string& server) {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, server.c_str());
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

// Gives this process, and every process it starts from now on, a /dev/shm
// of its own: JACK keeps its registry, sockets and shared memory there, and a
// server that ends deletes what every server of the user shares. Needs root
// and a process that has no second thread yet. Empty, or why it failed.
inline std::string privateShm() {
    if (unshare(CLONE_NEWNS) != 0) return "no mount namespace of our own (root?)";
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts could not be made private";
    if (mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0) return "no tmpfs on /dev/shm";
    return {};
}

// Started before the program's first test and ended by its pid after the
// last. Each program keeps one fixed name: JACK's machine-wide registry has
// few slots and keeps one for every server name it has seen. When it answers,
// the MIDI system (chosen on first use) is pointed at it. A private server
// runs in a /dev/shm of the program's own, and may be stopped, killed and
// started again at another rate by its tests; any other also runs in one
// where it can.
class JackServer : public ::testing::Environment {
public:
    // `untried` ends the sentence said when jackd is not installed.
    // A program holds a whole folder's tests: the server starts only when a
    // test of the file that adds it runs, so that the other files' tests meet
    // neither it nor the MIDI system it chooses.
    static JackServer& add(const std::string& name, const std::string& untried, bool isPrivate = false,
                           const char* file = __builtin_FILE()) {
        return *static_cast<JackServer*>(
            ::testing::AddGlobalTestEnvironment(new JackServer(name, untried, isPrivate, file)));
    }

    const std::string& name() const { return name_; }
    // Why the tests cannot run on it; empty when it answers.
    const std::string& skipWhy() const { return skipWhy_; }
    // What jack_lsp, another process, lists on it.
    std::string listed() const { return commandOutput("JACK_NO_START_SERVER=1 jack_lsp -s " + name_ + " 2>/dev/null"); }

    void SetUp() override {
        if (!testsOfFileRun()) {
            skipWhy_ = "no test of this file runs.";
            return;
        }
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        if (access("/usr/bin/jackd", X_OK) != 0) {
            skipWhy_ = "jackd is not installed (Debian package jackd2): " + untried_;
            return;
        }
        if (!isPrivate_) {
            // Another run of the same program elsewhere on the machine (its
            // server has the same name) cannot meet this one in a /dev/shm of
            // its own; where there is none, the shared one does.
            (void)privateShm();
        } else {
            if (const std::string why = privateShm(); !why.empty()) {
                skipWhy_ = "A private JACK server needs " + why + ": " + untried_;
                return;
            }
            setenv("JACK_NO_START_SERVER", "1", 1);
            // A server stopped under a client makes its next write fail:
            // the test goes on, as the engine does.
            std::signal(SIGPIPE, SIG_IGN);
        }
        if (jackAnswers(name_)) {
            skipWhy_ = "A JACK server named " + name_ + " already runs (another test run?): not tried.";
            return;
        }
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        skipWhy_ = start(48000);
        if (!skipWhy_.empty()) return;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("ORVANE_MIDI", "jack", 1);
    }
    void TearDown() override { stop(); }

    // Starts the server at this rate (a period of 240 frames); empty when it
    // answers, else why not.
    std::string start(int rate) {
        pid_ = spawnQuietly({"/usr/bin/jackd", "-n", name_, "-d", "dummy", "-r", std::to_string(rate), "-p", "240"});
        if (pid_ <= 0) return "jackd could not be started.";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!jackAnswers(name_) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // Ours gave up: whatever answers is someone else's server.
            pid_ = -1;
            return "jackd ended as it started (another server named " + name_ + "?): not tried.";
        }
        if (!jackAnswers(name_)) return "jackd did not answer within 10 s.";
        return {};
    }
    // Ends it the orderly way.
    void stop() {
        endProcess(pid_);
        pid_ = -1;
    }
    // Ends it at once, as a crash would.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    JackServer(std::string name, std::string untried, bool isPrivate, std::string file)
        : name_(std::move(name)), untried_(std::move(untried)), isPrivate_(isPrivate), file_(std::move(file)) {}

    static std::string_view baseName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

    bool testsOfFileRun() const {
        const auto& all = *::testing::UnitTest::GetInstance();
        for (int s = 0; s < all.total_test_suite_count(); ++s) {
            const auto& suite = *all.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const auto& test = *suite.GetTestInfo(t);
                if (test.should_run() && baseName(test.file()) == baseName(file_)) return true;
            }
        }
        return false;
    }

    std::string name_;
    std::string untried_;
    bool isPrivate_;
    std::string file_;
    std::string skipWhy_;
    pid_t pid_ = -1;
};

// For a failure's message: each event heard, by its size and its first and
// last bytes, so that a piece heard twice or a stray event shows.
inline std::string eventsReport(const std::vector<std::vector<uint8_t>>& events) {
    static const char* digits = "0123456789ABCDEF";
    auto byte = [](uint8_t b) { return std::string{digits[b >> 4], digits[b & 15]}; };
    std::string out = std::to_string(events.size()) + " events:";
    for (const auto& e : events) {
        out += " " + std::to_string(e.size());
        if (!e.empty()) out += "[" + byte(e.front()) + ".." + byte(e.back()) + "]";
    }
    return out;
}

// Another JACK client, "tester", with one MIDI output and one MIDI input.
class JackTester {
public:
    using Messages = std::vector<std::vector<uint8_t>>;

    JackTester(const std::string& server, const std::string& out, const std::string& in) {
        jack_status_t status{};
        client_ = jack_client_open("tester", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (!client_) return;
        out_ = jack_port_register(client_, out.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, in.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        toSend_ = jack_ringbuffer_create(1 << 16);
        got_ = jack_ringbuffer_create(1 << 18);
        jack_set_process_callback(client_, &JackTester::process, this);
        jack_set_xrun_callback(client_, &JackTester::xrun, this);
        jack_activate(client_);
    }
    ~JackTester() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        if (toSend_) jack_ringbuffer_free(toSend_);
        if (got_) jack_ringbuffer_free(got_);
    }
    JackTester(const JackTester&) = delete;
    JackTester& operator=(const JackTester&) = delete;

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
    // Each returns once the connection is in the graph the cycles use: an
    // event played before that would be lost.
    bool playInto(const std::string& port) {
        return jack_connect(client_, jack_port_name(out_), port.c_str()) == 0 && live(out_, port);
    }
    bool hearFrom(const std::string& port) {
        return jack_connect(client_, port.c_str(), jack_port_name(in_)) == 0 && live(in_, port);
    }

    // Played at the start of the next cycle; at most kLongest bytes.
    void send(const std::vector<uint8_t>& message) {
        const uint32_t n = static_cast<uint32_t>(message.size());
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
    // Unregisters the output, as a device that is unplugged.
    void dropOutput() {
        jack_port_t* port = out_;
        out_ = nullptr;
        // The cycle under way may still hold it; the one after cannot.
        const uint64_t from = cycles_;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (cycles_ < from + 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        jack_port_unregister(client_, port);
    }

    static constexpr uint32_t kLongest = 512;

    // For a failure's message: whether this client's cycles still run, and
    // how many cycles the server reported late (events played in one may be lost).
    std::string cycleReport() const {
        return "tester: " + std::to_string(cycles_.load()) + " cycles, " + std::to_string(xruns_.load()) + " late";
    }

private:
    bool live(const jack_port_t* ours, const std::string& other) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!jack_port_connected_to(ours, other.c_str())) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static int xrun(void* arg) {
        ++static_cast<JackTester*>(arg)->xruns_;
        return 0;
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackTester*>(arg);
        ++self->cycles_;
        if (jack_port_t* out = self->out_) {
            void* buffer = jack_port_get_buffer(out, frames);
            jack_midi_clear_buffer(buffer);
            while (jack_ringbuffer_read_space(self->toSend_) >= 4) {
                uint32_t n = 0;
                jack_ringbuffer_peek(self->toSend_, reinterpret_cast<char*>(&n), 4);
                if (jack_ringbuffer_read_space(self->toSend_) < 4 + n) break;
                jack_ringbuffer_read_advance(self->toSend_, 4);
                uint8_t data[kLongest];
                if (n > kLongest) { // longer than a test sends: dropped, not overrun
                    jack_ringbuffer_read_advance(self->toSend_, n);
                    continue;
                }
                jack_ringbuffer_read(self->toSend_, reinterpret_cast<char*>(data), n);
                jack_midi_event_write(buffer, 0, data, n);
            }
        }
        void* buffer = jack_port_get_buffer(self->in_, frames);
        for (uint32_t i = 0, count = jack_midi_get_event_count(buffer); i < count; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
            const uint32_t n = static_cast<uint32_t>(ev.size);
            jack_ringbuffer_write(self->got_, reinterpret_cast<const char*>(&n), 4);
            jack_ringbuffer_write(self->got_, reinterpret_cast<const char*>(ev.buffer), n);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<jack_port_t*> out_{nullptr};
    std::atomic<uint64_t> cycles_{0}, xruns_{0};
    jack_port_t* in_ = nullptr;
    jack_ringbuffer_t* toSend_ = nullptr;
    jack_ringbuffer_t* got_ = nullptr;
};

} // namespace orvane::test
