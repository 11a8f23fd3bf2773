/*
 * Plays a DNS-SD daemon in memory: shared tables of services, addresses and running operations,
 * changed by connections and by a test's calls. A change queues events for the running operations
 * it concerns, and each connection's thread takes its own events from the common queue in order
 * and runs their callbacks. The daemon's lock guards the tables and the queue; where both locks
 * are needed, the connection's lock is taken first. An event counts as pending until its callback
 * has returned or it is dropped, and that count is what flush() waits for.
 */
#include "platform/dnssd/InProcess.h"

#include <algorithm>
#include <pthread.h>
#include <thread>

namespace orvane::dnssd {
namespace {

std::mutex gInstalledLock;
// Shared ownership: the installed daemon lives on here even when the test lets go of its own
// pointer.
std::shared_ptr<InProcessDaemon> gInstalled;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr char kDomain[] = "local.";

} // namespace

// One connection: its lock, and a thread that delivers its events in order.
class InProcessDaemon::Link final : public Connection {
public:
    explicit Link(std::shared_ptr<InProcessDaemon> daemon) : daemon_(std::move(daemon)) {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "dnssd-link");
            run();
        });
    }

    // Must not run on the connection's own thread or with its lock held: the join waits for run(),
    // which may need that lock to finish an event.
    ~Link() override {
        {
            // Set under the daemon's lock, so that run() cannot test stop_, miss the change and
            // then sleep through the notification.
            std::lock_guard<std::mutex> hold(daemon_->lock_);
            stop_ = true;
        }
        daemon_->changed_.notify_all();
        thread_.join();
        // The order below matters: services are announced as gone while the operations still
        // exist, and the queue is purged last, so events this adds for the connection's own
        // browses go too.
        std::lock_guard<std::mutex> hold(daemon_->lock_);
        // Closing the connection ends its registrations and drops its events.
        for (auto it = daemon_->services_.begin(); it != daemon_->services_.end();) {
            if (it->second.owner == this) {
                for (uint32_t i : it->second.interfaces) daemon_->announceLocked(it->second, i, false);
                it = daemon_->services_.erase(it);
            } else {
                ++it;
            }
        }
        daemon_->operations_.erase(this);
        auto& q = daemon_->queue_;
        const auto mine = std::remove_if(q.begin(), q.end(), [this](const Event& e) { return e.link == this; });
        // Dropped events are never delivered, so they leave the count here; otherwise flush()
        // would wait forever.
        daemon_->pending_ -= static_cast<size_t>(q.end() - mine);
        q.erase(mine, q.end());
        daemon_->changed_.notify_all();
    }

    void lock() override { lock_.lock(); }
    void unlock() override { lock_.unlock(); }

    int registerService(const std::string& name, const std::string& type, uint16_t port,
                        const std::vector<uint8_t>& txt, RegisterFn done, Ref& ref) override {
        auto& d = *daemon_;
        std::lock_guard<std::mutex> hold(d.lock_);
        // A planned failure returns before anything is added, so there is nothing to cancel and
        // ref keeps its value.
        if (int error = take(Kind::registration)) return error;
        // A name already taken gets a number, as the daemon does after a conflict.
        std::string given = name;
        // With "Mixer" and "Mixer (2)" taken, n = 2 fails and n = 3 gives "Mixer (3)". Case is
        // ignored, so "mixer" collides as well.
        for (int n = 2; d.services_.count(serviceKey(given, type)) != 0; ++n)
            given = name + " (" + std::to_string(n) + ")";
        ref = add({Kind::registration, serviceKey(given, type), std::move(done), {}, {}, {}});
        Service& s = d.services_[serviceKey(given, type)];
        s = Service{given, type, d.host_, port, txt, {}, this, ref};
        // Queued ahead of the announcements, so the caller learns its final name before its own
        // browse reports the service.
        d.queueLocked(this, ref, [given](Operation& op) { op.registered(0, given); });
        for (uint32_t i : d.interfaces_) {
            s.interfaces.insert(i);
            d.announceLocked(s, i, true);
        }
        return 0;
    }

    int browse(const std::string& type, BrowseFn events, Ref& ref) override {
        auto& d = *daemon_;
        std::lock_guard<std::mutex> hold(d.lock_);
        if (int error = take(Kind::browse)) return error;
        ref = add({Kind::browse, type, {}, std::move(events), {}, {}});
        // The new operation and this snapshot share one hold of the lock, so no service is missed
        // or reported twice between them.
        for (const auto& [key, s] : d.services_)
            if (s.type == type)
                for (uint32_t i : s.interfaces)
                    d.queueLocked(this, ref, [e = event(s, i, true)](Operation& op) { op.browsed(0, e); });
        return 0;
    }

    // The domain is ignored. An unknown service is no error: the operation stays, and a later
    // appear() answers it.
    int resolve(const std::string& name, const std::string& type, const std::string&, ResolveFn results,
                Ref& ref) override {
        auto& d = *daemon_;
        std::lock_guard<std::mutex> hold(d.lock_);
        if (int error = take(Kind::resolve)) return error;
        const std::string key = serviceKey(name, type);
        ref = add({Kind::resolve, key, {}, {}, std::move(results), {}});
        const auto found = d.services_.find(key);
        if (found != d.services_.end())
            d.queueLocked(this, ref, [r = result(found->second)](Operation& op) { op.resolved(0, r); });
        return 0;
    }

    int lookupAddresses(const std::string& host, AddressFn addresses, Ref& ref) override {
        auto& d = *daemon_;
        std::lock_guard<std::mutex> hold(d.lock_);
        if (int error = take(Kind::lookup)) return error;
        ref = add({Kind::lookup, host, {}, {}, {}, std::move(addresses)});
        for (uint32_t ip : d.addresses_[host])
            d.queueLocked(this, ref, [ip](Operation& op) { op.addressed(0, true, ip); });
        return 0;
    }

    // The caller's connection lock makes this final: run() holds the same lock from finding an
    // operation to the end of its callback. Events still queued for ref later find no operation
    // and are dropped.
    void cancel(Ref ref) override {
        auto& d = *daemon_;
        std::lock_guard<std::mutex> hold(d.lock_);
        auto& mine = d.operations_[this];
        const auto found = mine.find(ref);
        if (found == mine.end()) return;
        if (found->second.kind == Kind::registration) {
            const auto s = d.services_.find(found->second.key);
            // After disappear() and appear() under the same name the key may stand for another
            // service, so owner and reference must both match.
            if (s != d.services_.end() && s->second.owner == this && s->second.ownerRef == ref) {
                for (uint32_t i : s->second.interfaces) d.announceLocked(s->second, i, false);
                d.services_.erase(s);
            }
        }
        mine.erase(found);
    }

    uint64_t nowMs() override { return daemon_->nowMs(); }
    void sleepMs(uint64_t ms) override {
        // With the manual clock no thread waits: time just moves on, and slept_ adds it up for the
        // test.
        if (!daemon_->manual_) {
            Connection::sleepMs(ms);
            return;
        }
        daemon_->now_ += ms;
        daemon_->slept_ += ms;
    }

    static BrowseEvent event(const Service& s, uint32_t interface, bool add) {
        return BrowseEvent{add, interface, add ? kFlagAdd : 0u, s.name, s.type, kDomain};
    }
    static Resolved result(const Service& s) { return Resolved{s.host, s.port, s.txt}; }

