// The MIDI system on a JACK server: our virtual endpoints are MIDI ports of
// the engine's JACK client, other clients' MIDI ports are the computer's
// sources and destinations. The process callback runs in real time: it only
// moves bytes between the JACK buffers and lock-free rings, and reads the
// port set through a snapshot that other threads replace whole.
#include "platform/midi/MidiSystem.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

namespace orvane::midisys {

namespace {

// Room for the longest message and its header, and a little more.
constexpr size_t kOutRing = 1 << 17;
constexpr size_t kInRing = 1 << 19;
constexpr size_t kOutHeader = 4; // length
constexpr size_t kInHeader = 8;  // reader key, length

void quiet(const char*) {}

struct JPort {
    jack_port_t* port = nullptr;
    bool output = false;               // we write into it
    uint32_t key = 0;                  // incoming records name their port by this
    jack_ringbuffer_t* ring = nullptr; // outputs: messages for the process callback
    std::mutex writeLock;              // one writer at a time into the ring
    ~JPort() {
        if (ring) jack_ringbuffer_free(ring);
    }
};

// What the process callback sees. Replaced whole, never changed in place.
struct Snapshot {
    struct Slot {
        jack_port_t* port;
        bool output;
        uint32_t key;
        jack_ringbuffer_t* ring;
    };
    std::vector<Slot> slots;
    std::vector<std::shared_ptr<JPort>> keep;
};

class JackMidi final : public MidiSystem {
public:
    explicit JackMidi(jack_client_t* client) : client_(client) {}

    ~JackMidi() override {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (active_) jack_deactivate(client_);
        jack_client_close(client_);
        if (inRing_) jack_ringbuffer_free(inRing_);
        if (semReady_) sem_destroy(&inSem_);
    }

    const char* name() const override { return "JACK"; }

