/*
 * Simulates a MIDI service in memory, so a test can play the service and the other programs on it.
 * Calls from the code under test first pass through trapped, which counts them and can block them
 * or make them fail before they change anything. The test's own calls, such as addSource, write
 * and emit, skip that gate. Endpoints and ports live in the base class's object table under
 * objectsLock_, and captured messages in two maps under trafficLock_. Read procedures run under
 * dispatchLock_, which is taken before objectsLock_ and never while holding it.
 */
#include "platform/midi/FakeMidi.h"

namespace orvane::midisys {

FakeMidi::FakeMidi() = default;

FakeMidi::~FakeMidi() { release(); }

// Gate at the head of each service call: true means the caller must stop and report code, false
// means it carries on. A call is counted even if it then hangs or fails.
bool FakeMidi::trapped(Call call, int& code) {
    size_t i = static_cast<size_t>(call);
    counts_[i].fetch_add(1, std::memory_order_relaxed);
    // With nothing armed, a call gets by without the mutex. Once armed, the flag stays set until
    // reset, even after the last failure is used up.
    if (!armed_.load(std::memory_order_acquire)) return false;
    std::unique_lock lock(trapLock_);
    if (hangNext_[i]) {
        // Cleared before the wait, which lets go of trapLock_, so just one call hangs and a second
        // of the same kind passes through meanwhile.
        hangNext_[i] = false;
        hanging_ = true;
        // Waiting for the counter to differ from the value seen now means that an earlier release
        // can't free this call, and a spurious wakeup doesn't either.
        uint64_t seen = releases_;
        trapWake_.wait(lock, [&] { return releases_ != seen; });
        hanging_ = false;
    }
    // Checked after the hang, so both can hit one call: with hang(Call::Send) and fail(Call::Send,
    // -5), the send blocks until release and then returns -5.
    if (failTimes_[i] > 0) {
        --failTimes_[i];
        code = failCode_[i];
        return true;
    }
    return false;
}

// A new setting replaces the old one for that call, it doesn't add to it. After fail(Call::Send,
// -5, 2) two sends return -5 and the third goes through; times of 0 cancels what was left.
void FakeMidi::fail(Call call, int code, int times) {
    std::lock_guard lock(trapLock_);
    failCode_[static_cast<size_t>(call)] = code;
    failTimes_[static_cast<size_t>(call)] = times;
    armed_ = true;
}

void FakeMidi::hang(Call call) {
    std::lock_guard lock(trapLock_);
    hangNext_[static_cast<size_t>(call)] = true;
    armed_ = true;
}

void FakeMidi::release() {
    {
        std::lock_guard lock(trapLock_);
        ++releases_;
        // A hang that no call has reached yet is called off too. Waiting failures stay; only reset
        // drops those.
        hangNext_.fill(false);
    }
    trapWake_.notify_all();
}

void FakeMidi::reset() {
    {
        std::lock_guard lock(trapLock_);
        // Failures are cleared before release wakes the hung call, which would otherwise go on to
        // use one up and fail.
        failTimes_.fill(0);
        armed_ = false;
    }
    release();
}

// The client name is ignored. Until this succeeds, the four create calls return kNoClient.
int FakeMidi::start(const std::string&) {
    int code = 0;
    if (trapped(Call::Start, code)) return code;
    started_ = true;
    return kOk;
}

std::vector<Ref> FakeMidi::listed(Kind kind) {
    std::lock_guard lock(objectsLock_);
    std::vector<Ref> out;
    for (auto& [ref, o] : objects_)
        if (o.kind == kind) out.push_back(ref);
    return out;
}

std::vector<Ref> FakeMidi::sources() {
    int code = 0;
    // A list has no room for an error, so the code given to fail is dropped and the caller sees no
    // endpoints.
    if (trapped(Call::Sources, code)) return {};
    return listed(Kind::Source);
}

std::vector<Ref> FakeMidi::destinations() {
    int code = 0;
    if (trapped(Call::Destinations, code)) return {};
    return listed(Kind::Destination);
}

int FakeMidi::getString(Ref object, Property property, std::string& out) {
    int code = 0;
    if (trapped(Call::GetString, code)) return code;
    // The base class does the real work on properties; these four overrides only put the gate in
    // front of it.
    return MidiSystem::getString(object, property, out);
}

int FakeMidi::setString(Ref object, Property property, const std::string& value) {
    int code = 0;
    if (trapped(Call::SetString, code)) return code;
    return MidiSystem::setString(object, property, value);
}

int FakeMidi::getInteger(Ref object, Property property, int32_t& out) {
    int code = 0;
    if (trapped(Call::GetInteger, code)) return code;
    return MidiSystem::getInteger(object, property, out);
}

int FakeMidi::setInteger(Ref object, Property property, int32_t value) {
    int code = 0;
    if (trapped(Call::SetInteger, code)) return code;
    return MidiSystem::setInteger(object, property, value);
}

Ref FakeMidi::findByUniqueId(int32_t uid) {
    int code = 0;
    // A failure looks the same as an unknown id: 0, whatever code was set.
    if (trapped(Call::FindByUniqueId, code)) return 0;
    return MidiSystem::findByUniqueId(uid);
}

int FakeMidi::createSource(const std::string& name, Ref& out) {
    int code = 0;
    if (trapped(Call::CreateSource, code)) return code;
    if (!started_) return kNoClient;
    out = addObject(object(Kind::Source, true, name));
    post({kObjectAdded, out});
    post({kSetupChanged, 0});
    return kOk;
}

int FakeMidi::createDestination(const std::string& name, ReadProc read, Ref& out) {
    int code = 0;
    if (trapped(Call::CreateDestination, code)) return code;
    if (!started_) return kNoClient;
    out = addObject(object(Kind::Destination, true, name));
    {
        std::lock_guard lock(objectsLock_);
        // Held by shared pointer so that write can copy it, let go of objectsLock_ and still call
        // it if the entry is erased meanwhile. It is stored before the notices are posted.
        reads_[out] = std::make_shared<ReadProc>(std::move(read));
    }
    post({kObjectAdded, out});
    post({kSetupChanged, 0});
    return kOk;
}

int FakeMidi::disposeEndpoint(Ref endpoint) {
    int code = 0;
    if (trapped(Call::DisposeEndpoint, code)) return code;
    {
        std::lock_guard lock(objectsLock_);
        auto it = objects_.find(endpoint);
        // Another program's endpoint counts as not found here; only remove can take it away. Our
        // ports are marked own as well, so the kind check below turns them down with kWrongObject.
        if (it == objects_.end() || !it->second.own) return kObjectNotFound;
        if (it->second.kind != Kind::Source && it->second.kind != Kind::Destination) return kWrongObject;
        objects_.erase(it);
        reads_.erase(endpoint);
    }
    { std::lock_guard wait(dispatchLock_); } // a write under way ends first
    post({kObjectRemoved, endpoint});
    post({kSetupChanged, 0});
    return kOk;
}

int FakeMidi::received(Ref source, const uint8_t* data, size_t length) {
    int code = 0;
    if (trapped(Call::Received, code)) return code;
    {
        std::lock_guard lock(objectsLock_);
        auto it = objects_.find(source);
        if (it == objects_.end() || it->second.kind != Kind::Source || !it->second.own) return kObjectNotFound;
    }
    if (length == 0 || length > kLargestMessage) return kNotSent;
    // Counts accepted messages even with capture off; those turned down above are left out.
    receivedCount_.fetch_add(1, std::memory_order_relaxed);
    if (capture_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(trafficLock_);
        received_[source].emplace_back(data, data + length);
    }
    return kOk;
}

int FakeMidi::createInputPort(const std::string& name, InputProc read, Ref& out) {
    int code = 0;
    if (trapped(Call::CreateInputPort, code)) return code;
    if (!started_) return kNoClient;
    out = addObject(object(Kind::InputPort, true, name));
    // Ports, unlike endpoints, come and go without any notice being posted.
    std::lock_guard lock(objectsLock_);
    inPorts_[out].read = std::make_shared<InputProc>(std::move(read));
    return kOk;
}

int FakeMidi::createOutputPort(const std::string& name, Ref& out) {
    int code = 0;
    if (trapped(Call::CreateOutputPort, code)) return code;
    if (!started_) return kNoClient;
    out = addObject(object(Kind::OutputPort, true, name));
    return kOk;
}

int FakeMidi::disposePort(Ref port) {
    int code = 0;
    if (trapped(Call::DisposePort, code)) return code;
    {
        std::lock_guard lock(objectsLock_);
        auto it = objects_.find(port);
        if (it == objects_.end()) return kObjectNotFound;
        if (it->second.kind != Kind::InputPort && it->second.kind != Kind::OutputPort) return kWrongObject;
        objects_.erase(it);
        // Takes the port's connections with it; for an output port there is nothing to erase.
        inPorts_.erase(port);
    }
    { std::lock_guard wait(dispatchLock_); }
    return kOk;
}

int FakeMidi::connectSource(Ref inputPort, Ref source, void* sourceRef) {
    int code = 0;
    if (trapped(Call::Connect, code)) return code;
    std::lock_guard lock(objectsLock_);
    auto port = inPorts_.find(inputPort);
    if (port == inPorts_.end()) return kObjectNotFound;
    auto it = objects_.find(source);
    if (it == objects_.end()) return kObjectNotFound;
    if (it->second.kind != Kind::Source) return kWrongObject;
    // Connecting the same pair again succeeds and just replaces sourceRef, which emit hands back
    // to the reader.
    port->second.sources[source] = sourceRef;
    return kOk;
}

int FakeMidi::disconnectSource(Ref inputPort, Ref source) {
    int code = 0;
    if (trapped(Call::Disconnect, code)) return code;
    {
        std::lock_guard lock(objectsLock_);
        auto port = inPorts_.find(inputPort);
        if (port == inPorts_.end()) return kObjectNotFound;
        if (port->second.sources.erase(source) == 0) return kObjectNotFound;
    }
    { std::lock_guard wait(dispatchLock_); }
    return kOk;
}

// Only checks and records the message. It is filed by destination, not by port, and a destination
// of our own doesn't have its read procedure called; write does that.
int FakeMidi::send(Ref outputPort, Ref destination, const uint8_t* data, size_t length) {
    int code = 0;
    if (trapped(Call::Send, code)) return code;
    {
        std::lock_guard lock(objectsLock_);
        auto port = objects_.find(outputPort);
        if (port == objects_.end() || port->second.kind != Kind::OutputPort) return kObjectNotFound;
        auto it = objects_.find(destination);
        if (it == objects_.end()) return kObjectNotFound;
        if (it->second.kind != Kind::Destination) return kWrongObject;
    }
    if (length == 0 || length > kLargestMessage) return kNotSent;
    if (capture_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(trafficLock_);
        sent_[destination].emplace_back(data, data + length);
    }
    return kOk;
}

// Marked as not own, so received, disposeEndpoint and ownNamed all pass over it.
Ref FakeMidi::addForeign(Kind kind, const std::string& name, const std::string& display, int32_t uid) {
    Ref ref = addObject(object(kind, false, name, display, uid));
    post({kObjectAdded, ref});
    post({kSetupChanged, 0});
    return ref;
}

Ref FakeMidi::addSource(const std::string& name, const std::string& display, int32_t uid) {
    return addForeign(Kind::Source, name, display, uid);
}

Ref FakeMidi::addDestination(const std::string& name, const std::string& display, int32_t uid) {
    return addForeign(Kind::Destination, name, display, uid);
}

void FakeMidi::remove(Ref endpoint) {
    {
        std::lock_guard lock(objectsLock_);
        // An unknown endpoint is ignored, with no notices.
        if (objects_.erase(endpoint) == 0) return;
        reads_.erase(endpoint);
        // Drops the source from every input port, so connected and emit no longer find it.
        for (auto& [ref, port] : inPorts_) port.sources.erase(endpoint);
    }
    { std::lock_guard wait(dispatchLock_); }
    post({kObjectRemoved, endpoint});
    post({kSetupChanged, 0});
}

void FakeMidi::rename(Ref endpoint, const std::string& name, const std::string& display) {
    renameObject(endpoint, name, display);
    post({kSetupChanged, 0});
}

Ref FakeMidi::ownNamed(Kind kind, const std::string& name) const {
    std::lock_guard lock(objectsLock_);
    for (auto& [ref, o] : objects_)
        if (o.own && o.kind == kind && o.name == name) return ref;
    return 0;
}

Ref FakeMidi::ownSource(const std::string& name) const { return ownNamed(Kind::Source, name); }
Ref FakeMidi::ownDestination(const std::string& name) const { return ownNamed(Kind::Destination, name); }

namespace {
std::vector<Packet> packetsOf(const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<Packet> list;
    // The packets point into the caller's bytes, which must outlive the list. The loop goes by
    // reference because a copy's bytes would be gone after each turn.
    for (auto& p : packets) list.push_back({p.data(), p.size()});
    return list;
}
} // namespace

bool FakeMidi::write(Ref destination, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<Packet> list = packetsOf(packets);
    std::lock_guard dispatch(dispatchLock_);
    std::shared_ptr<ReadProc> read;
    {
        std::lock_guard lock(objectsLock_);
        auto it = reads_.find(destination);
        if (it == reads_.end()) return false;
        read = it->second;
    }
    // Called with objectsLock_ free, so the procedure can call back into this object. All packets
    // arrive in one list.
    if (*read) (*read)(PacketList(list));
    return true;
}

bool FakeMidi::emit(Ref source, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<Packet> list = packetsOf(packets);
    std::lock_guard dispatch(dispatchLock_);
    // Readers are gathered first, so one that connects or disconnects ports can't upset the loop.
    // One dropped by an earlier reader during the same emit still gets this list.
    std::vector<std::pair<std::shared_ptr<InputProc>, void*>> readers;
    {
        std::lock_guard lock(objectsLock_);
        for (auto& [ref, port] : inPorts_) {
            auto it = port.sources.find(source);
            if (it != port.sources.end()) readers.emplace_back(port.read, it->second);
        }
    }
    for (auto& [read, sourceRef] : readers)
        if (*read) (*read)(PacketList(list), sourceRef);
    // True means some input port was connected, even if its procedure is empty.
    return !readers.empty();
}

bool FakeMidi::connected(Ref source) const {
    std::lock_guard lock(objectsLock_);
    for (auto& [ref, port] : inPorts_)
        if (port.sources.count(source)) return true;
    return false;
}

std::vector<std::vector<uint8_t>> FakeMidi::takeReceived(Ref source) {
    std::lock_guard lock(trafficLock_);
    // Hands over the messages and forgets them: after two messages the first take returns both,
    // the next none. Indexing adds an empty entry for an unknown source, and the erase clears it
    // again.
    auto out = std::move(received_[source]);
    received_.erase(source);
    return out;
}

std::vector<std::vector<uint8_t>> FakeMidi::takeSent(Ref destination) {
    std::lock_guard lock(trafficLock_);
    auto out = std::move(sent_[destination]);
    sent_.erase(destination);
    return out;
}

} // namespace orvane::midisys
