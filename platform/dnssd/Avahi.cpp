/*
 * Publishes, browses and resolves DNS-SD services through the Avahi daemon, behind the Connection
 * interface. One client runs on Avahi's own event thread, and each request becomes a heap
 * Operation, kept in a map under a Ref, whose address is the callback data. Results arrive on the
 * event thread with the poll's lock held and go to the function stored in the operation. The
 * requests and cancel do not take the lock themselves, so callers on other threads must hold it
 * through lock and unlock. Cancelling erases the operation, and its destructor frees the Avahi
 * object behind it.
 */
#include "platform/dnssd/Avahi.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <cstring>
#include <map>
#include <pthread.h>

namespace orvane::dnssd {
namespace {

// Calls a callback through a copy, so that an operation cancelled from inside
// its own callback does not destroy the function while it runs.
template <typename Fn, typename... Args> void call(const Fn& fn, Args&&... args) {
    // An empty function is skipped, so a caller may leave out its callback.
    if (Fn copy = fn) copy(std::forward<Args>(args)...);
}

class AvahiConnection final : public Connection {
public:
    // Must succeed before other methods are used. Without flags, client creation fails when the
    // daemon cannot be reached. The thread starts only once client_ is set, so the callbacks it
    // runs find it in place.
    bool open() {
        poll_ = avahi_threaded_poll_new();
        if (poll_ == nullptr) return false;
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), onClient, this, &error);
        if (client_ == nullptr || avahi_threaded_poll_start(poll_) != 0) return false;
        nameThread();
        return true;
    }

    // The library's event thread gets a name that top -H shows, from a
    // time-out that runs on it at once.
    void nameThread() {
        const AvahiPoll* api = avahi_threaded_poll_get(poll_);
        // A time of zero lies in the past, so the time-out is due as soon as the loop looks at it.
        const timeval past{};
        // The event thread is already running, and its poll may be changed from outside only under
        // the lock.
        lock();
        api->timeout_new(
            api, &past,
            [](AvahiTimeout* timeout, void* user) {
                pthread_setname_np(pthread_self(), "dnssd-avahi");
                // The time-out is used once and frees itself; the poll API comes in as the user
                // pointer for this.
                static_cast<const AvahiPoll*>(user)->timeout_free(timeout);
            },
            const_cast<AvahiPoll*>(api));
        unlock();
    }

    ~AvahiConnection() override {
        // The order matters. Stopping ends the callbacks, then the operations free their objects
        // while the client still exists, since avahi_client_free would free those objects itself;
        // the poll goes last because the client uses it. Stopping waits for the event thread, so
        // this must not run on that thread.
        if (poll_ != nullptr) avahi_threaded_poll_stop(poll_);
        operations_.clear();
        if (client_ != nullptr) avahi_client_free(client_);
        if (poll_ != nullptr) avahi_threaded_poll_free(poll_);
    }

    void lock() override { avahi_threaded_poll_lock(poll_); }
    void unlock() override { avahi_threaded_poll_unlock(poll_); }

    // Returns 0 once the service is published or waiting for the daemon; the outcome comes later
    // through done, with the name finally used. On an error the operation is destroyed here and
    // ref is left untouched.
    int registerService(const std::string& name, const std::string& type, uint16_t port,
                        const std::vector<uint8_t>& txt, RegisterFn done, Ref& ref) override {
        auto op = std::make_unique<Operation>();
        op->owner = this;
        op->name = name;
        op->type = type;
        op->port = port;
        op->txt = txt;
        op->registered = std::move(done);
        // The callback gets the operation's address, which stays the same when the unique_ptr
        // moves into the map.
        op->group = avahi_entry_group_new(client_, onGroup, op.get());
        if (op->group == nullptr) return avahi_client_errno(client_);
        // Before the daemon runs its host name there is nothing to publish
        // under; the client callback publishes every group once it does.
        if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) {
            const int error = publish(*op);
            if (error != 0) return error; // the operation frees its group
        }
        ref = keep(std::move(op));
        return 0;
    }

    int browse(const std::string& type, BrowseFn events, Ref& ref) override {
        auto op = std::make_unique<Operation>();
        op->owner = this;
        op->browsed = std::move(events);
        // IPv4 only: each interface then reports a service once.
        op->browser = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(), nullptr,
                                                AvahiLookupFlags(0), onBrowse, op.get());
        if (op->browser == nullptr) return avahi_client_errno(client_);
        ref = keep(std::move(op));
        return 0;
    }

    // Delivers host name, port and TXT data but no address; the host can then be passed to
    // lookupAddresses. An empty domain is passed as null, which leaves the choice to Avahi.
    int resolve(const std::string& name, const std::string& type, const std::string& domain, ResolveFn results,
                Ref& ref) override {
        auto op = std::make_unique<Operation>();
        op->owner = this;
        op->resolved = std::move(results);
        op->resolver = avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, name.c_str(),
                                                  type.c_str(), domain.empty() ? nullptr : domain.c_str(),
                                                  AVAHI_PROTO_INET, AvahiLookupFlags(0), onResolve, op.get());
        if (op->resolver == nullptr) return avahi_client_errno(client_);
        ref = keep(std::move(op));
        return 0;
    }

    int lookupAddresses(const std::string& host, AddressFn addresses, Ref& ref) override {
        auto op = std::make_unique<Operation>();
        op->owner = this;
        op->addressed = std::move(addresses);
        // A record browser reports every A record of the host as it comes and
        // goes, where a host-name resolver would give only one address.
        op->records =
            avahi_record_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, host.c_str(), AVAHI_DNS_CLASS_IN,
                                     AVAHI_DNS_TYPE_A, AvahiLookupFlags(0), onRecord, op.get());
        if (op->records == nullptr) return avahi_client_errno(client_);
        ref = keep(std::move(op));
        return 0;
    }

    // Erasing runs the operation's destructor, after which Avahi makes no more callbacks for it.
    // An unknown or already cancelled ref does nothing.
    void cancel(Ref ref) override { operations_.erase(ref); }

