/*
 * Publishes pairs of virtual MIDI endpoints and tries to give each pair the identifiers stored
 * under its name, so that it looks the same from run to run. open, close and lost queue a job
 * under Core::mutex, and the worker runs it with that mutex released, so a new port starts as
 * kMaking and its outcome is read later through info. send bypasses the queue and holds only the
 * port's own lock while it hands over bytes, which keeps disposeEndpoints from taking the source
 * away meanwhile. Where both locks are held, Core::mutex comes before Port::lock. load has to
 * succeed before a queued open runs, or that port fails.
 */
#include "host/VirtualPorts.h"

#include "host/PortIds.h"
#include "midi/TextWidth.h"

#include <algorithm>
#include <pthread.h>
#include <random>
#include <set>

namespace orvane {

namespace {

constexpr uint64_t kPortSysexLimit = 65535; // so at most 65534 bytes before F7
constexpr int kIdNotConfirmed = -10843;     // the endpoints' identifiers could not be confirmed
constexpr const char* kManufacturer = "Quazel";
constexpr const char* kModel = "Orvane";
constexpr int32_t kMaxSysExSpeed = 1000000;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One generator for the whole process, seeded once.
int32_t randomUid() {
    // Concurrent draws would corrupt the generator's state, so each draw holds this lock.
    static std::mutex lock;
    static std::mt19937 draw{std::random_device{}()};
    std::lock_guard guard(lock);
    // The range is positive and leaves out 0, which stands for no identifier in Uids.
    return std::uniform_int_distribution<int32_t>(0x10000000, 0x7FFFFFF0)(draw);
}

std::wstring inQuotes(const std::wstring& name) { return L"\u201C" + name + L"\u201D"; }

} // namespace

// Everything the worker touches. The worker holds it too, so a worker still
// stuck in the MIDI system when the object is destroyed never touches freed
// memory.
struct VirtualPorts::Core {
    std::string uidPath;
    // Keyed by the UTF-8 form of the name finally used, not the one requested.
    PortUidMap uidMap;
    int listenerId = 0;
    // Set after system and backend are filled in, so a job that sees true can read both without
    // the mutex.
    std::atomic<bool> loaded{false};
    midisys::MidiSystem* system = nullptr; // set by load
    std::wstring backend;                  // its name, for error texts
    // Guards the identifier map and its path, the job queue with its two flags, the port list, and
    // each port's name and status. Jobs take it themselves for short stretches and drop it around
    // MIDI system calls.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stop = false;
    // True while a job is out of the queue but not finished; an empty queue alone does not mean
    // the worker is idle.
    bool working = false;
    std::vector<std::shared_ptr<Port>> ports;
    int nextId = 1;
    std::thread worker;
    // Has its own lock, so the health can be read without Core::mutex.
    BusyMark<std::wstring> busyMark;

    void run();
    // The caller holds the mutex, as for the other functions with Locked in their names.
    void queueLocked(std::function<void()> job) {
        jobs.push_back(std::move(job));
        wake.notify_one();
    }
    // Null for an unknown id. A failed port is still found here, because only closeJob takes ports
    // off the list.
    std::shared_ptr<Port> findLocked(int id) {
        for (auto& port : ports)
            if (port->id == id) return port;
        return nullptr;
    }
    void busy(std::wstring text) { busyMark.busy(std::move(text), mac::midi::nowMs()); }
    void done() { busyMark.done(); }
    void loadUids();
    void saveUidsLocked();
    bool nameTakenElsewhere(const std::string& name, const std::set<midisys::Ref>& own);
    int32_t keepUid(midisys::Ref endpoint, int32_t wanted);
    bool makePair(const std::shared_ptr<Port>& port, const std::string& name, Uids wanted, Uids& got,
                  std::wstring& error);
    void disposeEndpoints(Port& port);
    void openJob(const std::shared_ptr<Port>& port);
    void closeJob(const std::shared_ptr<Port>& port);
    void lostJob(const std::shared_ptr<Port>& port);
    void onNotification(const midisys::Notification& n);
    void lost(int id);
};

// Stop counts only once the queue is empty, so jobs queued before it, such as the destructor's
// disposals, still run.
void VirtualPorts::Core::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        working = false;
        wake.wait(lock, [&] { return !jobs.empty() || stop; });
        if (jobs.empty()) return;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        // Set under the same hold of the mutex as the pop, so idle and the destructor cannot see
        // an empty queue and a resting worker while this job is still to run.
        working = true;
        // The jobs lock this mutex themselves and it is not recursive, so running one with it held
        // would deadlock.
        lock.unlock();
        job();
        lock.lock();
    }
}

