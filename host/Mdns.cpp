/*
 * Publishes one DNS-SD service and keeps a table of the other instances of its type. Browse events
 * create, refresh or retire table entries, an added entry starts a resolve, and a resolve that
 * names a new host starts an address look-up; services() copies out what these callbacks have
 * gathered. The callbacks run under the connection lock and then take `data`, so code that needs
 * both locks must take them in that order. Withdrawals are noted in a process-wide table, which
 * advertise() reads to decide how long to wait.
 */
#include "host/Mdns.h"

#include "midi/TextWidth.h"
#include "midi/Utf8.h"
#include "platform/dnssd/Connection.h"
#include "platform/dnssd/Txt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace orvane {
namespace {

constexpr uint64_t kReadvertiseMs = 1500;
constexpr uint64_t kProbationMs = 5000;

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which UTF-8 bytes can be where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names come from the network: a trace line must not carry their control
// characters (or a terminal's escape sequences) as they are.
std::string escaped(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        // The backslash is escaped as well, so that a name containing the text \x1B can't be
        // mistaken for an escaped control byte. Bytes from 0x80 up pass through and UTF-8 names
        // stay readable.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            // Four characters such as \x1B plus the terminating zero.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unavailable() { return dnssd::daemonName() + " is not available."; }

// Withdrawals of every Mdns in the process: lower-cased name "." type -> ms.
std::mutex gRecentLock;
std::map<std::string, uint64_t> gRecent;

} // namespace

struct Mdns::Impl {
    // An entry is never erased from the map, only marked gone, so that its generation carries on
    // when the service returns.
    struct Entry {
        Service service;
        // Where the service is announced at present; losing the last one makes the entry gone.
        std::set<uint32_t> interfaces;
        bool gone = false;
        // 0 when the entry is not on probation.
        uint64_t probationUntilMs = 0;
        std::string domain;
        dnssd::Ref resolveRef = 0;
        dnssd::Ref addrRef = 0;
        // Host that addrRef is looking up, spelled as the daemon gave it, trailing dot included.
        std::string addrHost;
    };

    // Holds the connection lock: the daemon's callbacks run under it too.
    struct ConnectionLock {
        explicit ConnectionLock(dnssd::Connection* c) : connection(c) {
            if (connection != nullptr) connection->lock();
        }
        ~ConnectionLock() {
            if (connection != nullptr) connection->unlock();
        }
        dnssd::Connection* connection;
    };

    std::string type;
    std::unique_ptr<dnssd::Connection> connection;
    // For this and `browsing`, 0 means none is running. Both are guarded by the connection lock,
    // not by `data`.
    dnssd::Ref registration = 0;
    dnssd::Ref browsing = 0;

    mutable std::mutex data; // guards everything below
    std::map<std::string, Entry> entries;
    std::string requestedName;
    std::string advertisedName;
    bool advertisedOk = false;

    uint64_t now() const { return connection->nowMs(); }
    // "Studio" of type "_apple-midi._udp" gives "studio._apple-midi._udp", so names that differ
    // only in ASCII case share one withdrawal time.
    std::string recentKey(const std::string& name) const { return lower(name) + "." + type; }

    // The given name replaces the stored one only on success; an error leaves the last name in
    // place and just clears the flag.
    void onRegister(int error, const std::string& name) {
        std::lock_guard<std::mutex> hold(data);
        advertisedOk = error == 0;
        if (error == 0 && !name.empty()) advertisedName = name;
    }

    void onBrowse(int error, const dnssd::BrowseEvent& e) {
        if (error != 0 || e.name.empty()) return;
        const std::string key = lower(e.name);
        if (std::getenv("ORVANE_MDNS_TRACE") != nullptr)
            std::fprintf(stderr, "mdns %p %s %s if %u flags %x\n", static_cast<void*>(this), e.add ? "add" : "remove",
                         escaped(e.name).c_str(), e.interface, e.flags);
        std::lock_guard<std::mutex> hold(data);
        Entry& entry = entries[key];
        if (e.add) {
            // The first add gives generation 1, an add on a second interface leaves it at 1, and
            // an add after the entry had gone makes it 2.
            if (entry.gone)
                ++entry.service.generation;
            else if (entry.service.generation == 0)
                entry.service.generation = 1;
            entry.gone = false;
            entry.probationUntilMs = 0;
            entry.interfaces.insert(e.interface);
            entry.service.name = e.name;
            entry.service.lastSeenMs = now();
            if (!e.domain.empty()) entry.domain = e.domain;
            // One resolve serves the entry however many interfaces announce it. `data` is held
            // here and onResolve locks it too, so the connection must not call back before
            // resolve() has returned.
            if (entry.resolveRef == 0) {
                dnssd::Ref ref = 0;
                // The resolve keeps running: later changes of port, host or TXT arrive too.
                if (connection->resolve(
                        e.name, type, entry.domain,
                        [this, key](int err, const dnssd::Resolved& r) { onResolve(key, err, r); }, ref) == 0)
                    entry.resolveRef = ref;
            }
            return;
        }
        entry.interfaces.erase(e.interface);
        // A service seen on interfaces 4 and 5 survives a remove for 4 and goes with the one for
        // 5. Port, host and TXT stay in the entry; the addresses are dropped and learned afresh.
        if (entry.interfaces.empty()) {
            entry.gone = true;
            entry.service.addresses.clear();
            endLookups(entry);
        }
    }

