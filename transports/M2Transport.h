#pragma once
// Network MIDI 2.0 devices as engine endpoints "m2:<name>": the transport
// owns the host and joins it to the engine both ways.
#include "engine/Transport.h"
#include "transports/NetMidi2.h"

namespace orvane {

class Engine;

class M2Transport final : public Transport {
public:
    // Registers with the engine as its last step; the host is not started here.
    M2Transport(Engine& engine, nm2::NetMidi2::Config config);
    // Leaves the engine first, then ends every session with a goodbye.
    ~M2Transport() override;
    M2Transport(const M2Transport&) = delete;
    M2Transport& operator=(const M2Transport&) = delete;

    std::string prefix() const override { return "m2"; }
    bool send(const std::string& endpoint, const uint8_t* bytes, size_t length) override;
    std::vector<EndpointInfo> endpointList() override;

    nm2::NetMidi2& host() { return host_; }

private:
    // Some connection that is not ended has this endpoint.
    bool carries(const std::string& endpoint);

    Engine& engine_;
    nm2::NetMidi2 host_;
};

} // namespace orvane