    int start(const std::string&) override {
        inRing_ = jack_ringbuffer_create(kInRing);
        if (!inRing_ || sem_init(&inSem_, 0, 0) != 0) return kNoClient;
        semReady_ = true;
        jack_ringbuffer_mlock(inRing_);
        if (jack_set_process_callback(client_, &JackMidi::process, this) != 0) return kNoClient;
        jack_set_port_registration_callback(client_, &JackMidi::registration, this);
        jack_on_shutdown(client_, &JackMidi::shutdown, this);
        reader_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "jack-midi-in");
            readLoop();
        });
        clientName_ = jack_get_client_name(client_);
        size_t buffer = jack_port_type_get_buffer_size(client_, JACK_DEFAULT_MIDI_TYPE);
        if (buffer >= 512) piece_ = buffer / 2;
        int rc = jack_activate(client_);
        if (rc != 0) return rc > 0 ? -rc : rc;
        active_ = true;
        return kOk;
    }

    std::vector<Ref> sources() override { return scan(true); }
    std::vector<Ref> destinations() override { return scan(false); }

    int createSource(const std::string& name, Ref& out) override {
        return createEndpoint(name, Kind::Source, nullptr, out);
    }

    int createDestination(const std::string& name, ReadProc read, Ref& out) override {
        return createEndpoint(name, Kind::Destination, std::make_shared<ReadProc>(std::move(read)), out);
    }

    int disposeEndpoint(Ref endpoint) override {
        std::shared_ptr<JPort> jp;
        uint64_t cycle = 0;
        {
            std::lock_guard lock(mapLock_);
            auto it = own_.find(endpoint);
            if (it == own_.end()) return kObjectNotFound;
            jp = it->second.port;
            readers_.erase(jp->key);
            own_.erase(it);
            cycle = publishLocked();
        }
        waitCycle(cycle);
        { std::lock_guard wait(dispatchLock_); } // a read under way ends first
        unregister(jp);
        dropObject(endpoint);
        post({kObjectRemoved, endpoint});
        post({kSetupChanged, 0});
        return kOk;
    }

    int received(Ref source, const uint8_t* data, size_t length) override {
        std::shared_ptr<JPort> jp;
        {
            std::lock_guard lock(mapLock_);
            auto it = own_.find(source);
            if (it == own_.end() || it->second.kind != Kind::Source) return kObjectNotFound;
            jp = it->second.port;
        }
        return queue(*jp, data, length);
    }

    int createInputPort(const std::string& name, InputProc read, Ref& out) override {
        if (dead_ || !active_) return kNoClient;
        out = addObject(object(Kind::InputPort, true, name));
        std::lock_guard lock(mapLock_);
        ports_[out] = PortSet{Kind::InputPort, name, std::make_shared<InputProc>(std::move(read)), {}};
        return kOk;
    }

    int createOutputPort(const std::string& name, Ref& out) override {
        if (dead_ || !active_) return kNoClient;
        out = addObject(object(Kind::OutputPort, true, name));
        std::lock_guard lock(mapLock_);
        ports_[out] = PortSet{Kind::OutputPort, name, nullptr, {}};
        return kOk;
    }

    int disposePort(Ref port) override {
        std::vector<std::shared_ptr<JPort>> gone;
        uint64_t cycle = 0;
        {
            std::lock_guard lock(mapLock_);
            auto it = ports_.find(port);
            if (it == ports_.end()) return kObjectNotFound;
            for (auto& [peer, jp] : it->second.links) {
                readers_.erase(jp->key);
                gone.push_back(jp);
            }
            ports_.erase(it);
            cycle = publishLocked();
        }
        waitCycle(cycle);
        { std::lock_guard wait(dispatchLock_); }
        for (auto& jp : gone) unregister(jp);
        dropObject(port);
        return kOk;
    }

    // Each connected source gets a JACK input port of its own, so that what
    // arrives can be told apart by source.
    int connectSource(Ref inputPort, Ref source, void* sourceRef) override {
        if (dead_) return kNoClient;
        std::string portName, from;
        std::shared_ptr<InputProc> read;
        {
            std::lock_guard lock(mapLock_);
            auto it = ports_.find(inputPort);
            if (it == ports_.end() || it->second.kind != Kind::InputPort) return kObjectNotFound;
            if (it->second.links.count(source)) return kOk;
            if (!fullNameLocked(source, true, from)) return kObjectNotFound;
            portName = it->second.name;
            read = it->second.input;
        }
        auto jp = std::make_shared<JPort>();
        int rc = registerPort(*jp, portName, false);
        if (rc != kOk) return rc;
        {
            std::lock_guard ask(requestLock_);
            rc = jack_connect(client_, from.c_str(), jack_port_name(jp->port));
            if (rc != 0 && rc != EEXIST) {
                jack_port_unregister(client_, jp->port);
                return rc > 0 ? -rc : rc;
            }
        }
        waitConnected(jp->port, from);
        std::lock_guard lock(mapLock_);
        auto it = ports_.find(inputPort);
        if (it == ports_.end()) return kObjectNotFound;
        it->second.links[source] = jp;
        readers_[jp->key] = Reader{nullptr, read, sourceRef};
        publishLocked();
        return kOk;
    }

    int disconnectSource(Ref inputPort, Ref source) override {
        std::shared_ptr<JPort> jp;
        uint64_t cycle = 0;
        {
            std::lock_guard lock(mapLock_);
            auto it = ports_.find(inputPort);
            if (it == ports_.end()) return kObjectNotFound;
            auto link = it->second.links.find(source);
            if (link == it->second.links.end()) return kObjectNotFound;
            jp = link->second;
            it->second.links.erase(link);
            readers_.erase(jp->key);
            cycle = publishLocked();
        }
        waitCycle(cycle);
        { std::lock_guard wait(dispatchLock_); }
        unregister(jp);
        return kOk;
    }

    // Each destination written to gets a JACK output port of its own,
    // connected to it on the first message.
    int send(Ref outputPort, Ref destination, const uint8_t* data, size_t length) override {
        if (dead_) return kNoClient;
        std::shared_ptr<JPort> jp;
        std::string portName, to;
        {
            std::lock_guard lock(mapLock_);
            auto it = ports_.find(outputPort);
            if (it == ports_.end() || it->second.kind != Kind::OutputPort) return kObjectNotFound;
            auto link = it->second.links.find(destination);
            if (link != it->second.links.end())
                jp = link->second;
            else if (!fullNameLocked(destination, false, to))
                return kObjectNotFound;
            portName = it->second.name;
        }
        if (!jp) {
            jp = std::make_shared<JPort>();
            int rc = registerPort(*jp, portName, true);
            if (rc != kOk) return rc;
            {
                std::lock_guard ask(requestLock_);
                rc = jack_connect(client_, jack_port_name(jp->port), to.c_str());
                if (rc != 0 && rc != EEXIST) {
                    jack_port_unregister(client_, jp->port);
                    return rc > 0 ? -rc : rc;
                }
            }
            waitConnected(jp->port, to);
            std::lock_guard lock(mapLock_);
            auto it = ports_.find(outputPort);
            if (it == ports_.end()) return kObjectNotFound;
            it->second.links[destination] = jp;
            publishLocked();
        }
        return queue(*jp, data, length);
    }