private:
    // Removes the failure as it reports it, so one failNext() stops one operation. The caller
    // holds the daemon's lock.
    int take(Kind kind) {
        const auto found = daemon_->failures_.find(kind);
        if (found == daemon_->failures_.end()) return 0;
        const int error = found->second;
        daemon_->failures_.erase(found);
        return error;
    }

    Ref add(Operation op) {
        const Ref ref = ++daemon_->lastRef_;
        daemon_->operations_[this].emplace(ref, std::move(op));
        return ref;
    }

    void run() {
        auto& d = *daemon_;
        std::unique_lock<std::mutex> hold(d.lock_);
        for (;;) {
            d.changed_.wait(hold, [&] {
                return stop_ ||
                       std::any_of(d.queue_.begin(), d.queue_.end(), [this](const Event& e) { return e.link == this; });
            });
            if (stop_) return;
            const auto at =
                std::find_if(d.queue_.begin(), d.queue_.end(), [this](const Event& e) { return e.link == this; });
            // Moved out before the unlock, since other threads may then change the vector and
            // invalidate the iterator.
            Event e = std::move(*at);
            d.queue_.erase(at);
            // Callers already hold the connection lock when they ask for this one, so waiting for
            // the connection lock without letting go here could deadlock.
            hold.unlock();
            {
                // The connection lock first, as every caller takes it.
                std::lock_guard<std::mutex> connection(lock_);
                hold.lock();
                auto& mine = d.operations_[this];
                const auto found = mine.find(e.ref);
                if (found != mine.end()) {
                    Operation op = found->second; // a copy: the callback may cancel its own operation
                    // Released so that the callback can start or cancel operations, which take
                    // this lock themselves.
                    hold.unlock();
                    e.deliver(op);
                    hold.lock();
                }
                // Counted down after the callback, so events it queued are already in the count
                // and flush() does not see zero too early.
                --d.pending_;
            }
            d.changed_.notify_all();
        }
    }

    std::shared_ptr<InProcessDaemon> daemon_;
    std::mutex lock_;
    std::thread thread_;
    bool stop_ = false;
};