private:
    struct Operation {
        AvahiConnection* owner = nullptr;
        AvahiEntryGroup* group = nullptr;
        AvahiServiceBrowser* browser = nullptr;
        AvahiServiceResolver* resolver = nullptr;
        AvahiRecordBrowser* records = nullptr;
        // Registration: the name in use (renamed after a collision) and the rest.
        std::string name, type;
        uint16_t port = 0;
        std::vector<uint8_t> txt;
        RegisterFn registered;
        BrowseFn browsed;
        ResolveFn resolved;
        AddressFn addressed;

        // An operation has one of these handles, according to the request that made it; a handle
        // that could not be created stays null.
        ~Operation() {
            if (group != nullptr) avahi_entry_group_free(group);
            if (browser != nullptr) avahi_service_browser_free(browser);
            if (resolver != nullptr) avahi_service_resolver_free(resolver);
            if (records != nullptr) avahi_record_browser_free(records);
        }
    };

    Ref keep(std::unique_ptr<Operation> op) {
        // Refs count up from 1 and are not reused, so a late cancel with an old ref cannot hit a
        // newer operation.
        const Ref ref = ++lastRef_;
        operations_.emplace(ref, std::move(op));
        return ref;
    }

    // Adds the service to its entry group and commits it; a name that is
    // already taken here is replaced by the daemon's alternative, as the
    // daemon would do after a collision on the network.
    static int publish(Operation& op) {
        AvahiStringList* list = nullptr;
        // The TXT data is in wire form, each entry led by its length: "a=1" is the byte 3 and then
        // three characters. Data that does not parse is left out and the service goes up without
        // it.
        if (!op.txt.empty() && avahi_string_list_parse(op.txt.data(), op.txt.size(), &list) != 0) list = nullptr;
        // Starts as a collision so that the loop runs at least once. Each further collision tries
        // the next name, as in "Printer", "Printer #2", "Printer #3"; after 100 tries the
        // collision is returned as the error.
        int error = AVAHI_ERR_COLLISION;
        for (int attempt = 0; attempt < 100 && error == AVAHI_ERR_COLLISION; ++attempt) {
            error = avahi_entry_group_add_service_strlst(op.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                         AvahiPublishFlags(0), op.name.c_str(), op.type.c_str(),
                                                         nullptr, nullptr, op.port, list);
            if (error == AVAHI_ERR_COLLISION) rename(op);
        }
        avahi_string_list_free(list);
        // Nothing is announced before the commit. Its success only means that the daemon took the
        // request; onGroup reports when the name is established.
        if (error == 0) error = avahi_entry_group_commit(op.group);
        return error;
    }

    static void rename(Operation& op) {
        char* other = avahi_alternative_service_name(op.name.c_str());
        // When no alternative can be made, the old name stays and the bounded loop in publish ends
        // the attempts.
        if (other != nullptr) {
            op.name = other;
            avahi_free(other);
        }
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* self) {
        auto* c = static_cast<AvahiConnection*>(self);
        // Nothing is missed by ignoring that call: there are no operations yet, and
        // registerService asks for the state itself.
        if (c->client_ == nullptr) return; // the first call comes from inside avahi_client_new
        if (state == AVAHI_CLIENT_S_RUNNING) {
            for (auto& [ref, op] : c->operations_)
                if (op->group != nullptr && avahi_entry_group_is_empty(op->group)) {
                    const int error = publish(*op);
                    if (error != 0) call(op->registered, error, std::string());
                }
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            // The daemon's host name changes: the services go up again under it.
            for (auto& [ref, op] : c->operations_)
                if (op->group != nullptr) avahi_entry_group_reset(op->group);
        } else if (state == AVAHI_CLIENT_FAILURE) {
            const int error = avahi_client_errno(client);
            for (auto& [ref, op] : c->operations_)
                if (op->group != nullptr) call(op->registered, error, std::string());
        }
    }

    static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
        auto* op = static_cast<Operation*>(data);
        // Avahi reports the first state before avahi_entry_group_new has returned the group to
        // registerService.
        if (op->group == nullptr) op->group = group; // called from inside avahi_entry_group_new
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            // Reports the name in use, which differs from the one asked for after a rename. This
            // can happen more than once, as a later collision or a new host name leads to another
            // announcement.
            call(op->registered, 0, op->name);
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            rename(*op);
            // The group still holds the service under the old name, so it is emptied before
            // publish adds the new one.
            avahi_entry_group_reset(group);
            const int error = publish(*op);
            if (error != 0) call(op->registered, error, std::string());
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            call(op->registered, avahi_client_errno(avahi_entry_group_get_client(group)), std::string());
        }
    }

    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags flags,
                         void* data) {
        auto* op = static_cast<Operation*>(data);
        if (event == AVAHI_BROWSER_FAILURE) {
            call(op->browsed, avahi_client_errno(avahi_service_browser_get_client(browser)), BrowseEvent{});
            return;
        }
        // The remaining events only say that the cache is used up or that nothing more is expected
        // for now; they carry no service.
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
        BrowseEvent e;
        e.add = event == AVAHI_BROWSER_NEW;
        // Avahi uses a negative index for an unspecified interface, which becomes 0 here.
        e.interface = interface < 0 ? 0 : static_cast<uint32_t>(interface);
        // Avahi's own result flags are moved up by 8 bits to keep them apart from kFlagAdd: a
        // value of 5 becomes 0x500.
        e.flags = (e.add ? kFlagAdd : 0) | static_cast<uint32_t>(flags) << 8;
        e.name = name != nullptr ? name : "";
        e.type = type != nullptr ? type : "";
        e.domain = domain != nullptr ? domain : "";
        call(op->browsed, 0, e);
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char*, const char*, const char*, const char* host, const AvahiAddress*, uint16_t port,
                          AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
        auto* op = static_cast<Operation*>(data);
        if (event != AVAHI_RESOLVER_FOUND) {
            call(op->resolved, avahi_client_errno(avahi_service_resolver_get_client(resolver)), Resolved{});
            return;
        }
        Resolved r;
        r.host = host != nullptr ? host : "";
        r.port = port;
        // The first call only measures and the second writes, its return value setting the final
        // length. One entry "a=1" takes 4 bytes, the length byte and three characters, the same
        // form that publish parses.
        r.txt.resize(avahi_string_list_serialize(txt, nullptr, 0));
        if (!r.txt.empty()) r.txt.resize(avahi_string_list_serialize(txt, r.txt.data(), r.txt.size()));
        call(op->resolved, 0, r);
    }

    static void onRecord(AvahiRecordBrowser* browser, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
                         uint16_t clazz, uint16_t type, const void* rdata, size_t size, AvahiLookupResultFlags,
                         void* data) {
        auto* op = static_cast<Operation*>(data);
        if (event == AVAHI_BROWSER_FAILURE) {
            call(op->addressed, avahi_client_errno(avahi_record_browser_get_client(browser)), false, 0u);
            return;
        }
        // Only an added or removed IPv4 address record goes on; its data must be exactly 4 bytes,
        // which the copy below relies on.
        if ((event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) || clazz != AVAHI_DNS_CLASS_IN ||
            type != AVAHI_DNS_TYPE_A || rdata == nullptr || size != 4)
            return;
        uint32_t ip = 0;
        std::memcpy(&ip, rdata, 4); // as it lies on the wire: network byte order
        call(op->addressed, 0, event == AVAHI_BROWSER_NEW, ip);
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    // Used by callers and by onClient on the event thread, so it is touched only under the poll's
    // lock or once the thread has stopped.
    std::map<Ref, std::unique_ptr<Operation>> operations_;
    Ref lastRef_ = 0;
};

} // namespace

std::unique_ptr<Connection> connectAvahi() {
    auto c = std::make_unique<AvahiConnection>();
    // A connection that opened only in part is cleaned up by its destructor, and the caller gets
    // null.
    if (!c->open()) return nullptr;
    return c;
}

} // namespace orvane::dnssd
