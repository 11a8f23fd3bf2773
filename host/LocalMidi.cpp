/*
 * Keeps the wanted MIDI devices open, sends to them and passes on what they send. The work thread
 * alternates scan, which records the sides the MIDI system lists, with sync, which opens or closes
 * them until they match the wanted set. Outgoing messages go from send through a queue to the send
 * thread; incoming ones go from the input port through framing and an echo filter to the caller's
 * Input. State is shared in Core under stateMutex, while the queue and each device's output and
 * echoes have locks of their own. Calls that may block in the MIDI system run without stateMutex.
 */
#include "host/LocalMidi.h"

#include "midi/TextWidth.h"

#include <pthread.h>

namespace orvane {

namespace {

constexpr uint64_t kSysexLimit = 65536; // so at most 65535 bytes before F7
// Scans also run without a notification from the MIDI system, at about this interval.
constexpr uint64_t kScanEveryMs = 1500;
constexpr uint64_t kSettleMs = 800; // a side that (re)appears is given this long before it is opened
constexpr uint64_t kBusyRetryMs = 3000;
constexpr uint64_t kRetryMs = 2000;
constexpr size_t kQueueLimit = 20000; // so at most 20001 wait
constexpr size_t kEchoEntries = 256;
// How long a sent message can cancel an equal one coming back.
constexpr uint64_t kEchoMs = 60;
constexpr const char* kBusyText = "Another program is using this device on its own. Orvane tries again every 3 s.";

} // namespace

// A short fingerprint, so the echo list needn't keep whole messages. The unsigned arithmetic wraps
// by design. Different messages can share a value, which is why entries live briefly and are used
// up once.
uint32_t LocalMidi::echoValue(const uint8_t* bytes, size_t length) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash ^ static_cast<uint32_t>(length);
}

// Owned jointly by the LocalMidi and its two threads, so a thread stuck in the MIDI system still
// has valid data after the LocalMidi is gone.
struct LocalMidi::Core {
    std::wstring prefix;
    Input input;
    std::mutex stateMutex;
    std::condition_variable workWake;
    // Keyed by id, such as "in:Piano". A side that vanishes is marked absent but stays here, so
    // its counters survive a replug.
    std::map<std::string, std::shared_ptr<Dev>> sides;
    std::set<std::string> wanted;
    std::set<std::string> forcedBusy;
    std::set<std::string> hidden;
    std::atomic<bool> stop{false};
    bool rescanWanted = true;
    std::thread workThread;
    std::thread sendThread;
    // Set as a thread's last step and polled by the destructor, which can so decide between
    // joining and detaching without blocking.
    std::atomic<bool> workDone{false};
    std::atomic<bool> sendDone{false};
    std::mutex sendMutex;
    std::condition_variable sendWake;
    std::deque<std::pair<std::shared_ptr<Dev>, std::vector<uint8_t>>> sendQueue;
    std::atomic<bool> working{false};
    BusyMark<std::string> busyMark;
    // The MIDI system's side of this object.
    midisys::MidiSystem* system = nullptr;
    midisys::Ref inPort = 0;
    midisys::Ref outPort = 0;
    int listenerId = 0;

    // busy and done bracket work that may hang in the MIDI system; health reads the mark against
    // the current time.
    void busy(std::string text) { busyMark.busy(std::move(text), mac::midi::nowMs()); }
    void done() { busyMark.done(); }
    // "ALSA refused to open it (ALSA error -16)."
    std::string refused(const std::string& what, int code) const {
        if (!system) return "The MIDI system refused " + what + " (error " + std::to_string(code) + ").";
        std::string facility = system->name();
        return facility + " refused " + what + " (" + facility + " error " + std::to_string(code) + ").";
    }
    // The caller must hold stateMutex.
    bool anyOpenLocked() const {
        for (auto& [id, dev] : sides)
            if (dev->open) return true;
        return false;
    }

