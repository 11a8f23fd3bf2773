// The MIDI system on the ALSA sequencer: our client's ports stand for the
// virtual endpoints (others subscribe to them), other clients' ports are the
// computer's sources and destinations, and the System:Announce port tells of
// changes. Unique identifiers and display names are kept by the layer.
#include "platform/midi/MidiSystem.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace orvane::midisys {

namespace {

using Addr = std::pair<int, int>; // client, port

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA keeps at most 63 bytes of a port name; cut at a character boundary.
std::string alsaName(const std::string& name) {
    if (name.size() <= 63) return name;
    // name[63] is the first byte to go. If it continues a character, the cut moves back to where
    // that character begins: with 62 ASCII bytes and a two-byte character at 62 and 63, end drops
    // to 62 and the character is left out whole.
    size_t end = 63;
    while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// Turns one whole message other than System Exclusive into an event; false
// when it is not one.
bool encode(const uint8_t* data, size_t length, snd_seq_event_t& ev) {
    snd_seq_ev_clear(&ev);
    // One encoder per sending thread: encoding keeps state between bytes.
    struct Encoder {
        snd_midi_event_t* e = nullptr;
        // 16 bytes are ample, as MIDI messages other than System Exclusive have at most three.
        Encoder() { snd_midi_event_new(16, &e); }
        ~Encoder() {
            if (e) snd_midi_event_free(e);
        }
    };
    thread_local Encoder encoder;
    if (!encoder.e) return false;
    // Drops a half-read message or running status left by an earlier call, so each call is judged
    // by its own bytes.
    snd_midi_event_reset_encode(encoder.e);
    long used = snd_midi_event_encode(encoder.e, data, static_cast<long>(length), &ev);
    // The encoder stops after one event. 90 3C 40 80 3C 00 uses 3 of 6 bytes and is refused as two
    // messages; 90 3C uses both bytes but completes no event, which the type shows.
    return used == static_cast<long>(length) && ev.type != SND_SEQ_EVENT_NONE;
}

// Long System Exclusive messages go out in pieces of this size, as the
// kernel's own MIDI clients send them: one event of 64 KiB would not fit the
// sequencer's memory pool. Receivers join the pieces.
constexpr size_t kSysexPiece = 256;

// Calls come from the program's threads, input from one reader thread. callLock_ covers the
// sequencer handle, mapLock_ the tables, and dispatchLock_ a callback in progress. deliver() takes
// mapLock_ inside dispatchLock_; callLock_ and mapLock_ are not held together. Own ports are kept
// in own_ and ownPort_, the ports of other clients in refOf_ and addrOf_, which scan() fills and
// both scan() and forget() prune.
class AlsaMidi final : public MidiSystem {
public:
    // Takes over the open handle; the destructor closes it whether or not start() has run.
    explicit AlsaMidi(snd_seq_t* seq) : seq_(seq) {}

    ~AlsaMidi() override {
        // The reader uses the handle and the decoder, so it has to end before either is freed. Its
        // poll times out after 200 ms, which bounds how long an idle reader takes to see stop_.
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (decoder_) snd_midi_event_free(decoder_);
        snd_seq_close(seq_);
    }

    const char* name() const override { return "ALSA"; }

    int start(const std::string& clientName) override {
        std::lock_guard lock(callLock_);
        int rc = snd_seq_set_client_name(seq_, clientName.c_str());
        if (rc < 0) return rc;
        // Room for a whole System Exclusive message that another program
        // sends in one event.
        snd_seq_set_input_buffer_size(seq_, 2 * kLargestMessage);
        self_ = snd_seq_client_id(seq_);
        if (self_ < 0) return self_;
        noticePort_ = snd_seq_create_simple_port(seq_, "notices", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                 SND_SEQ_PORT_TYPE_APPLICATION);
        if (noticePort_ < 0) return noticePort_;
        rc = snd_seq_connect_from(seq_, noticePort_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        if (rc < 0) return rc;
        rc = snd_midi_event_new(256, &decoder_);
        if (rc < 0) return rc;
        // Each event is handed on as a packet of its own, so every message needs its status byte;
        // with running status, a second note-on would come out as two data bytes.
        snd_midi_event_no_status(decoder_, 1);
        // Started last, because the reader uses self_, noticePort_ and decoder_ without a lock. A
        // failure above returns with no thread running, and the destructor frees what was made.
        reader_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "alsa-midi-in");
            readLoop();
        });
        // Until this is set, scan() lists nothing and createEndpoint() answers kNoClient.
        started_ = true;
        return kOk;
    }

