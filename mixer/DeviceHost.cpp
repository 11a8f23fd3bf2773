/*
 * Keeps a list of devices and runs them from one thread, while other threads add, configure and
 * query them. MIDI arriving through `midiIn` is merely queued; the thread's `wait` ends on it, and
 * `pass` hands it to the devices, polls and ticks them, then sends their queued output and applies
 * their actions. An action aimed at another device goes through the same `set` that outside
 * callers use. Callers reach devices through shared pointers copied under the list's lock, so a
 * device removed meanwhile lives on until its last user lets go.
 */
#include "mixer/DeviceHost.h"

#include "devices/Daw.h"
#include "devices/Deck.h"
#include "devices/Panel.h"
#include "midi/Json.h"
#include "midi/Udp.h"
#include "midi/Utf8.h"
#include "mixer/YLume.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kOwnTarget = "a pad can't drive its own panel";

// The part from the first dot on has to be exactly ".send": "pad:3.send" passes its value to
// `sendHost`, while "pad:3.x.send" gives an empty string. `set` then finds no name to look up.
std::string panelHost(const std::string& key, const std::string& value) {
    const size_t dot = key.find('.');
    return key.rfind("pad:", 0) == 0 && dot != std::string::npos && key.compare(dot, std::string::npos, ".send") == 0
               ? sendHost(value)
               : std::string();
}

// An empty id passes, since `all_of` holds for an empty range, so `add` tests for empty first.
// Keeping "/" out matters: `pass` splits an endpoint at its first slash to get the device id back.
bool validId(const std::string& id) {
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Writes the bare word after the key, without quotes. `first` is cleared by hand because the text
// is appended directly, as is done after each closing brace below.
void boolean(Json& json, const char* key, bool value) {
    json.key(key);
    json.text += value ? "true" : "false";
    json.first = false;
}

// The port a device endpoint stands for, from the text after "dev:<id>";
// false for an endpoint no device has.
bool portOf(std::string_view suffix, int& port) {
    if (suffix.empty()) {
        port = Device::kOwnPort;
    } else if (suffix == "/target") {
        port = Device::kTargetPort;
    } else if (suffix == "/target2") {
        // Exactly one digit from 1 to 4 is taken: "/s2" gives port 2, while "/s0", "/s5" and
        // "/s12" are refused and leave `port` as it was.
        port = Device::kTarget2Port;
    } else if (suffix.size() == 3 && suffix[0] == '/' && suffix[1] == 's' && suffix[2] >= '1' && suffix[2] <= '4') {
        port = suffix[2] - '0';
    } else {
        return false;
    }
    return true;
}

// The way back from `portOf`: port 2 of "deck-1" becomes "dev:deck-1/s2". `kTarget2Port` has to be
// compared before the test for negative ports, which names whatever negative port reaches it
// "/target".
std::string endpointOf(const std::string& id, int port) {
    if (port == Device::kOwnPort) return "dev:" + id;
    if (port == Device::kTarget2Port) return "dev:" + id + "/target2";
    if (port < 0) return "dev:" + id + "/target";
    return "dev:" + id + "/s" + std::to_string(port);
}

std::vector<Mapping>::iterator firstOn(std::vector<Mapping>& mappings, const MidiControl& control) {
    return std::find_if(mappings.begin(), mappings.end(), [&](const Mapping& m) { return m.control.same(control); });
}

// "<control>|<rest>" as the mapping settings take it; false when the
// control part does not read.
bool controlAnd(const std::string& value, MidiControl& control, std::string& rest) {
    // Cuts at the first bar, so later bars stay in `rest`: "cc 1 7|0" gives the control "cc 1 7"
    // and the rest "0". On failure `rest` is not written.
    const size_t bar = value.find('|');
    if (bar == std::string::npos || !MidiControl::parse(value.substr(0, bar), control)) return false;
    rest = value.substr(bar + 1);
    return true;
}

} // namespace

