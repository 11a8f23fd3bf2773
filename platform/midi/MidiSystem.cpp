#include "platform/midi/MidiSystem.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace orvane::midisys {

MidiSystem::MidiSystem() : uidDraw_(std::random_device{}()) {}
MidiSystem::~MidiSystem() = default;

bool MidiSystem::nextNotification(Notification& out, int timeoutMs) {
    std::unique_lock lock(noticeLock_);
    // The predicate is tested before sleeping and after each wake-up, so a notice posted earlier
    // is returned at once and a spurious wake-up is not taken for one. A timeout of 0 makes this a
    // poll.
    if (!noticeWake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !notices_.empty(); }))
        return false;
    out = notices_.front();
    notices_.pop_front();
    return true;
}

void MidiSystem::post(Notification n) {
    {
        std::lock_guard lock(noticeLock_);
        notices_.push_back(n);
    }
    // Notifying after the inner scope has released the lock lets the woken thread take it without
    // blocking on this one.
    noticeWake_.notify_one();
}

uint64_t MidiSystem::nowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // CLOCK_BOOTTIME keeps counting while the machine is suspended. Nanoseconds are truncated, not
    // rounded: 12 s and 345678901 ns give 12345. The cast comes first so that the multiplication
    // is done in 64 bits.
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

Ref MidiSystem::addObject(Object object) {
    std::lock_guard lock(objectsLock_);
    // Scans the whole table, so it may only be called with objectsLock_ held.
    auto taken = [&](int32_t uid) {
        for (auto& [ref, o] : objects_)
            if (o.uid == uid) return true;
        return false;
    };
    // A nonzero identifier that is still free is kept. Zero or a duplicate is silently replaced,
    // so a caller that needs the final value must read it back through getInteger.
    if (object.uid == 0 || taken(object.uid)) {
        // Like a desktop MIDI service, every endpoint gets an identifier of
        // its own at birth; positive and unused.
        std::uniform_int_distribution<int32_t> draw(1, 0x7FFFFFFF);
        do object.uid = draw(uidDraw_);
        while (taken(object.uid));
    }
    Ref ref = nextRef_++;
    objects_.emplace(ref, std::move(object));
    return ref;
}

void MidiSystem::dropObject(Ref ref) {
    std::lock_guard lock(objectsLock_);
    objects_.erase(ref);
}

bool MidiSystem::objectIs(Ref ref, Kind kind) const {
    std::lock_guard lock(objectsLock_);
    auto it = objects_.find(ref);
    return it != objects_.end() && it->second.kind == kind;
}

// Changes names whatever the object's own flag says, unlike setString, which has no case for them.
// An unknown ref is ignored.
void MidiSystem::renameObject(Ref ref, const std::string& name, const std::string& display) {
    std::lock_guard lock(objectsLock_);
    auto it = objects_.find(ref);
    if (it == objects_.end()) return;
    it->second.name = name;
    it->second.display = display;
}

int MidiSystem::getString(Ref ref, Property property, std::string& out) {
    std::lock_guard lock(objectsLock_);
    auto it = objects_.find(ref);
    if (it == objects_.end()) return kObjectNotFound;
    const Object& o = it->second;
    switch (property) {
    case Property::Name:
        out = o.name;
        break;
    case Property::DisplayName:
        // With name "Synth" and an empty display name, the answer is "Synth".
        out = o.display.empty() ? o.name : o.display;
        break;
    case Property::Manufacturer:
        out = o.manufacturer;
        break;
    case Property::Model:
        out = o.model;
        break;
    default:
        return kUnknownProperty;
    }
    // An empty value is reported as an unknown property, though out has already been overwritten
    // with the empty string.
    return out.empty() ? kUnknownProperty : kOk;
}

int MidiSystem::setString(Ref ref, Property property, const std::string& value) {
    std::lock_guard lock(objectsLock_);
    auto it = objects_.find(ref);
    if (it == objects_.end()) return kObjectNotFound;
    if (!it->second.own) return kNotPermitted;
    switch (property) {
    case Property::Manufacturer:
        it->second.manufacturer = value;
        return kOk;
    case Property::Model:
        it->second.model = value;
        return kOk;
    default:
        return kUnknownProperty;
    }
}

int MidiSystem::getInteger(Ref ref, Property property, int32_t& out) {
    std::lock_guard lock(objectsLock_);
    auto it = objects_.find(ref);
    if (it == objects_.end()) return kObjectNotFound;
    switch (property) {
    case Property::UniqueId:
        out = it->second.uid;
        return kOk;
    case Property::MaxSysExSpeed:
        out = it->second.maxSysExSpeed;
        return kOk;
    default:
        return kUnknownProperty;
    }
}

