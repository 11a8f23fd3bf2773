// Device lists, selections and remote-call packets from a connected Orvane
// that lets this computer be used: the input is cut into datagrams (a length
// byte, then that many bytes), each given the extension header and the
// peer's token and handed to the engine's control port.
#include "engine/Engine.h"
#include "engine/Peer.h"
#include "tests/support/EngineAccess.h"

#include <arpa/inet.h>

using namespace orvane;
using orvane::test::internals;

namespace {

constexpr uint32_t kToken = 0x5157A6E1;
const uint32_t kAddress = htonl(INADDR_LOOPBACK);
constexpr uint16_t kPort = 9;

struct Setup {
    Setup() : engine(config()) {
        std::lock_guard<std::recursive_mutex> hold(internals(engine).lock());
        auto peer = internals(engine).newPeer(false);
        peer->name = "Fuzz";
        peer->ip = kAddress;
        peer->port = kPort;
        peer->dataPort = kPort + 1;
        peer->session = std::make_unique<Session>(engine.token(), "Here", false, 1);
        peer->session->state = Session::connected;
        peer->session->peerSsrc = kToken;
        peer->seenState = Session::connected;
        peer->isOrvane = true;
        peer->allowRemote = true;
        id = peer->id;
    }
    static EngineConfig config() {
        EngineConfig c;
        c.name = "Here";
        c.advertise = c.browse = c.virtualPorts = c.localMidi = c.systemNotices = c.autoLinks = false;
        return c;
    }
    Engine engine;
    int id = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    static const char kinds[] = "QLSPVWH";
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = data[at];
        const char kind = kinds[data[at + 1] % (sizeof kinds - 1)];
        at += 2;
        const size_t take = std::min(length, size - at);
        std::vector<uint8_t> datagram{0xFF, 0xFF, 'J', static_cast<uint8_t>(kind), 0x51, 0x57, 0xA6, 0xE1};
        datagram.insert(datagram.end(), data + at, data + at + take);
        at += take;
        setup.engine.onControl(datagram.data(), datagram.size(), kAddress, kPort);
    }
    // The routes a peer made stay its own: turning it off leaves none behind.
    setup.engine.setAllowRemote(setup.id, false);
    for (const auto& route : setup.engine.routes())
        if (route.remoteOwner != 0) std::abort();
    setup.engine.setAllowRemote(setup.id, true);
    return 0;
}