    std::vector<Ref> sources() override { return scan(true); }
    std::vector<Ref> destinations() override { return scan(false); }

    int createSource(const std::string& name, Ref& out) override {
        // Capabilities are seen from the other programs: they read from our source and write to
        // our destination.
        return createEndpoint(name, Kind::Source, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, nullptr, out);
    }

    int createDestination(const std::string& name, ReadProc read, Ref& out) override {
        return createEndpoint(name, Kind::Destination, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                              std::make_shared<ReadProc>(std::move(read)), out);
    }

    int disposeEndpoint(Ref endpoint) override {
        int port = -1;
        {
            // The order matters. Once the entry is gone, deliver() finds no function for the port,
            // and taking dispatchLock_ then waits for a callback that had already found it. Only
            // after that is the port deleted.
            std::lock_guard lock(mapLock_);
            auto it = own_.find(endpoint);
            if (it == own_.end() || (it->second.kind != Kind::Source && it->second.kind != Kind::Destination))
                return kObjectNotFound;
            port = it->second.port;
            own_.erase(it);
            ownPort_.erase(port);
        }
        { std::lock_guard wait(dispatchLock_); } // a read under way ends first
        int rc;
        {
            std::lock_guard lock(callLock_);
            rc = snd_seq_delete_simple_port(seq_, port);
        }
        dropObject(endpoint);
        post({kObjectRemoved, endpoint});
        post({kSetupChanged, 0});
        // The endpoint has left the tables even when ALSA reports an error here.
        return rc < 0 ? rc : kOk;
    }

    int received(Ref source, const uint8_t* data, size_t length) override {
        int port = ownPortOf(source, Kind::Source);
        if (port < 0) return kObjectNotFound;
        // With no address given, the event goes to whoever has subscribed to the source's port.
        return output(port, nullptr, data, length);
    }

    int createInputPort(const std::string& name, InputProc read, Ref& out) override {
        // Without SUBS_WRITE, and with NO_EXPORT, other programs cannot subscribe the port and
        // scan() skips it; our own client can still connect it in connectSource().
        return createEndpoint(name, Kind::InputPort, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, nullptr, out,
                              std::make_shared<InputProc>(std::move(read)));
    }

    int createOutputPort(const std::string& name, Ref& out) override {
        return createEndpoint(name, Kind::OutputPort, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT, nullptr, out);
    }

    // Takes the same steps as disposeEndpoint() but posts no notices, since input and output ports
    // appear in neither list.
    int disposePort(Ref portRef) override {
        int port = -1;
        {
            std::lock_guard lock(mapLock_);
            auto it = own_.find(portRef);
            if (it == own_.end() || (it->second.kind != Kind::InputPort && it->second.kind != Kind::OutputPort))
                return kObjectNotFound;
            port = it->second.port;
            own_.erase(it);
            ownPort_.erase(port);
        }
        { std::lock_guard wait(dispatchLock_); }
        int rc;
        {
            std::lock_guard lock(callLock_);
            rc = snd_seq_delete_simple_port(seq_, port);
        }
        dropObject(portRef);
        return rc < 0 ? rc : kOk;
    }

    int connectSource(Ref inputPort, Ref source, void* sourceRef) override {
        int port = ownPortOf(inputPort, Kind::InputPort);
        if (port < 0) return kObjectNotFound;
        Addr from;
        if (!addressOf(source, Kind::Source, from)) return kObjectNotFound;
        int rc;
        {
            std::lock_guard lock(callLock_);
            rc = snd_seq_connect_from(seq_, port, from.first, from.second);
        }
        if (rc < 0) return rc;
        std::lock_guard lock(mapLock_);
        // Looked up again because mapLock_ was free during the ALSA call and the port may have
        // been disposed of. The entry is keyed by address, as that is what an incoming event
        // carries.
        auto it = own_.find(inputPort);
        if (it != own_.end()) it->second.sources[from] = {source, sourceRef};
        return kOk;
    }

    int disconnectSource(Ref inputPort, Ref source) override {
        int port = ownPortOf(inputPort, Kind::InputPort);
        if (port < 0) return kObjectNotFound;
        Addr from{-1, -1};
        {
            std::lock_guard lock(mapLock_);
            auto it = own_.find(inputPort);
            if (it == own_.end()) return kObjectNotFound;
            // Searched by reference rather than through addressOf(): when the source's client has
            // left, forget() has removed its address there, but this entry still has it.
            for (auto s = it->second.sources.begin(); s != it->second.sources.end(); ++s)
                if (s->second.first == source) {
                    from = s->first;
                    it->second.sources.erase(s);
                    break;
                }
        }
        if (from.first < 0) return kObjectNotFound;
        { std::lock_guard wait(dispatchLock_); }
        // Unless this call comes from a callback, none is running for the source by now, and no
        // new one can start without the erased entry.
        std::lock_guard lock(callLock_);
        int rc = snd_seq_disconnect_from(seq_, port, from.first, from.second);
        // The source may be gone already, which ends the subscription too.
        return rc < 0 && rc != -ENOENT ? rc : kOk;
    }

