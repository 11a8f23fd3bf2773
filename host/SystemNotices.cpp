/*
 * Runs one thread that waits for network messages, sleep signals and a stop event, and turns them
 * into two callbacks. Network keys go through PrimaryWatch: onKeys marks a change as pending, and
 * poll waits for a quiet period, reads the network again and reports only a difference. The
 * constructor returns once both subscriptions have been tried, so powerOk and addressOk are
 * settled by then. Separate functions look up the names of the computer and its user and the
 * primary interface.
 */
#include "host/SystemNotices.h"

#include "platform/notices/Logind.h"
#include "platform/notices/NetState.h"
#include "platform/notices/Netlink.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace orvane::mac {
namespace {

// Names that are never the primary network: tunnels, peer-to-peer links,
// bridges, access points, VPNs and 6-in-4 tunnels, with Linux's own names of
// tunnels (tun, WireGuard) last.
constexpr const char* kIgnoredPrefixes[] = {"utun",  "awdl", "llw", "bridge", "anpi", "ap",
                                            "ipsec", "ppp",  "gif", "stf",    "tun",  "wg"};

// While a change is pending the thread wakes at least every kSliceMs to test this limit, so a
// change is normally taken 1000 to 1250 ms after its last notice.
constexpr uint64_t kSettleMs = 1000;
constexpr int kSliceMs = 250;

// Matches only at the start of the name: "wg0" is ignored, "swg0" is not. An empty name matches no
// prefix, so losing the network still counts as a change.
bool ignored(const std::string& name) {
    for (const char* prefix : kIgnoredPrefixes)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

PrimaryWatch::Net readNet() {
    PrimaryWatch::Net net;
    net.name = platform::primaryInterface();
    if (!net.name.empty()) net.address = platform::firstIpv4Address(net.name);
    return net;
}

} // namespace

void PrimaryWatch::start(const Net& current) { net = current; }

// Each relevant notice restarts the wait: notices at 0 and 600 ms put the reading off until 1600
// ms. Without a primary interface only the global key counts.
void PrimaryWatch::onKeys(const std::vector<std::string>& keys, uint64_t nowMs) {
    for (const std::string& key : keys) {
        if (key == platform::kGlobalIpv4Key || (!net.name.empty() && key == platform::interfaceIpv4Key(net.name))) {
            pending = true;
            changedAtMs = nowMs;
        }
    }
}

// An ignored interface leaves the stored state alone, so going from eth0 to tun0 and back to the
// same address reports nothing. nowMs must come from the same clock as in onKeys and not lie
// before it, since the subtraction is unsigned.
bool PrimaryWatch::poll(uint64_t nowMs, const std::function<Net()>& read) {
    if (!pending || nowMs - changedAtMs < kSettleMs) return false;
    pending = false;
    Net fresh = read();
    if (ignored(fresh.name) || fresh == net) return false;
    net = std::move(fresh);
    return true;
}

// The callbacks and wake are set before the thread starts and stay unchanged while it runs. lock
// guards ready, and watch is used by the thread alone.
struct SystemNotices::Impl {
    std::function<void(uint64_t)> power;
    std::function<void()> addressChanged;
    std::thread thread;
    std::mutex lock;
    std::condition_variable started;
    bool ready = false;
    std::atomic<bool> powerOk{false};
    std::atomic<bool> addressOk{false};
    std::atomic<bool> stop{false};
    int wake = -1; // eventfd: ends the current slice at once when stopping
    PrimaryWatch watch;

    void run() {
        pthread_setname_np(pthread_self(), "orvane-notices");
        platform::NetlinkWatch netlink;
        platform::SleepNotices sleep;
        powerOk = sleep.ok();
        addressOk = netlink.ok();
        {
            std::lock_guard<std::mutex> hold(lock);
            ready = true;
        }
        started.notify_all();
        // The starting state is read after subscribing, so a change that falls in between still
        // leaves a notice.
        if (netlink.ok()) watch.start(readNet());

        const auto onSleep = [this](bool goingToSleep) {
            if (power) power(goingToSleep ? kWillSleep : kHasPoweredOn);
        };
        sleep.dispatch(onSleep); // anything that came while subscribing
        while (!stop) {
            pollfd fds[3] = {{wake, POLLIN, 0}, {netlink.fd(), POLLIN, 0}, {sleep.fd(), POLLIN, 0}};
            // Slices only while a change settles: else the notices and the stop wake it.
            const int woke = ::poll(fds, 3, watch.pending ? kSliceMs : -1);
            // A stop request skips the callbacks that this round would still have made.
            if (stop) break;
            if (woke > 0 && (fds[1].revents & POLLIN) != 0) watch.onKeys(netlink.read(), monotonicMs());
            if (woke > 0 && fds[2].revents != 0) sleep.dispatch(onSleep);
            // watch.poll comes before the test of addressChanged, so the stored state moves on
            // even when no callback was given.
            if (netlink.ok() && watch.poll(monotonicMs(), readNet) && addressChanged) addressChanged();
        }
    }
};

SystemNotices::SystemNotices(std::function<void(uint64_t)> power, std::function<void()> addressChanged)
    : impl_(std::make_unique<Impl>()) {
    impl_->power = std::move(power);
    impl_->addressChanged = std::move(addressChanged);
    impl_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    std::unique_lock<std::mutex> hold(impl_->lock);
    impl_->started.wait(hold, [this] { return impl_->ready; });
}

// Must not run inside one of the callbacks, since a thread cannot join itself. Nothing reads the
// eventfd, so it stays readable and the wake is not lost if the thread is busy when it is written.
// It is closed after the join because the thread polls it until then.
SystemNotices::~SystemNotices() {
    impl_->stop = true;
    if (impl_->wake >= 0) {
        const uint64_t one = 1;
        (void)!write(impl_->wake, &one, sizeof one);
    }
    impl_->thread.join();
    if (impl_->wake >= 0) close(impl_->wake);
}

bool SystemNotices::powerOk() const { return impl_->powerOk; }
bool SystemNotices::addressOk() const { return impl_->addressOk; }

std::string computerName() {
    std::string name = platform::staticHostName();
    if (name.empty()) {
        // The array is zeroed and one byte larger than the length passed, so the name is
        // terminated even if it was cut.
        char host[256] = {};
        if (gethostname(host, 255) == 0) name.assign(host);
        name = name.substr(0, name.find('.'));
    }
    return name;
}

} // namespace orvane::mac

namespace macsvc {

// An account with both fields empty gives an empty string; the fixed text is only for a missing
// account.
std::string userNameFrom(const passwd* account) {
    if (account == nullptr) return "Linux user";
    std::string full = account->pw_gecos != nullptr ? account->pw_gecos : "";
    full = full.substr(0, full.find(','));
    if (full.empty() && account->pw_name != nullptr) full = account->pw_name;
    return full;
}

juce::String userName() {
    // getpwuid_r: the fact functions may be called from any thread.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A user without an account entry returns 0 with found null, so a failure and a missing entry
    // end alike. The strings in entry point into buffer, which must outlive the conversion below.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0) found = nullptr;
    return juce::String::fromUTF8(userNameFrom(found).c_str());
}

std::string primaryInterface() { return orvane::platform::primaryInterface(); }

bool primaryIsWifi() {
    const std::string name = primaryInterface();
    return !name.empty() && orvane::platform::isWifiInterface(name);
}

} // namespace macsvc