std::shared_ptr<InProcessDaemon> InProcessDaemon::make() {
    return std::shared_ptr<InProcessDaemon>(new InProcessDaemon);
}

InProcessDaemon::~InProcessDaemon() = default;

void InProcessDaemon::install() {
    std::lock_guard<std::mutex> hold(gInstalledLock);
    gInstalled = shared_from_this();
}

void InProcessDaemon::uninstall() {
    std::lock_guard<std::mutex> hold(gInstalledLock);
    gInstalled.reset();
}

std::shared_ptr<InProcessDaemon> InProcessDaemon::installed() {
    std::lock_guard<std::mutex> hold(gInstalledLock);
    return gInstalled;
}

// The state matters at this moment only: setRunning(false) refuses new connections and leaves open
// ones working.
std::unique_ptr<Connection> InProcessDaemon::connect() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!running_) return nullptr;
    }
    return std::make_unique<Link>(shared_from_this());
}

void InProcessDaemon::setRunning(bool running) {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = running;
}

// Affects later registrations; earlier ones keep the interfaces they were announced on.
void InProcessDaemon::setInterfaces(std::vector<uint32_t> interfaces) {
    std::lock_guard<std::mutex> hold(lock_);
    interfaces_ = std::move(interfaces);
}

void InProcessDaemon::setHostName(const std::string& host) {
    std::lock_guard<std::mutex> hold(lock_);
    host_ = host;
}

// "Mixer" with "_osc._udp" gives "mixer._osc._udp": the name is matched without regard to case,
// the type exactly as given.
std::string InProcessDaemon::serviceKey(const std::string& name, const std::string& type) {
    return lower(name) + "." + type;
}

void InProcessDaemon::queueLocked(Link* link, Ref ref, std::function<void(Operation&)> deliver) {
    queue_.push_back(Event{link, ref, std::move(deliver)});
    ++pending_;
    changed_.notify_all();
}

// The event is copied into each queue entry, as the service may change or be erased before
// delivery.
void InProcessDaemon::announceLocked(const Service& s, uint32_t interface, bool add) {
    for (auto& [link, operations] : operations_)
        for (auto& [ref, op] : operations)
            if (op.kind == Kind::browse && op.key == s.type)
                queueLocked(link, ref, [e = Link::event(s, interface, add)](Operation& o) { o.browsed(0, e); });
}