    void work();
    void scan();
    void sync();
    void openSide(Dev& dev, std::string& state, std::string& error);
    midisys::Ref findEndpoint(bool input, const std::string& name);
    void sendLoop();
    void receiveFromDevice(Dev& in, const uint8_t* bytes, size_t length);
};

void LocalMidi::Core::work() {
    bool scanned = false;
    uint64_t lastScan = 0;
    std::unique_lock lock(stateMutex);
    for (;;) {
        // Wakes after 300 ms at the latest, which is how sync notices settle and retry times that
        // have run out.
        workWake.wait_for(lock, std::chrono::milliseconds(300), [&] { return stop || rescanWanted; });
        if (stop && wanted.empty() && !anyOpenLocked()) break;
        working = true;
        bool doScan = rescanWanted || !scanned || mac::midi::nowMs() - lastScan > kScanEveryMs;
        // Cleared before the lock is released, so a change reported during the scan causes another
        // scan instead of being lost.
        rescanWanted = false;
        // scan and sync take stateMutex themselves, so holding it here would deadlock.
        lock.unlock();
        if (doScan) {
            scan();
            lastScan = mac::midi::nowMs();
            scanned = true;
        }
        sync();
        lock.lock();
        working = false;
        // The destructor has emptied wanted, so the sync just done closes what was open and the
        // loop can end.
        if (stop && !anyOpenLocked()) break;
    }
    working = false;
    workDone = true;
}

// Reads the names from the MIDI system first, without the lock, and then merges them into sides
// under it.
void LocalMidi::Core::scan() {
    struct Note {
        std::string id, name;
        bool input, ours;
        int index;
    };
    std::vector<Note> notes;
    std::string mine = narrow(prefix);
    busy("listing MIDI devices");
    if (system) {
        for (bool input : {true, false}) {
            std::map<std::string, int> seen;
            std::vector<midisys::Ref> list = input ? system->sources() : system->destinations();
            for (size_t i = 0; i < list.size(); ++i) {
                std::string display = mac::midi::displayName(list[i]);
                if (display.empty()) continue;
                // Equal display names are numbered in list order: the second "Piano" becomes
                // "Piano #2". Inputs and outputs are counted apart.
                int n = ++seen[display];
                std::string name = n == 1 ? display : display + " #" + std::to_string(n);
                // A name that begins with the prefix marks a side as our own; sync never opens
                // those.
                notes.push_back(
                    {(input ? "in:" : "out:") + name, name, input, display.rfind(mine, 0) == 0, static_cast<int>(i)});
            }
        }
    }
    done();
    uint64_t now = mac::midi::nowMs();
    std::lock_guard lock(stateMutex);
    std::set<std::string> listed;
    for (auto& note : notes)
        if (!hidden.count(note.id)) listed.insert(note.id);
    for (auto& [id, dev] : sides) {
        if (!listed.count(id)) {
            dev->present = false;
            // Zero makes the settle time start afresh when the side returns.
            dev->presentSince = 0;
        }
    }
    for (auto& note : notes) {
        if (hidden.count(note.id)) continue;
        std::shared_ptr<Dev>& dev = sides[note.id];
        if (!dev) {
            dev = std::make_shared<Dev>();
            dev->id = note.id;
            dev->name = note.name;
            dev->input = note.input;
            dev->owner = this;
            // The output with the same name as this side; receiveFromDevice looks there for
            // echoes.
            dev->echoSide = "out:" + note.name;
        }
        // Stamped when a side appears, not on each scan, or the settle time would never run out.
        if (!dev->present || dev->presentSince == 0) dev->presentSince = now;
        dev->present = true;
        dev->ours = note.ours;
        dev->index = note.index;
        // A returning side forgets its old retry time and waits for the settle time alone.
        if (dev->state == "unplugged") {
            dev->state = "closed";
            dev->retryAt = 0;
        }
    }
}