void VirtualPorts::Core::loadUids() {
    // Cleared first, so an empty path or a failed read leaves no identifiers from an earlier file.
    uidMap.clear();
    if (uidPath.empty()) return;
    std::string text;
    if (!readUidFile(uidPath, text)) return;
    uidMap = uidsFrom(text);
}

void VirtualPorts::Core::saveUidsLocked() {
    if (uidPath.empty()) return;
    writeUidFile(uidPath, uidsJson(uidMap));
}

// The pair uses one name for both its endpoints, so a match among either the sources or the
// destinations counts, by plain name or by display name. Endpoints in own are passed over, so this
// object's own ports do not block a name.
bool VirtualPorts::Core::nameTakenElsewhere(const std::string& name, const std::set<midisys::Ref>& own) {
    for (bool sources : {true, false}) {
        for (midisys::Ref endpoint : sources ? system->sources() : system->destinations()) {
            if (own.count(endpoint)) continue;
            if (mac::midi::stringProperty(endpoint, midisys::Property::Name) == name ||
                mac::midi::displayName(endpoint) == name)
                return true;
        }
    }
    return false;
}

// Insists on the wanted identifier for 40 tries 50 ms apart, about 2 seconds, then settles for a
// random one, and at last for whatever the endpoint already has. The result can therefore differ
// from wanted, and the jobs compare the two to decide whether to save.
int32_t VirtualPorts::Core::keepUid(midisys::Ref endpoint, int32_t wanted) {
    if (wanted != 0) {
        for (int i = 0; i < 40; ++i) {
            if (system->setInteger(endpoint, midisys::Property::UniqueId, wanted) == midisys::kOk) return wanted;
            sleepMs(50);
        }
    }
    // No pause is needed here, since each try draws a new number.
    for (int i = 0; i < 8; ++i) {
        int32_t uid = randomUid();
        if (system->setInteger(endpoint, midisys::Property::UniqueId, uid) == midisys::kOk) return uid;
    }
    return mac::midi::uniqueId(endpoint);
}

// Makes both endpoints or none: a failed attempt disposes of what it created, and after three
// attempts error is set and the port's endpoint fields are as before. Call it without port->lock,
// which it takes itself, and only when the port holds no endpoints, since success overwrites them.
bool VirtualPorts::Core::makePair(const std::shared_ptr<Port>& port, const std::string& name, Uids wanted, Uids& got,
                                  std::wstring& error) {
    std::string why;
    if (!mac::midi::client(why)) {
        error = widen(why);
        return false;
    }
    int last = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Drops any message left half received by an earlier destination.
        port->framing.reset(kPortSysexLimit);
        std::weak_ptr<Port> weak = port;
        midisys::ReadProc read = [weak](midisys::PacketList packets) {
            // This strong reference keeps the port alive until the callback returns, even if the
            // port is closed meanwhile.
            std::shared_ptr<Port> p = weak.lock();
            if (!p || !p->receive) return;
            p->framing.feed(packets, [&](const uint8_t* bytes, size_t length) { p->receive(bytes, length); });
        };
        midisys::Ref source = 0, destination = 0;
        int rc = system->createSource(name, source);
        if (rc == midisys::kOk) rc = system->createDestination(name, std::move(read), destination);
        Uids ids;
        if (rc == midisys::kOk) {
            ids.uidOut = keepUid(source, wanted.uidOut);
            ids.uidIn = keepUid(destination, wanted.uidIn);
            // Looking up each identifier must lead back to the endpoint just made. An identifier
            // of 0, or one that finds another object, fails the attempt.
            bool confirmed = source && ids.uidOut && system->findByUniqueId(ids.uidOut) == source && destination &&
                             ids.uidIn && system->findByUniqueId(ids.uidIn) == destination;
            if (!confirmed) rc = kIdNotConfirmed;
        }
        if (rc == midisys::kOk) {
            for (midisys::Ref endpoint : {source, destination}) {
                // The results are not checked: a refused property does not undo a pair whose
                // identifiers are confirmed.
                system->setString(endpoint, midisys::Property::Manufacturer, kManufacturer);
                system->setString(endpoint, midisys::Property::Model, kModel);
                system->setInteger(endpoint, midisys::Property::MaxSysExSpeed, kMaxSysExSpeed);
            }
            // send and uids read these fields on other threads, so they change together under the
            // lock and only once the pair is complete.
            std::lock_guard lock(port->lock);
            port->source = source;
            port->destination = destination;
            port->uids = ids;
            got = ids;
            return true;
        }
        // Each half is checked by itself, because the source may exist when making the destination
        // failed.
        if (source) system->disposeEndpoint(source);
        if (destination) system->disposeEndpoint(destination);
        last = rc;
        sleepMs(100);
    }
    error = backend + L" refused the port (" + backend + L" error " + std::to_wstring(last) + L").";
    return false;
}