private:
    struct Own {
        Kind kind;
        std::shared_ptr<JPort> port;
    };
    struct PortSet {
        Kind kind;
        std::string name;
        std::shared_ptr<InputProc> input;
        std::map<Ref, std::shared_ptr<JPort>> links; // per source or destination
    };
    struct Reader {
        std::shared_ptr<ReadProc> read;
        std::shared_ptr<InputProc> input;
        void* sourceRef = nullptr;
    };
    struct Foreign {
        std::string full;
        bool source;
        bool operator<(const Foreign& o) const { return std::tie(full, source) < std::tie(o.full, o.source); }
    };

    int createEndpoint(const std::string& name, Kind kind, std::shared_ptr<ReadProc> read, Ref& out) {
        if (dead_ || !active_) return kNoClient;
        auto jp = std::make_shared<JPort>();
        // Both endpoints of a pair share one name, and JACK wants each port
        // name once per client: the direction tells them apart.
        int rc = registerPort(*jp, name + (kind == Kind::Source ? " out" : " in"), kind == Kind::Source);
        if (rc != kOk) return rc;
        out = addObject(object(kind, true, name));
        {
            std::lock_guard lock(mapLock_);
            own_[out] = Own{kind, jp};
            if (read) readers_[jp->key] = Reader{std::move(read), nullptr, nullptr};
            publishLocked();
        }
        post({kObjectAdded, out});
        post({kSetupChanged, 0});
        return kOk;
    }

    // Registers a MIDI port under the first free name: the base, then the
    // base with " 2", " 3"...
    int registerPort(JPort& jp, const std::string& base, bool output) {
        if (output) {
            jp.ring = jack_ringbuffer_create(kOutRing);
            if (!jp.ring) return kNotSent;
            jack_ringbuffer_mlock(jp.ring);
        }
        jp.output = output;
        jp.key = nextKey_++;
        std::lock_guard ask(requestLock_);
        for (int k = 1; k < 1000; ++k) {
            std::string name = k == 1 ? base : base + " " + std::to_string(k);
            if (jack_port_by_name(client_, (clientName_ + ":" + name).c_str())) continue;
            jp.port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                         output ? JackPortIsOutput : JackPortIsInput, 0);
            if (jp.port) {
                std::lock_guard lock(mapLock_);
                mine_[jp.port] = true;
                return kOk;
            }
        }
        return kNotSent;
    }

    void unregister(const std::shared_ptr<JPort>& jp) {
        {
            std::lock_guard lock(mapLock_);
            mine_.erase(jp->port);
        }
        std::lock_guard ask(requestLock_);
        if (!dead_ && jp->port) jack_port_unregister(client_, jp->port);
    }

    // A message longer than half a cycle's MIDI buffer goes out as several
    // events (a System Exclusive message in pieces, which receivers join):
    // whole, it could never leave.
    int queue(JPort& jp, const uint8_t* data, size_t length) {
        if (dead_) return kNoClient;
        if (length == 0 || length > kLargestMessage) return kNotSent;
        size_t piece = std::max<size_t>(std::min(length, piece_.load()), 1);
        size_t pieces = (length + piece - 1) / piece;
        std::lock_guard lock(jp.writeLock);
        if (jack_ringbuffer_write_space(jp.ring) < pieces * kOutHeader + length) return kNotSent;
        for (size_t at = 0; at < length; at += piece) {
            uint32_t n = static_cast<uint32_t>(std::min(piece, length - at));
            jack_ringbuffer_write(jp.ring, reinterpret_cast<const char*>(&n), kOutHeader);
            jack_ringbuffer_write(jp.ring, reinterpret_cast<const char*>(data + at), n);
        }
        return kOk;
    }

    bool fullNameLocked(Ref ref, bool source, std::string& out) {
        auto it = foreign_.find(ref);
        if (it == foreign_.end() || it->second.source != source) return false;
        out = it->second.full;
        return true;
    }

    // Gives the process callback a new port set. The old one is kept until
    // the cycle that may be reading it has ended, and that cycle is returned
    // (0 when none runs) for a caller that is about to unregister a port to
    // wait for, with mapLock_ let go: JACK's notification thread takes the
    // lock, and the server, waiting for that thread, could hold the cycle
    // up until it gives up on this client.
    uint64_t publishLocked() {
        auto next = std::make_unique<Snapshot>();
        auto add = [&](const std::shared_ptr<JPort>& jp) {
            next->slots.push_back({jp->port, jp->output, jp->key, jp->ring});
            next->keep.push_back(jp);
        };
        for (auto& [ref, own] : own_) add(own.port);
        for (auto& [ref, set] : ports_)
            for (auto& [peer, jp] : set.links) add(jp);
        snap_.store(next.get());
        const uint64_t cycle = cycle_.load();
        retired_.push_back({std::move(live_), cycle % 2 == 1 ? cycle : 0});
        live_ = std::move(next);
        // Sets whose cycle is over can go; a server that stalls keeps its set alive.
        const uint64_t now = cycle_.load();
        std::erase_if(retired_, [&](const Retired& r) { return r.cycle == 0 || r.cycle != now; });
        return cycle % 2 == 1 ? cycle : 0;
    }

    // The server puts a new connection in the graph at the start of a cycle,
    // after jack_connect returned: a message played in the cycle under way
    // would be lost. Waits, with no lock held, until the cycles use it; not
    // for ever.
    void waitConnected(jack_port_t* port, const std::string& other) {
        for (int i = 0; i < 8000 && !jack_port_connected_to(port, other.c_str()) && !dead_; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    }

    // Waits, with no lock held, until the given cycle has ended; not for ever.
    void waitCycle(uint64_t cycle) {
        if (cycle == 0) return;
        for (int i = 0; i < 2000 && cycle_.load() == cycle && !dead_; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackMidi*>(arg);
        self->cycle_.fetch_add(1);
        const Snapshot* snap = self->snap_.load();
        bool arrived = false;
        if (snap) {
            for (const auto& slot : snap->slots) {
                void* buffer = jack_port_get_buffer(slot.port, frames);
                if (!buffer) continue;
                if (slot.output)
                    self->drain(slot.ring, buffer);
                else
                    arrived |= self->collect(slot.key, buffer);
            }
        }
        if (arrived) sem_post(&self->inSem_);
        self->cycle_.fetch_add(1);
        return 0;
    }

    // Real-time: waiting messages into the port's buffer for this cycle.
    void drain(jack_ringbuffer_t* ring, void* buffer) {
        jack_midi_clear_buffer(buffer);
        bool first = true;
        while (jack_ringbuffer_read_space(ring) >= kOutHeader) {
            uint32_t n = 0;
            jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&n), kOutHeader);
            if (jack_ringbuffer_read_space(ring) < kOutHeader + n) break;
            jack_midi_data_t* room = jack_midi_event_reserve(buffer, 0, n);
            if (!room) {
                if (first) { // too long for any cycle: it can never go
                    jack_ringbuffer_read_advance(ring, kOutHeader + n);
                    dropped_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                break; // the rest waits for the next cycle
            }
            jack_ringbuffer_read_advance(ring, kOutHeader);
            jack_ringbuffer_read(ring, reinterpret_cast<char*>(room), n);
            first = false;
        }
    }

    // Real-time: what arrived on an input port, into the shared ring.
    bool collect(uint32_t key, void* buffer) {
        bool any = false;
        uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size == 0) continue;
            if (jack_ringbuffer_write_space(inRing_) < kInHeader + ev.size) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            uint32_t header[2] = {key, static_cast<uint32_t>(ev.size)};
            jack_ringbuffer_write(inRing_, reinterpret_cast<const char*>(header), kInHeader);
            jack_ringbuffer_write(inRing_, reinterpret_cast<const char*>(ev.buffer), ev.size);
            any = true;
        }
        return any;
    }

    void readLoop() {
        std::vector<uint8_t> data(kLargestMessage + 1024);
        while (!stop_) {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 100 * 1000000;
            if (until.tv_nsec >= 1000000000) {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000;
            }
            sem_timedwait(&inSem_, &until);
            while (jack_ringbuffer_read_space(inRing_) >= kInHeader) {
                uint32_t header[2];
                jack_ringbuffer_peek(inRing_, reinterpret_cast<char*>(header), kInHeader);
                if (jack_ringbuffer_read_space(inRing_) < kInHeader + header[1]) break;
                jack_ringbuffer_read_advance(inRing_, kInHeader);
                if (header[1] > data.size()) data.resize(header[1]);
                jack_ringbuffer_read(inRing_, reinterpret_cast<char*>(data.data()), header[1]);
                dispatch(header[0], data.data(), header[1]);
            }
        }
    }

    void dispatch(uint32_t key, const uint8_t* data, size_t length) {
        std::lock_guard dispatch(dispatchLock_);
        Reader reader;
        {
            std::lock_guard lock(mapLock_);
            auto it = readers_.find(key);
            if (it == readers_.end()) return;
            reader = it->second;
        }
        Packet packet{data, length};
        if (reader.read && *reader.read) (*reader.read)(PacketList(&packet, 1));
        if (reader.input && *reader.input) (*reader.input)(PacketList(&packet, 1), reader.sourceRef);
    }

    std::vector<Ref> scan(bool wantSources) {
        std::vector<Ref> out;
        if (dead_ || !active_) return out;
        struct Seen {
            std::string full, shortName;
            jack_port_t* port;
        };
        std::vector<Seen> seen;
        {
            std::lock_guard ask(requestLock_);
            const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                                wantSources ? JackPortIsOutput : JackPortIsInput);
            for (size_t i = 0; names && names[i]; ++i) {
                jack_port_t* port = jack_port_by_name(client_, names[i]);
                if (!port) continue;
                seen.push_back({names[i], jack_port_short_name(port), port});
            }
            if (names) jack_free(names);
        }
        std::vector<Ref> gone;
        {
            std::lock_guard lock(mapLock_);
            std::set<Ref> present;
            for (auto& s : seen) {
                if (mine_.count(s.port)) {
                    for (auto& [ref, own] : own_)
                        if (own.port->port == s.port) out.push_back(ref);
                    continue;
                }
                Foreign key{s.full, wantSources};
                auto it = refOf_.find(key);
                Ref ref;
                if (it == refOf_.end()) {
                    ref = addObject(object(wantSources ? Kind::Source : Kind::Destination, false, s.shortName, s.full));
                    refOf_[key] = ref;
                    foreign_[ref] = key;
                } else {
                    ref = it->second;
                }
                present.insert(ref);
                out.push_back(ref);
            }
            for (auto it = foreign_.begin(); it != foreign_.end();) {
                if (it->second.source == wantSources && !present.count(it->first)) {
                    gone.push_back(it->first);
                    refOf_.erase(it->second);
                    it = foreign_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Ref ref : gone) dropObject(ref);
        return out;
    }

    // JACK's notification thread: only bookkeeping and queued notices.
    static void registration(jack_port_id_t id, int registered, void* arg) {
        auto* self = static_cast<JackMidi*>(arg);
        jack_port_t* port = jack_port_by_id(self->client_, id);
        if (!port) {
            self->post({kSetupChanged, 0});
            return;
        }
        {
            std::lock_guard lock(self->mapLock_);
            if (self->mine_.count(port)) return; // told where it is made
        }
        const char* type = jack_port_type(port);
        if (!type || std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) != 0) return;
        if (registered) {
            self->post({kObjectAdded, 0});
        } else {
            std::string full = jack_port_name(port);
            std::vector<Ref> gone;
            {
                std::lock_guard lock(self->mapLock_);
                for (bool source : {true, false}) {
                    auto it = self->refOf_.find({full, source});
                    if (it == self->refOf_.end()) continue;
                    gone.push_back(it->second);
                    self->foreign_.erase(it->second);
                    self->refOf_.erase(it);
                }
            }
            for (Ref ref : gone) {
                self->dropObject(ref);
                self->post({kObjectRemoved, ref});
            }
        }
        self->post({kSetupChanged, 0});
    }

    // The server went away: every endpoint is gone with it.
    static void shutdown(void* arg) {
        auto* self = static_cast<JackMidi*>(arg);
        self->dead_ = true;
        std::vector<Ref> gone;
        {
            std::lock_guard lock(self->mapLock_);
            for (auto& [ref, own] : self->own_) gone.push_back(ref);
        }
        for (Ref ref : gone) self->post({kObjectRemoved, ref});
        self->post({kSetupChanged, 0});
    }

    jack_client_t* client_;
    std::string clientName_;
    std::atomic<bool> active_{false};
    std::atomic<bool> dead_{false};
    std::atomic<bool> stop_{false};
    std::thread reader_;
    jack_ringbuffer_t* inRing_ = nullptr;
    sem_t inSem_{};
    bool semReady_ = false;
    std::atomic<uint64_t> cycle_{0}; // odd while the process callback runs
    std::atomic<Snapshot*> snap_{nullptr};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint32_t> nextKey_{1};
    std::atomic<size_t> piece_{kLargestMessage}; // longest event queued in one piece

    // One request to the server at a time: the client's channel to it is not
    // safe for two threads at once (two ports registered together came back
    // with each other's names). Taken before mapLock_, never inside it, and
    // never by JACK's notification thread.
    std::mutex requestLock_;
    std::mutex mapLock_; // everything below
    std::unique_ptr<Snapshot> live_;
    struct Retired {
        std::unique_ptr<Snapshot> set;
        uint64_t cycle; // the cycle that may still read it, 0 when none
    };
    std::vector<Retired> retired_;
    std::map<Ref, Own> own_;
    std::map<Ref, PortSet> ports_;
    std::map<uint32_t, Reader> readers_;
    std::map<jack_port_t*, bool> mine_;
    std::map<Foreign, Ref> refOf_;
    std::map<Ref, Foreign> foreign_;
    std::recursive_mutex dispatchLock_;
};

} // namespace

std::unique_ptr<MidiSystem> openJack(const std::string& clientName, int& status) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t st{};
    jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &st);
    if (!client) {
        status = -static_cast<int>(st ? st : JackFailure);
        return nullptr;
    }
    status = 0;
    return std::make_unique<JackMidi>(client);
}

} // namespace orvane::midisys
