// The sound engine on a private JACK server (the dummy backend), with
// JACK's own tools as the other clients: jack_metro as a sound input,
// jack_rec recording what we play, and a small client of the test's own that
// times an impulse through the monitor path. The server is also restarted at
// another rate and killed.
#include "sound/Audio.h"
#include "support/Jack.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::JackServer;
using test::waitFor;

JackServer& server = JackServer::add("orvane-sound-test", "the sound engine is not tried on JACK.", true);

#define NEED_SERVER()                                                                                                  \
    if (!server.skipWhy().empty()) GTEST_SKIP() << server.skipWhy()

bool listed(Audio& audio, const std::string& uid) {
    for (const auto& row : audio.devices())
        if (row.uid == uid) return true;
    return false;
}

// jack_metro: one output port, a 1 kHz beep of 400 ms every second at -6 dBFS.
pid_t startMetro() {
    return test::spawnQuietly(
        {"jack_metro", "-n", "metro", "-b", "60", "-f", "1000", "-A", "0.5", "-D", "400", "-a", "1", "-d", "1"});
}

// The frequency of the longest steady run of rising zero crossings, each
// placed between its two samples; 0 when there is none.
double frequency(const std::vector<float>& samples, double rate) {
    std::vector<double> at;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            at.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    size_t best = 0, bestLength = 0;
    for (size_t start = 0; start + 2 < at.size();) {
        const double period = at[start + 1] - at[start];
        size_t end = start + 1;
        while (end + 1 < at.size() && std::fabs(at[end + 1] - at[end] - period) < period * 0.1) ++end;
        if (end - start > bestLength) {
            best = start;
            bestLength = end - start;
        }
        start = end;
    }
    if (bestLength < 10) return 0;
    return static_cast<double>(bestLength) / (at[best + bestLength] - at[best]) * rate;
}

// A WAV file of jack_rec: PCM of 16, 24 or 32 bits, or 32-bit float.
struct Wav {
    int channels = 0;
    double rate = 0;
    std::vector<std::vector<float>> channel;
};