// The fields are zeroed under the lock and the endpoints disposed of after it is released. A
// removal notice for them then matches no port in onNotification, which takes the same lock, so a
// deliberate close is not mistaken for a loss. A second call finds zeros and does nothing.
void VirtualPorts::Core::disposeEndpoints(Port& port) {
    midisys::Ref source, destination;
    {
        std::lock_guard lock(port.lock);
        source = port.source;
        destination = port.destination;
        port.source = port.destination = 0;
    }
    if (source) system->disposeEndpoint(source);
    if (destination) system->disposeEndpoint(destination);
}

// Finds a free name, looks up its stored identifiers and has makePair build the endpoints, taking
// the mutex only between the slow steps.
void VirtualPorts::Core::openJob(const std::shared_ptr<Port>& port) {
    if (!loaded) {
        std::lock_guard lock(mutex);
        port->status = L"The MIDI system is not loaded.";
        port->state = kFailed;
        return;
    }
    std::set<midisys::Ref> own;
    std::wstring requested;
    {
        std::lock_guard lock(mutex);
        for (auto& p : ports) {
            std::lock_guard portLock(p->lock);
            if (p->source) own.insert(p->source);
            if (p->destination) own.insert(p->destination);
        }
        requested = port->name;
    }
    // Looking at every endpoint's name is MIDI system work too.
    busy(L"making " + inQuotes(requested));
    std::wstring chosen;
    std::string chosenUtf8;
    // Nine names are tried at most: the requested one unchanged, then what portName makes of its
    // first 28 characters with " 2" to " 9" added. If the first is taken and the second free, the
    // loop ends at k = 2.
    for (int k = 1; k <= 9 && chosen.empty(); ++k) {
        std::wstring candidate =
            k == 1 ? requested : portName(L"", requested.substr(0, 28)) + L" " + std::to_wstring(k);
        std::string utf8 = narrow(candidate);
        if (!nameTakenElsewhere(utf8, own)) {
            chosen = candidate;
            chosenUtf8 = utf8;
        }
    }
    done();
    if (chosen.empty()) {
        std::lock_guard lock(mutex);
        port->status = L"Another program already has a port with this name.";
        port->state = kFailed;
        return;
    }
    // Stays 0 and 0 for a name not in the map, which makes keepUid go straight to random numbers.
    Uids wanted;
    {
        std::lock_guard lock(mutex);
        auto it = uidMap.find(chosenUtf8);
        if (it != uidMap.end()) wanted = it->second;
    }
    busy(L"making " + inQuotes(chosen));
    Uids got;
    std::wstring error;
    bool made = makePair(port, chosenUtf8, wanted, got, error);
    done();
    std::lock_guard lock(mutex);
    if (made) {
        // A new name always gets here, since makePair never succeeds with an identifier of 0. When
        // the stored pair was granted, the file is not written again.
        if (got != wanted) {
            uidMap[chosenUtf8] = got;
            saveUidsLocked();
        }
        // The name may have gained a number; info reports this one and lostJob reuses it.
        port->name = chosen;
        // If close was called while the pair was being made, kClosing stands, and the closeJob
        // waiting in the queue removes the pair.
        if (port->state != kClosing) port->state = kOpen;
    } else {
        port->status = error;
        port->state = kFailed;
    }
}

