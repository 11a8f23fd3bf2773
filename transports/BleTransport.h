#pragma once
// Bluetooth MIDI devices as engine endpoints, named by the backend's device
// ids ("ble:" and the address).
#include "engine/Transport.h"
#include "host/BleMidi.h"

namespace orvane {

class Engine;

class BleTransport final : public Transport {
public:
    // Registers with the engine as its last step.
    BleTransport(Engine& engine, bool fake);
    // Leaves the engine before the backend goes.
    ~BleTransport() override;
    BleTransport(const BleTransport&) = delete;
    BleTransport& operator=(const BleTransport&) = delete;

    std::string prefix() const override { return "ble"; }
    bool send(const std::string& endpoint, const uint8_t* bytes, size_t length) override;
    std::vector<EndpointInfo> endpointList() override;

    BleMidi& backend() { return backend_; }

    // The devices worth an endpoint: paired, wanted or connected.
    static std::vector<EndpointInfo> endpointsOf(const std::vector<BleMidi::Device>& devices);

private:
    Engine& engine_;
    BleMidi backend_;
};

} // namespace orvane
