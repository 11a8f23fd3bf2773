/*
 * Passes MIDI and endpoint changes from the host's worker thread to the engine, and queues the
 * engine's outgoing bytes on the host. No endpoint state is kept here: the list and the test for a
 * removed endpoint both read a fresh snapshot from the host's peers().
 */
#include "transports/M2Transport.h"

#include "engine/Engine.h"

namespace orvane {

M2Transport::M2Transport(Engine& engine, nm2::NetMidi2::Config config)
    : engine_(engine), host_(
                           std::move(config),
                           [this](const std::string& endpoint, const uint8_t* bytes, size_t length) {
                               engine_.fromTransport(endpoint, bytes, length);
                           },
                           [this](const std::string& endpoint, const std::string& name, bool up) {
                               // Down, and no connection carries the endpoint any more: it
                               // was removed, and nothing here brings it back.
                               engine_.transportEndpoint(endpoint, name, up, !up && !carries(endpoint));
                           }) {
    engine_.addTransport(this);
}

M2Transport::~M2Transport() {
    engine_.removeTransport(this);
    host_.stop();
}

bool M2Transport::send(const std::string& endpoint, const uint8_t* bytes, size_t length) {
    return host_.send(endpoint, bytes, length);
}

// Runs on the host's worker as part of an endpoint report. A kept connection that was lost still
// has a row in peers(), so its endpoint counts as carried; a disconnected one has none.
bool M2Transport::carries(const std::string& endpoint) {
    for (const auto& row : host_.peers())
        if (row.endpoint == endpoint) return true;
    return false;
}

std::vector<EndpointInfo> M2Transport::endpointList() {
    std::vector<EndpointInfo> list;
    for (auto& row : host_.peers()) {
        // A closed connection carries nothing until it is disconnected or removed.
        if (row.state == "closed") continue;
        EndpointInfo info;
        info.id = std::move(row.endpoint);
        info.kind = "m2Peer";
        info.name = std::move(row.name);
        // Rows that are waiting, connecting, closing or lost are listed too, but not as live.
        info.live = row.state == "connected";
        list.push_back(std::move(info));
    }
    return list;
}

} // namespace orvane