// Looks the endpoint up afresh by name, since an earlier list may be out of date. Needs a MIDI
// system; gives 0 when nothing matches.
midisys::Ref LocalMidi::Core::findEndpoint(bool input, const std::string& name) {
    // "X #2" is the second side whose display name is X.
    std::string base = name;
    long ordinal = 1;
    size_t mark = name.rfind(" #");
    // "Pad #2" splits into "Pad" and 2. The mark counts just when a digit follows it.
    if (mark != std::string::npos && mark + 2 < name.size() && name[mark + 2] >= '0' && name[mark + 2] <= '9') {
        base = name.substr(0, mark);
        ordinal = 0;
        // Stops growing once it reaches 1000000, so the result is at most 9999999 and fits a
        // 32-bit long.
        for (size_t i = mark + 2; i < name.size() && name[i] >= '0' && name[i] <= '9' && ordinal < 1000000; ++i)
            ordinal = ordinal * 10 + (name[i] - '0');
    }
    std::vector<midisys::Ref> list = input ? system->sources() : system->destinations();
    long n = 0;
    for (midisys::Ref ref : list)
        if (mac::midi::displayName(ref) == base && ++n == ordinal) return ref;
    // A side whose own display name looks like "X #2" was given no number
    // by the scan: it is the first of that whole name.
    if (base != name)
        for (midisys::Ref ref : list)
            if (mac::midi::displayName(ref) == name) return ref;
    return 0;
}

// Runs on the work thread without stateMutex, as connecting may block. The outcome goes back
// through state and error, which sync stores under the lock.
void LocalMidi::Core::openSide(Dev& dev, std::string& state, std::string& error) {
    bool forced;
    {
        std::lock_guard lock(stateMutex);
        forced = forcedBusy.count(dev.id) > 0;
    }
    midisys::Ref endpoint = forced || !system ? 0 : findEndpoint(dev.input, dev.name);
    if (forced) {
        state = "busy";
        error = kBusyText;
        return;
    }
    if (!endpoint && system) {
        state = "unplugged";
        error = std::string(system->name()) + " doesn't list it any more.";
        return;
    }
    int rc;
    if (dev.input) {
        // Made ready before connecting, because packets may arrive before connectSource returns.
        // The reset drops any half message from an earlier connection.
        dev.stopped = false;
        dev.framing.reset(kSysexLimit);
        dev.endpoint = endpoint;
        // The address of dev comes back as sourceRef in the input function. A missing port gives
        // -1 and ends in the "error" state.
        rc = inPort ? system->connectSource(inPort, endpoint, &dev) : -1;
        if (rc == midisys::kOk)
            dev.open = true;
        else
            dev.stopped = true;
    } else {
        // An output has nothing to connect: it is open once endpoint and flag are set, and the
        // lock shows both to the send thread together.
        std::lock_guard lock(dev.outputLock);
        dev.endpoint = endpoint;
        dev.open = outPort != 0;
        rc = outPort ? midisys::kOk : -1;
    }
    if (rc == midisys::kBusy) {
        // Another program holds the device for itself (the sequencer says so).
        state = "busy";
        error = kBusyText;
    } else if (rc != midisys::kOk) {
        state = "error";
        error = refused("to open it", rc);
    } else {
        state = "open";
        error.clear();
    }
}

