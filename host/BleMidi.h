#pragma once
// Bluetooth LE MIDI back-end. On this computer it is a placeholder with the
// full interface: it reports that it is not available, accepts every call and
// does nothing, so the wireless front's reports and commands work unchanged.
// The signal-bar and address helpers do real work.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// 0 to 4 signal bars from an RSSI in dBm.
int32_t barsFromRssi(int32_t rssi);
// "00:1A:7D:DA:71:13" from bits 47-0; higher bits are ignored.
std::string bleAddressText(uint64_t address);
// The address in "00:1A:7D:DA:71:13", "00-1a-7d-da-71-13", "001A7DDA7113" or
// any of these after "ble:"; 0 when the text is not one.
uint64_t bleAddressFrom(const std::string& text);

class BleMidi {
public:
    struct Adapter {
        bool known = false;
        bool present = false;
        bool lowEnergy = false;
        bool on = false;
        std::string name;
        std::string error;
    };

    struct Device {
        std::string id;
        std::string address;
        std::string name;
        int32_t rssi = 0;
        int32_t bars = 0;
        bool nearby = false;
        bool paired = false;
        bool wanted = false;
        std::string state;
        std::string error;
        int64_t connectedAt = 0;
        int64_t lastIn = 0;
        int64_t lastOut = 0;
        int64_t messagesIn = 0;
        int64_t messagesOut = 0;
        int64_t packetsIn = 0;
        int64_t packetsOut = 0;
        int64_t malformed = 0;
        int64_t reconnects = 0;
        int32_t maxPacket = 0;
    };

    using ReceiveFn = std::function<void(const std::string& device, const uint8_t* bytes, size_t length)>;
    using EndpointFn = std::function<void(const std::string& device, const std::string& name, bool up)>;

    // The callbacks are dropped: no device ever arrives here.
    BleMidi(ReceiveFn receive, EndpointFn endpoint, bool fake);
    ~BleMidi();
    BleMidi(const BleMidi&) = delete;
    BleMidi& operator=(const BleMidi&) = delete;

    void setScanning(bool on); // scanning stays off
    bool scanning() const { return scanning_.load(); }
    bool fake() const { return fake_; }
    void pair(const std::string& device);
    void connect(const std::string& device);
    void disconnect(const std::string& device);
    void forget(const std::string& device);
    void setWanted(const std::set<std::string>& devices);
    bool send(const std::string& device, const uint8_t* bytes, size_t length); // always false
    std::vector<Device> devices() const;                                       // always empty
    Adapter adapter() const;

    // Test hooks of a back-end with simulated devices; nothing here.
    void testAdd(const std::string& device, const std::string& name, int32_t rssi);
    void testRemove(const std::string& device);
    void testPlay(const std::string& device, const uint8_t* bytes, size_t length);

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
    std::atomic<bool> scanning_{false};
    bool fake_;
};

} // namespace orvane