bool readWav(const std::string& path, Wav& wav) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    const auto u16 = [&](size_t at) { return u32(at) & 0xFFFF; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
    int format = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size()) return false;
        if (id == "fmt " && size >= 16) {
            format = static_cast<int>(u16(body));
            wav.channels = static_cast<int>(u16(body + 2));
            wav.rate = u32(body + 4);
            bits = static_cast<int>(u16(body + 14));
            if (format == 0xFFFE && size >= 26) format = static_cast<int>(u16(body + 24));
        } else if (id == "data" && wav.channels > 0) {
            const size_t width = static_cast<size_t>(bits / 8);
            wav.channel.assign(static_cast<size_t>(wav.channels), {});
            for (size_t s = 0; (s + 1) * width <= size; ++s) {
                const size_t p = body + s * width;
                float v = 0;
                if (format == 3 && bits == 32) {
                    const uint32_t raw = u32(p);
                    std::memcpy(&v, &raw, 4);
                } else {
                    int32_t raw = 0;
                    for (size_t b = 0; b < width; ++b)
                        raw |= static_cast<int32_t>(static_cast<uint8_t>(bytes[p + b])) << (8 * (4 - width + b));
                    v = static_cast<float>(raw / 2147483648.0);
                }
                wav.channel[s % static_cast<size_t>(wav.channels)].push_back(v);
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// Our output ports as the server names them ("Orvane:out_1", ...).
std::vector<std::string> ourOutputs() {
    std::vector<std::string> ports;
    std::string line;
    std::istringstream lines(server.listed());
    while (std::getline(lines, line))
        if (line.rfind("Orvane", 0) == 0 && line.find(":out_") != std::string::npos) ports.push_back(line);
    return ports;
}

// One second of what our output ports play, recorded by jack_rec.
bool record(Wav& wav) {
    const std::vector<std::string> ports = ourOutputs();
    if (ports.size() != 2) return false;
    const std::string file = "/tmp/orvane-sound-test-" + std::to_string(getpid()) + ".wav";
    const pid_t rec = test::spawnQuietly({"jack_rec", "-f", file, "-d", "1", "-b", "32", ports[0], ports[1]});
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (waitpid(rec, nullptr, WNOHANG) != rec) {
        if (std::chrono::steady_clock::now() > until) {
            test::endProcess(rec);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    const bool read = readWav(file, wav);
    std::remove(file.c_str());
    return read && wav.channels == 2;
}

void expectTone(const Wav& wav, double hz, double db) {
    EXPECT_NEAR(frequency(wav.channel[0], wav.rate), hz, hz * 0.001);
    float peak = 0, other = 0;
    for (float v : wav.channel[0]) peak = std::max(peak, std::fabs(v));
    for (float v : wav.channel[1]) other = std::max(other, std::fabs(v));
    EXPECT_NEAR(20 * std::log10(peak), db, 0.1);
    EXPECT_EQ(other, 0);
}

TEST(AudioOnJack, ListsTheServersSystemPortsAsTheDefaultDeviceBothWays) {
    NEED_SERVER();
    Audio audio;
    const auto rows = audio.devices();
    ASSERT_EQ(rows.size(), 2u) << server.listed();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i].uid, "system");
        EXPECT_EQ(rows[i].name, "system");
        EXPECT_EQ(rows[i].output, i == 1);
        EXPECT_TRUE(rows[i].isDefault);
        EXPECT_EQ(rows[i].channels, 2);
    }
}

TEST(AudioOnJack, PlaysTheToneAtItsFrequencyAndLevelOnItsChannelOnly) {
    NEED_SERVER();
    Audio audio;
    audio.setTone(true, 1000, -6, 1);
    audio.configure("", "default", true);
    ASSERT_TRUE(waitFor([&] { return audio.status().running; })) << audio.status().error;
    const AudioStatus s = audio.status();
    EXPECT_EQ(s.outputName, "system");
    EXPECT_EQ(s.outChannels, 2);
    // The dummy backend's playback ports are 480 frames late, then a period.
    EXPECT_DOUBLE_EQ(s.outLatencyMs, 15);
    Wav wav;
    ASSERT_TRUE(record(wav)) << server.listed();
    EXPECT_EQ(wav.rate, 48000);
    expectTone(wav, 1000, -6);
}

TEST(AudioOnJack, AnotherClientIsAnInputThatComesBackByItselfAfterItWent) {
    NEED_SERVER();
    Audio audio;
    pid_t metro = startMetro();
    ASSERT_TRUE(waitFor([&] { return listed(audio, "metro"); }));
    audio.configure("metro", "system", true);
    ASSERT_TRUE(waitFor([&] {
        const AudioStatus s = audio.status();
        return s.running && !s.in.empty() && s.in[0].peak > -8;
    })) << audio.status().error;
    EXPECT_EQ(audio.status().inChannels, 1);

    auto gone = std::chrono::steady_clock::now();
    test::endProcess(metro);
    ASSERT_TRUE(waitFor([&] { return audio.status().error == "Input: the device was unplugged or switched off"; }))
        << audio.status().error;
    std::printf(
        "input gone: noticed after %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone).count()));
    EXPECT_FALSE(audio.status().running);

    metro = startMetro();
    ASSERT_TRUE(waitFor([&] { return listed(audio, "metro"); }));
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return audio.status().running; })) << audio.status().error;
    std::printf(
        "input back: playing after %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count()));
    EXPECT_EQ(audio.status().error, "");
    EXPECT_EQ(audio.status().restarts, 1u);
    audio.stopThread();
    test::endProcess(metro);
}

// A client of the test's own, "echo": plays one impulse from its output port
// and notes in which frame it hears it again on its input port. It also
// counts JACK's own troubles: the xruns JACK reports, and cycles whose frame
// time does not follow on from the last one's (a late cycle moves it on).
class Echo {
public:
    Echo() {
        jack_status_t status{};
        client_ = jack_client_open("echo", JackNoStartServer, &status);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Echo::process, this);
        jack_set_xrun_callback(
            client_,
            [](void* arg) {
                ++static_cast<Echo*>(arg)->troubles_;
                return 0;
            },
            this);
        jack_activate(client_);
    }
    ~Echo() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && out_ && in_; }
    void fire() {
        sent_ = heard_ = -1;
        fire_ = true;
    }
    // Frames between the impulse leaving and coming back; -1 while it has not.
    int64_t roundTrip() const { return heard_ < 0 ? -1 : heard_ - sent_; }
    uint64_t cycles() const { return cycles_; }
    uint64_t troubles() const { return troubles_; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Echo*>(arg);
        const int64_t start = jack_last_frame_time(self->client_);
        if (self->cycles_ > 0 && start != self->next_) ++self->troubles_;
        self->next_ = start + frames;
        auto* out = static_cast<float*>(jack_port_get_buffer(self->out_, frames));
        std::fill(out, out + frames, 0.0f);
        if (self->fire_.exchange(false)) {
            out[0] = 1.0f;
            self->sent_ = start;
        }
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_, frames));
        if (self->sent_ >= 0 && self->heard_ < 0)
            for (jack_nframes_t f = 0; f < frames; ++f)
                if (in[f] > 0.5f) {
                    self->heard_ = start + f;
                    break;
                }
        ++self->cycles_;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::atomic<bool> fire_{false};
    std::atomic<int64_t> sent_{-1};
    std::atomic<int64_t> heard_{-1};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> troubles_{0};
    int64_t next_ = 0; // the process callback's own
};