    int send(Ref outputPort, Ref destination, const uint8_t* data, size_t length) override {
        int port = ownPortOf(outputPort, Kind::OutputPort);
        if (port < 0) return kObjectNotFound;
        Addr to;
        if (!addressOf(destination, Kind::Destination, to)) return kObjectNotFound;
        // Sent straight to the destination's address, so the two ports need no subscription.
        return output(port, &to, data, length);
    }

private:
    // The functions are shared so that deliver() can keep one alive while its entry is erased.
    struct Own {
        Kind kind;
        int port;
        std::shared_ptr<ReadProc> read;                // destinations
        std::shared_ptr<InputProc> input;              // input ports
        std::map<Addr, std::pair<Ref, void*>> sources; // input ports: connected sources
    };
    // A two-way port is a source and a destination at one address, so the direction is part of the
    // key and the port gets two references.
    struct Key {
        Addr addr;
        bool source;
        bool operator<(const Key& o) const { return std::tie(addr, source) < std::tie(o.addr, o.source); }
    };

    int createEndpoint(const std::string& name, Kind kind, unsigned caps, std::shared_ptr<ReadProc> read, Ref& out,
                       std::shared_ptr<InputProc> input = nullptr) {
        if (!started_) return kNoClient;
        int port;
        {
            std::lock_guard lock(callLock_);
            port = snd_seq_create_simple_port(seq_, alsaName(name).c_str(), caps,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        }
        if (port < 0) return port;
        // The object keeps the full name; only the copy given to ALSA is shortened.
        out = addObject(object(kind, true, name));
        {
            std::lock_guard lock(mapLock_);
            // Entered before the notices below, so a scan() that follows them finds the endpoint.
            own_[out] = Own{kind, port, std::move(read), std::move(input), {}};
            ownPort_[port] = out;
        }
        if (kind == Kind::Source || kind == Kind::Destination) {
            post({kObjectAdded, out});
            post({kSetupChanged, 0});
        }
        return kOk;
    }

    // Gives -1 both for an unknown reference and for one of another kind, so an output port passed
    // as an input port counts as not found.
    int ownPortOf(Ref ref, Kind kind) {
        std::lock_guard lock(mapLock_);
        auto it = own_.find(ref);
        return it != own_.end() && it->second.kind == kind ? it->second.port : -1;
    }

    bool addressOf(Ref ref, Kind kind, Addr& out) {
        std::lock_guard lock(mapLock_);
        auto own = own_.find(ref);
        // Own endpoints are not in addrOf_, so they are looked up first and paired with our client
        // number.
        if (own != own_.end()) {
            if (own->second.kind != kind) return false;
            out = {self_, own->second.port};
            return true;
        }
        auto it = addrOf_.find(ref);
        if (it == addrOf_.end() || it->second.source != (kind == Kind::Source)) return false;
        out = it->second.addr;
        return true;
    }

    // One message from our port, to its subscribers or to one destination.
    int output(int port, const Addr* to, const uint8_t* data, size_t length) {
        if (length == 0 || length > kLargestMessage) return kNotSent;
        auto address = [&](snd_seq_event_t& ev) {
            snd_seq_ev_set_source(&ev, port);
            if (to)
                snd_seq_ev_set_dest(&ev, to->first, to->second);
            else
                snd_seq_ev_set_subs(&ev);
            // Bypasses the sequencer's queues: the event is passed on at once, not at a scheduled
            // time.
            snd_seq_ev_set_direct(&ev);
        };
        snd_seq_event_t ev;
        if (data[0] != 0xF0) {
            if (!encode(data, length, ev)) return kNotSent;
            address(ev);
            std::lock_guard lock(callLock_);
            int rc = snd_seq_event_output_direct(seq_, &ev);
            return rc < 0 ? rc : kOk;
        }
        std::lock_guard lock(callLock_); // the pieces of one message stay together
        // A message of 600 bytes goes out as 256, 256 and 88. When a piece fails, the ones before
        // it have already been sent.
        for (size_t at = 0; at < length; at += kSysexPiece) {
            snd_seq_ev_clear(&ev);
            snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(std::min(kSysexPiece, length - at)),
                                 const_cast<uint8_t*>(data + at));
            address(ev);
            int rc = snd_seq_event_output_direct(seq_, &ev);
            if (rc < 0) return rc;
        }
        return kOk;
    }

