#pragma once
// The virtual device every hosted instrument derives from (pads, lighting
// deck, DAW controller, mixer surface), with its learnable MIDI mappings and
// their feedback. The device host owns the devices, holds a device's mutex
// around every call, feeds them MIDI and runs them all on its one thread; a
// device never starts a thread, never locks its own mutex and never calls
// the host: it reaches other devices only through `actions`.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class AddressBook;
struct Json;

// One MIDI control: a controller, a note, pitch bend or a program change on
// one channel. Its text ("cc 1 7", "note 1 60", "pb 1", "pc 1 5") is also
// the key by which controls are compared across devices.
struct MidiControl {
    enum Kind { none = 0, cc = 1, note = 2, pb = 3, pc = 4 };
    int kind = none;
    int channel = 0; // 0-15, shown as 1-16
    int number = 0;  // 0-127; always 0 for pitch bend

    std::string text() const;
    static bool parse(const std::string& text, MidiControl& out);
    // Pitch bend has no number: there is one such control per channel.
    bool same(const MidiControl& other) const;
};

// One binding of a control to a role, the text a device can act on.
struct Mapping {
    MidiControl control;
    std::string role;              // may be bank-relative: "@" and digits (see Device::resolveRole)
    std::string mode = "absolute"; // "absolute", "toggle", "momentary" or "relative"
    bool feedback = true;          // send the role's value back to the control

    // "cc 1 7|ch:1.fader|absolute", with "|nofb" when feedback is off.
    static bool parse(const std::string& text, Mapping& out, std::string& error);
    std::string saved() const;
};

// What a device asks the host to do after its pass: a setting on another
// device, or (device empty) an event with the role as verb.
struct DeviceAction {
    std::string device;
    std::string role;
    std::string value;
};

bool isMappingMode(const std::string& mode);

class Device {
public:
    // Ports of `outbox` and `midiIn`: 0 the device's own endpoint, -1 its
    // first target ("/target"), -2 the second ("/target2"), n >= 1 its
    // control surface n ("/s" and n).
    static constexpr int kOwnPort = 0;
    static constexpr int kTargetPort = -1;
    static constexpr int kTarget2Port = -2;

    std::string id;
    std::string name; // at most 64 bytes; the host cuts longer names
    std::mutex mutex; // held by the caller around every operation
    std::vector<std::pair<int, std::vector<uint8_t>>> outbox;
    std::string learn; // the role being learned; empty when not learning
    std::vector<Mapping> mappings;
    std::string lastHeard; // control text of the last control seen by learnOrMap
    uint64_t heardCount = 0;
    uint64_t feedbackCount = 0;
    // Control text to the last feedback value sent plus 1 (0: nothing sent).
    std::map<std::string, int> feedbackCache;
    std::vector<DeviceAction> actions;
    // The host's names looked up in the background; null outside a host,
    // where only literal addresses are found.
    AddressBook* addresses = nullptr;

    Device() = default;
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual const char* kind() const = 0;
    // One setting; false with a one-sentence error when refused.
    virtual bool set(const std::string& key, const std::string& value, std::string& error) = 0;
    // The device's state as one JSON object for the interface.
    virtual std::string describe() = 0;
    // The settings that rebuild the device through `set`, in order (its own
    // only: the host adds the mappings).
    virtual std::vector<std::pair<std::string, std::string>> config() = 0;
    // One complete MIDI message arriving on one of the device's endpoints.
    virtual void midiIn(int port, const uint8_t* bytes, size_t length) = 0;
    // The control surfaces n that get an endpoint "/s" and n.
    virtual std::vector<int> surfaces() { return {}; }
    // How many target endpoints the device offers: 0, 1 or 2.
    virtual int targets() { return 0; }
    // The endpoint of `port` (0 or a surface) now leads somewhere: what was
    // sent there before went nowhere.
    virtual void outputOpened(int /*port*/) {}
    // Timers and output, once per host pass after `poll`.
    virtual void tick(uint64_t nowMs) = 0;
    // The steady time in ms (steadyMs) when `tick` next has work to do, for
    // a device whose output keeps a cadence finer than the host's passes;
    // 0 when the regular passes are enough.
    virtual uint64_t dueMs() { return 0; }
    // Reads the device's own sockets, once per host pass.
    virtual void poll(uint64_t nowMs) = 0;
    // Appends the descriptors the host thread should wait on.
    virtual void sockets(std::vector<unsigned long>& out) = 0;
    // Closes what the device opened (on removal and when the host stops).
    virtual void stop() {}
    // The current value 0..1 of a resolved role, for feedback and relative
    // mappings; false when the role has no value.
    virtual bool mappedValue(const std::string& role, float& value);
    // The offset added to the number after "@" in a bank-relative role.
    virtual int bankBase(const std::string& role);
    // The role with its bank-relative part replaced.
    virtual std::string resolveRole(const std::string& role);
    // (role, label) pairs the interface offers for mapping.
    virtual std::vector<std::pair<std::string, std::string>> mappable() { return {}; }

    // Resolved roles that two or more mappings drive, in byte order.
    std::vector<std::string> conflicts();
    // The mappings as a JSON array for the interface.
    std::string mappingsJson();
    // The members every device's "control" object holds, in order:
    // "learn", "last", "in", "out" and "mappings", into an open object.
    void writeControl(Json& out);
    // A `describe`'s object, opened with the members every device's view
    // starts with: "id", "kind" and "name".
    Json openDescribe();
    // Adds the "control" object and closes the device's own: the end of a
    // `describe` that keeps its control members apart. Gives the text.
    std::string closeWithControl(Json& out);

    // Learns the message, or maps it onto a role. True when the caller must
    // apply `value` to `role` (-1 asks to flip the role; a relative mapping
    // on a role without a value gives a signed step count). `taken` says
    // whether learning or a mapping consumed the message.
    bool learnOrMap(const uint8_t* bytes, size_t length, std::string& role, float& value, bool& taken);
    // Queues on `outbox` the value of every mapped role whose control does
    // not show it yet.
    void mappedFeedback(int port);
};

} // namespace orvane