TEST(AudioOnJack, MonitoringAddsNoPeriodOfItsOwn) {
    NEED_SERVER();
    Echo echo;
    ASSERT_TRUE(echo.ok());
    Audio audio;
    audio.setMonitor(true);
    audio.configure("echo", "echo", true);
    ASSERT_TRUE(waitFor([&] { return audio.status().running; })) << audio.status().error;
    std::this_thread::sleep_for(50ms);
    // The loop echo -> us -> echo costs the server one period by itself. On a
    // loaded machine a cycle or a client can be late, and the impulse comes
    // back a period later or not at all; JACK reports each such xrun, to its
    // clients some cycles later. A round trip that met one is measured again:
    // a period of ours is in every one.
    int64_t trip = -1;
    int again = 0;
    for (; again < 20; ++again) {
        const uint64_t troubles = echo.troubles(), fired = echo.cycles();
        echo.fire();
        ASSERT_TRUE(waitFor([&] { return echo.roundTrip() >= 0 || echo.cycles() > fired + 50; }));
        const uint64_t back = echo.cycles();
        ASSERT_TRUE(waitFor([&] { return echo.cycles() > back + 20; }));
        if (echo.troubles() == troubles) {
            trip = echo.roundTrip();
            break;
        }
    }
    ASSERT_LT(again, 20) << "every round trip met an xrun";
    ASSERT_GE(trip, 0) << "the impulse did not come back";
    std::printf("impulse through the monitor path: %lld frames (after %d that met an xrun)\n",
                static_cast<long long>(trip), again);
    EXPECT_LE(trip, 240);
}

TEST(AudioOnJack, AtAnotherServerRateBlocksStay48kHzAndKeepTheirPitch) {
    NEED_SERVER();
    server.stop();
    ASSERT_EQ(server.start(44100), "");
    {
        Audio audio;
        std::vector<float> heard(48000 * 3);
        std::atomic<size_t> filled{0};
        audio.inputHook = [&](const float* samples, int frames, int) {
            size_t at = filled.load();
            for (int f = 0; f < frames && at < heard.size(); ++f) heard[at++] = samples[f];
            filled = at;
        };
        pid_t metro = startMetro();
        ASSERT_TRUE(waitFor([&] { return listed(audio, "metro"); }));
        audio.setTone(true, 1000, -6, 1);
        audio.configure("metro", "system", true);
        ASSERT_TRUE(waitFor([&] { return audio.status().running; })) << audio.status().error;
        Wav wav;
        ASSERT_TRUE(record(wav));
        EXPECT_EQ(wav.rate, 44100);
        expectTone(wav, 1000, -6);
        ASSERT_TRUE(waitFor([&] { return filled.load() == heard.size(); }));
        audio.stopThread();
        // Read as 48 kHz, the metronome's 1 kHz is still 1 kHz.
        EXPECT_NEAR(frequency(heard, 48000), 1000, 1);
        test::endProcess(metro);
    }
    server.stop();
    ASSERT_EQ(server.start(48000), "");
}

TEST(AudioOnJack, AServerThatDiesIsReportedAndFoundAgainWhenItReturns) {
    NEED_SERVER();
    Audio audio;
    audio.configure("system", "system", true);
    ASSERT_TRUE(waitFor([&] { return audio.status().running; })) << audio.status().error;
    server.kill();
    ASSERT_TRUE(waitFor([&] { return !audio.status().running; }));
    EXPECT_NE(audio.status().error.find("the device was unplugged or switched off"), std::string::npos)
        << audio.status().error;
    ASSERT_TRUE(waitFor([&] { return audio.status().error.find("no JACK server answers") != std::string::npos; }));
    EXPECT_TRUE(audio.devices().empty());

    ASSERT_EQ(server.start(48000), "");
    ASSERT_TRUE(waitFor([&] { return audio.status().running; })) << audio.status().error;
    EXPECT_EQ(audio.status().error, "");
}

} // namespace
} // namespace orvane