    std::vector<Ref> scan(bool wantSources) {
        std::vector<Ref> out;
        if (!started_) return out;
        unsigned need = wantSources ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                    : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        struct Seen {
            Addr addr;
            std::string name, display;
        };
        // The port list is complete before the tables are touched, because pruning needs to know
        // everything that is present.
        std::vector<Seen> seen;
        {
            std::lock_guard lock(callLock_);
            snd_seq_client_info_t* client;
            snd_seq_port_info_t* port;
            snd_seq_client_info_alloca(&client);
            snd_seq_port_info_alloca(&port);
            // -1 starts the query before the first client; the ports of each client below are
            // walked the same way.
            snd_seq_client_info_set_client(client, -1);
            while (snd_seq_query_next_client(seq_, client) >= 0) {
                int c = snd_seq_client_info_get_client(client);
                if (c == SND_SEQ_CLIENT_SYSTEM) continue;
                std::string clientName = snd_seq_client_info_get_name(client);
                snd_seq_port_info_set_client(port, c);
                snd_seq_port_info_set_port(port, -1);
                while (snd_seq_query_next_port(seq_, port) >= 0) {
                    unsigned caps = snd_seq_port_info_get_capability(port);
                    // Both bits are required, so a port that is readable but closed to subscribers
                    // is not listed as a source.
                    if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                    std::string portName = snd_seq_port_info_get_name(port);
                    // A device port's own name often repeats its card's name.
                    std::string display = portName.rfind(clientName, 0) == 0 ? portName : clientName + " " + portName;
                    seen.push_back({{c, snd_seq_port_info_get_port(port)}, portName, display});
                }
            }
        }
        std::vector<Ref> gone;
        std::vector<std::pair<Ref, Seen>> renamed;
        {
            std::lock_guard lock(mapLock_);
            std::set<Ref> present;
            for (auto& s : seen) {
                if (s.addr.first == self_) {
                    // Own ports got their references in createEndpoint(). One that is not in
                    // ownPort_ is just being made or disposed of, and is left out.
                    auto it = ownPort_.find(s.addr.second);
                    Kind kind = wantSources ? Kind::Source : Kind::Destination;
                    if (it != ownPort_.end() && own_[it->second].kind == kind) out.push_back(it->second);
                    continue;
                }
                Key key{s.addr, wantSources};
                auto it = refOf_.find(key);
                Ref ref;
                // A known address keeps its reference from scan to scan; only a new one gets an
                // object.
                if (it == refOf_.end()) {
                    ref = addObject(object(wantSources ? Kind::Source : Kind::Destination, false, s.name, s.display));
                    refOf_[key] = ref;
                    addrOf_[ref] = key;
                } else {
                    ref = it->second;
                    renamed.emplace_back(ref, s);
                }
                present.insert(ref);
                out.push_back(ref);
            }
            for (auto it = addrOf_.begin(); it != addrOf_.end();) {
                // present covers one direction only. Without the test of the direction, listing
                // the sources would remove the destinations of other clients.
                if (it->second.source == wantSources && !present.count(it->first)) {
                    gone.push_back(it->first);
                    refOf_.erase(it->second);
                    it = addrOf_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& [ref, s] : renamed) renameObject(ref, s.name, s.display);
        for (Ref ref : gone) dropObject(ref);
        return out;
    }

    // Forgets every listed object of a client (or one port of it) that left.
    void forget(int client, int port) {
        std::vector<Ref> gone;
        {
            std::lock_guard lock(mapLock_);
            for (auto it = addrOf_.begin(); it != addrOf_.end();) {
                // A negative port matches every port of the client. A two-way port can match twice
                // and then loses both references.
                if (it->second.addr.first == client && (port < 0 || it->second.addr.second == port)) {
                    gone.push_back(it->first);
                    refOf_.erase(it->second);
                    it = addrOf_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Ref ref : gone) {
            dropObject(ref);
            post({kObjectRemoved, ref});
        }
    }

    void announce(const snd_seq_event_t& ev) {
        const snd_seq_addr_t& a = ev.data.addr;
        if (a.client == self_) return; // our own changes are told where they are made
        switch (ev.type) {
        case SND_SEQ_EVENT_CLIENT_EXIT:
            forget(a.client, -1);
            break;
        case SND_SEQ_EVENT_PORT_EXIT:
            forget(a.client, a.port);
            break;
        case SND_SEQ_EVENT_PORT_START:
            // The port has no reference until a scan() lists it, so the notice carries 0.
            post({kObjectAdded, 0});
            break;
        // These leave the references alone; the next scan() picks up changed names and
        // capabilities.
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_CHANGE:
            break;
        default:
            return; // subscriptions change nothing that is listed
        }
        post({kSetupChanged, 0});
    }

    void deliver(const snd_seq_event_t& ev) {
        uint8_t bytes[256];
        Packet packet;
        if (ev.type == SND_SEQ_EVENT_SYSEX) {
            // A long System Exclusive message may come in several pieces; the
            // reader's framing joins them.
            packet = {static_cast<const uint8_t*>(ev.data.ext.ptr), ev.data.ext.len};
        } else {
            long n = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &ev);
            // Sequencer events that have no MIDI form give no bytes and are dropped.
            if (n <= 0) return;
            packet = {bytes, static_cast<size_t>(n)};
        }
        if (packet.length == 0) return;
        // Held until the callback returns; the dispose and disconnect calls wait on it. The packet
        // points into bytes or into the event, so a callback must copy whatever it wants to keep.
        std::lock_guard dispatch(dispatchLock_);
        std::shared_ptr<ReadProc> read;
        std::shared_ptr<InputProc> input;
        void* sourceRef = nullptr;
        {
            // Released before the callback, which may send or connect: those calls take mapLock_,
            // and it is not recursive.
            std::lock_guard lock(mapLock_);
            auto it = ownPort_.find(ev.dest.port);
            if (it == ownPort_.end()) return;
            Own& own = own_[it->second];
            if (own.kind == Kind::Destination) {
                read = own.read;
            } else if (own.kind == Kind::InputPort) {
                // The sender's address selects the connection and its sourceRef; an event from a
                // source that is not connected is dropped.
                auto s = own.sources.find({ev.source.client, ev.source.port});
                if (s == own.sources.end()) return;
                input = own.input;
                sourceRef = s->second.second;
            }
        }
        if (read && *read) (*read)(PacketList(&packet, 1));
        if (input && *input) (*input)(PacketList(&packet, 1), sourceRef);
    }

    void readLoop() {
        int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(count > 0 ? count : 0);
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        while (!stop_) {
            // A timeout or an interrupted poll leads back to the test of stop_.
            if (poll(fds.data(), fds.size(), 200) <= 0) continue;
            // One input call may fetch several events into the library's buffer, where poll() does
            // not see them, so the loop empties it before polling again. The 0 in the condition
            // counts that buffer without fetching more; events left in the kernel wake the next
            // poll.
            do {
                snd_seq_event_t* ev = nullptr;
                int rc = snd_seq_event_input(seq_, &ev);
                if (rc == -ENOSPC) continue; // the kernel dropped events; go on with what follows
                if (rc < 0 || !ev) break;
                if (ev->dest.port == noticePort_)
                    announce(*ev);
                else
                    deliver(*ev);
            } while (snd_seq_event_input_pending(seq_, 0) > 0);
        }
    }

    snd_seq_t* seq_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    int self_ = -1;
    int noticePort_ = -1;
    snd_midi_event_t* decoder_ = nullptr; // reader thread only
    std::thread reader_;
    // Every call into the sequencer except input, which only the reader makes.
    std::mutex callLock_;
    // Guards the four maps below. own_ and ownPort_ mirror each other, as do refOf_ and addrOf_,
    // so each pair has to change within one hold of the lock.
    std::mutex mapLock_;
    std::map<Ref, Own> own_;
    std::map<int, Ref> ownPort_;
    std::map<Key, Ref> refOf_;
    std::map<Ref, Key> addrOf_;
    // Recursive because a callback on the reader thread may itself dispose of an endpoint or
    // disconnect a source, which locks it again.
    std::recursive_mutex dispatchLock_;
};

} // namespace

std::unique_ptr<MidiSystem> openAlsa(int& status) {
    // The library would print its own complaint on standard error when the
    // sequencer is missing; the status says it all.
    snd_lib_error_set_handler(quietAlsa);
    snd_seq_t* seq = nullptr;
    // Mode 0 makes input block when nothing is there, which is why readLoop() polls first. The
    // system returned below has no ports yet; start() makes the first one.
    status = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (status < 0 || !seq) return nullptr;
    return std::make_unique<AlsaMidi>(seq);
}

} // namespace orvane::midisys