// The port leaves the list only after its endpoints are gone, so info shows kClosing until then
// and kClosed for the unknown id afterwards. A second close job for the same port finds nothing to
// dispose of or erase.
void VirtualPorts::Core::closeJob(const std::shared_ptr<Port>& port) {
    std::wstring name;
    {
        std::lock_guard lock(mutex);
        name = port->name;
    }
    busy(L"closing " + inQuotes(name));
    disposeEndpoints(*port);
    done();
    std::lock_guard lock(mutex);
    port->state = kClosed;
    ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
}

// Rebuilds the pair inside the same Port, so its id and receiver stay valid for the callers. The
// state remains kOpen throughout; a port that was closed or has failed since the job was queued is
// left alone.
void VirtualPorts::Core::lostJob(const std::shared_ptr<Port>& port) {
    if (port->state != kOpen) return;
    Uids remembered;
    {
        std::lock_guard lock(port->lock);
        remembered = port->uids;
    }
    std::wstring name;
    {
        std::lock_guard lock(mutex);
        name = port->name;
    }
    busy(L"making " + inQuotes(name) + L" again");
    // One half may have survived. It has to go first, because makePair overwrites the fields and
    // asks for the same identifiers again.
    disposeEndpoints(*port);
    Uids got;
    std::wstring error;
    std::string utf8 = narrow(name);
    bool made = makePair(port, utf8, remembered, got, error);
    done();
    std::lock_guard lock(mutex);
    if (made) {
        if (got != remembered) {
            uidMap[utf8] = got;
            saveUidsLocked();
        }
    } else if (port->state != kClosing) {
        port->status = backend + L" refused the port again after " + backend + L" restarted: " + error;
        port->state = kFailed;
    }
}

void VirtualPorts::Core::onNotification(const midisys::Notification& n) {
    if (n.messageId != midisys::kObjectRemoved || n.child == 0) return;
    // The ids are collected first and passed on after the locks are released, since lost takes the
    // mutex again.
    std::vector<int> gone;
    {
        std::lock_guard lock(mutex);
        for (auto& port : ports) {
            if (port->state != kOpen) continue;
            std::lock_guard portLock(port->lock);
            if (port->source == n.child || port->destination == n.child) gone.push_back(port->id);
        }
    }
    for (int id : gone) lost(id);
}

void VirtualPorts::Core::lost(int id) {
    std::lock_guard lock(mutex);
    std::shared_ptr<Port> port = findLocked(id);
    if (!port) return;
    queueLocked([this, port] { lostJob(port); });
}

VirtualPorts::VirtualPorts() : core_(std::make_shared<Core>()) {
    core_->worker = std::thread([core = core_] {
        pthread_setname_np(pthread_self(), "midi-ports");
        core->run();
    });
}