void InProcessDaemon::resolvedLocked(const std::string& key, const Service& s) {
    for (auto& [link, operations] : operations_)
        for (auto& [ref, op] : operations)
            if (op.kind == Kind::resolve && op.key == key)
                queueLocked(link, ref, [r = Link::result(s)](Operation& o) { o.resolved(0, r); });
}

void InProcessDaemon::appear(const std::string& name, const std::string& type, uint32_t interface,
                             const std::string& host, uint16_t port, const TxtItems& txt) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::string key = serviceKey(name, type);
    Service& s = services_[key];
    const std::vector<uint8_t> record = buildTxt(txt);
    // Compared before the fields are overwritten. A second interface with the same host, port and
    // TXT record brings an add event but no new resolve result.
    const bool changed = s.host != host || s.port != port || s.txt != record;
    s.name = name;
    s.type = type;
    s.host = host;
    s.port = port;
    s.txt = record;
    if (s.interfaces.insert(interface).second) announceLocked(s, interface, true);
    if (changed) resolvedLocked(key, s);
}

void InProcessDaemon::disappear(const std::string& name, const std::string& type, uint32_t interface) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = services_.find(serviceKey(name, type));
    if (found == services_.end() || found->second.interfaces.erase(interface) == 0) return;
    announceLocked(found->second, interface, false);
    // The service itself goes only with its last interface; until then it can still be resolved.
    if (found->second.interfaces.empty()) services_.erase(found);
}

void InProcessDaemon::setAddresses(const std::string& host, const std::vector<uint32_t>& addresses) {
    std::lock_guard<std::mutex> hold(lock_);
    // From {A, B} to {B, C}, a look-up hears A go and then C arrive, with no word of B. The old
    // list is replaced after the loop, because every look-up is compared with it.
    std::vector<uint32_t>& known = addresses_[host];
    for (auto& [link, operations] : operations_)
        for (auto& [ref, op] : operations) {
            if (op.kind != Kind::lookup || op.key != host) continue;
            for (uint32_t ip : known)
                if (std::find(addresses.begin(), addresses.end(), ip) == addresses.end())
                    queueLocked(link, ref, [ip](Operation& o) { o.addressed(0, false, ip); });
            for (uint32_t ip : addresses)
                if (std::find(known.begin(), known.end(), ip) == known.end())
                    queueLocked(link, ref, [ip](Operation& o) { o.addressed(0, true, ip); });
        }
    known = addresses;
}

void InProcessDaemon::failNext(Kind kind, int error) {
    std::lock_guard<std::mutex> hold(lock_);
    failures_[kind] = error;
}

// Only the callbacks hear of the error; the operations and their services stay in the tables.
void InProcessDaemon::failRegistrations(int error) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [link, operations] : operations_)
        for (auto& [ref, op] : operations)
            if (op.kind == Kind::registration)
                queueLocked(link, ref, [error](Operation& o) { o.registered(error, std::string()); });
}

void InProcessDaemon::useManualClock(uint64_t startMs) {
    // Time first, flag second: a thread that sees manual_ set also sees the start time.
    now_ = startMs;
    manual_ = true;
}

void InProcessDaemon::advance(uint64_t ms) { now_ += ms; }

uint64_t InProcessDaemon::nowMs() {
    if (manual_) return now_;
    return monotonicMs();
}

// Must be called without a connection lock held and not from a callback, since either can keep a
// pending event from finishing.
void InProcessDaemon::flush() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return pending_ == 0; });
}

size_t InProcessDaemon::running(Kind kind) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t n = 0;
    for (const auto& [link, operations] : operations_)
        for (const auto& [ref, op] : operations) n += op.kind == kind;
    return n;
}

} // namespace orvane::dnssd
