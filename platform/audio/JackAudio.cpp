// The sound device layer on a JACK server. A device is another client with
// audio ports (an input device has output ports, which we read); our own
// client carries the ports of every open stream, each connected one to one
// to the device's ports. The process callback runs in real time: it only
// moves samples between JACK's buffers and each stream's interleaved block,
// and finds the streams through fixed slots that other threads fill and
// empty.
#include "platform/audio/AudioSystem.h"

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvane::audiosys {

namespace {

// Streams that can be open at once, per direction.
constexpr int kSlots = 8;
// The name we ask for; the server adds a number when it is taken.
constexpr const char* kClientName = "Orvane";

void quiet(const char*) {}

class JackStream;

// Our client on one server. When that server goes away the next request
// makes a new one; streams still open on the old one keep it until they close.
struct Conn {
    jack_client_t* client = nullptr;
    std::string name; // as the server gave it
    std::atomic<bool> dead{false};
    std::atomic<uint64_t> cycle{0}; // odd while the process callback runs
    std::array<std::atomic<JackStream*>, kSlots> inputs{};
    std::array<std::atomic<JackStream*>, kSlots> outputs{};
    // Our requests to the server, one at a time. Never taken by a callback.
    std::mutex requests;

    ~Conn() {
        // Closing a client whose server went away crashes or hangs inside
        // libjack; what it holds is left to the process's end.
        if (client && !dead.load()) jack_client_close(client);
    }

    // Waits until a process call that may still see an emptied slot has
    // ended; not for ever (a server that stalls that long drops us anyway).
    void settle() const {
        const uint64_t at = cycle.load();
        if (at % 2 == 0) return;
        for (int i = 0; i < 2000 && cycle.load() == at && !dead.load(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    }

    static int process(jack_nframes_t frames, void* arg);
    static void shutdown(void* arg) { static_cast<Conn*>(arg)->dead = true; }
};

class JackStream final : public Stream {
public:
    JackStream(std::shared_ptr<Conn> conn, bool output, Process process)
        : conn_(std::move(conn)), output_(output), process_(std::move(process)) {}

    ~JackStream() override {
        leaveSlot();
        if (conn_->dead.load()) return;
        std::lock_guard ask(conn_->requests);
        for (jack_port_t* port : ports_) jack_port_unregister(conn_->client, port);
    }

    bool alive() override {
        if (conn_->dead.load()) return false;
        std::lock_guard ask(conn_->requests);
        for (size_t i = 0; i < ports_.size(); ++i)
            if (!jack_port_connected_to(ports_[i], peers_[i].c_str())) return false;
        return true;
    }

    // Registers our ports under the first free prefix (label, label2, ...).
    int registerPorts(const std::string& label, size_t channels) {
        std::lock_guard ask(conn_->requests);
        std::string prefix;
        for (int k = 1; k < 100 && prefix.empty(); ++k) {
            const std::string candidate = k == 1 ? label : label + std::to_string(k);
            if (!jack_port_by_name(conn_->client, (conn_->name + ":" + candidate + "_1").c_str())) prefix = candidate;
        }
        if (prefix.empty()) return -1;
        for (size_t i = 0; i < channels; ++i) {
            const std::string name = prefix + "_" + std::to_string(i + 1);
            jack_port_t* port = jack_port_register(conn_->client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                   output_ ? JackPortIsOutput : JackPortIsInput, 0);
            if (!port) return -1;
            ports_.push_back(port);
        }
        buffers_.assign(channels, nullptr);
        block_.assign(static_cast<size_t>(kMaxFrames) * channels, 0.0f);
        return kOk;
    }

    bool enterSlot() {
        auto& slots = output_ ? conn_->outputs : conn_->inputs;
        for (int i = 0; i < kSlots; ++i) {
            JackStream* empty = nullptr;
            if (slots[i].compare_exchange_strong(empty, this)) {
                slot_ = i;
                return true;
            }
        }
        return false;
    }

    int connect(const std::vector<std::string>& peers) {
        std::lock_guard ask(conn_->requests);
        for (size_t i = 0; i < ports_.size(); ++i) {
            const char* ours = jack_port_name(ports_[i]);
            const int rc = output_ ? jack_connect(conn_->client, ours, peers[i].c_str())
                                   : jack_connect(conn_->client, peers[i].c_str(), ours);
            if (rc != 0 && rc != EEXIST) {
                if (!jack_port_by_name(conn_->client, peers[i].c_str())) return kBadDevice;
                return rc > 0 ? -rc : rc;
            }
            peers_.push_back(peers[i]);
        }
        return kOk;
    }

    void leaveSlot() {
        if (slot_ < 0) return;
        (output_ ? conn_->outputs : conn_->inputs)[slot_].store(nullptr);
        slot_ = -1;
        conn_->settle();
    }

    // Real time: one period, in pieces of at most kMaxFrames.
    void run(jack_nframes_t frames) {
        const size_t channels = ports_.size();
        for (size_t c = 0; c < channels; ++c)
            buffers_[c] = static_cast<float*>(jack_port_get_buffer(ports_[c], frames));
        float* block = block_.data();
        for (jack_nframes_t at = 0; at < frames;) {
            const unsigned n = std::min<unsigned>(frames - at, kMaxFrames);
            if (output_) {
                std::memset(block, 0, sizeof(float) * n * channels);
                process_(block, n);
                for (size_t c = 0; c < channels; ++c) {
                    float* to = buffers_[c] + at;
                    for (unsigned f = 0; f < n; ++f) to[f] = block[f * channels + c];
                }
            } else {
                for (size_t c = 0; c < channels; ++c) {
                    const float* from = buffers_[c] + at;
                    for (unsigned f = 0; f < n; ++f) block[f * channels + c] = from[f];
                }
                process_(block, n);
            }
            at += n;
        }
    }

private:
    std::shared_ptr<Conn> conn_;
    bool output_;
    Process process_;
    int slot_ = -1;
    std::vector<jack_port_t*> ports_; // ours, one per channel
    std::vector<std::string> peers_;  // the device's port connected to each
    std::vector<float*> buffers_;     // this period's JACK buffers
    std::vector<float> block_;        // interleaved
};

int Conn::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Conn*>(arg);
    self->cycle.fetch_add(1);
    // Inputs first: what they hand on (monitoring) plays in the same period.
    for (auto& slot : self->inputs)
        if (JackStream* stream = slot.load()) stream->run(frames);
    for (auto& slot : self->outputs)
        if (JackStream* stream = slot.load()) stream->run(frames);
    self->cycle.fetch_add(1);
    return 0;
}

int statusCode(jack_status_t status) {
    if (status & JackShmFailure) return kPermission;
    if (status & (JackServerFailed | JackServerError)) return kNoServer;
    return -static_cast<int>(status);
}

// The client part of a port's full name. Client names may hold a colon, so
// the port's own short name is taken off the end.
std::string clientOf(jack_port_t* port, const std::string& full) {
    const size_t shortLength = std::strlen(jack_port_short_name(port));
    return full.size() > shortLength ? full.substr(0, full.size() - shortLength - 1) : std::string();
}

class JackAudio final : public AudioSystem {
public:
    JackAudio() {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
    }

    const char* name() const override { return "JACK"; }

    int devices(std::vector<Device>& out) override {
        out.clear();
        std::shared_ptr<Conn> conn;
        if (const int rc = connect(conn); rc != kOk) return rc;
        std::vector<int> physicalIn, physicalOut;
        std::lock_guard ask(conn->requests);
        const double rate = jack_get_sample_rate(conn->client);
        const char** names = jack_get_ports(conn->client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
        if (!names) return kOk;
        for (const char** p = names; *p; ++p) {
            jack_port_t* port = jack_port_by_name(conn->client, *p);
            if (!port) continue;
            const std::string client = clientOf(port, *p);
            if (client.empty() || client == conn->name) continue;
            auto it = std::find_if(out.begin(), out.end(), [&](const Device& d) { return d.uid == client; });
            if (it == out.end()) {
                out.push_back(Device{client, client});
                out.back().rate = rate;
                physicalIn.push_back(0);
                physicalOut.push_back(0);
                it = out.end() - 1;
            }
            const size_t at = static_cast<size_t>(it - out.begin());
            const int flags = jack_port_flags(port);
            const bool physical = (flags & JackPortIsPhysical) != 0;
            // A port that sends is something we can capture.
            if (flags & JackPortIsOutput) {
                ++it->inputs;
                physicalIn[at] += physical;
            } else {
                ++it->outputs;
                physicalOut[at] += physical;
            }
        }
        jack_free(names);
        for (size_t i = 0; i < out.size(); ++i)
            if (physicalIn[i] > 0) {
                out[i].defaultInput = true;
                break;
            }
        for (size_t i = 0; i < out.size(); ++i)
            if (physicalOut[i] > 0) {
                out[i].defaultOutput = true;
                break;
            }
        return kOk;
    }

    int open(const std::string& uid, bool output, int channels, const std::string& label, Process process,
             std::unique_ptr<Stream>& out) override {
        std::shared_ptr<Conn> conn;
        if (const int rc = connect(conn); rc != kOk) return rc;
        std::vector<std::string> peers = devicePorts(*conn, uid, output);
        if (peers.empty()) return kBadDevice;
        peers.resize(std::clamp<size_t>(static_cast<size_t>(std::max(channels, 1)), 1, peers.size()));

        auto stream = std::make_unique<JackStream>(conn, output, std::move(process));
        if (const int rc = stream->registerPorts(label.empty() ? (output ? "out" : "in") : label, peers.size());
            rc != kOk)
            return rc;
        {
            std::lock_guard ask(conn->requests);
            stream->rate = jack_get_sample_rate(conn->client);
            stream->periodFrames = jack_get_buffer_size(conn->client);
            jack_latency_range_t range{};
            uint32_t longest = 0;
            for (const auto& peer : peers) {
                if (jack_port_t* port = jack_port_by_name(conn->client, peer.c_str())) {
                    jack_port_get_latency_range(port, output ? JackPlaybackLatency : JackCaptureLatency, &range);
                    longest = std::max(longest, range.max);
                }
            }
            stream->latencyFrames = longest;
        }
        // In its slot before it is connected, so that our output ports never
        // play a period we did not write.
        if (!stream->enterSlot()) return -1;
        if (const int rc = stream->connect(peers); rc != kOk) return rc;
        out = std::move(stream);
        return kOk;
    }

private:
    // Our client, made when none runs or the last one's server went away.
    int connect(std::shared_ptr<Conn>& out) {
        std::lock_guard lock(lock_);
        if (conn_ && !conn_->dead.load()) {
            out = conn_;
            return kOk;
        }
        conn_.reset();
        jack_status_t status{};
        jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
        if (!client) return statusCode(status);
        auto conn = std::make_shared<Conn>();
        conn->client = client;
        conn->name = jack_get_client_name(client);
        jack_set_process_callback(client, &Conn::process, conn.get());
        jack_on_shutdown(client, &Conn::shutdown, conn.get());
        if (const int rc = jack_activate(client); rc != 0) return rc > 0 ? -rc : rc;
        conn_ = conn;
        out = std::move(conn);
        return kOk;
    }

    // The device's ports that face us in this direction, in the server's order.
    static std::vector<std::string> devicePorts(Conn& conn, const std::string& uid, bool output) {
        std::vector<std::string> found;
        if (uid.empty() || uid == conn.name) return found;
        std::lock_guard ask(conn.requests);
        // We play into a device's input ports and read its output ports.
        const char** names =
            jack_get_ports(conn.client, nullptr, JACK_DEFAULT_AUDIO_TYPE, output ? JackPortIsInput : JackPortIsOutput);
        if (!names) return found;
        for (const char** p = names; *p; ++p)
            if (jack_port_t* port = jack_port_by_name(conn.client, *p); port && clientOf(port, *p) == uid)
                found.emplace_back(*p);
        jack_free(names);
        return found;
    }

    std::mutex lock_; // guards conn_
    std::shared_ptr<Conn> conn_;
};

} // namespace

std::unique_ptr<AudioSystem> makeJack() { return std::make_unique<JackAudio>(); }

} // namespace orvane::audiosys