int MidiSystem::setInteger(Ref ref, Property property, int32_t value) {
    std::lock_guard lock(objectsLock_);
    auto it = objects_.find(ref);
    if (it == objects_.end()) return kObjectNotFound;
    if (!it->second.own) return kNotPermitted;
    switch (property) {
    case Property::UniqueId:
        // Zero is refused because addObject reads it as a request to draw an identifier.
        if (value == 0) return kIdNotUnique;
        // The object itself is skipped, so setting its present identifier again succeeds.
        for (auto& [other, o] : objects_)
            if (other != ref && o.uid == value) return kIdNotUnique;
        it->second.uid = value;
        return kOk;
    case Property::MaxSysExSpeed:
        it->second.maxSysExSpeed = value;
        return kOk;
    default:
        return kUnknownProperty;
    }
}

Ref MidiSystem::findByUniqueId(int32_t uid) {
    std::lock_guard lock(objectsLock_);
    for (auto& [ref, o] : objects_)
        if (o.uid == uid && (o.kind == Kind::Source || o.kind == Kind::Destination)) return ref;
    return 0;
}

namespace {

// Stands in when no MIDI facility opened: the client never starts.
class NoMidi final : public MidiSystem {
public:
    NoMidi(std::string facility, int status) : facility_(std::move(facility)), status_(status) {}
    const char* name() const override { return "none"; }
    const char* facility() const override { return facility_.c_str(); }
    // Reports why the facility failed to open; a status of 0 becomes kNoClient so that starting
    // never looks successful.
    int start(const std::string&) override { return status_ ? status_ : kNoClient; }
    std::vector<Ref> sources() override { return {}; }
    std::vector<Ref> destinations() override { return {}; }
    int createSource(const std::string&, Ref&) override { return kNoClient; }
    int createDestination(const std::string&, ReadProc, Ref&) override { return kNoClient; }
    int disposeEndpoint(Ref) override { return kNoClient; }
    int received(Ref, const uint8_t*, size_t) override { return kNoClient; }
    int createInputPort(const std::string&, InputProc, Ref&) override { return kNoClient; }
    int createOutputPort(const std::string&, Ref&) override { return kNoClient; }
    int disposePort(Ref) override { return kNoClient; }
    int connectSource(Ref, Ref, void*) override { return kNoClient; }
    int disconnectSource(Ref, Ref) override { return kNoClient; }
    int send(Ref, Ref, const uint8_t*, size_t) override { return kNoClient; }

private:
    std::string facility_;
    int status_;
};

struct Choice {
    std::mutex lock;
    // Owns the backend. Once set it is not replaced, which keeps the raw pointer in chosen and the
    // references from current() valid.
    std::shared_ptr<MidiSystem> system;
    std::atomic<MidiSystem*> chosen{nullptr}; // read without the lock once set
};

Choice& choice() {
    // Never destroyed: the client thread and the receive threads use the
    // system until the process ends.
    static Choice& c = *new Choice;
    return c;
}

// The one place where the backend is chosen.
std::shared_ptr<MidiSystem> choose() {
    const char* asked = std::getenv("ORVANE_MIDI");
    std::string want = asked ? asked : "";
    int status = 0;
    if (want == "none") return makeNone("", 0);
    if (want.empty() || want == "alsa") {
        if (auto alsa = openAlsa(status)) return alsa;
        if (want == "alsa") return makeNone("ALSA", status);
    }
    if (want.empty() || want == "jack") {
        if (auto jack = openJack("Orvane", status)) return jack;
        if (want == "jack") return makeNone("JACK", status);
    }
    return makeNone("", 0);
}

} // namespace

std::unique_ptr<MidiSystem> makeNone(const std::string& facility, int status) {
    return std::make_unique<NoMidi>(facility, status);
}

MidiSystem& current() {
    Choice& c = choice();
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object.
    if (MidiSystem* system = c.chosen.load(std::memory_order_acquire)) return *system;
    std::lock_guard lock(c.lock);
    // Tested again under the lock, since another thread may have chosen meanwhile or install may
    // have supplied a system.
    if (!c.system) c.system = choose();
    c.chosen.store(c.system.get(), std::memory_order_release);
    return *c.system;
}

bool install(std::shared_ptr<MidiSystem> system) {
    Choice& c = choice();
    std::lock_guard lock(c.lock);
    // Refuses a null system and any call made after a backend is in place, whether installed or
    // chosen. The pointer in chosen is left for current() to publish.
    if (c.system || !system) return false;
    c.system = std::move(system);
    return true;
}

} // namespace orvane::midisys