// The table is static, so the returned pointer stays good for the life of the program. A null
// `hostIn` marks a kind for which `set` looks up no host name.
const DeviceHost::Kind* DeviceHost::kindOf(const std::string& word) {
    static const Kind kKinds[] = {
        {"daw", makeDaw, "DAW controller", nullptr},
        {"ylume", makeYLume, "Y-Lume", nullptr},
        {"panel", makePanel, "Panel", panelHost},
        {"deck", makeDeck, "Deck", Deck::hostIn},
    };
    for (const auto& kind : kKinds)
        if (word == kind.word) return &kind;
    return nullptr;
}

bool DeviceHost::knownKind(const std::string& kind) { return kindOf(kind) != nullptr; }

// The descriptor is non-blocking so that `pass` can read it when nobody has woken the thread. If
// it can't be made, `wakeFd` is negative, `wake` does nothing and the thread runs on timed waits
// and device sockets alone.
DeviceHost::DeviceHost(AddressBook::Resolver resolve)
    : addresses(std::move(resolve)), wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

DeviceHost::~DeviceHost() {
    // The thread polls and reads `wakeFd`, so it has to be joined before the descriptor is closed.
    stop();
    if (wakeFd >= 0) ::close(wakeFd);
}

std::string DeviceHost::add(const std::string& kind, const std::string& id, const std::string& name,
                            std::string& error) {
    const Kind* made = kindOf(kind);
    if (made == nullptr) {
        error = "Unknown device kind \"" + kind + "\".";
        return {};
    }
    // The default name is filled in here because the other overload falls back to the kind word:
    // an unnamed panel is called "Panel" this way, but "panel" when added there directly.
    return add(made->make(), id, name.empty() ? std::string(made->defaultName) : name, error);
}

std::string DeviceHost::add(std::unique_ptr<Device> made, const std::string& id, const std::string& name,
                            std::string& error) {
    std::shared_ptr<Device> device = std::move(made);
    const std::string kind = device->kind();
    // Held from the limit check to the `push_back`, so two callers adding at once can't both take
    // the same id or both fill the last place.
    std::lock_guard hold(devicesMutex);
    if (devices.size() >= kMostDevices) {
        error = "32 devices is the limit.";
        return {};
    }
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d->id == candidate; });
    };
    std::string newId = id;
    if (!newId.empty()) {
        if (!validId(newId)) {
            error = "A device id is letters, digits and dashes.";
            return {};
        }
        if (taken(newId)) {
            error = "There is already a device \"" + newId + "\".";
            return {};
        }
    } else {
        // Takes the lowest free number: with "deck-1" and "deck-3" in the list, a new deck becomes
        // "deck-2". A removed device's number is therefore used again. The loop ends because the
        // list is shorter than `kMostDevices` here.
        for (int n = 1; newId.empty() || taken(newId); ++n) newId = kind + "-" + std::to_string(n);
    }
    // Not shared with any thread yet: no lock needed to fill it in.
    device->id = newId;
    device->name = name.empty() ? kind : utf8Prefix(name, kNameBytes);
    device->addresses = &addresses;
    // The move empties `device`, which is why the id is returned from `newId`.
    devices.push_back(std::move(device));
    ++changes;
    wake(); // the thread waits for it from now
    return newId;
}

bool DeviceHost::remove(const std::string& id) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard hold(devicesMutex);
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d->id == id; });
        if (found == devices.end()) return false;
        // Taking the pointer out of the list first lets the list's lock go before the device's is
        // taken. A pass that copied the list earlier may be inside this device; the lock below
        // then waits for that visit to end before `stop` is called.
        device = std::move(*found);
        devices.erase(found);
    }
    std::lock_guard hold(device->mutex);
    device->stop();
    ++changes;
    return true;
}