// Decides under the lock what to open and close, then does it without the lock, so devices and
// send aren't held up by a slow device.
void LocalMidi::Core::sync() {
    struct Job {
        std::shared_ptr<Dev> dev;
        bool open;
    };
    std::vector<Job> jobs;
    uint64_t now = mac::midi::nowMs();
    {
        std::lock_guard lock(stateMutex);
        for (auto& [id, dev] : sides) {
            bool w = wanted.count(id) > 0, p = dev->present, o = dev->open;
            if (dev->ours) {
                dev->state = "ours";
                continue;
            }
            if (!p && !o) dev->state = w ? "unplugged" : "closed";
            // A side that appeared at 10000 ms is opened by the first pass at 10800 ms or later,
            // unless a failed try set a later retry time.
            if (w && p && !o && now >= dev->retryAt && now - dev->presentSince >= kSettleMs)
                jobs.push_back({dev, true});
            // Closes a side that is no longer wanted or no longer there.
            if (o && !(w && p)) jobs.push_back({dev, false});
            // Once nobody wants the side, an old failure is no longer shown.
            if (!o && p && !w && (dev->state == "busy" || dev->state == "error")) {
                dev->state = "closed";
                dev->error.clear();
            }
        }
    }
    for (auto& job : jobs) {
        Dev& dev = *job.dev;
        busy((job.open ? "opening " : "closing ") + dev.name);
        std::string state, error;
        if (job.open) {
            openSide(dev, state, error);
        } else {
            if (dev.input) {
                // Set before disconnecting, so packets still under way are ignored.
                dev.stopped = true;
                if (inPort && dev.endpoint) system->disconnectSource(inPort, dev.endpoint);
                dev.open = false;
            } else {
                // Waits for a send in progress on this output to finish.
                std::lock_guard lock(dev.outputLock);
                dev.open = false;
            }
        }
        done();
        // Taken after the attempt, so a slow open doesn't eat into the wait before the next: 3000
        // ms when busy, 2000 ms after an error.
        uint64_t after = mac::midi::nowMs();
        std::lock_guard lock(stateMutex); // the counters are read under it too
        if (!job.open) {
            state = dev.present ? "closed" : "unplugged";
            ++dev.closes;
        } else if (state == "open") {
            ++dev.opens;
        }
        dev.state = state;
        dev.error = error;
        dev.retryAt = state == "busy"                            ? after + kBusyRetryMs
                      : state == "error" || state == "unplugged" ? after + kRetryMs
                                                                 : 0;
    }
}

// A single thread takes messages from the front, so they go out in queue order. After stop it
// still empties the queue before it ends.
void LocalMidi::Core::sendLoop() {
    midisys::Ref port = outPort;
    for (;;) {
        std::pair<std::shared_ptr<Dev>, std::vector<uint8_t>> item;
        {
            std::unique_lock lock(sendMutex);
            sendWake.wait(lock, [&] { return !sendQueue.empty() || stop; });
            if (sendQueue.empty()) break;
            // Moved out of the queue, so sendMutex is free while the device takes the message.
            item = std::move(sendQueue.front());
            sendQueue.pop_front();
        }
        Dev& dev = *item.first;
        // Held through the send, so sync can't close the output halfway.
        std::lock_guard out(dev.outputLock);
        if (!dev.open || !dev.endpoint || !port) continue; // closed meanwhile: dropped
        int rc = system->send(port, dev.endpoint, item.second.data(), item.second.size());
        if (rc != midisys::kOk) {
            // Taken while outputLock is held. Code that holds stateMutex must therefore never wait
            // for an outputLock, or the two threads could block each other. The device stays open;
            // just its error text changes.
            std::lock_guard lock(stateMutex);
            dev.error = refused("a message", rc);
        }
    }
    sendDone = true;
}

// Drops a message that equals one sent to the output of the same name a moment ago, as devices may
// return what they receive; the rest is counted and handed to input.
void LocalMidi::Core::receiveFromDevice(Dev& in, const uint8_t* bytes, size_t length) {
    std::shared_ptr<Dev> out;
    {
        std::lock_guard lock(stateMutex);
        auto it = sides.find(in.echoSide);
        if (it != sides.end()) out = it->second;
    }
    uint64_t now = mac::midi::nowMs();
    if (out) {
        uint32_t value = echoValue(bytes, length);
        std::lock_guard lock(out->echoLock);
        auto& echoes = out->echoes;
        // Oldest entries are in front. One sent at 1000 still counts at 1060 and is gone at 1061.
        // The first comparison guards the unsigned subtraction against an entry newer than now.
        while (!echoes.empty() && now > echoes.front().second && now - echoes.front().second > kEchoMs)
            echoes.pop_front();
        for (auto it = echoes.begin(); it != echoes.end(); ++it) {
            if (it->first == value) {
                // One sent message cancels one arrival; a second equal message passes as played.
                echoes.erase(it);
                ++in.echoDropped;
                return;
            }
        }
    }
    ++in.messages;
    in.lastMs = now;
    // None of the locks above is held here, so input may call send or devices.
    if (input) input(in.id, bytes, length);
}

