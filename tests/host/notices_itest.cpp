// System notices against real services: sleep and wake from a stand-in for
// logind on a private bus, network changes from rtnetlink in a network
// namespace of the test's own.
#include "host/SystemNotices.h"
#include "support/Process.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dbus/dbus.h>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane::mac {
namespace {

using test::waitFor;

using Clock = std::chrono::steady_clock;

// A private message bus that stands in for the system bus.
class PrivateBus {
public:
    // mkdtemp writes the chosen name into the array, which is why it is not a string literal
    // pointer. If the folder cannot be made, pid_ stays -1 and ok() is false.
    PrivateBus() {
        char pattern[] = "/tmp/notices-bus-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder_ = pattern;
        address_ = "unix:path=" + folder_ + "/bus";
        // With --nofork the daemon keeps the pid that was spawned, so ending pid_ ends the bus
        // itself.
        pid_ = test::spawnQuietly({"dbus-daemon", "--session", "--nofork", "--address=" + address_});
        struct stat st {};
        // The socket file shows that the bus has bound its address; connecting earlier would fail.
        // After five seconds without it, the address is cleared and ok() turns false, which makes
        // the tests skip.
        if (pid_ > 0 && !waitFor([&] { return stat((folder_ + "/bus").c_str(), &st) == 0; }, std::chrono::seconds(5)))
            address_.clear();
    }
    ~PrivateBus() {
        test::endProcess(pid_);
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    bool ok() const { return pid_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string folder_;
    std::string address_;
};

// Owns logind's name on the bus, hands out delay locks (pipe ends) on Inhibit
// and sends PrepareForSleep when told.
class FakeLogind {
public:
    // The private connection is not shared with other libdbus users in this process, such as the
    // notices under test. It must register before it can ask for a name. DO_NOT_QUEUE makes the
    // request fail at once if the name is taken, and the serving thread starts only when the name
    // is owned.
    explicit FakeLogind(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ == nullptr || !dbus_bus_register(connection_, &error) ||
            dbus_bus_request_name(connection_, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            ADD_FAILURE() << "fake logind: " << (error.message ? error.message : "no bus");
            dbus_error_free(&error);
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeLogind() {
        // The thread has to end first, since serve() uses both the connection and locks_. libdbus
        // also requires a private connection to be closed before its last reference is dropped.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : locks_) close(fd);
        if (connection_ != nullptr) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    void prepareForSleep(bool sleeping) {
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        // DBUS_TYPE_BOOLEAN reads a dbus_bool_t, which is 32 bits wide, so the address of a C++
        // bool would not do.
        dbus_bool_t value = sleeping;
        dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        // The same mutex covers every use of the connection by the serving thread, so the two
        // threads take turns on it.
        std::lock_guard<std::mutex> hold(lock_);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_connection_flush(connection_);
        dbus_message_unref(signal);
    }
    // Read ends of the delay locks handed out, oldest first.
    std::deque<int> locks() {
        // Returns a copy of the list, but the descriptors in it still belong to this object and
        // must not be closed by the caller.
        std::lock_guard<std::mutex> hold(lock_);
        return locks_;
    }

private:
    void serve() {
        while (!stop_) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                // A timeout of 0 reads what is there without waiting, so lock_ is held briefly and
                // prepareForSleep() and locks() get their turn during the sleep below.
                dbus_connection_read_write(connection_, 0);
                while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
                    if (dbus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit")) {
                        // A pipe makes the release visible: the client holds the write end as its
                        // lock, and the read end kept here reports a hang-up once the last copy of
                        // the write end is closed. Any copy left open on this side would hide
                        // that.
                        int ends[2];
                        // O_CLOEXEC keeps programs started meanwhile from inheriting a write end
                        // and holding the lock open.
                        if (pipe2(ends, O_CLOEXEC) == 0) {
                            DBusMessage* reply = dbus_message_new_method_return(m);
                            dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);
                            dbus_connection_send(connection_, reply, nullptr);
                            dbus_message_unref(reply);
                            close(ends[1]); // the message carries its own copy
                            locks_.push_back(ends[0]);
                        }
                    }
                    dbus_message_unref(m);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    DBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::deque<int> locks_;
};

// Asks without waiting. Nothing is written to these pipes, so an event means that the writing side
// has closed.
bool hungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLIN)) != 0;
}

TEST(SleepNotices, SleepWaitsForTheCallbackAndWakeFollows) {
    PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon could not be started";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    FakeLogind logind(bus.address());

    std::mutex lock;
    std::vector<uint64_t> events;
    std::atomic<bool> sleepHandled{false};
    std::atomic<bool> lockHeldDuringCallback{false};
    {
        SystemNotices notices(
            [&](uint64_t code) {
                if (code == kWillSleep) {
                    // The computer must still be held while the engine gets ready.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    lockHeldDuringCallback = !logind.locks().empty() && !hungUp(logind.locks().front());
                    sleepHandled = true;
                }
                std::lock_guard<std::mutex> hold(lock);
                events.push_back(code);
            },
            nullptr);
        ASSERT_TRUE(notices.powerOk());
        // The count needs no waiting: serve() sends the reply and stores the read end under one
        // hold of lock_, so whoever has the reply finds the entry here.
        ASSERT_EQ(logind.locks().size(), 1u) << "a delay lock is held from the start";

        logind.prepareForSleep(true);
        ASSERT_TRUE(waitFor([&] { return hungUp(logind.locks().front()); }, std::chrono::seconds(5)));
        // The flag is set after the callback's 200 ms sleep. Had the lock been let go when the
        // signal arrived, the hang-up would have been seen with the flag still false.
        EXPECT_TRUE(sleepHandled) << "the lock was let go before the callback returned";
        EXPECT_TRUE(lockHeldDuringCallback);

        logind.prepareForSleep(false);
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                return events.size() == 2;
            },
            std::chrono::seconds(5)));
        EXPECT_EQ(events, (std::vector<uint64_t>{kWillSleep, kHasPoweredOn}));
        // Read right after the wake event, without a wait, so the new lock must already be held
        // when the callback reports the wake. The first, released lock stays in the list, hence 2.
        ASSERT_EQ(logind.locks().size(), 2u) << "a new delay lock after wake";
        EXPECT_FALSE(hungUp(logind.locks().back()));
    }
    // Leaving the block destroyed the notices, which must close the second lock too.
    EXPECT_TRUE(hungUp(logind.locks().back())) << "the lock ends with the notices";
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(SleepNotices, WithoutLogindOrWithoutABusThereAreSimplyNoSleepNotices) {
    PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon could not be started";
    // Two ways to have no logind: a working bus on which nobody owns its name, and an address
    // where no bus answers. In both, the network half of the notices must still start.
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        SystemNotices notices([](uint64_t) { ADD_FAILURE() << "no power notice can come"; }, nullptr);
        EXPECT_FALSE(notices.powerOk()) << address;
        EXPECT_TRUE(notices.addressOk()) << address;
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A network namespace of the test's own, deleted at the end.
class Namespace {
public:
    // The pid in the name keeps test programs running at the same time apart. Without root or the
    // ip tool, ok_ stays false and the test skips.
    Namespace() : name_("orvane-notices-" + std::to_string(getpid())) {
        if (getuid() != 0 || std::system("command -v ip >/dev/null") != 0) return;
        ok_ = std::system(("ip netns add " + name_ + " && ip -n " + name_ + " link set lo up").c_str()) == 0;
    }
    ~Namespace() {
        if (ok_) std::system(("ip netns del " + name_).c_str());
    }
    bool ok() const { return ok_; }
    bool ip(const std::string& arguments) const {
        return std::system(("ip -n " + name_ + " " + arguments).c_str()) == 0;
    }
    // Runs `make` with the calling thread inside the namespace, so that threads
    // it starts stay there.
    template <typename F> bool inside(F make) const {
        // A network namespace belongs to a thread, so the way home is read from thread-self rather
        // than from the process. The descriptor is opened before the switch, because it is the
        // means of getting back.
        const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = home >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0;
        if (entered) make();
        const bool back = home >= 0 && setns(home, CLONE_NEWNET) == 0;
        if (home >= 0) close(home);
        if (there >= 0) close(there);
        // Failing to return counts as failure as well, since the calling thread would otherwise go
        // on in the wrong network.
        return entered && back;
    }

private:
    std::string name_;
    bool ok_ = false;
};

TEST(NetworkNotices, ABurstOfChangesGivesOneCallbackAboutASecondAfterTheLast) {
    Namespace ns;
    if (!ns.ok()) GTEST_SKIP() << "needs root and ip to make a network namespace";
    std::atomic<int> calls{0};
    std::atomic<int64_t> lastCallMs{0};
    const auto start = Clock::now();
    const auto sinceStart = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    // Declared outside so that the object outlives inside(). Its threads and sockets stay in the
    // namespace they were created in after this thread has left it.
    std::unique_ptr<SystemNotices> notices;
    ASSERT_TRUE(ns.inside([&] {
        notices = std::make_unique<SystemNotices>(nullptr, [&] {
            // The time is stored before the count goes up, so a reader that sees the new count
            // also finds the time belonging to it.
            lastCallMs = sinceStart();
            ++calls;
        });
    }));
    ASSERT_TRUE(notices->addressOk());

    // eth7 becomes the primary interface in four steps 300 ms apart.
    // (veth pairs: the kernel here may have no dummy interfaces.)
    const char* burst[] = {"link add eth7 type veth peer name eth7p", "link set eth7 up",
                           "address add 198.18.0.1/24 dev eth7", "route add default dev eth7 metric 100"};
    // Each change is made somewhere inside its step, which a loaded machine
    // stretches (ip starts and ends): the callback comes a second after the
    // last step began at the earliest, less the two clocks' rounding to whole
    // milliseconds.
    int64_t lastBeganMs = 0, lastEndedMs = 0;
    // The steps begin about 0, 300, 600 and 900 ms in. A second counted from the first change
    // would end roughly 100 ms after the last step began, well under the 990 ms asked for below,
    // so each change has to restart the wait.
    for (const char* step : burst) {
        lastBeganMs = sinceStart();
        ASSERT_TRUE(ns.ip(step)) << step;
        lastEndedMs = sinceStart();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(waitFor([&] { return calls > 0; }, std::chrono::seconds(5)));
    // Longer than the settling second, so a second callback for the same burst would have arrived
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(calls, 1);
    EXPECT_GE(lastCallMs - lastBeganMs, 990)
        << "the change settles for a second first: the callback came " << lastCallMs - lastBeganMs
        << " ms after the last step began, which took " << lastEndedMs - lastBeganMs << " ms";

    // A tunnel that takes the default route is not a change of network.
    ASSERT_TRUE(ns.ip("link add utun3 type veth peer name utun3p"));
    ASSERT_TRUE(ns.ip("link set utun3 up"));
    ASSERT_TRUE(ns.ip("address add 198.18.1.1/24 dev utun3"));
    // Metric 10 beats eth7's 100, so this route really becomes the preferred one. Both interfaces
    // are veth pairs, so it is the name that marks this one as a tunnel.
    ASSERT_TRUE(ns.ip("route add default dev utun3 metric 10"));
    // Twice the settling time, enough for a callback to show itself if the tunnel counted as a
    // change.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(calls, 1);

    // Losing the network is a change like any other.
    ASSERT_TRUE(ns.ip("link del utun3"));
    // Deleting one end of a veth pair removes its peer and its routes too, which leaves no default
    // route. The count goes from 1 to 2.
    ASSERT_TRUE(ns.ip("link del eth7"));
    EXPECT_TRUE(waitFor([&] { return calls == 2; }, std::chrono::seconds(5)));
    notices.reset();
}

} // namespace
} // namespace orvane::mac