// Copies the pointers and not the devices: callers see live state, and each must take a device's
// own lock before touching what can change.
std::vector<std::shared_ptr<Device>> DeviceHost::snapshot() {
    std::lock_guard hold(devicesMutex);
    return devices;
}

std::shared_ptr<Device> DeviceHost::find(const std::string& id) {
    std::lock_guard hold(devicesMutex);
    for (const auto& device : devices)
        if (device->id == id) return device;
    return nullptr;
}

bool DeviceHost::set(const std::string& id, const std::string& key, const std::string& value, std::string& error) {
    const std::shared_ptr<Device> device = find(id);
    if (!device) {
        error = "No device \"" + id + "\".";
        return false;
    }
    // A name the setting brings is looked up now, while no device is held;
    // on the host thread only in the background, so no device waits for it.
    const Kind* kind = kindOf(device->kind());
    // An action that one device leaves for another comes here from `pass` on the host thread and
    // gets a wait of 0. Other threads wait up to `kLookUpWaitMs`, 1500 ms.
    if (kind != nullptr && kind->hostIn != nullptr) {
        const std::string host = kind->hostIn(key, value);
        if (AddressBook::isName(host))
            addresses.prime(host, std::this_thread::get_id() == thread.get_id() ? 0 : kLookUpWaitMs);
    }
    std::lock_guard hold(device->mutex);
    // `setShared` returns false both for a key it doesn't know and for a bad value. `handled`
    // tells them apart: an unknown key goes on to the device's own `set`, a bad value is final.
    bool handled = false;
    const bool done = setShared(*device, key, value, error, handled);
    if (handled) return done;
    // Only what is saved counts: a transport press changes nothing to keep.
    const auto before = device->config();
    if (!device->set(key, value, error)) return false;
    if (device->config() != before) ++changes;
    return true;
}

// The caller holds the device's lock. Branches that change something saved fall through to the
// common end, which raises `changes`; learning and errors return before it.
bool DeviceHost::setShared(Device& device, const std::string& key, const std::string& value, std::string& error,
                           bool& handled) {
    handled = true;
    if (key == "name") {
        device.name = utf8Prefix(value, kNameBytes);
    } else if (key == "learn") {
        // A mapping's saved text is cut at "|": such a role would not come back.
        if (value.find('|') != std::string::npos) {
            error = "A role to learn can't hold \"|\".";
            return false;
        }
        device.learn = value;
        return true; // learning is not saved
    } else if (key == "map.add") {
        Mapping mapping;
        if (!Mapping::parse(value, mapping, error)) return false;
        // Erasing before adding keeps one mapping per control, and the new one goes last. Because
        // the parse comes first, a bad value leaves the old mapping in place. Feedback cached
        // under the control is dropped too, so none carries over to the new mapping.
        std::erase_if(device.mappings, [&](const Mapping& m) { return m.control.same(mapping.control); });
        device.feedbackCache.erase(mapping.control.text());
        device.mappings.push_back(std::move(mapping));
    } else if (key == "map.clear") {
        device.mappings.clear();
    } else if (key == "map.remove") {
        // The value may be a control's text or a role. A role can sit on several controls, and all
        // of those mappings go; a value that matches nothing still counts as done.
        std::erase_if(device.mappings, [&](const Mapping& m) { return m.control.text() == value || m.role == value; });
    } else if (key == "map.feedback" || key == "map.mode") {
        const bool feedback = key == "map.feedback";
        MidiControl control;
        std::string rest;
        if (!controlAnd(value, control, rest)) {
            error = feedback ? "map.feedback is \"cc 1 7|0\"." : "map.mode is \"note 1 60|toggle\".";
            return false;
        }
        if (!feedback && !isMappingMode(rest)) {
            error = "Mode is absolute, toggle, momentary or relative.";
            return false;
        }
        const auto found = firstOn(device.mappings, control);
        if (found == device.mappings.end()) {
            error = "No mapping on " + control.text() + ".";
            return false;
        }
        if (feedback) {
            // Anything but exactly "0" turns feedback on, an empty rest included.
            found->feedback = rest != "0";
            device.feedbackCache.erase(control.text());
        } else {
            found->mode = rest;
        }
    } else {
        handled = false;
        return false;
    }
    ++changes;
    return true;
}