LocalMidi::LocalMidi(const std::wstring& prefix, Input input) : core_(std::make_shared<Core>()) {
    Core& c = *core_;
    c.prefix = prefix;
    c.input = std::move(input);
    std::string why;
    c.system = mac::midi::client(why);
    if (c.system) {
        // Weak, so that a port left with the MIDI system doesn't keep the core alive.
        std::weak_ptr<Core> weak = core_;
        midisys::InputProc inProc = [weak](midisys::PacketList packets, void* sourceRef) {
            auto* dev = static_cast<Dev*>(sourceRef);
            if (!dev || dev->stopped) return;
            std::shared_ptr<Core> core = weak.lock();
            if (!core) return;
            dev->framing.feed(
                packets, [&](const uint8_t* bytes, size_t length) { core->receiveFromDevice(*dev, bytes, length); });
        };
        // Without a port its devices are still listed, but opening them ends in "error".
        if (c.system->createInputPort("Orvane devices in", std::move(inProc), c.inPort) != midisys::kOk) c.inPort = 0;
        if (c.system->createOutputPort("Orvane devices out", c.outPort) != midisys::kOk) c.outPort = 0;
    }
    Core* core = core_.get();
    // Holds a plain pointer, so the destructor removes the listener before it lets go of the core.
    c.listenerId = mac::midi::addListener([core](const midisys::Notification& n) {
        if (n.messageId < midisys::kSetupChanged || n.messageId > midisys::kObjectRemoved) return;
        {
            std::lock_guard lock(core->stateMutex);
            core->rescanWanted = true;
        }
        core->workWake.notify_all();
    });
    // Started last, when system and ports are final; the threads read them without a lock.
    c.workThread = std::thread([keep = core_] {
        pthread_setname_np(pthread_self(), "midi-work");
        keep->work();
    });
    c.sendThread = std::thread([keep = core_] {
        pthread_setname_np(pthread_self(), "midi-send");
        keep->sendLoop();
    });
}