// Removes the listener first so that it queues no more rebuilds, then lets the worker empty its
// queue for about 4 seconds. A finished worker is joined; otherwise it is detached, because
// destroying a joinable std::thread ends the process.
VirtualPorts::~VirtualPorts() {
    Core& c = *core_;
    if (c.listenerId != 0) mac::midi::removeListener(c.listenerId);
    {
        std::lock_guard lock(c.mutex);
        for (auto& port : c.ports) {
            // Queued behind any pending open, so a pair made at the last moment is removed too.
            // Without a system no endpoints were ever made.
            c.queueLocked([core = &c, port] {
                if (core->system) core->disposeEndpoints(*port);
                port->state = kClosed;
            });
        }
        c.stop = true;
    }
    c.wake.notify_all();
    bool finished = false;
    for (int waited = 0; waited <= 4000; waited += 20) {
        {
            std::lock_guard lock(c.mutex);
            finished = c.jobs.empty() && !c.working;
        }
        if (finished) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A worker still inside the MIDI system keeps the core alive by itself.
    if (finished)
        c.worker.join();
    else
        c.worker.detach();
}

bool VirtualPorts::load(std::wstring& backend, std::wstring& error) {
    std::string why;
    midisys::MidiSystem* system = mac::midi::client(why);
    if (!system) {
        backend = L"none";
        error = widen(why);
        return false;
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->system = system;
        core_->backend = widen(system->name());
    }
    backend = core_->backend;
    core_->loaded = true;
    // A repeated load must not register a second listener, which would queue each loss twice.
    if (core_->listenerId == 0) {
        Core* core = core_.get();
        // The listener has a bare pointer to the Core, so it must be removed before the Core can
        // go.
        core_->listenerId = mac::midi::addListener([core](const midisys::Notification& n) { core->onNotification(n); });
    }
    return true;
}

// Identifiers are looked up when an open job runs, so the new map does not touch pairs already
// made.
void VirtualPorts::setUidFile(const std::string& path) {
    std::lock_guard lock(core_->mutex);
    core_->uidPath = path;
    core_->loadUids();
}

int VirtualPorts::open(const std::wstring& name, Receive receive) {
    std::lock_guard lock(core_->mutex);
    auto port = std::make_shared<Port>();
    port->owner = core_.get();
    port->id = core_->nextId++;
    port->name = name;
    port->receive = std::move(receive);
    core_->ports.push_back(port);
    // A bare pointer is enough, as the worker that runs the job owns a reference to the Core. A
    // shared one in the queue would make the Core hold itself.
    core_->queueLocked([core = core_.get(), port] { core->openJob(port); });
    return port->id;
}

void VirtualPorts::close(int id) {
    std::lock_guard lock(core_->mutex);
    std::shared_ptr<Port> port = core_->findLocked(id);
    if (!port) return;
    // Set at once rather than in the job, so send refuses the port from here on.
    port->state = kClosing;
    core_->queueLocked([core = core_.get(), port] { core->closeJob(port); });
}

void VirtualPorts::lost(int id) { core_->lost(id); }

// Runs on the caller's thread; sends on one port wait for each other and for a running
// disposeEndpoints. False means nothing was accepted, also for an empty message.
bool VirtualPorts::send(int id, const uint8_t* bytes, size_t length) {
    std::shared_ptr<Port> port;
    {
        std::lock_guard lock(core_->mutex);
        port = core_->findLocked(id);
    }
    if (!port || length == 0 || port->state != kOpen) return false;
    std::lock_guard lock(port->lock); // the endpoints stay while we send
    // The state can be kOpen with no source while lostJob rebuilds the pair.
    if (!port->source) return false;
    return core_->system->received(port->source, bytes, length) == midisys::kOk;
}

std::vector<VirtualPorts::Info> VirtualPorts::info() {
    std::lock_guard lock(core_->mutex);
    std::vector<Info> out;
    for (auto& port : core_->ports) out.push_back({port->id, port->name, port->state, port->status});
    return out;
}

VirtualPorts::Info VirtualPorts::info(int id) {
    std::lock_guard lock(core_->mutex);
    std::shared_ptr<Port> port = core_->findLocked(id);
    if (!port) return {id, L"", kClosed, L""};
    return {port->id, port->name, port->state, port->status};
}

VirtualPorts::Health VirtualPorts::health() const { return core_->busyMark.health(mac::midi::nowMs()); }

// Looks every 10 ms: with ms = 25 it checks at about 0, 10 and 20 ms, then gives up. With 0 it
// returns false without looking.
bool VirtualPorts::idle(uint64_t ms) {
    for (uint64_t waited = 0; waited < ms; waited += 10) {
        {
            std::lock_guard lock(core_->mutex);
            if (core_->jobs.empty() && !core_->working) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::shared_ptr<VirtualPorts::Port> VirtualPorts::find(int id) {
    std::lock_guard lock(core_->mutex);
    return core_->findLocked(id);
}

// Both identifiers are 0 unless the port is open.
VirtualPorts::Uids VirtualPorts::uids(int id) {
    std::shared_ptr<Port> port = find(id);
    if (!port || port->state != kOpen) return {};
    std::lock_guard lock(port->lock);
    return port->uids;
}

} // namespace orvane
