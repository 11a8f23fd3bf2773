#pragma once
// The MIDI system layer: one small interface shaped like the parts of a
// desktop MIDI service the host services need (a client with setup
// notifications, virtual sources and destinations, input and output ports,
// sending, object properties with unique identifiers), and the choice of the
// backend that stands behind it on this computer (ALSA sequencer, JACK, or an
// in-process one for tests).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace orvane::midisys {

// An object of the MIDI system (endpoint or port); 0 is none. A reference is
// never given to two objects during one process.
using Ref = uint32_t;

// Result codes: 0 is success. Backends return their own negative codes
// (ALSA: -errno; JACK: -1 or its status bits); the layer's own are these.
constexpr int kOk = 0;
constexpr int kNoClient = -10830;    // the client is not running
constexpr int kWrongObject = -10832; // the object is not of the kind the call needs
constexpr int kUnknownProperty = -10835;
constexpr int kNotSent = -10838; // the message could not be passed on
constexpr int kObjectNotFound = -10842;
constexpr int kIdNotUnique = -10843;  // another object has this unique identifier
constexpr int kNotPermitted = -10844; // only our own endpoints take new identifiers
constexpr int kBusy = -16;            // -EBUSY: another program has the device to itself

// Setup notifications, delivered one at a time through nextNotification.
constexpr int kSetupChanged = 1;
constexpr int kObjectAdded = 2;
constexpr int kObjectRemoved = 3;
struct Notification {
    int messageId = 0;
    Ref child = 0; // the object added or removed, 0 when not known
};

enum class Property { Name, DisplayName, Manufacturer, Model, UniqueId, MaxSysExSpeed };

// One packet of received MIDI bytes; a packet list is one or more of them.
struct Packet {
    const uint8_t* data = nullptr;
    size_t length = 0;
};
using PacketList = std::span<const Packet>;

// Read procedure of a virtual destination: what other programs write into it.
using ReadProc = std::function<void(PacketList)>;
// Read procedure of an input port: what its connected sources send, with the
// reference given when the source was connected.
using InputProc = std::function<void(PacketList, void* sourceRef)>;

// Largest message the layer passes on in one piece (a System Exclusive message
// of 65535 bytes and its F7).
constexpr size_t kLargestMessage = 65536;

class MidiSystem {
public:
    virtual ~MidiSystem();
    MidiSystem(const MidiSystem&) = delete;
    MidiSystem& operator=(const MidiSystem&) = delete;

    // "ALSA", "JACK", "in-process" or "none".
    virtual const char* name() const = 0;
    // The facility that start reports on: the name, or for "none" the one
    // that was asked for and did not open (empty when none answered).
    virtual const char* facility() const { return name(); }

    // Makes the process's client with this name: 0, or an error code. After
    // success, setup notifications queue up for nextNotification.
    virtual int start(const std::string& clientName) = 0;

    // Waits at most timeoutMs for the next setup notification.
    bool nextNotification(Notification& out, int timeoutMs);

    // Monotonic milliseconds that keep counting while the computer sleeps.
    virtual uint64_t nowMs() const;

    // Every source (what can be read) and every destination (what can be
    // written) of the computer, our own virtual endpoints included, in the
    // system's order. Our own input and output ports are never listed.
    virtual std::vector<Ref> sources() = 0;
    virtual std::vector<Ref> destinations() = 0;

    // Properties: Name, DisplayName, Manufacturer, Model as text; UniqueId and
    // MaxSysExSpeed as numbers. Unique identifiers of our own endpoints can be
    // set; another object's identifier gives kIdNotUnique.
    virtual int getString(Ref object, Property property, std::string& out);
    virtual int setString(Ref object, Property property, const std::string& value);
    virtual int getInteger(Ref object, Property property, int32_t& out);
    virtual int setInteger(Ref object, Property property, int32_t value);
    // The endpoint that has this unique identifier, 0 when none.
    virtual Ref findByUniqueId(int32_t uid);

    // Virtual endpoints that other programs see. When dispose returns, the
    // endpoint's read procedure is not running and is never called again.
    virtual int createSource(const std::string& name, Ref& out) = 0;
    virtual int createDestination(const std::string& name, ReadProc read, Ref& out) = 0;
    virtual int disposeEndpoint(Ref endpoint) = 0;
    // Hands one whole message to the programs that read our virtual source.
    virtual int received(Ref source, const uint8_t* data, size_t length) = 0;

    // Ports through which we read other programs' sources and write to their
    // destinations. When disconnect or dispose returns, the read procedure is
    // not running for that source (or port) and is never called for it again.
    virtual int createInputPort(const std::string& name, InputProc read, Ref& out) = 0;
    virtual int createOutputPort(const std::string& name, Ref& out) = 0;
    virtual int disposePort(Ref port) = 0;
    virtual int connectSource(Ref inputPort, Ref source, void* sourceRef) = 0;
    virtual int disconnectSource(Ref inputPort, Ref source) = 0;
    // Sends one whole message through an output port to a destination.
    virtual int send(Ref outputPort, Ref destination, const uint8_t* data, size_t length) = 0;

protected:
    MidiSystem();

    enum class Kind { Source, Destination, InputPort, OutputPort };
    struct Object {
        Kind kind = Kind::Source;
        bool own = false; // made by this process
        std::string name;
        std::string display; // empty: the name stands for it
        std::string manufacturer;
        std::string model;
        int32_t uid = 0;
        int32_t maxSysExSpeed = 0;
    };
    static Object object(Kind kind, bool own, std::string name, std::string display = {}, int32_t uid = 0) {
        Object o;
        o.kind = kind;
        o.own = own;
        o.name = std::move(name);
        o.display = std::move(display);
        o.uid = uid;
        return o;
    }

    // The layer keeps the properties that the backends lack. A new object
    // gets a fresh reference and, when it has none, a unique identifier that
    // no other object has.
    Ref addObject(Object object);
    void dropObject(Ref ref);
    bool objectIs(Ref ref, Kind kind) const;
    // Updates the names of an object that the system renamed.
    void renameObject(Ref ref, const std::string& name, const std::string& display);

    // Queues a notification for nextNotification.
    void post(Notification n);

    mutable std::mutex objectsLock_;
    std::map<Ref, Object> objects_;

private:
    Ref nextRef_ = 1;
    std::mt19937 uidDraw_;
    std::mutex noticeLock_;
    std::condition_variable noticeWake_;
    std::deque<Notification> notices_;
};

// The process's MIDI system, chosen once on first use: the one installed by
// install when there is one; else as the environment variable ORVANE_MIDI
// says ("alsa", "jack" or "none"); else the ALSA sequencer when it opens,
// then a JACK server when one answers, else none. Never null.
MidiSystem& current();

// Installs the system that current gives (an in-process one in tests).
// False when current has already chosen.
bool install(std::shared_ptr<MidiSystem> system);

// Backends, made by current. Each opens its facility at once and gives null
// with the facility's status when it is not there.
std::unique_ptr<MidiSystem> openAlsa(int& status);
std::unique_ptr<MidiSystem> openJack(const std::string& clientName, int& status);
std::unique_ptr<MidiSystem> makeNone(const std::string& facility, int status);

} // namespace orvane::midisys