LocalMidi::~LocalMidi() {
    Core& c = *core_;
    mac::midi::removeListener(c.listenerId);
    {
        std::lock_guard lock(c.stateMutex);
        c.wanted.clear();
        c.stop = true;
    }
    c.workWake.notify_all();
    {
        // stop was set under the other mutex. Passing through this one makes sure the send thread
        // isn't between its check and its wait, where the wake-up would be missed.
        std::lock_guard lock(c.sendMutex); // the send thread sees stop when it next looks
    }
    c.sendWake.notify_all();
    // The work thread closes every open side in a last pass, the send
    // thread sends what is queued; neither is waited for longer than 4 s in
    // all. A thread still stuck in the MIDI system keeps the core alive.
    for (int waited = 0; waited < 4000 && !(c.workDone && c.sendDone); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool finished = c.workDone && c.sendDone;
    if (c.workDone)
        c.workThread.join();
    else
        c.workThread.detach();
    if (c.sendDone)
        c.sendThread.join();
    else
        c.sendThread.detach();
    // A thread that is still running may be using the ports, so they are disposed of just when
    // both have ended.
    if (finished && c.system) {
        if (c.inPort) c.system->disposePort(c.inPort);
        if (c.outPort) c.system->disposePort(c.outPort);
    }
}

void LocalMidi::setWanted(const std::set<std::string>& ids) {
    {
        std::lock_guard lock(core_->stateMutex);
        if (ids == core_->wanted) return;
        core_->wanted = ids;
    }
    core_->workWake.notify_all();
}

void LocalMidi::rescan() {
    {
        std::lock_guard lock(core_->stateMutex);
        core_->rescanWanted = true;
    }
    core_->workWake.notify_all();
}

// A snapshot taken under one lock, sorted by id, so inputs come before outputs.
std::vector<LocalMidi::Device> LocalMidi::devices() {
    std::lock_guard lock(core_->stateMutex);
    std::vector<Device> out;
    for (auto& [id, dev] : core_->sides) {
        Device d;
        d.id = dev->id;
        d.name = dev->name;
        d.input = dev->input;
        d.ours = dev->ours;
        d.present = dev->present;
        d.wanted = core_->wanted.count(id) > 0;
        d.state = dev->state;
        d.error = dev->error;
        d.messages = dev->messages;
        d.lastMs = dev->lastMs;
        d.echoDropped = dev->echoDropped;
        d.opens = dev->opens;
        d.closes = dev->closes;
        d.index = dev->index;
        out.push_back(std::move(d));
    }
    return out;
}

std::shared_ptr<LocalMidi::Dev> LocalMidi::find(const std::string& id) {
    std::lock_guard lock(core_->stateMutex);
    auto it = core_->sides.find(id);
    return it == core_->sides.end() ? nullptr : it->second;
}

// Queues the message and returns: true means accepted, not delivered. Inputs, empty messages and
// sides that aren't open are refused.
bool LocalMidi::send(const std::string& id, const uint8_t* bytes, size_t length) {
    std::shared_ptr<Dev> dev;
    {
        std::lock_guard lock(core_->stateMutex);
        auto it = core_->sides.find(id);
        if (it == core_->sides.end()) return false;
        dev = it->second;
        if (length == 0 || dev->input || dev->state != "open") return false;
    }
    uint64_t now = mac::midi::nowMs();
    {
        std::lock_guard lock(dev->echoLock);
        // Noted before the message is queued, so even an immediate echo finds its entry.
        dev->echoes.emplace_back(echoValue(bytes, length), now);
        while (dev->echoes.size() > kEchoEntries) dev->echoes.pop_front();
    }
    {
        std::lock_guard lock(core_->sendMutex);
        if (core_->sendQueue.size() > kQueueLimit) return false; // the echo entry ages out
        core_->sendQueue.emplace_back(dev, std::vector<uint8_t>(bytes, bytes + length));
    }
    core_->sendWake.notify_one();
    ++dev->messages;
    dev->lastMs = now;
    return true;
}

LocalMidi::Health LocalMidi::health() const { return core_->busyMark.health(mac::midi::nowMs()); }

// Polls every 10 ms until the work thread is between two passes; false when ms run out first. With
// ms 0 it returns false without looking.
bool LocalMidi::idle(uint64_t ms) {
    for (uint64_t waited = 0; waited < ms; waited += 10) {
        if (!core_->working) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The next scan treats a hidden side as unlisted, so an open one is closed as if unplugged.
void LocalMidi::testHide(const std::string& id, bool on) {
    {
        std::lock_guard lock(core_->stateMutex);
        if (on)
            core_->hidden.insert(id);
        else
            core_->hidden.erase(id);
        core_->rescanWanted = true;
    }
    core_->workWake.notify_all();
}

// Consulted when a side is opened; one that is already open stays open.
void LocalMidi::testForceBusy(const std::string& id, bool on) {
    {
        std::lock_guard lock(core_->stateMutex);
        if (on)
            core_->forcedBusy.insert(id);
        else
            core_->forcedBusy.erase(id);
    }
    core_->workWake.notify_all();
}

} // namespace orvane