    // The caller holds `data`. Clearing addrHost matters: otherwise the next resolve to the same
    // host would look already handled and start no address look-up.
    void endLookups(Entry& entry) {
        if (entry.addrRef != 0) connection->cancel(entry.addrRef);
        entry.addrRef = 0;
        entry.addrHost.clear();
        if (entry.resolveRef != 0) connection->cancel(entry.resolveRef);
        entry.resolveRef = 0;
    }

    void onResolve(const std::string& key, int error, const dnssd::Resolved& r) {
        std::lock_guard<std::mutex> hold(data);
        const auto found = entries.find(key);
        // An answer can still arrive for an entry that has gone; it must not refresh it.
        if (found == entries.end() || found->second.gone) return;
        Entry& entry = found->second;
        if (error != 0) {
            // Avahi gives a resolve up after a time-out: end it, so that the
            // next add (at the latest after the next browse restart) tries again.
            if (entry.resolveRef != 0) connection->cancel(entry.resolveRef);
            entry.resolveRef = 0;
            return;
        }
        entry.service.port = r.port;
        entry.service.host = r.host;
        if (!entry.service.host.empty() && entry.service.host.back() == '.') entry.service.host.pop_back();
        entry.service.lastSeenMs = now();
        for (auto& [k, v] : dnssd::parseTxt(r.txt.data(), r.txt.size())) entry.service.txt[k] = v;
        // A resolve reports repeatedly, for example when only the TXT changes. While the host is
        // the same, its look-up keeps running and the addresses stay.
        if (r.host.empty() || r.host == entry.addrHost) return;
        if (entry.addrRef != 0) connection->cancel(entry.addrRef);
        entry.addrRef = 0;
        // These belonged to the previous host.
        entry.service.addresses.clear();
        entry.addrHost = r.host;
        dnssd::Ref ref = 0;
        if (connection->lookupAddresses(
                r.host, [this, key](int err, bool add, uint32_t ip) { onAddr(key, err, add, ip); }, ref) == 0)
            entry.addrRef = ref;
        else
            entry.addrHost.clear();
    }

