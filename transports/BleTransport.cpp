/*
 * Joins a Bluetooth MIDI backend to the engine: what the backend receives and its device changes
 * go straight into the engine, and bytes from the engine go to the backend. The endpoint list is
 * worked out from the backend's devices on every call, so no device state is kept here.
 */
#include "transports/BleTransport.h"

#include "engine/Engine.h"

namespace orvane {

BleTransport::BleTransport(Engine& engine, bool fake)
    : engine_(engine), backend_([this](const std::string& device, const uint8_t* bytes,
                                       size_t length) { engine_.fromTransport(device, bytes, length); },
                                [this](const std::string& device, const std::string& name, bool up) {
                                    // The last argument marks an endpoint as gone for good; a
                                    // Bluetooth device that drops is not reported so.
                                    engine_.transportEndpoint(device, name, up, false);
                                },
                                fake) {
    engine_.addTransport(this);
}

BleTransport::~BleTransport() { engine_.removeTransport(this); }

bool BleTransport::send(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    return backend_.send(endpoint, bytes, length);
}

std::vector<EndpointInfo> BleTransport::endpointList() { return endpointsOf(backend_.devices()); }

std::vector<EndpointInfo> BleTransport::endpointsOf(const std::vector<BleMidi::Device>& devices) {
    std::vector<EndpointInfo> list;
    for (const auto& device : devices) {
        const bool connected = device.state == "connected";
        // An unpaired, unwanted device has an endpoint only while it is connected.
        if (!device.paired && !device.wanted && !connected) continue;
        EndpointInfo info;
        info.id = device.id;
        info.kind = "bleDevice";
        info.name = device.name;
        info.live = connected;
        list.push_back(std::move(info));
    }
    return list;
}

} // namespace orvane
