#pragma once
// A DNS-SD daemon inside the process, for tests: connections made from it see
// each other's registrations, and the test adds services of other computers,
// their addresses, failures and time. Events reach each connection on its own
// thread, with its lock held, like the real daemon's answers.
#include "platform/dnssd/Connection.h"
#include "platform/dnssd/Txt.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace orvane::dnssd {

class InProcessDaemon : public std::enable_shared_from_this<InProcessDaemon> {
public:
    enum class Kind { registration, browse, resolve, lookup };

    static std::shared_ptr<InProcessDaemon> make();
    ~InProcessDaemon();

    // While installed, dnssd::connect() connects here instead of avahi-daemon.
    void install();
    static void uninstall();
    static std::shared_ptr<InProcessDaemon> installed();

    // Empty while the daemon is not running.
    std::unique_ptr<Connection> connect();
    void setRunning(bool running);

    // Where this computer's own registrations are seen, and under which host.
    void setInterfaces(std::vector<uint32_t> interfaces); // default {1}
    void setHostName(const std::string& host);            // default "studio.local."

    // A service of another computer is seen on one more interface (and takes
    // the given host, port and TXT items), or is no longer seen on one.
    void appear(const std::string& name, const std::string& type, uint32_t interface, const std::string& host,
                uint16_t port, const TxtItems& txt = {});
    void disappear(const std::string& name, const std::string& type, uint32_t interface);
    // The IPv4 addresses (network byte order) of a host; look-ups hear the difference.
    void setAddresses(const std::string& host, const std::vector<uint32_t>& addresses);
    // The next operation of that kind fails to start with `error`.
    void failNext(Kind kind, int error);
    // A running registration is told that it failed.
    void failRegistrations(int error);

    // Manual time from `startMs` on; a wait then only moves the clock on.
    void useManualClock(uint64_t startMs);
    void advance(uint64_t ms);
    uint64_t sleptMs() const { return slept_; }
    uint64_t nowMs();

    // Waits until every event queued so far (and every one it caused) was delivered.
    void flush();
    // How many operations of a kind are running on all connections.
    size_t running(Kind kind);

    class Link;

private:
    struct Service {
        std::string name, type, host;
        uint16_t port = 0;
        std::vector<uint8_t> txt;
        std::set<uint32_t> interfaces;
        Link* owner = nullptr;
        Ref ownerRef = 0;
    };
    struct Operation {
        Kind kind;
        std::string key; // type for a browse, service key for a resolve, host for a look-up
        RegisterFn registered;
        BrowseFn browsed;
        ResolveFn resolved;
        AddressFn addressed;
    };
    struct Event {
        Link* link;
        Ref ref;
        std::function<void(Operation&)> deliver;
    };

    friend class Link;
    InProcessDaemon() = default;
    static std::string serviceKey(const std::string& name, const std::string& type);
    void queueLocked(Link* link, Ref ref, std::function<void(Operation&)> deliver);
    void announceLocked(const Service& s, uint32_t interface, bool add);
    void resolvedLocked(const std::string& key, const Service& s);

    std::mutex lock_;
    std::condition_variable changed_;
    bool running_ = true;
    std::vector<uint32_t> interfaces_{1};
    std::string host_ = "studio.local.";
    std::map<std::string, Service> services_;
    std::map<std::string, std::vector<uint32_t>> addresses_;
    std::map<Link*, std::map<Ref, Operation>> operations_;
    std::map<Kind, int> failures_;
    std::vector<Event> queue_;
    size_t pending_ = 0;
    Ref lastRef_ = 0;
    std::atomic<bool> manual_{false};
    std::atomic<uint64_t> now_{0};
    std::atomic<uint64_t> slept_{0};
};

} // namespace orvane::dnssd
