// Path announcements (D) from a connected Orvane, as they come off the wire:
// the input is cut into datagrams (a length byte, then that many bytes), each
// given the D header and handed to the engine, which has one extra link on
// 127.0.0.1. However they read, a peer keeps at most two automatic paths and
// only aliases with an address and both ports.
#include "engine/Engine.h"
#include "engine/Extension.h"
#include "engine/Peer.h"
#include "tests/support/EngineAccess.h"

#include <arpa/inet.h>
#include <cstdlib>

using namespace orvane;
using orvane::test::internals;

namespace {

struct Setup {
    Setup() : engine(config()) {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        internals(engine).openLinksLocked(); // never started: nothing is sent
        peer = internals(engine).newPeer(true);
        peer->ip = htonl(INADDR_LOOPBACK);
        peer->port = 9;
        peer->dataPort = 10;
    }
    static EngineConfig config() {
        EngineConfig c;
        c.name = "Here";
        c.advertise = c.browse = c.virtualPorts = c.localMidi = c.systemNotices = c.autoLinks = false;
        c.linkAddresses = {"127.0.0.1"};
        return c;
    }
    Engine engine;
    std::shared_ptr<Engine::Peer> peer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    std::lock_guard<std::recursive_mutex> hold(internals(setup.engine).lock());
    Engine::Peer& peer = *setup.peer;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        std::vector<uint8_t> packet = orvanePacket('D', 0x01020304);
        packet.insert(packet.end(), data + at + 1, data + at + 1 + length);
        at += 1 + length;
        internals(setup.engine).onPathsAnnounced(peer, packet.data(), packet.size());
        size_t automatic = 0;
        for (const auto& extra : peer.extras) automatic += extra.dualOnly ? 1 : 0;
        if (automatic > 2 || peer.aliases.size() > kMaxPathEntries) std::abort();
        for (const auto& alias : peer.aliases)
            if (alias.ip == 0 || alias.port == 0 || alias.dataPort == 0) std::abort();
    }
    return 0;
}