    void onAddr(const std::string& key, int error, bool add, uint32_t ip) {
        if (error != 0 || ip == 0) return;
        std::lock_guard<std::mutex> hold(data);
        const auto found = entries.find(key);
        if (found == entries.end()) return;
        auto& addresses = found->second.service.addresses;
        if (add) {
            // The same address may be reported more than once; it is listed once, at its first
            // position.
            if (std::find(addresses.begin(), addresses.end(), ip) == addresses.end()) addresses.push_back(ip);
        } else {
            addresses.erase(std::remove(addresses.begin(), addresses.end(), ip), addresses.end());
        }
    }
};

std::string mdnsInstanceName(const std::string& name) {
    constexpr size_t kLabelMax = 63;
    return utf8Prefix(name, kLabelMax);
}

Mdns::Mdns(const std::wstring& type) : impl_(std::make_unique<Impl>()) {
    std::string text = mac::narrow(type);
    // Everything from the last ".local" on is cut, including a final dot after it.
    const size_t domain = text.rfind(".local");
    if (domain != std::string::npos) text.resize(domain);
    impl_->type = text;
    impl_->connection = dnssd::connect();
}

// Withdrawing has to come while the connection still exists: it cancels the registration and
// supplies the time noted in the withdrawal table, which other objects in the process consult.
Mdns::~Mdns() {
    stopBrowse();
    withdraw();
    // Ends the connection's thread first: no callback can run after this.
    // Running resolves and look-ups end with the connection.
    impl_->connection.reset();
}

bool Mdns::advertise(const std::string& name, uint16_t port, uint32_t, std::string& error,
                     const std::vector<std::pair<std::string, std::string>>& txt) {
    withdraw();
    Impl& d = *impl_;
    if (!d.connection) {
        error = unavailable();
        return false;
    }
    uint64_t waitMs = 0;
    {
        std::lock_guard<std::mutex> hold(gRecentLock);
        const auto found = gRecent.find(d.recentKey(name));
        const uint64_t now = d.now();
        // A name withdrawn at 10000 ms and wanted again at 10400 waits 10000 + 1500 - 10400 = 1100
        // ms. The table's lock is released before sleeping, so other objects aren't held up.
        if (found != gRecent.end() && found->second + kReadvertiseMs > now)
            waitMs = found->second + kReadvertiseMs - now;
    }
    // The same name right after a withdrawal would meet its own leftover records.
    if (waitMs > 0) d.connection->sleepMs(waitMs);
    {
        std::lock_guard<std::mutex> hold(d.data);
        d.requestedName = name;
    }
    const std::vector<uint8_t> record = dnssd::buildTxt(txt);

    // Held until the end: the confirmation can't arrive before the old state is cleared and the
    // registration stored. `data` is released before the request because onRegister takes it.
    Impl::ConnectionLock hold(d.connection.get());
    {
        std::lock_guard<std::mutex> data(d.data);
        d.advertisedOk = false;
        d.advertisedName.clear();
    }
    dnssd::Ref ref = 0;
    Impl* impl = impl_.get();
    const int code = d.connection->registerService(
        name, d.type, port, record, [impl](int err, const std::string& given) { impl->onRegister(err, given); }, ref);
    if (code != 0) {
        d.registration = 0;
        error = "This computer refused to advertise the session (DNS-SD error " + std::to_string(code) + ").";
        return false;
    }
    d.registration = ref;
    return true;
}

std::string Mdns::advertisedName() const {
    std::lock_guard<std::mutex> hold(impl_->data);
    return impl_->advertisedName;
}

bool Mdns::advertisedOk() const {
    std::lock_guard<std::mutex> hold(impl_->data);
    return impl_->advertisedOk;
}

// Does nothing without a running registration, so a refused advertise() leaves no withdrawal time
// behind. advertisedName() keeps its last value until the next advertise().
void Mdns::withdraw() {
    Impl& d = *impl_;
    if (!d.connection) return;
    Impl::ConnectionLock hold(d.connection.get());
    if (d.registration == 0) return;
    d.connection->cancel(d.registration);
    d.registration = 0;
    std::string requested;
    {
        std::lock_guard<std::mutex> data(d.data);
        requested = d.requestedName;
    }
    {
        std::lock_guard<std::mutex> recent(gRecentLock);
        gRecent[d.recentKey(requested)] = d.now();
    }
    std::lock_guard<std::mutex> data(d.data);
    d.advertisedOk = false;
}

bool Mdns::browse(std::string& error) {
    Impl& d = *impl_;
    if (!d.connection) {
        error = unavailable();
        return false;
    }
    Impl::ConnectionLock hold(d.connection.get());
    // Already browsing counts as success.
    if (d.browsing != 0) return true;
    dnssd::Ref ref = 0;
    Impl* impl = impl_.get();
    const int code = d.connection->browse(
        d.type, [impl](int err, const dnssd::BrowseEvent& e) { impl->onBrowse(err, e); }, ref);
    if (code != 0) {
        error = "This computer refused to look for Avahi sessions (DNS-SD error " + std::to_string(code) + ").";
        return false;
    }
    d.browsing = ref;
    return true;
}

void Mdns::stopBrowse() {
    Impl& d = *impl_;
    if (!d.connection) return;
    Impl::ConnectionLock hold(d.connection.get());
    if (d.browsing != 0) d.connection->cancel(d.browsing);
    d.browsing = 0;
}

// Entries are marked before the new browse starts, since clearing the interfaces later would wipe
// out its first adds. `data` is released before stopBrowse() takes the connection lock; holding it
// would reverse the callbacks' lock order and could deadlock.
void Mdns::restartBrowse() {
    Impl& d = *impl_;
    if (!d.connection) return;
    {
        std::lock_guard<std::mutex> hold(d.data);
        const uint64_t until = d.now() + kProbationMs;
        for (auto& [key, entry] : d.entries)
            if (!entry.gone) {
                entry.interfaces.clear();
                entry.probationUntilMs = until;
            }
    }
    stopBrowse();
    std::string ignored;
    browse(ignored);
}

std::vector<Mdns::Service> Mdns::services() const {
    Impl& d = *impl_;
    std::vector<Service> out;
    if (!d.connection) return out;
    std::lock_guard<std::mutex> hold(d.data);
    const uint64_t now = d.now();
    for (auto& [key, entry] : d.entries) {
        if (entry.service.name.empty() || entry.gone) continue;
        // No timer ends a probation; it is judged here. With a restart at 20000 ms the limit is
        // 25000, and an entry still without an interface drops out from 25001 on. An add before
        // this check ends the probation without raising the generation.
        if (entry.probationUntilMs != 0 && entry.probationUntilMs < now && entry.interfaces.empty()) {
            entry.gone = true; // counts as gone for its next return
            continue;
        }
        out.push_back(entry.service);
    }
    return out;
}

} // namespace orvane
