// The Network MIDI 2.0 devices that DNS-SD knows now, as the user is offered
// them: built anew on every call from the host's own browser.
#include "host/LocalAddresses.h"
#include "host/Mdns.h"
#include "transports/NetMidi2.h"

namespace orvane::nm2 {

namespace {

bool isLoopback(uint32_t address) { return (address & 0xFF) == 127; } // network byte order: first octet low
constexpr uint32_t kLoopback = 0x0100007F;                            // 127.0.0.1 as it lies in memory

} // namespace

// Gives an empty list while the host has no browser, that is before start() and after stop().
std::vector<NetMidi2::Found> NetMidi2::found() {
    std::vector<Mdns::Service> services;
    {
        std::lock_guard hold(lock);
        if (!mdns) return {};
        services = mdns->services();
    }
    std::vector<uint32_t> local;
    // Gathered with the lock released, so that the worker is not held up meanwhile.
    for (const auto& entry : localAddresses()) local.push_back(entry.ip);

    std::vector<Found> list;
    for (const auto& service : services) {
        if (service.port == 0 || service.addresses.empty()) continue;
        Found entry;
        entry.instance = service.name;
        entry.host = service.host;
        entry.port = service.port;
        const auto name = service.txt.find("UMPEndpointName");
        entry.name = name != service.txt.end() && !name->second.empty() ? name->second : service.name;
        if (const auto id = service.txt.find("ProductInstanceId"); id != service.txt.end())
            entry.productId = id->second;
        uint32_t address = service.addresses.front();
        bool here = isLoopback(address);
        for (const uint32_t candidate : service.addresses)
            for (const uint32_t own : local)
                if (candidate == own) here = true;
        if (here) address = kLoopback;
        entry.address = ipText(address);
        // Both must match: a host with the same product id on another port is a different device.
        entry.self = entry.productId == config.productId && entry.port == boundPort;
        {
            std::lock_guard hold(lock);
            // Devices without a product id are not matched, or an empty id would pair unrelated
            // ones. If several connections match, the last one counts; peerId stays 0 when none
            // does.
            for (const auto& conn : conns)
                if (!conn->ended && conn->session && !conn->session->peerProductId.empty() &&
                    conn->session->peerProductId == entry.productId)
                    entry.peerId = conn->id;
            list.push_back(std::move(entry));
        }
    }
    return list;
}

} // namespace orvane::nm2
