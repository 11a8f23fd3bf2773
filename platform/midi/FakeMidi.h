#pragma once
// The in-process MIDI system for tests: other programs' endpoints, their
// traffic, time and every failure the host services handle are made on
// purpose by the test.
#include "platform/midi/MidiSystem.h"

#include <array>
#include <atomic>

namespace orvane::midisys {

class FakeMidi final : public MidiSystem {
public:
    enum class Call {
        Start,
        Sources,
        Destinations,
        GetString,
        SetString,
        GetInteger,
        SetInteger,
        FindByUniqueId,
        CreateSource,
        CreateDestination,
        DisposeEndpoint,
        Received,
        CreateInputPort,
        CreateOutputPort,
        DisposePort,
        Connect,
        Disconnect,
        Send,
        Count
    };

    FakeMidi();
    ~FakeMidi() override;

    const char* name() const override { return "in-process"; }
    int start(const std::string& clientName) override;
    uint64_t nowMs() const override { return clock_.load(); }
    std::vector<Ref> sources() override;
    std::vector<Ref> destinations() override;
    int getString(Ref object, Property property, std::string& out) override;
    int setString(Ref object, Property property, const std::string& value) override;
    int getInteger(Ref object, Property property, int32_t& out) override;
    int setInteger(Ref object, Property property, int32_t value) override;
    Ref findByUniqueId(int32_t uid) override;
    int createSource(const std::string& name, Ref& out) override;
    int createDestination(const std::string& name, ReadProc read, Ref& out) override;
    int disposeEndpoint(Ref endpoint) override;
    int received(Ref source, const uint8_t* data, size_t length) override;
    int createInputPort(const std::string& name, InputProc read, Ref& out) override;
    int createOutputPort(const std::string& name, Ref& out) override;
    int disposePort(Ref port) override;
    int connectSource(Ref inputPort, Ref source, void* sourceRef) override;
    int disconnectSource(Ref inputPort, Ref source) override;
    int send(Ref outputPort, Ref destination, const uint8_t* data, size_t length) override;

    // Time: starts at 1,000,000 ms and moves only when told.
    void advance(uint64_t ms) { clock_ += ms; }

    // The next `times` calls of this kind give `code` and do nothing else.
    void fail(Call call, int code, int times = 1);
    // The next call of this kind blocks until release (a service that hangs).
    void hang(Call call);
    void release();
    // Forgets every waiting failure and hang, and releases a hung call.
    void reset();
    bool hanging() const { return hanging_.load(); }
    uint64_t calls(Call call) const { return counts_[static_cast<size_t>(call)].load(); }

    // Another program's (or a device's) endpoints. A display name that is
    // empty makes the name stand for it; a uid of 0 gets a fresh one.
    Ref addSource(const std::string& name, const std::string& display = "", int32_t uid = 0);
    Ref addDestination(const std::string& name, const std::string& display = "", int32_t uid = 0);
    // Removes any endpoint, ours too (as when the service restarts), with
    // the notifications "object removed" and "setup changed".
    void remove(Ref endpoint);
    void rename(Ref endpoint, const std::string& name, const std::string& display = "");
    // Our own endpoint of this kind and name, 0 when none.
    Ref ownSource(const std::string& name) const;
    Ref ownDestination(const std::string& name) const;

    // Another program writes into our virtual destination (one packet list).
    bool write(Ref destination, const std::vector<std::vector<uint8_t>>& packets);
    // A source sends: every input port connected to it reads the list.
    bool emit(Ref source, const std::vector<std::vector<uint8_t>>& packets);
    bool connected(Ref source) const;

    // What programs reading our virtual sources got, and what was sent to
    // destinations; kept while capture is on (the default).
    void capture(bool on) { capture_ = on; }
    std::vector<std::vector<uint8_t>> takeReceived(Ref source);
    std::vector<std::vector<uint8_t>> takeSent(Ref destination);
    uint64_t receivedCount() const { return receivedCount_.load(); }

private:
    bool trapped(Call call, int& code);
    Ref addForeign(Kind kind, const std::string& name, const std::string& display, int32_t uid);
    std::vector<Ref> listed(Kind kind);
    Ref ownNamed(Kind kind, const std::string& name) const;

    std::atomic<uint64_t> clock_{1000000};
    std::array<std::atomic<uint64_t>, static_cast<size_t>(Call::Count)> counts_{};

    std::atomic<bool> armed_{false}; // some failure or hang is waiting
    std::mutex trapLock_;
    std::condition_variable trapWake_;
    std::array<int, static_cast<size_t>(Call::Count)> failCode_{};
    std::array<int, static_cast<size_t>(Call::Count)> failTimes_{};
    std::array<bool, static_cast<size_t>(Call::Count)> hangNext_{};
    std::atomic<bool> hanging_{false};
    uint64_t releases_ = 0;

    std::atomic<bool> started_{false};
    // Read procedures run under this lock, so dispose and disconnect can wait
    // for a call under way.
    std::recursive_mutex dispatchLock_;
    struct InPort {
        std::shared_ptr<InputProc> read;
        std::map<Ref, void*> sources;
    };
    std::map<Ref, std::shared_ptr<ReadProc>> reads_; // guarded by objectsLock_
    std::map<Ref, InPort> inPorts_;                  // guarded by objectsLock_

    std::atomic<bool> capture_{true};
    std::atomic<uint64_t> receivedCount_{0};
    std::mutex trafficLock_;
    std::map<Ref, std::vector<std::vector<uint8_t>>> received_;
    std::map<Ref, std::vector<std::vector<uint8_t>>> sent_;
};

} // namespace orvane::midisys