std::string DeviceHost::describe(const std::string& id) {
    const std::shared_ptr<Device> device = find(id);
    if (!device) return {};
    std::lock_guard hold(device->mutex);
    return device->describe();
}

std::string DeviceHost::list() {
    std::vector<std::shared_ptr<Device>> copy = snapshot();
    Json json{"[", true};
    // Locks are taken one device at a time, so each entry is consistent in itself, but another
    // device may be renamed while the list is being built.
    for (const auto& device : copy) {
        std::lock_guard hold(device->mutex);
        json.open('{');
        json.key("id").str(device->id);
        json.key("kind").str(device->kind());
        json.key("name").str(device->name);
        json.text += '}';
        json.first = false;
    }
    json.text += ']';
    return json.text;
}

std::vector<DeviceHost::Saved> DeviceHost::saved() {
    std::vector<std::shared_ptr<Device>> copy = snapshot();
    std::vector<Saved> out;
    out.reserve(copy.size());
    for (const auto& device : copy) {
        std::lock_guard hold(device->mutex);
        Saved entry{device->id, device->kind(), device->name, device->config()};
        // Mappings are written under the key that `setShared` reads, so they can be put back
        // through `set`. They keep their order.
        for (const auto& mapping : device->mappings) entry.settings.emplace_back("map.add", mapping.saved());
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<DeviceHost::Endpoint> DeviceHost::endpoints() {
    std::vector<std::shared_ptr<Device>> copy = snapshot();
    std::vector<Endpoint> out;
    for (const auto& device : copy) {
        std::lock_guard hold(device->mutex);
        // These names must keep the forms `portOf` reads. A device "deck-1" with one target and
        // controller 2 gives "dev:deck-1", "dev:deck-1/target" and "dev:deck-1/s2".
        const std::string base = "dev:" + device->id;
        out.push_back({base, device->name, false});
        const int targets = device->targets();
        // U+00B7, the middle dot, between the device's name and the endpoint's.
        if (targets >= 1) out.push_back({base + "/target", device->name + " \xC2\xB7 MIDI target", true});
        if (targets >= 2) out.push_back({base + "/target2", device->name + " \xC2\xB7 MIDI target 2", true});
        for (const int n : device->surfaces())
            out.push_back(
                {base + "/s" + std::to_string(n), device->name + " \xC2\xB7 controller " + std::to_string(n), false});
    }
    return out;
}

void DeviceHost::event(const std::string& device, const std::string& verb, const std::string& arg) {
    std::lock_guard hold(eventsMutex);
    // The number is raised before use, so the first event is 1 and asking for events after 0
    // returns all that are still kept.
    eventLog.push_back({++eventSeq, steadyMs(), device, verb, arg});
    // The 201st event triggers the drop of the oldest 50, leaving 151. Dropping in blocks means
    // the vector is not shifted for each new event once it is full.
    if (eventLog.size() > kMostEvents)
        eventLog.erase(eventLog.begin(), eventLog.begin() + static_cast<std::ptrdiff_t>(kEventsDropped));
}

std::string DeviceHost::events(uint64_t after) {
    const uint64_t now = steadyMs();
    std::lock_guard hold(eventsMutex);
    Json json{"{", true};
    // The newest number is given even when no event follows, so a caller can pass it as the next
    // `after`.
    json.key("seq").integer(static_cast<int64_t>(eventSeq));
    json.key("events").open('[');
    for (const auto& e : eventLog) {
        if (e.seq <= after) continue;
        json.open('{');
        json.key("seq").integer(static_cast<int64_t>(e.seq));
        // `now` was read before the lock, so an event may be logged with a later time. With `now`
        // 1000 and an event at 1002, the `min` makes this 0; a plain unsigned subtraction would
        // wrap to a huge number.
        json.key("agoMs").integer(static_cast<int64_t>(now - std::min(now, e.timeMs)));
        json.key("device").str(e.device);
        json.key("verb").str(e.verb);
        json.key("arg").str(e.arg);
        json.text += '}';
        json.first = false;
    }
    json.text += "]}";
    return json.text;
}

std::string DeviceHost::mappings() {
    struct Row {
        std::string device, deviceName, kind, control, role, now, mode;
        bool feedback = true, conflict = false;
    };
    std::vector<std::shared_ptr<Device>> copy = snapshot();
    std::vector<Row> rows;
    for (const auto& device : copy) {
        std::lock_guard hold(device->mutex);
        // Must come back sorted, because `binary_search` is used on it below. It is matched
        // against the role as resolved now, not the role as stored.
        const std::vector<std::string> clashes = device->conflicts();
        for (const auto& m : device->mappings) {
            const std::string now = device->resolveRole(m.role);
            rows.push_back({device->id, device->name, device->kind(), m.control.text(), m.role, now, m.mode, m.feedback,
                            std::binary_search(clashes.begin(), clashes.end(), now)});
        }
    }
    // Controls used by more than one device.
    std::map<std::string, std::string> firstUser;
    std::map<std::string, bool> shared;
    for (const auto& row : rows) {
        // `emplace` keeps the first device seen for a control. If "cc 1 7" is mapped on "deck-1"
        // and later on "panel-1", the second row finds "deck-1" there and marks the control, so
        // both rows are written as shared. Two rows of the same device don't mark it.
        const auto [at, fresh] = firstUser.emplace(row.control, row.device);
        if (!fresh && at->second != row.device) shared[row.control] = true;
    }
    Json json{"[", true};
    for (const auto& row : rows) {
        json.open('{');
        json.key("device").str(row.device);
        json.key("deviceName").str(row.deviceName);
        json.key("kind").str(row.kind);
        json.key("control").str(row.control);
        json.key("role").str(row.role);
        json.key("now").str(row.now);
        json.key("mode").str(row.mode);
        boolean(json, "feedback", row.feedback);
        boolean(json, "conflict", row.conflict);
        boolean(json, "shared", shared.count(row.control) != 0);
        json.text += '}';
        json.first = false;
    }
    json.text += ']';
    return json.text;
}

std::string DeviceHost::mappable(const std::string& id) {
    const std::shared_ptr<Device> device = find(id);
    if (!device) return "[]";
    std::lock_guard hold(device->mutex);
    Json json{"[", true};
    for (const auto& [role, label] : device->mappable()) {
        json.open('[');
        json.str(role).str(label);
        json.text += ']';
        json.first = false;
    }
    json.text += ']';
    return json.text;
}

void DeviceHost::start() {
    if (started) return;
    started = true;
    // Cleared so that a host that was stopped can be started again. `started` is a plain flag, so
    // `start` and `stop` must not run at the same time on different threads.
    quit = false;
    thread = std::thread([this] { run(); });
}

void DeviceHost::stop() {
    if (!started) return;
    // Set before the wake, so the woken thread sees it. If the thread is just about to wait, the
    // wake event is still pending and ends that wait at once. `stop` must not be called from
    // `output` or `listener` during the thread's own pass, as the thread would join itself.
    quit = true;
    wake();
    thread.join();
    started = false;
    // Taken after the join: the thread needs this lock for its snapshots, and joining while
    // holding it could wait forever.
    std::lock_guard hold(devicesMutex);
    for (const auto& device : devices) {
        std::lock_guard hold(device->mutex);
        device->stop();
    }
}

void DeviceHost::wake() {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    // Adds one to the event's counter, so several wakes merge and one read clears them. The result
    // can be ignored when the counter is full, since the descriptor is readable then anyway.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
}

void DeviceHost::midiIn(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    if (length == 0 || length > kMostMessageBytes) return;
    bool first = false;
    {
        std::lock_guard hold(queueMutex);
        // When too many messages wait, the new one is dropped and those already queued keep their
        // order.
        if (queue.size() > kMostWaiting) return;
        // Read before the message goes in. A queue that isn't empty already had its wake, from the
        // message that found it empty.
        first = queue.empty();
        queue.emplace_back(endpoint, std::vector<uint8_t>(bytes, bytes + length));
    }
    // Only the first message of a pass needs to wake the thread.
    if (first) wake();
}

void DeviceHost::run() {
    ::pthread_setname_np(::pthread_self(), "orvane-devices");
    while (!quit) {
        std::vector<std::shared_ptr<Device>> copy = snapshot();
        wait(copy);
        // Lets go of the devices before the pass, which takes its own snapshot and so also sees a
        // device added during the wait.
        copy.clear();
        if (quit) break;
        pass();
    }
}

void DeviceHost::wait(const std::vector<std::shared_ptr<Device>>& list) {
    std::vector<unsigned long> descriptors;
    uint64_t due = 0;
    for (const auto& device : list) {
        std::lock_guard hold(device->mutex);
        device->sockets(descriptors);
        const uint64_t at = device->dueMs();
        // A due time of 0 means the device has none; of the rest, the earliest wins.
        if (at != 0 && (due == 0 || at < due)) due = at;
    }
    // A device due within the pass (a deck's next frame) sets the wait, so
    // its cadence isn't rounded up to the pass length.
    uint64_t waitUs = kPassMs * 1000;
    // With no device a pass has nothing to do: MIDI, a new device or the
    // stop ends the wait (the wake event).
    if (list.empty() && wakeFd >= 0) waitUs = kIdleWaitUs;
    if (due != 0) {
        const uint64_t nowUs = steadyUs();
        const uint64_t dueUs = due * 1000 + kDueSlackUs;
        // Due at 1000 ms with the clock at 997,000 µs, the wait is 1,000,100 - 997,000 = 3,100 µs.
        // A device due at 1010 ms would give 13,100, cut to the pass's 5,000, and one overdue
        // gives 0, raised to 100.
        waitUs = std::clamp<uint64_t>(dueUs > nowUs ? dueUs - nowUs : 0, kDueSlackUs, waitUs);
    }
    std::vector<pollfd> fds;
    fds.reserve(descriptors.size() + 1);
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    // A value that doesn't fit an `int` is left out; that includes a -1 converted to `unsigned
    // long`. Which descriptors became readable is not kept, because `pass` polls each device
    // anyway.
    for (const unsigned long fd : descriptors)
        if (fd <= static_cast<unsigned long>(INT32_MAX)) fds.push_back({static_cast<int>(fd), POLLIN, 0});
    // Reached when there is neither a wake event nor a socket, so sleeping is all that is left.
    if (fds.empty()) {
        ::usleep(static_cast<useconds_t>(waitUs));
        return;
    }
    // Readiness of a socket or of queued MIDI ends the wait early.
    const timespec timeout{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
    (void)::ppoll(fds.data(), fds.size(), &timeout, nullptr);
}

void DeviceHost::pass() {
    // Cleared before the queue is taken: MIDI queued after this wakes the next wait.
    if (wakeFd >= 0) {
        uint64_t count = 0;
        // Were this read after the swap, a message queued between the two would have its wake
        // cleared and would sit until the next timeout, with later messages not waking either.
        [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
    }
    std::vector<std::shared_ptr<Device>> copy = snapshot();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> taken;
    {
        std::lock_guard hold(queueMutex);
        // Swapping holds the lock for a moment only, so `midiIn` callers don't wait while devices
        // work through the messages.
        taken.swap(queue);
    }
    const uint64_t now = steadyMs();

    // Each message's device id and port, read once.
    struct Incoming {
        std::string_view id;
        int port = 0;
        const std::vector<uint8_t>* bytes = nullptr;
    };
    // Entries point into `taken`, which must stay unchanged until the devices have been visited.
    // For "dev:deck-1/s2" the id is "deck-1" and the suffix "/s2", port 2; an endpoint `portOf`
    // refuses is dropped.
    std::vector<Incoming> incoming;
    incoming.reserve(taken.size());
    for (const auto& [endpoint, bytes] : taken) {
        if (endpoint.rfind("dev:", 0) != 0) continue;
        const std::string_view rest = std::string_view(endpoint).substr(4);
        const size_t slash = rest.find('/');
        Incoming in;
        in.id = rest.substr(0, slash);
        in.bytes = &bytes;
        if (portOf(slash == std::string_view::npos ? std::string_view() : rest.substr(slash), in.port))
            incoming.push_back(in);
    }

    struct Sent {
        std::string endpoint;
        std::vector<uint8_t> bytes;
    };
    struct Asked {
        std::string from;
        DeviceAction action;
    };
    std::vector<Sent> sent;
    std::vector<Asked> asked;
    std::set<std::string> reaching;
    // A `reachMs` of 0 makes the first pass ask at once. The call is made here, ahead of the loop,
    // because no device lock may be held during it.
    const bool look = reachable && (reachMs == 0 || now - reachMs >= kReachMs);
    if (look) {
        reachMs = now;
        reaching = reachable();
    }
    for (const auto& device : copy) {
        std::lock_guard hold(device->mutex);
        if (look) {
            std::vector<int> ports = device->surfaces();
            // Port 0 joins the controller ports for the check. `outputOpened` is called for an
            // endpoint that reaches somewhere now and didn't at the last look, so one that loses
            // its route and regains it is told again. Target ports are not checked.
            ports.insert(ports.begin(), 0);
            for (const int port : ports) {
                const std::string endpoint = endpointOf(device->id, port);
                if (reaching.count(endpoint) != 0 && reached.count(endpoint) == 0) device->outputOpened(port);
            }
        }
        // MIDI goes in first, then sockets and timers, and the outbox is emptied last, so what a
        // device queues in answer leaves in this same pass. A message whose id matches no device
        // is ignored.
        for (const auto& in : incoming)
            if (in.id == device->id) device->midiIn(in.port, in.bytes->data(), in.bytes->size());
        device->poll(now);
        device->tick(now);
        for (auto& [port, bytes] : device->outbox) sent.push_back({endpointOf(device->id, port), std::move(bytes)});
        device->outbox.clear();
        // Set aside until the device's lock is released: applying an action locks another device,
        // and the callbacks may call back into the host.
        for (auto& action : device->actions) asked.push_back({device->id, std::move(action)});
        device->actions.clear();
    }

    // Replaced only after the loop, which compares the old set with the new one for each device.
    if (look) reached.swap(reaching);
    if (output)
        for (const auto& message : sent) output(message.endpoint, message.bytes.data(), message.bytes.size());

    for (const auto& [from, action] : asked) {
        // An action that names no device is an event: it is logged, then told to the listener.
        // Events logged for failed actions below don't go to the listener.
        if (action.device.empty()) {
            event(from, action.role, action.value);
            if (listener) listener(from, action.role, action.value);
            continue;
        }
        std::string error;
        if (action.device == from)
            error = kOwnTarget;
        else if (set(action.device, action.role, action.value, error))
            continue;
        // Logged under the device that asked. If "panel-1" sends "play" to a "deck-9" that isn't
        // there, the text is: deck-9 play: No device "deck-9".
        event(from, "error", action.device + " " + action.role + ": " + error);
    }
}

} // namespace orvane
